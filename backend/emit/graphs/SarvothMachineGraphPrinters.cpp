//===- SarvothMachineGraphPrinters.cpp - Machine code as a picture --------===//
//
// Machine code after clause formation: a function as block groups joined by
// control-flow edges, a block as a chain of clause groups, a clause as its
// tuple groups with its dependency-slot and wait-barrier nodes, a tuple as
// its instruction nodes; the scheduling units of one block; and the def-use
// data edges of the register reaching definitions.
//
// Reads LLVM's scheduling units, so it is built with the layout of LLVM's
// NDEBUG build.
//
//===----------------------------------------------------------------------===//

#include "SarvothClause.h"
#include "SarvothGraphPrinters.h"
#include "SarvothInstrProperties.h"
#include "SarvothOperandRoles.h"
#include "SarvothReachingDefs.h"
#include "SarvothShaderFlow.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/ScheduleDAG.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/Support/raw_ostream.h"

#include <deque>
#include <set>

using namespace llvm;

//===----------------------------------------------------------------------===//
// Instruction nodes.
//===----------------------------------------------------------------------===//

namespace {
/// The parts of an instruction both node forms write.
struct InstrParts {
  std::string Dst;  ///< the dst0 name and its ":T" part; empty without dst0
  std::string Name; ///< the opcode name
  SmallVector<std::pair<unsigned, std::string>, 6> Sources; ///< register sources: index, name
};

// Registers go through the numbering's getRegName, so nodes show the name without LLVM's prefix.
// Other operands take LLVM's own operand printing, with the register info passed along so that it
// can name registers and register masks.
std::string operandText(const MachineOperand &MO, const SarvothInstrNumbering &N) {
  if (MO.isReg())
    return N.getRegName(MO.getReg());
  std::string Text;
  raw_string_ostream OS(Text);
  MO.print(OS, N.getRegisterInfo());
  return OS.str();
}

// Takes the instruction apart once for both node forms. Roles come from the opcode's descriptor,
// which gives operand indices, while the operands come from MI itself; each index is therefore
// checked against MI's operand count before use, and a role without an operand leaves its part
// empty.
InstrParts describe(const MachineInstr &MI, const SarvothInstrNumbering &N) {
  InstrParts P;
  const MCInstrDesc &Desc = MI.getDesc();
  // getMF goes through the parent block, so MI must sit in a block that belongs to a function.
  // Without instruction info the name stays empty.
  if (const TargetInstrInfo *TII = MI.getMF()->getSubtarget().getInstrInfo())
    P.Name = std::string(TII->getName(MI.getOpcode()));
  // A negative index means that the opcode has no operand in this role.
  int Dst = OperandRoleIterator::indexOfRole(Desc, OperandRole::Dst0);
  if (Dst >= 0 && unsigned(Dst) < MI.getNumOperands()) {
    P.Dst = operandText(MI.getOperand(Dst), N);
    int DstMod = OperandRoleIterator::indexOfRole(Desc, OperandRole::DstMod);
    // The low four bits of the modifier hold the ":T" number plus one, and zero means no suffix: 1
    // gives ":T0", 6 gives ":T5" and 15 gives ":T14". Higher bits are masked off and do not show
    // in the label.
    if (DstMod >= 0 && unsigned(DstMod) < MI.getNumOperands() && MI.getOperand(DstMod).isImm())
      if (unsigned V = unsigned(MI.getOperand(DstMod).getImm()) & 0xF)
        P.Dst += ":T" + std::to_string(V - 1);
  }
  // Register sources only; an immediate source is left out of the picture. The operand index is
  // kept beside the name, since the position in this list differs from it as soon as a source is
  // skipped, and the DOT ports are named by operand index.
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::Sources); !It.atEnd(); ++It) {
    unsigned I = It.getIndex();
    if (I < MI.getNumOperands() && MI.getOperand(I).isReg())
      P.Sources.push_back({I, N.getRegName(MI.getOperand(I).getReg())});
  }
  return P;
}
} // namespace

void SarvothInstrNodePrinter::printInstr(raw_ostream &OS, const MachineInstr &MI, const SarvothInstrNumbering &N,
                                         SarvothGraphFormat Format, unsigned Indent) const {
  printDefault(OS, &MI, &N, Format, Indent, "");
}

void SarvothInstrNodePrinter::printSchedUnit(raw_ostream &OS, const SUnit &SU, const SarvothInstrNumbering &N,
                                             SarvothGraphFormat Format, unsigned Indent) const {
  // A unit without an instruction has no node. SarvothSchedEdgePrinter skips the same units, so
  // its edges do not name a node that was left out here.
  const MachineInstr *MI = SU.getInstr();
  if (!MI)
    return;
  // Unit 3 gets "SU[3] " in front of its GraphML label. printDot ignores its prefix argument, so
  // the prefix is built for GraphML alone.
  std::string Prefix = Format == GraphFormatGraphML ? "SU[" + std::to_string(SU.NodeNum) + "] " : "";
  printDefault(OS, MI, &N, Format, Indent, Prefix);
}

// Draws instructions only, and needs the numbering for the node id; an entity made from a
// dependency-graph node writes nothing here.
void SarvothInstrNodePrinter::printDot(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N,
                                       unsigned Indent, StringRef) const {
  const auto *MI = E.Instr;
  if (!MI || !N)
    return;
  InstrParts P = describe(*MI, *N);
  // A DOT record: the source ports above, the destination, the arrow (the
  // record escape "\<\-") and the opcode below.
  std::string Record = "{{";
  // Each source becomes a record field with a port named after its operand index. Sources A and B
  // at operands 1 and 2, destination D and opcode OP give "{{<o1>A|<o2>B}|D\<\-OP}". The port
  // spelling must stay the same as in getPortRef, or data edges lose the field they point to.
  for (size_t I = 0; I < P.Sources.size(); ++I)
    Record += (I ? "|<o" : "<o") + std::to_string(P.Sources[I].first) + ">" + P.Sources[I].second;
  Record += "}|";
  // The test is on the opcode's role and not on the destination text, so the arrow also appears
  // when that text is empty.
  if (OperandRoleIterator::indexOfRole(MI->getDesc(), OperandRole::Dst0) >= 0)
    Record += P.Dst + "\\<\\-";
  Record += P.Name + "}";
  OS.indent(Indent) << N->getInstrId(*MI) << " [shape=record,label=\"" << Record << "\"];\n";
}

// Writes the same parts as printDot, but as one line of assembly-like text: destination D, opcode
// OP and sources A and B read "D = OP A, B". There are no ports, which is why GraphML data edges
// end at the whole node.
void SarvothInstrNodePrinter::printGraphML(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N,
                                           unsigned Indent, StringRef Prefix) const {
  const auto *MI = E.Instr;
  if (!MI || !N)
    return;
  InstrParts P = describe(*MI, *N);
  std::string Label = Prefix.str();
  if (OperandRoleIterator::indexOfRole(MI->getDesc(), OperandRole::Dst0) >= 0)
    Label += P.Dst + " = ";
  Label += P.Name;
  for (size_t I = 0; I < P.Sources.size(); ++I)
    Label += (I ? ", " : " ") + P.Sources[I].second;
  OS.indent(Indent) << "<node id=\"" << N->getInstrId(*MI) << "\">\n";
  OS << formatYEdShapeNode(Label, Indent + 4, "#000000", "#FFCC00");
  OS.indent(Indent) << "</node>\n";
}

//===----------------------------------------------------------------------===//
// Tuples and clauses.
//===----------------------------------------------------------------------===//

void SarvothTupleListPrinter::printTuple(raw_ostream &OS, ArrayRef<MachineInstr *> Tuple,
                                         const SarvothInstrNumbering &N, SarvothGraphFormat Format,
                                         unsigned Indent) const {
  // A tuple has no drawing of its own here: the group around it is written by printClause, and
  // this only passes the instructions on. Null entries in the tuple are skipped.
  if (!Inner)
    return;
  for (const MachineInstr *MI : Tuple)
    if (MI)
      Inner->printInstr(OS, *MI, N, Format, Indent);
}

// Kind, block number, "_" and the index of MI: 't' for index 5 of block 2 gives "t2_5". The letter
// keeps a tuple and a clause apart when both take their id from the same instruction. The number
// is -1 for an instruction outside any block.
static std::string groupId(char Kind, const MachineInstr &MI, const SarvothInstrNumbering &N) {
  const MachineBasicBlock *MBB = MI.getParent();
  return Kind + std::to_string(MBB ? MBB->getNumber() : -1) + "_" + std::to_string(N.indexOf(MI));
}

/// The clause's id comes from its header instruction, or from its bundle
/// when it has none.
static const MachineInstr *clauseIdInstr(const SarvothBundleClause &C) {
  return C.HeaderInstr ? C.HeaderInstr : C.BundleInstr;
}

void SarvothClausePrinter::printClause(raw_ostream &OS, const SarvothBundleClause &C,
                                       const SarvothInstrNumbering &N, SarvothGraphFormat Format,
                                       unsigned Indent) const {
  // Writes the contents of one clause group; the group itself is opened and closed by printBlock.
  // The tuple groups come first, then, in DOT only, up to two extra nodes made from the clause
  // header.
  if (Format != GraphFormatDot && Format != GraphFormatGraphML)
    return;
  for (unsigned T = 0, E = C.getTupleCount(); T < E; ++T) {
    SmallVector<MachineInstr *, 2> Tuple;
    C.getTuple(int(T), Tuple);
    // The group id is taken from the first instruction, so an empty tuple cannot be named and is
    // left out.
    if (Tuple.empty())
      continue;
    std::string Id = groupId('t', *Tuple.front(), N);
    // Graphviz draws a subgraph as a box only when its name starts with "cluster", so that prefix
    // has to stay.
    if (Format == GraphFormatDot) {
      // The cluster name is "cluster_t" followed by the whole tuple id.
      OS.indent(Indent) << "subgraph cluster_t" << Id << " {\n";
      OS.indent(Indent + 4) << "label=\"\"; fillcolor=white;\n";
      if (Inner)
        Inner->printTuple(OS, Tuple, N, Format, Indent + 4);
      OS.indent(Indent) << "}\n";
    } else {
      // GraphML nests through a graph element inside a node element. The inner graph's id is the
      // node's id with ":" added, which keeps the two ids distinct.
      OS.indent(Indent) << "<node id=\"" << Id << "\">\n";
      OS.indent(Indent + 4) << "<graph id=\"" << Id << ":\">\n";
      if (Inner)
        Inner->printTuple(OS, Tuple, N, Format, Indent + 8);
      OS.indent(Indent + 4) << "</graph>\n";
      OS.indent(Indent) << "</node>\n";
    }
  }
  // The dependency-slot and wait nodes exist in DOT only, so a GraphML clause ends with its
  // tuples.
  if (Format != GraphFormatDot)
    return;
  uint64_t H = C.getHeader();
  int32_t Message = ShaderFlow::getField(H, ShaderFlow::MessageGroup);
  // A clause without its message instruction gets no dependency-slot node.
  if (Message != ShaderFlow::C64 && Message != ShaderFlow::MessageGroup && C.MessageInstr)
    OS.indent(Indent + 4) << N.getInstrId(*C.MessageInstr)
                          << "_ds [shape=rectangle,style=filled,color=red,label=\""
                          << ShaderFlow::getField(H, ShaderFlow::DependencySlot) << "\\<\\- DepSlot\"];\n";
  // A bit mask in which bit S stands for slot S. It is held unsigned so that bit 31 can be tested
  // like the others.
  uint32_t Wait = uint32_t(ShaderFlow::getField(H, ShaderFlow::DependencyWait));
  const MachineInstr *IdInstr = clauseIdInstr(C);
  // No node is drawn when the mask is empty or when there is no instruction to build the id from.
  if (!Wait || !IdInstr)
    return;
  std::string Record = "{{DWB";
  // One field with its own port per waited slot, in ascending order: a mask of 0x5 gives
  // "{{DWB|<s0>0|<s2>2}}".
  for (unsigned S = 0; S < 32; ++S)
    if (Wait & (1u << S))
      Record += "|<s" + std::to_string(S) + ">" + std::to_string(S);
  Record += "}}";
  OS.indent(Indent + 4) << groupId('c', *IdInstr, N)
                        << "_dwb [shape=record,style=filled,fillcolor=red,label=\"" << Record << "\"];\n";
}

//===----------------------------------------------------------------------===//
// Blocks.
//===----------------------------------------------------------------------===//

static std::string blockEndId(const MachineBasicBlock &MBB, StringRef End) {
  // Block 3 gives "bb_3_start" and "bb_3_end". printFunction spells these ids out itself for its
  // control-flow edges, so a change of the form must be made in both places.
  return "bb_" + std::to_string(MBB.getNumber()) + "_" + End.str();
}

namespace {
/// The clauses of one block, each bundle once.
struct BlockClauses {
  // Builds the clause map for the whole function, then keeps the clauses of this one block.
  explicit BlockClauses(const MachineBasicBlock &MBB)
      // Collecting reads the bundles only; the clause objects want them
      // writable because passes edit headers through them.
      : Map(const_cast<MachineFunction &>(*MBB.getParent())), Entry(Map.getBlockEntry(&MBB)) {
    // Clauses without a bundle are dropped, and of several that share a bundle only the first is
    // kept. This is also why clauseIdInstr cannot return null for a clause in the list.
    std::set<const MachineInstr *> Seen;
    for (const std::unique_ptr<SarvothClause> &C : Entry.Clauses) {
      // The cast is unchecked: the block's entry must hold nothing but SarvothBundleClause
      // objects.
      const auto *B = static_cast<const SarvothBundleClause *>(C.get());
      if (B->BundleInstr && Seen.insert(B->BundleInstr).second)
        Clauses.push_back(B);
    }
  }
  // Whether the block's clause entry indexes MI. printBlock links only such instructions into its
  // chain.
  bool holds(const MachineInstr &MI) const { return Entry.InstrIndex.count(&MI); }

  // Map must stay declared before Entry, because members are initialized in declaration order and
  // Entry is obtained from Map. Clauses holds plain pointers to objects owned by Entry, so they
  // must not be used after this object is gone.
  SarvothClauseBlockMap Map;
  SarvothClauseBlock &Entry;
  std::vector<const SarvothBundleClause *> Clauses;
};
} // namespace

void SarvothBlockPrinter::printBlock(raw_ostream &OS, const MachineBasicBlock &MBB, SarvothGraphFormat Format,
                                     unsigned Indent) const {
  if (Format != GraphFormatDot && Format != GraphFormatGraphML)
    return;
  // Numbered per block, also when called from printFunction. A function-wide numbering restarts at
  // 0 in each block too, so the node ids written here match the ids that the function's edges use.
  SarvothInstrNumbering N(MBB);
  BlockClauses Clauses(MBB);
  bool Dot = Format == GraphFormatDot;
  std::string Start = blockEndId(MBB, "start"), End = blockEndId(MBB, "end");
  // The start and end nodes belong to DOT only; in GraphML the control-flow edges join the block
  // groups themselves.
  if (Dot) {
    OS.indent(Indent) << Start << " [shape=rectangle];\n";
    OS.indent(Indent) << End << " [shape=rectangle];\n";
  }
  for (const SarvothBundleClause *C : Clauses.Clauses) {
    // Not null, since BlockClauses keeps only clauses that have a bundle.
    const MachineInstr *IdInstr = clauseIdInstr(*C);
    std::string Id = groupId('c', *IdInstr, N);
    if (Dot) {
      OS.indent(Indent) << "subgraph cluster_" << Id << " {\n";
      OS.indent(Indent + 4) << "label=\"\"; fillcolor=lightseagreen\n";
      if (Inner)
        Inner->printClause(OS, *C, N, Format, Indent + 4);
      OS.indent(Indent) << "}\n";
    } else {
      OS.indent(Indent) << "<node id=\"" << Id << "\">\n";
      OS.indent(Indent + 4) << "<graph id=\"" << Id << ":\">\n";
      if (Inner)
        Inner->printClause(OS, *C, N, Format, Indent + 8);
      OS.indent(Indent + 4) << "</graph>\n";
      OS.indent(Indent) << "</node>\n";
    }
  }
  // Links the instructions in block order. With held instructions a, b and c in block 3, DOT gets
  // start to a, a to b, b to c and c to end; GraphML gets only "se3_1" from a to b and "se3_2"
  // from b to c, because it has no start node for a first edge to leave from.
  std::string Prev = Start;
  unsigned K = 0;
  // instrs() also steps inside bundles, where a plain walk over the block would stop at the bundle
  // heads.
  for (const MachineInstr &MI : MBB.instrs()) {
    if (!Clauses.holds(MI))
      continue;
    std::string Cur = N.getInstrId(MI);
    if (Dot)
      OS.indent(Indent) << Prev << " -> " << Cur << "[style=dashed];\n";
    else if (K > 0)
      OS.indent(Indent) << "<edge id=\"se" << MBB.getNumber() << "_" << K << "\" source=\"" << Prev
                        << "\" target=\"" << Cur << "\"/>\n";
    ++K;
    Prev = Cur;
  }
  // Without any held instruction Prev is still the start node, so start and end are joined
  // directly.
  if (Dot)
    OS.indent(Indent) << Prev << " -> " << End << "[style=dashed];\n";
  if (Edges)
    Edges->print(OS, N, Format, Indent);
}

void SarvothBlockInstrPrinter::printBlock(raw_ostream &OS, const MachineBasicBlock &MBB, SarvothGraphFormat Format,
                                          unsigned Indent) const {
  // The flat form of a block: one node per instruction, with no clause or tuple groups around
  // them. Without an inner printer not even the start and end nodes are written.
  if (!Inner)
    return;
  SarvothInstrNumbering N(MBB);
  std::string Start = blockEndId(MBB, "start"), End = blockEndId(MBB, "end");
  OS.indent(Indent) << Start << " [shape=rectangle];\n";
  OS.indent(Indent) << End << " [shape=rectangle];\n";
  std::string Prev = Start;
  // No clause filter here, so bundle heads get a node and a place in the chain like the
  // instructions they hold.
  for (const MachineInstr &MI : MBB.instrs()) {
    Inner->printInstr(OS, MI, N, Format, Indent);
    std::string Cur = N.getInstrId(MI);
    OS.indent(Indent) << Prev << " -> " << Cur << "[style=dashed];\n";
    Prev = Cur;
  }
  OS.indent(Indent) << Prev << " -> " << End << "[style=dashed];\n";
  if (Edges)
    Edges->print(OS, N, Format, Indent);
}

//===----------------------------------------------------------------------===//
// Scheduling units.
//===----------------------------------------------------------------------===//

void SarvothSchedBlockPrinter::printSchedBlock(raw_ostream &OS, const MachineBasicBlock &MBB,
                                               const ScheduleDAG &DAG, SarvothGraphFormat Format,
                                               unsigned Indent) const {
  // The units' instructions should lie in MBB, since only those are numbered; indexOf reports
  // others and gives them an index past the end.
  SarvothInstrNumbering N(MBB);
  if (Inner)
    for (const SUnit &SU : DAG.SUnits)
      Inner->printSchedUnit(OS, SU, N, Format, Indent);
  // The edge printer gets no DAG through this call and uses the one it carries, so both must be
  // set up for the same DAG.
  if (Edges)
    Edges->print(OS, N, Format, Indent);
}

static ArrayRef<SarvothGraphStyle> dependencyStyles(SDep::Kind K) {
  // The arrays are static because ArrayRef does not own its elements; a reference to local arrays
  // would dangle once the function returns.
  static const SarvothGraphStyle Data[] = {GraphStyleBlack};
  static const SarvothGraphStyle Anti[] = {GraphStyleRed};
  static const SarvothGraphStyle Output[] = {GraphStyleGreen};
  static const SarvothGraphStyle Order[] = {GraphStyleBlue, GraphStyleDashed};
  switch (K) {
  case SDep::Data:
    return Data;
  case SDep::Anti:
    return Anti;
  case SDep::Output:
    return Output;
  case SDep::Order:
    return Order;
  }
  return {};
}

void SarvothSchedEdgePrinter::print(raw_ostream &OS, const SarvothInstrNumbering &N, SarvothGraphFormat Format,
                                    unsigned Indent) const {
  // Counts written edges only, so GraphML ids run "de0", "de1" and on without gaps for skipped
  // units.
  unsigned K = 0;
  for (const SUnit &SU : DAG.SUnits) {
    if (!SU.getInstr())
      continue;
    // A dependency is recorded in the predecessor list of one unit and in the successor list of
    // the other. Walking only the predecessors draws it once, and the edge runs from the
    // predecessor to this unit. Two units related by several dependencies get one edge for each.
    for (const SDep &D : SU.Preds) {
      const SUnit *Pred = D.getSUnit();
      if (!Pred || !Pred->getInstr())
        continue;
      OS << formatGraphEdge(N.getInstrId(*Pred->getInstr()), N.getInstrId(*SU.getInstr()), "de", K++, "", Format,
                            Indent, dependencyStyles(D.getKind()));
    }
  }
}

//===----------------------------------------------------------------------===//
// Functions.
//===----------------------------------------------------------------------===//

void SarvothFunctionPrinter::printFunction(raw_ostream &OS, const MachineFunction &MF, SarvothGraphFormat Format,
                                           unsigned Indent) const {
  bool Dot = Format == GraphFormatDot;
  if (!Dot && Format != GraphFormatGraphML)
    return;
  // Without a block printer the picture is reduced to block names and successor edges, walking the
  // blocks in layout order and so including unreachable ones. GraphML has no such form and gets
  // nothing.
  if (!Inner) {
    // The plain control-flow graph.
    if (!Dot)
      return;
    for (const MachineBasicBlock &MBB : MF) {
      // No outgoing edge would mention a block without successors, so it is named on its own;
      // otherwise a function of one block would give an empty picture.
      if (MBB.succ_empty())
        OS.indent(Indent) << "BB" << MBB.getNumber() << ";\n";
      for (const MachineBasicBlock *Succ : MBB.successors())
        OS.indent(Indent) << "BB" << MBB.getNumber() << " -> BB" << Succ->getNumber() << ";\n";
    }
    return;
  }
  // Gives the picture of a function without blocks one visible node. The rest still runs, with
  // nothing queued.
  if (MF.empty() && Dot)
    OS.indent(Indent) << "empty;\n";
  // Used for the edges at the end only; printBlock makes its own numbering for each block.
  SarvothInstrNumbering N(MF);
  // Breadth-first from the entry block. A block is marked when it is queued, not when it is
  // printed, so a loop or a join cannot print it twice. Blocks that cannot be reached from the
  // entry are not drawn.
  std::deque<const MachineBasicBlock *> Queue;
  std::set<const MachineBasicBlock *> Queued;
  if (!MF.empty()) {
    Queue.push_back(&MF.front());
    Queued.insert(&MF.front());
  }
  // Runs over the whole function and not per block, which keeps the "cfe" edge ids unique.
  unsigned K = 0;
  while (!Queue.empty()) {
    const MachineBasicBlock &MBB = *Queue.front();
    Queue.pop_front();
    for (const MachineBasicBlock *Succ : MBB.successors())
      if (Queued.insert(Succ).second)
        Queue.push_back(Succ);
    std::string Id = "BB" + std::to_string(MBB.getNumber());
    if (Dot) {
      OS.indent(Indent) << "subgraph cluster_" << Id << " {\n";
      OS.indent(Indent + 4) << "label=\"" << Id << "\";\n";
      OS.indent(Indent + 4) << "fillcolor=lightgrey;\n";
      Inner->printBlock(OS, MBB, Format, Indent + 4);
      OS.indent(Indent) << "}\n";
    } else {
      OS.indent(Indent) << "<node id=\"" << Id << "\">\n";
      // The key has to be one that the GraphML header declares, as GraphML ties each data element
      // to a declared key.
      OS.indent(Indent + 4) << "<data key=\"dngfx\">\n";
      OS.indent(Indent + 8) << "<y:ProxyAutoBoundsNode>\n";
      OS.indent(Indent + 12) << "<y:Realizers active=\"0\">\n";
      OS.indent(Indent + 16) << "<y:GroupNode>\n";
      OS.indent(Indent + 20) << "<y:Fill color=\"#F8ECC9\"/>\n";
      OS.indent(Indent + 20) << "<y:NodeLabel textColor=\"#FFFFFF\" backgroundColor=\"#404040\" "
                                "alignment=\"right\" autoSizePolicy=\"node_width\" modelName=\"internal\" "
                                "modelPosition=\"t\">"
                             << Id << "</y:NodeLabel>\n";
      OS.indent(Indent + 16) << "</y:GroupNode>\n";
      OS.indent(Indent + 12) << "</y:Realizers>\n";
      OS.indent(Indent + 8) << "</y:ProxyAutoBoundsNode>\n";
      OS.indent(Indent + 4) << "</data>\n";
      OS.indent(Indent + 4) << "<graph id=\"" << Id << ":\">\n";
      Inner->printBlock(OS, MBB, Format, Indent + 8);
      OS.indent(Indent + 4) << "</graph>\n";
      OS.indent(Indent) << "</node>\n";
    }
    // Written after the block's group is closed. Inside a DOT cluster an edge would also pull the
    // successor's start node into this block's box. The target may not have been written yet,
    // which both formats allow.
    for (const MachineBasicBlock *Succ : MBB.successors()) {
      if (Dot)
        OS.indent(Indent) << "bb_" << MBB.getNumber() << "_end -> bb_" << Succ->getNumber()
                          << "_start [style=dashed,fillcolor=red];\n";
      else
        OS.indent(Indent) << "<edge id=\"cfe" << K << "\" source=\"BB" << MBB.getNumber() << "\" target=\"BB"
                          << Succ->getNumber() << "\"/>\n";
      ++K;
    }
  }
  // Edges come last and at the outer level, since a definition and its use can lie in different
  // blocks.
  if (Edges)
    Edges->print(OS, N, Format, Indent);
}

//===----------------------------------------------------------------------===//
// Data edges.
//===----------------------------------------------------------------------===//

/// Calls F(use, operand, definition) for every entry of MF's use map, in
/// the map's order.
template <typename Fn> static void forEachDataEdge(const MachineFunction &MF, Fn F) {
  // The analysis is computed afresh on each call: prepare first, then each block in layout order,
  // and only then are the uses read.
  SarvothRegReachingDefs Defs(MF);
  Defs.prepare();
  for (const MachineBasicBlock &MBB : MF)
    Defs.runBlock(MBB);
  // The register is not passed to F, so F runs once per register and definition. An operand with
  // entries for two registers that one instruction defines leads to two calls with the same
  // arguments, and a register with two reaching definitions leads to one call for each.
  for (const auto &[Use, Operands] : Defs.getUses())
    for (const auto &[Op, Regs] : Operands)
      for (const auto &[Reg, Definitions] : Regs)
        for (const MachineInstr *Def : Definitions)
          F(*Use, Op, *Def);
}

void SarvothDataEdgePrinter::print(raw_ostream &OS, const SarvothInstrNumbering &N, SarvothGraphFormat Format,
                                   unsigned Indent) const {
  unsigned K = 0;
  forEachDataEdge(MF, [&](const MachineInstr &Use, unsigned Op, const MachineInstr &Def) {
    // A DOT edge ends at the port of the operand that reads the value; GraphML nodes have no
    // ports, so there it ends at the node. N must number the instructions of this printer's own
    // MF, or the edges name ids that no node carries.
    std::string Target = Format == GraphFormatDot ? N.getPortRef(Use, Op) : N.getInstrId(Use);
    OS << formatGraphEdge(N.getInstrId(Def), Target, "de", K++, "", Format, Indent, {});
  });
}

// Ignores the format and writes DOT text directly, so it fits DOT pictures only. The edges carry
// no number, as DOT edges need no ids.
void SarvothDotDataEdgePrinter::print(raw_ostream &OS, const SarvothInstrNumbering &N, SarvothGraphFormat,
                                      unsigned Indent) const {
  forEachDataEdge(MF, [&](const MachineInstr &Use, unsigned Op, const MachineInstr &Def) {
    // Definitions with property bit 0x10 set get no edges. The return leaves only the lambda, so
    // the walk goes on with the next definition.
    if (Sarvoth::getInstrProperties(Def) & 0x10)
      return;
    OS.indent(Indent) << N.getInstrId(Def) << " -> " << N.getPortRef(Use, Op) << ";\n";
  });
}

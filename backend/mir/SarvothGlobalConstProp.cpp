//===- SarvothGlobalConstProp.cpp - Constants into instruction forms ------===//
//
// Register sources that read a constant (an immediate, a global's or an
// external symbol's address, a uniform) become embedded constants: the
// instruction is replaced by the form of its base opcode that reads those
// sources as constants. An instruction holds one constant slot (two 32-bit
// constants share it in a non-wide instruction), so when constants compete
// for it, a function-wide interference graph decides: constants used
// together with many other address constants are taken last.
//
// Only users are rewritten; the moves that define the constants stay for
// later passes to remove when they become dead.
//
//===----------------------------------------------------------------------===//

#include "SarvothClauseConstant.h"
#include "SarvothClauseLimits.h"
#include "SarvothDepGraph.h"
#include "SarvothISAInfo.h"
#include "SarvothInstrProperties.h"
#include "SarvothMIRPasses.h"
#include "SarvothOperandRoles.h"
#include "SarvothRegisterInfo.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/DepthFirstIterator.h"
#include "llvm/CodeGen/MachineDominators.h"
#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/InitializePasses.h"

#include <algorithm>

using namespace llvm;

// Works in three steps. A walk down the dominator tree notes which virtual registers hold
// constants, follows copies of them and links registers that compete inside one instruction.
// Taking that graph apart, most connected register first, yields a removal order. Then each
// instruction is tried on its own: its constant sources are grouped by value and admitted in
// removal order while the budget lasts, and it is rebuilt if a form with just that mix of sources
// exists. The maps and the graph are keyed by virtual register index, and all three steps share
// them.
#define DEBUG_TYPE "SarvothGlobalConstProp"

namespace {

/// A register holding a constant, with the number of constants it is used
/// beside.
class ConstantNode : public SarvothDepGraphNode {
public:
  ConstantNode(SarvothDepGraph &G, unsigned Reg) : SarvothDepGraphNode(G), Reg(Reg) {}
  unsigned Reg;
  unsigned Degree = 0;
};

class ConstantInterferenceGraph : public SarvothDepGraph {
public:
  // Degree must match the number of edges at a node, since the removal loop ranks nodes by it.
  // Both ends are read before the base class takes the edge away.
  void removeEdge(SarvothDepGraphEdge *E) override {
    --static_cast<ConstantNode *>(E->getFrom())->Degree;
    --static_cast<ConstantNode *>(E->getTo())->Degree;
    SarvothDepGraph::removeEdge(E);
  }
  // NodeOf holds ids that index the node list, so it has to be emptied together with the nodes.
  void clear() override {
    SarvothDepGraph::clear();
    NodeOf.clear();
  }
  // Clearing here runs while the overrides of this class are still in force; in the base
  // destructor, virtual calls would no longer reach them.
  ~ConstantInterferenceGraph() override { ConstantInterferenceGraph::clear(); }

  void addInterference(unsigned A, unsigned B) {
    // Ordering the pair makes (5, 9) and (9, 5) the same edge. collectConstants passes address
    // pairs in both orders, so without the duplicate check below each would count twice in Degree.
    const unsigned Lo = std::min(A, B), Hi = std::max(A, B);
    bool Existed = true;
    ConstantNode *L = getOrCreate(Lo, Existed);
    ConstantNode *H = getOrCreate(Hi, Existed);
    // If either node was just made, no edge can join the two, and the scan is skipped.
    if (Existed)
      for (SarvothDepGraphEdge *E : L->edges())
        if (getOtherEnd(*E, L) == H)
          return;
    ++L->Degree;
    ++H->Degree;
    new SarvothDepGraphEdge(*this, L, H);
  }

private:
  // Existed is only ever cleared here, so the caller must start it as true; after two calls it
  // tells whether both nodes were there before.
  ConstantNode *getOrCreate(unsigned Reg, bool &Existed) {
    auto [It, New] = NodeOf.try_emplace(Reg, 0);
    if (New) {
      Existed = false;
      It->second = (new ConstantNode(*this, Reg))->getId();
    }
    return static_cast<ConstantNode *>(nodes()[It->second]);
  }

  DenseMap<unsigned, unsigned> NodeOf;
};

// A register source that could become a constant: its index in the instruction and the constant as
// seen through the operand's subregister.
struct Candidate {
  unsigned OpIdx;
  MachineOperand Constant;
};

// Sources of one instruction that read the same constant and so cost its space once. Reg is the
// register of the first of them and stands for the group when the removal order is looked up.
struct ConstantCandidateGroup {
  ClauseConstant Constant;
  SmallVector<unsigned, 2> Operands;
  unsigned Reg;
};

class SarvothGlobalConstProp : public MachineFunctionPass {
public:
  static char ID;

  SarvothGlobalConstProp() : MachineFunctionPass(ID) {
    initializeSarvothGlobalConstPropPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth Global Constant Propagation"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<MachineDominatorTree>();
    // Instructions are replaced inside their blocks and no edge changes, so the tree stays valid.
    AU.addPreserved<MachineDominatorTree>();
    MachineFunctionPass::getAnalysisUsage(AU);
  }
  bool runOnMachineFunction(MachineFunction &MF) override;

private:
  void collectConstants(const MachineInstr &MI);
  bool propagateInBlock(MachineBasicBlock &MBB);
  bool rewrite(MachineInstr &MI);
  // A register that had no competitor has no entry and gets 0, which sorts it ahead of those that
  // had one.
  uint32_t removalOrder(unsigned Reg) const {
    auto It = RemovalOrder.find(Reg);
    return It == RemovalOrder.end() ? 0 : It->second;
  }

  MachineRegisterInfo *MRI = nullptr;
  const TargetInstrInfo *TII = nullptr;
  const TargetSubtargetInfo *STI = nullptr;
  // The constant each virtual register holds, stored by value, so erasing an instruction later
  // leaves no dangling reference.
  DenseMap<unsigned, MachineOperand> Constants;
  DenseMap<unsigned, uint32_t> RemovalOrder;
  ConstantInterferenceGraph Graph;
};
} // namespace

char SarvothGlobalConstProp::ID = 0;

INITIALIZE_PASS_BEGIN(SarvothGlobalConstProp, DEBUG_TYPE, "Sarvoth Global Const Prop", false, false)
INITIALIZE_PASS_DEPENDENCY(MachineDominatorTree)
INITIALIZE_PASS_END(SarvothGlobalConstProp, DEBUG_TYPE, "Sarvoth Global Const Prop", false, false)

FunctionPass *llvm::createSarvothGlobalConstPropPass() { return new SarvothGlobalConstProp(); }

static bool isMoveImmediate(unsigned Opcode) {
  switch (Opcode) {
  case Sarvoth::ADD_MOV_i32_I:
  case Sarvoth::FMA_MOV_i32_I:
  case Sarvoth::ADD_MOV_i64_I:
  case Sarvoth::FMA_MOV_i64_I:
  case Sarvoth::PSEUDO_MOV_i64:
    return true;
  default:
    return false;
  }
}

void SarvothGlobalConstProp::collectConstants(const MachineInstr &MI) {
  if (isMoveImmediate(MI.getOpcode())) {
    // Anything but a register in operand 1 is accepted, which takes in immediates, addresses and
    // uniforms alike.
    if (MI.getNumOperands() > 1 && MI.getOperand(0).isReg() && MI.getOperand(0).getReg().isVirtual() &&
        !MI.getOperand(1).isReg())
      Constants.try_emplace(Register::virtReg2Index(MI.getOperand(0).getReg()), MI.getOperand(1));
    return;
  }
  if (MI.isCopy()) {
    const MachineOperand &Dst = MI.getOperand(0), &Src = MI.getOperand(1);
    if (!Src.getReg().isVirtual() || !Dst.getReg().isVirtual() || Dst.getSubReg())
      return;
    auto It = Constants.find(Register::virtReg2Index(Src.getReg()));
    if (It == Constants.end())
      return;
    // Copied out of the map first, because try_emplace may grow the table and invalidate the
    // iterator.
    MachineOperand C = It->second;
    const TargetRegisterClass *DstRC = MRI->getRegClass(Dst.getReg());
    const TargetRegisterClass *SrcRC = MRI->getRegClass(Src.getReg());
    if (DstRC == &Sarvoth::GPRegsRegClass && SrcRC == &Sarvoth::GP64RegsRegClass && !C.isFPImm()) {
      // One 32-bit half of a 64-bit constant.
      C.setTargetFlags(Src.getSubReg() < 2 ? SarvothOperandFlags::LowWord : SarvothOperandFlags::HighWord);
      // An immediate keeps its full 64-bit value here and only the flag tells which half is meant,
      // unlike in candidateConstant, which cuts the value down.
      Constants.try_emplace(Register::virtReg2Index(Dst.getReg()), C);
    } else if (DstRC == SrcRC && !Src.getSubReg()) {
      Constants.try_emplace(Register::virtReg2Index(Dst.getReg()), C);
    }
    return;
  }
  SmallVector<unsigned, 4> Immediates;
  SmallVector<std::pair<unsigned, const MachineOperand *>, 4> Addresses;
  for (unsigned I = MI.getDesc().getNumDefs(); I < MI.getNumOperands(); ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    if (!MO.isReg() || !MO.getReg().isVirtual() || MO.isDef())
      continue;
    // Only immediates and addresses take part in the graph; a register holding another kind of
    // constant, such as a uniform, adds no edge.
    const unsigned Reg = Register::virtReg2Index(MO.getReg());
    auto It = Constants.find(Reg);
    if (It == Constants.end())
      continue;
    if (It->second.isImm() || It->second.isFPImm())
      Immediates.push_back(Reg);
    else if (It->second.isSymbol() || It->second.isGlobal())
      Addresses.push_back({Reg, &It->second});
  }
  // Immediates do not interfere with each other, only with addresses. An instruction reading an
  // immediate in register 3 and different addresses in 5 and 9 adds the edges 5-9, 3-5 and 3-9.
  // Two registers holding the same symbol name are not linked, since they can share one constant.
  for (auto [X, CX] : Addresses) {
    for (auto [Y, CY] : Addresses)
      if (X != Y && !(CX->isSymbol() && CY->isSymbol() &&
                      StringRef(CX->getSymbolName()) == StringRef(CY->getSymbolName())))
        Graph.addInterference(X, Y);
    for (unsigned A : Immediates)
      Graph.addInterference(A, X);
  }
}

/// The constant a source reading Reg through SubReg sees.
static MachineOperand candidateConstant(MachineOperand C, unsigned SubReg) {
  if (!SubReg)
    return C;
  if (C.isGlobal() || C.isSymbol()) {
    C.setTargetFlags(SubReg == 1 ? SarvothOperandFlags::LowWord : SarvothOperandFlags::HighWord);
    return C;
  }
  if (C.isImm()) {
    // The low half is zero-extended and the high half sign-extended: 0xFFFFFFFF00000005 reads as 5
    // through subreg_0 and as -1 through subreg_1.
    if (SubReg == Sarvoth::subreg_0)
      C.setImm(uint32_t(C.getImm()));
    else if (SubReg == Sarvoth::subreg_1)
      C.setImm(int64_t(int32_t(uint64_t(C.getImm()) >> 32)));
  }
  return C;
}

bool SarvothGlobalConstProp::rewrite(MachineInstr &MI) {
  const unsigned Opcode = MI.getOpcode();
  const MCInstrDesc &Desc = MI.getDesc();
  const uint64_t TargetFlags = Sarvoth::getTargetFlags(Opcode);
  const unsigned Shape = getSarvothISAInfo().getOperandShape(Opcode);
  // Bits 1 to 3 of the target flags give the unit. The shape keeps the number of sources above bit
  // 7 and, in its low bits, which of them are constants.
  if (((TargetFlags >> 1) & 7) == 0 || Shape == 0)
    return false;
  const unsigned NumSources = Shape >> 8;

  // The staging operand of a message instruction is a register block.
  int Staging = -1;
  const unsigned Properties = Sarvoth::getInstrProperties(MI);
  if ((Properties & 0x1F) < 16 && (Properties & 0x80))
    Staging = (Properties >> 8) & 7;

  SmallVector<Candidate, 4> Candidates;
  const unsigned NumDefs = Desc.getNumDefs();
  // Sources come as pairs of value and modifier after the defs, hence the step of 2. With one def,
  // operands 1, 3 and 5 are sources 0, 1 and 2. A use tied to a def has to stay a register.
  for (unsigned J = NumDefs, R = 0; J + 1 < Desc.getNumOperands() && J < MI.getNumOperands(); J += 2, ++R) {
    const MachineOperand &MO = MI.getOperand(J);
    if (!MO.isReg() || !MO.getReg().isVirtual() || (MO.isTied() && !MO.isDef()) || int(J) == Staging)
      continue;
    auto It = Constants.find(Register::virtReg2Index(MO.getReg()));
    if (It == Constants.end())
      continue;
    Candidates.push_back({J, candidateConstant(It->second, MO.getSubReg())});
  }
  if (Candidates.empty())
    return false;

  const unsigned Status = Sarvoth::getOpcodeAlternative(Opcode, *STI).first;
  // Only the opcode available: its own unit, also for an ADD opcode whose
  // FMA twin the core lacks (reading the FMA unit's free zero there would
  // leave the instruction a constant short).
  const unsigned Unit = Status == 0 || Status == 2 ? (TargetFlags >> 1) & 7 : 2;
  // Constants the instruction already carries use up the budget from the start, uniforms included.
  SmallVector<ClauseConstant, 4> Held;
  Sarvoth::collectInstrConstants(MI, Unit, /*SkipFAU=*/false, Held);

  SmallVector<Candidate, 4> Accepted;
  unsigned ConstantRoles = 0;
  SmallVector<ConstantCandidateGroup, 4> Groups;
  auto Accept = [&](const Candidate &C) {
    Accepted.push_back(C);
    ConstantRoles |= 1u << ((C.OpIdx - NumDefs) / 2);
  };
  for (const Candidate &C : Candidates) {
    const unsigned Role = (C.OpIdx - NumDefs) / 2;
    // The three checks that follow accept a source without charging the budget: a free zero, a
    // source whose access record has Flag set, and a constant already held. What remains is
    // grouped and has to compete.
    if (Sarvoth::isFreeZeroOperand(Opcode, C.OpIdx, C.Constant, Unit)) {
      Accept(C);
      continue;
    }
    if (const SarvothSourceAccess *Access = Sarvoth::getOperandAccess(Desc, sourceRole(Role))) {
      if (Access->Flag) {
        Accept(C);
        continue;
      }
    }
    ClauseConstant CC = ClauseConstant::fromMachineOperand(C.Constant);
    if (any_of(Held, [&](const ClauseConstant &H) { return Sarvoth::matchConstantOperand(H, CC, false); })) {
      Accept(C);
      continue;
    }
    auto Group = find_if(Groups, [&](const ConstantCandidateGroup &G) {
      return Sarvoth::matchConstantOperand(G.Constant, CC, false);
    });
    if (Group != Groups.end())
      Group->Operands.push_back(C.OpIdx);
    else
      Groups.push_back({CC, {C.OpIdx}, Register::virtReg2Index(MI.getOperand(C.OpIdx).getReg())});
  }

  // Low removal order goes first, so registers with few competitors are served before heavily
  // shared ones. On a tie, the group that replaces more operands wins.
  llvm::sort(Groups, [&](const ConstantCandidateGroup &A, const ConstantCandidateGroup &B) {
    const uint32_t OA = removalOrder(A.Reg), OB = removalOrder(B.Reg);
    if (OA != OB)
      return OA < OB;
    return A.Operands.size() > B.Operands.size();
  });

  const bool Wide = TargetFlags & 1;
  for (const ConstantCandidateGroup &G : Groups) {
    // The group is tried on a copy, so Held stays as it was if it does not fit.
    SmallVector<ClauseConstant, 4> Trial(Held.begin(), Held.end());
    auto Add = [&](const ClauseConstant &C) {
      if (none_of(Trial, [&](const ClauseConstant &T) { return Sarvoth::matchConstantOperand(T, C, false); }))
        Trial.push_back(C);
    };
    Add(G.Constant);
    const unsigned Half = G.Constant.Operand.getTargetFlags() & 3;
    // Half of an external reference is charged together with its other half; 1 ^ 3 = 2 and 2 ^ 3 =
    // 1 switch between the two flags.
    if (G.Constant.Kind == ClauseConstant::ExternalReference && (Half == 1 || Half == 2)) {
      ClauseConstant Other = G.Constant;
      Other.Operand.setTargetFlags(Half ^ 3);
      Add(Other);
    }
    if (G.Constant.hasWideFlag()) {
      ClauseConstant Low = G.Constant;
      Low.Operand.setTargetFlags(SarvothOperandFlags::LowWord);
      Add(Low);
    }
    // Uniforms are counted by distinct word, everything else one by one. In a narrow instruction
    // two constants share a slot, so 3 of them round up to (3 + 1) / 2 = 2; a uniform word always
    // costs a whole slot.
    unsigned C = 0;
    SmallVector<uint64_t, 4> Words;
    for (const ClauseConstant &T : Trial) {
      if (T.Kind != ClauseConstant::FAUValue)
        ++C;
      else if (!is_contained(Words, T.Value))
        Words.push_back(T.Value);
    }
    if (!Wide)
      C = (C + 1) / 2;
    // The first group that does not fit ends the search, so a later and cheaper one is not tried
    // in its place.
    if (C + Words.size() > Sarvoth::getClauseLimitB1())
      break;
    Held = std::move(Trial);
    for (unsigned OpIdx : G.Operands)
      Accept(*find_if(Candidates, [&](const Candidate &Cand) { return Cand.OpIdx == OpIdx; }));
  }
  if (Accepted.empty())
    return false;

  // The form whose sources are constants exactly where they will be. Forms
  // are compared by shape: none may have it, and then nothing changes.
  unsigned Wanted = Shape;
  // Source 0 owns the highest of the NumSources bits. For two register sources the shape is 0x200;
  // making source 0 constant gives 0x202, and source 1 gives 0x201.
  for (unsigned R = 0; R < NumSources; ++R)
    if (ConstantRoles & (1u << R))
      Wanted |= 1u << (NumSources - 1 - R);
  unsigned NewOpcode = 0;
  // Bits 6 and 7 of the shape are left out of the comparison. If no form matches, the whole set is
  // dropped; a smaller set of constants is not tried.
  for (Sarvoth::OpcodeVariantCursor Form(Opcode); Form.valid(); Form.next())
    if ((Form.getShape().first & 0xFF3F) == (Wanted & 0xFF3F)) {
      NewOpcode = Form.getOpcode();
      break;
    }
  if (!NewOpcode || NewOpcode == Opcode)
    return false;

  MachineInstrBuilder B = BuildMI(*MI.getParent(), MI, MI.getDebugLoc(), TII->get(NewOpcode));
  for (unsigned I = 0; I < MI.getNumOperands(); ++I) {
    const MachineOperand &MO = MI.getOperand(I);
    // BuildMI has already added the implicit operands of the new opcode, so copying the old ones
    // would double them. Register number 2 is the exception and is carried over.
    if (MO.isReg() && MO.isImplicit() && MO.getReg() != 2)
      continue;
    auto A = find_if(Accepted, [&](const Candidate &C) { return C.OpIdx == I; });
    B.add(A != Accepted.end() ? A->Constant : MO);
  }
  // Keeps the memory operands, without which later passes would have to treat the access as
  // unknown.
  B.cloneMemRefs(MI);
  return true;
}

bool SarvothGlobalConstProp::propagateInBlock(MachineBasicBlock &MBB) {
  // The replacement is inserted before the old instruction, so the loop does not visit it, and
  // erasing waits until the loop is over to keep its iterator valid. Until then both define the
  // same registers.
  SmallVector<MachineInstr *, 8> Replaced;
  for (MachineInstr &MI : MBB)
    if (rewrite(MI))
      Replaced.push_back(&MI);
  for (MachineInstr *MI : Replaced)
    MI->eraseFromBundle();
  return !Replaced.empty();
}

bool SarvothGlobalConstProp::runOnMachineFunction(MachineFunction &MF) {
  MRI = &MF.getRegInfo();
  STI = &MF.getSubtarget();
  TII = STI->getInstrInfo();
  // The pass object serves many functions and register indices start over in each, so nothing may
  // be left from the previous one.
  Constants.clear();
  RemovalOrder.clear();
  Graph.clear();

  MachineDominatorTree &MDT = getAnalysis<MachineDominatorTree>();
  // Visiting a block before those it dominates means a constant is known by the time a copy of it
  // is met.
  for (MachineDomTreeNode *Node : depth_first(MDT.getRootNode()))
    for (const MachineInstr &MI : *Node->getBlock())
      collectConstants(MI);

  // The most connected constant goes first and gets the highest order.
  uint32_t Order = 0xFFFFFFFF;
  for (;;) {
    ConstantNode *Best = nullptr;
    for (SarvothDepGraphNode *N : Graph.nodes())
      if (N && (!Best || static_cast<ConstantNode *>(N)->Degree >= Best->Degree))
        Best = static_cast<ConstantNode *>(N);
    if (!Best || Best->Degree == 0)
      break;
    // If A is linked to B and C, A has degree 2 and gets 0xFFFFFFFF. With its edges gone, B and C
    // drop to degree 0, the loop ends and both keep order 0.
    RemovalOrder[Best->Reg] = Order--;
    Graph.removeNode(Best);
  }

  bool Changed = false;
  for (MachineBasicBlock &MBB : MF)
    Changed |= propagateInBlock(MBB);
  return Changed;
}

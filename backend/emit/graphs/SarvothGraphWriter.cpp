//===- SarvothGraphWriter.cpp - Files, frames and texts of the debug graphs -===//

#include "SarvothGraphWriter.h"
#include "SarvothGraphPrinters.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/GraphWriter.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

// Opens the output of a debug graph, writes the frame round it and supplies the numbering, base
// printers and text helpers that the concrete printers build on. The entry points put a printer
// and its edge printer on the stack and pass a callback to writeGraphFile, which opens the file,
// writes header, body and footer, closes it and may show it. Printers hand the next smaller entity
// to an inner printer; the shared static ones are built without an edge printer. A SarvothTempFile
// removes its file on destruction while Temporary is set.
SarvothTempFile::~SarvothTempFile() {
  if (Temporary && !Name.empty())
    (void)sys::fs::remove(Name);
}

//===----------------------------------------------------------------------===//
// Instruction numbering.
//===----------------------------------------------------------------------===//

static const TargetRegisterInfo *registerInfoOf(const MachineFunction &MF) {
  return MF.getSubtarget().getRegisterInfo();
}

// Indexes restart at 0 in each block, so an index alone is not unique across a function;
// getInstrId adds the block number. NextIndex ends up no smaller than the largest block: blocks of
// 5 and 9 instructions leave it at 9 or more.
void SarvothInstrNumbering::numberBlock(const MachineBasicBlock &MBB) {
  int I = 0;
  // instrs() also visits instructions inside bundles; a plain walk over the block would stop at
  // bundle heads and leave the bundled ones without an index.
  for (const MachineInstr &MI : MBB.instrs())
    Index.emplace(&MI, I++);
  NextIndex = std::max(NextIndex, I);
}

SarvothInstrNumbering::SarvothInstrNumbering(const MachineBasicBlock &MBB)
    : TRI(registerInfoOf(*MBB.getParent())) {
  numberBlock(MBB);
}

SarvothInstrNumbering::SarvothInstrNumbering(const MachineFunction &MF) : TRI(registerInfoOf(MF)) {
  for (const MachineBasicBlock &MBB : MF)
    numberBlock(MBB);
}

// An instruction that was not numbered up front is printed to stderr, then given the next free
// index and remembered, so the message appears once and the id stays stable. Taking it from
// NextIndex avoids the indexes handed out by numberBlock. The map and counter change although the
// method is const.
int SarvothInstrNumbering::indexOf(const MachineInstr &MI) const {
  auto Found = Index.find(&MI);
  if (Found != Index.end())
    return Found->second;
  errs() << static_cast<const void *>(&MI) << ": ";
  MI.print(errs());
  int I = NextIndex++;
  Index.emplace(&MI, I);
  return I;
}

// The second instruction of block 2 becomes bb_2_i_1; an instruction outside any block takes -1 as
// its block number.
std::string SarvothInstrNumbering::getInstrId(const MachineInstr &MI) const {
  const MachineBasicBlock *MBB = MI.getParent();
  return "bb_" + std::to_string(MBB ? MBB->getNumber() : -1) + "_i_" + std::to_string(indexOf(MI));
}

// DOT's node:port form, such as bb_2_i_1:o0; the record node has to declare a port of the same
// name for the edge to attach there.
std::string SarvothInstrNumbering::getPortRef(const MachineInstr &MI, unsigned OpIdx) const {
  return getInstrId(MI) + ":o" + std::to_string(OpIdx);
}

std::string SarvothInstrNumbering::getRegName(unsigned Reg) const {
  std::string Text;
  raw_string_ostream(Text) << printReg(Reg, TRI);
  // LLVM 14 writes "$" before physical and "%" before virtual registers.
  if (!Text.empty() && (Text[0] == '$' || Text[0] == '%'))
    Text.erase(0, 1);
  return Text;
}

//===----------------------------------------------------------------------===//
// Printer bases.
//===----------------------------------------------------------------------===//

SarvothGraphPrinter::~SarvothGraphPrinter() = default;

// Bridge from the entity methods to the two format methods: a printer for a leaf needs to override
// just printDot and printGraphML. A format other than these two writes nothing.
void SarvothGraphPrinter::printDefault(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N,
                                       SarvothGraphFormat Format, unsigned Indent, StringRef Prefix) const {
  if (Format == GraphFormatDot)
    printDot(OS, E, N, Indent, Prefix);
  else if (Format == GraphFormatGraphML)
    printGraphML(OS, E, N, Indent, Prefix);
}

void SarvothGraphPrinter::printInstr(raw_ostream &OS, const MachineInstr &MI, const SarvothInstrNumbering &N,
                                     SarvothGraphFormat Format, unsigned Indent) const {
  printDefault(OS, &MI, &N, Format, Indent);
}

// Passes no numbering, as dependency nodes are named by their graph id; a printDot or printGraphML
// reached this way must not dereference N.
void SarvothGraphPrinter::printDepNode(raw_ostream &OS, const SarvothDepGraphNode &Node,
                                       SarvothGraphFormat Format, unsigned Indent) const {
  printDefault(OS, &Node, nullptr, Format, Indent);
}

// The entities below have no leaf form: their default writes nothing.
void SarvothGraphPrinter::printSchedUnit(raw_ostream &, const SUnit &, const SarvothInstrNumbering &,
                                         SarvothGraphFormat, unsigned) const {}
void SarvothGraphPrinter::printTuple(raw_ostream &, ArrayRef<MachineInstr *>, const SarvothInstrNumbering &,
                                     SarvothGraphFormat, unsigned) const {}
void SarvothGraphPrinter::printClause(raw_ostream &, const SarvothBundleClause &, const SarvothInstrNumbering &,
                                      SarvothGraphFormat, unsigned) const {}
void SarvothGraphPrinter::printBlock(raw_ostream &, const MachineBasicBlock &, SarvothGraphFormat,
                                     unsigned) const {}
void SarvothGraphPrinter::printSchedBlock(raw_ostream &, const MachineBasicBlock &, const ScheduleDAG &,
                                          SarvothGraphFormat, unsigned) const {}
void SarvothGraphPrinter::printDepGraph(raw_ostream &, const SarvothDepGraph &,
                                        const std::vector<SarvothGraphCluster> *, const SarvothGraphRanks &,
                                        SarvothGraphFormat, unsigned) const {}
void SarvothGraphPrinter::printFunction(raw_ostream &, const MachineFunction &, SarvothGraphFormat,
                                        unsigned) const {}
void SarvothGraphPrinter::printDot(raw_ostream &, SarvothGraphEntity, const SarvothInstrNumbering *, unsigned,
                                   StringRef) const {}
void SarvothGraphPrinter::printGraphML(raw_ostream &, SarvothGraphEntity, const SarvothInstrNumbering *,
                                       unsigned, StringRef) const {}

SarvothGraphEdgePrinter::~SarvothGraphEdgePrinter() = default;
void SarvothGraphEdgePrinter::print(raw_ostream &, const SarvothInstrNumbering &, SarvothGraphFormat,
                                    unsigned) const {}
void SarvothGraphEdgePrinter::print(raw_ostream &, const SarvothDepGraphEdge &, SarvothGraphFormat,
                                    unsigned) const {}

//===----------------------------------------------------------------------===//
// Texts.
//===----------------------------------------------------------------------===//

std::string llvm::escapeGraphML(StringRef Text) {
  std::string Out;
  Out.reserve(Text.size());
  // Works on the source characters one at a time, so the ampersands it inserts are not escaped
  // again. Text that already holds an entity does get its ampersand escaped, so callers must pass
  // raw text.
  for (char C : Text) {
    switch (C) {
    case '&': Out += "&amp;"; break;
    case '<': Out += "&lt;"; break;
    case '>': Out += "&gt;"; break;
    case '"': Out += "&quot;"; break;
    case '\'': Out += "&apos;"; break;
    default: Out += C; break;
    }
  }
  return Out;
}

std::string llvm::escapeDotQuoted(StringRef Text) {
  std::string Out;
  Out.reserve(Text.size());
  // The text a"b\c becomes a\"b\\c. Since backslashes are doubled, DOT escapes such as \n or \l in
  // the input come out as literal characters.
  for (char C : Text) {
    if (C == '"' || C == '\\')
      Out += '\\';
    Out += C;
  }
  return Out;
}

std::string llvm::formatDotId(StringRef Id) {
  // Empty text, or text with a character besides ASCII letters, digits and underscore, is quoted:
  // cluster_x stays bare, cluster_x.1 gets quotes.
  bool Plain = !Id.empty() && llvm::all_of(Id, [](char C) { return isAlnum(C) || C == '_'; });
  if (Plain)
    return Id.str();
  return "\"" + escapeDotQuoted(Id) + "\"";
}

void llvm::writeGraphHeader(raw_ostream &OS, StringRef GraphName, SarvothGraphFormat Format) {
  if (Format == GraphFormatDot) {
    OS << "Digraph " << formatDotId(GraphName) << " {\n"
       << "    style=filled;\n"
       << "    node [fillcolor=white, style=\"filled\"];\n";
  } else if (Format == GraphFormatGraphML) {
    // The key ids dngfx and degfx are what the data elements of formatYEdShapeNode and
    // formatGraphEdge refer to; renaming one here means renaming it there.
    OS << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       << "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\""
       << " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
       << " xmlns:y=\"http://www.yworks.com/xml/graphml\""
       << " xmlns:yed=\"http://www.yworks.com/xml/yed/3\""
       << " xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns"
       << " http://www.yworks.com/xml/schema/graphml/1.1/ygraphml.xsd\">\n"
       << "    <key for=\"node\" id=\"dngfx\" yfiles.type=\"nodegraphics\"/>\n"
       << "    <key for=\"edge\" id=\"degfx\" yfiles.type=\"edgegraphics\"/>\n"
       << "    <graph id=\"G\" edgedefault=\"undirected\">\n";
  }
}

void llvm::writeGraphFooter(raw_ostream &OS, SarvothGraphFormat Format) {
  if (Format == GraphFormatDot)
    OS << "}";
  else if (Format == GraphFormatGraphML)
    OS << "    </graph>\n</graphml>";
}

namespace {
struct StyleText {
  const char *Dot;
  const char *GraphMLName;
  const char *GraphMLValue;
};
// Indexed by style code.
constexpr StyleText StyleTexts[] = {
    {"", "width", "0.5"},           {"style=bold", "width", "2.0"},   {"style=dashed", "type", "dashed"},
    {"color=black", "color", "#000000"}, {"color=red", "color", "#FF0000"}, {"color=green", "color", "#00FF00"},
    {"color=blue", "color", "#0000FF"},  {"style=filled", nullptr, nullptr},
};
// Codes outside the table give null, so callers must test the result before using it.
const StyleText *styleText(SarvothGraphStyle S) {
  return S >= 0 && size_t(S) < array_lengthof(StyleTexts) ? &StyleTexts[S] : nullptr;
}
// A range test, so the colour codes must stay adjacent between black and blue.
bool isColour(SarvothGraphStyle S) { return S >= GraphStyleBlack && S <= GraphStyleBlue; }
} // namespace

std::string llvm::formatDotAttributes(ArrayRef<SarvothGraphStyle> Styles) {
  // With filled in the list, colours apply to the fill: filled and red give style=filled,
  // fillcolor=red, while red alone gives color=red. The whole list is searched first, so the
  // position of filled does not matter.
  bool Filled = is_contained(Styles, GraphStyleFilled);
  std::string Out;
  for (size_t I = 0; I < Styles.size(); ++I) {
    if (I)
      Out += ", ";
    const StyleText *T = styleText(Styles[I]);
    if (!T)
      continue;
    if (Filled && isColour(Styles[I]))
      Out += "fill";
    Out += T->Dot;
  }
  return Out;
}

// In DOT, source N1, target N2, label x and style red give N1 -> N2[label="x", color=red]; and
// Prefix and Number go unused. GraphML joins Prefix and Number into the edge id, so the pair must
// be unique within one graph.
std::string llvm::formatGraphEdge(StringRef Source, StringRef Target, StringRef Prefix, unsigned Number,
                                  StringRef Label, SarvothGraphFormat Format, unsigned Indent,
                                  ArrayRef<SarvothGraphStyle> Styles) {
  std::string Out;
  raw_string_ostream OS(Out);
  if (Format == GraphFormatDot) {
    OS.indent(Indent) << Source << " -> " << Target;
    if (!Label.empty() || !Styles.empty()) {
      OS << "[";
      if (!Label.empty())
        OS << "label=\"" << escapeDotQuoted(Label) << "\"";
      std::string Attributes = formatDotAttributes(Styles);
      if (!Attributes.empty())
        OS << (Label.empty() ? "" : ", ") << Attributes;
      OS << "]";
    }
    OS << ";\n";
  } else if (Format == GraphFormatGraphML) {
    OS.indent(Indent) << "<edge id=\"" << escapeGraphML(Prefix) << Number << "\" source=\""
                      << escapeGraphML(Source) << "\" target=\"" << escapeGraphML(Target) << "\">\n";
    if (!Styles.empty()) {
      OS.indent(Indent) << "<data key=\"degfx\">\n";
      OS.indent(Indent + 4) << "<y:PolyLineEdge>\n";
      OS.indent(Indent + 8) << "<y:Arrows source=\"none\" target=\"standard\"/>\n";
      OS.indent(Indent + 8) << "<y:LineStyle";
      // The styles become attributes of a single element: bold and red yield width="2.0"
      // color="#FF0000". Two colours must not be combined, because XML forbids a repeated
      // attribute.
      for (SarvothGraphStyle S : Styles)
        if (const StyleText *T = styleText(S))
          if (T->GraphMLName)
            OS << " " << T->GraphMLName << "=\"" << T->GraphMLValue << "\"";
      OS << "/>\n";
      OS.indent(Indent + 4) << "</y:PolyLineEdge>\n";
      OS.indent(Indent) << "</data>\n";
    }
    OS.indent(Indent) << "</edge>\n";
  }
  return OS.str();
}

std::string llvm::formatYEdShapeNode(StringRef Label, unsigned Indent, StringRef TextColor, StringRef FillColor) {
  std::string Out;
  raw_string_ostream OS(Out);
  OS.indent(Indent) << "<data key=\"dngfx\">\n";
  OS.indent(Indent + 4) << "<y:ShapeNode>\n";
  OS.indent(Indent + 8) << "<y:Fill color=\"" << escapeGraphML(FillColor) << "\"/>\n";
  OS.indent(Indent + 8) << "<y:NodeLabel textColor=\"" << escapeGraphML(TextColor) << "\">"
                        << escapeGraphML(Label) << "</y:NodeLabel>\n";
  OS.indent(Indent + 4) << "</y:ShapeNode>\n";
  OS.indent(Indent) << "</data>\n";
  return OS.str();
}

//===----------------------------------------------------------------------===//
// Files and the frame.
//===----------------------------------------------------------------------===//

int llvm::openGraphFile(SarvothTempFile &File) {
  // Returns a descriptor the caller must close, or -1. An empty name asks for a temporary file:
  // the generated path is stored in Name and Temporary is set, which leaves the removal to the
  // destructor.
  int FD = -1;
  if (File.Name.empty()) {
    SmallString<128> Path;
    if (sys::fs::createTemporaryFile("G", "dot", FD, Path))
      return -1;
    File.Name = std::string(Path);
    File.Temporary = true;
    return FD;
  }
  File.Temporary = false;
  if (sys::fs::openFileForWrite(File.Name, FD, sys::fs::CD_CreateAlways, sys::fs::OF_None, 0666))
    return -1;
  return FD;
}

void llvm::writeGraphFile(SarvothTempFile &File, StringRef GraphName, bool View, SarvothGraphFormat Format,
                          function_ref<void(raw_ostream &, unsigned)> Print) {
  std::string Requested = File.Name;
  int FD = openGraphFile(File);
  if (FD < 0) {
    errs() << "error: cannot open the graph file '"
           << (Requested.empty() ? std::string("a new temporary file") : Requested) << "'\n";
    return;
  }
  {
    // The scope ends before the viewer starts: the stream's destructor flushes and closes the
    // descriptor, and without that the viewer could read an unfinished file.
    raw_fd_ostream OS(FD, /*shouldClose=*/true);
    writeGraphHeader(OS, GraphName, Format);
    // The body sits one level deeper in GraphML, inside both the graphml and the graph element,
    // hence 8 columns instead of 4.
    Print(OS, Format == GraphFormatGraphML ? 8 : 4);
    writeGraphFooter(OS, Format);
  }
  if (View && Format != GraphFormatGraphML) {
    // The display routine removes the file once a viewer has run.
    DisplayGraph(File.Name, /*wait=*/true);
    // Keeps the destructor from removing the name again.
    File.Temporary = false;
  }
}

//===----------------------------------------------------------------------===//
// Entry points.
//===----------------------------------------------------------------------===//

const SarvothStaticPrinters &llvm::getSarvothStaticPrinters() {
  // Function-local statics: made once, before their first use, thread-safely;
  // nothing modifies them afterwards.
  static const SarvothInstrNodePrinter Instr;
  // Each printer refers to its inner one by pointer, so the inner one is declared first; function
  // statics are destroyed in reverse order, which keeps those pointers valid to the end.
  static const SarvothTupleListPrinter Tuple(&Instr);
  static const SarvothClausePrinter Clause(&Tuple);
  static const SarvothBlockPrinter Block(&Clause);
  static const SarvothBlockInstrPrinter BlockInstr(&Instr);
  static const SarvothFunctionPrinter FunctionOverBlocks(&Block);
  static const SarvothFunctionPrinter FunctionOverInstrs(&BlockInstr);
  static const SarvothStaticPrinters Printers{Instr, Tuple, Clause, Block, BlockInstr, FunctionOverBlocks,
                                              FunctionOverInstrs};
  return Printers;
}

void llvm::writeSarvothGraph(SarvothTempFile &File, const SarvothDepGraph &G,
                             const std::vector<SarvothGraphCluster> *Clusters, bool View,
                             SarvothGraphFormat Format) {
  // The printers live on the stack and the lambda captures by reference, which is enough because
  // writeGraphFile runs Print before it returns.
  SarvothDepNodePrinter Nodes;
  SarvothDepEdgePrinter Edges;
  SarvothDepGraphPrinter Printer(&Nodes, &Edges);
  SarvothGraphRanks NoRanks;
  writeGraphFile(File, "DGraph", View, Format, [&](raw_ostream &OS, unsigned Indent) {
    Printer.printDepGraph(OS, G, Clusters, NoRanks, Format, Indent);
  });
}

void llvm::writeSarvothFunctionGraph(SarvothTempFile &File, const MachineFunction &MF, bool View,
                                     SarvothGraphFormat Format) {
  // The edge printer is bound to MF, so the outer printer is made per call; the static Block
  // printer is shared as its inner one.
  SarvothDataEdgePrinter Edges(MF);
  SarvothFunctionPrinter Printer(&getSarvothStaticPrinters().Block, &Edges);
  writeGraphFile(File, MF.getName(), View, Format, [&](raw_ostream &OS, unsigned Indent) {
    Printer.printFunction(OS, MF, Format, Indent);
  });
}

void llvm::writeSarvothBlockGraph(SarvothTempFile &File, const MachineBasicBlock &MBB, bool View,
                                  SarvothGraphFormat Format) {
  SarvothDataEdgePrinter Edges(*MBB.getParent(), &MBB);
  SarvothBlockPrinter Printer(&getSarvothStaticPrinters().Clause, &Edges);
  writeGraphFile(File, "BB_" + std::to_string(MBB.getNumber()), View, Format,
                 [&](raw_ostream &OS, unsigned Indent) { Printer.printBlock(OS, MBB, Format, Indent); });
}

void llvm::writeSarvothSchedGraph(SarvothTempFile &File, const MachineBasicBlock &MBB, const ScheduleDAG &DAG,
                                  bool View, SarvothGraphFormat Format) {
  // Unlike the block picture, this one goes straight from the block to instructions, and its edges
  // come from the scheduling units of DAG rather than from definitions and uses.
  SarvothSchedEdgePrinter Edges(*MBB.getParent(), MBB, DAG);
  SarvothSchedBlockPrinter Printer(&getSarvothStaticPrinters().Instr, &Edges);
  writeGraphFile(File, "BB_" + std::to_string(MBB.getNumber()), View, Format,
                 [&](raw_ostream &OS, unsigned Indent) { Printer.printSchedBlock(OS, MBB, DAG, Format, Indent); });
}

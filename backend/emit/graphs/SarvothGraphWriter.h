//===- SarvothGraphWriter.h - DOT and GraphML pictures of the back end -*- C++ -*-===//
//
// Debug pictures of the back end's own structures, written on request for
// people who debug the compiler: the pre-RA dependency graph, a machine
// function with its clauses, tuples and instructions, one block, or the
// scheduling units of one block. Each picture goes to one file in DOT or in
// GraphML with the yEd extensions; a DOT file can be shown in a viewer.
//
// Every picture goes through one frame (writeGraphFile): open the file, the
// opening text, one operation of a printer object, the closing text. A
// printer writes its own entity and hands the entities it contains to its
// inner printer; the edges of the graph go through an edge printer.
//
// Labels, ids and names are escaped for the format they are written in
// (XML characters in GraphML, quotes and backslashes in quoted DOT text);
// the record texts the instruction and clause printers build themselves keep
// their DOT record syntax.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_GRAPHS_SARVOTHGRAPHWRITER_H
#define SARVOTH_EMIT_GRAPHS_SARVOTHGRAPHWRITER_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/STLFunctionalExtras.h"
#include "llvm/ADT/StringRef.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace llvm {
class MachineBasicBlock;
class MachineFunction;
class MachineInstr;
class raw_ostream;
class ScheduleDAG;
class SUnit;
class TargetRegisterInfo;
class SarvothBundleClause;
class SarvothDepGraph;
class SarvothDepGraphEdge;
class SarvothDepGraphNode;

/// 0 DOT, 1 GraphML with yEd extensions; any other value writes nothing of
/// the graph (the file is still created, opened and closed).
using SarvothGraphFormat = int;
constexpr SarvothGraphFormat GraphFormatDot = 0;
constexpr SarvothGraphFormat GraphFormatGraphML = 1;

/// Drawing codes of nodes and edges; see formatDotAttributes.
using SarvothGraphStyle = int;
enum : SarvothGraphStyle {
  GraphStyleThin = 0,
  GraphStyleBold = 1,
  GraphStyleDashed = 2,
  GraphStyleBlack = 3,
  GraphStyleRed = 4,
  GraphStyleGreen = 5,
  GraphStyleBlue = 6,
  GraphStyleFilled = 7,
};

/// The output file of one picture, owned by the caller. An empty name asks
/// for a new temporary file; a temporary file is removed with the handle.
struct SarvothTempFile {
  std::string Name;
  bool Temporary = false;

  SarvothTempFile() = default;
  explicit SarvothTempFile(std::string Name) : Name(std::move(Name)), Temporary(this->Name.empty()) {}
  SarvothTempFile(const SarvothTempFile &) = delete;
  SarvothTempFile &operator=(const SarvothTempFile &) = delete;
  ~SarvothTempFile();
};

/// One named group of dependency-graph nodes.
struct SarvothGraphCluster {
  std::string Name;
  std::vector<SarvothDepGraphNode *> Nodes;
};

/// Ranks of dependency-graph nodes, each a set of node ids.
using SarvothGraphRanks = std::vector<std::set<unsigned>>;

/// A small index for every machine instruction of a printout; node ids are
/// built from it.
class SarvothInstrNumbering {
public:
  /// Every instruction of MBB's list, bundle members included, from 0.
  explicit SarvothInstrNumbering(const MachineBasicBlock &MBB);
  /// Each block of MF numbered from 0 in the same way; an instruction keeps
  /// its first index.
  explicit SarvothInstrNumbering(const MachineFunction &MF);

  /// The index of MI. An instruction outside the numbering is reported on
  /// the error stream (its address, ": " and its dump) the first time it is
  /// looked up and gets an index above every numbered one, so that its node
  /// keeps an id of its own.
  int indexOf(const MachineInstr &MI) const;
  /// "bb_" B "_i_" I.
  std::string getInstrId(const MachineInstr &MI) const;
  /// The instruction id, ":o" and the operand index.
  std::string getPortRef(const MachineInstr &MI, unsigned OpIdx) const;
  /// A register's name without the prefix LLVM's register printing writes.
  std::string getRegName(unsigned Reg) const;

  const TargetRegisterInfo *getRegisterInfo() const { return TRI; }

private:
  void numberBlock(const MachineBasicBlock &MBB);

  const TargetRegisterInfo *TRI = nullptr;
  mutable std::map<const MachineInstr *, int> Index;
  mutable int NextIndex = 0;
};

/// What a leaf printer draws: an instruction or a dependency-graph node.
struct SarvothGraphEntity {
  SarvothGraphEntity(const MachineInstr *Instr) : Instr(Instr) {}
  SarvothGraphEntity(const SarvothDepGraphNode *Node) : Node(Node) {}
  const MachineInstr *Instr = nullptr;
  const SarvothDepGraphNode *Node = nullptr;
};

class SarvothGraphEdgePrinter;

/// The printer objects. Each print operation takes the stream first and the
/// format and the indentation (a count of spaces) last; the base writes
/// nothing except through printDefault.
class SarvothGraphPrinter {
public:
  explicit SarvothGraphPrinter(const SarvothGraphPrinter *Inner = nullptr,
                               const SarvothGraphEdgePrinter *Edges = nullptr)
      : Inner(Inner), Edges(Edges) {}
  virtual ~SarvothGraphPrinter();

  virtual void printInstr(raw_ostream &OS, const MachineInstr &MI, const SarvothInstrNumbering &N,
                          SarvothGraphFormat Format, unsigned Indent) const;
  virtual void printSchedUnit(raw_ostream &OS, const SUnit &SU, const SarvothInstrNumbering &N,
                              SarvothGraphFormat Format, unsigned Indent) const;
  virtual void printTuple(raw_ostream &OS, ArrayRef<MachineInstr *> Tuple, const SarvothInstrNumbering &N,
                          SarvothGraphFormat Format, unsigned Indent) const;
  virtual void printClause(raw_ostream &OS, const SarvothBundleClause &C, const SarvothInstrNumbering &N,
                           SarvothGraphFormat Format, unsigned Indent) const;
  virtual void printBlock(raw_ostream &OS, const MachineBasicBlock &MBB, SarvothGraphFormat Format,
                          unsigned Indent) const;
  virtual void printSchedBlock(raw_ostream &OS, const MachineBasicBlock &MBB, const ScheduleDAG &DAG,
                               SarvothGraphFormat Format, unsigned Indent) const;
  virtual void printDepGraph(raw_ostream &OS, const SarvothDepGraph &G,
                             const std::vector<SarvothGraphCluster> *Clusters, const SarvothGraphRanks &Ranks,
                             SarvothGraphFormat Format, unsigned Indent) const;
  virtual void printDepNode(raw_ostream &OS, const SarvothDepGraphNode &Node, SarvothGraphFormat Format,
                            unsigned Indent) const;
  virtual void printFunction(raw_ostream &OS, const MachineFunction &MF, SarvothGraphFormat Format,
                             unsigned Indent) const;
  /// Leaf printers only.
  virtual void printDot(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N, unsigned Indent,
                        StringRef Prefix) const;
  virtual void printGraphML(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N,
                            unsigned Indent, StringRef Prefix) const;

  /// printDot for DOT, printGraphML for GraphML, nothing otherwise.
  void printDefault(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N,
                    SarvothGraphFormat Format, unsigned Indent, StringRef Prefix = "") const;

  const SarvothGraphPrinter *getInner() const { return Inner; }
  const SarvothGraphEdgePrinter *getEdges() const { return Edges; }

protected:
  const SarvothGraphPrinter *Inner;
  const SarvothGraphEdgePrinter *Edges;
};

/// Writes the edges of a graph; the edge printers carry their own inputs.
class SarvothGraphEdgePrinter {
public:
  virtual ~SarvothGraphEdgePrinter();
  /// The edges of a machine-code printout numbered by N.
  virtual void print(raw_ostream &OS, const SarvothInstrNumbering &N, SarvothGraphFormat Format,
                     unsigned Indent) const;
  /// One dependency-graph edge.
  virtual void print(raw_ostream &OS, const SarvothDepGraphEdge &E, SarvothGraphFormat Format,
                     unsigned Indent) const;
};

//===- Entry points. ------------------------------------------------------===//

/// The dependency graph under the name "DGraph", with optional clusters.
void writeSarvothGraph(SarvothTempFile &File, const SarvothDepGraph &G,
                       const std::vector<SarvothGraphCluster> *Clusters, bool View, SarvothGraphFormat Format);
/// A machine function: its blocks, clauses, tuples and instructions, and
/// its def-use data edges.
void writeSarvothFunctionGraph(SarvothTempFile &File, const MachineFunction &MF, bool View,
                               SarvothGraphFormat Format);
/// One block, "BB_" and its number, with the data edges of its function.
void writeSarvothBlockGraph(SarvothTempFile &File, const MachineBasicBlock &MBB, bool View,
                            SarvothGraphFormat Format);
/// The scheduling units of one block with their dependencies.
void writeSarvothSchedGraph(SarvothTempFile &File, const MachineBasicBlock &MBB, const ScheduleDAG &DAG,
                            bool View, SarvothGraphFormat Format);

/// The frame of every picture: open, header, Print with the indentation of
/// the format, footer, and the viewer for DOT files when View is set. A file
/// that cannot be opened is reported on the error stream and nothing is
/// written.
void writeGraphFile(SarvothTempFile &File, StringRef GraphName, bool View, SarvothGraphFormat Format,
                    function_ref<void(raw_ostream &, unsigned Indent)> Print);

/// A new temporary file "G...dot" for an empty name (name and temporary
/// set), else the named file created or truncated (temporary cleared).
/// Returns the descriptor, -1 when the file cannot be opened.
int openGraphFile(SarvothTempFile &File);

void writeGraphHeader(raw_ostream &OS, StringRef GraphName, SarvothGraphFormat Format);
/// Neither format ends in a newline.
void writeGraphFooter(raw_ostream &OS, SarvothGraphFormat Format);

/// The DOT attributes of a style list joined by ", "; colours become fill
/// colours when the list holds code 7. Every code counts as an item.
std::string formatDotAttributes(ArrayRef<SarvothGraphStyle> Styles);
/// One edge; in GraphML its id is Prefix followed by Number.
std::string formatGraphEdge(StringRef Source, StringRef Target, StringRef Prefix, unsigned Number,
                            StringRef Label, SarvothGraphFormat Format, unsigned Indent,
                            ArrayRef<SarvothGraphStyle> Styles);
/// The node-graphics block inside a GraphML node element.
std::string formatYEdShapeNode(StringRef Label, unsigned Indent, StringRef TextColor, StringRef FillColor);

/// Text and attribute values of XML.
std::string escapeGraphML(StringRef Text);
/// The inside of a double-quoted DOT string.
std::string escapeDotQuoted(StringRef Text);
/// A DOT identifier: unchanged when it is a plain identifier of letters,
/// digits and "_", else double-quoted and escaped.
std::string formatDotId(StringRef Id);

//===- The static printer chain. ------------------------------------------===//

/// Built once before any compilation and read-only afterwards.
struct SarvothStaticPrinters {
  const SarvothGraphPrinter &Instr;
  const SarvothGraphPrinter &Tuple;
  const SarvothGraphPrinter &Clause;
  const SarvothGraphPrinter &Block;
  const SarvothGraphPrinter &BlockInstr;
  const SarvothGraphPrinter &FunctionOverBlocks;
  const SarvothGraphPrinter &FunctionOverInstrs;
};
const SarvothStaticPrinters &getSarvothStaticPrinters();

} // namespace llvm

#endif

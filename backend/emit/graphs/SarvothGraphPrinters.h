//===- SarvothGraphPrinters.h - The printers of the debug graphs -*- C++ -*-===//
//
// The concrete printers behind the graph entry points: the dependency graph
// with its nodes and edges, and the machine code after clause formation
// (functions, blocks, clauses, tuples, instructions and scheduling units)
// with its control-flow, sequence, scheduling and data edges.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_GRAPHS_SARVOTHGRAPHPRINTERS_H
#define SARVOTH_EMIT_GRAPHS_SARVOTHGRAPHPRINTERS_H

#include "SarvothGraphWriter.h"

namespace llvm {

//===- Dependency graph. --------------------------------------------------===//

/// Rank chain and groups (DOT text in every format), clusters, loose nodes
/// and edges.
class SarvothDepGraphPrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printDepGraph(raw_ostream &OS, const SarvothDepGraph &G, const std::vector<SarvothGraphCluster> *Clusters,
                     const SarvothGraphRanks &Ranks, SarvothGraphFormat Format, unsigned Indent) const override;
};

/// One node: "N" and its id, its label and its styles.
class SarvothDepNodePrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printDot(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N, unsigned Indent,
                StringRef Prefix) const override;
  void printGraphML(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N, unsigned Indent,
                    StringRef Prefix) const override;
};

class SarvothDepEdgePrinter : public SarvothGraphEdgePrinter {
public:
  using SarvothGraphEdgePrinter::print;
  void print(raw_ostream &OS, const SarvothDepGraphEdge &E, SarvothGraphFormat Format,
             unsigned Indent) const override;
};

//===- Machine code. ------------------------------------------------------===//

/// An instruction as a DOT record with operand ports, or as a labelled
/// GraphML node.
class SarvothInstrNodePrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printInstr(raw_ostream &OS, const MachineInstr &MI, const SarvothInstrNumbering &N,
                  SarvothGraphFormat Format, unsigned Indent) const override;
  /// In GraphML the label starts with "SU[", the unit's number and "] ".
  void printSchedUnit(raw_ostream &OS, const SUnit &SU, const SarvothInstrNumbering &N,
                      SarvothGraphFormat Format, unsigned Indent) const override;
  void printDot(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N, unsigned Indent,
                StringRef Prefix) const override;
  void printGraphML(raw_ostream &OS, SarvothGraphEntity E, const SarvothInstrNumbering *N, unsigned Indent,
                    StringRef Prefix) const override;
};

class SarvothTupleListPrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printTuple(raw_ostream &OS, ArrayRef<MachineInstr *> Tuple, const SarvothInstrNumbering &N,
                  SarvothGraphFormat Format, unsigned Indent) const override;
};

/// Tuple groups, then (DOT only) the dependency-slot node and the
/// wait-barrier record.
class SarvothClausePrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printClause(raw_ostream &OS, const SarvothBundleClause &C, const SarvothInstrNumbering &N,
                   SarvothGraphFormat Format, unsigned Indent) const override;
};

/// A block as a chain of clause groups between its start and end nodes.
class SarvothBlockPrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printBlock(raw_ostream &OS, const MachineBasicBlock &MBB, SarvothGraphFormat Format,
                  unsigned Indent) const override;
};

/// A block as a chain of instructions; DOT text in every format.
class SarvothBlockInstrPrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printBlock(raw_ostream &OS, const MachineBasicBlock &MBB, SarvothGraphFormat Format,
                  unsigned Indent) const override;
};

class SarvothSchedBlockPrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printSchedBlock(raw_ostream &OS, const MachineBasicBlock &MBB, const ScheduleDAG &DAG,
                       SarvothGraphFormat Format, unsigned Indent) const override;
};

/// Blocks breadth-first from the entry with control-flow edges; without an
/// inner printer the plain control-flow graph (DOT only).
class SarvothFunctionPrinter : public SarvothGraphPrinter {
public:
  using SarvothGraphPrinter::SarvothGraphPrinter;
  void printFunction(raw_ostream &OS, const MachineFunction &MF, SarvothGraphFormat Format,
                     unsigned Indent) const override;
};

/// The predecessor edges of every scheduling unit, styled by kind.
class SarvothSchedEdgePrinter : public SarvothGraphEdgePrinter {
public:
  SarvothSchedEdgePrinter(const MachineFunction &MF, const MachineBasicBlock &MBB, const ScheduleDAG &DAG)
      : MF(MF), MBB(MBB), DAG(DAG) {}
  using SarvothGraphEdgePrinter::print;
  void print(raw_ostream &OS, const SarvothInstrNumbering &N, SarvothGraphFormat Format,
             unsigned Indent) const override;

  const MachineFunction &getFunction() const { return MF; }
  const MachineBasicBlock &getBlock() const { return MBB; }

private:
  const MachineFunction &MF;
  const MachineBasicBlock &MBB;
  const ScheduleDAG &DAG;
};

/// Def-use data edges of the whole function.
class SarvothDataEdgePrinter : public SarvothGraphEdgePrinter {
public:
  explicit SarvothDataEdgePrinter(const MachineFunction &MF, const MachineBasicBlock *MBB = nullptr)
      : MF(MF), MBB(MBB) {}
  using SarvothGraphEdgePrinter::print;
  void print(raw_ostream &OS, const SarvothInstrNumbering &N, SarvothGraphFormat Format,
             unsigned Indent) const override;

  /// The block of a block picture; the edges cover the whole function.
  const MachineBasicBlock *getBlock() const { return MBB; }

private:
  const MachineFunction &MF;
  const MachineBasicBlock *MBB;
};

/// The data edges from definitions that are not message results, as DOT
/// text in every format.
class SarvothDotDataEdgePrinter : public SarvothGraphEdgePrinter {
public:
  explicit SarvothDotDataEdgePrinter(const MachineFunction &MF) : MF(MF) {}
  using SarvothGraphEdgePrinter::print;
  void print(raw_ostream &OS, const SarvothInstrNumbering &N, SarvothGraphFormat Format,
             unsigned Indent) const override;

private:
  const MachineFunction &MF;
};

} // namespace llvm

#endif

//===- SarvothTestGraphs.cpp - The debug graph writers under llc-14 -------===//
//
// The test-only machine pass "-sarvoth-test-graphs" writes, for every machine
// function it runs on, the pictures of the graph writers into files named
// from "-sarvoth-test-graph-out" (the prefix) and the function's name:
// <prefix>.<function>.function, <prefix>.<function>.block<N> for every block
// and <prefix>.<function>.dep, a dependency graph of the function's
// instructions whose labels and cluster name carry
// "-sarvoth-test-graph-label". The format is "-sarvoth-test-graph-format"
// (0 DOT, 1 GraphML). No viewer is ever started.
//
//===----------------------------------------------------------------------===//

#include "SarvothDepGraph.h"
#include "SarvothGraphWriter.h"

#include "llvm/CodeGen/MachineFunctionPass.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

using namespace llvm;

namespace {

cl::opt<std::string> GraphOut("sarvoth-test-graph-out", cl::Hidden, cl::init(""),
                              cl::desc("File name prefix of -sarvoth-test-graphs"));
cl::opt<int> GraphFormat("sarvoth-test-graph-format", cl::Hidden, cl::init(0),
                         cl::desc("Format of -sarvoth-test-graphs: 0 DOT, 1 GraphML"));
cl::opt<std::string> GraphLabel("sarvoth-test-graph-label", cl::Hidden, cl::init(""),
                                cl::desc("Text in the labels and the cluster of -sarvoth-test-graphs"));

/// A node labelled with its instruction and the option's text.
struct LabelledNode : SarvothDepGraphNode {
  LabelledNode(SarvothDepGraph &G, std::string Label) : SarvothDepGraphNode(G), Label(std::move(Label)) {}
  std::string getLabel() const override { return Label; }
  SmallVector<int, 4> getAttributes() const override { return {GraphStyleFilled, GraphStyleRed}; }
  std::string Label;
};

struct LabelledEdge : SarvothDepGraphEdge {
  using SarvothDepGraphEdge::SarvothDepGraphEdge;
  std::string getLabel() const override { return GraphLabel; }
  SmallVector<int, 4> getAttributes() const override { return {GraphStyleDashed, GraphStyleBlue}; }
};

class SarvothTestGraphs : public MachineFunctionPass {
public:
  static char ID;
  SarvothTestGraphs() : MachineFunctionPass(ID) {}
  StringRef getPassName() const override { return "Sarvoth test graph writer"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
  }

  bool runOnMachineFunction(MachineFunction &MF) override {
    std::string Prefix = GraphOut + "." + MF.getName().str();
    {
      SarvothTempFile File(Prefix + ".function");
      writeSarvothFunctionGraph(File, MF, /*View=*/false, GraphFormat);
    }
    for (const MachineBasicBlock &MBB : MF) {
      SarvothTempFile File(Prefix + ".block" + std::to_string(MBB.getNumber()));
      writeSarvothBlockGraph(File, MBB, /*View=*/false, GraphFormat);
    }
    SarvothDepGraph G;
    SarvothDepGraphNode *Prev = nullptr;
    std::vector<SarvothGraphCluster> Clusters(1);
    Clusters[0].Name = GraphLabel;
    for (const MachineBasicBlock &MBB : MF)
      for (const MachineInstr &MI : MBB.instrs()) {
        std::string Text;
        raw_string_ostream OS(Text);
        MI.print(OS, /*IsStandalone=*/true, /*SkipOpers=*/false, /*SkipDebugLoc=*/true, /*AddNewLine=*/false);
        auto *N = new LabelledNode(G, OS.str() + " " + GraphLabel);
        if (Prev)
          new LabelledEdge(G, Prev, N);
        else
          Clusters[0].Nodes.push_back(N);
        Prev = N;
      }
    SarvothTempFile File(Prefix + ".dep");
    writeSarvothGraph(File, G, &Clusters, /*View=*/false, GraphFormat);
    return false;
  }
};

char SarvothTestGraphs::ID = 0;

Pass *createTestGraphs() { return new SarvothTestGraphs(); }

struct RegisterTestGraphs {
  RegisterTestGraphs() {
    static PassInfo Info("Sarvoth test graph writer", "sarvoth-test-graphs", &SarvothTestGraphs::ID,
                         createTestGraphs, /*isCFGOnly=*/false, /*is_analysis=*/false);
    PassRegistry::getPassRegistry()->registerPass(Info);
  }
} Registration;

} // namespace

//===- ContainsRecursion.cpp - Rejecting recursive programs ---------------===//
//
// Tarjan's walk of the call graph from its external calling node: callees
// come before callers, and only functions the outside can reach are seen.
// Calls of LLVM's intrinsics and of declarations never close a cycle.
//
//===----------------------------------------------------------------------===//

#include "clcc/ContainsRecursionPass.h"

#include "clcc/BuildLog.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccOptions.h"

#include "llvm/ADT/SCCIterator.h"
#include "llvm/Analysis/CallGraph.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/DiagnosticPrinter.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"
#include "llvm/Pass.h"

#include <string>

using namespace llvm;

namespace clcc {

char ContainsRecursionPass::ID = 0;

namespace {

/// The report of a pass that a pass sequence created: no build log to write
/// to, so a warning through the module's context (an error would end the
/// process in LLVM's default handler).
class RecursionDiagnostic : public DiagnosticInfo {
public:
  explicit RecursionDiagnostic(StringRef Text) : DiagnosticInfo(kind(), DS_Warning), Text(Text) {}
  void print(DiagnosticPrinter &Printer) const override { Printer << Text; }

private:
  static int kind() {
    static const int Kind = getNextAvailablePluginDiagnosticKind();
    return Kind;
  }
  StringRef Text;
};

/// Registered when the library is loaded. The registry owns the record:
/// LLVM 14 has no way to take a pass out of it again.
const bool Registered = [] {
  PassRegistry::getPassRegistry()->registerPass(
      *new PassInfo("Contains recursion pass", "contains-recursion", &ContainsRecursionPass::ID,
                    PassInfo::NormalCtor_t(callDefaultCtor<ContainsRecursionPass>), /*CFGOnly=*/false,
                    /*IsAnalysis=*/false),
      /*ShouldFree=*/true);
  return true;
}();

} // namespace

ContainsRecursionPass::ContainsRecursionPass() : ContainsRecursionPass(nullptr) {}

ContainsRecursionPass::ContainsRecursionPass(ClccCompiler *Compiler) : ModulePass(ID), Compiler(Compiler) {
  initializeCallGraphWrapperPassPass(*PassRegistry::getPassRegistry());
}

void ContainsRecursionPass::getAnalysisUsage(AnalysisUsage &AU) const { AU.addRequired<CallGraphWrapperPass>(); }

bool ContainsRecursionPass::runOnModule(Module &M) {
  CallGraph &Graph = getAnalysis<CallGraphWrapperPass>().getCallGraph();
  for (scc_iterator<CallGraphNode *> Component = scc_begin(Graph.getExternalCallingNode()); !Component.isAtEnd();
       ++Component) {
    // More than one node, or one node with an edge to itself.
    if (!Component.hasCycle())
      continue;
    std::string Text = "the OpenCL program contains recursion.\nThe following functions can call themselves:\n";
    for (const CallGraphNode *Node : *Component)
      if (const Function *F = Node->getFunction())
        Text += "  " + F->getName().str() + "\n";
    Text += "An OpenCL module cannot contain recursion.\n";
    if (Compiler)
      BuildLog::open(Compiler->getOptions().diagnostics()) << Text;
    else
      M.getContext().diagnose(RecursionDiagnostic(Text));
    Found = true;
    return false;
  }
  return false;
}

bool checkRecursion(Module &M, ClccCompiler &Compiler) {
  legacy::PassManager Manager;
  auto *Check = new ContainsRecursionPass(&Compiler);
  Manager.add(Check);
  Manager.run(M);
  return Check->foundRecursion();
}

} // namespace clcc

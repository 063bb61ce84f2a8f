//===- UniformVariableAnalysis.cpp - Values alike across work-items -------===//
//
// Per function and dimension, a work queue of blocks, first in reverse
// post-order. Each block has a condition set: the numbers of the edges out
// of non-uniform branches (divergent blocks) that decide whether the block
// runs, 0 standing for the entry. A block inherits the sets of its
// predecessors, or the number of the edge from a divergent one; at the block
// that post-dominates a divergent branch the branch's own edges cancel, and
// a barrier resets the set to {0}. A PHI node is uniform only when its
// incoming paths share exactly one condition.
//
// Growing non-uniform sets and divergent blocks can shrink condition sets
// again, so the visits are bounded: a function that has not settled by then
// is taken as non-uniform throughout, which is always a safe answer.
//
//===----------------------------------------------------------------------===//

#include "clcc/UniformVariableAnalysis.h"

#include "clcc/KernelInfo.h"
#include "clcc/OpenCLTypes.h"

#include "llvm/ADT/Optional.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/raw_ostream.h"

#include <deque>

using namespace llvm;

namespace clcc {

namespace {

/// A call of "barrier" by its demangled name, or any call through a pointer:
/// work-items meet again there.
bool isBarrierCall(const Instruction &I, ClccDemangledName &Scratch) {
  const auto *Call = dyn_cast<CallInst>(&I);
  if (!Call)
    return false;
  const auto *Callee = dyn_cast<Function>(Call->getCalledOperand()->stripPointerCasts());
  return !Callee || (demangleBuiltinName(*Callee, Scratch) && Scratch.Name == "barrier");
}

} // namespace

struct UniformVariableAnalysis::FunctionState {
  // The function's shape, the same for every dimension. Blocks are numbered
  // in function order; the entry is block 0.
  DenseMap<const BasicBlock *, unsigned> Index;
  std::vector<BasicBlock *> Blocks;
  std::vector<SmallVector<unsigned, 2>> Predecessors; // one per edge into the block
  std::vector<SmallVector<unsigned, 2>> Successors;   // in successor order
  std::vector<SmallVector<unsigned, 2>> PostDominated; // blocks whose immediate post-dominator it is
  std::vector<unsigned> ReversePostOrder;
  BitVector Barrier;
  unsigned NumEdgeNumbers = 1;
  size_t NumInstructions = 0;

  // One dimension's state.
  BitVector Divergent;
  std::vector<BitVector> Conditions;
  /// The numbered edges out of each divergent block: successor, number.
  std::vector<SmallVector<std::pair<unsigned, unsigned>, 2>> Edges;
  unsigned NextEdgeNumber = 1;

  Optional<unsigned> edgeNumber(unsigned From, unsigned To) const {
    for (const auto &Edge : Edges[From])
      if (Edge.first == To)
        return Edge.second;
    return None;
  }

  Optional<unsigned> indexOf(const BasicBlock *BB) const {
    auto Found = Index.find(BB);
    return Found == Index.end() ? None : Optional<unsigned>(Found->second);
  }
};

char UniformVariableAnalysis::ID = 0;

UniformVariableAnalysis::UniformVariableAnalysis() : ModulePass(ID) {
  llvm::initializeUniformVariableAnalysisPass(*PassRegistry::getPassRegistry());
}

void UniformVariableAnalysis::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<ThreadDependentAnalysis>();
  AU.addRequired<PostDominatorTreeWrapperPass>();
  AU.setPreservesAll();
}

bool UniformVariableAnalysis::isUniform(const Instruction &I, unsigned Dim) const {
  return Dim >= workitem::NumDimensions || !NonUniform[Dim].count(&I);
}

bool UniformVariableAnalysis::isNonUniform(const Instruction &I, unsigned Dim, const FunctionState &State) const {
  for (const Use &Operand : I.operands())
    if (const auto *Def = dyn_cast<Instruction>(Operand.get()))
      if (NonUniform[Dim].count(Def))
        return true;

  if (const auto *Phi = dyn_cast<PHINode>(&I)) {
    Optional<unsigned> Here = State.indexOf(Phi->getParent());
    Collected.resize(State.NumEdgeNumbers);
    Collected.reset();
    for (const BasicBlock *Incoming : Phi->blocks()) {
      Optional<unsigned> From = State.indexOf(Incoming);
      if (!From)
        continue;
      if (!State.Divergent[*From])
        Collected |= State.Conditions[*From];
      else if (Optional<unsigned> Number = Here ? State.edgeNumber(*From, *Here) : None)
        Collected.set(*Number);
    }
    return Collected.count() != 1;
  }

  // Each work-item has its own private memory.
  if (isa<AllocaInst>(I))
    return true;

  if (const auto *Call = dyn_cast<CallBase>(&I)) {
    const auto *Callee = dyn_cast<Function>(Call->getCalledOperand());
    if (!Callee || ThreadDependence->dependsOn(Callee, Dim))
      return true;
    const StringRef Name = Callee->getName();
    if (workitem::isIdName(Name) || workitem::isAtomicName(Name))
      return workitem::dependsOnDimension(workitem::getDescriptor(*Call, *Callee), Dim);
  }
  return false;
}

void UniformVariableAnalysis::analyseDimension(Function &F, unsigned Dim, FunctionState &State) {
  const unsigned NumBlocks = unsigned(State.Blocks.size());
  State.Divergent.clear();
  State.Divergent.resize(NumBlocks);
  State.Conditions.assign(NumBlocks, BitVector(State.NumEdgeNumbers));
  State.Edges.assign(NumBlocks, {});
  State.NextEdgeNumber = 1;

  std::deque<unsigned> Queue;
  BitVector Queued(NumBlocks);
  auto Revisit = [&](unsigned B) {
    if (!Queued[B]) {
      Queued.set(B);
      Queue.push_back(B);
    }
  };
  auto RevisitParent = [&](const User *U) {
    if (const auto *UserInst = dyn_cast<Instruction>(U))
      if (Optional<unsigned> B = State.indexOf(UserInst->getParent()))
        Revisit(*B);
  };
  for (unsigned B : State.ReversePostOrder)
    Revisit(B);

  // Far more visits than any settling needs, and still bounded for any input.
  const uint64_t Budget =
      16 * (uint64_t(NumBlocks) + State.NumInstructions) * (uint64_t(State.NumEdgeNumbers) + 2);
  uint64_t Visits = 0;
  DenseSet<const Instruction *> &Set = NonUniform[Dim];
  BitVector Condition(State.NumEdgeNumbers);

  while (!Queue.empty()) {
    if (++Visits > Budget) {
      for (Instruction &I : instructions(F))
        Set.insert(&I);
      return;
    }
    const unsigned B = Queue.front();
    Queue.pop_front();
    Queued.reset(B);

    Condition.reset();
    if (B == 0 || State.Barrier[B]) {
      Condition.set(0);
    } else {
      for (unsigned P : State.Predecessors[B]) {
        if (!State.Divergent[P])
          Condition |= State.Conditions[P];
        else if (Optional<unsigned> Number = State.edgeNumber(P, B))
          Condition.set(*Number);
      }
      // The branches this block post-dominates meet here: their conditions
      // hold again, their own edges no longer matter.
      for (unsigned U : State.PostDominated[B])
        if (State.Divergent[U])
          Condition |= State.Conditions[U];
      for (unsigned U : State.PostDominated[B])
        if (State.Divergent[U])
          for (const auto &Edge : State.Edges[U])
            Condition.reset(Edge.second);
    }

    BasicBlock &BB = *State.Blocks[B];
    if (Condition != State.Conditions[B]) {
      State.Conditions[B] = Condition;
      if (!State.Divergent[B])
        for (unsigned S : State.Successors[B])
          Revisit(S);
      for (Instruction &I : BB)
        for (const User *U : I.users())
          if (isa<PHINode>(U))
            RevisitParent(U);
    }

    for (Instruction &I : BB) {
      if (Set.count(&I) || !isNonUniform(I, Dim, State))
        continue;
      Set.insert(&I);
      for (const User *U : I.users())
        RevisitParent(U);
      if (I.isTerminator() && State.Successors[B].size() >= 2 && !State.Divergent[B]) {
        State.Divergent.set(B);
        for (unsigned S : State.Successors[B]) {
          Revisit(S);
          State.Edges[B].emplace_back(S, State.NextEdgeNumber++);
        }
      }
    }
  }
}

void UniformVariableAnalysis::analyseFunction(Function &F, PostDominatorTree &PDT) {
  FunctionState State;
  for (BasicBlock &BB : F) {
    State.Index[&BB] = unsigned(State.Blocks.size());
    State.Blocks.push_back(&BB);
  }
  const unsigned NumBlocks = unsigned(State.Blocks.size());
  State.Predecessors.resize(NumBlocks);
  State.Successors.resize(NumBlocks);
  State.PostDominated.resize(NumBlocks);
  State.Barrier.resize(NumBlocks);
  ClccDemangledName Scratch;
  for (unsigned B = 0; B != NumBlocks; ++B) {
    BasicBlock *BB = State.Blocks[B];
    State.NumInstructions += BB->size();
    for (const Instruction &I : *BB)
      if (isBarrierCall(I, Scratch)) {
        State.Barrier.set(B);
        break;
      }
    for (BasicBlock *Successor : successors(BB)) {
      const unsigned S = State.Index[Successor];
      State.Successors[B].push_back(S);
      State.Predecessors[S].push_back(B);
    }
    if (State.Successors[B].size() >= 2)
      State.NumEdgeNumbers += unsigned(State.Successors[B].size());
    if (const DomTreeNode *Node = PDT.getNode(BB))
      if (const DomTreeNode *Parent = Node->getIDom())
        if (const BasicBlock *Dominator = Parent->getBlock())
          State.PostDominated[State.Index[Dominator]].push_back(B);
  }
  for (BasicBlock *BB : ReversePostOrderTraversal<Function *>(&F))
    State.ReversePostOrder.push_back(State.Index[BB]);

  for (unsigned Dim = 0; Dim != workitem::NumDimensions; ++Dim)
    analyseDimension(F, Dim, State);
}

bool UniformVariableAnalysis::runOnModule(Module &M) {
  // Answers of an earlier module would name instructions that may be gone.
  for (DenseSet<const Instruction *> &Set : NonUniform)
    Set.clear();
  Analysed.clear();

  ThreadDependence = &getAnalysis<ThreadDependentAnalysis>();
  for (Function &F : M) {
    if (F.isDeclaration() || !(isFunctionInNamedList(M, &F, "kernel") || isFunctionInNamedList(M, &F, "transform")))
      continue;
    analyseFunction(F, getAnalysis<PostDominatorTreeWrapperPass>(F).getPostDomTree());
    Analysed.push_back(&F);
  }
  return false;
}

void UniformVariableAnalysis::print(raw_ostream &OS, const Module *) const {
  for (const Function *F : Analysed) {
    OS << "Uniformity in dimensions 0, 1, 2 of '" << F->getName() << "':\n";
    for (const Instruction &I : instructions(F)) {
      OS << "  ";
      for (unsigned Dim = 0; Dim != workitem::NumDimensions; ++Dim)
        OS << (isUniform(I, Dim) ? 'U' : 'N');
      I.print(OS);
      OS << '\n';
    }
  }
}

} // namespace clcc

using clcc::UniformVariableAnalysis;
INITIALIZE_PASS_BEGIN(UniformVariableAnalysis, "uniform-variable-analysis", "Uniform variable analysis", false, true)
INITIALIZE_PASS_DEPENDENCY(ThreadDependentAnalysis)
INITIALIZE_PASS_DEPENDENCY(PostDominatorTreeWrapperPass)
INITIALIZE_PASS_END(UniformVariableAnalysis, "uniform-variable-analysis", "Uniform variable analysis", false, true)

//===- SarvothTextureSkip.cpp - Skip flags of unneeded texture lookups ----===//
//
// In a fragment shader, a texture lookup whose result no lane-sensitive
// operation needs may be skipped by the hardware on helper lanes: bit 28 of
// its descriptor word allows that. The lane-sensitive operations (the
// initial set) are the lookups that compute derivatives (operation 3 or 7
// with an implicit level of detail) and every call of a convergent
// function. A lookup keeps the bit clear when a member of the initial set
// depends on its result through data, through memory, or through a branch
// that decides whether the member runs.
//
// Dependences are followed through operands and through the memory
// dependence analysis, with an explicit worklist so that long chains use
// no stack.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/CFG.h"
#include "llvm/Analysis/MemoryDependenceAnalysis.h"
#include "llvm/Analysis/PostDominators.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/Debug.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

static cl::opt<bool> DumpSets("sarvoth-texture-skip-dump", cl::Hidden, cl::init(false),
                              cl::desc("Print the sets of the texture skip pass to the debug stream"));

namespace {

using InstructionSet = SetVector<Instruction *>;

constexpr uint32_t SkipFlag = 1u << 28;

/// What an instruction does to memory, as the dependence walk needs it.
struct MemoryAccess {
  bool Reads = false;
  bool Writes = false;
  bool Transfer = false; ///< memcpy or memmove
  unsigned ReadSpace = 0;
  unsigned WriteSpace = 0;
};

unsigned getAddressSpace(const Value *Pointer) { return Pointer->getType()->getPointerAddressSpace(); }

MemoryAccess getMemoryAccess(const Instruction &I) {
  MemoryAccess A;
  if (const auto *Load = dyn_cast<LoadInst>(&I)) {
    A.Reads = true;
    A.ReadSpace = Load->getPointerAddressSpace();
  } else if (const auto *Store = dyn_cast<StoreInst>(&I)) {
    A.Writes = true;
    A.WriteSpace = Store->getPointerAddressSpace();
  } else if (const auto *RMW = dyn_cast<AtomicRMWInst>(&I)) {
    A.Reads = A.Writes = true;
    A.ReadSpace = A.WriteSpace = RMW->getPointerAddressSpace();
  } else if (const auto *CmpXchg = dyn_cast<AtomicCmpXchgInst>(&I)) {
    A.Reads = A.Writes = true;
    A.ReadSpace = A.WriteSpace = CmpXchg->getPointerAddressSpace();
  } else if (const auto *Set = dyn_cast<MemSetInst>(&I)) {
    A.Writes = true;
    A.WriteSpace = getAddressSpace(Set->getRawDest());
  } else if (const auto *Transfer = dyn_cast<MemTransferInst>(&I)) {
    A.Reads = A.Writes = A.Transfer = true;
    A.WriteSpace = getAddressSpace(Transfer->getRawDest());
    A.ReadSpace = getAddressSpace(Transfer->getRawSource());
  }
  return A;
}

/// Whether a texture call's descriptor asks for derivatives: operation 3
/// or 7 with a level of detail other than 4 and 6.
bool needsDerivatives(const CallBase &Call) {
  Optional<TextureDescriptorWord> Word = getTextureDescriptorWord(Call);
  return Word && (Word->operation() & 3) == 3 && (Word->lodMode() & 5) != 4;
}

class SarvothTextureSkip : public FunctionPass {
public:
  static char ID;

  SarvothTextureSkip() : FunctionPass(ID) {
    // Made by name in a process that registered nothing else, the pass
    // manager still finds the analyses required below.
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeAAResultsWrapperPassPass(Registry);
    initializeMemoryDependenceWrapperPassPass(Registry);
    initializePostDominatorTreeWrapperPassPass(Registry);
  }

  StringRef getPassName() const override { return "SarvothTextureSkip"; }
  bool doInitialization(Module &) override { return false; }
  void getAnalysisUsage(AnalysisUsage &AU) const override {
    AU.addRequired<AAResultsWrapperPass>();
    AU.addRequired<MemoryDependenceWrapperPass>();
    AU.addRequired<PostDominatorTreeWrapperPass>();
    AU.setPreservesAll();
  }
  bool runOnFunction(Function &F) override;

private:
  /// Adds to S the instruction I and everything it depends on.
  void collectDependences(Instruction &I, InstructionSet &S);
  /// Whether a branch that decides whether a member of the initial set runs
  /// depends on T.
  bool isNeededForControl(Instruction &T) const;

  MemoryDependenceResults *MD = nullptr;
  PostDominatorTree *PDT = nullptr;
  InstructionSet Initial;
  InstructionSet Reachable;
  /// Per block with a branch: its terminator and what the terminator's
  /// operands depend on.
  SmallVector<std::pair<Instruction *, InstructionSet>, 8> BranchSlices;
};

} // namespace

char SarvothTextureSkip::ID = 0;
static RegisterPass<SarvothTextureSkip> Registration("SarvothTextureSkip", "Sarvoth Texture Skip Flag Pass",
                                                     /*CFGOnly=*/false, /*is_analysis=*/false);

FunctionPass *llvm::createSarvothTextureSkipPass() { return new SarvothTextureSkip(); }

void SarvothTextureSkip::collectDependences(Instruction &Start, InstructionSet &S) {
  SmallVector<Instruction *, 32> Worklist{&Start};
  // The instructions of Blocks that write the address space Space.
  auto AddWriters = [&Worklist](ArrayRef<BasicBlock *> Blocks, unsigned Space) {
    for (BasicBlock *BB : Blocks)
      for (Instruction &W : *BB) {
        MemoryAccess A = getMemoryAccess(W);
        if (A.Writes && A.WriteSpace == Space)
          Worklist.push_back(&W);
      }
  };
  SmallVector<NonLocalDepResult, 8> NonLocal;
  SmallVector<BasicBlock *, 16> Blocks;
  while (!Worklist.empty()) {
    Instruction *I = Worklist.pop_back_val();
    if (!S.insert(I))
      continue;
    MemoryAccess A = getMemoryAccess(*I);
    if (A.Reads) {
      MemDepResult Dep = MD->getDependency(I);
      if (Dep.isDef() || Dep.isClobber()) {
        Worklist.push_back(Dep.getInst());
      } else if (Dep.isNonLocal() && A.Transfer) {
        // Every block from which I's block can be reached; I's own block
        // only when it lies on a cycle.
        SmallPtrSet<BasicBlock *, 16> Seen;
        Blocks.clear();
        SmallVector<BasicBlock *, 16> Pending(pred_begin(I->getParent()), pred_end(I->getParent()));
        while (!Pending.empty()) {
          BasicBlock *BB = Pending.pop_back_val();
          if (!Seen.insert(BB).second)
            continue;
          Blocks.push_back(BB);
          Pending.append(pred_begin(BB), pred_end(BB));
        }
        AddWriters(Blocks, A.ReadSpace);
      } else if (Dep.isNonLocal()) {
        NonLocal.clear();
        MD->getNonLocalPointerDependency(I, NonLocal);
        for (const NonLocalDepResult &R : NonLocal) {
          const MemDepResult &Result = R.getResult();
          if (Result.isDef() || Result.isClobber())
            Worklist.push_back(Result.getInst());
          else
            AddWriters({R.getBB()}, A.ReadSpace);
        }
      }
    }
    for (Value *Op : I->operands())
      if (auto *OpI = dyn_cast<Instruction>(Op))
        Worklist.push_back(OpI);
  }
}

bool SarvothTextureSkip::isNeededForControl(Instruction &T) const {
  for (const auto &[Terminator, Slice] : BranchSlices) {
    if (!Slice.count(&T))
      continue;
    BasicBlock *K = Terminator->getParent();
    for (Instruction *X : Initial) {
      BasicBlock *E = X->getParent();
      // A member in a block every path from the branch reaches runs either way.
      if (PDT->dominates(E, K))
        continue;
      BasicBlock *Common = PDT->dominates(K, E) ? K : PDT->findNearestCommonDominator(E, K);
      if (Common && isPotentiallyReachable(K, E))
        return true;
    }
  }
  return false;
}

bool SarvothTextureSkip::runOnFunction(Function &F) {
  const Module &M = *F.getParent();
  if (isInNamedMDList(&F, M.getNamedMetadata("vertex.shaders")) ||
      !isInNamedMDList(&F, M.getNamedMetadata("fragment.shaders")))
    return false;
  MD = &getAnalysis<MemoryDependenceWrapperPass>().getMemDep();
  PDT = &getAnalysis<PostDominatorTreeWrapperPass>().getPostDomTree();
  Initial.clear();
  Reachable.clear();
  BranchSlices.clear();

  // The texture calls of F, by intrinsic and result type in a fixed order,
  // each declaration's calls in use-list order.
  LLVMContext &Ctx = F.getContext();
  Type *Half = Type::getHalfTy(Ctx), *Float = Type::getFloatTy(Ctx), *Double = Type::getDoubleTy(Ctx);
  Type *ResultTypes[] = {Half,
                         Float,
                         Double,
                         FixedVectorType::get(Half, 2),
                         FixedVectorType::get(Float, 2),
                         FixedVectorType::get(Double, 2),
                         FixedVectorType::get(Half, 3),
                         FixedVectorType::get(Float, 3),
                         FixedVectorType::get(Half, 4),
                         FixedVectorType::get(Float, 4)};
  SmallVector<CallInst *, 16> Textures;
  for (gpuintr::ID Id : {gpuintr::texture, gpuintr::texture_conv})
    for (Type *Result : ResultTypes) {
      FunctionType *FT = gpuintr::getType(Ctx, Id, {Result});
      const Function *Decl = M.getFunction(gpuintr::getName(Id, {Result}, const_cast<Module *>(&M), FT));
      if (!Decl || Decl->getFunctionType() != FT)
        continue;
      for (const User *U : Decl->users()) {
        auto *Call = dyn_cast<CallInst>(const_cast<User *>(U));
        if (!Call || Call->getCalledOperand() != Decl || Call->getFunction() != &F)
          continue;
        Textures.push_back(Call);
        if (needsDerivatives(*Call))
          Initial.insert(Call);
      }
    }
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      if (auto *Call = dyn_cast<CallInst>(&I))
        if (const Function *Callee = Call->getCalledFunction(); Callee && Callee->isConvergent())
          Initial.insert(Call);
  if (Textures.empty())
    return false;

  for (Instruction *X : Initial)
    for (Value *Op : X->operands())
      if (auto *OpI = dyn_cast<Instruction>(Op))
        collectDependences(*OpI, Reachable);
  if (!Initial.empty())
    for (BasicBlock &BB : F) {
      Instruction *Terminator = BB.getTerminator();
      if (!Terminator || isa<ReturnInst>(Terminator))
        continue;
      InstructionSet Slice;
      for (Value *Op : Terminator->operands())
        if (auto *OpI = dyn_cast<Instruction>(Op))
          collectDependences(*OpI, Slice);
      BranchSlices.emplace_back(Terminator, std::move(Slice));
    }

  if (DumpSets) {
    dbgs() << "==== Initial Set =====\n";
    for (Instruction *I : Initial)
      dbgs() << *I << '\n';
    dbgs() << "==== Reachable Set =====\n";
    for (Instruction *I : Reachable)
      dbgs() << *I << '\n';
    for (const auto &[Terminator, Slice] : BranchSlices) {
      dbgs() << "==== Initial Set =====\n\t" << *Terminator << "\n==== Reachable Set =====\n";
      for (Instruction *I : Slice)
        dbgs() << '\t' << *I << '\n';
    }
  }

  bool Changed = false;
  for (CallInst *T : Textures) {
    if (Reachable.count(T) || isNeededForControl(*T))
      continue;
    Optional<TextureDescriptorWord> Word = getTextureDescriptorWord(*T);
    if (!Word)
      continue;
    if (!Word->flag28())
      T->setArgOperand(2, ConstantInt::get(Type::getInt32Ty(Ctx), Word->Word | SkipFlag));
    Changed = true;
  }
  return Changed;
}

//===- SarvothGlobalVarAlloc.cpp - Work-group local storage layout --------===//
//
// Gives every work-group local variable (address space 3) a fixed byte
// offset in the work-group local storage, replaces its uses by that offset
// cast to the variable's pointer type, and appends the total size to
// "sarvoth.wls_size" for the code emitter. One layout serves the whole
// module. Kernels and ordinary functions never see a local at offset 0: byte
// 0 stays reserved unless every function is a graphics shader.
//
//===----------------------------------------------------------------------===//

#include "SarvothMIRPasses.h"
#include "SarvothMachineFunctionInfo.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/Support/MathExtras.h"

#include <algorithm>

using namespace llvm;

#define DEBUG_TYPE "SarvothGlobalVarAlloc"

namespace {
constexpr unsigned LocalAddressSpace = 3;

class SarvothGlobalVarAlloc : public ModulePass {
public:
  static char ID;

  SarvothGlobalVarAlloc() : ModulePass(ID) {
    initializeSarvothGlobalVarAllocPass(*PassRegistry::getPassRegistry());
  }

  bool runOnModule(Module &M) override;

private:
  static bool isLocalVariable(const GlobalVariable &GV) { return GV.getAddressSpace() == LocalAddressSpace; }
  /// 0 when none was declared.
  static uint64_t declaredAlignment(const GlobalVariable &GV) {
    MaybeAlign A = GV.getAlign();
    return A ? A->value() : 0;
  }
  static uint64_t alignOffset(uint64_t Offset, uint64_t Alignment) {
    return (Offset + Alignment - 1) & ~(Alignment - 1);
  }
  void allocateVariables(Module &M, SmallVectorImpl<GlobalVariable *> &Locals);

  const DataLayout *DL = nullptr;
  uint32_t StartOffset = 0;
};
} // namespace

char SarvothGlobalVarAlloc::ID = 0;

INITIALIZE_PASS(SarvothGlobalVarAlloc, DEBUG_TYPE, "Sarvoth Global Variable Allocation", false, false)

ModulePass *llvm::createSarvothGlobalVarAllocPass() { return new SarvothGlobalVarAlloc(); }

/// 1 when the module holds a kernel or a function no graphics list names.
static uint32_t computeStartOffset(const Module &M) {
  for (const Function &F : M) {
    if (F.getName().startswith("llvm."))
      continue;
    switch (classifyShaderKind(F)) {
    case OpenCLKernel:
    case EntryPoint:
    case OrdinaryFunction:
      return 1;
    default:
      break;
    }
  }
  return 0;
}

bool SarvothGlobalVarAlloc::runOnModule(Module &M) {
  DL = &M.getDataLayout();
  StartOffset = computeStartOffset(M);

  SmallVector<GlobalVariable *, 8> Dead;
  SmallVector<GlobalVariable *, 8> Locals;
  for (GlobalVariable &GV : M.globals()) {
    GV.removeDeadConstantUsers();
    if (GV.use_empty())
      Dead.push_back(&GV);
    else if (isLocalVariable(GV))
      Locals.push_back(&GV);
  }
  for (GlobalVariable *GV : Dead)
    GV->eraseFromParent();

  allocateVariables(M, Locals);
  return true;
}

void SarvothGlobalVarAlloc::allocateVariables(Module &M, SmallVectorImpl<GlobalVariable *> &Locals) {
  // Largest declared alignment first; none declared sorts after alignment 1.
  std::stable_sort(Locals.begin(), Locals.end(), [](const GlobalVariable *A, const GlobalVariable *B) {
    return declaredAlignment(*A) > declaredAlignment(*B);
  });

  // The layout is computed in 64 bits and checked before anything changes:
  // sizes and alignments come from the program, and an offset that wrapped
  // would overlap variables. Offsets stay below 2^32 at every step, so the
  // rounding cannot wrap; only a variable's size needs a saturating sum.
  SmallVector<uint64_t, 8> Offsets;
  uint64_t Offset = StartOffset;
  for (GlobalVariable *GV : Locals) {
    const uint64_t Alignment = std::max<uint64_t>(declaredAlignment(*GV), 1);
    const uint64_t Start = alignOffset(Offset, Alignment);
    Offsets.push_back(Start);
    Offset = SaturatingAdd<uint64_t>(Start, DL->getTypeAllocSize(GV->getValueType()).getFixedSize());
    if (Offset > UINT32_MAX) {
      Sarvoth::reportLayoutError(M.getContext(), "work-group local variables need more than 4 GiB of local storage");
      return;
    }
  }

  Type *I32 = Type::getInt32Ty(M.getContext());
  for (size_t I = 0; I < Locals.size(); ++I) {
    GlobalVariable *GV = Locals[I];
    GV->replaceAllUsesWith(ConstantExpr::getIntToPtr(ConstantInt::get(I32, Offsets[I]), GV->getType()));
    GV->eraseFromParent();
  }

  const uint64_t Size = Offset == StartOffset ? 0 : Offset;
  LLVMContext &Ctx = M.getContext();
  M.getOrInsertNamedMetadata("sarvoth.wls_size")
      ->addOperand(MDTuple::get(Ctx, ConstantAsMetadata::get(ConstantInt::get(I32, Size))));
}

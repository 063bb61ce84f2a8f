//===- GpuIntrinsicFoldFuzzer.cpp - GPU intrinsic calls on any constants --===//
//
// Application IR reaches the folding of GPU intrinsic calls with calls of
// any type and arity. The bytes pick one of the foldable intrinsics or a near
// miss (another GPU intrinsic, an upstream one), its overloaded types or a
// declaration whose type disagrees with its name, constant operands (any
// bits, undef and poison lanes, vectors of 1 to 16 lanes, integers up to 128
// bits) and a features node. After the pass the module must verify, and each
// folded call's value must be what the scalar folder gives lane by lane.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuIntrinsicFolding.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

using namespace llvm;
using namespace fext::gpuintr;

namespace {

// Builds a module with one call under test from the fuzzer's bytes, runs the fold pass on it and
// compares the outcome with the scalar folder. The pick functions share one FuzzedDataProvider, so
// the order of their calls decides what a given input means. The entry point hands the call's
// result to a function named use, whose argument shows after the pass whether a constant took the
// call's place. Modules that are invalid before the pass are dropped; an invalid module after it,
// or a folded value that differs, aborts.
std::vector<ID> foldableIntrinsics() {
  std::vector<ID> Ids;
  for (unsigned Id = FirstGpuIntrinsic; Id != EndGpuIntrinsic; ++Id)
    if (canConstantFold(ID(Id)))
      Ids.push_back(ID(Id));
  return Ids;
}

ID pickIntrinsic(FuzzedDataProvider &Input) {
  static const std::vector<ID> Foldable = foldableIntrinsics();
  // Six of the eight values lead to a foldable intrinsic, which keeps most picks on the folding
  // path. Once the input has run out the provider returns the lower bound, so the pick is then
  // FirstGpuIntrinsic.
  switch (Input.ConsumeIntegralInRange(0, 7)) {
  case 0:
    return ID(Input.ConsumeIntegralInRange<unsigned>(FirstGpuIntrinsic, EndGpuIntrinsic - 1));
  case 1:
    return ID(Intrinsic::maxnum);
  default:
    return Foldable[Input.ConsumeIntegralInRange<size_t>(0, Foldable.size() - 1)];
  }
}

Type *pickScalar(FuzzedDataProvider &Input, LLVMContext &Ctx) {
  switch (Input.ConsumeIntegralInRange(0, 9)) {
  case 0: return Type::getInt1Ty(Ctx);
  case 1: return Type::getInt8Ty(Ctx);
  case 2: return Type::getInt16Ty(Ctx);
  case 3: return Type::getInt32Ty(Ctx);
  case 4: return Type::getInt64Ty(Ctx);
  case 5: return Type::getInt128Ty(Ctx);
  case 6: return Type::getHalfTy(Ctx);
  case 7: return Type::getFloatTy(Ctx);
  case 8: return Type::getDoubleTy(Ctx);
  default: return Type::getBFloatTy(Ctx);
  }
}

Type *pickType(FuzzedDataProvider &Input, LLVMContext &Ctx, unsigned Lanes) {
  Type *Scalar = pickScalar(Input, Ctx);
  // Zero lanes means a scalar, while one lane gives a one-element vector, which is a different
  // type.
  return Lanes ? FixedVectorType::get(Scalar, Lanes) : Scalar;
}

Constant *pickScalarConstant(FuzzedDataProvider &Input, Type *Ty) {
  switch (Input.ConsumeIntegralInRange(0, 15)) {
  case 0: return UndefValue::get(Ty);
  case 1: return PoisonValue::get(Ty);
  default: break;
  }
  const unsigned Width = Ty->getPrimitiveSizeInBits();
  // APInt keeps the low Width bits of the 64 read: an i16 made from 0x12345 is 0x2345.
  APInt Bits(Width, Input.ConsumeIntegral<uint64_t>());
  // Of the types pickScalar gives, this concerns i128, whose upper 64 bits would otherwise stay
  // zero.
  if (Width > 64)
    Bits.insertBits(Input.ConsumeIntegral<uint64_t>(), 64, Width - 64);
  if (Ty->isIntegerTy())
    return ConstantInt::get(Ty->getContext(), Bits);
  // The bits are taken as the encoding itself, so NaN payloads, infinities, subnormals and
  // negative zero can turn up.
  return ConstantFP::get(Ty->getContext(), APFloat(Ty->getFltSemantics(), Bits));
}

/// Null for a type no constant has (metadata, labels, tokens).
Constant *pickConstant(FuzzedDataProvider &Input, Type *Ty) {
  if (Ty->isMetadataTy() || Ty->isLabelTy() || Ty->isTokenTy() || Ty->isVoidTy() || Ty->isFunctionTy())
    return nullptr;
  // Other types, such as pointers, get their null value and use up no input.
  if (!Ty->isIntOrIntVectorTy() && !Ty->isFPOrFPVectorTy())
    return Constant::getNullValue(Ty);
  auto *Vector = dyn_cast<FixedVectorType>(Ty);
  if (!Vector)
    return pickScalarConstant(Input, Ty);
  std::vector<Constant *> Lanes;
  // Lanes are picked one by one, so a vector can mix undef, poison and ordinary values.
  for (unsigned Lane = 0; Lane != Vector->getNumElements(); ++Lane)
    Lanes.push_back(pickScalarConstant(Input, Vector->getElementType()));
  return ConstantVector::get(Lanes);
}

void addFeatures(FuzzedDataProvider &Input, Module &M) {
  LLVMContext &Ctx = M.getContext();
  const char *Names[] = {InstructionTable2Feature, "FeatureISA_implements_instructions_table", "x", ""};
  NamedMDNode *List = nullptr;
  for (unsigned I = 0, N = Input.ConsumeIntegralInRange(0, 3); I != N; ++I) {
    // The list is created with the first entry and its name is chosen once; with N at 0 the module
    // has no such node at all.
    if (!List)
      List = M.getOrInsertNamedMetadata(Input.ConsumeBool() ? "sarvoth.features" : "sarvoth.feature");
    switch (Input.ConsumeIntegralInRange(0, 2)) {
    case 0: List->addOperand(MDNode::get(Ctx, {})); break;
    case 1:
      List->addOperand(MDNode::get(Ctx, ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), 1))));
      break;
    default: List->addOperand(MDNode::get(Ctx, MDString::get(Ctx, Input.PickValueInArray(Names)))); break;
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  LLVMContext Ctx;
  Module M("fuzz", Ctx);
  M.setDataLayout("e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
  addFeatures(Input, M);

  const ID Id = pickIntrinsic(Input);
  const unsigned Lanes = Input.ConsumeBool() ? 0 : Input.ConsumeIntegralInRange(1, 16);
  Function *Callee = nullptr;
  // Three times in four a GPU intrinsic gets a declaration from the catalogue. The overloads share
  // one lane count, and a null result for types that do not fit leads to the mismatched
  // declaration below.
  if (isGpuIntrinsic(Id) && Input.ConsumeIntegralInRange(0, 3) != 0) {
    std::vector<Type *> Overloads;
    for (unsigned I = 0; I != getNumOverloads(Id); ++I)
      Overloads.push_back(pickType(Input, Ctx, Lanes));
    Callee = getDeclaration(M, Id, Overloads);
  }
  if (!Callee) {
    // A declaration named as the intrinsic whose type is any other.
    std::vector<Type *> Params;
    for (unsigned I = 0, N = Input.ConsumeIntegralInRange(0, 5); I != N; ++I)
      Params.push_back(pickType(Input, Ctx, Input.ConsumeBool() ? Lanes : 0));
    Type *Result = pickType(Input, Ctx, Lanes);
    std::string Name = "llvm.maxnum.f32";
    if (isGpuIntrinsic(Id)) {
      std::vector<Type *> Overloads;
      // An overload in the name may copy the parameter at the same index, so the name can agree
      // with the signature in part.
      for (unsigned I = 0; I != getNumOverloads(Id); ++I)
        Overloads.push_back(I < Params.size() && Input.ConsumeBool() ? Params[I] : pickType(Input, Ctx, Lanes));
      Name = getName(Id, Overloads);
    }
    Callee = Function::Create(FunctionType::get(Result, Params, false), GlobalValue::ExternalLinkage, Name, M);
  }

  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), GlobalValue::ExternalLinkage, "f", M);
  IRBuilder<> B(BasicBlock::Create(Ctx, "entry", F));
  std::vector<Constant *> Operands;
  for (Type *Param : Callee->getFunctionType()->params()) {
    Operands.push_back(pickConstant(Input, Param));
    if (!Operands.back())
      return 0;
  }
  std::vector<Value *> Arguments(Operands.begin(), Operands.end());
  Type *ResultTy = Callee->getReturnType();
  CallInst *Call = B.CreateCall(Callee, Arguments);
  CallInst *Use = nullptr;
  // The pass may erase the call, so its result is watched through this second call's argument. A
  // void call has no result to watch.
  if (!ResultTy->isVoidTy())
    Use = B.CreateCall(M.getOrInsertFunction("use", FunctionType::get(B.getVoidTy(), {ResultTy}, false)), {Call});
  B.CreateRetVoid();
  // verifyModule returns true for a broken module. An input that is already invalid says nothing
  // about the pass.
  if (verifyModule(M, nullptr))
    return 0;
  // Read before the pass, because Call may be gone afterwards. It can differ from Id when the
  // declaration's type does not fit its name.
  const ID Seen = getIntrinsicID(*Call);

  legacy::FunctionPassManager Passes(&M);
  Passes.add(fext::createGpuIntrinsicFoldPass());
  Passes.doInitialization();
  Passes.run(*F);
  Passes.doFinalization();
  if (verifyModule(M, &errs()))
    abort();

  // A call left in place is an instruction, not a constant, so an unfolded call ends the run here
  // without complaint.
  auto *Folded = Use ? dyn_cast<Constant>(Use->getArgOperand(0)) : nullptr;
  if (!Folded)
    return 0;
  if (!canConstantFold(Seen))
    abort();
  const bool Table2 = hasInstructionTable2(M);
  auto *Vector = dyn_cast<FixedVectorType>(ResultTy);
  if (!Vector) {
    // Constants are uniqued within a context, so comparing pointers compares type and exact bits,
    // and also tells undef from poison. A null from the scalar folder counts as a mismatch too.
    if (constantFoldScalarCall(Seen, ResultTy, Operands, Table2) != Folded)
      abort();
    return 0;
  }
  // For a result of four floats, lane 2 folds element 2 of the operands as a scalar call and has
  // to give element 2 of the folded vector.
  for (unsigned Lane = 0; Lane != Vector->getNumElements(); ++Lane) {
    std::vector<Constant *> LaneOperands;
    for (Constant *Operand : Operands)
      LaneOperands.push_back(Operand->getAggregateElement(Lane));
    if (constantFoldScalarCall(Seen, Vector->getElementType(), LaneOperands, Table2) !=
        Folded->getAggregateElement(Lane))
      abort();
  }
  return 0;
}

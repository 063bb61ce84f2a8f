//===- IRRewritesFuzzer.cpp - The IR rewrites on generated functions ------===//
//
// Application IR reaches the IR passes through program binaries, and GPU
// intrinsic calls arrive with any overloads. The bytes build a function of
// vector arithmetic, casts, element operations, GPU intrinsic calls with
// random overloads, loads and stores in address spaces 0 to 4, memory
// intrinsics and atomics, over odd vector shapes and element types; the
// kernel passes run on it in pipeline order for a core the bytes pick, and
// the module must verify afterwards.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRPasses.h"
#include "SarvothMCTargetDesc.h"
#include "FuzzTargetMachine.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Target/TargetMachine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

// One input is spent as a stream of small draws: the first picks a core from this table, and the
// rest steer Builder, which grows a single void function step by step. Steps take operands from a
// shared pool of values and put results back, so later steps build on earlier ones. The module is
// verified before the passes run and again afterwards, which tells a generator failure from a pass
// failure. Because meaning depends on draw order, adding, removing or reordering a draw or a table
// entry changes what a saved input builds.
const char *const Cores[] = {"tQAx.r0p0", "tLUx.r0p0", "tJUx.r0p0", "tWOx.r0p0", "tXEx.r0p0", "tZIx.r0p0"};

/// GPU intrinsics the rewrites look at, called with overloads the bytes
/// pick.
const gpuintr::ID Intrinsics[] = {
    gpuintr::sqrt,          gpuintr::fmax,         gpuintr::maxs,         gpuintr::clamps,
    gpuintr::fclamp,        gpuintr::fmul_n,       gpuintr::ldexp,        gpuintr::rotate,
    gpuintr::frexpe,        gpuintr::bitfield_extracts, gpuintr::fptoui_tz, gpuintr::sitofp_te,
    gpuintr::fptrunc_te,    gpuintr::fptrunc_tz,   gpuintr::private_fptrunc_tz, gpuintr::ld_uniform,
    gpuintr::ld_iuniform,   gpuintr::ld_uniform_dtsel, gpuintr::ld_attr, gpuintr::ld_attr_auto,
    gpuintr::ld_uattr,      gpuintr::ld_tile,      gpuintr::ld_cvt,       gpuintr::st_cvt,
    gpuintr::st_tile,       gpuintr::length,       gpuintr::normalize,    gpuintr::cubemap,
    gpuintr::lea_attr_f32,  gpuintr::ld_var_flat,  gpuintr::texture,      gpuintr::texture_conv,
    gpuintr::discard,       gpuintr::get_lane_id,  gpuintr::abs,          gpuintr::private_fadd_rscale,
};

// An operation appends at the builder's insertion point and must leave that point in a block
// without a terminator, because the next step or the closing return goes there. Values in the pool
// must dominate that point. A step whose draw does not fit, such as a vector operation on a
// scalar, gives up without emitting anything.
class Builder {
public:
  Builder(FuzzedDataProvider &Bytes, Module &M) : Bytes(Bytes), M(M), Context(M.getContext()) {}

  void build() {
    Type *I8 = Type::getInt8Ty(Context);
    SmallVector<Type *, 6> Params;
    // The pointer parameters come first and in address space order, so argument N points into
    // space N. pointer() indexes the arguments by space and relies on this; the i32 is argument 5.
    for (unsigned Space = 0; Space < 5; ++Space)
      Params.push_back(I8->getPointerTo(Space));
    Params.push_back(Type::getInt32Ty(Context));
    F = Function::Create(FunctionType::get(Type::getVoidTy(Context), Params, false), Function::ExternalLinkage,
                         "kernel", M);
    BasicBlock *Entry = BasicBlock::Create(Context, "entry", F);
    // pickElement() and the steps create types and instructions through B, so none of them may run
    // before this line.
    B = std::make_unique<IRBuilder<>>(Entry);
    // Seeding with the arguments keeps the pool from ever being empty, which any() needs for its
    // upper bound of size minus one.
    for (Argument &A : F->args())
      Pool.push_back(&A);
    // An empty input draws the minimum of one step, but the remaining-bytes test then stops the
    // loop at once, leaving a function that only returns. If the bytes run out inside a step,
    // further draws give their minimum, so the step still finishes.
    for (unsigned Step = 0, Steps = Bytes.ConsumeIntegralInRange(1, 48); Step < Steps && Bytes.remaining_bytes();
         ++Step)
      step();
    B->CreateRetVoid();
  }

private:
  Type *pickElement() {
    switch (Bytes.ConsumeIntegralInRange(0, 9)) {
    case 0:
      return B->getInt1Ty();
    case 1:
      return B->getIntNTy(3);
    case 2:
      return B->getInt8Ty();
    case 3:
      return B->getInt16Ty();
    case 4:
      return B->getIntNTy(24);
    case 5:
      return B->getInt32Ty();
    case 6:
      return B->getInt64Ty();
    case 7:
      return B->getHalfTy();
    case 8:
      return B->getFloatTy();
    default:
      return B->getDoubleTy();
    }
  }
  Type *pickType() {
    static const unsigned Lanes[] = {1, 2, 3, 4, 5, 6, 8, 12, 16};
    Type *Element = pickElement();
    unsigned N = Lanes[Bytes.ConsumeIntegralInRange<size_t>(0, 8)];
    // A lane count of one gives either the plain element or a one-lane vector, so both float and
    // <1 x float> occur. They are different types to the passes and to the pool lookup.
    return N == 1 && Bytes.ConsumeBool() ? Element : FixedVectorType::get(Element, N);
  }
  /// A value of type T from the pool, or a constant or undef.
  Value *valueOf(Type *T) {
    SmallVector<Value *, 8> Matching;
    for (Value *V : Pool)
      if (V->getType() == T)
        Matching.push_back(V);
    // Three draws in four reuse a pool value of exactly this type when there is one; a zero falls
    // through to undef or a constant. With no bytes left both draws are zero, and the result is
    // undef.
    if (!Matching.empty() && Bytes.ConsumeIntegralInRange(0, 3))
      return Matching[Bytes.ConsumeIntegralInRange<size_t>(0, Matching.size() - 1)];
    if (Bytes.ConsumeIntegralInRange(0, 7) == 0 || (!T->isIntOrIntVectorTy() && !T->isFPOrFPVectorTy()))
      return UndefValue::get(T);
    // The 64 drawn bits are cut to the element width, so an i3 keeps the low three, and a vector
    // type gets the same constant in all lanes.
    if (T->isIntOrIntVectorTy())
      return ConstantInt::get(T, Bytes.ConsumeIntegral<uint64_t>());
    // Quarter steps from -16.0 to 16.0 are exact even in half: a draw of 7 gives 1.75.
    return ConstantFP::get(T, double(Bytes.ConsumeIntegralInRange(-64, 64)) / 4);
  }
  // May return a pointer or another type the caller cannot use, so callers check the type before
  // building on it.
  Value *any() { return Pool[Bytes.ConsumeIntegralInRange<size_t>(0, Pool.size() - 1)]; }
  Value *pointer(Type *Element) {
    unsigned Space = Bytes.ConsumeIntegralInRange(0, 4);
    // The cast keeps the address space and changes only the pointee; the resulting pointer is not
    // put in the pool.
    return B->CreateBitCast(F->getArg(Space), Element->getPointerTo(Space));
  }
  void add(Value *V) {
    // Calls to void intrinsics yield nothing that could serve as an operand.
    if (!V->getType()->isVoidTy())
      Pool.push_back(V);
  }

  void step();
  void binary();
  void castOp();
  void vectorOp();
  void call();
  void memory();
  void branch();

  FuzzedDataProvider &Bytes;
  Module &M;
  LLVMContext &Context;
  Function *F = nullptr;
  std::unique_ptr<IRBuilder<>> B;
  SmallVector<Value *, 64> Pool;
};

void Builder::step() {
  switch (Bytes.ConsumeIntegralInRange(0, 7)) {
  case 0:
  case 1:
    return binary();
  case 2:
    return castOp();
  case 3:
    return vectorOp();
  case 4:
    return call();
  case 5:
  case 6:
    return memory();
  default:
    return branch();
  }
}

void Builder::binary() {
  Type *T = pickType();
  Value *L = valueOf(T), *R = valueOf(T);
  if (T->isFPOrFPVectorTy()) {
    static const Instruction::BinaryOps Ops[] = {Instruction::FAdd, Instruction::FSub, Instruction::FMul,
                                                 Instruction::FDiv, Instruction::FRem};
    Value *V = B->CreateBinOp(Ops[Bytes.ConsumeIntegralInRange(0, 4)], L, R);
    // The IR builder folds operations on constants, so V may be a constant, which has no fast-math
    // flags to set.
    if (auto *I = dyn_cast<Instruction>(V))
      if (Bytes.ConsumeBool())
        I->setHasAllowContract(true);
    add(V);
    if (Bytes.ConsumeBool())
      add(B->CreateFNeg(V));
    // Predicates 1 to 14 run from ordered-equal to unordered-not-equal, leaving out the
    // always-false 0 and the always-true 15.
    add(B->CreateFCmp(CmpInst::Predicate(Bytes.ConsumeIntegralInRange(1, 14)), L, R));
    return;
  }
  if (!T->isIntOrIntVectorTy())
    return;
  static const Instruction::BinaryOps Ops[] = {Instruction::Add,  Instruction::Sub,  Instruction::Mul,
                                               Instruction::UDiv, Instruction::SDiv, Instruction::URem,
                                               Instruction::SRem, Instruction::Shl,  Instruction::LShr,
                                               Instruction::AShr, Instruction::And,  Instruction::Or,
                                               Instruction::Xor};
  add(B->CreateBinOp(Ops[Bytes.ConsumeIntegralInRange(0, 12)], L, R));
  // 32 to 41 are the ten integer predicates, from equal to signed less-or-equal. On vectors C is a
  // vector of i1.
  Value *C = B->CreateICmp(CmpInst::Predicate(Bytes.ConsumeIntegralInRange(32, 41)), L, R);
  add(C);
  // Either condition form is valid for vector operands: C selects lane by lane, while a scalar i1
  // picks L or R whole.
  add(B->CreateSelect(Bytes.ConsumeBool() ? C : valueOf(B->getInt1Ty()), L, R));
}

void Builder::castOp() {
  Value *V = any();
  Type *From = V->getType();
  if (!From->isIntOrIntVectorTy() && !From->isFPOrFPVectorTy())
    return;
  // Zero marks a scalar source. A one-lane vector keeps N at 1, so its target stays a vector;
  // lane-wise casts need equal shapes on both sides.
  unsigned N = From->isVectorTy() ? cast<FixedVectorType>(From)->getNumElements() : 0;
  Type *Element = pickElement();
  Type *To = N ? FixedVectorType::get(Element, N) : Element;
  static const Instruction::CastOps Ops[] = {Instruction::Trunc,  Instruction::ZExt,   Instruction::SExt,
                                             Instruction::FPTrunc, Instruction::FPExt, Instruction::FPToUI,
                                             Instruction::FPToSI, Instruction::UIToFP, Instruction::SIToFP,
                                             Instruction::BitCast};
  Instruction::CastOps Op = Ops[Bytes.ConsumeIntegralInRange(0, 9)];
  // Most random pairs of types do not suit the opcode, for example a trunc to a wider type, so
  // only valid combinations are emitted.
  if (CastInst::castIsValid(Op, From, To))
    add(B->CreateCast(Op, V, To));
  // Reinterpretations of the same bits in another vector shape.
  if (Op == Instruction::BitCast && From->getPrimitiveSizeInBits() % 8 == 0) {
    unsigned Bits = From->getPrimitiveSizeInBits();
    Type *Other = Type::getIntNTy(Context, Bits);
    if (Bytes.ConsumeBool())
      Other = FixedVectorType::get(B->getInt8Ty(), Bits / 8);
    add(B->CreateBitCast(V, Other));
  }
}

void Builder::vectorOp() {
  Value *V = any();
  auto *VT = dyn_cast<FixedVectorType>(V->getType());
  if (!VT)
    return;
  unsigned N = VT->getNumElements();
  // The constant range includes N itself, one past the last lane: that is valid IR with a poison
  // result. One draw in six takes an i32 from valueOf() instead, which can be an index known only
  // at run time.
  Value *Index = Bytes.ConsumeIntegralInRange(0, 5) ? B->getInt32(Bytes.ConsumeIntegralInRange(0u, N))
                                                    : valueOf(B->getInt32Ty());
  switch (Bytes.ConsumeIntegralInRange(0, 2)) {
  case 0:
    add(B->CreateExtractElement(V, Index));
    return;
  case 1:
    add(B->CreateInsertElement(V, valueOf(VT->getElementType()), Index));
    return;
  default: {
    // Mask entries below N pick from V, those from N to 2N-1 from the second operand, and -1
    // leaves the lane undefined; with N at 3, entry 4 is lane 1 of the second. The mask length is
    // independent of N, so results can have lane counts pickType() does not offer, such as 7.
    SmallVector<int, 16> Mask;
    for (unsigned L = 0, Count = Bytes.ConsumeIntegralInRange(1, 16); L < Count; ++L)
      Mask.push_back(Bytes.ConsumeIntegralInRange(-1, int(2 * N - 1)));
    add(B->CreateShuffleVector(V, valueOf(VT), Mask));
    return;
  }
  }
}

void Builder::call() {
  gpuintr::ID Id = Intrinsics[Bytes.ConsumeIntegralInRange<size_t>(0, sizeof(Intrinsics) / sizeof(Intrinsics[0]) - 1)];
  SmallVector<Type *, 3> Overloads;
  for (unsigned O = 0; O < gpuintr::getNumOverloads(Id); ++O)
    Overloads.push_back(pickType());
  Function *Callee = gpuintr::getDeclaration(M, Id, Overloads);
  // Overloads are drawn without regard to what the intrinsic accepts, so a null declaration is an
  // ordinary outcome and ends the step.
  if (!Callee)
    return;
  FunctionType *FT = Callee->getFunctionType();
  SmallVector<Value *, 8> Args;
  // Half of the draws for an i32 parameter force a constant, so that immediate-like operands are
  // seen as well as computed ones.
  for (Type *P : FT->params())
    Args.push_back(P->isIntegerTy(32) && Bytes.ConsumeBool() ? B->getInt32(Bytes.ConsumeIntegral<uint32_t>())
                                                             : valueOf(P));
  if (FT->isVarArg())
    for (unsigned Extra = 0, Count = Bytes.ConsumeIntegralInRange(0, 3); Extra < Count; ++Extra)
      Args.push_back(valueOf(Bytes.ConsumeBool() ? Type::getInt32Ty(Context) : pickType()));
  add(B->CreateCall(Callee, Args));
}

void Builder::memory() {
  switch (Bytes.ConsumeIntegralInRange(0, 5)) {
  case 0: {
    Type *T = pickType();
    // Alignment is a power of two from 1 to 16, chosen apart from the type, so under-aligned and
    // over-aligned accesses both occur.
    add(B->CreateAlignedLoad(T, pointer(T), Align(1u << Bytes.ConsumeIntegralInRange(0, 4)), Bytes.ConsumeBool()));
    return;
  }
  case 1: {
    Value *V = any();
    if (V->getType()->isSized() && !V->getType()->isPointerTy())
      B->CreateAlignedStore(V, pointer(V->getType()), Align(1u << Bytes.ConsumeIntegralInRange(0, 4)),
                            Bytes.ConsumeBool());
    return;
  }
  case 2: {
    // The length is i32 or i64, which gives the memory intrinsics two different overloads.
    Value *Length = Bytes.ConsumeBool() ? valueOf(B->getInt32Ty())
                                        : static_cast<Value *>(B->getInt64(Bytes.ConsumeIntegralInRange(0, 64)));
    Value *D = pointer(B->getInt8Ty()), *S = pointer(B->getInt8Ty());
    bool Volatile = Bytes.ConsumeBool();
    if (Bytes.ConsumeBool())
      B->CreateMemCpy(D, MaybeAlign(), S, MaybeAlign(), Length, Volatile);
    else
      B->CreateMemMove(D, MaybeAlign(), S, MaybeAlign(), Length, Volatile);
    return;
  }
  case 3:
    B->CreateMemSet(pointer(B->getInt8Ty()), valueOf(B->getInt8Ty()), valueOf(B->getInt32Ty()), MaybeAlign(),
                    Bytes.ConsumeBool());
    return;
  case 4: {
    Type *T = Bytes.ConsumeBool() ? B->getInt64Ty() : B->getInt32Ty();
    // Operations 0 to 10 are exchange through unsigned minimum, all valid on integers; the
    // floating-point ones start at 11 and would not fit T.
    add(B->CreateAtomicRMW(AtomicRMWInst::BinOp(Bytes.ConsumeIntegralInRange(0, 10)), pointer(T), valueOf(T),
                           MaybeAlign(), AtomicOrdering::SequentiallyConsistent));
    return;
  }
  default: {
    Type *T = Bytes.ConsumeBool() ? B->getInt64Ty() : B->getInt32Ty();
    // The result is a pair of the old value and an i1 success flag. The pair itself stays out of
    // the pool, so the extracts below are its only uses.
    Value *X = B->CreateAtomicCmpXchg(pointer(T), valueOf(T), valueOf(T), MaybeAlign(),
                                      AtomicOrdering::SequentiallyConsistent, AtomicOrdering::Monotonic);
    // Read through field 0 alone, through both fields, or not at all.
    switch (Bytes.ConsumeIntegralInRange(0, 2)) {
    case 0:
      add(B->CreateExtractValue(X, 0));
      break;
    case 1:
      add(B->CreateExtractValue(X, 0));
      add(B->CreateExtractValue(X, 1));
      break;
    default:
      break;
    }
    return;
  }
  }
}

void Builder::branch() {
  // A diamond whose join merges two values of one type.
  Value *V = any();
  Type *T = V->getType();
  BasicBlock *Then = BasicBlock::Create(Context, "then", F), *Join = BasicBlock::Create(Context, "join", F);
  // Must be read before the insertion point moves, since the phi names this block as the
  // predecessor that skips Then.
  BasicBlock *From = B->GetInsertBlock();
  B->CreateCondBr(valueOf(B->getInt1Ty()), Then, Join);
  B->SetInsertPoint(Then);
  Value *Other = valueOf(T);
  if (T->isIntOrIntVectorTy())
    Other = B->CreateAdd(Other, V);
  B->CreateBr(Join);
  B->SetInsertPoint(Join);
  // Join is still empty here, so the phi lands at its head as the verifier requires. From
  // dominates Join, so values made before the branch remain usable after it.
  PHINode *Phi = B->CreatePHI(T, 2);
  Phi->addIncoming(V, From);
  Phi->addIncoming(Other, Then);
  // Values of the other branch do not reach the join.
  Pool.erase(std::remove_if(Pool.begin(), Pool.end(),
                            [&](Value *P) { return isa<Instruction>(P) && cast<Instruction>(P)->getParent() == Then; }),
             Pool.end());
  add(Phi);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Bytes(Data, Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  // Set before building, because atomics created without an alignment take theirs from the
  // module's layout. Pointers are 32 bits wide.
  M.setDataLayout("e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
  SarvothTargetMachine *TM =
      sarvoth_fuzz::getTargetMachine(Cores[Bytes.ConsumeIntegralInRange<size_t>(0, std::size(Cores) - 1)]);
  Builder(Bytes, M).build();
  if (verifyModule(M, &errs()))
    abort(); // the generator's fault, not the passes'

  // The kernel passes in pipeline order.
  legacy::PassManager Passes;
  // The pass manager takes ownership of the passes, while the target machine is only borrowed and
  // is not freed here.
  Passes.add(createSarvothFuseFMAPass());
  Passes.add(createSarvothHWIssuesPass(TM));
  Passes.add(createSarvothAddrSpaceNormalizePass());
  Passes.add(createSarvothLibCallExpansionPass());
  Passes.add(createSarvothVectElemConstPropPass());
  Passes.add(createSarvothScalarizerPass());
  Passes.add(createSarvothVectorTransformPass());
  Passes.add(createSarvothLegalizeV3Pass());
  Passes.run(M);
  if (verifyModule(M, &errs())) {
    // Printing the broken module first keeps the transformed IR in the log next to the verifier's
    // message.
    M.print(errs(), nullptr);
    abort();
  }
  return 0;
}

//===- SelectionFuzzer.cpp - Small kernels through instruction selection --===//
//
// Any operation an application's kernel holds reaches instruction
// selection. The input describes a small function: the target and core,
// whether it is an OpenCL kernel, its arguments, then a list of operations
// over the values made so far, loads through a pointer argument among them,
// and what becomes of the last value. Each is compiled in process to the
// end of finalize-isel and verified: it succeeds or reports a diagnostic,
// and never crashes, exits or trips a sanitizer.
//
// The operations are those the lowering and selection take today:
// arithmetic, logic, shifts and division over scalars and the packed
// vectors, loads, constants (packed vectors with undefined lanes among
// them), and comparisons whose truth value is selected between or widened;
// besides, three-element vector loads, stores and arithmetic, accesses
// through addresses made by private.addV3combine with any operands, dual
// texture calls of any result and operand types, lane, texture and blend
// intrinsics with any flags, control words, indices and numbers of
// texture values, a function that returns four lanes of which the last may
// be undefined, operations on vectors of every register type, address-space
// casts and atomic subtractions.
//
//===----------------------------------------------------------------------===//

#include "SelectionPipeline.h"
#include "TestTargets.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Verifier.h"

#include "vesk_fuzz_bytes.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

using namespace llvm;

namespace {

using vesk_fuzz::ByteReader;

enum TypeKind { I32, I64, F32, F64, V2I16, V4I8, NumTypeKinds };

Type *typeOf(TypeKind Kind, LLVMContext &C) {
  switch (Kind) {
  case I32:
    return Type::getInt32Ty(C);
  case I64:
    return Type::getInt64Ty(C);
  case F32:
    return Type::getFloatTy(C);
  case F64:
    return Type::getDoubleTy(C);
  case V2I16:
    return FixedVectorType::get(Type::getInt16Ty(C), 2);
  default:
    return FixedVectorType::get(Type::getInt8Ty(C), 4);
  }
}

bool isFloat(TypeKind Kind) { return Kind == F32 || Kind == F64; }

SarvothTargetMachine &machine(unsigned Index) {
  static std::map<unsigned, std::unique_ptr<SarvothTargetMachine>> Machines;
  static const char *const Triples[] = {"sarvoth", "sarvoth32"};
  static const char *const CPUs[] = {"tWOx", "tQAx"};
  std::unique_ptr<SarvothTargetMachine> &TM = Machines[Index];
  if (!TM)
    TM = sarvoth_test::makeTargetMachine(Triples[Index & 1], CPUs[Index >> 1 & 1]);
  return *TM;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ByteReader R{Data, Size};
  SarvothTargetMachine &TM = machine(R.next() & 3);
  bool Kernel = R.next() & 1;

  LLVMContext Context;
  Context.setDiagnosticHandlerCallBack([](const DiagnosticInfo &, void *) {}, nullptr);
  auto M = std::make_unique<Module>("fuzz", Context);
  M->setDataLayout(TM.createDataLayout());
  M->setTargetTriple(TM.getTargetTriple().str());

  // Arguments: a global pointer, then one to four values.
  unsigned NumValues = 1 + R.next() % 4;
  std::vector<Type *> Params{Type::getInt8PtrTy(Context, 1)};
  std::vector<TypeKind> Kinds;
  for (unsigned I = 0; I < NumValues; ++I) {
    Kinds.push_back(TypeKind(R.next() % NumTypeKinds));
    Params.push_back(typeOf(Kinds.back(), Context));
  }
  bool FourLanes = !Kernel && R.next() % 4 == 0;
  auto *FT = FunctionType::get(FourLanes ? static_cast<Type *>(FixedVectorType::get(Type::getFloatTy(Context), 4))
                                         : Type::getVoidTy(Context),
                               Params, false);
  Function *F = Function::Create(FT, Function::ExternalLinkage, "f", *M);
  if (Kernel)
    M->getOrInsertNamedMetadata("opencl.kernels")->addOperand(MDNode::get(Context, ValueAsMetadata::get(F)));
  IRBuilder<> B(BasicBlock::Create(Context, "entry", F));
  Value *Pointer = F->getArg(0);
  std::vector<std::pair<Value *, TypeKind>> Values;
  for (unsigned I = 0; I < NumValues; ++I)
    Values.push_back({F->getArg(I + 1), Kinds[I]});

  auto pick = [&](TypeKind Kind) -> Value * {
    std::vector<Value *> Same;
    for (auto &V : Values)
      if (V.second == Kind)
        Same.push_back(V.first);
    if (Same.empty())
      return Constant::getNullValue(typeOf(Kind, Context));
    return Same[R.next() % Same.size()];
  };

  Type *Int = TM.createDataLayout().getPointerSize(1) == 4 ? B.getInt32Ty() : B.getInt64Ty();
  // Three-element and texture types of any element.
  auto anyType = [&](unsigned Byte) -> Type * {
    static const unsigned Counts[] = {1, 2, 3, 4};
    // No bit vectors: a GPU intrinsic that returns one is not legalised yet.
    Type *Elements[] = {B.getInt8Ty(), B.getInt16Ty(), B.getInt32Ty(), B.getInt64Ty(),
                        B.getHalfTy(), B.getFloatTy(), B.getDoubleTy(), B.getInt16Ty()};
    Type *E = Elements[Byte % 8];
    unsigned Count = Counts[Byte / 8 % 4];
    if (Byte & 128)
      Count = 3;
    return Count == 1 ? E : FixedVectorType::get(E, Count);
  };
  auto lane = [&](Value *Vector, TypeKind Kind) -> Value * {
    auto *VT = dyn_cast<FixedVectorType>(Vector->getType());
    Value *Lane = VT ? B.CreateExtractElement(Vector, uint64_t(R.next() % VT->getNumElements())) : Vector;
    return Lane->getType() == typeOf(Kind, Context) ? Lane : nullptr;
  };
  auto storeAny = [&](Value *V) {
    Value *Address = B.CreateGEP(B.getInt8Ty(), Pointer, B.getInt64(R.next() % 4 * 16));
    B.CreateStore(V, B.CreateBitCast(Address, V->getType()->getPointerTo(1)));
  };

  for (unsigned Step = 0, Steps = R.next() % 16; Step < Steps && !R.empty(); ++Step) {
    TypeKind Kind = TypeKind(R.next() % NumTypeKinds);
    Type *Ty = typeOf(Kind, Context);
    Value *A = pick(Kind), *V = nullptr;
    unsigned Op = R.next();
    if (Op % 32 == 31) {
      // The shapes of three-element values and texture calls.
      Type *T = anyType(R.next());
      switch (R.next() % 5) {
      case 0: { // a three-element (or other) load, a lane taken, the whole stored back
        Value *Address = B.CreateGEP(B.getInt8Ty(), Pointer, B.getInt64(R.next() % 4 * 16));
        Value *L = B.CreateLoad(T, B.CreateBitCast(Address, T->getPointerTo(1)));
        if (T->isFPOrFPVectorTy() && !T->getScalarType()->isHalfTy())
          L = B.CreateFAdd(L, L);
        else if (T->isIntOrIntVectorTy())
          L = B.CreateAdd(L, L);
        storeAny(L);
        V = lane(L, Kind);
        break;
      }
      case 1: { // an access at addV3combine(base, any offset)
        FunctionCallee Combine = M->getOrInsertFunction(
            fext::gpuintr::getName(fext::gpuintr::private_addV3combine, {Int}, M.get()),
            FunctionType::get(Int, {Int, Int}, false));
        Value *Offset = R.next() & 1 ? static_cast<Value *>(ConstantInt::get(Int, R.next() % 16))
                                     : B.CreateZExtOrTrunc(pick(I32), Int);
        Value *Base = B.CreatePtrToInt(Pointer, Int);
        Value *Address = B.CreateIntToPtr(B.CreateCall(Combine, {Base, Offset}), T->getPointerTo(1));
        if (R.next() & 1) {
          V = lane(B.CreateLoad(T, Address), Kind);
        } else {
          B.CreateStore(B.CreateLoad(T, B.CreateBitCast(Pointer, T->getPointerTo(1))), Address);
        }
        break;
      }
      case 2: { // a dual texture call, of any register types for results and operands
        // Intrinsic calls with results or operands of types no register
        // holds are not legalised yet: the register types only.
        auto registerType = [&](unsigned Byte) -> Type * {
          Type *Half = B.getHalfTy(), *Float = B.getFloatTy(), *I16 = B.getInt16Ty(), *I32 = B.getInt32Ty();
          Type *Types[] = {Float,
                           I32,
                           B.getInt64Ty(),
                           B.getDoubleTy(),
                           FixedVectorType::get(Half, 2),
                           FixedVectorType::get(I16, 2),
                           FixedVectorType::get(Half, 4),
                           FixedVectorType::get(I16, 4),
                           FixedVectorType::get(Float, 2),
                           FixedVectorType::get(I32, 2),
                           FixedVectorType::get(Float, 3),
                           FixedVectorType::get(I32, 3),
                           FixedVectorType::get(Float, 4),
                           FixedVectorType::get(I32, 4),
                           FixedVectorType::get(B.getInt8Ty(), 4),
                           FixedVectorType::get(Half, 8)};
          return Types[Byte % 16];
        };
        T = registerType(R.next());
        Type *T1 = registerType(R.next());
        Type *Ops[4] = {B.getFloatTy(), B.getFloatTy(), B.getInt32Ty(), B.getInt64Ty()};
        if (R.next() % 4 == 0)
          Ops[R.next() % 4] = registerType(R.next());
        auto *RT = StructType::get(Context, {T, T1});
        auto *FT = FunctionType::get(RT, Ops, false);
        auto ID = R.next() & 1 ? fext::gpuintr::dual_tex_frag : fext::gpuintr::dual_tex_no_frag;
        std::string Name = fext::gpuintr::getName(ID, {T, T1}, M.get());
        // One declaration per name: an intrinsic called through a cast is
        // not valid IR.
        if (Function *Existing = M->getFunction(Name); Existing && Existing->getFunctionType() != FT)
          break;
        FunctionCallee Dual = M->getOrInsertFunction(Name, FT);
        if (auto *Declared = dyn_cast<Function>(Dual.getCallee()); Declared && R.next() & 1)
          Declared->setDoesNotAccessMemory();
        Value *Args[4];
        for (unsigned I = 0; I < 4; ++I)
          Args[I] = Constant::getNullValue(Ops[I]);
        Args[0] = Ops[0]->isFloatTy() ? pick(F32) : Args[0];
        Value *Call = B.CreateCall(Dual, Args);
        storeAny(B.CreateExtractValue(Call, 1));
        V = lane(B.CreateExtractValue(Call, 0), Kind);
        break;
      }
      case 3: { // a lane, texture or blend intrinsic with any operands
        // (Not the viewport transform: its expansion reads two special
        // registers an ordinary function never defines, which the machine
        // verifier refuses.)
        namespace gi = fext::gpuintr;
        // A word operand: a constant of any value, or a value.
        auto word = [&]() -> Value * {
          if (R.next() % 4 == 0)
            return pick(I32);
          uint32_t W = R.next();
          for (unsigned I = 0; I < 3; ++I)
            W = W << 8 | R.next();
          return B.getInt32(W);
        };
        Type *Half = B.getHalfTy(), *Float = B.getFloatTy();
        Type *Floats[] = {Float, Half, FixedVectorType::get(Half, 2), B.getDoubleTy()};
        Type *Results[] = {Float, FixedVectorType::get(Float, 2), FixedVectorType::get(Float, 4),
                           FixedVectorType::get(Half, 4), B.getInt32Ty()};
        auto floatOf = [&](Type *FT) -> Value * {
          Value *X = pick(F32);
          return FT == Float ? X : Constant::getNullValue(FT);
        };
        auto call = [&](gi::ID ID, ArrayRef<Type *> Overloads, Type *ResultType, ArrayRef<Value *> Args,
                        bool VarArg) -> Value * {
          SmallVector<Type *, 12> ArgTypes;
          for (Value *Arg : Args)
            ArgTypes.push_back(Arg->getType());
          auto *FT = FunctionType::get(ResultType, VarArg ? makeArrayRef(ArgTypes).take_front(5) : ArrayRef<Type *>(ArgTypes),
                                       VarArg);
          std::string Name = gi::getName(ID, Overloads, M.get());
          if (Function *Existing = M->getFunction(Name); Existing && Existing->getFunctionType() != FT)
            return nullptr;
          FunctionCallee Callee = M->getOrInsertFunction(Name, FT);
          // Mostly as the catalogue declares them, chainless but for the
          // blends; sometimes with a chain, as a bare declaration has.
          if (auto *Declared = dyn_cast<Function>(Callee.getCallee());
              Declared && !ResultType->isVoidTy() && R.next() % 4)
            Declared->setDoesNotAccessMemory();
          return B.CreateCall(Callee, Args);
        };
        Value *Result = nullptr;
        switch (R.next() % 5) {
        case 0:
          Result = call(gi::wmask, {}, B.getInt32Ty(), {pick(I32), word()}, false);
          break;
        case 1: {
          Type *T = R.next() & 1 ? B.getInt32Ty() : Float;
          Value *X = T == Float ? pick(F32) : pick(I32);
          Result = call(gi::clper, {T}, T, {X, pick(I32), word()}, false);
          break;
        }
        case 2: {
          static const gi::ID Derivatives[] = {gi::delta_x_coarse, gi::delta_y_coarse, gi::delta_x_fine,
                                               gi::delta_y_fine};
          Type *T = Floats[R.next() % 4];
          Result = call(Derivatives[R.next() % 4], {T}, T, {floatOf(T)}, false);
          break;
        }
        case 3: { // a texture call with zero to nine values after the indices
          Type *T = Results[R.next() % 5];
          SmallVector<Value *, 16> Args{pick(F32), pick(F32), word(), word(), word()};
          for (unsigned I = 0, N = R.next() % 10; I < N; ++I)
            Args.push_back(R.next() & 1 ? pick(F32) : pick(I32));
          Result = call(R.next() & 1 ? gi::texture : gi::texture_conv, {T}, T, Args, true);
          break;
        }
        default: { // a blend of one to three colours
          Type *T = FixedVectorType::get(R.next() & 1 ? Float : Half, 4);
          static const gi::ID Blends[] = {gi::blend, gi::blend_d3d, gi::blend_d3d_3};
          unsigned Form = R.next() % 3;
          SmallVector<Value *, 4> Args(Form + 1, Constant::getNullValue(T));
          Args.push_back(word());
          call(Blends[Form], {T}, B.getVoidTy(), Args, false);
          break;
        }
        }
        if (Result)
          storeAny(Result);
        break;
      }
      default: { // three-element arithmetic on lanes of the values made so far
        Type *E = Ty->getScalarType();
        Value *Vec = UndefValue::get(FixedVectorType::get(E, 3));
        Value *Scalar = Ty->isVectorTy() ? B.CreateExtractElement(A, uint64_t(0)) : A;
        for (unsigned I = 0; I < 3; ++I)
          if (R.next() & 1)
            Vec = B.CreateInsertElement(Vec, Scalar, uint64_t(I));
        Vec = E->isFloatingPointTy() ? B.CreateFMul(Vec, Vec) : B.CreateMul(Vec, Vec);
        storeAny(Vec);
        V = lane(Vec, Kind);
        break;
      }
      }
      if (!V)
        V = A;
    } else if (Op % 32 == 30) {
      // An operation on a vector of any register type, loaded and stored,
      // or an address-space cast or an atomic subtraction.
      auto vectorType = [&](unsigned Byte) -> Type * {
        Type *I8 = B.getInt8Ty(), *I16 = B.getInt16Ty(), *I32 = B.getInt32Ty(), *Half = B.getHalfTy(),
             *Float = B.getFloatTy();
        Type *Types[] = {FixedVectorType::get(I8, 2),     FixedVectorType::get(I8, 8),
                         FixedVectorType::get(I8, 16),    FixedVectorType::get(I16, 3),
                         FixedVectorType::get(I16, 4),    FixedVectorType::get(I16, 8),
                         FixedVectorType::get(I32, 2),    FixedVectorType::get(I32, 3),
                         FixedVectorType::get(I32, 4),    FixedVectorType::get(B.getInt64Ty(), 2),
                         FixedVectorType::get(Half, 2),   FixedVectorType::get(Half, 3),
                         FixedVectorType::get(Half, 4),   FixedVectorType::get(Half, 8),
                         FixedVectorType::get(Float, 2),  FixedVectorType::get(Float, 4)};
        return Types[Byte % 16];
      };
      auto *VT = cast<FixedVectorType>(vectorType(R.next()));
      Value *Address = B.CreateGEP(B.getInt8Ty(), Pointer, B.getInt64(R.next() % 4 * 16));
      Value *X = B.CreateLoad(VT, B.CreateBitCast(Address, VT->getPointerTo(1)));
      Value *Y = B.CreateLoad(VT, B.CreateBitCast(Pointer, VT->getPointerTo(1)));
      const unsigned Count = VT->getNumElements();
      const bool FloatElements = VT->getElementType()->isFloatingPointTy();
      Value *W = nullptr;
      switch (R.next() % 13) {
      case 0:
        W = FloatElements ? B.CreateFAdd(X, Y) : B.CreateAdd(X, Y);
        break;
      case 1:
        W = FloatElements ? B.CreateFSub(X, Y) : B.CreateSub(X, Y);
        break;
      case 2:
        W = FloatElements ? B.CreateFMul(X, Y) : B.CreateMul(X, Y);
        break;
      case 3:
        W = FloatElements ? B.CreateFNeg(X) : B.CreateAnd(X, Y);
        break;
      case 4:
        W = FloatElements ? B.CreateUnaryIntrinsic(Intrinsic::fabs, X)
                          : B.CreateBinOp(R.next() & 1 ? Instruction::Shl : Instruction::LShr, X, Y);
        break;
      case 5:
        W = B.CreateSelect(FloatElements ? B.CreateFCmpOLT(X, Y) : B.CreateICmpULT(X, Y), X, Y);
        break;
      case 6:
        W = B.CreateInsertElement(X, B.CreateExtractElement(Y, uint64_t(R.next() % Count)),
                                  uint64_t(R.next() % Count));
        break;
      case 7: {
        SmallVector<int, 16> Mask;
        for (unsigned I = 0, E = 1 + R.next() % Count; I < E; ++I)
          Mask.push_back(R.next() % 8 == 0 ? -1 : int(R.next() % (2 * Count)));
        W = B.CreateShuffleVector(X, Y, Mask);
        break;
      }
      case 8:
        W = B.CreateExtractElement(X, R.next() & 1 ? static_cast<Value *>(B.getInt32(R.next() % Count))
                                                   : B.CreateAnd(pick(I32), B.getInt32(Count - 1)));
        break;
      case 9:
        // A cast of a general pointer to another space, stored as an integer.
        W = B.CreatePtrToInt(B.CreateAddrSpaceCast(B.CreateIntToPtr(pick(Int == B.getInt32Ty() ? I32 : I64),
                                                                    B.getInt8PtrTy(R.next() % 6)),
                                                   B.getInt8PtrTy(R.next() % 6)),
                             Int);
        break;
      case 10: {
        // An atomic subtraction of a constant, a value or an extended byte.
        Value *Amount = pick(I32);
        if (R.next() & 1)
          Amount = ConstantInt::get(B.getInt32Ty(), int32_t(R.next() % 3) - 1);
        else if (R.next() & 1)
          Amount = B.CreateZExt(B.CreateTrunc(Amount, B.getInt8Ty()), B.getInt32Ty());
        W = B.CreateAtomicRMW(AtomicRMWInst::Sub, B.CreateBitCast(Pointer, B.getInt32Ty()->getPointerTo(1)), Amount,
                              MaybeAlign(4), AtomicOrdering::Monotonic);
        break;
      }
      case 11: {
        // A range, bit-field or rotation intrinsic of a loaded vector or a
        // scalar type, its other operands values or constants.
        namespace gpuintr = fext::gpuintr;
        static const gpuintr::ID IDs[] = {gpuintr::bitfield_extracts, gpuintr::bitfield_extractu,
                                          gpuintr::bitfield_insert,   gpuintr::rotate,
                                          gpuintr::maxu,              gpuintr::minu,
                                          gpuintr::maxs,              gpuintr::mins,
                                          gpuintr::clampu,            gpuintr::clamps,
                                          gpuintr::abs_diffs,         gpuintr::abs_diffu,
                                          gpuintr::fclamp};
        gpuintr::ID ID = IDs[R.next() % array_lengthof(IDs)];
        Type *Scalars[] = {B.getInt8Ty(), B.getInt16Ty(), B.getInt32Ty(), B.getInt64Ty(), B.getFloatTy(),
                           B.getHalfTy()};
        Type *T = R.next() & 1 ? static_cast<Type *>(VT) : Scalars[R.next() % 6];
        SmallVector<Type *, 3> Overloads(gpuintr::getNumOverloads(ID), T);
        Function *Declared = gpuintr::getDeclaration(*M, ID, Overloads);
        if (!Declared)
          break;
        SmallVector<Value *, 4> Args;
        for (Type *P : Declared->getFunctionType()->params()) {
          if (P == VT)
            Args.push_back(R.next() & 1 ? X : Y);
          else if (P->isIntegerTy() && R.next() & 1)
            Args.push_back(ConstantInt::get(P, R.next() % 40));
          else if (P->isIntegerTy())
            Args.push_back(B.CreateZExtOrTrunc(pick(I32), P));
          else if (P->isFloatTy() && R.next() & 1)
            Args.push_back(pick(F32));
          else
            Args.push_back(P->isFPOrFPVectorTy() && R.next() & 1 ? ConstantFP::get(P, 1.0)
                                                                 : Constant::getNullValue(P));
        }
        W = B.CreateCall(Declared, Args);
        break;
      }
      default:
        // A bit cast to a vector of another element of the same size.
        W = B.CreateBitCast(X, VT->getPrimitiveSizeInBits() == 64 ? static_cast<Type *>(B.getInt64Ty())
                                                                  : FixedVectorType::get(B.getInt16Ty(),
                                                                        unsigned(VT->getPrimitiveSizeInBits() / 16)));
        break;
      }
      if (W && !W->getType()->isVoidTy())
        storeAny(W);
      V = A;
    } else if (Op % 8 == 6 && (Kind == V2I16 || Kind == V4I8)) {
      // A packed constant, some lanes undefined.
      auto *VT = cast<FixedVectorType>(Ty);
      std::vector<Constant *> Lanes;
      for (unsigned I = 0; I < VT->getNumElements(); ++I)
        Lanes.push_back(R.next() % 4 == 0 ? UndefValue::get(VT->getElementType())
                                          : ConstantInt::get(VT->getElementType(), R.next()));
      V = ConstantVector::get(Lanes);
    } else if (Op % 8 == 7) {
      // A load through the pointer argument at a small offset.
      Value *Address = B.CreateGEP(B.getInt8Ty(), Pointer, B.getInt64(R.next() % 4 * 8));
      V = B.CreateLoad(Ty, B.CreateBitCast(Address, Ty->getPointerTo(1)));
    } else if (Op % 8 == 6) {
      V = Kind == I32 || Kind == I64 ? ConstantInt::get(Ty, R.next()) : Constant::getNullValue(Ty);
    } else if (Op % 8 == 5) {
      // A comparison, whose truth value is selected between or widened.
      Value *C = pick(Kind);
      unsigned Predicate = R.next();
      Value *Condition =
          isFloat(Kind)
              ? B.CreateFCmp(CmpInst::Predicate(CmpInst::FCMP_OEQ + Predicate % 14), A, C)
              : B.CreateICmp(CmpInst::Predicate(CmpInst::ICMP_EQ + Predicate % 10), A, C);
      if (isFloat(Kind) || Op & 8)
        V = B.CreateSelect(Condition, A, C);
      else
        V = Op & 16 ? B.CreateSExt(Condition, Ty) : B.CreateZExt(Condition, Ty);
    } else if (isFloat(Kind)) {
      Value *C = pick(Kind);
      switch ((Op >> 3) % 5) {
      case 0:
        V = B.CreateFAdd(A, C);
        break;
      case 1:
        V = B.CreateFMul(A, C);
        break;
      case 2:
        V = B.CreateFSub(A, C);
        break;
      case 3:
        V = B.CreateFDiv(A, C);
        break;
      default:
        V = B.CreateIntrinsic(Intrinsic::fma, {Ty}, {A, C, pick(Kind)});
        break;
      }
    } else {
      Value *C = pick(Kind);
      static const Instruction::BinaryOps Ops[] = {
          Instruction::Add, Instruction::Sub,  Instruction::Mul,  Instruction::And,  Instruction::Or,
          Instruction::Xor, Instruction::Shl,  Instruction::LShr, Instruction::AShr, Instruction::UDiv,
          Instruction::SDiv, Instruction::URem, Instruction::SRem};
      V = B.CreateBinOp(Ops[(Op >> 3) % array_lengthof(Ops)], A, C);
    }
    Values.push_back({V, Kind});
  }
  // The last value is stored through the pointer, or, for a function that
  // returns four lanes, put into them, the last lane perhaps left undefined.
  auto &Last = Values.back();
  B.CreateStore(Last.first, B.CreateBitCast(Pointer, Last.first->getType()->getPointerTo(1)));
  if (FourLanes) {
    Value *Lanes = UndefValue::get(F->getReturnType());
    Value *Lane = Last.second == F32 ? Last.first : ConstantFP::get(B.getFloatTy(), 1.0);
    for (unsigned I = 0, Defined = R.next() & 1 ? 4 : 3; I < Defined; ++I)
      Lanes = B.CreateInsertElement(Lanes, Lane, uint64_t(I));
    B.CreateRet(Lanes);
  } else {
    B.CreateRetVoid();
  }
  if (verifyModule(*M, &errs()))
    __builtin_trap();
  // To reduce a finding: the function an input describes, before it is compiled.
  if (getenv("VESK_SELECTION_FUZZ_PRINT"))
    M->print(errs(), nullptr);
  sarvoth_test::compileToSelection(TM, *M);
  return 0;
}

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
// vectors, loads, constants, and comparisons whose truth value is selected
// between or widened.
//
//===----------------------------------------------------------------------===//

#include "SelectionPipeline.h"
#include "TestTargets.h"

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
  auto *FT = FunctionType::get(Type::getVoidTy(Context), Params, false);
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

  for (unsigned Step = 0, Steps = R.next() % 16; Step < Steps && !R.empty(); ++Step) {
    TypeKind Kind = TypeKind(R.next() % NumTypeKinds);
    Type *Ty = typeOf(Kind, Context);
    Value *A = pick(Kind), *V = nullptr;
    unsigned Op = R.next();
    if (Op % 8 == 7) {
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
  // The last value is stored through the pointer.
  auto &Last = Values.back();
  B.CreateStore(Last.first, B.CreateBitCast(Pointer, Last.first->getType()->getPointerTo(1)));
  B.CreateRetVoid();
  if (verifyModule(*M, &errs()))
    __builtin_trap();
  // To reduce a finding: the function an input describes, before it is compiled.
  if (getenv("VESK_SELECTION_FUZZ_PRINT"))
    M->print(errs(), nullptr);
  sarvoth_test::compileToSelection(TM, *M);
  return 0;
}

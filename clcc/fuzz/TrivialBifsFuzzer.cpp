//===- TrivialBifsFuzzer.cpp - Built-in calls of any shape ----------------===//
//
// Application IR reaches the trivial built-in rewriting: a name may demangle
// to any parameter codes and a declaration's types and arity may disagree
// with its name. The bytes pick a built-in name (a real one, a near miss or
// one with a suffix), the parameter codes of its mangled name, the argument
// and result types (scalars, vectors of 1 to 16 elements, pointers in
// address spaces 0 to 4), the triple and the core. The pass must leave a
// module that verifies.
//
//===----------------------------------------------------------------------===//

#include "clcc/RewriteTrivialBifsPass.h"

#include "BuiltinCallFuzzing.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace llvm;
using namespace clcc::fuzzing;

namespace {

const char *const Names[] = {
    "convert_int", "convert_uchar4_sat_rte", "convert_float", "convert_half_rtp", "convert_size_t", "convert_",
    "convert_ulong_sat", "convert_char_rtn", "as_int3", "as_float4", "as_", "isnan", "isequal", "isless",
    "isunordered", "isinf", "is", "vload4", "vload_half", "vloada_half3", "vload", "vstore3", "vstore_half_rtz",
    "vstorea_half3_rte", "vstore", "select", "atomic_add", "atomic_inc", "atomic_xchg", "atomic_cmpxchg",
    "atomic_max", "atom_min", "atom_dec", "atomic_", "abs", "clamp", "max", "mad24", "mad_hi", "mul24", "mul_hi",
    "upsample", "mix", "step", "shuffle", "shuffle2", "all", "any", "native_tan", "mem_fence", "read_mem_fence",
    "write_mem_fence", "zov_sub_group_shuffle", "zov_", "zov_other", "__helper",
};
const char *const Suffixes[] = {"", "", "", "_sat", "_rte", "_rtz", "_rtp", "_rtn", "_sat_rtz", "3", "_half", "x"};
const char *const Codes[] = {"c",      "h",      "s",       "t",        "i",       "j",     "l",    "m",
                             "f",      "d",      "Dh",      "Dv2_i",    "Dv3_f",   "Dv4_j", "Dv16_h", "Dv5_s",
                             "PU3AS1i", "PU3AS3Vj", "PU3AS1Kf", "PU3AS4Dh", "S_",   "b",    "Z"};
const char *const Triples[] = {"sarvoth32", "sarvoth", "opencl64", "sarvoth32x"};

/// Ty with float elements.
Type *withFloats(Type *Ty) {
  Type *Float = Type::getFloatTy(Ty->getContext());
  if (auto *Vector = dyn_cast<FixedVectorType>(Ty))
    return FixedVectorType::get(Float, Vector->getNumElements());
  return Float;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  M.setDataLayout(clcc::fuzzing::GpuDataLayout32);
  M.setTargetTriple(Input.PickValueInArray(Triples));

  std::string Plain = std::string(Input.PickValueInArray(Names)) + Input.PickValueInArray(Suffixes);
  const std::string Mangled = pickMangledName(Input, Plain, Codes, 16);
  std::vector<Type *> Parameters;
  Type *Result;
  pickSignature(Input, Context, 5, Parameters, Result);

  // The shapes of the memory built-ins: a pointer to the values' elements.
  if (Input.ConsumeIntegralInRange(0, 2) == 0) {
    Type *Element = pickScalar(Input, Context);
    Type *Group = Input.ConsumeBool() ? Element : FixedVectorType::get(Element, Input.ConsumeIntegralInRange(1, 16));
    Type *Pointer = PointerType::get(Element, Input.ConsumeIntegralInRange(0, 4));
    Type *Offset = Input.ConsumeBool() ? Type::getInt32Ty(Context) : Type::getInt64Ty(Context);
    switch (Input.ConsumeIntegralInRange(0, 3)) {
    case 0: // atomics
      Parameters.assign({Pointer});
      for (unsigned I = 0, N = Input.ConsumeIntegralInRange(0, 2); I < N; ++I)
        Parameters.push_back(Element);
      Result = Element;
      break;
    case 1: // loads
      Parameters.assign({Offset, Pointer});
      Result = Input.ConsumeBool() ? Group : withFloats(Group);
      break;
    case 2: // stores
      Parameters.assign({Group, Offset, Pointer});
      Result = Type::getVoidTy(Context);
      break;
    default: // half stores
      Parameters.assign({withFloats(Group), Offset, PointerType::get(Type::getHalfTy(Context), 1)});
      Result = Type::getVoidTy(Context);
      break;
    }
  }

  // Sometimes a global already holds the name of an intrinsic a rewrite may
  // want: the rewrite must give up cleanly.
  if (Input.ConsumeIntegralInRange(0, 7) == 0) {
    static const char *const Taken[] = {"llvm.sarvoth.minu.i32", "llvm.sarvoth.clamps.i32.i32.i32",
                                        "llvm.sarvoth.fptosi.tz.i32.f32", "llvm.sarvoth.cos.fast.f32",
                                        "llvm.sarvoth.fptrunc.te.f16.f32", "llvm.sarvoth.clper.f32",
                                        "llvm.sarvoth.permute.v4i8", "llvm.sarvoth.maxs.i16"};
    new GlobalVariable(M, Type::getInt32Ty(Context), false, GlobalValue::ExternalLinkage, nullptr,
                       Input.PickValueInArray(Taken));
  }

  Function *Builtin = Function::Create(FunctionType::get(Result, Parameters, false), GlobalValue::ExternalLinkage,
                                       Mangled, M);
  Function *Kernel = Function::Create(FunctionType::get(Type::getVoidTy(Context), Parameters, false),
                                      GlobalValue::ExternalLinkage, "k", M);
  IRBuilder<> B(BasicBlock::Create(Context, "entry", Kernel));
  std::vector<Value *> Arguments;
  for (Argument &Arg : Kernel->args()) {
    Value *V = &Arg;
    switch (Input.ConsumeIntegralInRange(0, 5)) {
    case 0:
      V = Constant::getNullValue(Arg.getType());
      break;
    case 1:
      // A generic pointer made from another space.
      if (auto *Pointer = dyn_cast<PointerType>(Arg.getType()))
        if (Pointer->getAddressSpace() != 4)
          V = B.CreateAddrSpaceCast(&Arg, PointerType::get(Pointer->getNonOpaquePointerElementType(), 4));
      break;
    default:
      break;
    }
    Arguments.push_back(V);
  }
  // Arguments that went generic no longer fit the declaration: call a
  // declaration of their types, named the same, through the module.
  std::vector<Type *> ArgumentTypes;
  for (Value *V : Arguments)
    ArgumentTypes.push_back(V->getType());
  FunctionCallee Callee = Builtin;
  if (ArgumentTypes != Parameters) {
    Builtin->setName(Mangled + ".declared");
    Callee = M.getOrInsertFunction(Mangled, FunctionType::get(Result, ArgumentTypes, false));
  }
  callAndKeep(B, Callee, Arguments);
  B.CreateRetVoid();
  if (verifyModule(M, nullptr))
    return 0;

  clcc::TrivialBifsOptions Options;
  Options.CoreId = Input.ConsumeBool() ? clcc::P21CoreId : 0xd0000;
  legacy::PassManager Manager;
  Manager.add(new clcc::RewriteTrivialBifsPass(Options));
  runAndVerify(Manager, M);
  return 0;
}

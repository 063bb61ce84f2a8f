//===- IntrinsicBifsFuzzer.cpp - Intrinsic built-in calls of any shape ----===//
//
// Application IR reaches the native math and intrinsic built-in replacement:
// a name may demangle to any parameter codes, and a declaration's types and
// arity may disagree with its name and with the intrinsic's signature. The
// bytes pick a built-in name (a row of the table, a math name, a near miss),
// the parameter codes of its mangled name, the argument and result types
// (scalars, vectors of 1 to 16 elements, pointers in address spaces 0 to 4),
// globals already holding an intrinsic's or a native_ name, and whether the
// native math replacement runs first. Both passes must leave a module that
// verifies.
//
//===----------------------------------------------------------------------===//

#include "clcc/ReplaceIntrinsicBifsPass.h"
#include "clcc/ReplaceMathBifsPass.h"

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

const char *const OtherNames[] = {"sin",   "cos",      "tan",    "sincos", "native_tan", "fract", "mix", "maxx",
                                  "clam",  "frexpf",   "bitsel", "__sarvoth_rotat", "zov_", "native_",  "half_"};
const char *const Suffixes[] = {"", "", "", "", "", "x", "_", ".v4"};
const char *const Codes[] = {"c",     "h",       "s",       "t",        "i",       "j",    "l",     "m",
                             "f",     "d",       "Dh",      "Dv2_i",    "Dv3_c",   "Dv4_j", "Dv16_h", "Dv2_f",
                             "Dv4_f", "PU3AS1i", "PU3AS4i", "Pi",       "Pl",      "PDv2_i", "S_",   "v"};
// Names a module may already hold: intrinsics the rewrites declare, and
// native_ forms the math replacement renames to.
const char *const Taken[] = {"llvm.sarvoth.maxs.i32",       "llvm.sarvoth.fmax.f32",     "llvm.fabs.f32",
                             "llvm.ctpop.i32",              "llvm.sarvoth.frexpe.i32.f32", "llvm.sarvoth.frexpm.f32",
                             "llvm.sarvoth.bitselect.i16",  "llvm.sarvoth.bitselect.i32", "llvm.sarvoth.sin.fast.f32",
                             "llvm.sarvoth.get.global.id",  "_Z10native_sinf",           "_Z10native_logf",
                             "_Z11native_sqrtDv4_f",        "_Z10native_cosd"};

std::string pickName(FuzzedDataProvider &Input) {
  if (Input.ConsumeBool()) {
    llvm::ArrayRef<clcc::IntrinsicBifEntry> Table = clcc::getIntrinsicBifTable();
    return Table[Input.ConsumeIntegralInRange<size_t>(0, Table.size() - 1)].Name;
  }
  return Input.PickValueInArray(OtherNames);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  M.setDataLayout(clcc::fuzzing::GpuDataLayout32);
  M.setTargetTriple("sarvoth32");

  std::string Plain = pickName(Input) + Input.PickValueInArray(Suffixes);
  // "__" names are their own plain names.
  const std::string Mangled = pickMangledName(Input, Plain, Codes, 4);
  std::vector<Type *> Parameters;
  Type *Result;
  pickSignature(Input, Context, 6, Parameters, Result);

  for (unsigned I = 0, N = Input.ConsumeIntegralInRange(0, 2); I < N; ++I) {
    const char *Name = Input.PickValueInArray(Taken);
    if (M.getNamedValue(Name))
      continue;
    if (Input.ConsumeBool())
      new GlobalVariable(M, Type::getInt32Ty(Context), false, GlobalValue::ExternalLinkage, nullptr, Name);
    else
      Function::Create(FunctionType::get(pickType(Input, Context), {pickType(Input, Context)}, false),
                       GlobalValue::ExternalLinkage, Name, M);
  }
  // The built-in's name may itself be taken: the call then goes through the
  // existing function, whatever its type.
  if (M.getNamedValue(Mangled))
    return 0;

  Function *Builtin = Function::Create(FunctionType::get(Result, Parameters, false), GlobalValue::ExternalLinkage,
                                       Mangled, M);
  Function *Kernel = Function::Create(FunctionType::get(Type::getVoidTy(Context), Parameters, false),
                                      GlobalValue::ExternalLinkage, "k", M);
  IRBuilder<> B(BasicBlock::Create(Context, "entry", Kernel));
  std::vector<Value *> Arguments;
  for (Argument &Arg : Kernel->args())
    Arguments.push_back(Input.ConsumeIntegralInRange(0, 4) == 0 ? Constant::getNullValue(Arg.getType())
                                                                 : static_cast<Value *>(&Arg));
  for (unsigned I = 0, N = Input.ConsumeIntegralInRange(1, 3); I < N; ++I)
    callAndKeep(B, Builtin, Arguments);
  B.CreateRetVoid();
  if (verifyModule(M, nullptr))
    return 0;

  legacy::PassManager Manager;
  if (Input.ConsumeBool())
    Manager.add(new clcc::ReplaceMathBifsPass());
  Manager.add(new clcc::ReplaceIntrinsicBifsPass());
  runAndVerify(Manager, M);
  return 0;
}

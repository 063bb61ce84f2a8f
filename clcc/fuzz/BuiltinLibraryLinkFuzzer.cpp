//===- BuiltinLibraryLinkFuzzer.cpp - Program calls of any width and type -===//
//
// Program-binary IR reaches the built-in library link with any declarations.
// The bytes declare up to four built-ins: names of the library's functions
// and width templates (or near misses) with vector widths 0 to 20 in their
// mangled parameters ("Dv<n>_") or intrinsic suffixes (".v<n>"), sometimes
// two widths in one name, and types that follow the name or disagree with
// it. A kernel calls them, directly or through a cast, and the module is
// linked, sometimes twice. Both the program and the library must verify.
//
//===----------------------------------------------------------------------===//

#include "../tests/BuiltinLibraryFixture.h"

#include "clcc/BuiltinLibraryLinker.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace llvm;

namespace {

const char *const Names[] = {"degrees",  "absdegre", "dot",          "rampup",          "swizzle",
                             "undefined", "absent",  "lookup",       "lookup2",         "add_sat",
                             "get_work_dim", "get_global_size", "get_image_width", "degree", "missing"};
const char *const Elements[] = {"f", "i", "j", "h", "d", "Dh"};
const char *const Intrinsics[] = {"llvm.fabs.v", "llvm.sarvoth.sin.v", "llvm.fma.v"};

Type *elementType(LLVMContext &Context, StringRef Code) {
  if (Code == "f")
    return Type::getFloatTy(Context);
  if (Code == "d")
    return Type::getDoubleTy(Context);
  if (Code == "Dh")
    return Type::getHalfTy(Context);
  if (Code == "h")
    return Type::getInt8Ty(Context);
  return Type::getInt32Ty(Context);
}

/// A parameter: a vector of 0 to 20 elements in the name, and a type that
/// mostly follows it.
struct Parameter {
  std::string Code;
  Type *Ty;
};

Parameter pickParameter(FuzzedDataProvider &Input, LLVMContext &Context) {
  const char *Element = Input.PickValueInArray(Elements);
  const unsigned Width = Input.ConsumeIntegralInRange(0, 20);
  Parameter P;
  P.Code = Width == 0 && Input.ConsumeBool() ? std::string(Element) : "Dv" + std::to_string(Width) + "_" + Element;
  Type *Scalar = elementType(Context, Input.ConsumeIntegralInRange(0, 5) == 0 ? Input.PickValueInArray(Elements) : Element);
  unsigned TypeWidth = Input.ConsumeIntegralInRange(0, 7) == 0 ? Input.ConsumeIntegralInRange(0, 20) : Width;
  P.Ty = TypeWidth == 0 ? Scalar : FixedVectorType::get(Scalar, TypeWidth);
  if (Input.ConsumeIntegralInRange(0, 9) == 0)
    P.Ty = PointerType::get(P.Ty, Input.ConsumeIntegralInRange(0, 2));
  return P;
}

void declareAndCall(FuzzedDataProvider &Input, Module &M, IRBuilder<> &B) {
  LLVMContext &Context = M.getContext();
  std::string Name;
  std::vector<Type *> Types;
  Type *Result = nullptr;
  if (Input.ConsumeIntegralInRange(0, 4) == 0) {
    // An intrinsic-style name with a ".v" width.
    Parameter P = pickParameter(Input, Context);
    const unsigned Width = Input.ConsumeIntegralInRange(0, 20);
    Name = std::string(Input.PickValueInArray(Intrinsics)) + std::to_string(Width) + "f32";
    Types.push_back(P.Ty);
    Result = P.Ty;
  } else {
    const std::string Plain = Input.PickValueInArray(Names);
    Name = "_Z" + std::to_string(Plain.size()) + Plain;
    for (unsigned I = 0, N = Input.ConsumeIntegralInRange(0, 3); I < N; ++I) {
      Parameter P = pickParameter(Input, Context);
      Name += I > 0 && Input.ConsumeBool() ? "S_" : P.Code;
      Types.push_back(I > 0 && Input.ConsumeBool() ? Types.front() : P.Ty);
    }
    if (Types.empty())
      Name += "v";
    Result = Types.empty() || Input.ConsumeIntegralInRange(0, 5) == 0 ? Type::getInt32Ty(Context) : Types.front();
  }
  if (Input.ConsumeIntegralInRange(0, 9) == 0)
    Result = Type::getVoidTy(Context);

  FunctionType *Ty = FunctionType::get(Result, Types, false);
  FunctionCallee Callee = M.getOrInsertFunction(Name, Ty);
  // A name the module already holds with another type gives a cast: a call
  // through a cast, which the link leaves alone.
  std::vector<Value *> Arguments;
  for (Type *Argument : Types)
    Arguments.push_back(Input.ConsumeBool() ? UndefValue::get(Argument) : Constant::getNullValue(Argument));
  if (Input.ConsumeIntegralInRange(0, 9) == 0) {
    auto *Cast = FunctionType::get(Type::getVoidTy(Context), {}, false);
    B.CreateCall(Cast, ConstantExpr::getPointerCast(cast<Constant>(Callee.getCallee()), Cast->getPointerTo()));
    return;
  }
  B.CreateCall(Callee, Arguments);
}

bool verifies(const Module &M) {
  if (!verifyModule(M, &errs()))
    return true;
  M.print(errs(), nullptr);
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  M.setDataLayout("e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
  M.setTargetTriple("sarvoth32");
  // The program's image type, when there is one, comes before the library.
  if (Input.ConsumeBool())
    StructType::create(Context, "opencl.image2d_ro_t");
  clcc::LazyLibrary Library(Context);
  if (!Library.get())
    std::abort();

  Function *Kernel = Function::Create(FunctionType::get(Type::getVoidTy(Context), false), GlobalValue::ExternalLinkage,
                                      "k", M);
  IRBuilder<> B(BasicBlock::Create(Context, "entry", Kernel));
  for (unsigned I = 0, N = Input.ConsumeIntegralInRange(1, 4); I < N; ++I)
    declareAndCall(Input, M, B);
  B.CreateRetVoid();
  if (verifyModule(M, nullptr))
    return 0;

  for (unsigned Link = 0, Links = Input.ConsumeIntegralInRange(1, 2); Link < Links; ++Link) {
    clcc::linkBuiltinLibrary(M, *Library);
    if (!verifies(M))
      std::abort();
  }
  if (Error E = Library->materializeAll()) {
    errs() << toString(std::move(E)) << "\n";
    std::abort();
  }
  if (!verifies(*Library))
    std::abort();
  return 0;
}

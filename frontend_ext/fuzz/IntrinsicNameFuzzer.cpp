//===- IntrinsicNameFuzzer.cpp - GPU intrinsic names from outside IR ------===//
//
// Function names and declaration types come from modules the application
// hands in. The input is tried as a name; then its bytes build an intrinsic
// choice and a list of types. Every name the lookup accepts for a matching
// declaration must mangle back to itself, and every name the catalogue
// makes must look up to its intrinsic.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"

#include "vesk_fuzz_bytes.h"

#include <cstdint>
#include <cstdlib>

using namespace llvm;
namespace gi = fext::gpuintr;

namespace {

using vesk_fuzz::ByteReader;

Type *makeType(LLVMContext &Ctx, ByteReader &In, unsigned Depth) {
  uint8_t B = In.next();
  if (Depth > 4)
    B %= 7;
  switch (B % 11) {
  case 0: return Type::getInt1Ty(Ctx);
  case 1: return Type::getInt8Ty(Ctx);
  case 2: return Type::getInt32Ty(Ctx);
  case 3: return Type::getInt64Ty(Ctx);
  case 4: return Type::getHalfTy(Ctx);
  case 5: return Type::getFloatTy(Ctx);
  case 6: return Type::getDoubleTy(Ctx);
  case 7: {
    Type *Element = makeType(Ctx, In, Depth + 1);
    return FixedVectorType::isValidElementType(Element) ? FixedVectorType::get(Element, 1 + In.next() % 8)
                                                        : Element;
  }
  case 8: {
    Type *Pointee = makeType(Ctx, In, Depth + 1);
    return PointerType::isValidElementType(Pointee) ? PointerType::get(Pointee, In.next() % 5) : Pointee;
  }
  case 9: {
    Type *A = makeType(Ctx, In, Depth + 1), *B2 = makeType(Ctx, In, Depth + 1);
    return StructType::get(Ctx, {A, B2});
  }
  default: {
    Type *Member = makeType(Ctx, In, Depth + 1);
    return StructType::create(Ctx, {Member}, In.next() % 2 ? "struct.s" : "struct.a.s");
  }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  StringRef Text(reinterpret_cast<const char *>(Data), Size);
  gi::ID Named = gi::lookupName(Text);
  gi::lookupName(("llvm.sarvoth." + Text).str());

  LLVMContext Ctx;
  Module M("fuzz", Ctx);
  ByteReader In{Data, Size};
  unsigned Choice = (unsigned(In.next()) << 8 | In.next()) % gi::NumGpuIntrinsics;
  gi::ID Id = gi::ID(gi::FirstGpuIntrinsic + Choice);
  SmallVector<Type *, 3> Overloads;
  for (unsigned I = 0; I != gi::getNumOverloads(Id); ++I)
    Overloads.push_back(makeType(Ctx, In, 0));
  if (Function *F = gi::getDeclaration(M, Id, Overloads)) {
    if (gi::getIntrinsicID(*F) != Id || !gi::isValidDeclaration(*F))
      abort();
  }

  // The input as the name of a declaration with a type built from the rest.
  if (Named != gi::NotGpuIntrinsic) {
    SmallVector<Type *, 3> Params;
    unsigned Count = In.next() % 6;
    for (unsigned I = 0; I != Count; ++I) {
      Type *Param = makeType(Ctx, In, 0);
      if (FunctionType::isValidArgumentType(Param))
        Params.push_back(Param);
    }
    Type *Result = makeType(Ctx, In, 0);
    if (!FunctionType::isValidReturnType(Result))
      return 0;
    FunctionType *FT = FunctionType::get(Result, Params, In.next() & 1);
    Function *F = Function::Create(FT, GlobalValue::ExternalLinkage, Text, M);
    if (F->getName() != Text)
      return 0; // the module renamed it around an earlier global
    SmallVector<Type *, 3> Matched;
    if (gi::isValidDeclaration(*F) &&
        (!gi::matchSignature(Named, FT, Matched) || gi::getName(Named, Matched, &M, FT) != Text))
      abort();
  }
  return 0;
}

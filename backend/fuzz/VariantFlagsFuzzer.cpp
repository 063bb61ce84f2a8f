//===- VariantFlagsFuzzer.cpp - The target variant flag reader ------------===//
//
// Program binaries carry "target_variants_flags". Whatever the text, the
// reader returns, reads at most one word per "$"-separated piece, and the
// words it read, written back, read back unchanged with the same mask.
//
//===----------------------------------------------------------------------===//

#include "ShaderMetadata.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <cstdint>
#include <cstdlib>

using namespace llvm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  StringRef Text(reinterpret_cast<const char *>(Data), Size);
  LLVMContext Context;
  Module M("fuzz", Context);
  Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Context), false), GlobalValue::ExternalLinkage,
                                 "f", M);
  F->setMetadata("target_variants_flags", MDTuple::get(Context, {MDString::get(Context, Text)}));

  GlobalShaderMD MD(*F);
  SmallVector<uint64_t, 8> Words;
  parseTargetVariantsFlags(MD, Words);
  if (Words.size() > Text.count('$') + 1)
    std::abort();
  uint64_t Mask = 0;
  for (uint64_t Word : Words)
    Mask |= Word;
  if (getTargetVariantsMask(MD) != Mask)
    std::abort();

  if (!Words.empty()) {
    setTargetVariantsFlags(MD, Words);
    SmallVector<uint64_t, 8> Again;
    parseTargetVariantsFlags(MD, Again);
    if (Again != Words)
      std::abort();
  }
  return 0;
}

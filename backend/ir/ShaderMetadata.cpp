//===- ShaderMetadata.cpp - Shader metadata read by the back end ----------===//

#include "ShaderMetadata.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;

/// The first operand of the node attached to F under Kind, or null.
static const Metadata *firstAttachedOperand(const Function &F, StringRef Kind) {
  const MDNode *Node = F.getMetadata(Kind);
  if (!Node || Node->getNumOperands() == 0)
    return nullptr;
  return Node->getOperand(0).get();
}

uint32_t llvm::getFunctionFeatureSet(const Function &F) {
  const auto *CM = dyn_cast_or_null<ConstantAsMetadata>(firstAttachedOperand(F, "feature_set"));
  if (!CM)
    return 0;
  const auto *CI = dyn_cast<ConstantInt>(CM->getValue());
  if (!CI || CI->getBitWidth() > 64)
    return 0;
  return uint32_t(CI->getZExtValue());
}

uint32_t llvm::collectModuleFeatures(const Module &M, ArrayRef<unsigned> Features) {
  uint32_t Wanted = 0;
  for (unsigned Feature : Features)
    if (Feature < 29)
      Wanted |= 1u << Feature;
  uint32_t Present = 0;
  for (const Function &F : M)
    Present |= getFunctionFeatureSet(F);
  return Present & Wanted;
}

void llvm::parseVariantFlagWords(StringRef Text, SmallVectorImpl<uint64_t> &Words) {
  // Text is "$0x..$0x..": what follows each "$" is one word.
  SmallVector<StringRef, 8> Parts;
  Text.split(Parts, '$');
  for (size_t I = 1; I < Parts.size(); ++I) {
    StringRef Digits = Parts[I];
    if (!Digits.consume_front("0x") || Digits.empty() || Digits.size() > 16 ||
        !all_of(Digits, isHexDigit))
      continue;
    uint64_t Word = 0;
    for (char C : Digits)
      Word = Word << 4 | hexDigitValue(C);
    Words.push_back(Word);
  }
}

void llvm::parseTargetVariantsFlags(const Function &F, SmallVectorImpl<uint64_t> &Words) {
  if (const auto *S = dyn_cast_or_null<MDString>(firstAttachedOperand(F, "target_variants_flags")))
    parseVariantFlagWords(S->getString(), Words);
}

uint64_t llvm::getTargetVariantsMask(const Function &F) {
  SmallVector<uint64_t, 4> Words;
  parseTargetVariantsFlags(F, Words);
  uint64_t Mask = 0;
  for (uint64_t Word : Words)
    Mask |= Word;
  return Mask;
}

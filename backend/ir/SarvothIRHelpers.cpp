//===- SarvothIRHelpers.cpp - IR helpers shared by the back end -----------===//

#include "SarvothIRHelpers.h"

#include "llvm/IR/Metadata.h"

using namespace llvm;

bool llvm::isInNamedMDList(const Value *V, const NamedMDNode *List) {
  if (!List)
    return false;
  for (const MDNode *Node : List->operands()) {
    if (!Node || Node->getNumOperands() == 0)
      continue;
    if (const auto *VM = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0).get()))
      if (VM->getValue() == V)
        return true;
  }
  return false;
}

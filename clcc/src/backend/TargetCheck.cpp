//===- TargetCheck.cpp - Target triples and their data layouts ------------===//

#include "clcc/TargetCheck.h"

#include "llvm/IR/DataLayout.h"
#include "llvm/Support/Error.h"

using namespace llvm;

namespace clcc {

namespace {

// Accepts a module's data layout only if the triple matches a table row exactly and the row's
// layout, once parsed, equals it; an unlisted triple is refused.
struct TargetLayout {
  StringLiteral Triple;
  StringLiteral Layout;
};

const TargetLayout TargetLayouts[] = {
    {"opencl64", "e-i64:64-i128:128-i256:256-i512:512-i1024:1024-i24:32-i48:64-i96:128-i192:256-n8:16:32:64"},
    {"sarvoth", "e-m:e-i64:64-i128:128-n8:16:32:64"},
    {"sarvoth---qvb2", "e-m:e-i64:64-i128:128-n8:16:32:64"},
    {"sarvoth32", "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"},
    {"sarvoth32---qvb2", "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"},
};

} // namespace

bool checkTargetDataLayout(StringRef Triple, const DataLayout &Layout) {
  for (const TargetLayout &Row : TargetLayouts) {
    if (Row.Triple != Triple)
      continue;
    Expected<DataLayout> Expected = DataLayout::parse(Row.Layout);
    if (!Expected) {
      // An Expected in the error state must have its error taken, or LLVM's checked builds abort
      // when it is destroyed.
      consumeError(Expected.takeError());
      return false;
    }
    return *Expected == Layout;
  }
  return false;
}

} // namespace clcc

//===- TargetCheck.h - Target triples and their data layouts ----*- C++ -*-===//

#ifndef CLCC_TARGETCHECK_H
#define CLCC_TARGETCHECK_H

#include "llvm/ADT/StringRef.h"

namespace llvm {
class DataLayout;
} // namespace llvm

namespace clcc {

/// Whether Triple is one of the compiler's target names and Layout the data
/// layout that belongs to it. The triple is compared as a whole.
bool checkTargetDataLayout(llvm::StringRef Triple, const llvm::DataLayout &Layout);

} // namespace clcc

#endif // CLCC_TARGETCHECK_H

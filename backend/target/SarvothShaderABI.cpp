//===- SarvothShaderABI.cpp - The process-wide shader ABI object ----------===//

#include "SarvothShaderABI.h"

using namespace llvm;

SarvothShaderABI::~SarvothShaderABI() = default;

SarvothShaderABI &llvm::getSarvothShaderABI() {
  // A function-local static is made once even when compilations on several
  // threads ask at the same time; the object is never destroyed, so a
  // compilation running while the process exits still finds it.
  static SarvothShaderABI *const Object = new SarvothShaderABI();
  return *Object;
}

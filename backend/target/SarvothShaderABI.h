//===- SarvothShaderABI.h - The process-wide shader ABI object ---*- C++ -*-===//
//
// The shader ABI object carries the variable-argument conventions of the
// target lowering. It has no state besides its virtual table, so one object
// serves every compilation in the process; it is made on first use and never
// destroyed. The frame lowering makes sure it exists for functions that ask.
//
//===----------------------------------------------------------------------===//

#ifndef VESK_BACKEND_SARVOTHSHADERABI_H
#define VESK_BACKEND_SARVOTHSHADERABI_H

namespace llvm {

class SarvothShaderABI {
public:
  virtual ~SarvothShaderABI();
};

/// Returns the process-wide shader ABI object, creating it on the first call
/// from any thread.
SarvothShaderABI &getSarvothShaderABI();

} // namespace llvm

#endif

//===- SarvothTargetInfo.h - The GPU's two target records -------*- C++ -*-===//

#ifndef SARVOTH_TARGETINFO_SARVOTHTARGETINFO_H
#define SARVOTH_TARGETINFO_SARVOTHTARGETINFO_H

namespace llvm {
class Target;

/// GPU code with 64-bit pointers ("sarvoth").
Target &getTheSarvothTarget();
/// GPU code with 32-bit pointers ("sarvoth32").
Target &getTheSarvoth32Target();
} // namespace llvm

extern "C" void LLVMInitializeSarvothTargetInfo();

#endif

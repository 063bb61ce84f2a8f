//===- SarvothMCAsmInfo.h - Assembly syntax of the GPU ----------*- C++ -*-===//

#ifndef SARVOTH_MCTARGETDESC_SARVOTHMCASMINFO_H
#define SARVOTH_MCTARGETDESC_SARVOTHMCASMINFO_H

#include "llvm/MC/MCAsmInfo.h"

namespace llvm {
class Triple;

/// Comments start with ";", private symbols with ".L"; `.type` and `.size`
/// are written unless the output is the QVB2 container.
class SarvothMCAsmInfo : public MCAsmInfo {
public:
  explicit SarvothMCAsmInfo(const Triple &TT);
};
} // namespace llvm

#endif

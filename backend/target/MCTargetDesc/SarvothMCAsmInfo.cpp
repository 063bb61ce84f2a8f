//===- SarvothMCAsmInfo.cpp - Assembly syntax of the GPU ------------------===//

#include "SarvothMCAsmInfo.h"

#include "frontend_ext/GpuTriple.h"

using namespace llvm;

SarvothMCAsmInfo::SarvothMCAsmInfo(const Triple &TT) {
  CommentString = ";";
  PrivateGlobalPrefix = ".L";
  PrivateLabelPrefix = ".L";
  // LLVM's triple model does not know the container format: ask the
  // compiler's own classifier of the triple text.
  HasDotTypeDotSizeDirective =
      fext::GpuTriple(TT.str()).getObjectFormat() != fext::GpuObjectFormat::QVB2;
}

//===- SarvothMCAsmInfo.cpp - Assembly syntax of the GPU ------------------===//

#include "SarvothMCAsmInfo.h"

#include "frontend_ext/GpuTriple.h"

using namespace llvm;

SarvothMCAsmInfo::SarvothMCAsmInfo(const Triple &TT) {
  CommentString = ";";
  PrivateGlobalPrefix = ".L";
  PrivateLabelPrefix = ".L";
  // LLVM's triple model does not know the container format: ask the
  // compiler's own classifier of the environment, which names QVB2 alone.
  HasDotTypeDotSizeDirective =
      fext::parseGpuObjectFormat(TT.getEnvironmentName()) != fext::GpuObjectFormat::QVB2;
}

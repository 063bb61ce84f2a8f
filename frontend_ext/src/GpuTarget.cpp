//===- GpuTarget.cpp - The GPU's front-end target description -------------===//

#include "frontend_ext/GpuTarget.h"

#include "clang/Basic/TargetInfo.h"

namespace fext {

namespace {

/// The atomic widths are protected members of TargetInfo; a derived class may
/// name them, and the member pointers it forms apply to any TargetInfo.
class TargetAtomicWidths : public clang::TargetInfo {
public:
  static void set(clang::TargetInfo &Target, unsigned Promote, unsigned Inline) {
    Target.*(&TargetAtomicWidths::MaxAtomicPromoteWidth) = static_cast<unsigned char>(Promote);
    Target.*(&TargetAtomicWidths::MaxAtomicInlineWidth) = static_cast<unsigned char>(Inline);
  }
};

} // namespace

void adjustGpuTarget(clang::TargetInfo &Target) {
  TargetAtomicWidths::set(Target, GpuMaxAtomicWidth, GpuMaxAtomicWidth);
}

std::string getGpuTargetMacros(GpuArch Arch) {
  const GpuArchInfo *Info = getGpuArchInfo(Arch);
  if (!Info)
    return {};
  std::string Name = Info->CpuMacroName;
  std::string Text = "#define __" + Name + " 1\n#define __" + Name + "__ 1\n";
  for (const char *Extra : Info->ExtraMacros)
    if (Extra)
      Text += std::string("#define ") + Extra + " 1\n";
  return Text;
}

} // namespace fext

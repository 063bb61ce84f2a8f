//===- GpuTriple.cpp - The GPU's target triples ---------------------------===//

#include "frontend_ext/GpuTriple.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringSwitch.h"

using namespace llvm;

namespace fext {

namespace {

// One row for each GPU architecture, found by linear search; GpuArch::Unknown has no row, which is
// how the lookups tell foreign architectures apart. The two null strings of the opencl64 row mean
// that it has no type prefix and can't be found by a back-end name.
const GpuArchInfo ArchTable[] = {
    {GpuArch::OpenCL64,
     "opencl64",
     nullptr,
     nullptr,
     64,
     "e-p:64:64:64-i1:8:8-i8:8:8-i16:16:16-i32:32:32-i64:64:64-i128:128:128-i256:256:256-i512:512:512-"
     "i1024:1024:1024-i24:32:32-i48:64:64-i96:128:128-i192:256:256-n8:16:32:64",
     "opencl64",
     {"__OPENCL64__", nullptr}},
    {GpuArch::Sarvoth,
     "sarvoth",
     "sarvoth",
     "sarvoth",
     64,
     "e-m:e-i64:64-i128:128-n8:16:32:64",
     "sarvoth",
     {"sarvoth_", "__SARVOTH__"}},
    {GpuArch::Sarvoth32,
     "sarvoth32",
     "sarvoth",
     "sarvoth32",
     32,
     "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64",
     "sarvoth",
     {"sarvoth_", "__SARVOTH__"}},
};

// Indexed by the numeric value of GpuObjectFormat, so the order here must follow that enumeration.
const char *const FormatNames[] = {"", "coff", "elf", "macho", "qvb2"};

// Formats of LLVM's without a counterpart here, such as Wasm, become Unknown.
GpuObjectFormat fromUpstream(Triple::ObjectFormatType Format) {
  switch (Format) {
  case Triple::COFF:
    return GpuObjectFormat::COFF;
  case Triple::ELF:
    return GpuObjectFormat::ELF;
  case Triple::MachO:
    return GpuObjectFormat::MachO;
  default:
    return GpuObjectFormat::Unknown;
  }
}

} // namespace

const GpuArchInfo *getGpuArchInfo(GpuArch Arch) {
  for (const GpuArchInfo &Info : ArchTable)
    if (Info.Arch == Arch)
      return &Info;
  return nullptr;
}

// The match is exact and respects case: "sarvoth32" is found, "Sarvoth32" is not.
GpuArch parseGpuArch(StringRef ArchName) {
  for (const GpuArchInfo &Info : ArchTable)
    if (ArchName == Info.Name)
      return Info.Arch;
  return GpuArch::Unknown;
}

GpuArch getGpuArchForBackendName(StringRef Name) {
  for (const GpuArchInfo &Info : ArchTable)
    if (Info.BackendName && Name == Info.BackendName)
      return Info.Arch;
  return GpuArch::Unknown;
}

// Only the end of the name is compared, so a format may follow an environment: "gnu-elf" gives
// ELF.
GpuObjectFormat parseGpuObjectFormat(StringRef EnvironmentName) {
  return StringSwitch<GpuObjectFormat>(EnvironmentName)
      .EndsWith("coff", GpuObjectFormat::COFF)
      .EndsWith("elf", GpuObjectFormat::ELF)
      .EndsWith("macho", GpuObjectFormat::MachO)
      .EndsWith("qvb2", GpuObjectFormat::QVB2)
      .Default(GpuObjectFormat::Unknown);
}

StringRef getGpuObjectFormatName(GpuObjectFormat Format) { return FormatNames[static_cast<unsigned>(Format)]; }

GpuTriple::GpuTriple(const Twine &Text) : Base(Text) { classify(); }

// Derives Arch and Format from Base, and has to run again after each change to Base. A "qvb2"
// suffix wins for any architecture, since LLVM's Triple does not know that format. Otherwise a
// foreign architecture takes LLVM's answer, while a GPU one takes the named format or a default by
// operating system: "sarvoth-unknown-unknown" ends up as ELF.
void GpuTriple::classify() {
  Arch = parseGpuArch(Base.getArchName());
  GpuObjectFormat Parsed = parseGpuObjectFormat(Base.getEnvironmentName());
  if (Parsed == GpuObjectFormat::QVB2) {
    Format = Parsed;
    return;
  }
  if (Arch == GpuArch::Unknown) {
    Format = fromUpstream(Base.getObjectFormat());
    return;
  }
  if (Parsed != GpuObjectFormat::Unknown) {
    Format = Parsed;
    return;
  }
  // The compiler's architectures take the default of LLVM's unknown one.
  if (Base.isOSDarwin())
    Format = GpuObjectFormat::MachO;
  else if (Base.isOSWindows())
    Format = GpuObjectFormat::COFF;
  else
    Format = GpuObjectFormat::ELF;
}

StringRef GpuTriple::getArchTypeName() const {
  if (const GpuArchInfo *Info = getGpuArchInfo(Arch))
    return Info->Name;
  return Triple::getArchTypeName(Base.getArch());
}

const char *GpuTriple::getArchTypePrefix() const {
  if (const GpuArchInfo *Info = getGpuArchInfo(Arch))
    return Info->Prefix;
  StringRef Prefix = Triple::getArchTypePrefix(Base.getArch());
  // An empty prefix becomes null, matching the rows of the table that have none.
  return Prefix.empty() ? nullptr : Prefix.data();
}

bool GpuTriple::isArch64Bit() const {
  if (const GpuArchInfo *Info = getGpuArchInfo(Arch))
    return Info->PointerWidth == 64;
  return Base.isArch64Bit();
}

bool GpuTriple::isArch32Bit() const {
  if (const GpuArchInfo *Info = getGpuArchInfo(Arch))
    return Info->PointerWidth == 32;
  return Base.isArch32Bit();
}

bool GpuTriple::isArch16Bit() const { return Arch == GpuArch::Unknown && Base.isArch16Bit(); }

// Every GPU architecture counts as little endian; LLVM is asked only about the others.
bool GpuTriple::isLittleEndian() const { return Arch != GpuArch::Unknown || Base.isLittleEndian(); }

// NewArch matters only when this triple is a GPU one; a foreign triple goes through Upstream
// instead. A NewArch without a table row turns the architecture into LLVM's unknown one.
GpuTriple GpuTriple::withArch(GpuArch NewArch, Triple (Triple::*Upstream)() const) const {
  GpuTriple Result = *this;
  if (Arch == GpuArch::Unknown) {
    Result.Base = (Base.*Upstream)();
  } else if (const GpuArchInfo *Info = getGpuArchInfo(NewArch)) {
    Result.Base.setArchName(Info->Name);
  } else {
    Result.Base.setArch(Triple::UnknownArch);
  }
  Result.classify();
  return Result;
}

GpuTriple GpuTriple::get32BitArchVariant() const {
  // opencl64 has no 32-bit counterpart, so its variant is unknown. For a foreign triple the value
  // chosen here is not used.
  GpuArch Variant = Arch == GpuArch::OpenCL64 ? GpuArch::Unknown : GpuArch::Sarvoth32;
  return withArch(Variant, &Triple::get32BitArchVariant);
}

GpuTriple GpuTriple::get64BitArchVariant() const {
  GpuArch Variant = Arch == GpuArch::OpenCL64 ? GpuArch::OpenCL64 : GpuArch::Sarvoth;
  return withArch(Variant, &Triple::get64BitArchVariant);
}

GpuTriple GpuTriple::getBigEndianArchVariant() const {
  return withArch(GpuArch::Unknown, &Triple::getBigEndianArchVariant);
}

GpuTriple GpuTriple::getLittleEndianArchVariant() const { return withArch(Arch, &Triple::getLittleEndianArchVariant); }

// The environment text is rebuilt from the parsed environment and the new format, so an earlier
// format suffix is replaced, not added to: "gnu-elf" set to QVB2 becomes "gnu-qvb2". If LLVM
// recognises no environment, the format name takes the whole component.
void GpuTriple::setObjectFormat(GpuObjectFormat NewFormat) {
  StringRef Name = getGpuObjectFormatName(NewFormat);
  if (Base.getEnvironment() == Triple::UnknownEnvironment)
    Base.setEnvironmentName(Name);
  else
    Base.setEnvironmentName((Triple::getEnvironmentTypeName(Base.getEnvironment()) + Twine("-") + Name).str());
  classify();
}

bool isGpuTriple(StringRef Text) { return GpuTriple(Text).isGpu(); }

} // namespace fext

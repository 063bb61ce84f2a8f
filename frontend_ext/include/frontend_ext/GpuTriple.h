//===- GpuTriple.h - The GPU's target triples --------------------*- C++ -*-===//
//
// LLVM's triple model knows neither the GPU's architectures nor its container
// format: it reads "sarvoth32---qvb2" as an unknown architecture in an ELF
// file. GpuTriple wraps llvm::Triple and classifies the same text with the
// three architectures of the compiler and the QVB2 object format. Every module
// that asks "is this the GPU" asks it here.
//
//   sarvoth    (45) GPU code with 64-bit pointers
//   sarvoth32  (46) GPU code with 32-bit pointers
//   opencl64   (44) generic 64-bit OpenCL target of the front end; no back end
//
//===----------------------------------------------------------------------===//

#ifndef FRONTEND_EXT_GPUTRIPLE_H
#define FRONTEND_EXT_GPUTRIPLE_H

#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/Triple.h"
#include "llvm/ADT/Twine.h"

#include <string>

namespace fext {

/// The compiler's architectures, numbered after the last architecture LLVM's
/// triple model had when the numbers were fixed. Unknown covers every other
/// architecture.
enum class GpuArch : unsigned { Unknown = 0, OpenCL64 = 44, Sarvoth = 45, Sarvoth32 = 46 };

/// Object formats as the compiler numbers them.
enum class GpuObjectFormat : unsigned { Unknown = 0, COFF = 1, ELF = 2, MachO = 3, QVB2 = 4 };

/// What the compiler knows about one of its architectures.
struct GpuArchInfo {
  GpuArch Arch;
  const char *Name;        ///< architecture component and getArchTypeName
  const char *Prefix;      ///< intrinsic and built-in prefix; null for none
  const char *BackendName; ///< back-end name; null when no back end exists
  unsigned PointerWidth;
  const char *DataLayout;
  const char *CpuMacroName;   ///< base name of the target's predefined macros
  const char *ExtraMacros[2]; ///< more macros defined to 1; null when unused
};

/// The table row of Arch; null for Unknown.
const GpuArchInfo *getGpuArchInfo(GpuArch Arch);

/// The architecture an exact architecture component names.
GpuArch parseGpuArch(llvm::StringRef ArchName);
/// The architecture a back end registers under ("sarvoth", "sarvoth32").
GpuArch getGpuArchForBackendName(llvm::StringRef Name);
/// The object format a fourth component selects by its suffix.
GpuObjectFormat parseGpuObjectFormat(llvm::StringRef EnvironmentName);
llvm::StringRef getGpuObjectFormatName(GpuObjectFormat Format);

class GpuTriple {
public:
  GpuTriple() = default;
  explicit GpuTriple(const llvm::Twine &Text);

  /// True for the two GPU architectures (not for opencl64).
  bool isGpu() const { return Arch == GpuArch::Sarvoth || Arch == GpuArch::Sarvoth32; }
  GpuArch getArch() const { return Arch; }
  GpuObjectFormat getObjectFormat() const { return Format; }
  const llvm::Triple &getTriple() const { return Base; }
  const std::string &str() const { return Base.str(); }

  llvm::StringRef getArchTypeName() const;
  /// Null for opencl64 and for architectures that are not the compiler's.
  const char *getArchTypePrefix() const;

  bool isArch64Bit() const;
  bool isArch32Bit() const;
  bool isArch16Bit() const;
  bool isLittleEndian() const;

  /// The same triple with the architecture's 32-bit, 64-bit, big-endian or
  /// little-endian variant; Unknown architecture when there is none.
  GpuTriple get32BitArchVariant() const;
  GpuTriple get64BitArchVariant() const;
  GpuTriple getBigEndianArchVariant() const;
  GpuTriple getLittleEndianArchVariant() const;

  /// Writes the format's name as the fourth component, after the environment
  /// name and a hyphen when an environment is set.
  void setObjectFormat(GpuObjectFormat NewFormat);

private:
  GpuTriple withArch(GpuArch NewArch, llvm::Triple (llvm::Triple::*Upstream)() const) const;
  void classify();

  llvm::Triple Base;
  GpuArch Arch = GpuArch::Unknown;
  GpuObjectFormat Format = GpuObjectFormat::Unknown;
};

/// "Is this the GPU" for a triple text.
bool isGpuTriple(llvm::StringRef Text);

} // namespace fext

#endif // FRONTEND_EXT_GPUTRIPLE_H

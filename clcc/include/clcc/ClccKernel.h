//===- ClccKernel.h - Compiled kernels and their binaries -------*- C++ -*-===//
//
// A ClccKernel is the compiler's object for one kernel of one program: made
// on the first request for the kernel or when a program binary is loaded, it
// owns the kernel's binaries ("variants"), the last one added being the main
// binary. A ClccBinaryInfo is one binary: its QVB2 bytes, a name, a variant
// tag and the statistics of the generated code.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_CLCCKERNEL_H
#define CLCC_CLCCKERNEL_H

#include "clcc_interface.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class Module;
class raw_ostream;
} // namespace llvm

namespace clcc {

class ClccCompiler;

class ClccBinaryInfo {
public:
  /// A binary that takes over the bytes of Desc: they are released through
  /// Desc's release function, when it has one.
  ClccBinaryInfo(llvm::StringRef Name, const clcc_binary_desc &Desc, llvm::StringRef VariantTag);
  /// A binary holding a private copy of Size bytes; owner words 0.
  static std::unique_ptr<ClccBinaryInfo> create(llvm::StringRef Name, const uint8_t *Bytes, uint32_t Size);
  virtual ~ClccBinaryInfo();

  ClccBinaryInfo(const ClccBinaryInfo &) = delete;
  ClccBinaryInfo &operator=(const ClccBinaryInfo &) = delete;

  clcc_binary_desc getDescriptor() const { return Desc; }
  const std::string &getName() const { return Name; }
  /// Tells variants of one kernel apart; empty for generated code.
  llvm::StringRef getVariantTag() const { return VariantTag; }
  /// Whether this binary can run the launch; every binary here can.
  virtual bool acceptsLaunch(uint64_t ContextWord, const clcc_launch_desc &Launch) const;
  /// The launch as this binary needs it; unchanged here.
  virtual clcc_launch_desc adjustLaunch(uint64_t ContextWord, const clcc_launch_desc &Launch) const;

  /// Fills the statistics from the back end's "sarvoth.static.alt.cycle.count".
  void readStaticStatistics(const llvm::Module &M);
  /// Appends the statistics report.
  void statisticsText(llvm::raw_ostream &OS) const;

  uint32_t WorkRegisters = 0;
  uint32_t UniformRegisters = 0;
  uint32_t Spilling = 0;
  /// A, L, T emitted; A, L, T shortest path; A, L, T longest path.
  float Counts[9] = {};

private:
  std::string Name;
  std::string VariantTag;
  clcc_binary_desc Desc;
  std::unique_ptr<uint8_t[]> OwnBytes;
};

/// The bound value and units of three tuple counts: the largest of
/// max(A, 0), L and T, and the letters of the counts equal to it.
std::string boundUnitsText(float A, float L, float T, float &Bound);

class ClccKernel {
public:
  /// A kernel without binaries; null when the compiler's language is not
  /// OpenCL C.
  static std::unique_ptr<ClccKernel> create(ClccCompiler &Compiler, llvm::StringRef Name,
                                            llvm::StringRef Attributes);
  virtual ~ClccKernel();

  ClccKernel(const ClccKernel &) = delete;
  ClccKernel &operator=(const ClccKernel &) = delete;

  /// Compiles the kernel out of the program module for the GPU and adds the
  /// binary as the main binary. 0, or the status of the failing step: 2, 34
  /// (triple and data layout do not match), 59 (unknown core).
  virtual int generateCode();
  ClccBinaryInfo *getCurrentBinary() const { return Current; }
  /// The main binary; null when there is none.
  ClccBinaryInfo *getBinaryInfo() const { return Main; }
  const std::vector<std::unique_ptr<ClccBinaryInfo>> &getVariants() const { return Binaries; }
  /// Adds a binary that takes over Desc's bytes and makes it the main one.
  /// Null, with nothing taken over, when the kernel has a binary of that tag.
  ClccBinaryInfo *addBinaryVariant(llvm::StringRef Name, const clcc_binary_desc &Desc, llvm::StringRef VariantTag);
  /// The main binary's descriptor and the launch as it adjusts it.
  int getInfo(uint64_t ContextWord, const clcc_launch_desc &Launch, clcc_kernel_info &Info) const;
  /// As getInfo, with the binary chosen for the launch: the main binary when
  /// a global offset is given, else the first other variant that accepts it.
  int selectVariant(uint64_t ContextWord, const clcc_launch_desc &Launch, clcc_kernel_info &Info) const;

  const std::string &getName() const { return Name; }
  /// The kernel's attribute text; "" when none.
  const std::string &getAttributes() const { return Attributes; }
  ClccCompiler &getCompiler() const { return Compiler; }

protected:
  ClccKernel(ClccCompiler &Compiler, llvm::StringRef Name, llvm::StringRef Attributes)
      : Compiler(Compiler), Name(Name.str()), Attributes(Attributes.str()) {}

private:
  void fill(const ClccBinaryInfo &Binary, uint64_t ContextWord, const clcc_launch_desc &Launch,
            clcc_kernel_info &Info) const;

  ClccCompiler &Compiler;
  std::string Name;
  std::string Attributes;
  std::vector<std::unique_ptr<ClccBinaryInfo>> Binaries;
  ClccBinaryInfo *Current = nullptr;
  ClccBinaryInfo *Main = nullptr;
};

/// The product of three work-group sizes, modulo 2^32.
uint32_t getWorkGroupVolume(uint32_t X, uint32_t Y, uint32_t Z);

/// Applies relocation entries to a code buffer with the GPU target's
/// runtime-link routine. 0; 2 when the triple names no GPU target, or when
/// any entry has an unknown kind or a field outside the code, in which case
/// nothing is patched.
using FixupApplier = int (*)(const char *Triple, uint8_t *Code, uint32_t CodeSize, uint64_t SymbolAddress,
                             const clcc_reloc_entry *Entries, uint32_t Count);
int clccApplyFixups(const char *Triple, uint8_t *Code, uint32_t CodeSize, uint64_t SymbolAddress,
                    const clcc_reloc_entry *Entries, uint32_t Count);
/// The applier clcc_apply_relocations calls; tests put their own in place.
FixupApplier getFixupApplier();
void setFixupApplier(FixupApplier Applier);

} // namespace clcc

#endif // CLCC_CLCCKERNEL_H

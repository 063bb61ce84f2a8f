//===- BiflHarness.h - The built-in library run on the host -----*- C++ -*-===//
//
// Runs the bytes that ship: an OpenCL C program is compiled as a build
// compiles it (32-bit pointers), its built-ins are resolved against the
// embedded library by the build's own steps at a chosen core, and the result
// is compiled for the host by LLVM's ORC JIT. Every call of a GPU intrinsic
// is bound to a host function on raw bits: the work-item identifiers and the
// barrier to the work-group runner, the integer instructions to their C
// definitions. An intrinsic the harness does not know fails the build,
// naming it.
//
// Host runs use 64-bit pointers: structures with pointer fields are laid out
// by the host. Memory the program converts to 32-bit words (buffers, the
// work-items' stacks) comes from below 4 GiB.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BIFL_TESTS_BIFLHARNESS_H
#define CLCC_BIFL_TESTS_BIFLHARNESS_H

#include "llvm/ADT/StringRef.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class LLVMContext;
class Module;
namespace orc {
class LLJIT;
} // namespace orc
} // namespace llvm

namespace clcc {
namespace bifl {
namespace test {

/// The embedded library read into Context, with every body or lazily as a
/// compiler context reads it; null, with the test failed, when it cannot be
/// read.
std::unique_ptr<llvm::Module> readEmbeddedLibrary(llvm::LLVMContext &Context, bool Lazy = false);

/// Anonymous memory below 4 GiB, released with the object.
class LowMemory {
public:
  LowMemory() = default;
  LowMemory(const LowMemory &) = delete;
  LowMemory &operator=(const LowMemory &) = delete;
  ~LowMemory();

  /// Size zeroed bytes, page-aligned; null when the system has none left
  /// below 4 GiB.
  void *allocate(size_t Size);
  template <typename T> T *allocate(size_t Count) { return static_cast<T *>(allocate(Count * sizeof(T))); }

private:
  std::vector<std::pair<void *, size_t>> Blocks;
};

/// What a program is built with.
struct ProgramOptions {
  std::string OptionText = "-cl-std=CL2.0";
  uint32_t CoreId = 0;
};

/// A program built against the library and compiled for the host.
class HostProgram {
public:
  HostProgram(llvm::StringRef Source, const ProgramOptions &Options = ProgramOptions());
  ~HostProgram();

  /// Whether the program compiled, linked and bound all its intrinsics; the
  /// reason otherwise.
  bool ok() const { return Jit != nullptr; }
  const std::string &error() const { return Error; }

  /// The address of a function the program defines (an OpenCL C function
  /// that is not overloadable keeps its name); null when it has none.
  void *address(llvm::StringRef Name);
  template <typename Fn> Fn *function(llvm::StringRef Name) { return reinterpret_cast<Fn *>(address(Name)); }

  /// The host storage of an implicit uniform ("__bifl_printf_buffer" and the
  /// others), for the runner to fill before a run; null for other names.
  void *uniform(llvm::StringRef Name);

  /// Writes the implicit uniform Name with the bytes of Value; false, with
  /// the test failed, when the program does not use it.
  template <typename T> bool setUniform(llvm::StringRef Name, const T &Value) {
    void *Storage = uniform(Name);
    if (!Storage) {
      failMissingUniform(Name);
      return false;
    }
    std::memcpy(Storage, &Value, sizeof(T));
    return true;
  }

  /// The GPU intrinsics the program calls, by suffix ("get.local.id.01").
  const std::vector<std::string> &boundIntrinsics() const { return Bound; }

private:
  static void failMissingUniform(llvm::StringRef Name);

  std::unique_ptr<llvm::orc::LLJIT> Jit;
  std::vector<std::string> Bound;
  std::string Error;
};

/// The program of Source built for the core, compiled once per process and
/// source text.
HostProgram &sharedProgram(const char *Source, uint32_t CoreId);

/// The cores the harness tests run at: the default core and P21.
extern const uint32_t TestCores[2];
/// The name of a core in a parameterised test's name.
std::string coreName(uint32_t CoreId);

/// The identifiers of one work-item, as the GPU reports them.
struct WorkItem {
  uint32_t LocalId[3] = {0, 0, 0};
  uint32_t GroupId[3] = {0, 0, 0};
  /// Counted from the start of the job.
  uint32_t GlobalId[3] = {0, 0, 0};
  /// What the segment-base intrinsics answer: the work-group's local memory
  /// as the test placed it, the work-item's stack.
  uint64_t LocalSegmentBase = 0;
  uint64_t PrivateSegmentBase = 0;
};

/// The size of each work-item's stack, its private segment.
constexpr size_t WorkItemStackSize = size_t(1) << 20;

/// Runs Body on one work-group of LocalSize[0] x LocalSize[1] x LocalSize[2]
/// work-items, each on a thread of its own whose stack is below 4 GiB; the
/// intrinsics of the work-item identifiers answer for the calling thread and
/// the barrier waits for all of them. GroupId places the group in the range.
/// False, with the test failed, when the threads cannot be started.
bool runWorkGroup(const uint32_t LocalSize[3], const uint32_t GroupId[3],
                  const std::function<void(const WorkItem &)> &Body, uint64_t LocalSegmentBase = 0);

/// runWorkGroup for a one-dimensional group of N work-items in group 0.
bool runWorkGroup(uint32_t N, const std::function<void(const WorkItem &)> &Body, uint64_t LocalSegmentBase = 0);

/// The value of half bits as a float, and the half nearest a float (ties to
/// even): the arithmetic model's conversions, which the programs' half
/// arithmetic uses too.
float halfToFloat(uint16_t Bits);
uint16_t floatToHalf(float Value);

/// The GPU intrinsics the harness binds to MPFR's correctly rounded values,
/// having no model of their sequences (by suffix, "exp" for llvm.sarvoth.exp).
extern const char *const MpfrStandIns[];
extern const size_t MpfrStandInCount;

/// A setting that scales the number of inputs of the long sweeps:
/// BIFL_TEST_SCALE, 1 when unset or invalid.
uint64_t sweepScale();

} // namespace test
} // namespace bifl
} // namespace clcc

#endif // CLCC_BIFL_TESTS_BIFLHARNESS_H

//===- FuzzPrintfFormat.cpp - printf's formatter on arbitrary input -------===//
//
// An input is a format (its length in the first byte, at most 255 bytes)
// and the argument area that follows. Both end where a page without access
// begins, so a read past the format's NUL or the area's end faults. The
// formatter writes into a ring of 4 KiB and answers 0 or -1; a written text
// moves the position by at most the ring's size. String conversions become
// %S: a fuzzed word is no string address (the tests cover %s). The JIT-compiled
// formatter carries no coverage instrumentation; the seeds in printf_corpus
// give the mutations formats to start from.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

using namespace clcc::bifl::test;

namespace {

const char Source[] = R"(
int __bifl_printf_format(constant char *format, const private uchar *args, uint size);
int format(constant char *f, const private uchar *args, uint size) { return __bifl_printf_format(f, args, size); }
)";

using FormatFn = int(const char *, const uint8_t *, uint32_t);

constexpr uint32_t RingSize = 4096;
constexpr size_t RegionSize = 1 << 16;

/// RegionSize readable bytes followed by a page without access.
uint8_t *guardedRegion() {
  size_t Page = size_t(sysconf(_SC_PAGESIZE));
  void *Base = mmap(nullptr, RegionSize + Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Base == MAP_FAILED || mprotect(static_cast<uint8_t *>(Base) + RegionSize, Page, PROT_NONE) != 0)
    std::abort();
  return static_cast<uint8_t *>(Base);
}

struct State {
  FormatFn *Format = nullptr;
  uint32_t *Header = nullptr;
  uint8_t *FormatRegion = nullptr;
  uint8_t *ArgumentRegion = nullptr;
  LowMemory Memory;
};

State *TheState = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  TheState = new State;
  HostProgram &Program = sharedProgram(Source, TestCores[0]);
  if (!Program.ok()) {
    std::fprintf(stderr, "fuzz_printf_format: %s\n", Program.error().c_str());
    std::abort();
  }
  TheState->Format = Program.function<FormatFn>("format");
  TheState->Header = TheState->Memory.allocate<uint32_t>(2 + RingSize / 4);
  if (!TheState->Format || !TheState->Header)
    std::abort();
  TheState->Header[0] = RingSize;
  Program.setUniform("__bifl_printf_buffer", uint64_t(reinterpret_cast<uintptr_t>(TheState->Header)));
  TheState->FormatRegion = guardedRegion();
  TheState->ArgumentRegion = guardedRegion();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  size_t FormatLength = Data[0];
  if (FormatLength > Size - 1)
    FormatLength = Size - 1;
  const uint8_t *FormatBytes = Data + 1;
  size_t AreaSize = Size - 1 - FormatLength;
  if (AreaSize > RegionSize)
    AreaSize = RegionSize;
  char *Format = reinterpret_cast<char *>(TheState->FormatRegion + RegionSize - FormatLength - 1);
  for (size_t I = 0; I < FormatLength; ++I)
    Format[I] = FormatBytes[I] == 's' ? 'S' : char(FormatBytes[I]);
  Format[FormatLength] = '\0';
  uint8_t *Area = TheState->ArgumentRegion + RegionSize - AreaSize;
  std::memcpy(Area, FormatBytes + FormatLength, AreaSize);
  uint32_t Before = TheState->Header[1];
  int Result = TheState->Format(Format, Area, uint32_t(AreaSize));
  uint32_t Moved = TheState->Header[1] - Before;
  if ((Result != 0 && Result != -1) || Moved > RingSize || (Result == -1 && Moved != 0))
    std::abort();
  return 0;
}

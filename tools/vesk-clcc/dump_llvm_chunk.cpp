//===- dump_llvm_chunk.cpp - A chunk of a program binary, for the tools ---===//
//
// dump_llvm_chunk file.clcc out.bc: writes the bitcode of the container's
// first LLVM chunk, so that the LLVM tools can show it.
// dump_llvm_chunk -binary=N file.clcc out.qvb2: writes the kernel binary of
// the container's N-th QVBX chunk (from 1, in file order), so that vesk-qvb2
// can show it.
// dump_llvm_chunk -kernel=NAME file.clcc out.qvb2: loads the program binary
// through the compiler interface, as the runtime does for
// clCreateProgramWithBinary, asks it for the kernel NAME, as clCreateKernel
// does, and writes the binary it answers.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccContainer.h"
#include "clcc_interface.h"

#include "llvm/ADT/StringRef.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <cstring>
#include <string>

using namespace llvm;

namespace {

// Both chunk kinds begin with two words (a key or the chain's next chunk,
// and one more) before their payload.
constexpr size_t ChunkHeadWords = 2;

int writeChunk(const clcc::ClccContainer &Container, StringRef Tag, unsigned Wanted, const char *Path) {
  unsigned Seen = 0;
  for (uint32_t Index = 1; Index <= Container.getChunkCount(); ++Index) {
    if (Container.getTag(Index) != Tag || ++Seen != Wanted)
      continue;
    ArrayRef<uint8_t> Payload = Container.getBody(Index).drop_front(ChunkHeadWords * 4);
    std::error_code Error;
    raw_fd_ostream OS(Path, Error);
    if (Error)
      return 1;
    OS.write(reinterpret_cast<const char *>(Payload.data()), Payload.size());
    return 0;
  }
  return 1;
}

/// The binary of kernel Name of the program binary Bytes, generated on
/// request by a compiler for the build's default core.
int writeRequestedKernel(StringRef Bytes, const std::string &Name, const char *Path) {
  clcc_context Context = nullptr;
  if (clcc_context_create(&Context, nullptr) != 0)
    return 1;
  clcc_compiler Compiler = nullptr;
  int Status = clcc_compiler_create(1, 32, 0, Context, &Compiler);
  uint32_t Kind = 0;
  clcc_kernel Kernel = nullptr;
  clcc_binary_desc Binary{};
  if (Status == 0)
    Status = clcc_load_binary(Compiler, reinterpret_cast<const uint8_t *>(Bytes.data()),
                              static_cast<uint32_t>(Bytes.size()), &Kind);
  if (Status == 0)
    Status = clcc_get_kernel(Compiler, Name.c_str(), &Kernel);
  if (Status == 0)
    Status = clcc_kernel_get_binary(&Kernel, &Binary);
  if (Status == 0) {
    std::error_code Error;
    raw_fd_ostream OS(Path, Error);
    if (Error)
      Status = 1;
    else
      OS.write(reinterpret_cast<const char *>(Binary.data), Binary.size);
  } else if (Compiler) {
    errs() << clcc_get_build_log(Compiler);
  }
  if (Compiler)
    clcc_compiler_destroy(Compiler);
  clcc_context_destroy(Context);
  return Status == 0 ? 0 : 1;
}

} // namespace

int main(int Argc, char **Argv) {
  if (Argc == 4 && StringRef(Argv[1]).startswith("-kernel=")) {
    auto Buffer = MemoryBuffer::getFile(Argv[2]);
    if (!Buffer)
      return 1;
    return writeRequestedKernel((*Buffer)->getBuffer(), StringRef(Argv[1]).drop_front(strlen("-kernel=")).str(),
                                Argv[3]);
  }
  StringRef Tag = "LLVM";
  unsigned Wanted = 1;
  int First = 1;
  if (Argc == 4) {
    StringRef Option(Argv[1]);
    if (!Option.consume_front("-binary=") || Option.getAsInteger(10, Wanted) || Wanted == 0)
      return 2;
    Tag = "QVBX";
    First = 2;
  } else if (Argc != 3) {
    return 2;
  }
  auto Buffer = MemoryBuffer::getFile(Argv[First]);
  if (!Buffer)
    return 1;
  LLVMContext Context;
  auto Container = clcc::ClccContainer::create(reinterpret_cast<const uint8_t *>((*Buffer)->getBufferStart()),
                                               (*Buffer)->getBufferSize(), Context);
  if (!Container)
    return 1;
  return writeChunk(*Container, Tag, Wanted, Argv[First + 1]);
}

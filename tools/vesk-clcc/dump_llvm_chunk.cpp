//===- dump_llvm_chunk.cpp - The first LLVM chunk of a program binary -----===//
//
// dump_llvm_chunk file.clcc out.bc: writes the bitcode of the container's
// first LLVM chunk, so that the LLVM tools can show it.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccContainer.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

int main(int Argc, char **Argv) {
  if (Argc != 3)
    return 2;
  auto Buffer = MemoryBuffer::getFile(Argv[1]);
  if (!Buffer)
    return 1;
  LLVMContext Context;
  auto Container = clcc::ClccContainer::create(reinterpret_cast<const uint8_t *>((*Buffer)->getBufferStart()),
                                               (*Buffer)->getBufferSize(), Context);
  if (!Container)
    return 1;
  for (uint32_t Index = 1; Index <= Container->getChunkCount(); ++Index) {
    if (Container->getTag(Index) != "LLVM")
      continue;
    ArrayRef<uint8_t> Bitcode = Container->getBody(Index).drop_front(8);
    std::error_code Error;
    raw_fd_ostream OS(Argv[2], Error);
    if (Error)
      return 1;
    OS.write(reinterpret_cast<const char *>(Bitcode.data()), Bitcode.size());
    return 0;
  }
  return 1;
}

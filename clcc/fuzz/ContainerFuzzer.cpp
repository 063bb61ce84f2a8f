//===- ContainerFuzzer.cpp - The program-binary container reader ----------===//
//
// Opens the input as a container and walks everything a loader reaches: the
// views of both pointer widths, every kernel record and variant, every chain
// key, the strings and binary copies, the library record; then writes the
// records it read into a new container and reads that back.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccContainer.h"

#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdlib>

using namespace clcc;
using namespace llvm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static LLVMContext Context;
  auto Container = ClccContainer::create(Data, Size, Context);
  if (!Container)
    return 0;

  auto Writer = ClccContainer::createForWriting(Container->getSourceText(), Context);
  for (uint32_t Width : {32u, 64u}) {
    if (ClccLibraryEntry *Library = Container->getLibrary(1, Width))
      Writer->addLibrary(1, Width, Library->getOptions(), nullptr);
    ClccContainerView *View = Container->getView(1, Width, "*");
    if (!View)
      continue;
    ClccContainerView *Out = Writer->getWriteView(1, Width, View->getOptions());
    for (const std::string &Name : View->getKernelNames()) {
      unsigned Variants = View->countKernelVariants(Name);
      std::string Attributes = View->getKernelAttributes(Name);
      for (unsigned I = 0; I <= Variants; ++I) {
        ClccKernelEntry *Entry = View->findKernel(Name, I);
        if (!Entry)
          continue;
        for (uint32_t Key = 0; Key <= 5; ++Key)
          (void)Entry->getChunkData(Key);
        clcc_binary_desc Binary{};
        if (Entry->getBinary(Binary) == 0) {
          Out->addKernel(Entry->getName(), Entry->getVariantTag(), nullptr, nullptr, nullptr, &Binary,
                         Entry->getAttributes());
          Binary.release(Binary.owner);
        }
      }
      (void)Attributes;
    }
  }
  std::string Bytes;
  raw_string_ostream OS(Bytes);
  Writer->finish(OS);
  if (!ClccContainer::create(reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size(), Context))
    std::abort(); // what the writer writes must read back
  return 0;
}

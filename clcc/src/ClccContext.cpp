//===- ClccContext.cpp - State shared by one driver context's builds ------===//

#include "clcc/ClccContext.h"

#include "clcc/PassSequence.h"

#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/MemoryBuffer.h"

using namespace llvm;

// The embedded built-in library for OpenCL C with 32-bit pointers: a u32 size
// followed by that many bytes of bitcode, in read-only data.
extern "C" const uint8_t clcc_builtin_library_32[];

namespace clcc {

namespace {

BuiltinLibraryEntry embeddedEntry(uint32_t Slot, const uint8_t *Sized) {
  return BuiltinLibraryEntry{Slot, Sized + 4, support::endian::read32le(Sized)};
}

} // namespace

const std::map<int32_t, BuiltinLibraryEntry> &builtinLibraryRegistry() {
  static const std::map<int32_t, BuiltinLibraryEntry> Registry = {
      {0, embeddedEntry(0, clcc_builtin_library_32)},
  };
  return Registry;
}

BuiltinLibraryCache::~BuiltinLibraryCache() {
  for (unsigned Slot = NumSlots; Slot-- > 0;)
    Slots[Slot].reset();
}

Module *BuiltinLibraryCache::get(int32_t Key) { return getEntry(builtinLibraryRegistry().at(Key)); }

Module *BuiltinLibraryCache::getEntry(const BuiltinLibraryEntry &Entry) {
  if (Entry.Slot >= NumSlots)
    return nullptr;
  std::unique_ptr<Module> &Slot = Slots[Entry.Slot];
  if (Slot)
    return Slot.get();

  // The bitcode lives in read-only data for the whole process, so the lazy
  // reader may keep referring to it; function bodies are read on demand.
  MemoryBufferRef Buffer(StringRef(reinterpret_cast<const char *>(Entry.Data), Entry.Size), "");
  Expected<std::unique_ptr<Module>> Parsed =
      getLazyBitcodeModule(Buffer, Owner.getLLVMContext(), /*ShouldLazyLoadMetadata=*/false,
                           /*IsImporting=*/false);
  if (!Parsed) {
    consumeError(Parsed.takeError());
    return nullptr;
  }
  Slot = std::move(*Parsed);
  ++Parses;
  return Slot.get();
}

ClccContext::ClccContext(cctx_context *DriverContext)
    : DriverContext(DriverContext), MutexOwner(std::make_shared<std::mutex>()),
      BuiltinLibraries(std::make_unique<BuiltinLibraryCache>(*this)),
      PassManagers(std::make_unique<PassManagerCache>()) {
  // Modules come from applications. Without a handler LLVM prints its
  // diagnostics to the process's error stream and ends the process on an
  // error; the compiler reports failures through statuses and the build log.
  LLVMCtx.setDiagnosticHandlerCallBack([](const DiagnosticInfo &, void *) {}, nullptr);
}

ClccContext::~ClccContext() {
  // The modules before the LLVM context they live in.
  PassManagers.reset();
  BuiltinLibraries.reset();
  MutexOwner.reset();
}

Module *ClccContext::getBuiltinLibrary(uint32_t Language, uint32_t PointerWidth) {
  return BuiltinLibraries->get(builtinLibraryKey(Language, PointerWidth));
}

int32_t ClccContext::builtinLibraryKey(uint32_t Language, uint32_t PointerWidth) {
  return Language == 1 && PointerWidth == 32 ? 0 : 2;
}

} // namespace clcc

//===- SarvothQVB2Builder.cpp - Collects what goes into a QVB2 file -------===//

#include "SarvothQVB2Builder.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/Support/ErrorHandling.h"

#include <mutex>

using namespace llvm;

namespace {
// Records section entries per builder and keeps the process-wide table that finds a builder by its
// assembler. A target streamer calls install, adds sections through the pointer it gets back, and
// calls release when destroyed. The table owns the builders, and its mutex covers table lookups
// and changes, not the use of a builder afterwards.
struct BuilderMap {
  std::mutex Lock;
  DenseMap<const MCAssembler *, std::unique_ptr<SarvothQVB2Builder>> Map;
};

BuilderMap &builders() {
  static BuilderMap Builders;
  return Builders;
}
} // namespace

void SarvothQVB2Builder::addSection(const void *Key, unsigned Kind, uint32_t Value) {
  // MapVector's insert leaves an existing key alone: adding K as {1, 16} and then as {0, 0} still
  // yields {1, 16}.
  Sections.insert({Key, SectionEntry{Kind, Value}});
}

const SarvothQVB2Builder::SectionEntry *SarvothQVB2Builder::findSection(const void *Key) const {
  auto It = Sections.find(Key);
  // The pointer leads into the map's own storage, so a later addSection that grows it can leave
  // the pointer dangling.
  return It == Sections.end() ? nullptr : &It->second;
}

void SarvothQVB2Builder::emitProgramInfo(const Module &, const Function &) {
  report_fatal_error("QVB2 program information cannot be written: the container writer is not "
                     "part of this build",
                     /*gen_crash_diag=*/false);
}

SarvothQVB2Builder *SarvothQVB2Builder::install(MCAssembler &Asm,
                                                std::unique_ptr<SarvothQVB2Builder> B) {
  BuilderMap &Builders = builders();
  std::unique_ptr<SarvothQVB2Builder> Previous;
  // Taken before the move below, which leaves B null.
  SarvothQVB2Builder *Installed = B.get();
  {
    std::lock_guard<std::mutex> Guard(Builders.Lock);
    std::unique_ptr<SarvothQVB2Builder> &Slot = Builders.Map[&Asm];
    Previous = std::move(Slot);
    Slot = std::move(B);
  }
  return Installed; // Previous is destroyed here, outside the lock.
}

SarvothQVB2Builder *SarvothQVB2Builder::get(const MCAssembler &Asm) {
  BuilderMap &Builders = builders();
  std::lock_guard<std::mutex> Guard(Builders.Lock);
  auto It = Builders.Map.find(&Asm);
  return It == Builders.Map.end() ? nullptr : It->second.get();
}

void SarvothQVB2Builder::release(const MCAssembler &Asm, const SarvothQVB2Builder *B) {
  BuilderMap &Builders = builders();
  std::unique_ptr<SarvothQVB2Builder> Gone;
  {
    std::lock_guard<std::mutex> Guard(Builders.Lock);
    auto It = Builders.Map.find(&Asm);
    // After a second install for the same assembler, the first owner's pointer no longer matches,
    // so its release leaves the newer builder in place.
    if (It == Builders.Map.end() || It->second.get() != B)
      return;
    Gone = std::move(It->second);
    Builders.Map.erase(It);
  }
}

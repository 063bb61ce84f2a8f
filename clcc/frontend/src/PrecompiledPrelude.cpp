//===- PrecompiledPrelude.cpp - The prelude parsed once per process -------===//

#include "PrecompiledPrelude.h"

#include "llvm/Support/xxhash.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace clcc {

namespace {

/// Each entry is a few hundred KiB; the settings a process uses are few.
constexpr size_t MaxEntries = 16;

// Entries is read and changed only with Lock held. Callers get shared pointers, so an entry
// removed here lives on while someone still uses it.
struct Cache {
  std::mutex Lock;
  /// Oldest first.
  std::vector<std::pair<std::string, std::shared_ptr<const PrecompiledPrelude>>> Entries;
};

Cache &cache() {
  static Cache *Instance = new Cache; // outlives the compilations of exiting threads
  return *Instance;
}

} // namespace

bool PrecompiledPrelude::isIntact() const { return llvm::xxHash64(Bytes) == Checksum; }

void sealPrecompiledPrelude(PrecompiledPrelude &Entry) { Entry.Checksum = llvm::xxHash64(Entry.Bytes); }

std::shared_ptr<const PrecompiledPrelude>
getPrecompiledPrelude(const std::string &Key, const std::function<std::shared_ptr<PrecompiledPrelude>()> &Build) {
  Cache &C = cache();
  {
    std::lock_guard<std::mutex> Guard(C.Lock);
    for (auto &Entry : C.Entries)
      if (Entry.first == Key)
        return Entry.second;
  }
  std::shared_ptr<const PrecompiledPrelude> Built = Build();
  // A null result is not stored, so the next call with this Key builds again; an entry with empty
  // Bytes is stored like any other.
  if (!Built)
    return nullptr;
  std::lock_guard<std::mutex> Guard(C.Lock);
  // Another thread may have stored Key while Build ran unlocked; returning its entry keeps the
  // keys unique and discards Built.
  for (auto &Entry : C.Entries)
    if (Entry.first == Key)
      return Entry.second;
  // Hits do not reorder Entries, so the front is the earliest stored, not the least recently used:
  // a 17th key evicts the first.
  if (C.Entries.size() >= MaxEntries)
    C.Entries.erase(C.Entries.begin());
  C.Entries.emplace_back(Key, Built);
  return Built;
}

void dropPrecompiledPrelude(const std::string &Key, const PrecompiledPrelude *Entry) {
  Cache &C = cache();
  std::lock_guard<std::mutex> Guard(C.Lock);
  // The pointer is compared too, so that a replacement another thread has already stored under the
  // same Key survives.
  auto It = std::find_if(C.Entries.begin(), C.Entries.end(),
                         [&](const auto &E) { return E.first == Key && E.second.get() == Entry; });
  if (It != C.Entries.end())
    C.Entries.erase(It);
}

size_t getPrecompiledPreludeCount() {
  Cache &C = cache();
  std::lock_guard<std::mutex> Guard(C.Lock);
  return C.Entries.size();
}

void clearPrecompiledPreludes() {
  Cache &C = cache();
  std::lock_guard<std::mutex> Guard(C.Lock);
  C.Entries.clear();
}

void damagePrecompiledPreludes(PreludeDamage Damage) {
  Cache &C = cache();
  std::lock_guard<std::mutex> Guard(C.Lock);
  for (auto &Entry : C.Entries) {
    auto &Damaged = const_cast<PrecompiledPrelude &>(*Entry.second);
    if (!Damaged.isUsable())
      continue;
    if (Damage == PreludeDamage::FlippedByte) {
      // Checksum stays as it was, so isIntact() turns false.
      Damaged.Bytes[Damaged.Bytes.size() / 2] ^= 0x20;
    } else {
      Damaged.Bytes.resize(Damaged.Bytes.size() / 2);
      // Resealing makes isIntact() true for the shortened bytes.
      sealPrecompiledPrelude(Damaged);
    }
  }
}

} // namespace clcc

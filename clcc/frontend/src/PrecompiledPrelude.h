//===- PrecompiledPrelude.h - The prelude parsed once per process -*- C++ -*-===//
//
// Lexing and parsing the prelude costs about as much as compiling a small
// program, and the prelude is the same text for every compilation with the
// same settings. The front end therefore parses it once per process for each
// set of settings, keeps the result as a precompiled AST in memory and reads
// that back into the next compilations with those settings.
//
// An entry holds the serialised AST, the checksum taken when it was made and
// the extension-pragma state the prelude ends with. A reader checks the
// checksum before clang reads the bytes; an entry whose bytes no longer match
// is dropped and the prelude is parsed as text again.
//
// The cache is process-wide, shared by the compilations of every thread, and
// holds a few entries at most; the oldest goes first.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_PRECOMPILEDPRELUDE_H
#define CLCC_FRONTEND_PRECOMPILEDPRELUDE_H

#include "frontend_ext/GpuFrontendExtension.h"

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace clcc {

struct PrecompiledPrelude {
  /// The serialised AST; empty when the prelude could not be precompiled
  /// cleanly (it reported a diagnostic with these settings), so that it is
  /// parsed as text every time.
  std::string Bytes;
  /// The checksum of Bytes when they were made.
  uint64_t Checksum = 0;
  /// The extension pragmas' state at the end of the prelude.
  fext::OpenCLExtensionSet EndState;

  bool isUsable() const { return !Bytes.empty(); }
  /// Whether Bytes are still what was made.
  bool isIntact() const;
};

/// Sets the checksum of Entry from its bytes.
void sealPrecompiledPrelude(PrecompiledPrelude &Entry);

/// The entry for Key, made by Build on a miss (Build runs without the cache's
/// lock; two threads may both build, the first stored wins).
std::shared_ptr<const PrecompiledPrelude>
getPrecompiledPrelude(const std::string &Key, const std::function<std::shared_ptr<PrecompiledPrelude>()> &Build);

/// Drops the entry for Key if it still is Entry.
void dropPrecompiledPrelude(const std::string &Key, const PrecompiledPrelude *Entry);

/// Test hooks: the number of entries, emptying the cache, and damaging every
/// entry's bytes, either behind the checksum's back (one byte flipped) or with
/// the checksum taken again (the bytes cut in half, as a reader that trusted
/// the checksum would get them).
size_t getPrecompiledPreludeCount();
void clearPrecompiledPreludes();
enum class PreludeDamage { FlippedByte, ResealedTruncation };
void damagePrecompiledPreludes(PreludeDamage Damage);

} // namespace clcc

#endif // CLCC_FRONTEND_PRECOMPILEDPRELUDE_H

//===- PassSequence.h - Which passes optimise a program ---------*- C++ -*-===//
//
// The optimiser runs a few fixed passes around a configurable sequence of
// LLVM passes named by their registered argument names. The sequence comes,
// first match winning, from "-cl-opt-disable" (none), "-O" (a default list),
// "-pass-sequence=", "-pass-sequence-from-file=", the file named by the
// environment variable CLCC_PASS_SEQUENCE_FILE, or the long default list.
// Names that no usable pass has are reported and dropped; the build goes on.
//
// Pass names come from applications' build options. Passes that would start
// programs, read or write files, print to the process's streams or end the
// process, machine-function passes and passes that need the code generator's
// pass configuration are treated as not registered: they can neither run nor
// be listed.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_PASSSEQUENCE_H
#define CLCC_PASSSEQUENCE_H

#include "clcc/GpuTargetLibraryInfo.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Pass.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class Module;
class Pass;
class PassInfo;
} // namespace llvm

namespace clcc {

class ClccOptions;

/// One pass of a default list; used when bit 0 of Flags is set.
struct PassListEntry {
  const char *Name;
  int32_t Flags;
};

/// The default lists by optimisation level: 0 the short list, 1 the long one.
llvm::ArrayRef<PassListEntry> getDefaultPassList(unsigned Index);

/// The LLVM 14 argument name of a pass that older LLVM registered under Name,
/// or the empty text.
llvm::StringRef getRenamedPass(llvm::StringRef Name);

/// Every registered pass by argument name, in byte order of the names.
using RegisteredPassMap = std::map<std::string, const llvm::PassInfo *>;

/// Registers the pass groups and the compiler's own passes that a sequence
/// may name; the work happens once per process, concurrent callers wait.
void registerSequencePasses();

/// The passes registered so far, by name: the registry is enumerated once per
/// process (after registerSequencePasses) and the map follows every later
/// registration. A map handed out never changes.
std::shared_ptr<const RegisteredPassMap> getRegisteredPasses();

/// Registers the GPU targets with LLVM's target registry, once per process.
void initializeGpuTargets();

/// Whether an application may name the pass (see above). Answers are kept
/// for the process.
bool isSequencePassAllowed(const llvm::PassInfo &Info);

/// Deletes a pass. Some passes of the process come from libraries built
/// without run-time type information, which the sanitizers' check of virtual
/// calls needs.
struct PassDeleter {
  void operator()(llvm::Pass *P) const;
};
using PassPointer = std::unique_ptr<llvm::Pass, PassDeleter>;

/// The passes of one optimisation run, in the order the pass manager gets
/// them: the fixed passes, the sequence, the fixed passes after it.
class PassSequence {
public:
  explicit PassSequence(ClccOptions &Options);
  ~PassSequence();

  PassSequence(const PassSequence &) = delete;
  PassSequence &operator=(const PassSequence &) = delete;

  /// Chooses the names, creates the passes and writes the requested
  /// listings, naming M when given. 0, or 2 when a registered pass cannot
  /// be created.
  int prepare(const llvm::Module *M);
  /// The steps of prepare: the names by the options' precedence, the passes
  /// (which drops the names without one), the listings.
  void chooseNames();
  void printListings(const llvm::Module *M) const;
  /// Splits the "-pass-sequence=" value at commas; false when it is empty.
  bool readOption();
  /// Reads a file of names separated by white space; false when no file was
  /// read.
  bool readFile(llvm::StringRef FileName);
  /// readFile of the file CLCC_PASS_SEQUENCE_FILE names; false when unset.
  bool getFileFromEnvironment();
  /// Creates the passes for the names; 0, or 2.
  int createPasses();
  /// Whether the names come from a fixed list (a default list, or none for
  /// "-cl-opt-disable") rather than from an application or a file, and no
  /// pass writes a file of its own: then a pass manager of an earlier run
  /// with the same names can run them again.
  bool isReusable() const;

  const std::vector<std::string> &getNames() const { return Names; }
  /// The created passes; an entry is null once a pass manager took it over.
  std::vector<PassPointer> &getPasses() { return Passes; }

private:
  void useDefaultList(unsigned Index);
  /// The registered pass a sequence name stands for, or null.
  const llvm::PassInfo *findPass(llvm::StringRef Name) const;
  void printListing(llvm::StringRef Title, const llvm::Module *M, const std::vector<std::string> &Lines) const;

  std::vector<PassPointer> Passes;
  ClccOptions &Options;
  std::vector<std::string> Names;
  std::shared_ptr<const RegisteredPassMap> Registry;
  bool FromFixedList = false;
};

/// The pass managers of earlier runs in one compiler context, for reusable
/// sequences (PassSequence::isReusable). Scheduling a legacy pass manager,
/// which works out the analyses every pass needs and when each can be freed,
/// costs about a fifth of a run of the long default list on a small program;
/// a manager is scheduled once per configuration instead, and kept with the
/// target machine its transform information refers to. Not thread-safe: the
/// context's mutex serialises its users.
class PassManagerCache {
public:
  PassManagerCache();
  ~PassManagerCache();
  PassManagerCache(const PassManagerCache &) = delete;
  PassManagerCache &operator=(const PassManagerCache &) = delete;

  /// How many pass managers the cache has built so far.
  unsigned builtCount() const { return Built; }

  /// Configurations kept at once; the oldest goes first.
  static constexpr unsigned MaxEntries = 4;

private:
  struct Entry;
  friend int runPassSequence(llvm::Module &M, ClccOptions &Options, PassManagerCache *Cache);

  std::vector<std::unique_ptr<Entry>> Entries;
  unsigned Built = 0;
};

/// Runs the sequence the options choose over M, with the GPU target's
/// transform information. 0, or the status of PassSequence::prepare (nothing
/// runs then). The functions named with "-kernel=" are listed in the named
/// metadata "kernel" while the passes run. With a cache, a reusable sequence
/// runs on the cached pass manager of its configuration, which a first run
/// builds.
int runPassSequence(llvm::Module &M, ClccOptions &Options, PassManagerCache *Cache = nullptr);

} // namespace clcc

#endif // CLCC_PASSSEQUENCE_H

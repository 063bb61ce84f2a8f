//===- PassSequenceFuzzer.cpp - Pass sequences from outside ---------------===//
//
// A pass sequence comes from an application's build options or from a file.
// The bytes go to PassSequence::prepare once as the "-pass-sequence=" value
// and once as the text of a "-pass-sequence-from-file=" file, with both
// listings on. Nothing runs; every name is either a created pass or a
// warning, and the build log is made of whole prefixed lines.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccOptions.h"
#include "clcc/PassSequence.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

/// The file the bytes are written to, removed when the process ends. The
/// name is never destroyed: the exit handler that removes the file runs
/// after the destructors of statics made before it was registered.
const std::string &sequenceFile() {
  static const std::string &Path = *[] {
    SmallString<128> Made;
    if (sys::fs::createTemporaryFile("fuzz-pass-sequence", "txt", Made))
      std::abort();
    auto *Name = new std::string(Made);
    std::atexit([] { sys::fs::remove(sequenceFile()); });
    return Name;
  }();
  return Path;
}

void prepareWith(const std::string &SequenceOption) {
  ClccOptions Options(ClccTargetDesc(), /*Developer=*/true);
  std::vector<std::string> Args = {SequenceOption, "-print-pass-sequence", "-print-available-passes"};
  if (Options.parse(Args, ModeBuild) != 0)
    return;
  PassSequence Sequence(Options);
  int Status = Sequence.prepare(nullptr);
  StringRef Log = Options.getBuildLog();
  if (!Log.empty() && !Log.endswith("\n"))
    std::abort();
  // A registered pass without a constructor stops the creation.
  if (Status == 2)
    return;
  // Three fixed passes before the names, one after them for OpenCL C, and
  // the GPU intrinsic folds and vector-form declarations placed beside them.
  if (Status != 0)
    std::abort();
  size_t Placed = 0;
  for (const PassPointer &P : Sequence.getPasses()) {
    if (!P)
      std::abort();
    Placed += P->getPassName() == "Fold GPU intrinsic calls" ||
              P->getPassName() == "Declare vector forms of GPU intrinsics";
  }
  if (Sequence.getPasses().size() - Placed != Sequence.getNames().size() + 4)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::string Text(reinterpret_cast<const char *>(Data), Size);
  prepareWith("-pass-sequence=" + Text);

  {
    std::error_code Error;
    raw_fd_ostream File(sequenceFile(), Error);
    if (Error)
      std::abort();
    File << Text;
  }
  prepareWith("-pass-sequence-from-file=" + sequenceFile());
  return 0;
}

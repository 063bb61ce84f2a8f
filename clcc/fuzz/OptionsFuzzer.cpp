//===- OptionsFuzzer.cpp - Option texts from outside ----------------------===//
//
// The option text of clBuildProgram, clCompileProgram and clLinkProgram comes
// from the application. The first byte picks the mode and the option classes;
// the rest is the option text. Checks that every outcome is one of the
// documented ones and that the build log is made of whole prefixed lines.
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccOptions.h"
#include "clcc/NameHelpers.h"

#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <cstdlib>

using namespace clcc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0)
    return 0;
  OptionMode Mode = static_cast<OptionMode>(Data[0] % 3);
  bool Developer = (Data[0] & 0x80) != 0;
  llvm::StringRef Text(reinterpret_cast<const char *>(Data + 1), Size - 1);

  std::vector<std::string> Words = splitOptionText(Text);
  for (const std::string &Word : Words)
    if (Word.empty() || Word.find_first_of(" \t\r\n") != std::string::npos)
      std::abort();

  ClccOptions Options(ClccTargetDesc(), Developer);
  int Status = Options.parse(Words, Mode);
  if (Status != 0 && Status != Options.optionErrorStatus())
    std::abort();
  if (Status == 0 && !Options.diagnostics().errors().empty())
    std::abort();
  if (Status != 0 && Options.diagnostics().errors().empty())
    std::abort();

  // Every message is one or more whole lines with a level prefix.
  size_t Messages = Options.diagnostics().errors().size() + Options.diagnostics().warnings().size();
  llvm::StringRef Log = Options.getBuildLog();
  if (Messages == 0 ? !Log.empty() : !Log.endswith("\n"))
    std::abort();
  if (!Log.empty() && !Log.startswith("error: ") && !Log.startswith("warning: "))
    std::abort();

  // The recorded text is the accepted public options, joined by blanks.
  std::string Recorded = Options.getRecordedOptions();
  if (!Recorded.empty() && splitString(Recorded, ' ').size() < Options.recordedOptions().size())
    std::abort();
  return 0;
}

//===- ModifierSuffixFuzzer.cpp - Splitting modifier suffixes off names ---===//
//
// Symbol names from application IR carry modifier suffixes ("g.w1.neg"). For
// any text the splitter returns a prefix of it as the base and named ids,
// each once; the base followed by ".name" of each id splits the same again.
//
//===----------------------------------------------------------------------===//

#include "SarvothModifiers.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace llvm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  StringRef Text(reinterpret_cast<const char *>(Data), Size);
  StringRef Base;
  SmallVector<uint16_t, 8> Ids;
  Sarvoth::splitModifierSuffix(Text, Base, Ids);
  if (!Text.startswith(Base) || Base.data() != Text.data())
    std::abort();
  std::string Rebuilt = Base.str();
  for (unsigned I = 0; I < Ids.size(); ++I) {
    StringRef Name = Sarvoth::getModifierName(Ids[I]);
    if (Name.empty() || Sarvoth::lookupModifierName(Name) != Ids[I] || is_contained(makeArrayRef(Ids).take_front(I), Ids[I]))
      std::abort();
    Rebuilt += "." + Name.str();
  }
  StringRef Base2;
  SmallVector<uint16_t, 8> Ids2;
  Sarvoth::splitModifierSuffix(Rebuilt, Base2, Ids2);
  if (Base2 != Base || Ids2 != Ids)
    std::abort();
  return 0;
}

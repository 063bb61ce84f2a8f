//===- BuiltinNamesFuzzer.cpp - Arbitrary bytes through both name trees --===//
//
// Every identifier of a program reaches the name trees. The bytes become one
// NUL-terminated string in a buffer of exactly its size; both trees must
// read nothing past it, and an exact built-in name gets its own declarer.

#include "clcc/builtins/BuiltinTables.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  size_t Length = strnlen(reinterpret_cast<const char *>(Data), Size);
  std::unique_ptr<char[]> Name(new char[Length + 1]);
  std::memcpy(Name.get(), Data, Length);
  Name[Length] = 0;
  clcc::BuiltinDeclarer Main = clcc::lookupBuiltinDeclarer(Name.get());
  clcc::BuiltinDeclarer SizeT = clcc::lookupSizeTBuiltinDeclarer(Name.get());

  size_t Count = 0;
  const clcc::BuiltinNameEntry *Names = clcc::getBuiltinNames(Count);
  for (size_t I = 0; I < Count; ++I)
    if (std::strcmp(Names[I].Name, Name.get()) == 0 && (Names[I].SizeT ? SizeT : Main) != Names[I].Declarer)
      std::abort();
  return 0;
}

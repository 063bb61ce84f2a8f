//===- CoreInfo.cpp - GPU cores the compiler can target -------------------===//

#include "clcc/CoreInfo.h"

using namespace llvm;

namespace clcc {

// One row per core and revision; a core's r0p0 comes first with the empty revision.
static const CoreRow CoreTable[] = {
    {"p21", "", 0xc0000},
    {"p21", "r0p0", 0xc0000},
    {"p11", "", 0xd0000},
    {"p11", "r0p0", 0xd0000},
    {"p11", "r0p1", 0xd0001},
    {"p11", "r1p0", 0xd0100},
    {"tJUx", "", 0xe0000},
    {"tJUx", "r0p0", 0xe0000},
    {"tJUx", "r0p1", 0xe0001},
    {"tLUx", "", 0xf0000},
    {"tLUx", "r0p0", 0xf0000},
    {"tXEx", "", 0x100000},
    {"tXEx", "r0p0", 0x100000},
    {"tZIx", "", 0x110000},
    {"tZIx", "r0p0", 0x110000},
};

ArrayRef<CoreRow> coreTable() { return CoreTable; }

bool CoreInfo::operator<(const CoreInfo &Other) const {
  // StringRef compares bytes as unsigned values over the shorter length and
  // puts the shorter string first when those agree.
  int ByName = StringRef(Name).compare(Other.Name);
  if (ByName != 0)
    return ByName < 0;
  int ByRevision = StringRef(Revision).compare(Other.Revision);
  if (ByRevision != 0)
    return ByRevision < 0;
  return Id < Other.Id;
}

CoreInfo findCoreById(uint32_t Id) {
  for (const CoreRow &Row : CoreTable)
    if (Row.Id == Id)
      return CoreInfo(Row.Name, Row.Revision, Row.Id);
  return CoreInfo();
}

const CoreRow *findCoreRow(StringRef Name, StringRef Revision) {
  for (const CoreRow &Row : CoreTable)
    if (Name == Row.Name && Revision == Row.Revision)
      return &Row;
  return nullptr;
}

std::set<CoreInfo> listKnownCores() {
  std::set<CoreInfo> Cores;
  for (const CoreRow &Row : CoreTable)
    Cores.insert(CoreInfo(Row.Name, Row.Revision, Row.Id));
  return Cores;
}

} // namespace clcc

//===- CoreInfo.h - GPU cores the compiler can target -----------*- C++ -*-===//
//
// The constant table of GPU cores: core name, revision text and core id, where
// the id is product << 16 | major << 8 | minor and the revision text reads
// "r<major>p<minor>". Every product's r0p0 has two rows, the first with an
// empty revision, so a core can be named without a revision and a lookup by id
// answers the empty revision for r0p0.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_COREINFO_H
#define CLCC_COREINFO_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <set>
#include <string>

namespace clcc {

/// The core that the compiler object is created for when it is given core id 0.
constexpr uint32_t DefaultCoreId = 0xd0000;

/// One row of the core table.
struct CoreRow {
  const char *Name;
  const char *Revision;
  uint32_t Id;
};

/// The 15 rows, in table order.
llvm::ArrayRef<CoreRow> coreTable();

/// A core of the table; the empty record (empty strings, id 0) stands for a
/// core the table does not know.
class CoreInfo {
public:
  CoreInfo() = default;
  CoreInfo(llvm::StringRef Name, llvm::StringRef Revision, uint32_t Id)
      : Name(Name.str()), Revision(Revision.str()), Id(Id) {}

  const std::string &getName() const { return Name; }
  const std::string &getRevision() const { return Revision; }
  uint32_t getId() const { return Id; }

  /// No core of the table supports double precision.
  bool hasFp64() const { return false; }

  /// Orders by name, then revision (bytes, shorter first), then id.
  bool operator<(const CoreInfo &Other) const;

private:
  std::string Name;
  std::string Revision;
  uint32_t Id = 0;
};

/// The first row with this id; the empty record when there is none.
CoreInfo findCoreById(uint32_t Id);

/// The first row whose name and revision equal the arguments; null if none.
const CoreRow *findCoreRow(llvm::StringRef Name, llvm::StringRef Revision);

/// Every row of the table, ordered.
std::set<CoreInfo> listKnownCores();

} // namespace clcc

#endif // CLCC_COREINFO_H

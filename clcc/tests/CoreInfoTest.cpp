//===- CoreInfoTest.cpp - GPU core table ----------------------------------===//

#include "clcc/ClccOptions.h"
#include "clcc/CoreInfo.h"

#include "gtest/gtest.h"

using namespace clcc;

namespace {

// The low 16 bits of an id hold the revision, major above minor: 0xd0100 is r1p0 and 0xd0001 is
// r0p1. The bits above them tell the cores apart.
TEST(CoreInfoTest, FindByIdAnswersEveryIdOfTheTable) {
  struct Case {
    uint32_t Id;
    const char *Name;
    const char *Revision;
  };
  // The first row of each id: r0p0 answers with the empty revision.
  const Case Cases[] = {
      {0xc0000, "p21", ""},    {0xd0000, "p11", ""},     {0xd0001, "p11", "r0p1"},
      {0xd0100, "p11", "r1p0"}, {0xe0000, "tJUx", ""},   {0xe0001, "tJUx", "r0p1"},
      {0xf0000, "tLUx", ""},   {0x100000, "tXEx", ""},   {0x110000, "tZIx", ""},
  };
  for (const Case &C : Cases) {
    CoreInfo Info = findCoreById(C.Id);
    EXPECT_EQ(Info.getName(), C.Name) << std::hex << C.Id;
    EXPECT_EQ(Info.getRevision(), C.Revision) << std::hex << C.Id;
    EXPECT_EQ(Info.getId(), C.Id);
    EXPECT_FALSE(Info.hasFp64());
  }
  // Every id in the table is answered by one of its own rows.
  for (const CoreRow &Row : coreTable())
    EXPECT_EQ(findCoreById(Row.Id).getName(), Row.Name);

  // 0xd0002 and 0xd0200 are unlisted revisions of a listed core. The lookup does not fall back to
  // a neighbouring revision but answers with empty texts and id 0.
  for (uint32_t Unknown : {0u, 0xd0002u, 0xd0200u, 0x120000u, 0xffffffffu}) {
    CoreInfo Info = findCoreById(Unknown);
    EXPECT_EQ(Info.getId(), 0u) << std::hex << Unknown;
    EXPECT_TRUE(Info.getName().empty());
    EXPECT_TRUE(Info.getRevision().empty());
  }
}

TEST(CoreInfoTest, TableRowsAndRowLookup) {
  ASSERT_EQ(coreTable().size(), 15u);
  for (const CoreRow &Row : coreTable()) {
    // The revision text and the id agree: "r<major>p<minor>", or empty for r0p0.
    std::string Expected = (Row.Id & 0xffff) == 0 && Row.Revision[0] == '\0'
                               ? ""
                               : "r" + std::to_string((Row.Id >> 8) & 0xff) + "p" + std::to_string(Row.Id & 0xff);
    // Id 0xd0000 may appear with "" or "r0p0", while a nonzero low half must be spelled out. An
    // empty revision on 0xd0001 would fail against "r0p1".
    EXPECT_EQ(Row.Revision, Expected) << Row.Name;
  }
  EXPECT_EQ(findCoreRow("p21", "r1p0"), nullptr);
  // Compares addresses, so the lookup must return a pointer into the table itself. A row inserted
  // before this one shifts the index.
  EXPECT_EQ(findCoreRow("tZIx", ""), &coreTable()[13]);
  EXPECT_EQ(findCoreRow("p11", "r0p0"), &coreTable()[3]);
  EXPECT_EQ(findCoreRow("P11", "r0p0"), nullptr) << "names compare exactly";
  EXPECT_EQ(findCoreRow("", ""), nullptr);
}

TEST(CoreInfoTest, ListKnownCoresIsOrderedByNameRevisionId) {
  std::set<CoreInfo> Cores = listKnownCores();
  // A std::set drops entries that compare equal, so a full count also shows that no two rows share
  // name, revision and id.
  ASSERT_EQ(Cores.size(), 15u);
  std::vector<std::pair<std::string, std::string>> Order;
  for (const CoreInfo &Info : Cores)
    Order.emplace_back(Info.getName(), Info.getRevision());
  const std::vector<std::pair<std::string, std::string>> Expected = {
      {"p11", ""},     {"p11", "r0p0"},  {"p11", "r0p1"}, {"p11", "r1p0"}, {"p21", ""},
      {"p21", "r0p0"}, {"tJUx", ""},     {"tJUx", "r0p0"}, {"tJUx", "r0p1"}, {"tLUx", ""},
      {"tLUx", "r0p0"}, {"tXEx", ""},    {"tXEx", "r0p0"}, {"tZIx", ""},     {"tZIx", "r0p0"},
  };
  EXPECT_EQ(Order, Expected);

  EXPECT_TRUE(CoreInfo("a", "x", 9) < CoreInfo("ab", "", 0)) << "shorter name first";
  EXPECT_TRUE(CoreInfo("a", "", 9) < CoreInfo("a", "r", 0));
  // As a signed number 0x80000000 would be negative and sort before 1.
  EXPECT_TRUE(CoreInfo("a", "r", 1) < CoreInfo("a", "r", 0x80000000u)) << "ids compare unsigned";
  // std::set needs a strict order, in which no element is less than itself.
  EXPECT_FALSE(CoreInfo("a", "r", 1) < CoreInfo("a", "r", 1));
  EXPECT_TRUE(CoreInfo("\x7f", "", 0) < CoreInfo("\x80", "", 0)) << "bytes compare unsigned";
}

TEST(CoreInfoTest, OptionsAnswerTheirCoreWithZeroAsDefault) {
  struct Case {
    uint32_t CoreId;
    const char *Name;
    const char *Revision;
    uint32_t Id;
  };
  // Id 0 is replaced by the default 0xd0000 in the options, since findCoreById(0) itself finds
  // nothing. An unknown nonzero id such as 0xd0002 gets no default and stays empty.
  const Case Cases[] = {
      {0, "p11", "", 0xd0000}, {0xd0001, "p11", "r0p1", 0xd0001}, {0xd0002, "", "", 0}, {0xc0000, "p21", "", 0xc0000}};
  for (const Case &C : Cases) {
    ClccTargetDesc Target;
    Target.CoreId = C.CoreId;
    ClccOptions Options(Target, false);
    CoreInfo Info = Options.getCoreInfo();
    EXPECT_EQ(Info.getName(), C.Name);
    EXPECT_EQ(Info.getRevision(), C.Revision);
    EXPECT_EQ(Info.getId(), C.Id);
  }
}

} // namespace

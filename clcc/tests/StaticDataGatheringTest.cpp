//===- StaticDataGatheringTest.cpp - One-shot static-data switch ----------===//
//
// The first option parse of a process switches the back end's option
// "gather-static-data" on when its object has the developer class; no later
// parse does. Each scenario runs in a fresh process (a death-test child
// re-executes this binary).
//
//===----------------------------------------------------------------------===//

#include "clcc/ClccOptions.h"

#include "SarvothOptions.h"

#include "gtest/gtest.h"

#include <cstdlib>

using namespace clcc;

namespace {

/// Parses empty lists on fresh objects, developer or not, in order, and exits
/// with 0 when gathering ended up switched on, 1 when not.
[[noreturn]] void parseInFreshProcess(std::initializer_list<bool> DeveloperSequence) {
  for (bool Developer : DeveloperSequence) {
    ClccOptions Options(ClccTargetDesc(), Developer);
    Options.parse({}, ModeBuild);
  }
  std::exit(llvm::OptGatherStaticData ? 0 : 1);
}

class StaticDataGatheringTest : public ::testing::Test {
protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StaticDataGatheringTest, FirstParseWithDeveloperClassSwitchesItOn) {
  EXPECT_EXIT(parseInFreshProcess({true}), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(parseInFreshProcess({true, false}), ::testing::ExitedWithCode(0), "");
}

TEST_F(StaticDataGatheringTest, FirstParseWithoutDeveloperClassUsesUpTheFlag) {
  EXPECT_EXIT(parseInFreshProcess({false}), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(parseInFreshProcess({false, true}), ::testing::ExitedWithCode(1), "");
}

} // namespace

//===- KernelObjectsTest.cpp - Kernel binaries and their statistics -------===//

#include "clcc/ClccKernel.h"

#include "CompilerTestSupport.h"
#include "clcc/TargetCheck.h"

#include "llvm/IR/DataLayout.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

using namespace clcc;
using namespace llvm;

namespace {

// Checks the text report that is built from tuple statistics metadata, the bound and work-group
// volume arithmetic, and the pairing of target triples with data layouts. For the report,
// statisticsOf wraps a metadata node in a module, has a binary info object read it, and returns
// the printed text. Reading has to come before printing, because the printed figures come from the
// module. The other tests call their functions directly, and the tests share no state.
std::string statisticsOf(StringRef StatisticsNode) {
  LLVMContext Context;
  auto M = parseModule(Context, ("!sarvoth.static.alt.cycle.count = !{!0}\n" + StatisticsNode).str());
  auto Binary = ClccBinaryInfo::create("k", nullptr, 0);
  Binary->readStaticStatistics(*M);
  std::string Text;
  raw_string_ostream OS(Text);
  Binary->statisticsText(OS);
  return OS.str();
}

TEST(BinaryStatisticsTest, ReportByAvailableOperands) {
  struct Case {
    const char *What;
    // Operands of !0 in order: entry point name, emitted counts, shortest path, longest path. In
    // the first case the emitted total is a sum, 10 + 12 + 12 = 34, while a path total is the
    // largest unit, so 3 / 5 / 1 gives 5. The last three integers of !1 are work registers, the
    // spilling flag and uniform registers.
    const char *Node;
    const char *Expected;
  } Cases[] = {
      {"all three operands",
       "!0 = !{!\"k\", !1, !2, !3}\n!1 = !{i32 10, i32 12, i32 12, i32 4, i32 1, i32 2}\n"
       "!2 = !{i32 3, i32 5, i32 1}\n!3 = !{i32 7, i32 2, i32 2}\n",
       "\nEntry point: k\n"
       "4 work registers used with spilling, 2 uniform registers used\n\n"
       "Tuples:                                   A / L / T / Overall\n"
       "Number of tuples emitted:                 10 +  12 +  12 =  34\n"
       "Number of tuples for shortest code path:   3 /   5 /   1 =   5 (L bound)\n"
       "Number of tuples for longest code path:    7 /   2 /   2 =   7 (A bound)\n"
       "Note: The tuple counts do not include possible stalls due to cache misses.\n"},
      {"no longest path: loops",
       "!0 = !{!\"k\", !1, !2}\n!1 = !{i32 1, i32 1, i32 1, i32 4, i32 0, i32 2}\n!2 = !{i32 2, i32 2, i32 1}\n",
       "\nEntry point: k\n"
       "4 work registers used, 2 uniform registers used\n\n"
       "Tuples:                                   A / L / T / Overall\n"
       "Number of tuples emitted:                  1 +   1 +   1 =   3\n"
       "Number of tuples for shortest code path:   2 /   2 /   1 =   2 (A/L bound)\n"
       "Number of tuples for longest code path unknown (the shader contains loops)\n"
       "Note: The tuple counts do not include possible stalls due to cache misses.\n"},
      {"no path counts: printf",
       "!0 = !{!\"k\", !1}\n!1 = !{i32 1, i32 1, i32 1, i32 4, i32 0, i32 2}\n",
       "\nEntry point: k\n"
       "4 work registers used, 2 uniform registers used\n\n"
       "Tuples:                                   A / L / T / Overall\n"
       "Number of tuples emitted:                  1 +   1 +   1 =   3\n"
       "Number of tuples for shortest code path unknown (the shader contains printf calls)\n"
       "Number of tuples for longest code path unknown (the shader contains printf calls)\n"
       "Note: The tuple counts do not include possible stalls due to cache misses.\n"},
  };
  // A missing operand changes the wording: without the longest path the report blames loops, and
  // without either path it blames printf calls on both lines.
  for (const Case &C : Cases)
    EXPECT_EQ(statisticsOf(C.Node), C.Expected) << C.What;
}

TEST(BinaryStatisticsTest, BoundUnitsAndVolume) {
  struct Case {
    float A, L, T;
    float Bound;
    // Units equal to the maximum are joined by a slash in A, L, T order, so 10, 12, 12 gives
    // "L/T".
    const char *Units;
  } Cases[] = {{10, 12, 12, 12, "L/T"}, {5, 1, 1, 5, "A"}, {-1, 3, 2, 3, "L"}, {2, 2, 2, 2, "A/L/T"}};
  for (const Case &C : Cases) {
    float Bound = 0;
    EXPECT_EQ(boundUnitsText(C.A, C.L, C.T, Bound), C.Units);
    EXPECT_EQ(Bound, C.Bound);
  }
  // 16 * 16 * 4 = 1024. In the next check 65536 * 65536 is already 2^32, so the 32-bit product is
  // 0 whatever the third factor.
  EXPECT_EQ(getWorkGroupVolume(16, 16, 4), 1024u);
  EXPECT_EQ(getWorkGroupVolume(65536, 65536, 2), 0u) << "modulo 2^32";

  auto Empty = ClccBinaryInfo::create("k", nullptr, 0);
  EXPECT_EQ(Empty->getDescriptor().size, 0u);
  EXPECT_NE(Empty->getDescriptor().data, nullptr) << "a valid, empty array";
  EXPECT_EQ(Empty->getDescriptor().owner, nullptr);
}

TEST(TargetCheckTest, TriplesAndTheirLayouts) {
  // The 64-bit layout has no pointer entry because LLVM assumes 64-bit pointers by default; the
  // 32-bit one must spell out p:32:32.
  const char *Layout32 = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64";
  const char *Layout64 = "e-m:e-i64:64-i128:128-n8:16:32:64";
  struct Case {
    const char *Triple;
    const char *Layout;
    bool Accepted;
  } Cases[] = {
      {"sarvoth32---qvb2", Layout32, true},
      {"sarvoth32---qvb2", Layout64, false},
      {"sarvoth32", Layout32, true},
      {"sarvoth", Layout64, true},
      {"sarvoth---qvb2", Layout64, true},
      {"sarvoth", Layout32, false},
      {"opencl64", "e-i64:64-i128:128-i256:256-i512:512-i1024:1024-i24:32-i48:64-i96:128-i192:256-n8:16:32:64", true},
      {"opencl64", "e-i64:64-v16:16-v24:32-v32:32-v48:64-v96:128-v192:256-v256:256-v512:512-v1024:1024", false},
      {"sarvoth32 ", Layout32, false},
      {"spir", Layout32, false},
  };
  // Triples must match exactly: the trailing space in "sarvoth32 " is enough for rejection, even
  // with a layout that "sarvoth32" accepts.
  for (const Case &C : Cases)
    EXPECT_EQ(checkTargetDataLayout(C.Triple, DataLayout(C.Layout)), C.Accepted) << C.Triple << " " << C.Layout;
}

} // namespace

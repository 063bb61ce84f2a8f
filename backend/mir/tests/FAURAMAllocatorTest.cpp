//===- FAURAMAllocatorTest.cpp - The FAU-RAM picture and its pair words ---===//

#include "SarvothFAURAMAllocator.h"
#include "SarvothOptions.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <string>

using namespace llvm;

namespace {

/// A module with the symbols "s", "t" and "gl_vesk_pilot_rmu_0x10", and the
/// layout lists given as IR text, or none: Layout's first line lists the
/// layout's entries, its other lines define them; Bound is the bound list's
/// one entry.
class FAULayoutTest : public ::testing::Test {
protected:
  std::unique_ptr<Module> parse(const std::string &Layout, const std::string &Bound = "!{i32 0}") {
    std::string IR = "!symbols = !{!0, !1, !2}\n"
                     "!0 = !{!\"s\"}\n!1 = !{!\"t\"}\n!2 = !{!\"gl_vesk_pilot_rmu_0x10\"}\n";
    if (!Layout.empty()) {
      size_t Line = Layout.find('\n');
      IR += "!sarvoth.set.fau.ram.offset = !{" + Layout.substr(0, Line) + "}\n";
      if (Line != std::string::npos)
        IR += Layout.substr(Line + 1) + "\n";
    }
    if (!Bound.empty())
      IR += "!sarvoth.fau.ram.max.prealloc.addr = !{!9}\n!9 = " + Bound + "\n";
    SMDiagnostic Error;
    auto M = parseAssemblyString(IR, Error, Context);
    if (!M)
      ADD_FAILURE() << Error.getMessage().str();
    return M;
  }

  const MDNode *symbol(const Module &M, unsigned I) { return M.getNamedMetadata("symbols")->getOperand(I); }

  /// The layout list as "(symbol,offset,size,address)" records.
  static std::string written(const Module &M) {
    std::string Out;
    raw_string_ostream OS(Out);
    const NamedMDNode *List = M.getNamedMetadata("sarvoth.set.fau.ram.offset");
    for (unsigned I = 0; List && I < List->getNumOperands(); ++I) {
      const MDNode *E = List->getOperand(I);
      OS << "(" << cast<MDString>(cast<MDNode>(E->getOperand(0))->getOperand(0))->getString();
      for (unsigned K = 1; K < 4; ++K)
        OS << "," << mdconst::extract<ConstantInt>(E->getOperand(K))->getZExtValue();
      OS << ")";
    }
    return OS.str();
  }

  LLVMContext Context;
};

TEST_F(FAULayoutTest, StretchesSplitAtWordsAndMergeBack) {
  // A 12-byte symbol at FAU byte 4.
  auto M = parse("!3\n!3 = !{!0, i32 0, i32 12, i32 4}");
  SarvothFAURAMAllocator A(*M);
  A.initFromModule(*M);
  const FAURAMLayout &L = A.getLayout();
  const MDNode *S = symbol(*M, 0);
  ASSERT_NE(L.lookupByte(4), nullptr);
  EXPECT_EQ(*L.lookupByte(4), (FAUPiece{S, 0, 4}));
  ASSERT_NE(L.lookupByte(8), nullptr);
  EXPECT_EQ(*L.lookupByte(8), (FAUPiece{S, 4, 8}));
  EXPECT_EQ(L.lookupByte(5), nullptr);
  EXPECT_EQ(L.getPlacements(FAUPiece{S, 4, 8}), (SmallVector<uint32_t, 4>{8}));
  EXPECT_TRUE(L.getPlacements(FAUPiece{S, 4, 4}).empty());
  EXPECT_EQ(L.getFreeWords(), ~uint64_t(3));
  A.writeModuleOffsets(*M);
  EXPECT_EQ(written(*M), "(s,0,12,4)");
}

TEST_F(FAULayoutTest, PairWords) {
  // s fills words 2 to 6, t word 9.
  auto M = parse("!3, !4\n!3 = !{!0, i32 0, i32 40, i32 16}\n!4 = !{!1, i32 0, i32 8, i32 72}");
  SarvothFAURAMAllocator A(*M);
  A.initFromModule(*M);
  const MDNode *S = symbol(*M, 0);

  // The low half of word 5 and the high half of word 2: word 2 is the low
  // word, so its high half lands in bytes 0 to 3.
  FAUPairPlacement P;
  ASSERT_TRUE(A.allocatePair(5, true, 2, false, P));
  EXPECT_EQ(P.LowWord, 2u);
  EXPECT_EQ(P.HighWord, 5u);
  ASSERT_EQ(P.Pieces.size(), 2u);
  EXPECT_EQ(P.Pieces[0].Piece, (FAUPiece{S, 4, 4}));
  EXPECT_EQ(P.Pieces[0].Offset, 0u);
  EXPECT_EQ(P.Pieces[1].Piece, (FAUPiece{S, 24, 4}));
  EXPECT_EQ(P.Pieces[1].Offset, 4u);
  EXPECT_FALSE(P.ReusesWord);
  EXPECT_EQ(P.Word, 0u); // the lowest free word, not taken yet
  EXPECT_TRUE(A.getLayout().isFree(0));

  // Placed, the word holds both halves; a second request for the same halves
  // finds it.
  FAUPairPlacement Q;
  ASSERT_TRUE(A.allocatePair(3, true, 6, false, Q));
  auto [Word, Low, High] = A.getSlot(Q);
  EXPECT_EQ(Word, 0u);
  EXPECT_EQ(Low, 3u);
  EXPECT_EQ(High, 6u);
  EXPECT_FALSE(A.getLayout().isFree(0));
  FAUPairPlacement Again;
  ASSERT_TRUE(A.allocatePair(6, false, 3, true, Again));
  EXPECT_TRUE(Again.ReusesWord);
  EXPECT_EQ(Again.Word, 0u);

  // A half without pieces adds nothing; with none at all, every word holds
  // them and word 0 serves.
  FAUPairPlacement Clipped; // t's one piece spans both halves: each takes its part
  ASSERT_TRUE(A.allocatePair(9, false, 9, false, Clipped));
  ASSERT_EQ(Clipped.Pieces.size(), 2u);
  EXPECT_EQ(Clipped.Pieces[1].Piece, (FAUPiece{symbol(*M, 1), 4, 4}));
  auto Holes = parse("!3\n!3 = !{!0, i32 0, i32 4, i32 8}");
  SarvothFAURAMAllocator B(*Holes);
  B.initFromModule(*Holes);
  FAUPairPlacement None;
  ASSERT_TRUE(B.allocatePair(1, false, 1, false, None));
  EXPECT_TRUE(None.Pieces.empty());
  EXPECT_TRUE(None.ReusesWord);
  EXPECT_EQ(None.Word, 0u);

  // The grown layout: the pair word's pieces follow the original stretches.
  A.writeModuleOffsets(*M);
  EXPECT_EQ(written(*M), "(s,8,4,0)(s,36,4,4)(s,0,40,16)(t,0,8,72)");
}

TEST_F(FAULayoutTest, PreallocationAndPilotWords) {
  // A bound of 9 bytes: words 0 and 1 are used and preallocated.
  auto M = parse("!3, !4\n!3 = !{!0, i32 0, i32 8, i32 0}\n!4 = !{!2, i32 0, i32 8, i32 8}",
                 "!{i32 9}");
  SarvothFAURAMAllocator A(*M);
  A.initFromModule(*M);
  EXPECT_TRUE(A.isPreallocated(0));
  EXPECT_TRUE(A.isPreallocated(1));
  EXPECT_FALSE(A.isPreallocated(2));
  EXPECT_EQ(A.getLayout().getFreeWords(), ~uint64_t(3));

  // Word 0 holds s, word 1 a pilot symbol: only the pilot word may be read as
  // a pair source, and only when pilot words are solved.
  unsigned Saved = OptSarvothSolveFAUConflicts;
  OptSarvothSolveFAUConflicts = 2;
  EXPECT_FALSE(A.isPairSource(0));
  EXPECT_TRUE(A.isPairSource(1));
  EXPECT_TRUE(A.isPairSource(2));
  FAUPairPlacement P;
  EXPECT_FALSE(A.allocatePair(0, true, 1, true, P));
  EXPECT_TRUE(P.Pieces.empty());
  OptSarvothSolveFAUConflicts = 1;
  EXPECT_FALSE(A.isPairSource(1));
  EXPECT_TRUE(A.isPairSource(2));
  OptSarvothSolveFAUConflicts = Saved;
}

TEST_F(FAULayoutTest, NoWordLeft) {
  auto M = parse("!3\n!3 = !{!0, i32 0, i32 512, i32 0}");
  SarvothFAURAMAllocator A(*M);
  A.initFromModule(*M);
  uint32_t Free;
  EXPECT_FALSE(A.getLayout().findFreeWord(Free));
  FAUPairPlacement P;
  EXPECT_FALSE(A.allocatePair(3, true, 5, true, P));
}

TEST_F(FAULayoutTest, EntriesBeyondTheModelledWords) {
  // A larger FAU puts an entry at byte 600, and the bound at 640: the words
  // from 64 on are never free, preallocated or pair sources, and the entry
  // survives the write-back.
  auto M = parse("!3, !4\n!3 = !{!0, i32 0, i32 8, i32 600}\n!4 = !{!1, i32 0, i32 8, i32 504}", "!{i32 640}");
  SarvothFAURAMAllocator A(*M);
  A.initFromModule(*M);
  const FAURAMLayout &L = A.getLayout();
  EXPECT_EQ(L.getFreeWords(), 0u);
  for (uint32_t W : {63u, 64u, 75u, 80u}) {
    EXPECT_FALSE(L.isFree(W)) << W;
    EXPECT_EQ(A.isPreallocated(W), W < 64) << W;
  }
  ASSERT_NE(L.lookupByte(600), nullptr);
  EXPECT_FALSE(L.getWordPieces(75).empty());
  unsigned Saved = OptSarvothSolveFAUConflicts;
  OptSarvothSolveFAUConflicts = 2;
  EXPECT_FALSE(A.isPairSource(75));
  FAUPairPlacement P;
  EXPECT_FALSE(A.allocatePair(75, true, 63, true, P));
  OptSarvothSolveFAUConflicts = Saved;
  A.writeModuleOffsets(*M);
  EXPECT_EQ(written(*M), "(t,0,8,504)(s,0,8,600)");

  FAURAMLayout Bytes;
  Bytes.loadByteLayout(*M);
  auto Copies = Bytes.findCopies(600, 8);
  ASSERT_EQ(Copies.size(), 1u);
  EXPECT_EQ(Copies[0], (FAUCopy{600, 600, 8}));
}

TEST_F(FAULayoutTest, EntriesFromOutsideAreSkippedOrClipped) {
  struct {
    const char *Layout;
    const char *Bound;
    const char *Written; // after write-back
    uint64_t Free;
  } Cases[] = {
      {"", "", "", ~uint64_t(0)},                                   // neither list
      {"!3\n!3 = !{!0, i32 0, i32 8}", "", "", ~uint64_t(0)},        // an operand missing
      {"!3\n!3 = !{!0, i32 0, float 8.0, i32 8}", "", "", ~uint64_t(0)},
      {"!3\n!3 = !{!\"s\", i32 0, i32 8, i32 8}", "", "", ~uint64_t(0)}, // the symbol is no node
      {"!3\n!3 = !{!0, i32 0, i32 0, i32 8}", "", "", ~uint64_t(0)},   // no bytes
      {"!3\n!3 = !{!0, i32 0, i32 8, i32 4294967292}", "", "", ~uint64_t(0)},
      {"!3\n!3 = !{!0, i32 0, i32 -1, i32 1016}", "", "(s,0,8,1016)", ~uint64_t(0)}, // clipped at the last word
      {"!3\n!3 = !{!0, i64 4294967296, i64 4294967304, i32 8}", "", "(s,0,8,8)", ~uint64_t(2)}, // low 32 bits
      {"!3, !4\n!3 = !{!0, i32 0, i32 8, i32 8}\n!4 = !{!1, i32 0, i32 4, i32 12}", "",
       "(s,0,8,8)(t,0,4,12)", ~uint64_t(2)}, // overlapping stretches
      {"", "!{float 1.0}", "", ~uint64_t(0)},
      {"", "!{}", "", ~uint64_t(0)},
      {"", "!{i32 -1}", "", 0},
  };
  for (auto &C : Cases) {
    auto M = parse(C.Layout, C.Bound);
    ASSERT_TRUE(M) << C.Layout;
    SarvothFAURAMAllocator A(*M);
    A.initFromModule(*M);
    EXPECT_EQ(A.getLayout().getFreeWords(), C.Free) << C.Layout << " / " << C.Bound;
    A.writeModuleOffsets(*M);
    EXPECT_EQ(written(*M), C.Written) << C.Layout << " / " << C.Bound;
    FAURAMLayout Bytes;
    Bytes.loadByteLayout(*M);
    Bytes.findCopies(0, ~0u);
  }
}

TEST_F(FAULayoutTest, CopiesOfBytes) {
  auto M = parse("!3, !4\n!3 = !{!0, i32 0, i32 16, i32 0}\n!4 = !{!1, i32 0, i32 4, i32 16}");
  // Placed once, each byte is only its own copy.
  FAURAMLayout Once;
  Once.loadByteLayout(*M);
  EXPECT_EQ(Once.getByteMap().size(), 20u);
  auto Runs = Once.findCopies(2, 16);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0], (FAUCopy{2, 2, 16}));

  // A pair word repeats s's bytes 4-7 and t's 0-3 in word 3.
  SarvothFAURAMAllocator A(*M);
  A.initFromModule(*M);
  FAUPairPlacement P;
  ASSERT_TRUE(A.allocatePair(0, false, 2, true, P));
  EXPECT_EQ(std::get<0>(A.getSlot(P)), 3u);
  A.writeModuleOffsets(*M);
  FAURAMLayout Twice;
  Twice.loadByteLayout(*M);
  Runs = Twice.findCopies(4, 4);
  ASSERT_EQ(Runs.size(), 2u);
  EXPECT_EQ(Runs[0], (FAUCopy{4, 4, 4}));
  EXPECT_EQ(Runs[1], (FAUCopy{4, 24, 4}));
}

} // namespace

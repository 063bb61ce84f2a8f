//===- FixupsTest.cpp - Fixup kinds, their fields and the runtime link ----===//

#include "support/EmitTestSupport.h"

#include "SarvothAsmBackend.h"
#include "SarvothFixups.h"
#include "SarvothMCExpr.h"

#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCFixupKindInfo.h"
#include "llvm/MC/MCValue.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <array>
#include <cstring>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

/// The value rules, as the kinds' table writes them.
enum Rule { Shr4, Plus3Nib, Low28, Shr28, Whole, Shr60, Shr19, LowNibble };

// Returns the value bits shifted down for a field but mostly not cut to its width; the caller
// masks them. Shr4 of 80 is 5.
uint64_t applyRule(Rule R, uint64_t V) {
  switch (R) {
  case Shr4: return V >> 4;
  // The final mask drops both the carry and value bits 32 and up: a nibble of 13 gives 16, stored
  // as 0.
  case Plus3Nib: return ((V >> 28) + 3) & 15;
  case Low28: return V & 0xFFFFFFF;
  case Shr28: return V >> 28;
  case Whole: return V;
  case Shr60: return V >> 60;
  // The fields using this rule start at bit 19, so each value bit they hold returns to its own
  // position in the word.
  case Shr19: return V >> 19;
  case LowNibble: return V & 15;
  }
  return 0;
}

// Offset and Width count bits from the low end of a little-endian 64-bit word. Name is borrowed,
// so the text must outlive the row.
struct KindRow {
  unsigned Kind;
  const char *Name;
  unsigned Offset, Width;
  Rule ValueRule;
};

/// The absolute kinds and their pc-relative twins (kind + 29).
std::vector<std::pair<KindRow, KindRow>> kindTable() {
  // Both halves of a pair are spelled out because a twin is not a plain copy: some are 4 bits
  // narrower, which leaves LH04 and L04 with width 0, and the M_7_3 twin keeps the same name.
  std::vector<std::pair<KindRow, KindRow>> Rows = {
      {{128, "fixup_R_SARVOTH_LL28", 8, 28, Shr4}, {157, "fixup_R_SARVOTH_PCREL_PCREL_LL28", 8, 24, Shr4}},
      {{129, "fixup_R_SARVOTH_M_7_3", 32, 4, Plus3Nib}, {158, "fixup_R_SARVOTH_M_7_3", 32, 4, Plus3Nib}},
      {{130, "fixup_R_SARVOTH_LH28", 36, 28, Low28}, {159, "fixup_R_SARVOTH_PCREL_LH28", 36, 28, Low28}},
      {{131, "fixup_R_SARVOTH_LH04", 0, 4, Shr28}, {160, "fixup_R_SARVOTH_PCREL_LH04", 0, 0, Shr28}},
      {{132, "fixup_R_SARVOTH_HL28", 4, 28, Shr4}, {161, "fixup_R_SARVOTH_PCREL_HL28", 4, 24, Shr4}},
      {{133, "fixup_R_SARVOTH_HH32", 32, 32, Whole}, {162, "fixup_R_SARVOTH_PCREL_HH32", 32, 28, Whole}},
      {{134, "fixup_R_SARVOTH_L56", 8, 56, Shr4}, {163, "fixup_R_SARVOTH_PCREL_L56", 8, 56, Shr4}},
      {{135, "fixup_R_SARVOTH_L04", 0, 4, Shr60}, {164, "fixup_R_SARVOTH_PCREL_L04", 0, 0, Shr60}},
      {{136, "fixup_R_SARVOTH_H60", 4, 60, Shr4}, {165, "fixup_R_SARVOTH_PCREL_H60", 4, 56, Shr4}},
      {{137, "fixup_R_SARVOTH_EC0_H15", 49, 15, Shr4}, {166, "fixup_R_SARVOTH_PCREL_EC0_H15", 49, 15, Shr4}},
      {{138, "fixup_R_SARVOTH_EC0_HL13", 19, 13, Shr19}, {167, "fixup_R_SARVOTH_PCREL_EC0_HL13", 19, 13, Shr19}},
      {{139, "fixup_R_SARVOTH_EC0_HH32", 32, 32, Whole}, {168, "fixup_R_SARVOTH_PCREL_EC0_HH32", 32, 32, Whole}},
      {{140, "fixup_R_SARVOTH_EC0_H45", 19, 45, Shr19}, {169, "fixup_R_SARVOTH_PCREL_EC0_H45", 19, 45, Shr19}},
  };
  // The rows point into these strings, so they must outlive the call. A second call clears them,
  // which leaves the names of the RRB rows in an earlier table dangling.
  static std::vector<std::string> Names;
  Names.clear();
  // The loops add 32 strings, so 64 places rule out a reallocation, which could move a string's
  // characters away from the pointers already taken.
  Names.reserve(64);
  for (unsigned W : {32u, 64u})
    for (unsigned T = 0; T < 8; ++T) {
      // 32-bit tuples take kinds 141 to 148 and 64-bit ones 149 to 156. Tuple 2 of a 64-bit
      // clause, for example, is kind 151 at bit 19, with its twin at 180.
      unsigned Base = (W == 32 ? 141 : 149) + T, Offset = T == 2 || T == 5 ? 19 : 8;
      Names.push_back("fixup_R_SARVOTH_T" + std::to_string(T) + "_" + std::to_string(W) + "_RRB");
      const char *Abs = Names.back().c_str();
      Names.push_back("fixup_R_SARVOTH_PCREL_T" + std::to_string(T) + "_" + std::to_string(W) + "_RRB");
      Rows.push_back({{Base, Abs, Offset, 4, LowNibble}, {Base + 29, Names.back().c_str(), Offset, 4, LowNibble}});
    }
  return Rows;
}

// Checks the back end's description of kinds 128 to 185 against the table, then recomputes each
// patched word from the row alone and compares it with insertFixupField.
TEST(FixupsTest, TheFiftyEightKinds) {
  EmitFixture F;
  SarvothAsmBackend Backend(Triple("sarvoth"));
  EXPECT_EQ(Backend.getNumFixupKinds(), 58u);
  auto Rows = kindTable();
  ASSERT_EQ(Rows.size(), 29u);
  // 0xD0000000 makes Plus3Nib wrap to 0, 5 << 32 has nothing in its low word, and all ones
  // overflows the narrower fields, so missing masks show.
  const uint64_t Values[] = {0, 80, 0xD0000000, 0x123456789ABCDEF0, ~uint64_t(0), 5ull << 32};
  for (const auto &Row : Rows)
    for (bool PCRel : {false, true}) {
      const KindRow &R = PCRel ? Row.second : Row.first;
      const MCFixupKindInfo &Info = Backend.getFixupKindInfo(MCFixupKind(R.Kind));
      EXPECT_STREQ(Info.Name, R.Name) << R.Kind;
      EXPECT_EQ(Info.TargetOffset, R.Offset) << R.Name;
      EXPECT_EQ(Info.TargetSize, R.Width) << R.Name;
      EXPECT_EQ(Info.Flags, PCRel ? MCFixupKindInfo::FKF_IsPCRel : 0u) << R.Name;
      // The field takes the rule's bits, masked to the width; the rest of
      // the word stays.
      for (uint64_t V : Values)
        for (uint64_t Word : {uint64_t(0), ~uint64_t(0), uint64_t(0x5A5A5A5A5A5A5A5Aull)}) {
          // A shift by 64 is undefined, hence the separate case for a full word. Width 0 gives an
          // empty mask, so the expected word is then the old one; width 28 at offset 8 covers bits
          // 8 to 35.
          uint64_t Mask = R.Width == 64 ? ~uint64_t(0) : ((uint64_t(1) << R.Width) - 1) << R.Offset;
          uint64_t Expected = (Word & ~Mask) | ((applyRule(R.ValueRule, V) << R.Offset) & Mask);
          EXPECT_EQ(SarvothAsmBackend::insertFixupField(R.Kind, Word, V), Expected) << R.Name << " " << V;
        }
    }
}

// A kind that has no entry must yield a description of size 0 and no field. 127 and 186 sit
// directly outside the target range, and 256 and 1000 no longer fit in a byte.
TEST(FixupsTest, KindInformationNeverReadsPastItsTables) {
  SarvothAsmBackend Backend(Triple("sarvoth"));
  EXPECT_EQ(Backend.getFixupKindInfo(FK_Data_4).TargetSize, 32u);
  for (unsigned Kind : {unsigned(FK_SecRel_8) + 1, 64u, 127u, 186u, 255u, 256u, 1000u}) {
    const MCFixupKindInfo &Info = Backend.getFixupKindInfo(MCFixupKind(Kind));
    EXPECT_EQ(Info.TargetSize, 0u) << Kind;
    EXPECT_EQ(getFixupField(Kind), nullptr) << Kind;
  }
  // Without a field the word comes back as it was, even though the value has every bit set.
  EXPECT_EQ(SarvothAsmBackend::insertFixupField(186, 0x1234, ~uint64_t(0)), 0x1234u);
}

/// The assembler back end with an assembler to hand it.
struct BackendFixture : EmitFixture {
  SarvothAsmBackend Backend{Triple("sarvoth")};
  // The assembler only fills applyFixup's parameter and gets no back end, emitter or writer. Ctx
  // belongs to the base class, so it is already built when this initializer runs.
  MCAssembler Asm{*Ctx, nullptr, nullptr, nullptr};

  void apply(unsigned Kind, uint64_t Offset, MutableArrayRef<char> Data, uint64_t Value,
             const MCExpr *E = nullptr) {
    MCFixup Fx = MCFixup::create(uint32_t(Offset), E, MCFixupKind(Kind));
    // The target is empty and the value is passed as resolved, so the symbol expression can reach
    // the back end only through the fixup.
    Backend.applyFixup(Asm, Fx, MCValue(), Data, Value, true, STI.get());
  }

  /// Applies a fixup of Kind to 8 bytes holding Word; returns the word.
  uint64_t applyToWord(unsigned Kind, uint64_t Word, uint64_t Value, const MCExpr *E = nullptr) {
    char Data[8];
    // Little-endian access on both sides makes bit numbers in the word match the byte layout on
    // any host.
    support::endian::write64le(Data, Word);
    apply(Kind, 0, Data, Value, E);
    return support::endian::read64le(Data);
  }
};

// Starting from all ones shows cleared bits, starting from zero shows stray ones. The pc-relative
// LL28 case shifts 36 one bits down to 32, of which 24 fit, so bits 8 to 31 are set.
TEST(FixupsTest, FieldsOfTheEdgeCases) {
  BackendFixture B;
  auto applyToWord = [&](unsigned Kind, uint64_t Word, uint64_t Value) { return B.applyToWord(Kind, Word, Value); };
  // M_7_3 of a value whose bits 28-31 are 13: (13 + 3) & 15.
  EXPECT_EQ(applyToWord(fixup_R_SARVOTH_M_7_3, ~uint64_t(0), 13ull << 28) >> 32 & 15, 0u);
  // LL28 of 80 stores 5 in bits 8-35 and keeps every other bit.
  EXPECT_EQ(applyToWord(fixup_R_SARVOTH_LL28, ~uint64_t(0), 80), ~(0xFFFFFFFull << 8) | 5ull << 8);
  // Its pc-relative twin stores 24 bits only.
  EXPECT_EQ(applyToWord(getPCRelFixupKind(fixup_R_SARVOTH_LL28), 0, 0xFFFFFFFFFull), 0xFFFFFFull << 8);
  // The width-0 twins change nothing.
  for (unsigned Kind : {fixup_R_SARVOTH_LH04, fixup_R_SARVOTH_L04})
    EXPECT_EQ(applyToWord(getPCRelFixupKind(Kind), 0x0123456789ABCDEFull, ~uint64_t(0)), 0x0123456789ABCDEFull);
  // FK_Data_4 at offset 0 writes bytes 0 to 3 only.
  EXPECT_EQ(applyToWord(FK_Data_4, 0x1111111111111111ull, 0xAABBCCDD99887766ull), 0x1111111199887766ull);
}

// The same value, 5 << 32, is applied through a high-word and a low-word expression, so any
// difference in the result comes from the expression.
TEST(FixupsTest, TheHighWordOfASymbolPatchesItsHighWord) {
  BackendFixture F;
  auto applyToWord = [&](unsigned Kind, uint64_t Word, uint64_t Value, const MCExpr *E) {
    return F.applyToWord(Kind, Word, Value, E);
  };
  const MCExpr *G = F.sym("g");
  const SarvothMCExpr *High = SarvothMCExpr::create(G, SarvothMCExpr::HighWord, SarvothMCExpr::AbsoluteAlt, *F.Ctx);
  const SarvothMCExpr *Low = SarvothMCExpr::create(G, SarvothMCExpr::LowWord, SarvothMCExpr::AbsoluteAlt, *F.Ctx);
  EXPECT_EQ(applyToWord(FK_Data_4, 0, 5ull << 32, High), 5u);
  EXPECT_EQ(applyToWord(FK_Data_4, 0, 5ull << 32, Low), 0u);
  // HH32 places the low 32 bits of what it is given at bit 32. Those are 0 in the raw value, so
  // the high word has to be selected before the field rule applies.
  EXPECT_EQ(applyToWord(fixup_R_SARVOTH_HH32, 0, 5ull << 32, High), 5ull << 32);
}

TEST(FixupsTest, TheAssemblerBackEndWritesOnlyInsideItsData) {
  BackendFixture F;
  SarvothAsmBackend &Backend = F.Backend;
  auto apply = [&](unsigned Kind, uint64_t Offset, MutableArrayRef<char> Data) {
    // All ones differ from the 0x11 filling, so a stray byte would show in the comparison.
    F.apply(Kind, Offset, Data, ~uint64_t(0));
  };
  std::array<char, 12> Data;
  Data.fill(0x11);
  auto Before = Data;
  apply(fixup_R_SARVOTH_H60, 5, Data); // needs bytes 5 to 12
  // Eight bytes from 6 would end at 14, past the 12 available; the next call starts exactly at the
  // end.
  apply(FK_Data_8, 6, Data);
  apply(FK_Data_4, 12, Data);
  // In 32-bit arithmetic this offset plus 8 wraps to 7 and would seem to fit, so the bounds check
  // must not wrap.
  apply(fixup_R_SARVOTH_L56, 0xFFFFFFFF, Data);
  EXPECT_EQ(Data, Before);
  // The last position that fits: bytes 8 to 11 end exactly at the size.
  apply(FK_Data_4, 8, Data);
  EXPECT_EQ(std::string(Data.data() + 8, 4), std::string(4, '\xff'));

  // A generic kind without a rule is a warning and writes nothing.
  Data.fill(0x11);
  testing::internal::CaptureStderr();
  apply(FK_PCRel_4, 0, Data);
  // The whole message is compared, newline included, so its wording here and in the back end must
  // change together.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: un-handled fiuxup kind: " + std::to_string(unsigned(FK_PCRel_4)) + "\n");
  EXPECT_EQ(Data, Before);

  SmallString<16> Nops;
  raw_svector_ostream OS(Nops);
  EXPECT_TRUE(Backend.writeNopData(OS, 16, nullptr));
  EXPECT_EQ(std::string(Nops), std::string(16, '\0'));
  MCInst Any;
  EXPECT_FALSE(Backend.mayNeedRelaxation(Any, *F.STI));
}

//===----------------------------------------------------------------------===//
// On-file kinds and the runtime link.
//===----------------------------------------------------------------------===//

TEST(FixupsTest, OnFileNumbering) {
  // The four data kinds are renumbered from 0 on file, while target kinds keep their number.
  const std::pair<unsigned, uint32_t> Pairs[] = {
      {FK_Data_1, 0}, {FK_Data_2, 1}, {FK_Data_4, 2}, {FK_Data_8, 3}, {128, 128}, {157, 157}, {185, 185}};
  for (auto [MC, File] : Pairs) {
    // Both outputs start at a value no pair expects, so a conversion that reports success without
    // storing a result fails.
    uint32_t OnFile = ~0u;
    unsigned Back = ~0u;
    ASSERT_TRUE(getFileFixupKind(MC, OnFile)) << MC;
    EXPECT_EQ(OnFile, File) << MC;
    ASSERT_TRUE(getMCFixupKindOfFile(File, Back)) << File;
    EXPECT_EQ(Back, MC) << File;
  }
  uint32_t OnFile;
  unsigned MC;
  for (unsigned Kind : {unsigned(FK_NONE), unsigned(FK_PCRel_4), 127u, 186u})
    EXPECT_FALSE(getFileFixupKind(Kind, OnFile)) << Kind;
  // 4 is the first number after the data kinds, 100 and 127 lie in the gap below the target kinds,
  // and 186 follows the last of them.
  for (uint32_t Kind : {4u, 100u, 127u, 186u, 0xFFFFFFFFu})
    EXPECT_FALSE(getMCFixupKindOfFile(Kind, MC)) << Kind;
}

TEST(FixupsTest, FixupRecordsPatchTheirFieldOrNothing) {
  std::array<uint8_t, 24> Code;
  Code.fill(0x22);
  // A 4-byte data record, on file as kind 2.
  ASSERT_TRUE(applyFixupRecord(FileFixupData4, 4, 0xAABBCCDD, Code.data(), Code.size()));
  EXPECT_EQ(support::endian::read32le(Code.data() + 4), 0xAABBCCDDu);
  // Bytes 3 and 8 border the patched bytes 4 to 7 and must keep the filling.
  EXPECT_EQ(Code[3], 0x22);
  EXPECT_EQ(Code[8], 0x22);
  // A target record patches its field of the 8-byte word.
  ASSERT_TRUE(applyFixupRecord(fixup_R_SARVOTH_LL28, 16, 80, Code.data(), Code.size()));
  EXPECT_EQ(support::endian::read64le(Code.data() + 16), (0x2222222222222222ull & ~(0xFFFFFFFull << 8)) | 5ull << 8);

  // Size is the code length claimed to the call. It may be smaller than the 24 bytes really there,
  // so a write past a short claim still lands in Code and is noticed.
  struct Refusal {
    uint32_t Kind, Offset, Size;
  } Refusals[] = {
      {4, 0, 24},                            // a generic kind without a rule
      {127, 0, 24},   {186, 0, 24},   {0xFFFFFFFF, 0, 24},
      {fixup_R_SARVOTH_H60, 17, 24},         // the 8-byte word ends past the code
      {FileFixupData8, 20, 24},   {FileFixupData1, 24, 24}, {FileFixupData4, 0xFFFFFFFE, 24},
      {FileFixupData2, 0, 1},     {fixup_R_SARVOTH_L56, 0, 0},
  };
  for (const Refusal &R : Refusals) {
    auto Before = Code;
    // Data4 at 0xFFFFFFFE would end at 2 if the sum wrapped in 32 bits, and H60 at 17 would end at
    // 25; both must be refused.
    EXPECT_FALSE(applyFixupRecord(R.Kind, R.Offset, ~uint64_t(0), Code.data(), R.Size))
        << R.Kind << " at " << R.Offset << " of " << R.Size;
    EXPECT_EQ(Code, Before);
  }
  // A null code pointer is refused even though the claimed size has room for the record.
  EXPECT_FALSE(applyFixupRecord(FileFixupData4, 0, 1, nullptr, 16));
  EXPECT_TRUE(applyFixupRecord(FileFixupData1, 23, 0x7F, Code.data(), Code.size())) << "the last byte";
  EXPECT_EQ(Code[23], 0x7F);
}

} // namespace

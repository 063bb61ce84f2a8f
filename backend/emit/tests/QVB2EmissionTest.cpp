//===- QVB2EmissionTest.cpp - Container builder, streamers, object writer -===//

#include "support/EmitTestSupport.h"

#include "SarvothAsmBackend.h"
#include "SarvothClauseInst.h"
#include "SarvothFixups.h"
#include "SarvothMCExpr.h"
#include "SarvothMCObjectWriter.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothQVB2Builder.h"
#include "SarvothQVB2Streamers.h"
#include "SarvothTargetStreamer.h"

#include "cmpbe_chunk.h"

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAssembler.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCSectionELF.h"
#include "llvm/MC/MCSymbol.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/Endian.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <cstring>
#include <map>

using namespace llvm;
using namespace llvm::Sarvoth;
using namespace sarvoth_test;

namespace {

//===----------------------------------------------------------------------===//
// Layout.
//===----------------------------------------------------------------------===//

struct EntrySpec {
  const char *Name;
  unsigned Kind; // 0 code, 1 data
  unsigned Size;
  // Zero appears for the code entries of the table. Their images still place code at multiples of
  // 16, as with f at 48 behind a 40-byte k.
  unsigned Alignment;
  // Names of other entries of the same case. They decide which entries a root pulls into its
  // image, and an entry named here by any entry, itself included, gets no image of its own.
  std::vector<const char *> References;
};

// One expected image. Size counts the padding between and after the entries, and Labels lists only
// offsets that must be present, so a further label in the image does not fail the test.
struct ImageSpec {
  const char *Key;
  unsigned Size;
  std::map<std::string, uint64_t> Labels; // labels of merged entries
  // Offset of the first global in the image, or NoDataStart when the image holds code only.
  uint32_t DataStart;
};

struct LayoutCase {
  const char *What;
  std::vector<EntrySpec> Entries;
  // Compared with the builder's images by index, so these must stand in the order in which the
  // builder produces them.
  std::vector<ImageSpec> Images;
};

// Checks the layout from a table. With a 40-byte k calling a 24-byte f, k is padded to 48, f
// starts there and is padded from 24 to 32, giving 80 bytes. With 80 bytes of code and a global of
// alignment 64, the global moves up to 128 and its 4 bytes are padded to 16, giving 144.
TEST(QVB2BuilderTest, LayoutPlacesEachRootsClosure) {
  const uint32_t None = SarvothQVB2Builder::NoDataStart;
  const LayoutCase Cases[] = {
      {"one kernel alone: no padding, no data", {{"k", 0, 20, 0, {}}}, {{"k", 20, {}, None}}},
      {"a kernel calling a 24-byte function: both padded to 16",
       {{"k", 0, 40, 0, {"f"}}, {"f", 0, 24, 0, {}}},
       {{"k", 80, {{"f", 48}}, None}}},
      {"a global of alignment 64 after 80 bytes of code starts at 128",
       {{"k", 0, 80, 0, {"g"}}, {"g", 1, 4, 64, {}}},
       {{"k", 144, {{"g", 128}}, 128}}},
      {"two kernels each get their own copy of a shared function and global",
       {{"k1", 0, 16, 0, {"f", "g"}}, {"k2", 0, 32, 0, {"g", "f"}}, {"f", 0, 16, 0, {"g"}}, {"g", 1, 8, 4, {}}},
       {{"k1", 48, {{"f", 16}, {"g", 32}}, 32}, {"k2", 64, {{"f", 32}, {"g", 48}}, 48}}},
      {"a global no function references is in no image",
       {{"k", 0, 16, 0, {}}, {"lonely", 1, 4, 4, {}}},
       {{"k", 16, {}, None}}},
      {"a function that references itself heads no image",
       {{"k", 0, 16, 0, {}}, {"self", 0, 16, 0, {"self"}}},
       {{"k", 16, {}, None}}},
      {"functions come before globals whatever the order they are reached in",
       {{"k", 0, 16, 0, {"a", "z"}}, {"a", 1, 4, 16, {}}, {"z", 0, 16, 0, {}}},
       {{"k", 48, {{"z", 16}, {"a", 32}}, 32}}},
  };
  for (const LayoutCase &C : Cases) {
    SCOPED_TRACE(C.What);
    StreamFixture F;
    SarvothQVB2Builder &B = F.builder();
    for (const EntrySpec &E : C.Entries) {
      B.addSection(F.sym(E.Name), E.Kind, E.Alignment);
      QVB2Entry &Entry = *B.getCurrentEntry();
      // The filler is not zero, so the later look at the first byte of each label can tell a
      // placed entry from zero padding.
      Entry.Bytes.assign(E.Size, char(0x5a));
      for (const char *R : E.References)
        Entry.addReference(F.sym(R));
    }
    B.layout();
    // This has to stop the test on a mismatch, since the loop below indexes the builder's images
    // by the expected count. The count also catches an image for an entry that should head none,
    // such as the unreferenced global or the self-referencing function.
    ASSERT_EQ(B.images().size(), C.Images.size());
    for (unsigned I = 0; I < C.Images.size(); ++I) {
      const ImageSpec &Want = C.Images[I];
      const QVB2Image &Got = B.images()[I];
      EXPECT_EQ(Got.Key, F.sym(Want.Key)) << I;
      EXPECT_EQ(Got.Bytes.size(), Want.Size) << Want.Key;
      for (auto &L : Want.Labels) {
        auto It = Got.Labels.find(F.sym(L.first));
        ASSERT_NE(It, Got.Labels.end()) << L.first;
        EXPECT_EQ(It->second, L.second) << L.first;
        // The placed bytes are the entry's, with zeros after them.
        EXPECT_EQ(Got.Bytes[It->second], char(0x5a)) << L.first;
      }
      uint32_t Start = 0;
      // The lookup succeeds for an image without globals too, and then yields NoDataStart. Its
      // result therefore says whether the key has an image, not whether it has data.
      ASSERT_TRUE(B.findDataStart(F.sym(Want.Key), Start));
      EXPECT_EQ(Start, Want.DataStart) << Want.Key;
    }
  }
}

// Covers the three outcomes for an address word: a label of the same entry, a label of another
// entry merged into the image, and a symbol outside it. The words take 4 + 4 + 8 = 16 bytes, so f
// starts at offset 16 and its word becomes 16 + 4 = 20.
TEST(QVB2BuilderTest, ResolutionPatchesInsideTheImageAndRecordsTheRest) {
  StreamFixture F;
  SarvothQVB2Builder &B = F.builder();
  // k: a data word holding the address of its first block's label at offset
  // 0, one holding f's, one holding an outside symbol's plus 8.
  B.addSection(F.sym("k"), QVB2Entry::Code, 0);
  F.S->emitLabel(F.sym("k"));
  // Shares offset 0 with k itself. A correct result of 0 must be told apart from a label that was
  // not found, which the lookup of its fixups checks further down.
  F.S->emitLabel(F.sym(".LBB0_0"));
  F.S->emitValue(F.ref(".LBB0_0"), 4);
  F.S->emitValue(MCBinaryExpr::createAdd(F.ref("f"), MCConstantExpr::create(4, *F.Ctx), *F.Ctx), 4);
  F.S->emitValue(MCBinaryExpr::createAdd(F.ref("outside"), MCConstantExpr::create(8, *F.Ctx), *F.Ctx), 8);
  B.addSection(F.sym("f"), QVB2Entry::Code, 0);
  F.S->emitBytes("ffff");
  B.layout();
  // Emitting the address of f made k reference it, so f is merged into k's image and heads none.
  ASSERT_EQ(B.images().size(), 1u);
  QVB2Image &Image = B.images()[0];
  B.resolveImage(Image);
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(Image.Bytes.data());
  EXPECT_EQ(support::endian::read32le(Bytes + 0), 0u) << "the label at offset 0 resolves to 0";
  EXPECT_EQ(support::endian::read32le(Bytes + 4), 16u + 4) << "f sits after k's 16 padded bytes";
  EXPECT_EQ(support::endian::read64le(Bytes + 8), 8u) << "an outside symbol leaves its addend";
  // Address words are listed here whether they were patched or not. The symbol fixups below hold
  // only what stayed open.
  ASSERT_EQ(Image.DataRelocations.size(), 3u);
  EXPECT_EQ(Image.DataRelocations[0].Is32Bit, 1u);
  EXPECT_EQ(Image.DataRelocations[2].Offset, 8u);
  EXPECT_EQ(Image.DataRelocations[2].Is32Bit, 0u);
  EXPECT_EQ(B.findSymbolFixups(F.sym(".LBB0_0")), nullptr) << "a label at offset 0 is not unresolved";
  EXPECT_EQ(B.findSymbolFixups(F.sym("f")), nullptr);
  const std::vector<QVB2SymbolFixup> *Outside = B.findSymbolFixups(F.sym("outside"));
  ASSERT_NE(Outside, nullptr);
  ASSERT_EQ(Outside->size(), 1u);
  uint32_t FileKind = 0;
  // The recorded kind is the container's own numbering, not LLVM's. The expected number therefore
  // comes from the same mapping function rather than from a constant.
  ASSERT_TRUE(getFileFixupKind(FK_Data_8, FileKind));
  EXPECT_EQ((*Outside)[0].Kind, FileKind);
  EXPECT_EQ((*Outside)[0].Offset, 8u);
  EXPECT_EQ((*Outside)[0].Value, 8u);
  EXPECT_TRUE(F.Diagnostics.empty());
}

// Registers callbacks after layout and resolution, then runs them together. A callback is skipped
// quietly only where having nothing to deliver is normal, as for symbol fixups. A missing image
// makes runFills return false.
TEST(QVB2BuilderTest, FillsRunOnlyForWhatExists) {
  StreamFixture F;
  SarvothQVB2Builder &B = F.builder();
  B.addSection(F.sym("k"), QVB2Entry::Code, 0);
  F.S->emitBytes("abcd");
  B.layout();
  B.resolveImage(B.images()[0]);
  std::string Code;
  uint32_t DataStart = 0;
  // Starts at a value no list here has, so reading 0 afterwards proves that the callback ran with
  // an empty list.
  size_t Relocations = 99;
  B.addCodeFill(F.sym("k"), [&](ArrayRef<uint8_t> Bytes) { Code.assign(Bytes.begin(), Bytes.end()); });
  // A second code fill for the same key has no effect: the first one stays, and Code ends up as
  // the emitted bytes.
  B.addCodeFill(F.sym("k"), [&](ArrayRef<uint8_t>) { Code = "second registration"; });
  B.addDataOffsetFill(F.sym("k"), [&](uint32_t V) { DataStart = V; });
  B.addRelocationFill(F.sym("k"), [&](ArrayRef<QVB2DataRelocation> L) { Relocations = L.size(); });
  bool FixupCalled = false;
  B.addSymbolFixupFill(F.sym("k"), [&](ArrayRef<QVB2SymbolFixup>) { FixupCalled = true; });
  EXPECT_TRUE(B.runFills());
  EXPECT_EQ(Code, "abcd");
  EXPECT_EQ(DataStart, SarvothQVB2Builder::NoDataStart);
  EXPECT_EQ(Relocations, 0u);
  EXPECT_FALSE(FixupCalled) << "a symbol nobody references from outside has no list";

  // A key without an image and an empty fill are errors, not dereferences.
  B.addCodeFill(F.sym("nowhere"), [](ArrayRef<uint8_t>) {});
  B.addDataOffsetFill(F.sym("nowhere"), [](uint32_t) {});
  // Both the key and the callback are unusable here. The error expected below is the one about the
  // missing image.
  B.addRelocationFill(F.sym("k2"), nullptr);
  EXPECT_FALSE(B.runFills());
  EXPECT_TRUE(F.reported("QVB2 code of 'nowhere' has no image"));
  EXPECT_TRUE(F.reported("QVB2 data offset of 'nowhere' has no image"));
  EXPECT_TRUE(F.reported("QVB2 relocations of 'k2' have no image"));
}

//===----------------------------------------------------------------------===//
// The symbol streamer.
//===----------------------------------------------------------------------===//

TEST(QVB2SymbolStreamerTest, WritesIntoTheCurrentEntry) {
  StreamFixture F;
  // Opens the entry that all later output goes to. The calls append 3 + 2 + 3 = 8 bytes, the
  // two-byte integer with its low byte first, and then 12 more to reach the 20 that the alignment
  // rounds up to 32.
  F.TS->beginGlobal(F.sym("g"), 16);
  F.S->emitLabel(F.sym("g"));
  F.S->emitLabel(F.sym("g.alias"));
  F.S->emitBytes(StringRef("\x01\x02\x03", 3));
  F.S->emitLabel(F.sym("g.alias")); // the first offset stays
  F.S->emitIntValue(0x0605, 2);
  F.S->emitFill(3, 0xee);
  EXPECT_EQ(F.bytesOf("g"), std::string("\x01\x02\x03\x05\x06\xee\xee\xee", 8));
  F.S->emitBytes(std::string(12, 'x'));
  F.S->emitValueToAlignment(16);
  EXPECT_EQ(F.bytesOf("g").size(), 32u) << "20 bytes aligned to 16";
  QVB2Entry &E = *F.builder().findEntry(F.sym("g"));
  EXPECT_EQ(E.Labels.lookup(F.sym("g")), 0u);
  EXPECT_EQ(E.Labels.lookup(F.sym("g.alias")), 0u);
  EXPECT_EQ(E.Alignment, 16u);
  EXPECT_TRUE(F.Diagnostics.empty());
}

// An address needs a fixup of 4 or 8 bytes. For those sizes the streamer appends zeros, records
// the fixup at the current offset, 2 here, and notes the reference that layout later follows. For
// 1 and 2 bytes it reports an error and appends nothing.
TEST(QVB2SymbolStreamerTest, AddressesTakeFourOrEightBytes) {
  for (unsigned Size : {1u, 2u, 4u, 8u}) {
    // A new fixture for each size keeps the entries and diagnostics of one round out of the next.
    StreamFixture F;
    F.TS->beginGlobal(F.sym("g"), 8);
    F.S->emitBytes("ab");
    F.S->emitValue(F.ref("target"), Size);
    QVB2Entry &E = *F.builder().findEntry(F.sym("g"));
    if (Size == 4 || Size == 8) {
      ASSERT_EQ(E.Relocations.size(), 1u) << Size;
      EXPECT_EQ(E.Relocations[0].Fixup.getKind(), Size == 8 ? FK_Data_8 : FK_Data_4);
      EXPECT_EQ(E.Relocations[0].Fixup.getOffset(), 2u);
      EXPECT_EQ(E.Bytes.size(), 2u + Size) << "a zero placeholder";
      EXPECT_EQ(llvm::count(E.References, F.sym("target")), 1);
      EXPECT_TRUE(F.Diagnostics.empty());
    } else {
      EXPECT_TRUE(E.Relocations.empty()) << Size;
      EXPECT_EQ(E.Bytes.size(), 2u) << "nothing overwrites the neighbours";
      EXPECT_TRUE(F.reported("only 4 and 8 bytes hold an address")) << Size;
    }
  }
}

// No function or global has been begun, so there is no current entry to write to. Each kind of
// output must end in a diagnostic, and none may create an entry on its own.
TEST(QVB2SymbolStreamerTest, OutputBeforeAnyEntryIsAnError) {
  StreamFixture F;
  F.S->emitBytes("x");
  F.S->emitLabel(F.sym("early"));
  F.S->emitValue(F.ref("t"), 4);
  EXPECT_TRUE(F.reported("QVB2 output before any function or global"));
  EXPECT_TRUE(F.reported("QVB2 label 'early' before any function or global"));
  EXPECT_TRUE(F.builder().entries().empty());
}

TEST(QVB2SymbolStreamerTest, EveryFunctionBodyBecomesAnImageInTheContainer) {
  // A whole run through the streamer and the writer, with a root built by
  // hand: the bytes written are exactly the chunk writer's serialisation.
  StreamFixture F;
  SarvothQVB2Builder &B = F.builder();
  F.TS->beginFunction(F.sym("k.entry"));
  F.S->emitLabel(F.sym("k.entry"));
  F.S->emitInstruction(makeClauseInst(nopClause(1, 0x180)), *F.STI);
  F.S->emitFill(112, 0);

  // The tree nodes come from the builder's pool, and so does the copy of the code made in the
  // callback. They must still be there when Finish writes the tree and when the test serialises it
  // again.
  cmpbe_mempool &Pool = *B.getPool();
  auto *Root = static_cast<cmpbe_chunk_QVB2 *>(cmpbe_mempool_alloc(&Pool, sizeof(cmpbe_chunk_QVB2)));
  Root->vehw.core = CMPBE_VEHW_CORE_TWOX;
  Root->ccom = static_cast<cmpbe_chunk_CCOM *>(cmpbe_mempool_alloc(&Pool, sizeof(cmpbe_chunk_CCOM)));
  Root->ccom->cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL;
  Root->ccom->cmmn.nof_ebin = 1;
  cmpbe_chunk_EBIN *Exe =
      static_cast<cmpbe_chunk_EBIN *>(cmpbe_mempool_alloc(&Pool, sizeof(cmpbe_chunk_EBIN)));
  Root->ccom->cmmn.ebin = Exe;
  B.setRoot(Root);
  // Runs during Finish, when the image is laid out and resolved. The bytes are copied into the
  // pool because the tree keeps a pointer to them after the callback has returned.
  B.addCodeFill(F.sym("k.entry"), [Exe, &Pool](ArrayRef<uint8_t> Code) {
    auto *Copy = static_cast<uint8_t *>(cmpbe_mempool_alloc(&Pool, Code.size()));
    std::memcpy(Copy, Code.data(), Code.size());
    Exe->objc = {uint32_t(Code.size()), Copy};
  });
  F.S->Finish();
  ASSERT_TRUE(F.Diagnostics.empty()) << F.Diagnostics.front();

  // Serialises the same tree a second time. This has to follow Finish, because only then does the
  // tree hold the code the callback stored.
  cmpbe_chunk_writer W{};
  ASSERT_EQ(cmpbe_chunk_writer_init(&W, my_malloc, my_free, my_report_error), 0);
  ASSERT_EQ(cmpbe_chunk_write_QVB2(&W, Root), 0);
  EXPECT_EQ(F.Out.str(), StringRef(reinterpret_cast<char *>(W.buffer), W.size));
  // Comes after the comparison, which reads the writer's buffer in place.
  cmpbe_chunk_writer_term(&W);
  // One clause of 16 bytes plus the 112 bytes of fill.
  EXPECT_EQ(Exe->objc.size, 128u);
  EXPECT_EQ(hex(StringRef(reinterpret_cast<char *>(Exe->objc.data), 16)),
            "49 00 00 00 44 18 cb 80 93 65 07 0c 00 00 00 00");
}

//===----------------------------------------------------------------------===//
// The object writer's faults.
//===----------------------------------------------------------------------===//

TEST(QVB2ObjectWriterTest, WhatCannotBeWrittenIsACompileError) {
  {
    // Code without program information.
    StreamFixture F;
    // A function is begun and filled, but setRoot is not called, so Finish has code and no tree to
    // put it in. The output must stay empty rather than hold a partial file.
    F.TS->beginFunction(F.sym("k"));
    F.S->emitBytes("abcd");
    F.S->Finish();
    EXPECT_TRUE(F.reported("error writing QVB2 binary: the module has no program information"));
    EXPECT_TRUE(F.Out.empty());
  }
  {
    // A root the chunk writer refuses (no stage): its message is kept.
    StreamFixture F;
    F.TS->beginFunction(F.sym("k"));
    F.S->emitBytes("abcd");
    auto *Root = static_cast<cmpbe_chunk_QVB2 *>(cmpbe_mempool_alloc(F.builder().getPool(), sizeof(cmpbe_chunk_QVB2)));
    Root->vehw.core = CMPBE_VEHW_CORE_TWOX;
    F.builder().setRoot(Root);
    F.S->Finish();
    // Exactly one diagnostic: the refusal must not be followed by further errors from the same
    // Finish.
    ASSERT_EQ(F.Diagnostics.size(), 1u);
    EXPECT_TRUE(StringRef(F.Diagnostics[0]).startswith("error writing QVB2 binary: ")) << F.Diagnostics[0];
    EXPECT_GT(F.Diagnostics[0].size(), strlen("error writing QVB2 binary: ")) << "with the writer's message";
    EXPECT_TRUE(F.Out.empty());
  }
}

//===----------------------------------------------------------------------===//
// The object streamer and its client.
//===----------------------------------------------------------------------===//

TEST(QVB2ObjectStreamerTest, SectionsEndWithTheirFillAndResolveTheirOwnLabels) {
  // The flag makes the fixture build the object streamer instead of the symbol streamer. The
  // static_cast on the next line relies on it and checks nothing at run time.
  StreamFixture F(/*Symbols=*/false);
  auto &S = static_cast<SarvothQVB2ObjectStreamer &>(*F.S);
  // The streamer keeps the addresses of these slots and fills them in during Finish, so the arrays
  // must outlive that call. A section is identified by the address of its key, and the keys'
  // values are never set.
  uint8_t *Code[4] = {};
  uint32_t Size[4] = {};
  int Keys[4];
  for (unsigned I = 0; I < 4; ++I)
    EXPECT_TRUE(S.addCodeSection(&Code[I], &Size[I], &Keys[I]));
  EXPECT_EQ(S.getCurrentSectionIndex(), -1) << "appending selects nothing";
  // The key is known, so no section is added and the call returns false. The code and size slots
  // passed here belong to section 0 and are not taken over, as the separate sizes checked after
  // Finish show.
  EXPECT_FALSE(S.addCodeSection(&Code[0], &Size[0], &Keys[1]));
  EXPECT_EQ(S.getCurrentSectionIndex(), 1) << "an existing key selects its section";

  // 0: a clause, then the full fill of 112 bytes.
  S.selectCodeSection(&Keys[0]);
  S.emitInstruction(makeClauseInst(nopClause(1, 0x180)), *F.STI);
  // 1: three empty clauses: 112 - 48 = 64 bytes of fill.
  S.selectCodeSection(&Keys[1]);
  S.emitBytes(std::string(16, 'x'));
  for (unsigned I = 0; I < 3; ++I)
    S.emitInstruction(makeClauseInst(SarvothMCClause()), *F.STI);
  // 2: seven empty clauses counted through zeros: no fill.
  S.selectCodeSection(&Keys[2]);
  S.emitZerosCounted(7 * 16);
  // 3: ten bytes: a 12-byte buffer with size 10 (+ the fill).
  S.selectCodeSection(&Keys[3]);
  S.emitZerosCounted(7 * 16);
  S.emitBytes("0123456789");
  // These zeros already are the complete fill, so Finish adds none and the size is 112 + 10 + 112
  // = 234. The zeros before the ten bytes do not count, because other bytes follow them.
  S.emitZerosCounted(7 * 16);

  cmpbe_chunk_QVB2 Root{};
  cmpbe_chunk_CCOM Com{};
  Root.ccom = &Com;
  *S.getTreeRoot() = &Root;
  // Ends the sections, stores their addresses and sizes in the slots, and writes the tree. The
  // checks on Code and Size only make sense after it.
  S.Finish();
  ASSERT_TRUE(F.Diagnostics.empty()) << F.Diagnostics.front();
  EXPECT_EQ(Size[0], 16u + 112);
  EXPECT_EQ(Size[1], 16u + 3 * 16 + 64);
  EXPECT_EQ(Size[2], 7u * 16);
  EXPECT_EQ(Size[3], 7u * 16 + 10 + 7 * 16);
  EXPECT_EQ(hex(StringRef(reinterpret_cast<char *>(Code[0]), 16)),
            "49 00 00 00 44 18 cb 80 93 65 07 0c 00 00 00 00");
  EXPECT_FALSE(F.Out.empty()) << "the serialised tree is the content of .text";
}

// Covers output with no section selected, then a label defined in section 0 and used in section 1.
// Labels are resolved within their own section only, so the second case stays undefined although
// the label exists.
TEST(QVB2ObjectStreamerTest, OutputWithoutASectionAndForeignLabelsAreErrors) {
  StreamFixture F(/*Symbols=*/false);
  auto &S = static_cast<SarvothQVB2ObjectStreamer &>(*F.S);
  S.emitInstruction(makeClauseInst(nopClause(1, 0x180)), *F.STI);
  S.emitBytes("x");
  EXPECT_TRUE(F.reported("qvb2 instructions not assigned to specific code section"));
  EXPECT_TRUE(F.reported("qvb2 bytes not assigned to specific code section"));

  uint8_t *Code[2] = {};
  uint32_t Size[2] = {};
  int Keys[2];
  S.addCodeSection(&Code[0], &Size[0], &Keys[0]);
  S.addCodeSection(&Code[1], &Size[1], &Keys[1]);
  // Adding sections selects none, so one must be chosen before the label can be placed.
  S.selectCodeSection(&Keys[0]);
  S.emitLabel(F.sym("here"));
  S.selectCodeSection(&Keys[1]);
  SarvothMCClause Branch = nopClause(1, 0x180);
  // A constant naming a label of the other section.
  MCInst Mov = makeInst(FMA_MOV_i32_I, {reg(R0)}, {expr(buildOperandExpr(F.ref("here"), 0, 2, *F.Ctx))}, {},
                        dstMod());
  // The cast assigns only the MCInst part of the slot. Whatever its own type adds keeps the values
  // nopClause gave it.
  static_cast<MCInst &>(Branch.Tuples[0].FMA) = Mov;
  S.emitInstruction(makeClauseInst(Branch), *F.STI);
  cmpbe_chunk_QVB2 Root{};
  cmpbe_chunk_CCOM Com{};
  Root.ccom = &Com;
  *S.getTreeRoot() = &Root;
  // Drops the two errors provoked above, so that the report checked next can only come from
  // Finish.
  F.Diagnostics.clear();
  S.Finish();
  EXPECT_TRUE(F.reported("Reference to undefined symbol 'here'"));
}

} // namespace

//===- MCLayerTest.cpp - The GPU's MC layer -------------------------------===//

#include "TestTargets.h"

#include "SarvothMCAsmInfo.h"
#include "SarvothQVB2Builder.h"
#include "SarvothQVB2Streamers.h"
#include "SarvothStreamerBase.h"
#include "SarvothTargetStreamer.h"

#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCObjectWriter.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCSectionELF.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <functional>

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks the machine-code layer through the factories of the two targets: assembly syntax, the
// default CPU, register tables and encodings, and who owns target streamers and builders.
// StreamerFixture holds the long-lived MC objects, and its make combines them with a new backend,
// writer and emitter into a streamer. BareStreamer reaches the operations that stop with an error,
// which the death test runs one by one in child processes. Tests that use the targets call
// initializeTargets first, directly or through the fixture, so each can run alone.
TEST(MCLayerTest, AsmInfoSyntax) {
  struct Case {
    const char *Triple;
    bool TypeAndSize;
  };
  // The end of the triple decides: with qvb2 there, alone or after elf, the .type and .size
  // directives are off. All rows go through the 32-bit target, also those whose triple says
  // sarvoth.
  const Case Cases[] = {{"sarvoth32", true}, {"sarvoth", true}, {"sarvoth32---qvb2", false},
                        {"sarvoth---elf-qvb2", false}, {"sarvoth32---elf", true}};
  initializeTargets();
  std::unique_ptr<MCRegisterInfo> MRI(createSarvothMCRegisterInfo(Triple()));
  for (const Case &C : Cases) {
    std::unique_ptr<MCAsmInfo> MAI(
        getTheSarvoth32Target().createMCAsmInfo(*MRI, C.Triple, MCTargetOptions()));
    ASSERT_NE(MAI, nullptr);
    EXPECT_EQ(MAI->getCommentString(), ";") << C.Triple;
    // The separator comes back as a plain C string, so the contents are compared, not the
    // pointers.
    EXPECT_STREQ(MAI->getSeparatorString(), ";") << C.Triple;
    EXPECT_EQ(MAI->getPrivateGlobalPrefix(), ".L") << C.Triple;
    EXPECT_EQ(MAI->getPrivateLabelPrefix(), ".L") << C.Triple;
    EXPECT_EQ(MAI->hasDotTypeDotSizeDirective(), C.TypeAndSize) << C.Triple;
  }
}

TEST(MCLayerTest, SubtargetFactoryTakesTQAxForAnEmptyCPU) {
  initializeTargets();
  // An empty CPU name is replaced by tQAx, so both the stored name and the feature bits must match
  // those of the explicit request.
  std::unique_ptr<MCSubtargetInfo> Empty(
      getTheSarvothTarget().createMCSubtargetInfo("sarvoth", "", ""));
  std::unique_ptr<MCSubtargetInfo> QAx(
      getTheSarvothTarget().createMCSubtargetInfo("sarvoth", "tQAx", ""));
  std::unique_ptr<MCSubtargetInfo> XEx(
      getTheSarvothTarget().createMCSubtargetInfo("sarvoth", "tXEx", "+pointers32"));
  EXPECT_EQ(Empty->getCPU(), "tQAx");
  EXPECT_EQ(Empty->getFeatureBits(), QAx->getFeatureBits());
  EXPECT_EQ(XEx->getCPU(), "tXEx");
  EXPECT_NE(XEx->getFeatureBits(), QAx->getFeatureBits());
  EXPECT_TRUE(XEx->getFeatureBits()[Sarvoth::Feature54_Pointers32]);
}

TEST(MCLayerTest, RegisterTablesOfTheMCLayer) {
  initializeTargets();
  std::unique_ptr<MCRegisterInfo> MRI(getTheSarvoth32Target().createMCRegInfo("sarvoth32"));
  // These counts pin the register tables, so a register added to the target changes them. Entry 0
  // stands for no register, and the ids run from 0 to 390.
  EXPECT_EQ(MRI->getNumRegs(), 391u);
  EXPECT_EQ(MRI->getRARegister(), unsigned(Sarvoth::R0));
  // The register id is not the encoding: R0 has id 201 here and encodes as 0 in the next test.
  EXPECT_EQ(unsigned(Sarvoth::R0), 201u);
  EXPECT_EQ(MRI->getProgramCounter(), 0u);
  EXPECT_EQ(MRI->getNumRegClasses(), 29u);
  EXPECT_EQ(MRI->getNumRegUnits(), 76u);
  EXPECT_EQ(MRI->getNumSubRegIndices(), 36u);
  std::unique_ptr<MCInstrInfo> MII(getTheSarvoth32Target().createMCInstrInfo());
  EXPECT_EQ(MII->getName(Sarvoth::C_CALL_SETUP_i32), "C_CALL_SETUP_i32");
  // Pseudos carry unit 0 and an all-ones base row.
  EXPECT_EQ(MII->get(Sarvoth::C_CALL_SETUP_i32).TSFlags, 0x7FF0u);
  // 0x7FF0 is 0x7FF shifted left by four: the low four bits are 0 and the eleven above them are
  // set.
  EXPECT_EQ(MII->get(Sarvoth::C_CALL_DESTROY_i32).TSFlags, 0x7FF0u);
  EXPECT_EQ(MII->get(TargetOpcode::COPY).TSFlags, 0u);
}

TEST(MCLayerTest, RegisterEncodings) {
  struct Case {
    unsigned Reg;
    // Requests the wide encoding. For the D, Q and O registers it halves the index, rounding down:
    // D3 is 3 narrow and 1 wide, and O9 is 4 wide. R37 stays 37 when wide, and T7 gives 71, the T
    // registers starting at 64.
    bool Wide;
    unsigned Encoding;
  };
  const Case Cases[] = {
      {Sarvoth::T0, false, 64},  {Sarvoth::T7, true, 71},    {Sarvoth::RN, false, 0},
      {Sarvoth::DN, true, 0},    {Sarvoth::R0, false, 0},    {Sarvoth::R37, true, 37},
      {Sarvoth::R63, false, 63}, {Sarvoth::D3, false, 3},    {Sarvoth::D3, true, 1},
      {Sarvoth::Q5, false, 5},   {Sarvoth::Q5, true, 2},     {Sarvoth::QUI7, false, 7},
      {Sarvoth::O9, true, 4},    {Sarvoth::ImpReg, false, 0},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(Sarvoth::getRegisterEncodingClass(C.Reg, C.Wide), C.Encoding)
        << C.Reg << (C.Wide ? " wide" : "");
}

/// The MC objects one streamer needs, made through the target's factories.
struct StreamerFixture {
  // The order follows the references: the assembler info is made from the register info, the
  // context takes pointers to both and to the subtarget info, and the object file info is made
  // from the context and then handed back to it.
  StreamerFixture() {
    initializeTargets();
    T = &getTheSarvoth32Target();
    MRI.reset(T->createMCRegInfo(TT.str()));
    MAI.reset(T->createMCAsmInfo(*MRI, TT.str(), Options));
    STI.reset(T->createMCSubtargetInfo(TT.str(), "tQAx", ""));
    MII.reset(T->createMCInstrInfo());
    Ctx = std::make_unique<MCContext>(TT, MAI.get(), MRI.get(), STI.get());
    MOFI.reset(T->createMCObjectFileInfo(*Ctx, /*PIC=*/false));
    Ctx->setObjectFileInfo(MOFI.get());
  }

  // Moves a new backend, writer and emitter into the streamer. The streamer still refers to this
  // fixture's context and, through the writer, to its buffer, so the fixture has to outlive it;
  // the tests declare F before S, which destroys S first.
  std::unique_ptr<MCStreamer> make(bool Symbols) {
    std::unique_ptr<MCAsmBackend> MAB(T->createMCAsmBackend(*STI, *MRI, Options));
    // Has to come before the backend is moved away in the constructor call.
    std::unique_ptr<MCObjectWriter> OW = MAB->createObjectWriter(OS);
    std::unique_ptr<MCCodeEmitter> CE(T->createMCCodeEmitter(*MII, *MRI, *Ctx));
    auto Ctor = Symbols ? Sarvoth::getSymbolStreamerCtor(*T) : createSarvothObjectStreamer;
    return std::unique_ptr<MCStreamer>(
        Ctor(TT, *Ctx, std::move(MAB), std::move(OW), std::move(CE), false));
  }

  Triple TT{"sarvoth32"};
  MCTargetOptions Options;
  const Target *T;
  // Members are destroyed in reverse order, so the context goes before the subtarget, assembler
  // and register info it points to. Keep it declared after them.
  std::unique_ptr<MCRegisterInfo> MRI;
  std::unique_ptr<MCAsmInfo> MAI;
  std::unique_ptr<MCSubtargetInfo> STI;
  std::unique_ptr<MCInstrInfo> MII;
  std::unique_ptr<MCContext> Ctx;
  std::unique_ptr<MCObjectFileInfo> MOFI;
  SmallString<256> Buffer;
  // Declared after Buffer because it refers to it. This stream does no buffering of its own, so
  // written bytes show up in Buffer at once.
  raw_svector_ostream OS{Buffer};
};

TEST(MCLayerTest, BothTargetsCarryTheSymbolStreamer) {
  initializeTargets();
  EXPECT_EQ(Sarvoth::getSymbolStreamerCtor(getTheSarvothTarget()), &createSarvothSymbolStreamer);
  EXPECT_EQ(Sarvoth::getSymbolStreamerCtor(getTheSarvoth32Target()), &createSarvothSymbolStreamer);
  // A default-constructed target has no symbol streamer recorded, and the lookup answers null
  // instead of falling back to another constructor.
  Target Foreign;
  EXPECT_EQ(Sarvoth::getSymbolStreamerCtor(Foreign), nullptr);
}

TEST(MCLayerTest, SecondTargetStreamerReplacesTheBuilder) {
  StreamerFixture F;
  std::unique_ptr<MCStreamer> S = F.make(/*Symbols=*/false);
  // The cast relies on make returning an object streamer. The assembler is what the builder is
  // looked up by.
  MCAssembler &Asm = static_cast<MCObjectStreamer &>(*S).getAssembler();
  // A target streamer installs itself in its streamer, which owns it; the
  // second one replaces the first, and with it the first builder.
  auto *First = new SarvothQVB2TargetStreamer(*S);
  SarvothQVB2Builder *FirstBuilder = &First->getBuilder();
  EXPECT_EQ(SarvothQVB2Builder::get(Asm), FirstBuilder);
  EXPECT_EQ(S->getTargetStreamer(), First);

  // From here on First and FirstBuilder point to destroyed objects and must not be dereferenced.
  auto *Second = new SarvothQVB2TargetStreamer(*S);
  SarvothQVB2Builder *SecondBuilder = &Second->getBuilder();
  EXPECT_EQ(S->getTargetStreamer(), Second);
  EXPECT_EQ(SarvothQVB2Builder::get(Asm), SecondBuilder);

  MCSymbol *KeyA = F.Ctx->getOrCreateSymbol("a"), *KeyB = F.Ctx->getOrCreateSymbol("b");
  // KeyA is recorded as code, so the later beginGlobal changes neither its kind nor its alignment
  // of 0, and there are two entries instead of three. That call still makes KeyA's entry the
  // current one, as the last check of this group shows.
  Second->beginFunction(KeyA);
  Second->beginGlobal(KeyB, 8);
  Second->beginGlobal(KeyA, 16); // a recorded key keeps its entry
  ASSERT_EQ(SecondBuilder->entries().size(), 2u);
  EXPECT_EQ(SecondBuilder->findEntry(KeyA)->EntryKind, Sarvoth::QVB2Entry::Code);
  EXPECT_EQ(SecondBuilder->findEntry(KeyA)->Alignment, 0u);
  EXPECT_EQ(SecondBuilder->findEntry(KeyB)->EntryKind, Sarvoth::QVB2Entry::Data);
  EXPECT_EQ(SecondBuilder->findEntry(KeyB)->Alignment, 8u);
  EXPECT_EQ(SecondBuilder->getCurrentEntry()->Key, KeyA);

  S.reset();
  EXPECT_EQ(SarvothQVB2Builder::get(Asm), nullptr) << "the builder goes with its streamer";
}

TEST(MCLayerTest, AssemblyTargetStreamerWritesNothing) {
  StreamerFixture F;
  std::unique_ptr<MCStreamer> S = F.make(false);
  auto *TS = new SarvothTargetStreamer(*S); // owned by S
  MCSymbol *Key = F.Ctx->getOrCreateSymbol("k");
  TS->beginFunction(Key);
  TS->beginGlobal(Key, 4);
  EXPECT_TRUE(F.Buffer.empty());
}

/// A streamer with none of the operations replaced, to reach every stop.
class BareStreamer : public SarvothStreamerBase {
public:
  BareStreamer(MCContext &Ctx, std::unique_ptr<MCAsmBackend> TAB, std::unique_ptr<MCObjectWriter> OW,
               std::unique_ptr<MCCodeEmitter> CE)
      : SarvothStreamerBase(Ctx, std::move(TAB), std::move(OW), std::move(CE)) {}
  using SarvothStreamerBase::emitInstToFragment;
};

TEST(MCLayerDeathTest, UnimplementedOperationsStopWithTheirName) {
  // The test runs no threads: a forked child suffices for each stop.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    // The name as the message spells it, with a capital first letter unlike the method: EmitLabel
    // for emitLabel.
    const char *Operation;
    std::function<void(MCStreamer &, MCContext &, const MCSubtargetInfo &)> Call;
  };
  auto Sym = [](MCContext &Ctx) { return Ctx.getOrCreateSymbol("s"); };
  auto Section = [](MCContext &Ctx) { return Ctx.getELFSection(".text", ELF::SHT_PROGBITS, 0); };
  const Case Cases[] = {
      {"InitSections", [](MCStreamer &S, MCContext &, const MCSubtargetInfo &STI) { S.initSections(false, STI); }},
      {"EmitLabel", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitLabel(Sym(C)); }},
      {"EmitAssemblerFlag", [](MCStreamer &S, MCContext &, const MCSubtargetInfo &) { S.emitAssemblerFlag(MCAF_Code32); }},
      {"EmitThumbFunc", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitThumbFunc(Sym(C)); }},
      {"EmitAssignment", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitAssignment(Sym(C), MCConstantExpr::create(1, C)); }},
      {"EmitWeakReference", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitWeakReference(Sym(C), Sym(C)); }},
      {"EmitSymbolAttribute", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitSymbolAttribute(Sym(C), MCSA_Global); }},
      {"EmitSymbolDesc", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitSymbolDesc(Sym(C), 0); }},
      {"EmitCommonSymbol", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitCommonSymbol(Sym(C), 4, 4); }},
      {"EmitLocalCommonSymbol", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitLocalCommonSymbol(Sym(C), 4, 4); }},
      {"EmitZerofill", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitZerofill(Section(C)); }},
      {"EmitTBSSSymbol", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitTBSSSymbol(Section(C), Sym(C), 4); }},
      {"EmitBytes", [](MCStreamer &S, MCContext &, const MCSubtargetInfo &) { S.emitBytes("x"); }},
      {"EmitValueImpl", [](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitValueImpl(MCConstantExpr::create(1, C), 4); }},
      {"EmitFill", [](MCStreamer &S, MCContext &C, const MCSubtargetInfo &) { S.emitFill(*MCConstantExpr::create(1, C), 0); }},
      {"EmitValueToAlignment", [](MCStreamer &S, MCContext &, const MCSubtargetInfo &) { S.emitValueToAlignment(4); }},
      {"EmitFileDirective", [](MCStreamer &S, MCContext &, const MCSubtargetInfo &) { S.emitFileDirective("f"); }},
      {"EmitInstToData", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &STI) {
         // emitInstruction works on the current section, so one has to be set first. The stop is
         // reached indirectly, when the instruction is passed on to emitInstToData.
         S.SwitchSection(Section(C));
         MCInst I;
         I.setOpcode(Sarvoth::C_CALL_SETUP_i32);
         S.emitInstruction(I, STI);
       }},
      {"EmitInstToFragment", [&](MCStreamer &S, MCContext &C, const MCSubtargetInfo &STI) {
         MCInst I;
         I.setOpcode(Sarvoth::C_CALL_SETUP_i32);
         // The cast holds because the loop below runs these calls on a BareStreamer, whose using
         // declaration makes the method public.
         static_cast<BareStreamer &>(S).emitInstToFragment(I, STI);
       }},
  };
  // Keeps a row from being dropped unnoticed; adding an operation means raising this count.
  ASSERT_EQ(std::size(Cases), 19u);
  for (const Case &C : Cases) {
    std::string Expected = std::string("LLVM ERROR: ") + C.Operation + " not implemented yet!";
    // The statement runs in a child process that ends at the stop, so the objects are built inside
    // it and no state carries over to the next row. The expected text is a pattern searched for in
    // the child's error output.
    EXPECT_DEATH(
        {
          StreamerFixture F;
          std::unique_ptr<MCAsmBackend> MAB(F.T->createMCAsmBackend(*F.STI, *F.MRI, F.Options));
          std::unique_ptr<MCObjectWriter> OW = MAB->createObjectWriter(F.OS);
          std::unique_ptr<MCCodeEmitter> CE(F.T->createMCCodeEmitter(*F.MII, *F.MRI, *F.Ctx));
          BareStreamer S(*F.Ctx, std::move(MAB), std::move(OW), std::move(CE));
          C.Call(S, *F.Ctx, *F.STI);
        },
        Expected)
        << C.Operation;
  }

  // The QVB2 streamers keep the stops they do not implement.
  EXPECT_DEATH(
      {
        StreamerFixture F;
        auto S = F.make(/*Symbols=*/false);
        S->emitValueImpl(MCConstantExpr::create(1, *F.Ctx), 4);
      },
      "EmitValueImpl not implemented yet!");
  EXPECT_DEATH(
      {
        StreamerFixture F;
        auto S = F.make(/*Symbols=*/true);
        S->emitZerofill(F.Ctx->getELFSection(".bss", ELF::SHT_NOBITS, 0));
      },
      "EmitZerofill not implemented yet!");
}

} // namespace

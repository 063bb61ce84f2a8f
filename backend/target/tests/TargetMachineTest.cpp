//===- TargetMachineTest.cpp - The GPU target machine ---------------------===//

#include "TestTargets.h"

#include "Sarvoth.h"
#include "SarvothIntrinsicInfo.h"
#include "SarvothPassConfig.h"

#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/Support/CommandLine.h"

#include "gtest/gtest.h"

using namespace llvm;
using namespace sarvoth_test;

namespace {

// Checks what the GPU target machine promises its callers: data layout, optimisation level,
// relocation model, subtarget sharing, pass configuration, teardown, target lookup and intrinsic
// lookup. Most tests build a machine through makeTargetMachine and compare what it reports with
// literal expectations, often from a table whose failing row is named by the streamed triple or
// kind. Two pieces of state outlive a single machine, the registered command-line option and the
// installed intrinsic catalogue. The tests that change them put them back before ending, so that
// later tests in the same process start from the same state.
const char Layout32[] = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64";
// There is no p: entry here because LLVM's default pointer is already 64 bits wide; only the
// 32-bit layout has to spell its pointer out.
const char Layout64[] = "e-m:e-i64:64-i128:128-n8:16:32:64";

TEST(TargetMachineTest, DataLayoutFollowsThePointerWidth) {
  initializeTargets();
  struct Case {
    const char *Triple;
    const Target *Record;
    const char *Layout;
  };
  const Case Cases[] = {
      {"sarvoth32", &getTheSarvoth32Target(), Layout32},
      {"sarvoth32---qvb2", &getTheSarvoth32Target(), Layout32},
      {"sarvoth", &getTheSarvothTarget(), Layout64},
      // The triple decides over the record it was looked up with.
      {"sarvoth32", &getTheSarvothTarget(), Layout32},
      {"sarvoth", &getTheSarvoth32Target(), Layout64},
      // A triple naming neither architecture takes the record's width.
      {"x86_64-unknown-linux-gnu", &getTheSarvoth32Target(), Layout32},
      {"", &getTheSarvothTarget(), Layout64},
  };
  for (const Case &C : Cases) {
    auto TM = makeTargetMachine(C.Triple, "tQAx", "", CodeGenOpt::Default, None, C.Record);
    EXPECT_EQ(TM->createDataLayout().getStringRepresentation(), C.Layout) << C.Triple;
    EXPECT_EQ(TM->getTargetDataLayout().getStringRepresentation(), C.Layout) << C.Triple;
    // Wrapping in StringRef compares the characters; comparing the bare pointers would depend on
    // where the strings live.
    unsigned Bits = StringRef(C.Layout) == Layout32 ? 32 : 64;
    EXPECT_EQ(TM->getTargetDataLayout().getPointerSizeInBits(), Bits) << C.Triple;
    EXPECT_EQ(TM->getPointerSizeInBits(0), Bits) << C.Triple;
  }
}

// The cast is unchecked, so it holds only while the option is declared as a cl::opt<bool>.
// Indexing the map with an unregistered name would insert a null entry, and the returned reference
// would then be bound to null.
cl::opt<bool> &globalExprOption() {
  return *static_cast<cl::opt<bool> *>(cl::getRegisteredOptions()["sarvoth-enable-global-expr"]);
}

TEST(TargetMachineTest, LevelIsTwoUnlessGlobalExpressionsAreEnabled) {
  // Must come before globalExprOption, whose lookup would itself create the missing entry. ASSERT
  // leaves the test here instead of going on to a null option.
  ASSERT_NE(cl::getRegisteredOptions().count("sarvoth-enable-global-expr"), 0u);
  const CodeGenOpt::Level Levels[] = {CodeGenOpt::None, CodeGenOpt::Less, CodeGenOpt::Default,
                                      CodeGenOpt::Aggressive};
  for (CodeGenOpt::Level Level : Levels) {
    auto TM = makeTargetMachine("sarvoth32", "tQAx", "", Level, Reloc::PIC_);
    // With the option off, the requested level is ignored: None, Less and Aggressive all read back
    // as Default, which is level 2. PIC is likewise requested but Static is reported, whatever the
    // option says.
    EXPECT_EQ(TM->getOptLevel(), CodeGenOpt::Default);
    EXPECT_EQ(TM->getRelocationModel(), Reloc::Static);
  }
  globalExprOption().setValue(true);
  // New machines are built after the option changes, so nothing is claimed about machines that
  // already exist.
  for (CodeGenOpt::Level Level : Levels) {
    auto TM = makeTargetMachine("sarvoth32", "tQAx", "", Level, Reloc::PIC_);
    EXPECT_EQ(TM->getOptLevel(), Level);
    EXPECT_EQ(TM->getRelocationModel(), Reloc::Static);
  }
  // The option is global to the process, and the first loop depends on it being off. A failed
  // EXPECT does not leave the test, so this reset still runs.
  globalExprOption().setValue(false);
}

TEST(TargetMachineTest, OneSubtargetServesEveryFunction) {
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p0");
  MachineFunctionFixture A(*TM, "a"), B(*TM, "b");
  // Only A gets a CPU and a feature of its own. Equal subtarget pointers for A and B, and the
  // feature staying off, show that function attributes do not select a subtarget.
  A.F->addFnAttr("target-cpu", "tXEx");
  A.F->addFnAttr("target-features", "+mallocedidvs");
  EXPECT_EQ(TM->getSubtargetImpl(*A.F), TM->getSubtargetImpl(*B.F));
  EXPECT_FALSE(TM->getSubtargetImpl(*A.F)->hasMallocedidvs());
  // The machine's own descriptions are not the subtarget's.
  EXPECT_NE(TM->getRegisterInfo(), TM->getSubtargetImpl()->getRegisterInfo());
  EXPECT_NE(TM->getInstrInfo(), TM->getSubtargetImpl()->getInstrInfo());
  EXPECT_NE(TM->getFrameLowering(), TM->getSubtargetImpl()->getFrameLowering());
  EXPECT_NE(TM->getTargetLowering(), TM->getSubtargetImpl()->getTargetLowering());
  EXPECT_EQ(TM->getFrameLowering()->getStackGrowthDirection(), TargetFrameLowering::StackGrowsUp);
  EXPECT_EQ(TM->getFrameLowering()->getStackAlign().value(), 128u);
  EXPECT_EQ(TM->getFrameLowering()->getOffsetOfLocalArea(), 0);
  EXPECT_EQ(TM->getFrameLowering()->getTransientStackAlign().value(), 1u);
  EXPECT_TRUE(TM->getFrameLowering()->isStackRealignable());
}

TEST(TargetMachineTest, PassConfigurationByShaderKind) {
  auto TM = makeTargetMachine("sarvoth32");
  struct Case {
    unsigned Kind;
    unsigned ConfigKind;
  };
  // Kinds up to 15 are expected to pass through unchanged; 16 and ~0u lie beyond that and fall
  // back to 0.
  const Case Cases[] = {{0, 0}, {1, 1}, {2, 2}, {8, 8}, {15, 15}, {16, 0}, {~0u, 0}};
  for (const Case &C : Cases) {
    TM->setShaderKind(C.Kind);
    legacy::PassManager PM;
    // The kind has to be set before this call, since the configuration is expected to carry it.
    // The caller owns the result, and being declared after PM it is destroyed first.
    std::unique_ptr<TargetPassConfig> Config(TM->createPassConfig(PM));
    EXPECT_EQ(static_cast<SarvothPassConfig *>(Config.get())->getShaderKind(), C.ConfigKind)
        << C.Kind;
  }
}

TEST(TargetMachineTest, ReleaseCallbackRunsWhenTheMachineGoes) {
  // Declared outside the inner scope because the callback holds a reference to it and runs while
  // the machine is being destroyed.
  int Calls = 0;
  {
    auto TM = makeTargetMachine("sarvoth");
    TM->setReleaseCallback([&Calls] { ++Calls; });
    EXPECT_EQ(Calls, 0);
  }
  EXPECT_EQ(Calls, 1);
}

TEST(TargetMachineTest, LookupByTriple) {
  initializeTargets();
  struct Case {
    const char *Triple;
    const Target *Expected;
  };
  const Case Cases[] = {
      {"sarvoth32", &getTheSarvoth32Target()},
      {"sarvoth32---qvb2", &getTheSarvoth32Target()},
      {"sarvoth", &getTheSarvothTarget()},
      {"sarvoth-unknown-unknown", &getTheSarvothTarget()},
      {"spir-unknown-unknown", nullptr},
      {"spir64-unknown-unknown", nullptr},
      {"x86_64-unknown-linux-gnu", nullptr},
      {"opencl64", nullptr},
      {"", nullptr},
  };
  for (const Case &C : Cases) {
    // Fresh for each row, so the message from a failed lookup cannot leak into a row that expects
    // no error.
    std::string Error;
    const Target *T = Sarvoth::lookupTarget(Triple(C.Triple), Error);
    EXPECT_EQ(T, C.Expected) << C.Triple;
    if (C.Expected)
      EXPECT_TRUE(Error.empty()) << C.Triple;
    else
      EXPECT_EQ(Error, std::string("No available targets are compatible with triple \"") +
                           Triple(C.Triple).str() + "\"");
  }
  // The registry finds the records by name, never by an architecture.
  std::string Error;
  Triple TT("sarvoth32");
  // With a name given, the registry ignores the triple when searching. It takes the triple by
  // reference and may rewrite its architecture, hence the check that the text is unchanged.
  EXPECT_EQ(TargetRegistry::lookupTarget("sarvoth32", TT, Error), &getTheSarvoth32Target());
  EXPECT_EQ(TT.str(), "sarvoth32");
  // This overload reads the string as a triple and matches on architecture, so the same text finds
  // nothing.
  EXPECT_EQ(TargetRegistry::lookupTarget("sarvoth32", Error), nullptr);
  for (const char *Foreign : {"spir-unknown-unknown", "spir64-unknown-unknown"}) {
    // Another registered target may claim these triples, so the result is only required not to be
    // one of ours.
    const Target *T = TargetRegistry::lookupTarget(Foreign, Error);
    EXPECT_NE(T, &getTheSarvothTarget()) << Foreign;
    EXPECT_NE(T, &getTheSarvoth32Target()) << Foreign;
  }
  EXPECT_STREQ(getTheSarvothTarget().getName(), "sarvoth");
  EXPECT_STREQ(getTheSarvothTarget().getShortDescription(), "Sarvoth");
  EXPECT_STREQ(getTheSarvoth32Target().getName(), "sarvoth32");
  EXPECT_STREQ(getTheSarvoth32Target().getShortDescription(), "Sarvoth 32-bit");
  EXPECT_STREQ(getTheSarvoth32Target().getBackendName(), "Sarvoth");
  EXPECT_FALSE(getTheSarvothTarget().hasJIT());
  // Initialising again changes nothing.
  initializeTargets();
  EXPECT_STREQ(getTheSarvoth32Target().getName(), "sarvoth32");
}

// A catalogue of two intrinsics, one overloaded.
unsigned testLookup(StringRef Name) {
  // Catalogue numbers start above num_intrinsics, which keeps them apart from LLVM's own intrinsic
  // IDs.
  if (Name == "llvm.sarvoth.test.a")
    return Intrinsic::num_intrinsics + 1;
  if (Name == "llvm.sarvoth.test.b")
    return Intrinsic::num_intrinsics + 2;
  if (Name == "llvm.sarvoth.test.low")
    return 1; // not a catalogue number: refused
  return 0;
}
std::string testName(unsigned ID, ArrayRef<Type *>) {
  return ID == Intrinsic::num_intrinsics + 1 ? "llvm.sarvoth.test.a" : "";
}
bool testOverloaded(unsigned ID) { return ID == Intrinsic::num_intrinsics + 2; }
Function *testDeclaration(Module &, unsigned, ArrayRef<Type *>) { return nullptr; }

TEST(TargetMachineTest, IntrinsicInfoAnswersCatalogueIDs) {
  auto TM = makeTargetMachine("sarvoth32");
  const TargetIntrinsicInfo *Info = TM->getIntrinsicInfo();
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->lookupName("llvm.sarvoth.test.a"), 0u) << "not in the installed catalogue";

  // Static storage keeps the address valid for as long as the catalogue is installed.
  static const Sarvoth::IntrinsicCatalogue Catalogue = {testLookup, testName, testOverloaded,
                                                        testDeclaration};
  const Sarvoth::IntrinsicCatalogue *Installed = Sarvoth::setIntrinsicCatalogue(&Catalogue);
  EXPECT_EQ(Installed, &Sarvoth::getGpuIntrinsicCatalogue());
  // Info was fetched before the catalogue was swapped, yet it answers from the new one, so the
  // catalogue is consulted at each lookup.
  EXPECT_EQ(Info->lookupName("llvm.sarvoth.test.a"), unsigned(Intrinsic::num_intrinsics) + 1);
  EXPECT_EQ(Info->lookupName("llvm.sarvoth.test.b"), unsigned(Intrinsic::num_intrinsics) + 2);
  // testLookup returns 1 for this name, but that is an ordinary LLVM ID, so the caller sees 0, the
  // same answer as for an unknown name.
  EXPECT_EQ(Info->lookupName("llvm.sarvoth.test.low"), 0u);
  EXPECT_EQ(Info->lookupName("llvm.sarvoth.none"), 0u);
  EXPECT_EQ(Info->lookupName(nullptr, 0), 0u);
  EXPECT_EQ(Info->getName(Intrinsic::num_intrinsics + 1), "llvm.sarvoth.test.a");
  EXPECT_EQ(Info->getName(Intrinsic::memcpy), "");
  EXPECT_TRUE(Info->isOverloaded(Intrinsic::num_intrinsics + 2));
  EXPECT_FALSE(Info->isOverloaded(Intrinsic::memcpy));
  Sarvoth::setIntrinsicCatalogue(nullptr);
  EXPECT_EQ(Info->lookupName("llvm.sarvoth.test.a"), 0u);
  // Reinstalls the catalogue returned by the first swap, since passing null leaves test.a unknown
  // but does not by itself show which catalogue is active.
  Sarvoth::setIntrinsicCatalogue(Installed);
}

} // namespace

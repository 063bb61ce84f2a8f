//===- ContextTest.cpp - Compiler contexts, library cache and locking -----===//

#include "clcc/ClccContext.h"

#include "CompilerTestSupport.h"
#include "clcc/KernelStats.h"
#include "clcc/PassSequence.h"

#include "Sarvoth.h"
#include "SarvothISAInfo.h"

#include "llvm/ADT/Triple.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetMachine.h"
#include "llvm/Target/TargetOptions.h"

#include "llvm/IR/Module.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/Endian.h"

#include "gtest/gtest.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace clcc;
using namespace llvm;

namespace {

const char *const Kernel = "kernel void k(global int *p) { p[0] = 1; }";

ClccContext &contextOf(clcc_context Handle) { return *reinterpret_cast<ClccContext *>(Handle); }

TEST(BuiltinLibraryTest, ParsedOncePerContext) {
  CompilerFixture First, Second;
  for (int Build = 0; Build < 2; ++Build) {
    clcc_compiler Compiler = First.create();
    ASSERT_EQ(clcc_build(Compiler, Kernel, ""), 0) << clcc_get_build_log(Compiler);
  }
  EXPECT_EQ(contextOf(First.context()).getBuiltinLibraries().parseCount(), 1u) << "two builds, one parse";
  ASSERT_EQ(clcc_build(Second.handle(), Kernel, ""), 0);
  EXPECT_EQ(contextOf(Second.context()).getBuiltinLibraries().parseCount(), 1u);

  Module *A = contextOf(First.context()).getBuiltinLibrary(1, 32);
  Module *B = contextOf(Second.context()).getBuiltinLibrary(1, 32);
  ASSERT_TRUE(A && B);
  EXPECT_NE(A, B);
  EXPECT_EQ(&A->getContext(), &contextOf(First.context()).getLLVMContext()) << "each in its own LLVM context";
  EXPECT_EQ(A->getTargetTriple(), "sarvoth32");
  EXPECT_EQ(A->getDataLayoutStr(), "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
}

TEST(BuiltinLibraryTest, RegistryEntriesAndTheirFailures) {
  const auto &Registry = builtinLibraryRegistry();
  ASSERT_EQ(Registry.size(), 1u);
  const BuiltinLibraryEntry &Entry = Registry.at(0);
  EXPECT_EQ(Entry.Slot, 0u);
  EXPECT_EQ(support::endian::read32le(Entry.Data - 4), Entry.Size) << "the size sits before the bytes";
  ASSERT_GE(Entry.Size, 4u);
  EXPECT_EQ(std::vector<uint8_t>(Entry.Data, Entry.Data + 4), (std::vector<uint8_t>{0x42, 0x43, 0xC0, 0xDE}));

  EXPECT_EQ(ClccContext::builtinLibraryKey(1, 32), 0);
  EXPECT_EQ(ClccContext::builtinLibraryKey(1, 64), 2);
  EXPECT_EQ(ClccContext::builtinLibraryKey(2, 32), 2);

  ClccContext Context(nullptr);
  try {
    Context.getBuiltinLibraries().get(2);
    ADD_FAILURE() << "no entry under key 2";
  } catch (const std::out_of_range &Error) {
    EXPECT_STREQ(Error.what(), "map::at");
  }

  static const uint8_t Corrupt[] = {0x42, 0x43, 0xC0, 0xDE, 1, 2, 3, 4};
  BuiltinLibraryEntry Broken{1, Corrupt, sizeof(Corrupt)};
  EXPECT_EQ(Context.getBuiltinLibraries().getEntry(Broken), nullptr);
  EXPECT_EQ(Context.getBuiltinLibraries().getEntry(Broken), nullptr) << "tried again, fails again";
  EXPECT_EQ(Context.getBuiltinLibraries().parseCount(), 0u);
  EXPECT_TRUE(Context.getBuiltinLibraries().get(0)) << "the other slot is unaffected";
}

TEST(ContextLockTest, OneContextSerialisesTwoContextsOverlap) {
  CompilerFixture Held, Free;
  clcc_compiler Waiting = Held.create();
  clcc_compiler Running = Free.create();

  // Hold the first context's mutex as a long compilation would.
  auto Lock = std::make_unique<ClccContextLock>(contextOf(Held.context()).getMutexOwner());

  std::atomic<bool> OtherDone{false};
  std::thread Other([&] {
    EXPECT_EQ(clcc_build(Running, Kernel, ""), 0);
    OtherDone = true;
  });
  Other.join();
  EXPECT_TRUE(OtherDone) << "another context's build runs while the first is held";

  std::atomic<bool> SameDone{false};
  std::thread Same([&] {
    EXPECT_EQ(clcc_build(Waiting, Kernel, ""), 0);
    SameDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(SameDone) << "a build of the held context waits";
  Lock.reset();
  Same.join();
  EXPECT_TRUE(SameDone);
}

TEST(ContextLockTest, MutexOutlivesTheContextWhileCompilersHoldIt) {
  clcc_context Context = nullptr;
  ASSERT_EQ(clcc_context_create(&Context, nullptr), 0);
  std::weak_ptr<std::mutex> Mutex = contextOf(Context).getMutexOwner();
  clcc_compiler Compiler = nullptr;
  ASSERT_EQ(clcc_compiler_create(1, 32, 0, Context, &Compiler), 0);
  EXPECT_EQ(Mutex.use_count(), 2);
  // The runtime destroys its compiler objects first; the lock each entry
  // holds keeps the mutex alive while the object that owns it goes.
  EXPECT_EQ(clcc_compiler_destroy(Compiler), 0);
  EXPECT_EQ(Mutex.use_count(), 1);
  EXPECT_EQ(clcc_context_destroy(Context), 0);
  EXPECT_TRUE(Mutex.expired());
}

/// The program binary of Source built for a core in a context of its own.
std::vector<uint8_t> programBinaryFor(uint32_t Core, const char *Source) {
  clcc_context Context = nullptr;
  EXPECT_EQ(clcc_context_create(&Context, nullptr), 0);
  clcc_compiler Compiler = nullptr;
  EXPECT_EQ(clcc_compiler_create(1, 32, Core, Context, &Compiler), 0);
  EXPECT_EQ(clcc_build(Compiler, Source, ""), 0) << clcc_get_build_log(Compiler);
  clcc_program_binary Binary{};
  EXPECT_EQ(clcc_get_binary(Compiler, &Binary), 0);
  std::vector<uint8_t> Bytes(Binary.data, Binary.data + Binary.size);
  clcc_compiler_destroy(Compiler);
  clcc_context_destroy(Context);
  return Bytes;
}

/// The available form of an opcode as a machine made for CPU, the way the
/// driver makes one, answers it.
unsigned availableFormOn(const char *CPU, unsigned Opcode) {
  initializeGpuTargets();
  std::string Error;
  const Target *GpuTarget = Sarvoth::lookupTarget(Triple("sarvoth32"), Error);
  EXPECT_TRUE(GpuTarget) << Error;
  std::unique_ptr<TargetMachine> Machine(GpuTarget->createTargetMachine("sarvoth32", CPU, "", TargetOptions(), None,
                                                                        None, CodeGenOpt::Default));
  return Sarvoth::getAvailableOpcode(Opcode, *Machine->getMCSubtargetInfo());
}

// Two contexts compile for two cores on two threads at once. Each machine
// made for a core answers for that core while the other thread compiles and
// makes and drops machines of its own, and each program binary is the one
// its core gives alone.
TEST(ContextCoresTest, TwoCoresCompileAtOnceEachAsAlone) {
  struct Core {
    uint32_t Id;
    const char *CPU;
    unsigned Available;
  } Cores[] = {
      {0xd0000, "tWOx.r0p0", Sarvoth::ADD_F16_TO_S32_R},
      {0xc0000, "tQAx.r0p0", Sarvoth::FMA_F16_TO_S32_R},
  };
  const char *Source = "kernel void k(global float *p) { p[get_global_id(0)] = (float)(int)p[1] * 2.0f; }";
  // Alone first, which also makes LLVM's lazily made statics on this thread.
  std::vector<uint8_t> Alone[2];
  for (unsigned I = 0; I < 2; ++I) {
    Alone[I] = programBinaryFor(Cores[I].Id, Source);
    EXPECT_EQ(availableFormOn(Cores[I].CPU, Sarvoth::FMA_F16_TO_S32_R), Cores[I].Available) << Cores[I].CPU;
  }
  std::vector<uint8_t> AtOnce[2];
  unsigned Mismatches[2] = {};
  auto Run = [&](unsigned I) {
    for (unsigned Round = 0; Round < 3; ++Round) {
      AtOnce[I] = programBinaryFor(Cores[I].Id, Source);
      if (availableFormOn(Cores[I].CPU, Sarvoth::FMA_F16_TO_S32_R) != Cores[I].Available)
        ++Mismatches[I];
    }
  };
  std::thread First(Run, 0), Second(Run, 1);
  First.join();
  Second.join();
  for (unsigned I = 0; I < 2; ++I) {
    EXPECT_EQ(Mismatches[I], 0u) << Cores[I].CPU;
    EXPECT_EQ(AtOnce[I], Alone[I]) << Cores[I].CPU;
  }
}

// Two contexts generate kernels with "-emit=asm" on two threads at once.
// The dump number is taken once per dump, so every dump has a file of its
// own: six kernels, six files numbered one after another.
TEST(ContextDumpTest, TwoContextsDumpingAtOnceWriteDistinctFiles) {
  const char *Source = "kernel void a(global int *p) { p[0] = 1; }\n"
                       "kernel void b(global int *p) { p[1] = 2; }\n"
                       "kernel void c(global float *p) { p[get_global_id(0)] *= 3.0f; }\n";
  const std::vector<std::string> Names = {"a", "b", "c"};
  ScopedWorkingDirectory Directory;
  // Once without a dump first: LLVM's lazily made statics (the real file
  // system, the regular expressions of the library reader) are then made on
  // this thread, behind guards the thread checker does not see.
  std::string Log;
  EXPECT_EQ(developerKernelBinaries(Source, "", Names, Log).size(), Names.size());
  ASSERT_TRUE(Directory.files().empty());
  std::string Logs[2];
  size_t Generated[2] = {};
  auto Run = [&](unsigned I) {
    for (const std::vector<uint8_t> &Binary : developerKernelBinaries(Source, "-emit=asm", Names, Logs[I]))
      Generated[I] += !Binary.empty();
  };
  std::thread First(Run, 0), Second(Run, 1);
  First.join();
  Second.join();
  for (unsigned I = 0; I < 2; ++I) {
    EXPECT_EQ(Generated[I], Names.size());
    EXPECT_EQ(Logs[I].find("warning"), std::string::npos) << Logs[I];
  }
  std::vector<std::string> Files = Directory.files();
  ASSERT_EQ(Files.size(), 2 * Names.size());
  std::vector<unsigned> Numbers;
  for (StringRef File : Files) {
    unsigned Number = 0;
    if (File != "out-sarvoth.s") {
      StringRef Digits = File;
      ASSERT_TRUE(Digits.consume_front("out-sarvoth_") && Digits.consume_back(".s") &&
                  !Digits.getAsInteger(10, Number) && Number != 0)
          << File.str();
    }
    Numbers.push_back(Number);
    uint64_t Size = 0;
    EXPECT_FALSE(sys::fs::file_size(File, Size));
    EXPECT_GT(Size, 0u) << File.str();
  }
  std::sort(Numbers.begin(), Numbers.end());
  for (size_t I = 1; I < Numbers.size(); ++I)
    EXPECT_EQ(Numbers[I], Numbers[0] + I);
}

TEST(KernelStatsRegistrationTest, ConcurrentFirstRegistrationsRegisterOnce) {
  std::vector<std::thread> Threads;
  for (int I = 0; I < 4; ++I)
    Threads.emplace_back([] { initializeKernelStatsPass(*PassRegistry::getPassRegistry()); });
  for (std::thread &T : Threads)
    T.join();
  const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("kernelstats"));
  ASSERT_TRUE(Info);
  EXPECT_EQ(Info->getPassName(), "OpenCL kernel statistics");
  EXPECT_TRUE(Info->isAnalysis());
  EXPECT_FALSE(Info->isCFGOnlyPass());
  std::unique_ptr<Pass> Made(Info->createPass());
  EXPECT_EQ(Made->getPassName(), "OpenCL kernel statistics");
}

} // namespace

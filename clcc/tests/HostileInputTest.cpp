//===- HostileInputTest.cpp - Sources and binaries written to harm the host ===//
//
// Kernel sources and program binaries come from applications. Each input here
// goes through the interface as the runtime calls it, on a thread with a
// stack of 1 MiB, as an application's worker thread may have: the answer is
// an error status with a reason in the build log, never the end of the
// process, and the work stays bounded.
//
//===----------------------------------------------------------------------===//

#include "clcc_interface.h"

#include "CompilerTestSupport.h"
#include "clcc/BuildLog.h"
#include "clcc/ClccStatus.h"
#include "clcc/ClccCompiler.h"
#include "clcc/UntrustedInput.h"

#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/Bitcode/LLVMBitCodes.h"
#include "llvm/Bitstream/BitstreamWriter.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#include <cstring>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>

using namespace clcc;
using namespace llvm;
using ::testing::HasSubstr;

namespace {

constexpr size_t SmallStack = size_t(1) << 20;

/// Runs Body on a new thread with a 1 MiB stack and waits for it.
void onSmallStack(const std::function<void()> &Body) {
  pthread_attr_t Attributes;
  ASSERT_EQ(pthread_attr_init(&Attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&Attributes, SmallStack), 0);
  pthread_t Thread;
  auto Run = [](void *Argument) -> void * {
    (*static_cast<const std::function<void()> *>(Argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&Thread, &Attributes, Run, const_cast<std::function<void()> *>(&Body)), 0);
  pthread_join(Thread, nullptr);
  pthread_attr_destroy(&Attributes);
}

struct Outcome {
  int Status = -1;
  std::string Log;
};

/// clcc_build of Source on a small stack.
Outcome build(const std::string &Source, const char *Options = "") {
  Outcome Out;
  onSmallStack([&] {
    CompilerFixture Fixture;
    Out.Status = clcc_build(Fixture.handle(), Source.c_str(), Options);
    Out.Log = Fixture.log();
  });
  return Out;
}

/// clcc_load_binary of a heap copy of exactly Bytes, on a small stack; then
/// what the runtime asks of a loaded program.
int load(const std::string &Bytes) {
  int Status = -1;
  onSmallStack([&] {
    CompilerFixture Fixture;
    std::unique_ptr<uint8_t[]> Copy(new uint8_t[Bytes.size()]);
    std::memcpy(Copy.get(), Bytes.data(), Bytes.size());
    uint32_t Kind = 0;
    Status = clcc_load_binary(Fixture.handle(), Copy.get(), uint32_t(Bytes.size()), &Kind);
    if (Status == 0) {
      clcc_kernel_names Names{};
      clcc_get_kernel_names(Fixture.handle(), &Names);
      clcc_program_binary Binary{};
      clcc_get_binary(Fixture.handle(), &Binary);
    }
  });
  return Status;
}

/// clcc_build_from_llvm_ir of Text on a small stack.
int buildFromIR(const std::string &Text) {
  int Status = -1;
  onSmallStack([&] {
    CompilerFixture Fixture;
    Status = clcc_build_from_llvm_ir(Fixture.handle(), Text.c_str());
  });
  return Status;
}

std::string repeat(const std::string &Text, unsigned Times) {
  std::string Out;
  Out.reserve(Text.size() * Times);
  for (unsigned I = 0; I < Times; ++I)
    Out += Text;
  return Out;
}

//===----------------------------------------------------------------------===//
// Sources
//===----------------------------------------------------------------------===//

// A misspelt name near a function's name, the program's own or a built-in,
// made clang's typo correction fault in the expression around it.
TEST(HostileBuildTest, MisspeltNamesAreUndeclared) {
  struct Case {
    const char *Source, *Name;
  } Cases[] = {
      {"kernel void k(global int *out) { out = sqr; }", "sqr"},
      {"kernel void k(global float *o) { o = sqrtt; }", "sqrtt"},
      {"void f(global int *p);\nkernel void k(global int *p) { f(get_global_i); }", "get_global_i"},
      {"kernel void k(global int *p) { printf(sqrtt); }", "sqrtt"},
      {"typedef struct { int a; } S;\nkernel void k(global int *p) { S s = { sqrtt }; p[0] = s.a; }", "sqrtt"},
      {"kernel void k(global int *ut) { ut = barrie; }", "barrie"},
      {"int helper(int x) { return x; }\nkernel void k(global int *out) { out = helpe; }", "helpe"},
      {"//\nkernel oid iz(global int*ut){ut=ize", "ize"},
  };
  for (const Case &C : Cases) {
    Outcome Out = build(C.Source);
    EXPECT_EQ(Out.Status, StatusBuildFailure) << C.Source;
    EXPECT_THAT(Out.Log, HasSubstr(std::string("use of undeclared identifier '") + C.Name + "'")) << C.Source;
  }
}

// An "__asm__" label may name one of LLVM's intrinsics with any signature, or
// an intrinsic that does not exist; the module that makes must never reach
// the passes.
TEST(HostileBuildTest, IntrinsicLabelsMustMatchTheIntrinsics) {
  struct Case {
    const char *Declaration, *Call, *Message;
  } Cases[] = {
      {"float4 g(float x) __asm__(\"llvm.fma.f32\");", "p[0] = g(1.0f).x;", "Intrinsic has incorrect"},
      {"int g(int x) __asm__(\"llvm.sqrt.f32\");", "p[0] = g(2);", "Intrinsic has incorrect"},
      {"float g(float x, float y) __asm__(\"llvm.fabs.f32\");", "p[0] = g(1.0f, 2.0f);", "Intrinsic has incorrect"},
      {"void g(global float *x) __asm__(\"llvm.memset.p1i8.i32\");", "g(p);", "the program's module is not valid"},
      {"float g(float x) __asm__(\"llvm.no.such.intrinsic\");", "p[0] = g(1.0f);",
       "'llvm.no.such.intrinsic' names no LLVM intrinsic"},
      {"float g(float x) __asm__(\"llvm.fabs.f32\");", "p[0] = g(-1.0f);", nullptr},
  };
  for (const Case &C : Cases) {
    std::string Source =
        std::string(C.Declaration) + "\nkernel void k(global float *p) { " + C.Call + " }\n";
    Outcome Out = build(Source);
    if (!C.Message) {
      EXPECT_EQ(Out.Status, 0) << Source << Out.Log;
      continue;
    }
    EXPECT_EQ(Out.Status, StatusBuildFailure) << Source;
    EXPECT_THAT(Out.Log, HasSubstr(C.Message)) << Source;
  }
}

// Doubling macros make half a million errors of a few hundred bytes; closing
// braces one error each. The front end stops after twenty, saying so once;
// the first errors stay as they are.
TEST(HostileBuildTest, ErrorsStopAtTheLimit) {
  std::string Doubling = "#define A0 }\n";
  for (int I = 1; I < 20; ++I)
    Doubling += "#define A" + std::to_string(I) + " A" + std::to_string(I - 1) + " A" + std::to_string(I - 1) + "\n";
  Doubling += "A19\n";
  struct Case {
    std::string Source;
    const char *FirstError;
  } Cases[] = {
      {Doubling, "<source>:21:1: error: extraneous closing brace ('}')"},
      {repeat("}\n", 500000), "<source>:1:1: error: extraneous closing brace ('}')"},
  };
  const std::string Closing = "fatal error: too many errors emitted, stopping now";
  for (const Case &C : Cases) {
    Outcome Out = build(C.Source);
    EXPECT_EQ(Out.Status, StatusBuildFailure);
    EXPECT_EQ(Out.Log.find(C.FirstError), 0u) << Out.Log.substr(0, 200);
    size_t Errors = 0;
    for (size_t At = Out.Log.find("error: extraneous"); At != std::string::npos; At = Out.Log.find("error: extraneous", At + 1))
      ++Errors;
    EXPECT_EQ(Errors, 20u);
    EXPECT_NE(Out.Log.find(Closing), std::string::npos);
    EXPECT_EQ(Out.Log.find(Closing), Out.Log.rfind(Closing));
    EXPECT_LT(Out.Log.size(), size_t(64) << 10);
  }
}

// Warnings have no limit of their own: the log stops at its size with one
// closing line, and the error that ends the build still reaches it.
TEST(HostileBuildTest, WarningsStopAtTheLogLimitAndErrorsStillReachIt) {
  std::string Source = "#define A0 int; int;\n";
  for (int I = 1; I < 14; ++I)
    Source += "#define A" + std::to_string(I) + " A" + std::to_string(I - 1) + " A" + std::to_string(I - 1) + "\n";
  Source += "A13\nkernel void k(global int *p) { p[0] = undeclared; }\n";
  Outcome Out = build(Source);
  EXPECT_EQ(Out.Status, StatusBuildFailure);
  EXPECT_THAT(Out.Log, HasSubstr("warning: declaration does not declare anything"));
  const std::string Closing = "note: later warnings and notes are left out: the build log reached its limit";
  EXPECT_NE(Out.Log.find(Closing), std::string::npos);
  EXPECT_EQ(Out.Log.find(Closing), Out.Log.rfind(Closing));
  EXPECT_THAT(Out.Log.substr(Out.Log.find(Closing)), HasSubstr("use of undeclared identifier 'undeclared'"));
  EXPECT_LT(Out.Log.size(), BuildLogDiagnosticConsumer::MaxLogSize + (size_t(64) << 10));
}

// Statements nested within one another: the optimiser's work grows with the
// square of the depth, so the depth is bounded where it is still small.
TEST(HostileBuildTest, StatementNestingIsBounded) {
  auto kernel = [](const std::string &Body) {
    return "kernel void k(global int *p) { int x = p[0];\n" + Body + " }\n";
  };
  struct Case {
    const char *What;
    std::string Source;
    int Status;
  } Cases[] = {
      {"256 nested if", kernel(repeat("if (x) ", 256) + "p[1] = 1;"), 0},
      {"257 nested if", kernel(repeat("if (x) ", 257) + "p[1] = 1;"), StatusBuildFailure},
      {"257 nested for, while and switch",
       kernel(repeat("for (;;) ", 100) + repeat("while (x) ", 100) + repeat("switch (x) ", 57) + "p[1] = 1;"),
       StatusBuildFailure},
      {"257 nested do", kernel(repeat("do ", 257) + "p[1] = 1;" + repeat(" while (x);", 257)), StatusBuildFailure},
      {"40,000 nested if", kernel(repeat("if (x) ", 40000) + "p[1] = 1;"), StatusBuildFailure},
  };
  for (const Case &C : Cases) {
    Outcome Out = build(C.Source);
    EXPECT_EQ(Out.Status, C.Status) << C.What << "\n" << Out.Log.substr(0, 400);
    if (C.Status != 0)
      EXPECT_THAT(Out.Log, HasSubstr("fatal error: statements nested more than 256 levels deep")) << C.What;
  }
}

//===----------------------------------------------------------------------===//
// Binaries
//===----------------------------------------------------------------------===//

// A module the compiler takes as a program: the GPU's triple and layout, and
// a kernel.
const char *const GpuModuleHead = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n"
                                  "target triple = \"sarvoth32\"\n"
                                  "define void @k() {\n  ret void\n}\n"
                                  "!opencl.kernels = !{!900000}\n!900000 = !{void ()* @k}\n";

/// A global initialised with Depth nested constant expressions.
std::string nestedConstants(unsigned Depth) {
  return std::string(GpuModuleHead) + "@h = global i32 0\n@g = global i32* " +
         repeat("getelementptr (i32, i32* ", Depth) + "@h" + repeat(", i32 1)", Depth) + "\n";
}

/// A global whose attachment starts a chain of Length metadata nodes, each
/// naming the next, defined in order: each a forward reference.
std::string metadataChain(unsigned Length) {
  std::string Text = std::string(GpuModuleHead) + "@g = global i32 0, !chain !0\n";
  Text.reserve(Text.size() + size_t(Length) * 20);
  for (unsigned I = 0; I < Length; ++I)
    Text += "!" + std::to_string(I) + " = !{!" + std::to_string(I + 1) + "}\n";
  return Text + "!" + std::to_string(Length) + " = !{}\n";
}

// Nesting a reader recurses into: refused before reading where the text
// shows it, read on the compiler's own stack otherwise.
TEST(HostileBinaryTest, DeepNestingIsRefusedOrReadOnTheCompilersStack) {
  struct Case {
    const char *What;
    std::string Text;
    int LoadStatus;
  } Cases[] = {
      {"10,000 nested constant expressions", nestedConstants(10000), StatusInvalidBinary},
      {"257 nested constant expressions", nestedConstants(257), StatusInvalidBinary},
      {"200 nested constant expressions", nestedConstants(200), 0},
      {"a chain of 100,000 forward metadata references", metadataChain(100000), StatusInvalidBinary},
      {"a chain of 60,000 forward metadata references", metadataChain(60000), 0},
      {"brackets nested 300 deep in a type", std::string(GpuModuleHead) + "@g = global " + repeat("[1 x ", 300) +
                                                  "i32" + repeat("]", 300) + " zeroinitializer\n",
       StatusInvalidBinary},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(irTextWithinLimits(C.Text), C.LoadStatus == 0) << C.What;
    EXPECT_EQ(load(C.Text), C.LoadStatus) << C.What;
    EXPECT_EQ(buildFromIR(C.Text), C.LoadStatus == 0 ? 0 : StatusInvalidProgram) << C.What;
  }
}

/// Bitcode of a module block holding one metadata block with Length generic
/// nodes, each naming the next: a chain of forward references.
std::string bitcodeMetadataChain(unsigned Length) {
  return bitcodeWithBlock(bitc::METADATA_BLOCK_ID, [&](BitstreamWriter &Writer) {
    for (unsigned I = 0; I < Length; ++I)
      Writer.EmitRecord(bitc::METADATA_NODE, ArrayRef<uint64_t>{I + 2});
    Writer.EmitRecord(bitc::METADATA_NODE, ArrayRef<uint64_t>{});
  });
}

// In bitcode, the generic nodes' forward references are counted as the walk
// before reading meets them.
TEST(HostileBinaryTest, BitcodeMetadataChainsAreCounted) {
  for (unsigned Length : {100000u, 65537u}) {
    std::string Bytes = bitcodeMetadataChain(Length);
    EXPECT_FALSE(bitcodeWithinLimits(MemoryBufferRef(Bytes, "chain"))) << Length;
    EXPECT_EQ(load(Bytes), StatusInvalidBinary) << Length;
  }
  std::string Bytes = bitcodeMetadataChain(65535);
  EXPECT_TRUE(bitcodeWithinLimits(MemoryBufferRef(Bytes, "chain")));
}

// A well-formed module whose metadata nests 100,000 deep, written as LLVM
// writes it (every node after the nodes it names): its reader and verifier
// recurse that deep on the compiler's stack, not the caller's.
TEST(HostileBinaryTest, DeepMetadataReadsOnTheCompilersStack) {
  LLVMContext Context;
  std::unique_ptr<Module> Parsed = parseModule(Context, GpuModuleHead);
  Module &M = *Parsed;
  MDNode *Node = MDNode::get(Context, {});
  for (unsigned I = 0; I < 100000; ++I)
    Node = MDNode::get(Context, {Node});
  auto *G = new GlobalVariable(M, Type::getInt32Ty(Context), false, GlobalValue::ExternalLinkage,
                               ConstantInt::get(Type::getInt32Ty(Context), 0), "g");
  G->setMetadata("chain", Node);
  std::string Bytes;
  raw_string_ostream OS(Bytes);
  WriteBitcodeToFile(M, OS);
  OS.flush();
  EXPECT_TRUE(bitcodeWithinLimits(MemoryBufferRef(Bytes, "chain")));
  EXPECT_EQ(load(Bytes), 0);
}

// One to three bytes: LLVM's test for bitcode reads four.
TEST(HostileBinaryTest, BinariesShorterThanAWordAreRefused) {
  for (const std::string &Bytes : {std::string("\xDE", 1), std::string("\xDE\xC0", 2), std::string("\xDE\xC0\x17", 3),
                                   std::string("B", 1), std::string("BC", 2), std::string("BC\xC0", 3)})
    EXPECT_EQ(load(Bytes), StatusInvalidBinary) << Bytes.size();
  EXPECT_FALSE(startsAsBitcode(StringRef("BC\xC0", 3)));
  EXPECT_TRUE(startsAsBitcode(StringRef("BC\xC0\xDE", 4)));
}

/// A module block whose type block holds one unabbreviated record with a
/// code written in Chunks six-bit pieces, each saying another follows, then
/// a last piece.
std::string longVariableWidthNumber(unsigned Chunks) {
  return bitcodeWithBlock(bitc::TYPE_BLOCK_ID_NEW, [&](BitstreamWriter &Writer) {
    Writer.EmitCode(bitc::UNABBREV_RECORD);
    for (unsigned I = 0; I < Chunks; ++I)
      Writer.Emit(0x3F, 6);
    Writer.Emit(0x1, 6);
    Writer.EmitVBR(0, 6); // no operands
  });
}

// A variable-width number longer than its word, where LLVM's own cursor
// shifts past the word: the walk before reading reads up to 64 bits of it and
// refuses more; the reader refuses the record either way.
TEST(HostileBinaryTest, OverlongNumbersInBitcodeAreReadSafely) {
  for (unsigned Chunks : {7u, 8u, 12u, 13u, 100u}) {
    std::string Bytes = longVariableWidthNumber(Chunks);
    EXPECT_EQ(bitcodeWithinLimits(MemoryBufferRef(Bytes, "long")), Chunks <= 12) << Chunks;
    EXPECT_EQ(load(Bytes), StatusInvalidBinary) << Chunks;
  }
}

} // namespace

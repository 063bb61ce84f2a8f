//===- InterfaceTest.cpp - The runtime's entries into the compiler --------===//

#include "clcc_interface.h"

#include "CompilerTestSupport.h"
#include "Qvb2TestSupport.h"
#include "clcc/BuiltinKernels.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccContainer.h"
#include "clcc/ClccContext.h"
#include "clcc/ClccKernel.h"
#include "clcc/ClccOptions.h"
#include "clcc/KernelCodeGen.h"
#include "clcc/UntrustedInput.h"

#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/Bitcode/LLVMBitCodes.h"
#include "llvm/Bitstream/BitstreamWriter.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instruction.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/raw_ostream.h"

#include "cmpbe_chunk.h"

#include "gtest/gtest.h"

#include <cstring>

using namespace clcc;
using namespace llvm;

namespace {

// Built-in functions are declared by the program itself, as overloadable
// functions, so that the test does not depend on the built-in declarations.
const char *const TwoKernels = R"IR(
__attribute__((overloadable)) size_t get_global_id(uint);
__attribute__((reqd_work_group_size(4, 1, 1)))
kernel void add(global int *a, const int b) { a[get_global_id(0)] += b; }
kernel void copy(global const float *restrict in, global float *out) { out[0] = in[0]; }
)IR";

// Serialises M to bitcode. OS writes into the local Bytes, and the result is taken through
// OS.str(), which flushes the stream first, so the string handed back is complete.
std::string bitcodeOf(const Module &M) {
  std::string Bytes;
  raw_string_ostream OS(Bytes);
  WriteBitcodeToFile(M, OS);
  return OS.str();
}

// Creates one compiler per row and pins which language and width pairs are accepted. Language 1
// passes with width 32 or 64. Language 2, language 0 and width 16 each give status 32, even when
// the other value of the pair is a good one.
TEST(CompilerCreateTest, ConfigurationsAndCore) {
  clcc_context Context = nullptr;
  ASSERT_EQ(clcc_context_create(&Context, nullptr), 0);
  struct Case {
    uint32_t Language;
    uint32_t Width;
    int Status;
  } Cases[] = {{2, 32, 32}, {1, 16, 32}, {0, 64, 32}, {1, 32, 0}, {1, 64, 0}};
  for (const Case &C : Cases) {
    // The handle starts as a non-null dummy, so the null expected after a refusal can only have
    // been written by clcc_compiler_create. The dummy must never be used as a compiler; the loop
    // moves on right after checking it.
    clcc_compiler Compiler = reinterpret_cast<clcc_compiler>(1);
    EXPECT_EQ(clcc_compiler_create(C.Language, C.Width, 0, Context, &Compiler), C.Status)
        << C.Language << "/" << C.Width;
    if (C.Status != 0) {
      EXPECT_EQ(Compiler, nullptr);
      continue;
    }
    ASSERT_NE(Compiler, nullptr);
    EXPECT_EQ(CompilerFixture::object(Compiler).getCoreId(), 0xd0000u) << "core 0 is the build's own core";
    // Kind 0 is the state before anything is compiled. The build, compile, link and load tests
    // below expect 1, 2 or 3 once a program is present.
    EXPECT_EQ(CompilerFixture::object(Compiler).getProgramKind(), 0u);
    clcc_compiler_destroy(Compiler);
  }
  // A core other than 0 is kept as given, in contrast to core 0 above, which is replaced by
  // 0xd0000.
  clcc_compiler Compiler = nullptr;
  ASSERT_EQ(clcc_compiler_create(1, 32, 0xe0001, Context, &Compiler), 0);
  EXPECT_EQ(CompilerFixture::object(Compiler).getCoreId(), 0xe0001u);
  clcc_compiler_destroy(Compiler);
  // The context goes last, after each compiler created from it has been destroyed, and the destroy
  // call is itself expected to report success.
  EXPECT_EQ(clcc_context_destroy(Context), 0);
}

// Runs clcc_build over one source for each way a build can end. Errors in the options stop it
// before the program gets a kind, with status 32 and kind 0. Later failures, in the front end, in
// the kernel list or in symbol resolution, share status 14 and already have kind 3, so the kind
// alone does not tell success from failure. The end of the log tells the later failures apart.
TEST(BuildTest, StatusKindAndLogOfEachOutcome) {
  struct Case {
    const char *What;
    const char *Source;
    const char *Options;
    int Status;
    uint32_t Kind;
    const char *LogEnd; // the log ends with this text
  } Cases[] = {
      {"a good program", TwoKernels, "", 0, 3, ""},
      {"invalid options", TwoKernels, "-cl-no-such-option", 32, 0, "error: unknown OpenCL C option '-cl-no-such-option'\n"},
      {"an unknown option on the second line", TwoKernels, "-cl-opt-disable\n-no-such", 32, 0,
       "error: unknown build option '-no-such'\n"},
      {"a front-end failure", "kernel void k( {", "", 14, 3, "error: Compiler frontend failed (error code 60)\n"},
      {"a program without kernels", "void f(void) {}", "", 14, 3,
       "error: program contains no kernel information\n"},
      {"a call of an undefined program function", "void g(void); kernel void k(void) { g(); }", "", 14, 3,
       "error: Symbol definition not found: g\n"},
  };
  // Each row gets its own fixture, so neither the log nor the kind of an earlier row can show up
  // in a later one.
  for (const Case &C : Cases) {
    CompilerFixture Fixture;
    EXPECT_EQ(clcc_build(Fixture.handle(), C.Source, C.Options), C.Status) << C.What;
    EXPECT_EQ(Fixture.compiler().getProgramKind(), C.Kind) << C.What;
    // Only the end is compared, because the front end's own diagnostics may come before the last
    // line.
    EXPECT_TRUE(StringRef(Fixture.log()).endswith(C.LogEnd)) << C.What << ": " << Fixture.log();
    // An empty LogEnd is a suffix of any log, so the check above says nothing about a successful
    // build. This one requires that it logged nothing at all.
    if (C.Status == 0)
      EXPECT_EQ(Fixture.log(), "") << C.What;
  }
}

// A kernel the back end refuses gives the status of a program without an executable, never the out-of-host-memory
// status, with the reason in the build log and nothing on standard output; no kernel is kept, so asking again
// generates again.
TEST(BuildTest, AKernelThatDoesNotGenerateHasNoExecutable) {
  CompilerFixture Fixture;
  // The build itself succeeds: the inline assembly is refused only when clcc_get_kernel generates
  // code for k.
  ASSERT_EQ(clcc_build(Fixture.handle(), "kernel void k(global int *p) { __asm__ volatile(\"nop %0\" : : \"r\"(p[0])); }",
                       ""),
            0)
      << Fixture.log();
  testing::internal::CaptureStdout();
  // The second round shows that a failure is not remembered. Each attempt raises the count of
  // prepared kernels by one, gives the same status, and overwrites the dummy handle with null.
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    uint64_t Prepared = getPreparedKernelCount();
    clcc_kernel Kernel = reinterpret_cast<clcc_kernel>(1);
    EXPECT_EQ(clcc_get_kernel(Fixture.handle(), "k", &Kernel), StatusInvalidProgramExecutable) << Attempt;
    EXPECT_EQ(Kernel, nullptr);
    EXPECT_EQ(getPreparedKernelCount(), Prepared + 1);
  }
  // Ends the capture begun before the loop, so it covers both attempts. GoogleTest allows one
  // stdout capture at a time, so each CaptureStdout needs its matching call.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(Fixture.log().find("error: inline assembly is not supported"), std::string::npos) << Fixture.log();
  EXPECT_TRUE(Fixture.compiler().getKernelCache().empty());
}

// Follows one successful build through the calls that come after it: listing names, reading
// attributes, querying the language version, asking for an unknown kernel, then asking twice for a
// known one. The steps share one fixture and their order matters, since the log and the cache
// checked at the end are what the earlier steps left behind.
TEST(BuildTest, CompiledKernelsAreKnownAndGeneratedOnce) {
  CompilerFixture Fixture;
  ASSERT_EQ(clcc_build(Fixture.handle(), TwoKernels, "-cl-std=CL1.2"), 0) << Fixture.log();
  clcc_kernel_names Names{};
  ASSERT_EQ(clcc_get_kernel_names(Fixture.handle(), &Names), 0);
  // The count is asserted before the names are indexed, so a shorter list ends the test instead of
  // being read past its end.
  ASSERT_EQ(Names.count, 2u);
  EXPECT_STREQ(Names.names[0], "add");
  EXPECT_STREQ(Names.names[1], "copy");
  EXPECT_EQ(Fixture.compiler().findKernelAttributes("add").Text, "reqd_work_group_size(4, 1, 1)");
  // The version queries answer for the version the program was built with: CL1.2 gives 1 for the
  // 1.2 query and 0 for the 2.0 query. A query number the interface does not know, such as 99,
  // answers 0 and not an error.
  EXPECT_EQ(clcc_compiler_query(Fixture.handle(), CLCC_QUERY_OPENCL_C_1_2), 1u);
  EXPECT_EQ(clcc_compiler_query(Fixture.handle(), CLCC_QUERY_OPENCL_C_2_0), 0u);
  EXPECT_EQ(clcc_compiler_query(Fixture.handle(), 99), 0u);

  clcc_kernel Kernel = reinterpret_cast<clcc_kernel>(1);
  // An unknown name gives status 35, clears the handle and leaves exactly one line in the log.
  // Comparing the whole log also shows that the successful build before it wrote nothing.
  EXPECT_EQ(clcc_get_kernel(Fixture.handle(), "x", &Kernel), 35);
  EXPECT_EQ(Kernel, nullptr);
  EXPECT_EQ(Fixture.log(), "error: invalid kernel name 'x'\n");
  // Code generation gives the kernel a binary without a word on standard
  // output; asking again hands back the same kernel without generating it
  // again.
  testing::internal::CaptureStdout();
  // The counter is compared with the value read here and not with a fixed number, because kernels
  // prepared by earlier tests in the same process count too.
  uint64_t Prepared = getPreparedKernelCount();
  ASSERT_EQ(clcc_get_kernel(Fixture.handle(), "add", &Kernel), 0) << Fixture.log();
  ASSERT_NE(Kernel, nullptr);
  clcc_binary_desc Binary{};
  // The call takes the address of the handle, not the handle itself; the other tests call it in
  // the same way.
  EXPECT_EQ(clcc_kernel_get_binary(&Kernel, &Binary), 0);
  EXPECT_GT(Binary.size, 0u);
  EXPECT_EQ(getPreparedKernelCount(), Prepared + 1);
  clcc_kernel Again = nullptr;
  EXPECT_EQ(clcc_get_kernel(Fixture.handle(), "add", &Again), 0);
  // The same handle together with an unchanged counter shows that the second request was answered
  // from the cache.
  EXPECT_EQ(Again, Kernel);
  EXPECT_EQ(getPreparedKernelCount(), Prepared + 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // One entry only: "copy" was never asked for and so was not generated, and the failed request
  // for "x" left nothing behind.
  EXPECT_EQ(Fixture.compiler().getKernelCache().size(), 1u);
}

// Calls build() on the object directly, because clcc_build compiles first and could not reach this
// state. The message ends in two newlines, and the exact comparison holds both.
TEST(BuildTest, BuildBeforeCompile) {
  CompilerFixture Fixture;
  EXPECT_EQ(Fixture.compiler().build(), 3);
  EXPECT_EQ(Fixture.log(), "error: Build called before compile.\n\n");
}

// A compiler with 64-bit pointers can be created, but a build from source and one from IR text
// both end in "Internal compiler error". The two entries report the same log under different
// statuses: 14 from clcc_build, 33 from clcc_build_from_llvm_ir.
TEST(BuildTest, SixtyFourBitPointersHaveNoLibrary) {
  CompilerFixture Fixture(64);
  EXPECT_EQ(clcc_build(Fixture.handle(), "kernel void k(global long *p) { p[0] = sizeof(void *); }", ""), 14);
  EXPECT_EQ(Fixture.log(), "error: Internal compiler error\n");

  // A second compiler takes the IR, so its log starts empty and can be compared whole.
  clcc_compiler Text = Fixture.create();
  const char *Ir = "target datalayout = \"e-m:e-i64:64-i128:128-n8:16:32:64\"\n"
                   "target triple = \"sarvoth\"\n"
                   "define void @k() {\n  ret void\n}\n!opencl.kernels = !{!0}\n!0 = !{void ()* @k}\n";
  EXPECT_EQ(clcc_build_from_llvm_ir(Text, Ir), 33);
  EXPECT_STREQ(clcc_get_build_log(Text), "error: Internal compiler error\n");
  // Text that does not parse gives the same 33 as the program above, so callers cannot tell the
  // two causes apart by the status.
  EXPECT_EQ(clcc_build_from_llvm_ir(Fixture.create(), "this is no IR"), 33);
}

TEST(BuildTest, IrTextMayUseTheGpuFormsOfFlagsAndTypeMetadata) {
  // nsrnd is read as the flag that carries it, a string or a comment holding
  // the word is left as written; type metadata becomes its normalised text.
  CompilerFixture Fixture;
  // The word nsrnd stands in three places: in the string constant, in a comment after it, and as a
  // flag on the fmul. Only the flag may be rewritten. The metadata string at the end has an
  // upper-case QVB2_TYPE and the octal number 010, so the test can see both being normalised.
  const char *Ir = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n"
                   "target triple = \"sarvoth32\"\n"
                   "@word = constant [6 x i8] c\"nsrnd\\00\" ; nsrnd\n"
                   "define float @f(float %a, float %b) {\n"
                   "  %m = fmul nsrnd arcp float %a, %b\n"
                   "  ret float %m\n}\n"
                   "!types = !{!0}\n"
                   "!0 = !{!!\"QVB2_TYPE(qvb2_tpac(qvb2_offset = 010))\"}\n";
  // The status is left unchecked on purpose of the checks below: they look only at the module the
  // reader produced, and this text lists no kernels.
  clcc_build_from_llvm_ir(Fixture.handle(), Ir);
  Module *M = Fixture.compiler().getModule();
  ASSERT_TRUE(M) << Fixture.log();
  // The fmul is the first instruction of f, so front() reaches it without a search.
  const Instruction &Mul = M->getFunction("f")->getEntryBlock().front();
  // nsrnd arrives as the contract flag and arcp keeps its usual meaning. The absence of no-NaNs
  // shows that nsrnd was not widened to the whole set of fast-math flags.
  EXPECT_TRUE(Mul.hasAllowContract());
  EXPECT_TRUE(Mul.hasAllowReciprocal());
  EXPECT_FALSE(Mul.hasNoNaNs());
  auto *Word = cast<ConstantDataArray>(M->getGlobalVariable("word")->getInitializer());
  // The length 6 is given because the array ends in a NUL byte: five letters and the NUL. Without
  // it StringRef would stop at five and the comparison would fail.
  EXPECT_EQ(Word->getAsString(), StringRef("nsrnd\0", 6));
  // Type metadata holds its normalised text.
  const MDNode *Types = M->getNamedMetadata("types")->getOperand(0);
  // The name comes back in lower case and the offset in decimal: octal 010 is 8.
  EXPECT_EQ(cast<MDString>(Types->getOperand(0))->getString(), "qvb2_type(qvb2_tpac(qvb2_offset = 8))");
}

// Takes separately compiled objects through clcc_link and pins the program kinds on the way: 1 for
// a compiled object, 3 for a linked program, 2 for a library. Old and New are used by several
// links below, so both must compile before the rest means anything.
TEST(CompileAndLinkTest, KindsVersionsAndOptionErrors) {
  CompilerFixture Fixture;
  clcc_compiler Old = Fixture.create(), New = Fixture.create(), Broken = Fixture.create();
  ASSERT_EQ(clcc_compile(Old, "void f(void) {}", "-cl-std=CL1.1", 0, nullptr, nullptr), 0);
  // Headers are passed in memory as two parallel arrays, where entry i of one belongs to entry i
  // of the other. The call takes the texts before the names. The include of defs.h resolves to the
  // text here, which is how VALUE becomes 3.
  const char *HeaderNames[] = {"defs.h"};
  const char *HeaderTexts[] = {"#define VALUE 3\n"};
  ASSERT_EQ(clcc_compile(New, "#include \"defs.h\"\nvoid f(void); kernel void k(global int *p) { f(); p[0] = VALUE; }",
                         "-cl-std=CL2.0 -cl-zov-non-uniform-work-group-size", 1, HeaderTexts, HeaderNames),
            0)
      << clcc_get_build_log(New);
  EXPECT_EQ(CompilerFixture::object(Old).getProgramKind(), 1u);
  // clcc_compile returns the front end's code 60 itself. clcc_build turns the same kind of failure
  // into 14 and mentions 60 only in the log.
  EXPECT_EQ(clcc_compile(Broken, "void f( {", "", 0, nullptr, nullptr), 60);
  EXPECT_EQ(CompilerFixture::object(Broken).getProgramKind(), 1u) << "compile leaves kind 1 also on failure";
  // Options that clcc_compile refuses give 59, while clcc_build answers 32 and clcc_link 57: each
  // entry has its own status for bad options.
  EXPECT_EQ(clcc_compile(Fixture.create(), "", "-cl-bad", 0, nullptr, nullptr), 59);

  // 77 is none of the kinds a link can give, so finding it unchanged proves that the failed link
  // wrote nothing.
  uint32_t Kind = 77;
  clcc_compiler Inputs[] = {Old, New};
  EXPECT_EQ(clcc_link(Fixture.handle(), "-no-such-link-option", 2, Inputs, &Kind), 57);
  EXPECT_EQ(Kind, 77u) << "untouched when the options fail";

  clcc_compiler Linked = Fixture.create();
  // New calls f and only Old defines it, so this link succeeds only if the symbols of the two
  // inputs are really joined.
  EXPECT_EQ(clcc_link(Linked, "", 2, Inputs, &Kind), 0) << clcc_get_build_log(Linked);
  EXPECT_EQ(Kind, 3u);
  // The inputs were compiled as CL1.1 and CL2.0 and the link names no version, so the result takes
  // the higher one.
  EXPECT_EQ(CompilerFixture::object(Linked).getOptions().clVersion(), 200) << "the largest version of the inputs";
  EXPECT_EQ(clcc_compiler_query(Linked, CLCC_QUERY_NON_UNIFORM_WORK_GROUP_SIZE), 0u)
      << "only one input allows non-uniform work-groups";
  EXPECT_EQ(clcc_compiler_query(Linked, CLCC_QUERY_OPENCL_C_2_0), 1u);

  clcc_compiler Library = Fixture.create();
  // New goes in alone, with its call of f unresolved. A library may keep such a reference: the
  // link gives 0, where clcc_build refuses a call of an undefined function with status 14.
  EXPECT_EQ(clcc_link(Library, "-create-library", 1, &New, &Kind), 0) << clcc_get_build_log(Library);
  EXPECT_EQ(Kind, 2u);

  // The same external function defined twice.
  clcc_compiler Twin = Fixture.create(), Twice = Fixture.create();
  ASSERT_EQ(clcc_compile(Twin, "void f(void) {}", "", 0, nullptr, nullptr), 0);
  clcc_compiler Both[] = {Old, Twin};
  // A failed link gives 58, distinct from the 57 for bad link options.
  EXPECT_EQ(clcc_link(Twice, "", 2, Both, &Kind), 58);
  std::string Log = clcc_get_build_log(Twice);
  // The message naming the symbol is searched for anywhere in the log, and the general line
  // "Linker failed." must close it.
  EXPECT_NE(Log.find("error: Linking globals named 'f': symbol multiply defined!\n"), std::string::npos) << Log;
  EXPECT_TRUE(StringRef(Log).endswith("error: Linker failed.\n")) << Log;
}

// OpenCL C programs call plain "inline" helpers: they build at every level,
// and two objects that share a header's helper link.
TEST(CompileAndLinkTest, InlineHelpersBuildAndLink) {
  // In C99 a plain inline definition is not an external definition, so a call that is not inlined
  // needs a definition from somewhere else. The options below include one that turns optimisation
  // off, where inlining cannot be relied on to remove the call.
  const std::string Helper = "inline int twice(int x) { return 2 * x; }\n";
  CompilerFixture Fixture;
  for (const char *Options : {"", "-O2", "-cl-opt-disable"}) {
    clcc_compiler Compiler = Fixture.create();
    std::string Source = Helper + "kernel void k(global int *p) { p[0] = twice(p[1]); }";
    EXPECT_EQ(clcc_build(Compiler, Source.c_str(), Options), 0) << Options << clcc_get_build_log(Compiler);
  }
  // First and Second both contain the helper, as two sources including the same header would.
  // Their kernels have different names, k and j, so the helper is the only name they share.
  clcc_compiler First = Fixture.create(), Second = Fixture.create(), Linked = Fixture.create();
  ASSERT_EQ(clcc_compile(First, (Helper + "kernel void k(global int *p) { p[0] = twice(p[1]); }").c_str(), "", 0,
                         nullptr, nullptr),
            0);
  ASSERT_EQ(clcc_compile(Second, (Helper + "kernel void j(global int *p) { p[0] = twice(p[2]); }").c_str(), "", 0,
                         nullptr, nullptr),
            0);
  uint32_t Kind = 0;
  clcc_compiler Inputs[] = {First, Second};
  // Two definitions of twice must link without the "symbol multiply defined" error that the
  // ordinary function f causes in the test above.
  EXPECT_EQ(clcc_link(Linked, "", 2, Inputs, &Kind), 0) << clcc_get_build_log(Linked);
  EXPECT_EQ(Kind, 3u);
}

// Builds a program, writes its binary, loads that into a second compiler and compares the two,
// then writes the loaded program again and compares the containers. The first half shows that a
// loaded program answers the runtime's questions as the built one does, the second that nothing is
// lost when it is saved once more.
TEST(LoadBinaryTest, BuildRoundTripKeepsNamesAttributesAndArguments) {
  CompilerFixture Fixture;
  ASSERT_EQ(clcc_build(Fixture.handle(), TwoKernels, "-cl-std=CL1.2 -cl-fast-relaxed-math"), 0) << Fixture.log();
  clcc_program_binary Binary{};
  ASSERT_EQ(clcc_get_binary(Fixture.handle(), &Binary), 0);
  ASSERT_GT(Binary.size, 36u);
  // The test works on its own copy of the bytes from here on. It is used twice: for the load, and
  // much later to open the first container.
  std::vector<uint8_t> Bytes(Binary.data, Binary.data + Binary.size);

  clcc_compiler Loaded = Fixture.create();
  uint32_t Kind = 0;
  ASSERT_EQ(clcc_load_binary(Loaded, Bytes.data(), Bytes.size(), &Kind), 0) << clcc_get_build_log(Loaded);
  EXPECT_EQ(Kind, 3u);
  ClccCompiler &From = Fixture.compiler(), &To = CompilerFixture::object(Loaded);
  // With the table sizes equal, finding each entry of From in To is enough to show that both hold
  // the same kernels.
  ASSERT_EQ(To.getKernelTable().size(), From.getKernelTable().size());
  for (const auto &Entry : From.getKernelTable()) {
    ASSERT_TRUE(To.hasKernelEntry(Entry.first)) << Entry.first;
    const ClccKernelAttributes &A = Entry.second, &B = To.findKernelAttributes(Entry.first);
    EXPECT_EQ(A.Text, B.Text);
    EXPECT_EQ(A.HasReqdWorkGroupSize, B.HasReqdWorkGroupSize);
    // Both kernels have two parameters, so index 2 asks for one past the end. Before and after the
    // round trip the answer has to agree on that as well.
    for (uint32_t Arg = 0; Arg < 3; ++Arg) {
      clcc_kernel_arg_info Before{}, After{};
      clcc_kernel_get_arg_info(Fixture.handle(), Entry.first.c_str(), Arg, &Before);
      clcc_kernel_get_arg_info(Loaded, Entry.first.c_str(), Arg, &After);
      ASSERT_EQ(Before.valid, After.valid) << Entry.first << " " << Arg;
      // An argument that is invalid on both sides has no description to compare.
      if (!Before.valid)
        continue;
      EXPECT_STREQ(Before.arg_name, After.arg_name);
      EXPECT_STREQ(Before.type_name, After.type_name);
      EXPECT_EQ(Before.access_qualifier, After.access_qualifier);
      EXPECT_EQ(Before.address_space, After.address_space);
      EXPECT_EQ(Before.type_qualifier, After.type_qualifier);
    }
  }
  EXPECT_EQ(clcc_compiler_query(Loaded, CLCC_QUERY_OPENCL_C_1_2), 1u) << "the recorded options applied again";
  // The CL1.2 query covers one recorded option; this covers the other, -cl-fast-relaxed-math,
  // which has to reach the math flags again.
  EXPECT_NE(To.getOptions().mathFlags() & MathFastRelaxed, 0);

  // Written back, the program has the same records under the same options.
  clcc_program_binary Again{};
  ASSERT_EQ(clcc_get_binary(Loaded, &Again), 0);
  // Both containers are created in this context, so it is declared before them and destroyed after
  // them.
  LLVMContext Context;
  auto First = ClccContainer::create(Bytes.data(), Bytes.size(), Context);
  auto Second = ClccContainer::create(Again.data, Again.size, Context);
  ASSERT_TRUE(First && Second);
  // The "*" takes the place of the options, so the view is found without naming them. The options
  // it really holds are then read back from it and compared.
  ClccContainerView *Before = First->getView(1, 32, "*"), *After = Second->getView(1, 32, "*");
  ASSERT_TRUE(Before && After);
  EXPECT_EQ(After->getOptions(), "-cl-std=CL1.2 -cl-fast-relaxed-math");
  EXPECT_EQ(Before->getOptions(), After->getOptions());
  EXPECT_EQ(Before->getKernelNames(), After->getKernelNames());
}

// An object that was compiled but not linked is stored in the container as a library, yet loading
// it gives kind 1, that of a compiled object, and not the 2 of a program linked with
// -create-library.
TEST(LoadBinaryTest, CompiledObjectComesBackAsLibraryRecord) {
  CompilerFixture Fixture;
  ASSERT_EQ(clcc_compile(Fixture.handle(), "int twice(int x) { return 2 * x; }", "", 0, nullptr, nullptr), 0);
  clcc_program_binary Binary{};
  ASSERT_EQ(clcc_get_binary(Fixture.handle(), &Binary), 0);
  std::vector<uint8_t> Bytes(Binary.data, Binary.data + Binary.size);
  LLVMContext Context;
  auto Container = ClccContainer::create(Bytes.data(), Bytes.size(), Context);
  ASSERT_TRUE(Container);
  EXPECT_TRUE(Container->getLibrary(1, 32));

  clcc_compiler Loaded = Fixture.create();
  uint32_t Kind = 0;
  ASSERT_EQ(clcc_load_binary(Loaded, Bytes.data(), Bytes.size(), &Kind), 0) << clcc_get_build_log(Loaded);
  EXPECT_EQ(Kind, 1u);
  ASSERT_TRUE(CompilerFixture::object(Loaded).getModule());
  // The function is still found under its own name, which a later link against this object depends
  // on.
  EXPECT_TRUE(CompilerFixture::object(Loaded).getModule()->getFunction("twice"));
}

// Gives the loader inputs that fail at different stages: the triple, the data layout, the
// container header, the parser and the verifier, and an empty input as well. All of them end in
// the same status, 31.
TEST(LoadBinaryTest, UnusableBinaries) {
  CompilerFixture Fixture;
  LLVMContext Context;
  auto Other = parseModule(Context, "target triple = \"x86_64-unknown-linux-gnu\"\n");
  // The triple is the 32-bit one, but the layout lacks the p:32:32 part that the 32-bit modules in
  // these tests carry. The triple alone is therefore not enough to be accepted.
  auto Mismatch = parseModule(Context, "target triple = \"sarvoth32\"\n"
                                       "target datalayout = \"e-m:e-i64:64-i128:128-n8:16:32:64\"\n");
  std::string OtherBitcode = bitcodeOf(*Other);
  std::string MismatchBitcode = bitcodeOf(*Mismatch);
  // Four letters and 23 zero bytes make 27: the input starts like a container but is far too short
  // to be one.
  std::string Clcc27 = "CLCC" + std::string(23, '\0');
  // This parses, since %x is defined, but an add may not use its own result; in LLVM only a phi
  // can do that. The failure thus comes from the verifier and not from the parser.
  std::string Broken = "define void @f() {\n  %x = add i32 %x, 1\n  ret void\n}\n";
  struct Case {
    const char *What;
    std::string Bytes;
  } Cases[] = {
      {"another triple's bitcode", OtherBitcode},
      {"the 32-bit triple with the 64-bit layout", MismatchBitcode},
      {"27 bytes starting with CLCC", Clcc27},
      {"text that is no IR", "not IR at all"},
      {"IR that does not verify", Broken},
      {"nothing", ""},
  };
  for (const Case &C : Cases) {
    clcc_compiler Compiler = Fixture.create();
    uint32_t Kind = 9;
    EXPECT_EQ(clcc_load_binary(Compiler, reinterpret_cast<const uint8_t *>(C.Bytes.data()), C.Bytes.size(), &Kind),
              31)
        << C.What;
    // For these inputs a failed load resets the kind from 9 to 0. A container whose records
    // disagree behaves differently and leaves the kind alone, as
    // KernelRecordsNamingDifferentModules shows.
    EXPECT_EQ(Kind, 0u) << C.What;
    // The same load again on the same compiler, now without a place for the kind: the pointer is
    // optional, and an earlier failure does not change the answer.
    EXPECT_EQ(clcc_load_binary(Compiler, reinterpret_cast<const uint8_t *>(C.Bytes.data()), C.Bytes.size(), nullptr),
              31)
        << C.What;
  }
}

/// Bitcode holding one module block with one record in one of its blocks.
std::string bitcodeWithRecord(unsigned BlockID, unsigned Code, ArrayRef<uint64_t> Operands) {
  // Operands is only a view, often of a braced list at the call site that lives until the end of
  // the full expression. The lambda refers to it as well, so it has to run within this call and
  // must not be kept.
  return bitcodeWithBlock(BlockID, [&](BitstreamWriter &Writer) { Writer.EmitRecord(Code, Operands); });
}

/// A module whose block BlockID holds one unabbreviated record that claims
/// Count operands and has one.
std::string recordClaimingOperands(unsigned BlockID, uint64_t Count) {
  // Writes the record field by field, because EmitRecord would take the count from the operands it
  // is given and could not state a false one. An unabbreviated record is its marker, then the
  // code, the operand count and the operands, each as a six-bit variable-width number.
  return bitcodeWithBlock(BlockID, [&](BitstreamWriter &Writer) {
    Writer.EmitCode(bitc::UNABBREV_RECORD);
    Writer.EmitVBR(1, 6);
    // Count is a 64-bit value, hence the 64-bit form. With a Count of 1 the claim matches the
    // single operand below and the record is well formed; with 2^29 it claims far more than the
    // input holds.
    Writer.EmitVBR64(Count, 6);
    Writer.EmitVBR(7, 6);
  });
}

// LLVM's reader sizes its type table by the entry count it reads, its
// attribute lists by the parameter index, a function's blocks by their count
// and every record by its operand count: a few bytes could ask for tens of
// gigabytes, touched as they are filled. Such counts are refused before the
// reader sees them; ordinary modules and counts within the input still read.
TEST(LoadBinaryTest, CountsBeyondTheInputAreRefusedBeforeReading) {
  LLVMContext Context;
  std::string Ordinary = bitcodeOf(*parseModule(Context, "declare void @f(i32 signext, i8* nocapture)\n"));
  // Builds LLVM's bitcode wrapper header by hand: five 32-bit fields, namely magic, version,
  // offset, size and CPU type. The offset is 0x14, or 20, which is the length of the header
  // itself, so the bitcode follows directly. The lengths are given explicitly because the fields
  // contain NUL bytes that would otherwise end the strings.
  std::string Wrapped = std::string("\xde\xc0\x17\x0b", 4) + std::string(4, '\0') +
                        std::string("\x14\0\0\0", 4);
  std::string Huge = bitcodeWithRecord(bitc::TYPE_BLOCK_ID_NEW, bitc::TYPE_CODE_NUMENTRY, {1ull << 31});
  // The size field has 32 bits, so the size is narrowed to a variable of that width before its
  // four bytes are copied into the header.
  uint32_t HugeSize = Huge.size();
  Wrapped += std::string(reinterpret_cast<const char *>(&HugeSize), 4) + std::string(4, '\0') + Huge;
  struct Case {
    const char *What;
    std::string Bytes;
    // Fits is the expected answer of bitcodeWithinLimits. For attribute groups it depends on the
    // index as the reader keeps it, in 32 bits: 2^32 + 1 becomes 1 and fits, and 0xffffffff is
    // LLVM's index for the function itself, while 2^31 - 2 is a real parameter position and is
    // refused.
    bool Fits;
  } Cases[] = {
      {"an ordinary module", Ordinary, true},
      {"IR text", "declare void @f()\n", true},
      {"a type table of 2^31 entries", Huge, false},
      {"the same behind the wrapper header", Wrapped, false},
      {"a type table of 8 entries", bitcodeWithRecord(bitc::TYPE_BLOCK_ID_NEW, bitc::TYPE_CODE_NUMENTRY, {8}),
       true},
      {"an attribute group at parameter 2^31 - 2",
       bitcodeWithRecord(bitc::PARAMATTR_GROUP_BLOCK_ID, bitc::PARAMATTR_GRP_CODE_ENTRY, {1, 0x7ffffffe, 0, 18}),
       false},
      {"an attribute group at index 2^32 + 1, which the reader keeps as 1",
       bitcodeWithRecord(bitc::PARAMATTR_GROUP_BLOCK_ID, bitc::PARAMATTR_GRP_CODE_ENTRY, {1, 0x100000001, 0, 18}),
       true},
      {"a function attribute group",
       bitcodeWithRecord(bitc::PARAMATTR_GROUP_BLOCK_ID, bitc::PARAMATTR_GRP_CODE_ENTRY, {1, 0xffffffff, 0, 18}),
       true},
      {"an old attribute entry at parameter 2^30",
       bitcodeWithRecord(bitc::PARAMATTR_BLOCK_ID, bitc::PARAMATTR_CODE_ENTRY_OLD, {0, 1, 1u << 30, 1}), false},
      {"a truncated stream, which the walk cannot follow", Huge.substr(0, Huge.size() / 2), false},
      {"the built-in library, as LLVM writes bitcode",
       std::string(reinterpret_cast<const char *>(builtinLibraryRegistry().at(0).Data),
                   builtinLibraryRegistry().at(0).Size),
       true},
      {"a function of 2^30 blocks",
       bitcodeWithRecord(bitc::FUNCTION_BLOCK_ID, bitc::FUNC_CODE_DECLAREBLOCKS, {1u << 30}), false},
      {"a function of 8 blocks", bitcodeWithRecord(bitc::FUNCTION_BLOCK_ID, bitc::FUNC_CODE_DECLAREBLOCKS, {8}),
       true},
      {"a type record of 2^29 operands", recordClaimingOperands(bitc::TYPE_BLOCK_ID_NEW, 1u << 29), false},
      {"a constant of 2^29 operands", recordClaimingOperands(bitc::CONSTANTS_BLOCK_ID, 1u << 29), false},
      {"a record of 2^29 operands in a block the reader does not know", recordClaimingOperands(99, 1u << 29),
       false},
      {"a block-information record of 2^29 operands", recordClaimingOperands(bitc::BLOCKINFO_BLOCK_ID, 1u << 29),
       false},
      {"a record of one operand", recordClaimingOperands(bitc::CONSTANTS_BLOCK_ID, 1), true},
  };
  for (const Case &C : Cases) {
    // The buffer only refers to C.Bytes and copies nothing. The row outlives it, so this holds for
    // the length of the loop body.
    MemoryBufferRef Buffer(StringRef(C.Bytes), "case");
    EXPECT_EQ(bitcodeWithinLimits(Buffer), C.Fits) << C.What;
    // Fitting the limits does not make an input a loadable program: several of these rows hold a
    // single record or a module without the GPU's triple. Only the refused ones have a load status
    // to check.
    if (C.Fits)
      continue;
    CompilerFixture Fixture;
    uint32_t Kind = 9;
    EXPECT_EQ(clcc_load_binary(Fixture.handle(), reinterpret_cast<const uint8_t *>(C.Bytes.data()), C.Bytes.size(),
                               &Kind),
              31)
        << C.What;
  }
}

// LLVM 14's IR lexer writes a warning for the opaque-pointer keyword `ptr`
// straight to the process's error stream: such text is refused before the
// reader sees it, and nothing reaches the application's streams.
TEST(LoadBinaryTest, OpaquePointerTextIsRefusedQuietly) {
  struct Case {
    const char *Text;
    // What counts is the token, not the letters. As a name after %, @ or !, as a label, in a
    // comment or in a string, ptr is harmless, and inttoptr and getelementptr are keywords of
    // their own. The same letters standing as a type, or left over after a word the lexer cannot
    // place, count as a use.
    bool Uses;
  } Cases[] = {
      {"define void @f(ptr %p) {\n  ret void\n}\n", true},
      {"@g = global ptr null\n", true},
      {"declare void @f(i8*)\nptr", true},
      {"; a ptr in a comment\n", false},
      {"@s = constant [4 x i8] c\"ptr\\00\"\n", false},
      {"define void @f(i8* %ptr, i8* %ptr.1) {\nptr:\n  ret void\n}\n", false},
      {"@ptr = global i32 0\n!ptr = !{}\n", false},
      {"@x.ptr = global i32 0\n@ptrx = global i32 0\n", false},
      // Inside a word that is no keyword the lexer goes on a character at a
      // time, so "ptr" ending a run of letters, digits and '_' is found there too.
      {"ptr...............C", true},
      {"\n\n\n\n  rptr~oid", true},
      {"declare void @f(i8 x.ptr)\n", true},
      {"define i8* @f(i64 %i) {\n  %p = inttoptr i64 %i to i8*\n"
       "  %q = getelementptr i8, i8* %p, i64 1\n  ret i8* %q\n}\n",
       false},
      {"define void @f(i8* %a.ptr) {\nb.ptr:\n  ret void\n}\n", false},
      {"@g = global i32 0, !ptr.x !0\n", false},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(irTextUsesOpaquePointers(C.Text), C.Uses) << C.Text;
    // Text without the keyword is checked for the absence of false alarms only; most of it would
    // not load as a program for other reasons.
    if (!C.Uses)
      continue;
    CompilerFixture Fixture;
    // Both entries run inside one capture, since either could hand the text to LLVM's reader.
    // Reading the capture comes before the status checks, so it ends whatever they find.
    testing::internal::CaptureStderr();
    // The length is that of the text without its terminating NUL, so the loader is told nothing of
    // the byte after it.
    int Loaded = clcc_load_binary(Fixture.handle(), reinterpret_cast<const uint8_t *>(C.Text), strlen(C.Text), nullptr);
    int Built = clcc_build_from_llvm_ir(Fixture.handle(), C.Text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << C.Text;
    EXPECT_EQ(Loaded, 31) << C.Text;
    // Only failure is required here; the exact status is pinned for the load alone.
    EXPECT_NE(Built, 0) << C.Text;
  }
}

// Loads IR text in place of a container. Without a container's records the options and the kernel
// attributes must come from the module's own metadata: the options from opencl.build_options, the
// attributes from the operands that follow the function in its opencl.kernels entry.
TEST(LoadBinaryTest, IRBinaryWithOptionsAndKernelOperands) {
  CompilerFixture Fixture;
  const char *Ir = R"IR(
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
target triple = "sarvoth32"
define void @k(i32 addrspace(1)* %p) {
  ret void
}
!opencl.kernels = !{!0}
!0 = !{void (i32 addrspace(1)*)* @k, !1, !2}
!1 = !{!"kernel_attributes", !"vec_type_hint(int)"}
!2 = !{!"reqd_work_group_size", i32 2, i32 2, i32 1}
!opencl.build_options = !{!3}
!3 = !{!"-cl-std=CL2.0"}
)IR";
  uint32_t Kind = 0;
  ASSERT_EQ(clcc_load_binary(Fixture.handle(), reinterpret_cast<const uint8_t *>(Ir), strlen(Ir), &Kind), 0)
      << Fixture.log();
  EXPECT_EQ(Kind, 3u);
  // No options were passed to the load, so a 1 here can only come from the -cl-std=CL2.0 in the
  // metadata.
  EXPECT_EQ(clcc_compiler_query(Fixture.handle(), CLCC_QUERY_OPENCL_C_2_0), 1u);
  const ClccKernelAttributes &K = Fixture.compiler().findKernelAttributes("k");
  // The text is the kernel_attributes string and nothing more. The reqd_work_group_size operand
  // sets its own flag and is not added to the text.
  EXPECT_EQ(K.Text, "vec_type_hint(int)");
  EXPECT_EQ(K.HasReqdWorkGroupSize, 1);
  // The text defines k without any attribute, so noinline was added by the load.
  EXPECT_TRUE(Fixture.compiler().getModule()->getFunction("k")->hasFnAttribute(Attribute::NoInline));
}

/// A QVB2 compute binary whose uniforms hold "__bifl_psv_const_init" with
/// Words initial values.
std::string qvb2Binary(uint32_t Words) {
  // The initial values, all zero. The chunk below takes a count and a pointer into this array, so
  // Words must not exceed 64 or the writer would read past its end.
  static uint32_t Values[64];
  cmpbe_chunk_TPGE Scalar{CMPBE_TPGE_SCALAR_TYPE_UINT, 1, CMPBE_TPGE_SCALAR_SIZE_32, CMPBE_TPGE_PRECISION_HIGHP, 4,
                          (cmpbe_chunk_TPGE_aux_qualifier)0, 0};
  cmpbe_chunk_SINI Init{Words, Values};
  cmpbe_chunk_SYMB Symbol{};
  // The chunks hold non-const byte pointers, so the name is kept in a writable array and not
  // passed as a literal. Its stored length leaves out the terminating NUL.
  static char Name[] = "__bifl_psv_const_init";
  Symbol.name = {static_cast<uint32_t>(strlen(Name)), reinterpret_cast<uint8_t *>(Name)};
  Symbol.type.tpge = &Scalar;
  Symbol.sini = &Init;
  cmpbe_chunk_CCOM Compute{};
  Compute.cmmn.vela.lang = CMPBE_VELA_LANG_OPENCL2;
  Compute.cmmn.suni = {1, &Symbol};
  static char KernelName[] = "k";
  Compute.kern.name = {1, reinterpret_cast<uint8_t *>(KernelName)};
  cmpbe_chunk_QVB2 Root{};
  Root.vehw = {CMPBE_VEHW_CORE_TWOX, 0, 0};
  Root.ccom = &Compute;
  // The chunks point at one another and at locals of this function, so the whole tree has to be
  // written out before the return. The caller receives bytes that refer to none of it.
  return writeQvb2(Root);
}

// Makes a container with no source and no modules, only binaries: kernel k in two variants, tagged
// "" and "wide", and two fill kernels. LoadBinaryTest uses it both as an ordinary program and as
// the program of built-in kernels, so a change here affects both tests.
std::vector<uint8_t> containerWithBinaries(const std::string &Options) {
  // Six initial values of 4 bytes each give the program-scope size of 24 that the load test
  // expects.
  static std::string Binary = qvb2Binary(6);
  LLVMContext Context;
  auto Writer = ClccContainer::createForWriting("", Context);
  ClccContainerView *View = Writer->getWriteView(1, 32, Options);
  clcc_binary_desc Desc{static_cast<uint32_t>(Binary.size()), reinterpret_cast<const uint8_t *>(Binary.data()),
                        nullptr, nullptr};
  // Deliberately not a QVB2 binary. sizeof counts the terminating NUL, so the record holds 13
  // bytes, and the reader of this data must compare 13 and not 12.
  static const char Other[] = "other binary";
  clcc_binary_desc Second{sizeof(Other), reinterpret_cast<const uint8_t *>(Other), nullptr, nullptr};
  // The order of the two calls matters: the variant added last, "wide", is the one the load test
  // expects as the kernel's main binary.
  EXPECT_TRUE(View->addKernel("k", "", nullptr, nullptr, nullptr, &Desc, "work_group_size_hint(1,1,1)"));
  EXPECT_TRUE(View->addKernel("k", "wide", nullptr, nullptr, nullptr, &Second, "work_group_size_hint(1,1,1)"));
  // The alphabetically first kernel's binary carries the program-scope block.
  EXPECT_TRUE(View->addKernel("fill_buffer_4", "", nullptr, nullptr, nullptr, &Desc, ""));
  EXPECT_TRUE(View->addKernel("fill_image2d_float4", "", nullptr, nullptr, nullptr, &Second, ""));
  // The stream appends straight to Out, so the container is complete as soon as finish returns. It
  // is then copied into a byte vector, the type the loading tests pass on.
  SmallVector<char, 0> Out;
  raw_svector_ostream OS(Out);
  Writer->finish(OS);
  return std::vector<uint8_t>(Out.begin(), Out.end());
}

// A container that already has binaries gives kernels without code generation. The test follows
// the records through the load, into the kernel object with its variants, and back into a new
// container.
TEST(LoadBinaryTest, ContainerWithBinariesGivesReadyKernels) {
  CompilerFixture Fixture;
  std::vector<uint8_t> Bytes = containerWithBinaries("-cl-std=CL2.0");
  uint32_t Kind = 0;
  ASSERT_EQ(clcc_load_binary(Fixture.handle(), Bytes.data(), Bytes.size(), &Kind), 0) << Fixture.log();
  EXPECT_EQ(Kind, 3u);
  uint32_t Scope = 0;
  ASSERT_EQ(clcc_get_program_scope_size(Fixture.handle(), &Scope), 0);
  EXPECT_EQ(Scope, 24u) << "4 bytes per initial value of the first kernel's binary";

  clcc_kernel Kernel = nullptr;
  ASSERT_EQ(clcc_get_kernel(Fixture.handle(), "k", &Kernel), 0);
  ASSERT_NE(Kernel, nullptr);
  EXPECT_STREQ(clcc_kernel_get_attributes(Kernel), "work_group_size_hint(1,1,1)");
  EXPECT_EQ(clcc_kernel_get_compiler(Kernel), Fixture.handle());
  // The handle is the address of the ClccKernel object, so the cast gives access to the variants,
  // which the interface does not list.
  ClccKernel &Object = *reinterpret_cast<ClccKernel *>(Kernel);
  // Asserted before the variants are indexed. They keep the order in which the records were added.
  ASSERT_EQ(Object.getVariants().size(), 2u);
  EXPECT_EQ(Object.getVariants()[0]->getVariantTag(), "");
  EXPECT_EQ(Object.getVariants()[1]->getVariantTag(), "wide");
  // A variant is named by the kernel's name followed by its tag: "k" and "wide" make "kwide", and
  // the empty tag would leave "k".
  EXPECT_EQ(Object.getVariants()[1]->getName(), "kwide");

  clcc_binary_desc Desc{};
  ASSERT_EQ(clcc_kernel_get_binary(&Kernel, &Desc), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Desc.data), Desc.size), std::string("other binary", 13))
      << "the binary added last is the main one";

  // Written back, the records carry both tags again.
  clcc_program_binary Again{};
  ASSERT_EQ(clcc_get_binary(Fixture.handle(), &Again), 0);
  LLVMContext Context;
  auto Reread = ClccContainer::create(Again.data, Again.size, Context);
  ASSERT_TRUE(Reread);
  ClccContainerView *View = Reread->getView(1, 32, "*");
  ASSERT_TRUE(View);
  // The view was found through "*", so this shows that the options of the first container were
  // written into the second.
  EXPECT_EQ(View->getOptions(), "-cl-std=CL2.0");
  EXPECT_EQ(View->countKernelVariants("k"), 2u);
}

// A kernel record's own module (key 2) describes the arguments of a program
// without a program module. From outside it is taken at its word where it is
// complete and answers nothing where it is not; the binary loads either way.
TEST(LoadBinaryTest, KernelModulesDescribeArgumentsOrNothing) {
  // Each list has one entry per argument and the entries at the same position belong together.
  // Here !0 to !4 describe two arguments, p and x, while !5 is a name list cut down to p.
  const std::string Lists = "!0 = !{i32 1, i32 0}\n"
                            "!1 = !{!\"none\", !\"none\"}\n"
                            "!2 = !{!\"int*\", !\"float\"}\n"
                            "!3 = !{!\"const restrict\", !\"\"}\n"
                            "!4 = !{!\"p\", !\"x\"}\n"
                            "!5 = !{!\"p\"}\n";
  const std::string Full = "declare !kernel_arg_addr_space !0 !kernel_arg_access_qual !1 !kernel_arg_type !2 "
                           "!kernel_arg_type_qual !3 !kernel_arg_name !4 void @k()\n";
  struct Case {
    const char *What;
    std::string Text;
    // Validity is decided for each argument on its own. With the short name list, argument 0 has
    // an entry in every list and is valid; argument 1 has no name and is not. With no name list at
    // all, none is valid. Argument 2 is past the end in each row.
    uint32_t Valid[3]; // arguments 0, 1, 2
  } Cases[] = {
      {"a complete description", Full + Lists, {1, 1, 0}},
      {"no name list", "declare !kernel_arg_addr_space !0 !kernel_arg_access_qual !1 !kernel_arg_type !2 "
                       "!kernel_arg_type_qual !3 void @k()\n" + Lists, {0, 0, 0}},
      {"a name list shorter than the others", "declare !kernel_arg_addr_space !0 !kernel_arg_access_qual !1 "
                                              "!kernel_arg_type !2 !kernel_arg_type_qual !3 !kernel_arg_name !5 "
                                              "void @k()\n" + Lists, {1, 0, 0}},
      {"another kernel's description", "declare !kernel_arg_addr_space !0 !kernel_arg_access_qual !1 "
                                       "!kernel_arg_type !2 !kernel_arg_type_qual !3 !kernel_arg_name !4 "
                                       "void @other()\n" + Lists, {0, 0, 0}},
  };
  static std::string Binary = qvb2Binary(6);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    CompilerFixture Fixture;
    // Declared outside the block that fills it. The context, the module and the writer are gone
    // when the block ends, so the load below has only these bytes to work from.
    std::vector<uint8_t> Bytes;
    {
      LLVMContext Context;
      std::unique_ptr<Module> Arguments = parseModule(Context, C.Text);
      ASSERT_TRUE(Arguments);
      auto Writer = ClccContainer::createForWriting("", Context);
      ClccContainerView *View = Writer->getWriteView(1, 32, "-cl-std=CL2.0");
      clcc_binary_desc Desc{static_cast<uint32_t>(Binary.size()), reinterpret_cast<const uint8_t *>(Binary.data()),
                            nullptr, nullptr};
      // The fifth argument is the kernel's own module; the fourth, the program module, stays null.
      // The load can therefore find argument descriptions nowhere but in Arguments.
      ASSERT_TRUE(View->addKernel("k", "", nullptr, nullptr, Arguments.get(), &Desc, ""));
      SmallVector<char, 0> Out;
      raw_svector_ostream OS(Out);
      Writer->finish(OS);
      Bytes.assign(Out.begin(), Out.end());
    }
    uint32_t Kind = 0;
    ASSERT_EQ(clcc_load_binary(Fixture.handle(), Bytes.data(), Bytes.size(), &Kind), 0) << Fixture.log();
    EXPECT_EQ(Kind, 3u);
    for (uint32_t Index = 0; Index < 3; ++Index) {
      clcc_kernel_arg_info Info{};
      // A preset that is neither 0 nor 1, so an expected 0 must have been written by the call and
      // not simply left in place.
      Info.valid = 7;
      clcc_kernel_get_arg_info(Fixture.handle(), "k", Index, &Info);
      EXPECT_EQ(Info.valid, C.Valid[Index]) << Index;
    }
    // The rows that describe argument 0 all describe it alike, so the values are fixed here and
    // not kept in the table.
    if (C.Valid[0]) {
      clcc_kernel_arg_info Info{};
      clcc_kernel_get_arg_info(Fixture.handle(), "k", 0, &Info);
      EXPECT_STREQ(Info.arg_name, "p");
      EXPECT_STREQ(Info.type_name, "int*");
      EXPECT_EQ(Info.address_space, 1u);
      EXPECT_EQ(Info.access_qualifier, uint32_t(CLCC_ACCESS_NONE));
      // The qualifier string "const restrict" turns into two bits; both must be set and no other.
      EXPECT_EQ(Info.type_qualifier, uint64_t(CLCC_TYPE_QUALIFIER_CONST | CLCC_TYPE_QUALIFIER_RESTRICT));
    }
  }
}

// Once every kernel is generated the binary carries no program module, and the
// records' own module of declarations carries the argument lists instead.
TEST(LoadBinaryTest, GeneratedKernelsCarryTheirArgumentLists) {
  CompilerFixture Fixture;
  ASSERT_EQ(clcc_build(Fixture.handle(), "kernel void k(global const int *restrict p, float x) { p[0]; }", ""), 0)
      << Fixture.log();
  clcc_kernel Kernel = nullptr;
  // Generating k, the only kernel, is what leaves the program module out of the binary. Asking for
  // the binary before this call would test a different case.
  ASSERT_EQ(clcc_get_kernel(Fixture.handle(), "k", &Kernel), 0) << Fixture.log();
  clcc_program_binary Written{};
  ASSERT_EQ(clcc_get_binary(Fixture.handle(), &Written), 0);
  std::vector<uint8_t> Bytes(Written.data, Written.data + Written.size);
  {
    LLVMContext Context;
    auto Reread = ClccContainer::create(Bytes.data(), Bytes.size(), Context);
    // Each step passes a null on, so the one assertion on Entry covers a failed read, a missing
    // view and a missing kernel.
    ClccContainerView *View = Reread ? Reread->getView(1, 32, "*") : nullptr;
    ClccKernelEntry *Entry = View ? View->findKernel("k", 0) : nullptr;
    ASSERT_TRUE(Entry);
    EXPECT_TRUE(Entry->hasChunk(ModuleKeyBinary));
    EXPECT_FALSE(Entry->hasChunk(ModuleKeyProgram));
    Module *Arguments = Entry->getModule(ModuleKeyKernel);
    ASSERT_TRUE(Arguments);
    Function *Declared = Arguments->getFunction("k");
    ASSERT_TRUE(Declared);
    // Only the declaration is stored: it has no body, just the argument metadata attached to it.
    EXPECT_TRUE(Declared->isDeclaration());
    EXPECT_TRUE(Declared->getMetadata("kernel_arg_name"));
  }
  clcc_compiler Loaded = Fixture.create();
  uint32_t Kind = 0;
  ASSERT_EQ(clcc_load_binary(Loaded, Bytes.data(), Bytes.size(), &Kind), 0);
  for (uint32_t Index = 0; Index < 2; ++Index) {
    // The built compiler still answers from the program it compiled, the loaded one from the
    // stored declaration. The two have to agree field by field.
    clcc_kernel_arg_info Built{}, Read{};
    clcc_kernel_get_arg_info(Fixture.handle(), "k", Index, &Built);
    clcc_kernel_get_arg_info(Loaded, "k", Index, &Read);
    // Both sides are asserted to be valid first; otherwise two empty descriptions would compare
    // equal and prove nothing.
    ASSERT_EQ(Built.valid, 1u) << Index;
    ASSERT_EQ(Read.valid, 1u) << Index;
    EXPECT_STREQ(Read.arg_name, Built.arg_name);
    EXPECT_STREQ(Read.type_name, Built.type_name);
    EXPECT_EQ(Read.address_space, Built.address_space);
    EXPECT_EQ(Read.access_qualifier, Built.access_qualifier);
    EXPECT_EQ(Read.type_qualifier, Built.type_qualifier);
  }
}

// A container with source and options but no module or binary makes the loader compile the source
// again. The load then reports what a build would: 14 with the front end's message for the broken
// source, not the 31 of an unusable binary.
TEST(LoadBinaryTest, SourceOnlyContainersAreBuiltAgain) {
  struct Case {
    const char *What;
    const char *Source;
    int Status;
    const char *LogEnd;
  } Cases[] = {
      {"a good program", "kernel void k(global int *p) { p[0] = 1; }", 0, ""},
      {"a program that no longer compiles", "kernel void k( {", 14,
       "error: Compiler frontend failed (error code 60)\n"},
  };
  for (const Case &C : Cases) {
    LLVMContext Context;
    auto Writer = ClccContainer::createForWriting(C.Source, Context);
    // A record without chain: the view names the options, nothing else.
    ASSERT_TRUE(Writer->getWriteView(1, 32, "-cl-std=CL2.0")->addKernel("k", "", nullptr, nullptr, nullptr, nullptr, ""));
    SmallVector<char, 0> Bytes;
    raw_svector_ostream OS(Bytes);
    Writer->finish(OS);
    CompilerFixture Fixture;
    EXPECT_EQ(clcc_load_binary(Fixture.handle(), reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size(),
                               nullptr),
              C.Status)
        << C.What;
    EXPECT_TRUE(StringRef(Fixture.log()).endswith(C.LogEnd)) << C.What << ": " << Fixture.log();
    // The source and, below, the options are taken over from the container even when compiling
    // them fails.
    EXPECT_EQ(Fixture.compiler().getSourceText(), C.Source) << C.What;
    EXPECT_EQ(clcc_compiler_query(Fixture.handle(), CLCC_QUERY_OPENCL_C_2_0), 1u) << C.What;
  }
}

// Each record names its program module, and all records of one program must agree on it. Here a
// and b come with different modules, so there is no single program to load and the answer is 31.
TEST(LoadBinaryTest, KernelRecordsNamingDifferentModules) {
  LLVMContext Context;
  auto First = parseModule(Context, "target triple = \"sarvoth32\"\n@a = global i32 1\n");
  auto Second = parseModule(Context, "target triple = \"sarvoth32\"\n@b = global i32 2\n");
  auto Writer = ClccContainer::createForWriting("", Context);
  ClccContainerView *View = Writer->getWriteView(1, 32, "");
  ASSERT_TRUE(View->addKernel("a", "", nullptr, First.get(), nullptr, nullptr, ""));
  ASSERT_TRUE(View->addKernel("b", "", nullptr, Second.get(), nullptr, nullptr, ""));
  SmallVector<char, 0> Bytes;
  raw_svector_ostream OS(Bytes);
  Writer->finish(OS);

  CompilerFixture Fixture;
  uint32_t Kind = 7;
  EXPECT_EQ(clcc_load_binary(Fixture.handle(), reinterpret_cast<const uint8_t *>(Bytes.data()), Bytes.size(), &Kind),
            31);
  EXPECT_EQ(Kind, 7u) << "a failed container load writes no kind";
  // The refusal leaves no trace: record a, valid on its own, must not stay behind as a kernel.
  EXPECT_TRUE(Fixture.compiler().getKernelCache().empty());
}

// Creates built-in kernels from a list of names separated by semicolons. Empty and unknown names
// are passed over as long as the list finds a kernel; the empty list fails. The container also
// holds k, which is not asked for and must not appear.
TEST(LoadBinaryTest, FillKernelProgram) {
  std::vector<uint8_t> Program = containerWithBinaries("-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer");
  struct Case {
    const char *List;
    int Status;
    std::vector<std::string> Kernels;
  } Cases[] = {
      {"fill_buffer_4;fill_image2d_float4", 0, {"fill_buffer_4", "fill_image2d_float4"}},
      {"", 31, {}},
      {"fill_buffer_4;;missing", 0, {"fill_buffer_4"}},
  };
  // The program is a setting of the whole process, so it is cleared first to make sure that the
  // failure below comes from its absence.
  setBuiltinKernelsProgram(nullptr, 0);
  {
    CompilerFixture Fixture;
    EXPECT_EQ(clcc_create_builtin_kernels(Fixture.handle(), "fill_buffer_4"), 31) << "no program embedded";
  }
  setBuiltinKernelsProgram(Program.data(), Program.size());
  for (const Case &C : Cases) {
    CompilerFixture Fixture;
    EXPECT_EQ(clcc_create_builtin_kernels(Fixture.handle(), C.List), C.Status) << C.List;
    std::vector<std::string> Cached;
    // The names are collected into a vector, so the comparison checks their order along with their
    // presence.
    for (const auto &Entry : Fixture.compiler().getKernelCache())
      Cached.push_back(Entry.first);
    EXPECT_EQ(Cached, C.Kernels) << C.List;
    std::vector<std::string> Listed(Fixture.compiler().getKernelList().begin(),
                                    Fixture.compiler().getKernelList().end());
    EXPECT_EQ(Listed, C.Kernels) << C.List;
  }
  // The program is still set at this point, and "fill_buffer_4" was found above with 32-bit
  // pointers, so the pointer width is the only reason left for the 31.
  CompilerFixture Wide(64);
  EXPECT_EQ(clcc_create_builtin_kernels(Wide.handle(), "fill_buffer_4"), 31) << "only for 32-bit pointers";
  // Clears the setting before Program is destroyed, so that later tests neither see it nor depend
  // on its bytes.
  setBuiltinKernelsProgram(nullptr, 0);
}

// Builds a kernel object by hand with a tagged and an untagged binary and asks for a launch with
// different offsets. The tagged variant is chosen only when all three offsets are zero; one
// non-zero component in any dimension tested gives the main binary.
TEST(KernelEntryTest, VariantChoiceFollowsTheGlobalOffset) {
  CompilerFixture Fixture;
  auto Kernel = ClccKernel::create(Fixture.compiler(), "k", "");
  ASSERT_TRUE(Kernel);
  // Kernel keeps ownership. The handle is only its address, valid while Kernel lives, and is not
  // to be destroyed through the interface.
  clcc_kernel Handle = reinterpret_cast<clcc_kernel>(Kernel.get());
  clcc_binary_desc Desc{};
  EXPECT_EQ(clcc_kernel_get_binary(&Handle, &Desc), 2) << "no binary yet";

  // The two binaries differ in length as well as in address, so a check on either tells them
  // apart: 1 byte for the variant, 2 for the main one.
  static const uint8_t Variant[] = {1}, Main[] = {2, 2};
  ASSERT_TRUE(Kernel->addBinaryVariant("kv", {1, Variant, nullptr, nullptr}, "v"));
  ASSERT_TRUE(Kernel->addBinaryVariant("k", {2, Main, nullptr, nullptr}, ""));
  // The name k2 is new but the empty tag is taken, so the tag and not the name decides whether a
  // binary may be added.
  EXPECT_FALSE(Kernel->addBinaryVariant("k2", {2, Main, nullptr, nullptr}, "")) << "one binary per tag";

  struct Case {
    uint32_t Offset[3];
    const uint8_t *Chosen;
  } Cases[] = {{{0, 0, 0}, Variant}, {{0, 0, 4}, Main}, {{1, 0, 0}, Main}};
  for (const Case &C : Cases) {
    clcc_launch_desc Launch{{64, 1, 1}, {8, 1, 1}, {C.Offset[0], C.Offset[1], C.Offset[2]}, 1};
    clcc_kernel_info Info;
    // Filled with a pattern so that fields the call does not write cannot pass for results.
    std::memset(&Info, 0xab, sizeof(Info));
    ASSERT_EQ(clcc_kernel_select_variant(&Handle, 7, &Launch, &Info), 0);
    EXPECT_EQ(Info.binary.data, C.Chosen) << C.Offset[2];
    // The launch description is handed back byte for byte with the choice.
    EXPECT_EQ(std::memcmp(&Info.launch, &Launch, sizeof(Launch)), 0);
    // clcc_kernel_get_info takes the same arguments but does not choose: it gives the main binary
    // for each offset, including the zero one for which the call above chose the variant.
    ASSERT_EQ(clcc_kernel_get_info(&Handle, 7, &Launch, &Info), 0);
    EXPECT_EQ(Info.binary.data, Main);
  }
  ASSERT_EQ(clcc_kernel_get_binary_info(&Handle, &Desc), 0);
  EXPECT_EQ(Desc.size, 2u);
}

// Records the calls made to recordFixups. The applier is a plain function with no argument for a
// test's own data, so the record has to be global, and each run must reset it before it starts.
struct Applied {
  std::vector<uint32_t> Counts;
  // Index of the call that is to fail, counted from 0. The default -1 matches no call, so every
  // call succeeds.
  int FailAt = -1;
} Recorder;

int recordFixups(const char *Triple, uint8_t *, uint32_t, uint64_t, const clcc_reloc_entry *, uint32_t Count) {
  EXPECT_STREQ(Triple, "sarvoth32");
  // The count is recorded before the result is decided, so the failing call is in the record too
  // and its index is the size less one. With FailAt at 1 the second call, which makes the size 2,
  // returns 2.
  Recorder.Counts.push_back(Count);
  return static_cast<int>(Recorder.Counts.size()) - 1 == Recorder.FailAt ? 2 : 0;
}

TEST(KernelEntryTest, RelocationGroupsStopAtTheFirstFailure) {
  clcc_reloc_entry Entries[3] = {};
  // The first group claims 5 entries but has no array, so it must be skipped in spite of its
  // count. The others have distinct counts, 2, 3 and 1, which lets the record show which groups
  // were reached and in what order.
  const clcc_reloc_group Groups[] = {{0, nullptr, 5}, {0, Entries, 2}, {0, Entries, 3}, {0, Entries, 1}};
  uint8_t Code[16] = {};
  setFixupApplier(recordFixups);
  Recorder = Applied();
  Recorder.FailAt = 1;
  clcc_reloc_list List{Groups, 4};
  // The applier's own failure value, 2, comes back unchanged, and the group of one entry is never
  // reached.
  EXPECT_EQ(clcc_apply_relocations(Code, sizeof(Code), 0x1000, &List), 2);
  EXPECT_EQ(Recorder.Counts, (std::vector<uint32_t>{2, 3})) << "the empty group is skipped, the loop stops at 3";
  Recorder = Applied();
  EXPECT_EQ(clcc_apply_relocations(Code, sizeof(Code), 0x1000, &List), 0);
  // Without a failure the three groups that have entries are each applied once.
  EXPECT_EQ(Recorder.Counts.size(), 3u);
  clcc_reloc_list Empty{nullptr, 0};
  EXPECT_EQ(clcc_apply_relocations(Code, sizeof(Code), 0, &Empty), 0);
  // Null puts the default applier back. It must be done before the test ends, or later relocations
  // in this process would go to the recorder.
  setFixupApplier(nullptr);
  EXPECT_EQ(clcc_apply_relocations(Code, sizeof(Code), 0x1000, &List), 0) << "the back end's runtime link";
}

TEST(ProgramQueryTest, ScopeSizeAndBuildInfo) {
  CompilerFixture Fixture;
  // Starts at 99, so the 0 expected of a compiler without a module is one that the call wrote.
  uint32_t Size = 99;
  ASSERT_EQ(clcc_get_program_scope_size(Fixture.handle(), &Size), 0);
  EXPECT_EQ(Size, 0u) << "a fresh object";
  // The module is parsed in the compiler's own LLVM context, because the compiler takes it over
  // and its types must belong to that context.
  Fixture.compiler().setModule(parseModule(Fixture.compiler().getContext().getLLVMContext(),
                                           "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n"
                                           "@__bifl_psv_const_init = global { i32, i64, i8 } zeroinitializer\n"));
  ASSERT_EQ(clcc_get_program_scope_size(Fixture.handle(), &Size), 0);
  // The i32 is at 0, the i64 is aligned to 8 and ends at 16, and the i8 ends at 17. Rounded up to
  // the alignment of 8 that gives 24, not the 13 bytes of the members alone.
  EXPECT_EQ(Size, 24u) << "allocation size of the value type";

  const char *Revision = nullptr, *Configuration = nullptr, *Compiler = nullptr;
  const char *Result = clcc_get_build_info(&Revision, &Configuration, &Compiler);
  // Checked before the strings are compared, so that a null ends the test here.
  ASSERT_TRUE(Revision && Configuration && Compiler);
  // Compares the pointers and not the text: the return value is the very string stored in
  // Configuration.
  EXPECT_EQ(Result, Configuration);
  EXPECT_STRNE(Revision, "");
  EXPECT_STRNE(Compiler, "");
}

} // namespace

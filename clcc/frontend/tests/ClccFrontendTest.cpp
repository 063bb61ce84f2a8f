//===- ClccFrontendTest.cpp - OpenCL C programs to LLVM modules -----------===//

#include "FrontendTestUtil.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Path.h"
#include "llvm/Support/raw_ostream.h"

#include "gmock/gmock.h"
#include "gtest/gtest.h"

#include <unistd.h>

using namespace clcc;
using namespace llvm;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Compiles small OpenCL C programs in process and checks the status, the build log, the predefined
// macros and the metadata, attributes and instructions of the resulting LLVM module. Most tests
// call compileProgram and read everything from the Compilation it returns; a few drive ClccOptions
// and ClccFrontend themselves, where options are parsed first, the front end is created from them,
// the main source is set and buildPrelude then fills the module. A compilation is expected to give
// 0 on success, 60 for an error in the program and 32 for a refused build option. The LLVMContext
// is declared before the result that holds the module, since a module must not outlive its
// context.
std::string metadataString(const MDNode *Node, unsigned Operand) {
  // A missing node or operand gives a marker string instead of a crash, so the caller's comparison
  // fails with readable text. It also keeps "no metadata" apart from "an empty string".
  if (!Node || Operand >= Node->getNumOperands())
    return "<none>";
  if (auto *S = dyn_cast<MDString>(Node->getOperand(Operand)))
    return S->getString().str();
  return "<not a string>";
}

// Operand 0 of each opencl.kernels node is the kernel function. The names come in metadata order,
// and a module without the list gives an empty vector.
std::vector<std::string> kernelList(const Module &M) {
  std::vector<std::string> Names;
  if (const NamedMDNode *List = M.getNamedMetadata("opencl.kernels"))
    for (const MDNode *Node : List->operands())
      Names.push_back(mdconst::extract<Function>(Node->getOperand(0))->getName().str());
  return Names;
}

// One source is compiled at three language versions and must give the same module properties each
// time: triple, layout, kernel list, argument metadata and calling conventions.
TEST(ClccFrontendTest, EveryVersionCompilesIntoGpuModule) {
  const char *Source = R"(
int helper(int x) { return x + 1; }
kernel void first(global int *out, local float *scratch, constant int *table, int n) {
  out[0] = helper(table[n]) + (int)sizeof(size_t) + (int)sizeof(scratch);
}
kernel void second(global uint *out) { out[0] = UINT_MAX; }
)";
  for (const char *Std : {"-cl-std=CL1.1", "-cl-std=CL1.2", "-cl-std=CL2.0"}) {
    SCOPED_TRACE(Std);
    LLVMContext Context;
    Compilation C = compileProgram(Context, Source, Std);
    ASSERT_EQ(C.Status, 0) << C.Log;
    ASSERT_TRUE(C.Module);
    // Comparing with the empty string rules out warnings as well as errors.
    EXPECT_EQ(C.Log, "");
    const Module &M = *C.Module;
    EXPECT_EQ(M.getTargetTriple(), "sarvoth32");
    EXPECT_EQ(M.getDataLayoutStr(), "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
    // Clang writes this node for SPIR targets; the module has to look like one made for the GPU
    // triple.
    EXPECT_EQ(M.getNamedMetadata("opencl.spir.version"), nullptr);
    EXPECT_EQ(kernelList(M), (std::vector<std::string>{"first", "second"}));

    const Function *First = M.getFunction("first");
    ASSERT_TRUE(First);
    // global 1, local 3, constant 2, private 0
    const MDNode *AddrSpaces = First->getMetadata("kernel_arg_addr_space");
    ASSERT_TRUE(AddrSpaces);
    std::vector<uint64_t> Spaces;
    for (const MDOperand &Op : AddrSpaces->operands())
      Spaces.push_back(mdconst::extract<ConstantInt>(Op)->getZExtValue());
    EXPECT_EQ(Spaces, (std::vector<uint64_t>{1, 3, 2, 0}));
    // The pointer types must carry the same numbers as the metadata above: 1 for global, 3 for
    // local and 2 for constant.
    EXPECT_EQ(First->getArg(0)->getType()->getPointerAddressSpace(), 1u);
    EXPECT_EQ(First->getArg(1)->getType()->getPointerAddressSpace(), 3u);
    EXPECT_EQ(First->getArg(2)->getType()->getPointerAddressSpace(), 2u);
    const MDNode *ArgNames = First->getMetadata("kernel_arg_name");
    ASSERT_TRUE(ArgNames) << "argument names without -cl-kernel-arg-info";
    EXPECT_EQ(metadataString(ArgNames, 0), "out");
    EXPECT_EQ(metadataString(ArgNames, 3), "n");
    // The type text leaves out the address space, which only kernel_arg_addr_space records.
    EXPECT_EQ(metadataString(First->getMetadata("kernel_arg_type"), 1), "float*");
    EXPECT_EQ(metadataString(First->getMetadata("kernel_attributes"), 0), "");
    EXPECT_EQ(M.getFunction("helper")->getMetadata("kernel_arg_name"), nullptr);

    // sizeof(size_t) + sizeof(local float *) folds to 8: both are 4 bytes.
    bool SawCall = false;
    for (const Function &F : M) {
      // Function and call site must agree, because LLVM treats a call with a mismatched convention
      // as undefined. That is why the convention is checked here and again on each call below.
      EXPECT_EQ(F.getCallingConv(), CallingConv::C) << F.getName().str();
      if (!F.isDeclaration()) {
        EXPECT_TRUE(F.hasFnAttribute("stackrealign")) << F.getName().str();
        // The compiler's own pass sequence decides what level 0 means.
        EXPECT_FALSE(F.hasFnAttribute(Attribute::OptimizeNone)) << F.getName().str();
      }
      for (const Instruction &I : instructions(F))
        if (const auto *Call = dyn_cast<CallBase>(&I)) {
          SawCall = true;
          // NoBuiltin keeps LLVM from treating the callee as a library function it knows by name.
          EXPECT_TRUE(Call->isNoBuiltin());
          EXPECT_EQ(Call->getCallingConv(), CallingConv::C);
        }
    }
    // Without this the checks on calls would pass in a module that has none; the call to helper
    // provides one.
    EXPECT_TRUE(SawCall);
  }
}

TEST(ClccFrontendTest, TypeSizesAndGenericAddressSpace) {
  // Each typedef is an array of size 1 if its condition holds and -1 if not. A negative size is a
  // compile error, so a wrong type size shows up as a failed status.
  const char *Source = R"(
typedef char size_t_is_32_bits[sizeof(size_t) == 4 ? 1 : -1];
typedef char pointers_are_32_bits[sizeof(global int *) == 4 ? 1 : -1];
typedef char long_is_64_bits[sizeof(long) == 8 ? 1 : -1];
typedef char ptrdiff_t_is_int[sizeof(ptrdiff_t) == 4 ? 1 : -1];
int load(int *generic_pointer) { return *generic_pointer; }
kernel void k(global int *p) { p[1] = load(p); }
)";
  LLVMContext Context;
  Compilation C = compileProgram(Context, Source, "-cl-std=CL2.0");
  ASSERT_EQ(C.Status, 0) << C.Log;
  // At OpenCL C 2.0 an unqualified pointer parameter is __generic, numbered 4 here, and so can
  // take the global pointer that k passes.
  EXPECT_EQ(C.Module->getFunction("load")->getArg(0)->getType()->getPointerAddressSpace(), 4u);
}

TEST(ClccFrontendTest, SixtyFourBitPointers) {
  // The last argument of compileProgram selects the pointer width, 64 bits in this test.
  LLVMContext Context;
  Compilation C = compileProgram(Context,
                                 "typedef char pointers_are_64_bits[sizeof(global int *) == 8 ? 1 : -1];\n"
                                 "kernel void k(global int *p) { p[0] = 1; }",
                                 "", {}, 64);
  ASSERT_EQ(C.Status, 0) << C.Log;
  EXPECT_EQ(C.Module->getTargetTriple(), "sarvoth");
  // Differs from the 32-bit layout only by the missing "p:32:32": 64-bit pointers are LLVM's
  // default and need no entry.
  EXPECT_EQ(C.Module->getDataLayoutStr(), "e-m:e-i64:64-i128:128-n8:16:32:64");

  LLVMContext Cl20;
  Compilation Shared = compileProgram(
      Cl20, "kernel void k(global __device_queue_content *e) { e->locals[0] = sizeof(e->ndrange); }",
      "-cl-std=CL2.0", {}, 64);
  EXPECT_EQ(Shared.Status, 0) << "the shared header needs no size_t of the program\n" << Shared.Log;

  LLVMContext Other;
  Compilation NoSizeT = compileProgram(Other, "kernel void k(global int *p) { size_t n = 0; p[n] = 1; }", "", {}, 64);
  EXPECT_EQ(NoSizeT.Status, 60) << "the prelude declares size_t for 32-bit pointers only";
}

TEST(ClccFrontendTest, MacroDefinitionsAndExtensionMacros) {
  // "-D X" and "-DX" mean the same, and a bare name is defined as 1. "Y=" gives an empty value,
  // and "Z=a=b" splits at the first '=' and keeps "a=b".
  struct Case {
    const char *Options;
    const char *Expected;
  } Cases[] = {
      {"-cl-std=CL1.2 -D X -DY= -DZ=a=b",
       "#define X 1\n#define Y \n#define Z a=b\n#define __ENDIAN_LITTLE__ 1\n#define __IMAGE_SUPPORT__ 1\n"
       "#define cl_khr_int64_base_atomics 1\n#define cl_khr_int64_extended_atomics 1\n"
       "#define cl_khr_global_int32_base_atomics 1\n#define cl_khr_global_int32_extended_atomics 1\n"
       "#define cl_khr_local_int32_base_atomics 1\n#define cl_khr_local_int32_extended_atomics 1\n"
       "#define cl_khr_byte_addressable_store 1\n#define cl_zov_core_id 1\n#define cl_zov_printf 1\n"
       "#define cl_zov_thread_limit_hint 1\n#define cl_khr_fp16 1\n#define cl_khr_3d_image_writes 1\n"},
      {"-cl-std=CL2.0",
       "#define __ENDIAN_LITTLE__ 1\n#define __IMAGE_SUPPORT__ 1\n"
       "#define cl_khr_int64_base_atomics 1\n#define cl_khr_int64_extended_atomics 1\n"
       "#define cl_khr_global_int32_base_atomics 1\n#define cl_khr_global_int32_extended_atomics 1\n"
       "#define cl_khr_local_int32_base_atomics 1\n#define cl_khr_local_int32_extended_atomics 1\n"
       "#define cl_khr_byte_addressable_store 1\n#define cl_khr_depth_images 1\n#define cl_zov_core_id 1\n"
       "#define cl_zov_printf 1\n#define cl_zov_thread_limit_hint 1\n#define cl_khr_fp16 1\n"
       "#define cl_khr_3d_image_writes 1\n"},
  };
  for (const Case &Case : Cases) {
    SCOPED_TRACE(Case.Options);
    LLVMContext Context;
    Compilation C = compileProgram(Context, "kernel void k(global int *p) { p[0] = 1; }", Case.Options);
    ASSERT_EQ(C.Status, 0) << C.Log;
    // The whole text is compared, so order counts: the user's definitions come first in option
    // order, then the fixed macros and the extensions. A new extension macro has to be added to
    // both cases; cl_khr_depth_images appears only at 2.0.
    EXPECT_EQ(C.Predefines, Case.Expected);
  }

  // The program sees the values.
  LLVMContext Context;
  // A wrong predefine reaches #error and fails the compilation. STR goes through STR2 so that Z is
  // expanded before '#' turns it into a string; STR2(Z) alone would give "Z".
  Compilation C = compileProgram(Context, R"(
#if X != 1 || !defined(Y) || defined(cl_khr_fp64) || defined(cl_khr_depth_images) || !defined(cl_zov_core_id)
#error wrong predefines
#endif
#define STR2(s) #s
#define STR(s) STR2(s)
constant char z[] = STR(Z);
kernel void k(global char *p) { p[0] = z[1]; }
)",
                                 "-DX -DY= -DZ=a=b");
  ASSERT_EQ(C.Status, 0) << C.Log;
  auto *Z = C.Module->getGlobalVariable("z");
  ASSERT_TRUE(Z);
  // getAsCString leaves out the terminating zero of the array.
  EXPECT_EQ(cast<ConstantDataArray>(Z->getInitializer())->getAsCString(), "a=b");
}

TEST(ClccFrontendTest, MacroDefinitionEndsAtLineBreak) {
  ClccOptions Options(ClccTargetDesc(), /*Developer=*/false);
  // Each definition hides a second directive behind a line break, one with a newline and one with
  // a carriage return. The value must end at the break, or the #error would become a line of its
  // own.
  ASSERT_EQ(Options.parse({"-DQ=1\n#error injected", "-DR\r#error injected"}, ModeBuild), 0);
  int Status = -1;
  std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
  ASSERT_TRUE(Frontend);
  // Each expected line is 12 characters long, newline included, so 24 characters cover exactly the
  // two definitions.
  EXPECT_EQ(StringRef(Frontend->getPredefines()).substr(0, 24), "#define Q 1\n#define R 1\n");
  // A header needs a file name: an empty name and one that ends in a slash are refused with 60,
  // while a path with a file name is accepted.
  EXPECT_EQ(Frontend->addSourceBuffer("", "text"), 60);
  EXPECT_EQ(Frontend->addSourceBuffer("dir/", "text"), 60);
  EXPECT_EQ(Frontend->addSourceBuffer("dir/name.h", "text"), 0);
  Frontend->setMainSource("#include \"dir/name.h\"\nkernel void k(global int *p) { p[0] = Q; }");
  Frontend->addCurrentDirectorySearch();
  LLVMContext Context;
  std::unique_ptr<Module> M;
  // The bare word "text" is no declaration. The error is reported in dir/name.h, which proves that
  // the include found the buffer under its registered name.
  EXPECT_EQ(Frontend->buildPrelude("<source>", Context, M), 60) << "the header text is not valid OpenCL C";
  EXPECT_THAT(Options.getBuildLog(), HasSubstr("dir/name.h:1:1: error: unknown type name 'text'"));
  EXPECT_THAT(Options.getBuildLog(), Not(HasSubstr("injected")));
}

TEST(ClccFrontendTest, DefinitionsWithCommentsLeaveTheNextDefinitionStanding) {
  // If a comment in one definition ran past its line, Z would be swallowed and the #if would reach
  // #error.
  const char *Source = R"(
#if A != 1 || Z != 2
#error a definition reached into the next one
#endif
constant char b[] = B;
kernel void k(global char *p) { p[0] = b[0] + D; }
)";
  LLVMContext Context;
  Compilation C = compileProgram(Context, Source, "-DA=/*x*/1 -DB=\"/*\" -DD=1//b -DZ=2");
  EXPECT_EQ(C.Status, 0) << C.Log;

  LLVMContext Other;
  // B's value is one backslash. At the end of a line it would splice the next #define onto this
  // one, so the option is refused with 32 instead of compiled.
  Compilation Refused = compileProgram(Other, Source, "-DA=1 -DB=\\ -DZ=2");
  EXPECT_EQ(Refused.Status, 32);
  EXPECT_EQ(Refused.Log, "error: macro definition 'B=\\' does not end on its own line\n");
}

TEST(ClccFrontendTest, ExtensionSet) {
  for (int Version : {110, 120, 200}) {
    LLVMContext Context;
    std::string Std = Version == 110 ? "-cl-std=CL1.1" : Version == 120 ? "-cl-std=CL1.2" : "-cl-std=CL2.0";
    Compilation C = compileProgram(Context, "kernel void k(global int *p) { p[0] = 1; }", Std);
    ASSERT_EQ(C.Status, 0) << C.Log;
    // int64 atomics (bits 1, 2), fp16 (3), int32 atomics (7-10), byte-addressable
    // store (11), 3D image writes (12), cl_zov_core_id, printf and thread limit
    // hint (17-19); depth images (13) with OpenCL C 2.0 only.
    uint32_t Expected = 0x0e1f8e | (Version == 200 ? 1u << 13 : 0);
    // The nibbles add up as 0xe for bits 1 to 3, 0x1f80 for bits 7 to 12 and 0xe0000 for bits 17
    // to 19. At 2.0 bit 13 adds 0x2000, which gives 0x0e3f8e.
    EXPECT_EQ(C.Extensions, Expected) << Version;
  }
}

TEST(ClccFrontendTest, ErrorsGiveNoModuleAndRenderedDiagnostics) {
  LLVMContext Context;
  Compilation C = compileProgram(Context, "kernel void k(global int *p) {\n  p[0] = undeclared;\n}\n");
  EXPECT_EQ(C.Status, 60);
  // A failed compilation must not hand out a partly built module.
  EXPECT_FALSE(C.Module);
  // The log holds the location, the source line and a caret line. Column 10 is the 'u' of
  // undeclared, behind two spaces of indent and "p[0] = ".
  EXPECT_THAT(C.Log, HasSubstr("<source>:2:10: error: use of undeclared identifier 'undeclared'\n"
                               "  p[0] = undeclared;\n"
                               "         ^\n"));

  // A missing include is a fatal error and follows the same path: status 60 and no module.
  LLVMContext Other;
  Compilation Missing = compileProgram(Other, "#include \"missing.h\"\nkernel void k(global int *p) {}\n");
  EXPECT_EQ(Missing.Status, 60);
  EXPECT_FALSE(Missing.Module);
  EXPECT_THAT(Missing.Log, HasSubstr("<source>:1:10: fatal error: 'missing.h' file not found"));
}

TEST(ClccFrontendTest, WarningOptions) {
  const char *Unused = "kernel void k(global int *p) { int unused; p[0] = 1; }";
  const char *Conversion = "kernel void k(global int *p) { int *q = (int)p; }"; // int to pointer: a warning
  const char *VoidArithmetic = "kernel void k(global void *p) { global void *q = p + 1; }"; // raised to an error
  const char *ValueFromVoid = "void f(void) { return 1; }\nkernel void k(global int *p) { f(); }"; // error by default
  // The rows pin three rules: -w silences warnings wherever it stands relative to -Wall, -Werror
  // turns a warning into an error so that no warning line is left, and no combination of these
  // options lowers a real error.
  struct Case {
    const char *Source;
    const char *Options;
    int Status;
    bool Warns;
  } Cases[] = {
      {Unused, "", 0, false},
      {Unused, "-Wall", 0, true},
      {Conversion, "", 0, true},
      {Conversion, "-w", 0, false},
      {Conversion, "-Werror", 60, false},
      {Conversion, "-Wall -w", 0, false},
      {Conversion, "-w -Wall", 0, false},
      {VoidArithmetic, "-w", 60, false},
      {VoidArithmetic, "-w -Werror", 60, false},
      {VoidArithmetic, "-Wall -w", 60, false},
      {ValueFromVoid, "", 60, false},
      {ValueFromVoid, "-w", 60, false},
  };
  for (const Case &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Source) + " " + Case.Options);
    LLVMContext Context;
    Compilation C = compileProgram(Context, Case.Source, Case.Options);
    EXPECT_EQ(C.Status, Case.Status) << C.Log;
    // The colons restrict the match to a rendered diagnostic line, so the word elsewhere in the
    // log does not count.
    EXPECT_EQ(C.Log.find(": warning: ") != std::string::npos, Case.Warns) << C.Log;
    // A failing case must also show an error, so a bare status without any explanation does not
    // pass.
    if (Case.Status != 0)
      EXPECT_THAT(C.Log, HasSubstr(": error: "));
  }
}

TEST(ClccFrontendTest, VoidPointerArithmeticIsAnError) {
  LLVMContext Context;
  Compilation C = compileProgram(Context, "kernel void k(global void *p) { global void *q = p + 1; }");
  // The table above checks only that some error appears; this test fixes its wording.
  EXPECT_EQ(C.Status, 60);
  EXPECT_THAT(C.Log, HasSubstr("error: arithmetic on a pointer to void is a GNU extension"));
}

TEST(ClccFrontendTest, MathOptionsSetArithmeticFlagsAndAttributes) {
  // -cl-fast-relaxed-math includes the finite-math assumptions, so its row has both flags set. No
  // row is relaxed without being finite.
  struct Case {
    const char *Options;
    bool Finite;  // nnan ninf, "no-nans-fp-math", "no-infs-fp-math"
    bool Relaxed; // reassoc nsz arcp afn, "unsafe-fp-math", "no-signed-zeros-fp-math", "approx-func-fp-math"
  } Cases[] = {
      {"", false, false},
      {"-cl-finite-math-only", true, false},
      {"-cl-fast-relaxed-math", true, true},
  };
  for (const Case &Case : Cases) {
    SCOPED_TRACE(Case.Options);
    LLVMContext Context;
    Compilation C = compileProgram(Context, "kernel void k(global float *p) { p[0] = p[1] / p[2]; }", Case.Options);
    ASSERT_EQ(C.Status, 0) << C.Log;
    const Function &K = *C.Module->getFunction("k");
    // The kernel holds a single division, so the search has one candidate; the flags on it show
    // what the options do to arithmetic.
    const Instruction *Divide = nullptr;
    for (const Instruction &I : instructions(K))
      if (I.getOpcode() == Instruction::FDiv)
        Divide = &I;
    ASSERT_TRUE(Divide);
    FastMathFlags Flags = Divide->getFastMathFlags();
    EXPECT_EQ(Flags.noNaNs(), Case.Finite);
    EXPECT_EQ(Flags.noInfs(), Case.Finite);
    EXPECT_EQ(Flags.allowReassoc(), Case.Relaxed);
    EXPECT_EQ(Flags.noSignedZeros(), Case.Relaxed);
    EXPECT_EQ(Flags.allowReciprocal(), Case.Relaxed);
    EXPECT_EQ(Flags.approxFunc(), Case.Relaxed);
    // Clang writes the attributes that hold and leaves the others out.
    auto Attribute = [&K](StringRef Name) { return K.getFnAttribute(Name).getValueAsString(); };
    // An attribute that is absent reads as an empty string, so "" is the expected value where the
    // option does not apply.
    const char *Finite = Case.Finite ? "true" : "";
    const char *Relaxed = Case.Relaxed ? "true" : "";
    EXPECT_EQ(Attribute("no-nans-fp-math"), Finite);
    EXPECT_EQ(Attribute("no-infs-fp-math"), Finite);
    EXPECT_EQ(Attribute("unsafe-fp-math"), Relaxed);
    EXPECT_EQ(Attribute("no-signed-zeros-fp-math"), Relaxed);
    EXPECT_EQ(Attribute("approx-func-fp-math"), Relaxed);
  }
}

TEST(ClccFrontendTest, MissingIncludeDirectoryFailsBeforeParsing) {
  LLVMContext Context;
  // The source is not valid OpenCL C. Had parsing begun, its errors would be in the log, and the
  // exact comparison below would fail.
  Compilation C = compileProgram(Context, "this is not parsed", "-I /nonexistent/vesk-include");
  EXPECT_EQ(C.Status, 32);
  EXPECT_FALSE(C.Module);
  EXPECT_EQ(C.Log, "error: Failed to open directory '/nonexistent/vesk-include'\n"
                   "error: Failed to handle include build options\n");
}

/// A scratch directory that is the current directory while it lives.
class ScratchDirectory {
public:
  // The file system calls return an error code that converts to true on failure, hence
  // EXPECT_FALSE. The previous directory is saved before chdir, since it cannot be recovered
  // afterwards. The current directory belongs to the whole process, so tests that use this class
  // must not overlap on several threads.
  ScratchDirectory() {
    EXPECT_FALSE(sys::fs::createUniqueDirectory("clcc-frontend", Path));
    EXPECT_FALSE(sys::fs::current_path(Previous));
    EXPECT_EQ(chdir(Path.c_str()), 0);
  }
  // Leaves the directory before deleting it, so that the process does not stay in a directory that
  // is gone.
  ~ScratchDirectory() {
    EXPECT_EQ(chdir(Previous.c_str()), 0);
    sys::fs::remove_directories(Path);
  }
  // Name may contain a subdirectory, which must exist already. The stream closes on return, so the
  // text is on disk before a compilation reads it. A failed ASSERT leaves only this method, not
  // the calling test.
  void write(StringRef Name, StringRef Text) {
    SmallString<128> File(Path);
    sys::path::append(File, Name);
    std::error_code EC;
    raw_fd_ostream OS(File, EC);
    ASSERT_FALSE(EC);
    OS << Text;
  }
  std::string path() const { return Path.str().str(); }

private:
  SmallString<128> Path;
  SmallString<128> Previous;
};

TEST(ClccFrontendTest, IncludesFromEmbeddedHeadersDirectoriesAndCurrentDirectory) {
  ScratchDirectory Scratch;
  // The same name is also passed as an embedded header with the value 100, so the stored sum tells
  // which of the two was read.
  Scratch.write("shadow.h", "#define FROM_EMBEDDED 0\n");
  Scratch.write("disk.h", "#define FROM_DISK 5\n");
  ASSERT_FALSE(sys::fs::create_directory(Scratch.path() + "/inc"));
  // disk.h lies in the current directory and not beside dir.h, so this nested include is found
  // only by searching the current directory.
  Scratch.write("inc/dir.h", "#define FROM_DIR 7\n#include \"disk.h\"\n");

  const char *Source = R"(
#include "shadow.h"
#include <dir.h>
#include "only_embedded.h"
kernel void k(global int *p) { p[0] = FROM_EMBEDDED + FROM_DISK + FROM_DIR + ONLY_EMBEDDED; }
)";
  LLVMContext Context;
  Compilation C = compileProgram(Context, Source, "-I " + Scratch.path() + "/inc",
                                 {{"shadow.h", "#define FROM_EMBEDDED 100\n"},
                                  {"only_embedded.h", "#define ONLY_EMBEDDED 1000\n"}});
  ASSERT_EQ(C.Status, 0) << C.Log;
  // The four macros are integer literals, so their sum is folded into one stored constant. Had the
  // shadow.h on disk been read, it would be 0 + 5 + 7 + 1000 = 1012.
  bool Stored = false;
  for (const Instruction &I : instructions(*C.Module->getFunction("k")))
    if (const auto *Store = dyn_cast<StoreInst>(&I))
      if (const auto *Value = dyn_cast<ConstantInt>(Store->getValueOperand()))
        Stored |= Value->getZExtValue() == 1112; // 100 + 5 + 7 + 1000: the embedded header wins
  EXPECT_TRUE(Stored);
}

// A helper declared "inline" without "extern" is an inline definition: clang
// emits its body only when it optimises. The module gets the body of every
// one the program calls, as its own definition, at every level.
TEST(ClccFrontendTest, InlineHelpersThatAreCalledGetTheirBodies) {
  // The cases place the definition of f before or after this kernel, so that both orders are
  // covered.
  const char *const Kernel = "kernel void k(global int *p) { p[0] = f(p[1]); }\n";
  struct Case {
    const char *What;
    std::string Source;
    // The body stays private to the module unless an extern declaration makes it an external
    // definition, as C99's inline rules have it.
    GlobalValue::LinkageTypes Linkage;
    bool AlwaysInline;
  } Cases[] = {
      {"a plain inline helper", std::string("inline int f(int x) { return x + 1; }\n") + Kernel,
       GlobalValue::InternalLinkage, false},
      {"a helper defined after its call",
       std::string("inline int f(int x);\n") + Kernel + "inline int f(int x) { return x + 1; }\n",
       GlobalValue::InternalLinkage, false},
      {"a helper the program asks to inline always",
       std::string("inline __attribute__((always_inline)) int f(int x) { return x + 1; }\n") + Kernel,
       GlobalValue::InternalLinkage, true},
      {"a helper an extern declaration makes external",
       std::string("inline int f(int x) { return x + 1; }\nextern int f(int);\n") + Kernel,
       GlobalValue::ExternalLinkage, false},
      {"a static inline helper", std::string("static inline int f(int x) { return x + 1; }\n") + Kernel,
       GlobalValue::InternalLinkage, false},
  };
  // Clang itself treats inline definitions differently with and without optimisation, so each case
  // runs at the default level and at -O2.
  for (const char *Level : {"", "-O2"})
    for (const Case &C : Cases) {
      LLVMContext Context;
      // The added helper is never called and must leave no trace in the module, not even a
      // declaration.
      Compilation Result = compileProgram(Context, C.Source + "inline int unused(int x) { return x; }\n", Level);
      ASSERT_EQ(Result.Status, 0) << C.What << " " << Level << "\n" << Result.Log;
      const Function *F = Result.Module->getFunction("f");
      // A mere declaration would leave the call in k without a target.
      ASSERT_TRUE(F && !F->isDeclaration()) << C.What << " " << Level;
      EXPECT_EQ(F->getLinkage(), C.Linkage) << C.What << " " << Level;
      EXPECT_EQ(F->hasFnAttribute(Attribute::AlwaysInline), C.AlwaysInline) << C.What << " " << Level;
      EXPECT_EQ(Result.Module->getFunction("unused"), nullptr) << C.What << " " << Level;
    }
}

TEST(ClccFrontendTest, KernelAttributeTextAndKernelOrder) {
  // The attributes stand before the kernel keyword, after it, or come from the __kernel_exec
  // macro; all three spellings must reach the metadata.
  const char *Source = R"(
void not_a_kernel(global int *p) { p[0] = 0; }
__attribute__((reqd_work_group_size(8, 8, 1))) __attribute__((vec_type_hint(float4)))
kernel void zeta(global int *p) { not_a_kernel(p); }
kernel __attribute__((work_group_size_hint(64, 1, 1))) void alpha(global int *p) { p[0] = 2; }
__kernel_exec(32, int) void gamma(global int *p) { p[0] = 3; }
)";
  LLVMContext Context;
  Compilation C = compileProgram(Context, Source);
  ASSERT_EQ(C.Status, 0) << C.Log;
  const Module &M = *C.Module;
  // The list follows the order of definition, since zeta comes before alpha, and leaves out the
  // plain function.
  EXPECT_EQ(kernelList(M), (std::vector<std::string>{"zeta", "alpha", "gamma"}));
  // Several attributes are joined with one space, in the order they were written.
  EXPECT_EQ(metadataString(M.getFunction("zeta")->getMetadata("kernel_attributes"), 0),
            "reqd_work_group_size(8, 8, 1) vec_type_hint(float4)");
  EXPECT_EQ(metadataString(M.getFunction("alpha")->getMetadata("kernel_attributes"), 0),
            "work_group_size_hint(64, 1, 1)");
  // __kernel_exec(32, int) stands for a work-group size hint padded with ones and a vector type
  // hint.
  EXPECT_EQ(metadataString(M.getFunction("gamma")->getMetadata("kernel_attributes"), 0),
            "work_group_size_hint(32, 1, 1) vec_type_hint(int)");
  // The text is an addition: clang's own structured metadata for the required size is still there.
  EXPECT_NE(M.getFunction("zeta")->getMetadata("reqd_work_group_size"), nullptr);
  EXPECT_EQ(M.getFunction("not_a_kernel")->getMetadata("kernel_attributes"), nullptr);
}

TEST(ClccFrontendTest, EnqueuedBlocksBecomeKernels) {
  // The block passed to enqueue_kernel needs an entry point that the device can launch, so the
  // module must list it as a second kernel behind its parent.
  const char *Source = R"(
kernel void parent(queue_t q, global int *p) {
  ndrange_t range;
  enqueue_kernel(q, CLK_ENQUEUE_FLAGS_WAIT_KERNEL, range, ^{ p[0] = 1; });
}
)";
  LLVMContext Context;
  Compilation C = compileProgram(Context, Source, "-cl-std=CL2.0");
  ASSERT_EQ(C.Status, 0) << C.Log;
  std::vector<std::string> Kernels = kernelList(*C.Module);
  ASSERT_EQ(Kernels.size(), 2u);
  EXPECT_EQ(Kernels[0], "parent");
  EXPECT_THAT(Kernels[1], HasSubstr("block_invoke"));
  // Walks all defined functions, because those generated for the block have no counterpart in the
  // source and need the attribute too.
  for (const Function &F : *C.Module)
    if (!F.isDeclaration())
      EXPECT_TRUE(F.hasFnAttribute("stackrealign")) << F.getName().str();
}

TEST(ClccFrontendTest, ExtensionPragmas) {
  // Enabling an extension the front end does not support is an error;
  // disabling one is a warning.
  struct Case {
    const char *Pragma;
    int Status;
    const char *Diagnostic;
  } Cases[] = {
      {"#pragma OPENCL EXTENSION cl_zov_core_id : enable", 0, nullptr},
      {"#pragma OPENCL EXTENSION cl_zov_sub_group_shuffle : enable", 60, "error: "}, // known, not supported
      {"#pragma OPENCL EXTENSION cl_zov_sub_group_shuffle : disable", 0, "warning: "},
      {"#pragma OPENCL EXTENSION cl_khr_fp16 : enable", 0, nullptr},
      {"#pragma OPENCL EXTENSION cl_khr_fp64 : enable", 60, "error: "},
      {"#pragma OPENCL EXTENSION cl_vesk_unknown : enable", 60, "error: "},
      {"#pragma OPENCL EXTENSION cl_vesk_unknown : disable", 0, "warning: "},
  };
  for (const Case &Case : Cases) {
    SCOPED_TRACE(Case.Pragma);
    LLVMContext Context;
    Compilation C = compileProgram(Context, std::string(Case.Pragma) + "\nkernel void k(global int *p) { p[0] = 1; }");
    EXPECT_EQ(C.Status, Case.Status) << C.Log;
    if (Case.Diagnostic)
      EXPECT_THAT(C.Log, HasSubstr(Case.Diagnostic));
    else
      EXPECT_EQ(C.Log, "");
  }
}

TEST(ClccFrontendTest, OnlyTheListedClangBuiltinsExist) {
  {
    LLVMContext Context;
    // to_global is a builtin of clang itself. It must go on working, together with INFINITY and
    // NAN, although other clang builtins are hidden.
    Compilation C = compileProgram(Context, R"(
kernel void k(global float *p, global int *q) {
  p[0] = INFINITY;
  p[1] = NAN;
  global int *g = to_global(q);
  g[0] = 1;
}
)",
                                   "-cl-std=CL2.0");
    ASSERT_EQ(C.Status, 0) << C.Log;
  }
  LLVMContext Context;
  // Clang normally offers __builtin_expect in every language; here it has to be an unknown name.
  Compilation C = compileProgram(Context, "kernel void k(global int *p) { p[0] = __builtin_expect(p[1], 0); }");
  EXPECT_EQ(C.Status, 60);
  EXPECT_THAT(C.Log, HasSubstr("'__builtin_expect'"));
}

TEST(ClccFrontendTest, FunctionsWithoutBuiltinDeclarationsAreErrors) {
  LLVMContext Context;
  // get_global_idx reaches the leaf of get_global_id, which declares only
  // its own name.
  Compilation C = compileProgram(Context, "kernel void k(global int *p) { p[0] = get_global_idx(0); }");
  EXPECT_EQ(C.Status, 60);
  EXPECT_THAT(C.Log, HasSubstr("implicit declaration of function 'get_global_idx' is invalid in OpenCL"));
}

TEST(ClccFrontendTest, SamplerFromDeviceSideBits) {
  LLVMContext Context;
  // The sampler is initialised from integer constants, and -Werror makes the test fail if clang
  // warns about their combination.
  Compilation C = compileProgram(
      Context,
      "constant sampler_t s = CLK_NORMALIZED_COORDS_FALSE | CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;\n"
      "void use(sampler_t s);\n"
      "kernel void k(global int *p) { use(s); }",
      "-Werror");
  ASSERT_EQ(C.Status, 0) << C.Log;
  // Clang turns an integer sampler initialiser into a call of this function, with the combined
  // bits as its first argument.
  const Function *Translate = C.Module->getFunction("__translate_sampler_initializer");
  ASSERT_TRUE(Translate);
  // Checked first because user_begin() must not be dereferenced when there is no user.
  ASSERT_FALSE(Translate->user_empty());
  const auto *Call = cast<CallBase>(*Translate->user_begin());
  EXPECT_EQ(cast<ConstantInt>(Call->getArgOperand(0))->getZExtValue(), 138u);
}

TEST(ClccFrontendTest, DeveloperModesEndTheProcess) {
  const char *Source = "kernel void k(global int *p) { p[0] = MARKER; }\n";
  // EXPECT_EXIT runs this in a child process. In developer modes buildPrelude is expected to end
  // the process itself, so codes 99 and 98 mark the two wrong outcomes: refused options, and a
  // call that returned.
  auto RunDeveloper = [](const std::string &Source, const char *OptionText) {
    ClccOptions Options(errs());
    if (Options.parseOptionText(OptionText, ModeBuild) != 0)
      std::exit(99);
    int Status = -1;
    std::unique_ptr<ClccFrontend> Frontend = ClccFrontend::create(Options, Status);
    Frontend->setMainSource(Source);
    LLVMContext Context;
    std::unique_ptr<Module> M;
    Frontend->buildPrelude("<source>", Context, M);
    std::exit(98); // not reached
  };
  // The text is a regular expression matched against stderr, hence the escaped brackets. Finding
  // 4242 in place of MARKER shows that the output is the preprocessed program.
  EXPECT_EXIT(RunDeveloper(Source, "-emit=preprocessed -DMARKER=4242"), ::testing::ExitedWithCode(0),
              "p\\[0\\] = 4242;");
  // Under -verify the comments in the source state the expected diagnostics. Here none are
  // expected and MARKER is defined, so the exit code is 0.
  EXPECT_EXIT(RunDeveloper(std::string(Source) + "// expected-no-diagnostics\n", "-verify -DMARKER=1"),
              ::testing::ExitedWithCode(0), "");
  // An error that an expected-error comment announces counts as success, so the process still
  // exits with 0.
  EXPECT_EXIT(RunDeveloper("kernel void k(global int *p) { p[0] = nothing; } // expected-error {{undeclared}}\n",
                           "-verify"),
              ::testing::ExitedWithCode(0), "");
  // MARKER is undefined and no comment announces the error, so verification fails with exit code
  // 1.
  EXPECT_EXIT(RunDeveloper(Source, "-verify"), ::testing::ExitedWithCode(1), "");
}

} // namespace

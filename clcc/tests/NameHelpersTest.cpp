//===- NameHelpersTest.cpp - Texts, file names, mangled names, dumps ------===//

#include "clcc/NameHelpers.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/FileSystem.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

using Words = std::vector<std::string>;

// A separator never yields an empty piece, wherever it stands, so empty text and text made of
// separators alone both give an empty list. Only the given character splits: with ' ' the tab in
// "a\tb c" stays inside the first piece.
TEST(NameHelpersTest, SplitStringSkipsEmptyPieces) {
  struct Case {
    const char *Text;
    char Separator;
    Words Expected;
  };
  const Case Cases[] = {
      {"-w  -Werror ", ' ', {"-w", "-Werror"}},
      {"bc,,asm", ',', {"bc", "asm"}},
      {"", ' ', {}},
      {"   ", ' ', {}},
      {",a,", ',', {"a"}},
      {"a\tb c", ' ', {"a\tb", "c"}},
      {"one", ' ', {"one"}},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(splitString(C.Text, C.Separator), C.Expected) << '"' << C.Text << '"';
}

// There is no separator argument here: space, tab, carriage return and line feed each end a word,
// and runs of them count as one. "-DB=2\r\n-Iinc" therefore leaves no carriage return behind on
// the first option.
TEST(NameHelpersTest, SplitOptionTextSplitsAtEveryWhiteSpace) {
  struct Case {
    const char *Text;
    Words Expected;
  };
  const Case Cases[] = {
      {"  -w   -Werror ", {"-w", "-Werror"}},
      {"-w\n-bogus", {"-w", "-bogus"}},
      {"-DA=1\t-DB=2\r\n-Iinc\n", {"-DA=1", "-DB=2", "-Iinc"}},
      {"\r\n\t ", {}},
      {"", {}},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(splitOptionText(C.Text), C.Expected) << '"' << C.Text << '"';
}

TEST(NameHelpersTest, StartsWithAndExtensions) {
  EXPECT_TRUE(startsWith("-cl-std=CL1.2", "-cl-std="));
  EXPECT_FALSE(startsWith("-cl-std", "-cl-std="));
  EXPECT_TRUE(startsWith("x", ""));
  EXPECT_TRUE(startsWith("", ""));

  EXPECT_TRUE(hasExtension("kernel.cl", "cl"));
  EXPECT_TRUE(hasExtension("a.b.bc", "bc"));
  // Only the text after the last dot counts, so the earlier "bc" does not match.
  EXPECT_FALSE(hasExtension("a.bc.cl", "bc"));
  EXPECT_TRUE(hasExtension("cl", "cl")) << "no dot: the whole name is compared";
  EXPECT_TRUE(hasExtension("file.", ""));

  struct Case {
    const char *Path, *Extension, *Expected;
  };
  // The dot is looked for in the last path component: "dir.d/kernel" gets ".bin" appended instead
  // of being cut at "dir.d". Only the last extension goes, so "k.x.cl" becomes "k.x.ll". The new
  // extension brings its own dot, which is why an empty one leaves plain "k".
  const Case Cases[] = {
      {"kernel", ".bin", "kernel.bin"},
      {"kernel.cl", ".bin", "kernel.bin"},
      {"dir.d/kernel", ".bin", "dir.d/kernel.bin"},
      {"/a/b.c/k.x.cl", ".ll", "/a/b.c/k.x.ll"},
      {"dir/", ".o", "dir/.o"},
      {"k.cl", "", "k"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(replaceExtension(C.Path, C.Extension), C.Expected) << C.Path;
}

TEST(NameHelpersTest, MangledPrefixesAndRenames) {
  // The prefix is "_Z", the decimal length of the name, then the name: 4 for "sqrt", 0 for the
  // empty name.
  EXPECT_EQ(mangledNamePrefix("sqrt"), "_Z4sqrt");
  EXPECT_EQ(mangledNamePrefix(""), "_Z0");
  EXPECT_EQ(mangledNamePrefix("native_reciprocal"), "_Z17native_reciprocal");
  // The mangled form of the old name is cut off and what follows is kept: "_Z3cosf" loses
  // "_Z3cos", and the parameter code "f" goes behind "_Z10native_cos".
  EXPECT_EQ(replaceNamePrefix("cos", "_Z3cosf", "native_cos"), "_Z10native_cosf");
  EXPECT_EQ(replaceNamePrefix("exp", "_Z3expDv4_f", "native_exp"), "_Z10native_expDv4_f");
  // The prefix of "longer_name" has 15 characters and "_Z1x" only 4, so nothing is left to carry
  // over.
  EXPECT_EQ(replaceNamePrefix("longer_name", "_Z1x", "y"), "_Z1y") << "a short name does not read past its end";
}

TEST(NameHelpersTest, MangleBuiltinNameCodesAndSubstitutions) {
  LLVMContext Context;
  Type *I8 = Type::getInt8Ty(Context), *I16 = Type::getInt16Ty(Context), *I32 = Type::getInt32Ty(Context),
       *I64 = Type::getInt64Ty(Context), *Half = Type::getHalfTy(Context), *Float = Type::getFloatTy(Context),
       *Double = Type::getDoubleTy(Context), *I1 = Type::getInt1Ty(Context);
  Type *Float4 = FixedVectorType::get(Float, 4);
  Type *Int4 = FixedVectorType::get(I32, 4);
  Type *Ptr = PointerType::get(Float, 1);

  struct Case {
    const char *Name;
    std::vector<Type *> Params;
    std::vector<uint8_t> Signed;
    const char *Expected;
  };
  // Signed runs parallel to Params and picks the integer code, as with c for 1 and h for 0 on an
  // i8. A repeated vector of the same signedness becomes a reference to its first position, while
  // Int4 signed and unsigned are spelled out as two types. Pointers and i1 add no code, which
  // leaves "_Z1pi" for the "p" row.
  const Case Cases[] = {
      {"get_id", {}, {}, "_Z6get_id"},
      {"f", {I8, I8, I16, I16, I32, I32, I64, I64}, {1, 0, 1, 0, 1, 0, 1, 0}, "_Z1fchstijlm"},
      {"g", {Half, Float, Double}, {1, 1, 1}, "_Z1gDhfd"},
      {"dot", {Float4, Float4}, {1, 1}, "_Z3dotDv4_fS_"},
      {"h", {Int4, Int4}, {1, 0}, "_Z1hDv4_iDv4_j"},
      {"h", {Float, Int4, Int4}, {1, 1, 1}, "_Z1hfDv4_iS0_"},
      {"s", {Float, Float}, {1, 1}, "_Z1sff"}, // scalars are never substituted
      {"p", {Ptr, I1, I32}, {1, 1, 1}, "_Z1pi"},
      {"v", {Float4, Int4, Float4, Int4}, {1, 1, 1, 1}, "_Z1vDv4_fDv4_iS_S0_"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(mangleBuiltinName(C.Name, C.Params, C.Signed), C.Expected) << C.Expected;

  // Substitution indexes name the earlier parameter's position, up to 10.
  std::vector<Type *> Many(12, Float);
  // The second vector refers back to position 10. Position 0 is written S_ and position n is
  // S(n-1)_, hence S9_.
  Many[10] = Float4;
  Many[11] = Float4;
  EXPECT_EQ(mangleBuiltinName("m", Many, std::vector<uint8_t>(12, 1)), "_Z1mffffffffffDv4_fS9_");
}

TEST(NameHelpersTest, OpenOutputFileReportsFailureInTheStream) {
  SmallString<128> Path;
  ASSERT_FALSE(sys::fs::createTemporaryFile("clcc-out", "txt", Path));
  {
    // The block destroys the stream before the size is read, because buffered text may reach the
    // file only when the stream is flushed or closed.
    std::unique_ptr<raw_fd_ostream> Stream = openOutputFile(Path);
    ASSERT_FALSE(Stream->has_error());
    *Stream << "dump";
  }
  uint64_t Size = 0;
  EXPECT_FALSE(sys::fs::file_size(Path, Size));
  EXPECT_EQ(Size, 4u);
  sys::fs::remove(Path);

  testing::internal::CaptureStderr();
  {
    std::unique_ptr<raw_fd_ostream> Failed = openOutputFile("/nonexistent-dir/x/out.txt");
    EXPECT_TRUE(Failed->has_error());
    *Failed << "lost"; // writing to a failed stream is harmless
  }
  std::string Err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(Err.empty());
  EXPECT_NE(Err.back(), '\n') << "the error text is written without a line feed";
}

TEST(NameHelpersTest, PrintModuleWritesAssemblyToStandardOutput) {
  LLVMContext Context;
  Module M("dumped", Context);
  Function::Create(FunctionType::get(Type::getVoidTy(Context), false), GlobalValue::ExternalLinkage, "kernel_fn", M);
  testing::internal::CaptureStdout();
  printModule(M);
  // outs() may still hold text in its buffer; it has to be pushed out before the capture ends or
  // the searches below would miss it.
  outs().flush();
  std::string Out = testing::internal::GetCapturedStdout();
  EXPECT_NE(Out.find("; ModuleID = 'dumped'"), std::string::npos);
  EXPECT_NE(Out.find("declare void @kernel_fn()"), std::string::npos);

  void *Block = compilerMalloc(16);
  ASSERT_NE(Block, nullptr);
  compilerFree(Block);
}

} // namespace

//===- BuiltinHookTest.cpp - Type strings and the declarations they make -===//
//
// The declare hook on its own, in a translation unit of a few typedefs: what
// each type string resolves to, and what a record becomes.
//
//===----------------------------------------------------------------------===//

#include "BuiltinLookupHook.h"
#include "clcc/frontend/Prelude.h"

#include "clang/AST/ASTContext.h"
#include "clang/AST/Attr.h"
#include "clang/AST/Decl.h"
#include "clang/Frontend/ASTUnit.h"
#include "clang/Lex/Preprocessor.h"
#include "clang/Sema/IdentifierResolver.h"
#include "clang/Tooling/Tooling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace clang;
using namespace clcc;

namespace builtin_hook_test {

const char *const TypeNames = R"CL(
typedef int __clcc_int;
typedef unsigned int uint;
typedef float float4 __attribute__((ext_vector_type(4)));
typedef struct { int n; } ndrange_t;
struct tag_only { int n; };
int not_a_type;
)CL";

class BuiltinHookTest : public ::testing::Test {
protected:
  void SetUp() override {
    AST = tooling::buildASTFromCodeWithArgs(TypeNames, {"-x", "cl", "-cl-std=CL2.0", "-cl-no-stdinc", "-target", "spir"}, "types.cl");
    ASSERT_TRUE(AST);
    Resolver = std::make_unique<IdentifierResolver>(AST->getPreprocessor());
  }

  QualType parse(const char *TypeString) {
    return parseBuiltinTypeString(AST->getASTContext(), AST->getPreprocessor(), TypeString);
  }

  std::string print(QualType T) { return T.isNull() ? "(null)" : T.getAsString(AST->getASTContext().getPrintingPolicy()); }

  /// The declarations of Name in the translation unit.
  std::vector<FunctionDecl *> declarations(const char *Name) {
    std::vector<FunctionDecl *> Result;
    ASTContext &Context = AST->getASTContext();
    for (NamedDecl *D : Context.getTranslationUnitDecl()->lookup(&AST->getPreprocessor().getIdentifierTable().get(Name)))
      if (auto *F = dyn_cast<FunctionDecl>(D))
        Result.push_back(F);
    return Result;
  }

  void declare(const BuiltinOverload &Record, const char *Name, uint32_t Extensions = 0) {
    declareBuiltinOverload(&Extensions, &AST->getASTContext(), &AST->getPreprocessor(), nullptr, Resolver.get(), Name,
                           &Record);
  }

  std::unique_ptr<ASTUnit> AST;
  std::unique_ptr<IdentifierResolver> Resolver;
};

TEST_F(BuiltinHookTest, TypeStrings) {
  struct Case {
    const char *TypeString;
    const char *Type; // "(null)" when the string names no declared type
  } Cases[] = {
      {"__clcc_int", "int"},
      {"uint", "unsigned int"},
      // A vector typedef gives its vector type, a structure keeps its name.
      {"float4", "float __attribute__((ext_vector_type(4)))"},
      {"ndrange_t", "ndrange_t"},
      // Qualifiers and the address space belong to the pointee.
      {"*!C%16776962__clcc_int", "const __constant int *"},
      {"*!V%16776960uint", "volatile __global unsigned int *"},
      {"*!C%16776961uint", "const __local unsigned int *"},
      {"*%16776963ndrange_t", "__generic ndrange_t *"},
      {"**uint", "__private unsigned int **"},
      // Digits of several "%" items make one number; "!" with another letter
      // reads that letter as the next item; "!B", "!R" and "!W" do nothing.
      {"*%1677%6961uint", "__local unsigned int *"},
      {"!*uint", "__private unsigned int *"},
      {"!B!R!Wuint", "unsigned int"},
      {"%uint", "unsigned int"},
      // No type.
      {"*!C", "(null)"},
      {"", "(null)"},
      {"uint5", "(null)"},
      {"tag_only", "(null)"},
      {"not_a_type", "(null)"},
      {"%5uint", "(null)"},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(print(parse(C.TypeString)), C.Type) << C.TypeString;
}

TEST_F(BuiltinHookTest, RecordsBecomeDeclarations) {
  const BuiltinOverloadWith<2> Pure = {
      {"float4", nullptr, 110, BuiltinOverload::FlagPure | 2 << 4}, {"*!C%16776960float4", "__clcc_int"}};
  declare(Pure.Head, "pure_one");
  std::vector<FunctionDecl *> Declared = declarations("pure_one");
  ASSERT_EQ(Declared.size(), 1u);
  FunctionDecl *F = Declared[0];
  EXPECT_TRUE(F->isImplicit());
  EXPECT_FALSE(F->isVariadic());
  EXPECT_TRUE(F->hasWrittenPrototype());
  EXPECT_EQ(F->getStorageClass(), SC_None);
  ASSERT_EQ(F->getNumParams(), 2u);
  EXPECT_EQ(F->getParamDecl(0)->getName(), "a0");
  EXPECT_EQ(F->getParamDecl(1)->getName(), "a1");
  QualType Pointee = F->getParamDecl(0)->getType()->getPointeeType();
  EXPECT_TRUE(Pointee.isConstQualified());
  EXPECT_EQ(Pointee.getAddressSpace(), LangAS::opencl_global);
  EXPECT_TRUE(Pointee->isExtVectorType());
  EXPECT_EQ(print(F->getParamDecl(1)->getType()), "int");
  // overloadable first, then the record's attribute.
  ASSERT_EQ(F->getAttrs().size(), 2u);
  EXPECT_TRUE(isa<OverloadableAttr>(F->getAttrs()[0]));
  EXPECT_TRUE(isa<PureAttr>(F->getAttrs()[1]));

  // Const and noduplicate; a variadic record with no parameters of its own;
  // twelve parameters are named up to a11.
  const BuiltinOverloadWith<0> Variadic = {{"__clcc_int", nullptr, 110, BuiltinOverload::FlagVariadic}};
  declare(Variadic.Head, "variadic_one");
  ASSERT_EQ(declarations("variadic_one").size(), 1u);
  EXPECT_TRUE(declarations("variadic_one")[0]->isVariadic());
  EXPECT_EQ(declarations("variadic_one")[0]->getNumParams(), 0u);
  const BuiltinOverloadWith<12> Many = {
      {"__clcc_int", nullptr, 0, BuiltinOverload::FlagConst | BuiltinOverload::FlagNoDuplicate | 12 << 4},
      {"uint", "uint", "uint", "uint", "uint", "uint", "uint", "uint", "uint", "uint", "uint", "uint"}};
  declare(Many.Head, "many");
  ASSERT_EQ(declarations("many").size(), 1u);
  FunctionDecl *M = declarations("many")[0];
  ASSERT_EQ(M->getNumParams(), 12u);
  EXPECT_EQ(M->getParamDecl(11)->getName(), "a11");
  ASSERT_EQ(M->getAttrs().size(), 3u);
  EXPECT_TRUE(isa<OverloadableAttr>(M->getAttrs()[0]));
  EXPECT_TRUE(isa<ConstAttr>(M->getAttrs()[1]));
  EXPECT_TRUE(isa<NoDuplicateAttr>(M->getAttrs()[2]));
}

TEST_F(BuiltinHookTest, GatesSkipRecordsSilently) {
  const BuiltinOverloadWith<1> Later = {{"uint", nullptr, 210, 1 << 4}, {"uint"}};
  const BuiltinOverloadWith<1> Double = {{"uint", "cl_khr_fp64", 110, 1 << 4}, {"uint"}};
  const BuiltinOverloadWith<1> Unknown = {{"uint", "cl_unknown_extension", 110, 1 << 4}, {"uint"}};
  const BuiltinOverloadWith<1> Wide = {{"uint", nullptr, 110, 1 << 4}, {"uint5"}};
  const BuiltinOverloadWith<1> NoReturn = {{"uint5", nullptr, 110, 1 << 4}, {"uint"}};
  declare(Later.Head, "later");
  declare(Double.Head, "needs_fp64");
  declare(Double.Head, "has_fp64", /*Extensions=*/1);
  declare(Unknown.Head, "unknown_extension");
  declare(Wide.Head, "wide");
  declare(NoReturn.Head, "no_return");
  EXPECT_TRUE(declarations("later").empty()) << "version 2.1 records wait for a later version";
  EXPECT_TRUE(declarations("needs_fp64").empty());
  EXPECT_EQ(declarations("has_fp64").size(), 1u);
  EXPECT_EQ(declarations("unknown_extension").size(), 1u) << "extensions outside the gated list pass";
  EXPECT_TRUE(declarations("wide").empty());
  EXPECT_TRUE(declarations("no_return").empty());
}

/// What the lookup hook keeps while one lookup's records are declared (the
/// name's identifier, the last extension gate's answer) must follow the name
/// string and the extension string and word it was made for, and must not
/// outlive the lookup. A stand-in declare hook offers records of its own,
/// under names and extension words of its choosing, while the hook runs the
/// declarer of a real built-in.
namespace lookup_state {
struct Step {
  const char *Name;
  const BuiltinOverload *Record;
  uint32_t Extensions;
};
const BuiltinOverloadWith<1> NeedsFp64 = {{"__clcc_int", "cl_khr_fp64", 110, 1 << 4}, {"uint"}};
const BuiltinOverloadWith<1> NeedsFp16 = {{"__clcc_int", "cl_khr_fp16", 110, 1 << 4}, {"uint"}};
const BuiltinOverloadWith<1> Ungated = {{"__clcc_int", nullptr, 110, 1 << 4}, {"uint"}};
constexpr uint32_t Fp64 = 1u << 0, Fp16 = 1u << 3;
std::vector<Step> Steps;
size_t Next = 0;
int offerSteps(const uint32_t *, ASTContext *Context, Preprocessor *PP, Scope *S, IdentifierResolver *IdResolver,
               const char *, const BuiltinOverload *) {
  for (; Next < Steps.size(); ++Next)
    declareBuiltinOverload(&Steps[Next].Extensions, Context, PP, S, IdResolver, Steps[Next].Name,
                           Steps[Next].Record);
  return 0;
}
} // namespace lookup_state

TEST_F(BuiltinHookTest, LookupStateFollowsNameAndExtension) {
  using namespace lookup_state;
  // One buffer holds both lookups' second name, so the two share its address.
  char Reused[8] = "alpha";
  Steps = {// The gate's answer belongs to the extension word...
           {"gated", &NeedsFp64.Head, Fp16},
           {"gated", &NeedsFp64.Head, Fp64},
           // ...and to the extension string.
           {"gated", &NeedsFp16.Head, Fp64},
           {"gated", &NeedsFp16.Head, Fp16},
           // The identifier belongs to the name string.
           {"gated", &Ungated.Head, 0},
           {Reused, &Ungated.Head, 0}};
  Next = 0;
  BuiltinLookupHook Hook(nullptr, 0);
  setBuiltinDeclareHook(offerSteps);
  EXPECT_TRUE(Hook.lookup(AST->getASTContext(), AST->getPreprocessor(), nullptr, *Resolver, "mad"));
  // A later lookup starts afresh, though its name has the same address.
  std::strcpy(Reused, "bravo");
  Steps = {{Reused, &Ungated.Head, 0}};
  Next = 0;
  EXPECT_TRUE(Hook.lookup(AST->getASTContext(), AST->getPreprocessor(), nullptr, *Resolver, "mad"));
  setBuiltinDeclareHook(declareBuiltinOverload);

  std::vector<FunctionDecl *> Gated = declarations("gated");
  ASSERT_EQ(Gated.size(), 3u);
  for (FunctionDecl *F : Gated)
    EXPECT_EQ(F->getName(), "gated");
  EXPECT_EQ(declarations("alpha").size(), 1u);
  ASSERT_EQ(declarations("bravo").size(), 1u);
  EXPECT_EQ(declarations("bravo")[0]->getName(), "bravo");
}

/// The front end builds the types of the prelude's built-in and vector
/// typedefs instead of reading the typedefs: the type must be the one the
/// typedef names, sugar included (diagnostics print it), and none where the
/// prelude has no typedef, in every version and with or without double.
TEST(BuiltinHookPrelude, BuiltTypesAreTheTypedefsOfThePrelude) {
  const char *const Elements[] = {"char",         "uchar",        "short",         "ushort",       "int",
                                  "uint",         "long",         "ulong",         "float",        "half",
                                  "double",       "bool",         "void",          "size_t",       "__clcc_char",
                                  "__clcc_uchar", "__clcc_short", "__clcc_int",    "__clcc_long",  "__clcc_float",
                                  "__clcc_half",  "__clcc_double", "__clcc_bool",  "__clcc_void",  "__clcc_"};
  const char *const Widths[] = {"", "1", "2", "3", "4", "5", "8", "16", "32", "02", "4x"};
  const char *const Prefixes[] = {"", "*!C%16776962", "*%16776960", "**"};
  for (int Version : {110, 120, 200})
    for (bool Double : {false, true}) {
      PreludeSettings Settings;
      Settings.ClVersion = Version;
      Settings.DoublePrecision = Double;
      std::string Source = "#define cl_khr_fp16 1\n#define cl_khr_3d_image_writes 1\n";
      if (Double)
        Source += "#define cl_khr_fp64 1\n";
      Source += buildPreludeText("", Settings);
      const std::string Std = Version == 200 ? "-cl-std=CL2.0" : Version == 120 ? "-cl-std=CL1.2" : "-cl-std=CL1.1";
      std::unique_ptr<ASTUnit> AST = tooling::buildASTFromCodeWithArgs(
          Source,
          {"-x", "cl", Std, "-cl-no-stdinc", "-target", "spir",
           "-Xclang", Double ? "-cl-ext=+cl_khr_fp16,+cl_khr_fp64" : "-cl-ext=+cl_khr_fp16,-cl_khr_fp64", "-w"},
          "prelude.cl");
      ASSERT_TRUE(AST);
      ASSERT_FALSE(AST->getDiagnostics().hasErrorOccurred()) << Version;
      ASTContext &Context = AST->getASTContext();
      Preprocessor &PP = AST->getPreprocessor();
      IdentifierResolver Resolver(PP);
      addTranslationUnitDeclarations(Resolver, Context);
      int Vectors = 0, Scalars = 0;
      for (IdentifierResolver *Through : {static_cast<IdentifierResolver *>(nullptr), &Resolver}) {
        BuiltinLookupHook::PreludeTypes Built;
        for (const char *Element : Elements)
          for (const char *Width : Widths)
            for (const char *Prefix : Prefixes) {
              const std::string TypeString = std::string(Prefix) + Element + Width;
              QualType Typedef = parseBuiltinTypeString(Context, PP, TypeString.c_str(), Through);
              QualType Type = parseBuiltinTypeString(Context, PP, TypeString.c_str(), Through, &Built);
              EXPECT_EQ(Type, Typedef) << TypeString << " at " << Version << (Double ? " with" : " without")
                                        << " double: " << Type.getAsString() << " for " << Typedef.getAsString();
              while (!Typedef.isNull() && Typedef->isPointerType())
                Typedef = Typedef->getPointeeType();
              Vectors += !Typedef.isNull() && Typedef->isExtVectorType();
              Scalars += !Typedef.isNull() && StringRef(Element).startswith("__clcc_");
            }
      }
      // Nine element types of five widths, with half always and double with
      // its extension, under each prefix and through both lookups.
      EXPECT_EQ(Vectors, (Double ? 11 : 10) * 5 * 4 * 2) << Version;
      // Char, short, int, long, float, bool, void and half (and double).
      EXPECT_EQ(Scalars, (Double ? 9 : 8) * 4 * 2) << Version;
    }
}

} // namespace builtin_hook_test

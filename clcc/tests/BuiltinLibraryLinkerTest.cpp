//===- BuiltinLibraryLinkerTest.cpp - Linking used built-in bodies --------===//

#include "BuiltinLibraryFixture.h"
#include "CompilerTestSupport.h"

#include "clcc/BuiltinLibraryLinker.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Verifier.h"

#include "gtest/gtest.h"

#include <set>

using namespace clcc;
using namespace llvm;

namespace {

// Links small IR programs against a lazily read library and checks which bodies, tables and
// uniforms arrive, which calls keep their declaration, and what the link leaves behind in the
// library. A linker test puts library and program into one LLVMContext, runs linkBuiltinLibrary
// and verifies the program before relying on its content. The library is part of the result, since
// width instances are created in it and reused by later links. The fixture library serves the
// BuiltinLibraryLinkerTest cases; the SeedLibraryLinkTest cases at the end take the library that a
// compiler context supplies.
std::unique_ptr<Module> program(LLVMContext &Context, StringRef Text) {
  return parseModule(Context, std::string(FixtureLayout) + Text.str());
}

/// Every body of the library read, then checked.
bool libraryVerifies(Module &Library) {
  // The check is to cover every body, so all are read first. After this no function of the library
  // is materialisable, so a test that looks at unread bodies must do that before calling here.
  if (Error E = Library.materializeAll()) {
    ADD_FAILURE() << toString(std::move(E));
    return false;
  }
  std::string Problems;
  raw_string_ostream OS(Problems);
  // verifyModule returns true when the module is broken, hence the inverted result.
  const bool Broken = verifyModule(Library, &OS);
  EXPECT_FALSE(Broken) << OS.str();
  return !Broken;
}

bool verifies(const Module &M) {
  std::string Problems;
  raw_string_ostream OS(Problems);
  const bool Broken = verifyModule(M, &OS);
  EXPECT_FALSE(Broken) << OS.str() << printedModule(M);
  return !Broken;
}

// Counts definitions by name prefix. A copy that got a suffix to avoid a clash is therefore
// counted with the original name, and an empty prefix counts every function with a body.
unsigned definitionsNamed(const Module &M, StringRef Prefix) {
  unsigned Count = 0;
  for (const Function &F : M)
    Count += !F.isDeclaration() && F.getName().startswith(Prefix);
  return Count;
}

TEST(BuiltinLibraryFixtureTest, TheFixtureIsAValidLibrary) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  ASSERT_TRUE(Library.get());
  EXPECT_TRUE(libraryVerifies(*Library));
}

// Pins the mapping from a mangled vector name to its template, which is spelt with width 5. The
// width found is returned and replaced wherever it occurs, while a substitution such as S_ needs
// no change. Mixed widths, 0, 17, scalar names and intrinsic names return 0.
TEST(PlaceholderWidthNameTest, OneWidthOnly) {
  struct Case {
    const char *Name;
    unsigned Width;
    const char *Template;
  } Cases[] = {
      {"_Z7degreesDv3_f", 3, "_Z7degreesDv5_f"},
      {"_Z3dotDv4_fS_", 4, "_Z3dotDv5_fS_"},
      {"_Z3fmaDv16_fDv16_fDv16_f", 16, "_Z3fmaDv5_fDv5_fDv5_f"},
      {"_Z3absDv1_i", 1, "_Z3absDv5_i"},
      {"_Z7degreesDv5_f", 5, "_Z7degreesDv5_f"},
      {"_Z5crossDv3_fDv4_f", 0, ""},
      {"_Z3absDv1_iDv16_i", 0, ""},
      {"_Z3absDv17_i", 0, ""},
      {"_Z3absDv0_i", 0, ""},
      {"_Z3absi", 0, ""},
      {"llvm.fabs.v3f32", 0, ""},
  };
  for (const Case &C : Cases) {
    // For a result of 0 the output string is not looked at, so callers may not count on its
    // content.
    std::string Out = "unchanged";
    EXPECT_EQ(toPlaceholderWidthName(C.Name, Out), C.Width) << C.Name;
    if (C.Width)
      EXPECT_EQ(Out, C.Template) << C.Name;
  }
}

// Two program functions share a built-in, and two built-ins share an internal helper, so a copy
// made per call site or per caller would show up as a second definition.
TEST(BuiltinLibraryLinkerTest, OneCopyPerBuiltinWithItsCalleesTablesAndUniforms) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  std::unique_ptr<Module> M = program(Context, R"(
declare float @_Z6lookupi(i32)
declare float @_Z7lookup2i(i32)
declare i32 @_Z15get_global_sizej(i32)
declare i32 @_Z12get_work_dimv()
define float @first(i32 %i) {
  %a = call float @_Z6lookupi(i32 %i)
  %b = call float @_Z7lookup2i(i32 %i)
  %c = fadd float %a, %b
  ret float %c
}
define float @second(i32 %i) {
  %a = call float @_Z6lookupi(i32 %i)
  %g = call i32 @_Z15get_global_sizej(i32 0)
  %d = call i32 @_Z12get_work_dimv()
  ret float %a
}
)");
  ASSERT_TRUE(M && Library.get());
  EXPECT_EQ(linkBuiltinLibrary(*M, *Library), 0);
  ASSERT_TRUE(verifies(*M));

  EXPECT_EQ(definitionsNamed(*M, "_Z6lookupi"), 1u);
  EXPECT_EQ(definitionsNamed(*M, "_Z7lookup2i"), 1u);
  EXPECT_EQ(definitionsNamed(*M, "__lookup_scale"), 1u) << "called from two library functions, copied once";
  Function *Scale = M->getFunction("__lookup_scale");
  ASSERT_TRUE(Scale);
  // The copy keeps the library's internal linkage, unlike the built-ins that fill a declaration of
  // the program.
  EXPECT_TRUE(Scale->hasLocalLinkage());
  EXPECT_EQ(M->getFunction("_Z6lookupi")->getLinkage(), GlobalValue::ExternalLinkage)
      << "the program's declaration is filled in";

  // The tables the helper reaches through constant expressions, and only
  // the uniforms the bodies read, as declarations.
  GlobalVariable *Table = M->getNamedGlobal("table");
  ASSERT_TRUE(Table && Table->hasInitializer());
  // The alignment is part of what must be copied: without it the table would fall back to the data
  // layout's choice for its type.
  EXPECT_EQ(Table->getAlign(), MaybeAlign(16));
  // @table_second is loaded in the helper's body, @table is also reached from that variable's
  // initialiser, and @scales only through casts around a GEP.
  EXPECT_TRUE(M->getNamedGlobal("table_second") && M->getNamedGlobal("scales"));
  for (const char *Uniform : {"__bifl_global_size", "__bifl_work_dim"}) {
    GlobalVariable *G = M->getNamedGlobal(Uniform);
    ASSERT_TRUE(G) << Uniform;
    EXPECT_FALSE(G->hasInitializer()) << Uniform;
    EXPECT_EQ(G->getAddressSpace(), 999u) << Uniform;
  }
  // The library declares this uniform, but no linked body reads it, so it must not follow along.
  EXPECT_FALSE(M->getNamedGlobal("__bifl_local_size"));
  EXPECT_FALSE(M->getFunction("_Z7degreesf")) << "nothing the program does not call";
}

// Tables reached through constant expressions (a GEP in a variable's
// initialiser, casts around a GEP in an instruction) used to be printed to
// the error stream and left behind, so the program referred to the library.
TEST(BuiltinLibraryLinkerTest, TablesBehindConstantExpressionsAreFollowedQuietly) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  std::unique_ptr<Module> M = program(Context, R"(
declare float @_Z7lookup2i(i32)
define float @k() {
  %r = call float @_Z7lookup2i(i32 0)
  ret float %r
}
)");
  // The capture starts after parsing and ends right after the link, so only the link's own output
  // is judged.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  linkBuiltinLibrary(*M, *Library);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(verifies(*M));
  for (const GlobalVariable &G : M->globals())
    EXPECT_EQ(G.getParent(), M.get());
  GlobalVariable *Second = M->getNamedGlobal("table_second");
  ASSERT_TRUE(Second && Second->hasInitializer());
  // The initialiser points 4 bytes into the table. Stripping the constant offset leaves its base,
  // and comparing pointers shows that it is the program's @table and not the library's.
  EXPECT_EQ(Second->getInitializer()->stripInBoundsConstantOffsets(), M->getNamedGlobal("table"));
}

TEST(BuiltinLibraryLinkerTest, WidthTemplatesAreInstantiatedInTheLibraryAndReused) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  // absdegre calls degrees inside the library as well, so degrees is needed both by the program
  // and by a template.
  const char *Text = R"(
declare <3 x float> @_Z7degreesDv3_f(<3 x float>)
declare <3 x float> @_Z8absdegreDv3_f(<3 x float>)
define <3 x float> @k(<3 x float> %x) {
  %a = call <3 x float> @_Z7degreesDv3_f(<3 x float> %x)
  %b = call <3 x float> @_Z8absdegreDv3_f(<3 x float> %a)
  ret <3 x float> %b
}
)";
  std::unique_ptr<Module> M = program(Context, Text);
  linkBuiltinLibrary(*M, *Library);
  ASSERT_TRUE(verifies(*M));

  // The instance in the library: every width-5 name, intrinsic suffix and
  // constant of the template at width 3.
  Function *Degrees = Library->getFunction("_Z7degreesDv3_f");
  ASSERT_TRUE(Degrees && !Degrees->isDeclaration());
  EXPECT_EQ(Degrees->getLinkage(), GlobalValue::LinkOnceODRLinkage);
  // The template's first instruction is the fmul; its second operand is the five-element constant
  // that must have become a splat of three.
  auto *Scale = dyn_cast<Constant>(cast<BinaryOperator>(Degrees->getEntryBlock().front()).getOperand(1));
  ASSERT_TRUE(Scale);
  EXPECT_EQ(cast<FixedVectorType>(Scale->getType())->getNumElements(), 3u);
  EXPECT_TRUE(Scale->getSplatValue());
  Function *Abs = Library->getFunction("_Z8absdegreDv3_f");
  ASSERT_TRUE(Abs && !Abs->isDeclaration());
  // The intrinsic's name encodes its width, so v5f32 has to become v3f32 along with the type; the
  // verifier rejects a mismatch.
  EXPECT_TRUE(Library->getFunction("llvm.fabs.v3f32"));
  // The printed program shows what has no name to look up: the intrinsic call, and the
  // zeroinitializer and undef operands, which must be rebuilt at width 3.
  const std::string AbsText = printedModule(*M);
  EXPECT_NE(AbsText.find("call <3 x float> @llvm.fabs.v3f32(<3 x float>"), std::string::npos) << AbsText;
  EXPECT_NE(AbsText.find("fadd <3 x float> %a, zeroinitializer"), std::string::npos) << AbsText;
  EXPECT_NE(AbsText.find("<3 x float> %z, <3 x float> undef"), std::string::npos) << AbsText;

  // The program's declarations are filled in; the nested template call is
  // linked to the same copy.
  EXPECT_EQ(definitionsNamed(*M, "_Z7degreesDv3_f"), 1u);
  EXPECT_EQ(definitionsNamed(*M, "_Z8absdegreDv3_f"), 1u);

  // The next link of the same context reuses the instances.
  const size_t Functions = Library->size();
  std::unique_ptr<Module> Next = program(Context, Text);
  linkBuiltinLibrary(*Next, *Library);
  ASSERT_TRUE(verifies(*Next));
  // An equal size rules out a second instance under another name, and the pointer comparison below
  // rules out a replaced one.
  EXPECT_EQ(Library->size(), Functions);
  EXPECT_EQ(Library->getFunction("_Z7degreesDv3_f"), Degrees);
  EXPECT_EQ(definitionsNamed(*Next, "_Z7degreesDv3_f"), 1u);
}

// The template's accesses carry the placeholder width's alignment (32);
// an instance promises no more than its own type's, and accesses whose type
// did not change keep theirs.
TEST(BuiltinLibraryLinkerTest, InstancesAlignTheirAccessesForTheirWidth) {
  // The expected value is the smaller of the width's own alignment and the template's 32: two
  // floats take 8 bytes, three take 12 and round up to 16, eight take 32, and sixteen would take
  // 64 but stay at 32.
  const struct {
    unsigned Width;
    uint64_t Expected;
  } Cases[] = {{2, 8}, {3, 16}, {4, 16}, {8, 32}, {16, 32}};
  for (const auto &C : Cases) {
    LLVMContext Context;
    LazyLibrary Library(Context);
    const std::string Vector = "<" + std::to_string(C.Width) + " x float>";
    const std::string Name = "_Z8roundtrpDv" + std::to_string(C.Width) + "_f";
    std::unique_ptr<Module> M = program(Context, "declare " + Vector + " @" + Name + "(" + Vector + ")\n" +
                                                     "define " + Vector + " @k(" + Vector + " %x) {\n  %r = call " +
                                                     Vector + " @" + Name + "(" + Vector + " %x)\n  ret " + Vector +
                                                     " %r\n}\n");
    ASSERT_TRUE(M);
    linkBuiltinLibrary(*M, *Library);
    ASSERT_TRUE(verifies(*M));
    Function *Instance = M->getFunction(Name);
    ASSERT_TRUE(Instance && !Instance->isDeclaration()) << C.Width;
    unsigned Accesses = 0;
    for (Instruction &I : instructions(*Instance)) {
      if (auto *Slot = dyn_cast<AllocaInst>(&I)) {
        EXPECT_EQ(Slot->getAlign().value(), C.Expected) << C.Width;
        ++Accesses;
      } else if (auto *Load = dyn_cast<LoadInst>(&I)) {
        EXPECT_EQ(Load->getAlign().value(), C.Expected) << C.Width;
        ++Accesses;
      } else if (auto *Store = dyn_cast<StoreInst>(&I)) {
        const bool Scalar = Store->getValueOperand()->getType()->isFloatTy();
        EXPECT_EQ(Store->getAlign().value(), Scalar ? 32u : C.Expected) << C.Width;
        ++Accesses;
      }
    }
    // The template has an alloca, two stores and a load. Counting them stops the loop from passing
    // on an instance in which it found nothing to check.
    EXPECT_EQ(Accesses, 4u) << C.Width;
  }
}

// Each program makes one call that must stay unresolved, and the table separates two outcomes:
// nothing is added to the library, or a function is created there that either has no body or has
// one whose type the program's declaration does not match.
TEST(BuiltinLibraryLinkerTest, CallsThatKeepTheirDeclaration) {
  struct Case {
    const char *What;
    const char *Program;
    const char *Callee;
    const char *InLibrary; // a library function the link may create, or null
    bool Declared;         // whether InLibrary ends up a declaration
  } Cases[] = {
      {"two widths in one name",
       "declare <3 x float> @_Z3dotDv3_fDv4_f(<3 x float>, <4 x float>)\n"
       "define <3 x float> @k(<3 x float> %a, <4 x float> %b) {\n"
       "  %r = call <3 x float> @_Z3dotDv3_fDv4_f(<3 x float> %a, <4 x float> %b)\n  ret <3 x float> %r\n}\n",
       "_Z3dotDv3_fDv4_f", nullptr, false},
      {"a template the library only declares",
       "declare <3 x float> @_Z6absentDv3_f(<3 x float>)\n"
       "define <3 x float> @k(<3 x float> %a) {\n"
       "  %r = call <3 x float> @_Z6absentDv3_f(<3 x float> %a)\n  ret <3 x float> %r\n}\n",
       "_Z6absentDv3_f", "_Z6absentDv3_f", true},
      {"a call through a cast",
       "declare float @_Z6lookupi(i32)\n"
       "define float @k(float %x) {\n"
       "  %r = call float bitcast (float (i32)* @_Z6lookupi to float (float)*)(float %x)\n  ret float %r\n}\n",
       "_Z6lookupi", nullptr, false},
      {"a declaration whose type disagrees with its name",
       "declare float @_Z7degreesDv3_f(i32)\n"
       "define float @k(i32 %x) {\n  %r = call float @_Z7degreesDv3_f(i32 %x)\n  ret float %r\n}\n",
       "_Z7degreesDv3_f", "_Z7degreesDv3_f", false},
      {"a name without a library function",
       "declare float @_Z8missingf(float)\n"
       "define float @k(float %x) {\n  %r = call float @_Z8missingf(float %x)\n  ret float %r\n}\n",
       "_Z8missingf", nullptr, false},
      {"an internal library function called by the program",
       "declare float @__lookup_scale(float)\n"
       "define float @k(float %x) {\n  %r = call float @__lookup_scale(float %x)\n  ret float %r\n}\n",
       "__lookup_scale", nullptr, false},
      {"a template that is not element-wise",
       "declare <3 x float> @_Z7rampupDv3_f(<3 x float>)\n"
       "define <3 x float> @k(<3 x float> %a) {\n"
       "  %r = call <3 x float> @_Z7rampupDv3_f(<3 x float> %a)\n  ret <3 x float> %r\n}\n",
       "_Z7rampupDv3_f", "_Z7rampupDv3_f", true},
      {"a template with a shuffle",
       "declare <3 x float> @_Z7swizzleDv3_f(<3 x float>)\n"
       "define <3 x float> @k(<3 x float> %a) {\n"
       "  %r = call <3 x float> @_Z7swizzleDv3_f(<3 x float> %a)\n  ret <3 x float> %r\n}\n",
       "_Z7swizzleDv3_f", "_Z7swizzleDv3_f", true},
  };
  for (const Case &C : Cases) {
    LLVMContext Context;
    LazyLibrary Library(Context);
    std::unique_ptr<Module> M = program(Context, C.Program);
    ASSERT_TRUE(M) << C.What;
    // Taken before the link so that the cases without InLibrary can show that not even a
    // declaration was added.
    const unsigned Before = Library->size();
    linkBuiltinLibrary(*M, *Library);
    ASSERT_TRUE(verifies(*M)) << C.What;
    Function *Callee = M->getFunction(C.Callee);
    ASSERT_TRUE(Callee) << C.What;
    EXPECT_TRUE(Callee->isDeclaration()) << C.What;
    // The empty prefix matches every name, so this also catches helpers or templates copied
    // although the call was refused.
    EXPECT_EQ(definitionsNamed(*M, ""), 1u) << C.What << ": only the kernel has a body";
    if (C.InLibrary) {
      // In the case of the disagreeing type the library still gains a proper width-3 instance,
      // since the name asks for one; only the program's float (i32) declaration is left alone.
      // Templates that cannot be instantiated leave a bare declaration.
      Function *Made = Library->getFunction(C.InLibrary);
      ASSERT_TRUE(Made) << C.What;
      EXPECT_EQ(Made->isDeclaration(), C.Declared) << C.What;
      // A function without a body may not have linkonce linkage, so a refused instantiation must
      // not keep the linkage of an instance.
      EXPECT_FALSE(Made->hasLinkOnceLinkage() && Made->isDeclaration()) << C.What;
    } else {
      EXPECT_EQ(Library->size(), Before) << C.What;
    }
    // Reading every body comes last, and shows that no half-made instance stayed behind.
    EXPECT_TRUE(libraryVerifies(*Library)) << C.What;
  }
}

TEST(BuiltinLibraryLinkerTest, ADeclarationOfTheWrongTypeDoesNotSpoilLaterLinks) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  std::unique_ptr<Module> Wrong = program(Context, "declare float @_Z7degreesDv3_f(i32)\n"
                                                   "define float @k(i32 %x) {\n"
                                                   "  %r = call float @_Z7degreesDv3_f(i32 %x)\n  ret float %r\n}\n");
  // The first link leaves the width-3 instance in the library with the type its template implies,
  // not the float (i32) the program declared; the second link depends on finding it that way.
  linkBuiltinLibrary(*Wrong, *Library);
  std::unique_ptr<Module> Right = program(Context, "declare <3 x float> @_Z7degreesDv3_f(<3 x float>)\n"
                                                   "define <3 x float> @k(<3 x float> %x) {\n"
                                                   "  %r = call <3 x float> @_Z7degreesDv3_f(<3 x float> %x)\n"
                                                   "  ret <3 x float> %r\n}\n");
  linkBuiltinLibrary(*Right, *Library);
  ASSERT_TRUE(verifies(*Right));
  EXPECT_EQ(definitionsNamed(*Right, "_Z7degreesDv3_f"), 1u);
}

// A copied body calls library functions by name; the program may hold such a
// name with another type. A body then comes in under a name of its own and a
// declaration binds to the program's global, so that the program verifies.
TEST(BuiltinLibraryLinkerTest, NamesTheProgramHoldsWithAnotherType) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  std::unique_ptr<Module> M = program(Context, R"(
declare float @_Z6absentDv5_f(float)
declare float @__lookup_scale(i32)
declare <5 x float> @_Z9undefinedDv5_f(<5 x float>)
declare float @_Z6lookupi(i32)
define <5 x float> @k(<5 x float> %x, float %y) {
  %a = call float @_Z6absentDv5_f(float %y)
  %b = call float @__lookup_scale(i32 1)
  %r = call <5 x float> @_Z9undefinedDv5_f(<5 x float> %x)
  %t = call float @_Z6lookupi(i32 2)
  ret <5 x float> %r
}
)");
  // Two clashes meet here. The copied @_Z6lookupi calls the helper as float (float) while the
  // program holds float (i32), and @_Z9undefinedDv5_f calls @_Z6absentDv5_f, which has no body in
  // the library and is float (float) in the program.
  linkBuiltinLibrary(*M, *Library);
  ASSERT_TRUE(verifies(*M));
  EXPECT_EQ(definitionsNamed(*M, "_Z9undefinedDv5_f"), 1u);
  EXPECT_EQ(definitionsNamed(*M, "_Z6lookupi"), 1u);
  // The prefix also matches a renamed copy, and the program's own @__lookup_scale has no body, so
  // the one definition found is the library's helper.
  EXPECT_EQ(definitionsNamed(*M, "__lookup_scale"), 1u) << "the helper under a name of its own";
  EXPECT_TRUE(M->getFunction("__lookup_scale")->isDeclaration()) << "the program's own declaration stays";
}

TEST(BuiltinLibraryLinkerTest, LibraryTypesMapOntoTheProgramsTypes) {
  LLVMContext Context;
  // The program's image type exists before the library is read, as in a
  // build: the library's own type of that name carries a suffix.
  std::unique_ptr<Module> M = program(Context, R"(
%opencl.image2d_ro_t = type opaque
%struct.S = type { i32, i1 }
@keep = global %struct.S zeroinitializer
declare i32 @_Z15get_image_width14ocl_image2d_ro(%opencl.image2d_ro_t addrspace(1)*)
declare i32 @_Z7add_satjj(i32, i32)
define i32 @k(%opencl.image2d_ro_t addrspace(1)* %image) {
  %w = call i32 @_Z15get_image_width14ocl_image2d_ro(%opencl.image2d_ro_t addrspace(1)* %image)
  %s = call i32 @_Z7add_satjj(i32 %w, i32 %w)
  ret i32 %s
}
)");
  LazyLibrary Library(Context);
  linkBuiltinLibrary(*M, *Library);
  ASSERT_TRUE(verifies(*M));
  // The link must take the program's parameter type, which lacks the library's suffix, for the
  // same image; otherwise the declaration would not be filled in.
  EXPECT_EQ(definitionsNamed(*M, "_Z15get_image_width14ocl_image2d_ro"), 1u);
  // A structure holding the image type is rebuilt around the program's type
  // (it refers to itself); a literal structure stays literal, so the
  // intrinsic keeps its result type even where the program has an
  // identified structure of that layout.
  EXPECT_EQ(definitionsNamed(*M, "__node_width"), 1u);
  EXPECT_EQ(definitionsNamed(*M, "_Z7add_satjj"), 1u);
  // @keep holds %struct.S, which has the intrinsic's { i32, i1 } layout, so a mapping by layout
  // alone would have a wrong candidate to pick.
  Function *Overflow = M->getFunction("llvm.uadd.with.overflow.i32");
  ASSERT_TRUE(Overflow);
  EXPECT_TRUE(cast<StructType>(Overflow->getReturnType())->isLiteral());
}

// A structure passed by value names its type in the parameter's and the
// call's attributes: the copies carry the program's type there too, in the
// definition, in the declaration of a callee without a body and at the calls
// between library functions.
TEST(BuiltinLibraryLinkerTest, ByValueStructuresTakeTheProgramsType) {
  LLVMContext Context;
  std::unique_ptr<Module> M = program(Context, R"(
%struct.range = type { i32, [3 x i32] }
declare i32 @_Z5firstP5range(%struct.range* byval(%struct.range))
declare i32 @_Z6secondP5range(%struct.range*)
define i32 @k(%struct.range* %r) {
  %a = call i32 @_Z5firstP5range(%struct.range* byval(%struct.range) %r)
  %b = call i32 @_Z6secondP5range(%struct.range* %r)
  %s = add i32 %a, %b
  ret i32 %s
}
)");
  // The extra functions are appended to the whole fixture text. Their type bears the suffix .4, as
  // it would after a clash with the program's %struct.range.
  const std::string Text = std::string(FixtureLibraryText) + R"(
%struct.range.4 = type { i32, [3 x i32] }
define i32 @_Z5firstP5range(%struct.range.4* byval(%struct.range.4) %r) {
  %p = getelementptr inbounds %struct.range.4, %struct.range.4* %r, i32 0, i32 0
  %v = load i32, i32* %p
  ret i32 %v
}
define i32 @_Z6secondP5range(%struct.range.4* %r) {
  %a = call i32 @__second_inner(%struct.range.4* byval(%struct.range.4) %r)
  %b = call i32 @__second_elsewhere(%struct.range.4* byval(%struct.range.4) %r)
  %s = add i32 %a, %b
  ret i32 %s
}
define internal i32 @__second_inner(%struct.range.4* byval(%struct.range.4) %r) {
  %p = getelementptr inbounds %struct.range.4, %struct.range.4* %r, i32 0, i32 1, i32 2
  %v = load i32, i32* %p
  ret i32 %v
}
declare i32 @__second_elsewhere(%struct.range.4* byval(%struct.range.4))
)";
  LazyLibrary Library(Context, Text);
  linkBuiltinLibrary(*M, *Library);
  ASSERT_TRUE(verifies(*M));
  // Looked up by its plain name, this is the program's type; the library's own is called
  // struct.range.4.
  Type *Range = StructType::getTypeByName(Context, "struct.range");
  ASSERT_TRUE(Range);
  // The three names cover a filled-in declaration, an internal helper copied along, and a callee
  // that the library itself only declares.
  for (const char *Name : {"_Z5firstP5range", "__second_inner", "__second_elsewhere"}) {
    Function *F = M->getFunction(Name);
    ASSERT_TRUE(F) << Name;
    EXPECT_EQ(F->getParamByValType(0), Range) << Name;
  }
  EXPECT_EQ(definitionsNamed(*M, "__second_inner"), 1u);
}

TEST(BuiltinLibraryLinkerTest, OnlyUsedBodiesAreRead) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  std::unique_ptr<Module> M = program(Context, R"(
declare float @_Z7degreesf(float)
define float @k(float %x) {
  %r = call float @_Z7degreesf(float %x)
  ret float %r
}
)");
  linkBuiltinLibrary(*M, *Library);
  ASSERT_TRUE(verifies(*M));
  unsigned Read = 0, Unread = 0;
  for (const Function &F : *Library) {
    // An unread body must be asked for first: LLVM does not call a materialisable function a
    // declaration, so the other test alone would count it as read.
    if (F.isMaterializable())
      ++Unread;
    else if (!F.isDeclaration())
      ++Read;
  }
  EXPECT_EQ(Read, 1u);
  EXPECT_TRUE(Library->getFunction("_Z7degreesf")->isMaterializable() == false);
  // The fixture defines sixteen functions and one was read, so fifteen are left; the lower bound
  // leaves room for changes to the fixture.
  EXPECT_GE(Unread, 10u);
}

TEST(BuiltinLibraryLinkerTest, NamedMetadataGrowsByTheLibrarysOperandsPerLink) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  std::unique_ptr<Module> M = program(Context, R"(
!llvm.ident = !{!0}
!llvm.module.flags = !{!1}
!0 = !{!"the program's compiler"}
!1 = !{i32 1, !"wchar_size", i32 4}
)");
  // The program calls nothing, yet its llvm.ident grows by the library's one operand at each link:
  // two operands after the first, three after the second, with the new one last. The library has
  // no module flags, so that list keeps its single entry.
  for (unsigned Link = 1; Link <= 2; ++Link) {
    linkBuiltinLibrary(*M, *Library);
    NamedMDNode *Ident = M->getNamedMetadata("llvm.ident");
    ASSERT_TRUE(Ident);
    EXPECT_EQ(Ident->getNumOperands(), 1u + Link);
    EXPECT_EQ(cast<MDString>(Ident->getOperand(Link)->getOperand(0))->getString(), "vesk built-in library");
    EXPECT_EQ(M->getNamedMetadata("llvm.module.flags")->getNumOperands(), 1u);
  }
  EXPECT_TRUE(verifies(*M));
}

TEST(BuiltinLibraryLinkerTest, TheLibraryStillVerifiesAfterAHundredLinks) {
  LLVMContext Context;
  LazyLibrary Library(Context);
  const char *Widths[] = {"2", "3", "4", "8", "16"};
  size_t Functions = 0;
  // The first five links create the instances for the five widths, and the function count taken at
  // link 4 is the reference; the other 95 must add nothing. Verifying each program along the way
  // tells which link went wrong.
  for (unsigned Link = 0; Link < 100; ++Link) {
    const std::string W = Widths[Link % 5];
    const std::string V = "<" + W + " x float>";
    std::unique_ptr<Module> M = program(
        Context, "declare " + V + " @_Z8absdegreDv" + W + "_f(" + V + ")\n" + "declare float @_Z6lookupi(i32)\n" +
                     "define " + V + " @k(" + V + " %x) {\n  %r = call " + V + " @_Z8absdegreDv" + W + "_f(" + V +
                     " %x)\n  %t = call float @_Z6lookupi(i32 1)\n  ret " + V + " %r\n}\n");
    ASSERT_TRUE(M);
    linkBuiltinLibrary(*M, *Library);
    ASSERT_TRUE(verifies(*M)) << "link " << Link;
    if (Link == 4)
      Functions = Library->size();
  }
  EXPECT_EQ(Library->size(), Functions) << "the widths' instances are made once";
  EXPECT_TRUE(libraryVerifies(*Library));
}

//===----------------------------------------------------------------------===//
// The embedded library, read by a compiler context through its registry
//===----------------------------------------------------------------------===//

/// Whether every library body that has been read is one that Program now
/// defines, or a template of a width instance it defines: the link read
/// nothing it did not use.
void expectOnlyLinkedBodiesRead(const Module &Library, const Module &Program) {
  // An instance in the program, such as _Z7degreesDv3_f, was made from _Z7degreesDv5_f, so that
  // template had to be read although the program does not contain it. Its name is put on the
  // allowed list.
  std::set<std::string> Templates;
  for (const Function &F : Program) {
    std::string Template;
    if (!F.isDeclaration() && toPlaceholderWidthName(F.getName(), Template))
      Templates.insert(Template);
  }
  for (const Function &F : Library) {
    // Local functions are left out because their copies may bear another name in the program, so a
    // lookup by name would prove nothing.
    if (F.isDeclaration() || F.isMaterializable() || F.hasLocalLinkage() || Templates.count(F.getName().str()))
      continue;
    const Function *Copy = Program.getFunction(F.getName());
    EXPECT_TRUE(Copy && !Copy->isDeclaration()) << F.getName().str() << " was read but not linked";
  }
}

TEST(SeedLibraryLinkTest, BuiltinsComeWithTheirHelpersTablesAndUniformsOnly) {
  CompilerFixture Fixture;
  ClccContext &Owner = Fixture.compiler().getContext();
  // The library is read into the compiler context's LLVMContext, so the program has to be parsed
  // into the same one for their types to match.
  Module *Library = Owner.getBuiltinLibrary(1, 32);
  ASSERT_TRUE(Library);
  std::unique_ptr<Module> M = program(Owner.getLLVMContext(), R"(
declare i32 @_Z3ctzi(i32)
declare i32 @_Z3ctzj(i32)
declare i32 @_Z13get_global_idj(i32)
declare float @_Z7degreesf(float)
define i32 @first(i32 %x) {
  %a = call i32 @_Z3ctzi(i32 %x)
  %b = call i32 @_Z13get_global_idj(i32 0)
  %c = add i32 %a, %b
  ret i32 %c
}
define i32 @second(i32 %x, float %f) {
  %a = call i32 @_Z3ctzi(i32 %x)
  %b = call i32 @_Z3ctzj(i32 %x)
  %d = call float bitcast (float (float)* @_Z7degreesf to float (i32)*)(i32 %x)
  ret i32 %b
}
!llvm.ident = !{!0}
!0 = !{!"the program's compiler"}
)");
  ASSERT_TRUE(M);
  linkBuiltinLibrary(*M, *Library);
  ASSERT_TRUE(verifies(*M));

  EXPECT_EQ(definitionsNamed(*M, "_Z3ctzi"), 1u);
  EXPECT_EQ(definitionsNamed(*M, "_Z3ctzj"), 1u);
  EXPECT_EQ(definitionsNamed(*M, "_Z13get_global_idj"), 1u);
  EXPECT_TRUE(M->getFunction("_Z7degreesf")->isDeclaration()) << "called through a cast";
  GlobalVariable *Table = M->getNamedGlobal("ctzDeBruijnPositions");
  ASSERT_TRUE(Table && Table->hasInitializer());
  EXPECT_EQ(Table->getAddressSpace(), 2u);
  GlobalVariable *Offset = M->getNamedGlobal("__bifl_global_offset_plus_hdsdv_offset");
  ASSERT_TRUE(Offset);
  EXPECT_FALSE(Offset->hasInitializer());
  EXPECT_EQ(Offset->getAddressSpace(), 999u);
  EXPECT_FALSE(M->getNamedGlobal("__bifl_printf_buffer"));
  EXPECT_TRUE(M->getFunction("llvm.sarvoth.get.global.id"));
  EXPECT_EQ(M->getNamedMetadata("llvm.ident")->getNumOperands(), 2u);
  expectOnlyLinkedBodiesRead(*Library, *M);
  // Nothing here calls radians, so its body must still be unread in the library.
  EXPECT_TRUE(Library->getFunction("_Z7radiansf")->isMaterializable());
}

TEST(SeedLibraryLinkTest, TemplatesAreInstantiatedOnceAndTheLibraryStaysValid) {
  CompilerFixture Fixture;
  ClccContext &Owner = Fixture.compiler().getContext();
  Module *Library = Owner.getBuiltinLibrary(1, 32);
  ASSERT_TRUE(Library);
  // Builds a kernel that passes its argument through degrees and then sign at the given width.
  // Each call parses into the owner's LLVMContext, since the library's types live there.
  auto widthProgram = [&](unsigned Width) {
    const std::string W = std::to_string(Width), V = "<" + W + " x float>";
    return program(Owner.getLLVMContext(),
                   "declare " + V + " @_Z7degreesDv" + W + "_f(" + V + ")\n" + "declare " + V + " @_Z4signDv" + W +
                       "_f(" + V + ")\n" + "define " + V + " @k(" + V + " %x) {\n" + "  %d = call " + V +
                       " @_Z7degreesDv" + W + "_f(" + V + " %x)\n" + "  %s = call " + V + " @_Z4signDv" + W + "_f(" +
                       V + " %d)\n" + "  ret " + V + " %s\n}\n");
  };

  std::unique_ptr<Module> M = widthProgram(3);
  ASSERT_TRUE(M);
  linkBuiltinLibrary(*M, *Library);
  ASSERT_TRUE(verifies(*M));
  // This has to come before libraryVerifies, which reads every body.
  expectOnlyLinkedBodiesRead(*Library, *M);
  // degrees(float3): a width-3 instance with a 3-element splat; sign(float3)
  // brings its width-3 internal helper and the ".v3" intrinsic.
  Function *Degrees = Library->getFunction("_Z7degreesDv3_f");
  ASSERT_TRUE(Degrees && !Degrees->isDeclaration());
  EXPECT_EQ(Degrees->getLinkage(), GlobalValue::LinkOnceODRLinkage);
  EXPECT_NE(printedModule(*M).find("fmul <3 x float> %r, <float 0x404CA5DC20000000, float 0x404CA5DC20000000, "
                                   "float 0x404CA5DC20000000>"),
            std::string::npos)
      << printedModule(*M);
  EXPECT_TRUE(Library->getFunction("llvm.copysign.v3f32"));
  EXPECT_TRUE(M->getFunction("llvm.copysign.v3f32"));
  Function *Helper = M->getFunction("_ZL10signOrZeroDv3_fS_");
  ASSERT_TRUE(Helper && !Helper->isDeclaration());
  EXPECT_TRUE(Helper->hasLocalLinkage());
  // The instance must take over the template's calling convention, since in LLVM a call whose
  // convention differs from its callee's is undefined behaviour.
  EXPECT_EQ(Helper->getCallingConv(), Library->getFunction("_ZL10signOrZeroDv5_fS_")->getCallingConv());

  // The next link of the context reuses the instances; a hundred links of
  // every width leave a library that verifies.
  const size_t Functions = Library->size();
  std::unique_ptr<Module> Again = widthProgram(3);
  linkBuiltinLibrary(*Again, *Library);
  ASSERT_TRUE(verifies(*Again));
  EXPECT_EQ(Library->size(), Functions);
  EXPECT_EQ(Library->getFunction("_Z7degreesDv3_f"), Degrees);
  // Width 3 already exists from above; the other four are made during the first rounds and reused
  // in the rest.
  const unsigned Widths[] = {2, 3, 4, 8, 16};
  for (unsigned Link = 0; Link < 100; ++Link) {
    std::unique_ptr<Module> Next = widthProgram(Widths[Link % 5]);
    linkBuiltinLibrary(*Next, *Library);
    ASSERT_TRUE(verifies(*Next)) << "link " << Link;
  }
  EXPECT_TRUE(libraryVerifies(*Library));
}

} // namespace

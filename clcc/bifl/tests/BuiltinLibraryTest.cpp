//===- BuiltinLibraryTest.cpp - The embedded built-in library -------------===//
//
// What the built-in linker relies on in the embedded library, the seed
// families against the overloads the front end declares, the build tool's
// refusals, and degrees and radians under LLVM's JIT against the host.
//
//===----------------------------------------------------------------------===//

#include "BiflHarness.h"
#include "HostJit.h"
#include "LibraryBuilder.h"

#include "clcc/BuiltinLibraryLinker.h"
#include "clcc/ClccContext.h"

#include "clang/AST/Decl.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/Program.h"
#include "llvm/Support/raw_ostream.h"

#include "gtest/gtest.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

using bifl::test::readEmbeddedLibrary;

// Checks the library as the linker receives it: target strings, uniforms and named metadata first,
// then the function bodies, which are read in just before verification.
TEST(BuiltinLibrary, EmbeddedModuleHasTheTargetTheUniformsAndOnlyTheIdent) {
  ClccContext Context(nullptr);
  Module *Library = Context.getBuiltinLibrary(1, 32);
  ASSERT_NE(Library, nullptr);
  EXPECT_EQ(Library->getTargetTriple(), "sarvoth32");
  EXPECT_EQ(Library->getDataLayoutStr(), "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");

  // The uniforms in the library's order, with the runtime's value types:
  // three components and a fourth word 1, a word, or a 64-bit address.
  static const struct {
    const char *Name;
    const char *Type;
  } Expected[] = {
      {"__bifl_enqueued_local_size", "<4 x i32>"},
      {"__bifl_global_offset_plus_hdsdv_offset", "<4 x i32>"},
      {"__bifl_global_offset", "<4 x i32>"},
      {"__bifl_global_size", "<4 x i32>"},
      {"__bifl_group_id_hardware_subdivision_offset", "<4 x i32>"},
      {"__bifl_local_size", "<4 x i32>"},
      {"__bifl_num_groups", "<4 x i32>"},
      {"__bifl_image_properties_table_w", "i64"},
      {"__bifl_image_properties_table_ro", "i64"},
      {"__bifl_printf_buffer", "i64"},
      {"__bifl_work_dim", "i32"},
      {"__bifl_default_cmd_queue", "i64"},
      {"__bifl_owner_payload", "i64"},
      {"__bifl_event_buffer", "i64"},
      {"__bifl_local_mem_size", "i32"},
      {"__bifl_private_mem_size", "i32"},
  };
  std::vector<const GlobalVariable *> Uniforms;
  // Address space 999 is what marks a global as a uniform here. They are collected in module
  // order, so a reordered uniform fails as surely as a missing one.
  for (const GlobalVariable &G : Library->globals())
    if (G.getAddressSpace() == 999)
      Uniforms.push_back(&G);
  // Stops on a count mismatch, because the loop below indexes both lists with the same I.
  ASSERT_EQ(Uniforms.size(), std::size(Expected));
  for (size_t I = 0; I < Uniforms.size(); ++I) {
    SCOPED_TRACE(Expected[I].Name);
    std::string Type;
    raw_string_ostream OS(Type);
    Uniforms[I]->getValueType()->print(OS);
    EXPECT_EQ(Uniforms[I]->getName(), Expected[I].Name);
    EXPECT_EQ(OS.str(), Expected[I].Type);
    // A uniform is a pure declaration: external and without a value of its own.
    EXPECT_FALSE(Uniforms[I]->hasInitializer());
    EXPECT_TRUE(Uniforms[I]->hasExternalLinkage());
  }

  // The comparison is with the whole list, so any further named metadata, such as module flags,
  // fails the test.
  std::vector<std::string> Lists;
  for (const NamedMDNode &List : Library->named_metadata())
    Lists.push_back(List.getName().str());
  EXPECT_EQ(Lists, std::vector<std::string>{"llvm.ident"});
  // Both calls report trouble with true: materializeAll through an Error that holds a failure,
  // verifyModule when the module is broken. The bodies have to be loaded first for the verifier to
  // check them.
  ASSERT_FALSE(Library->materializeAll());
  EXPECT_FALSE(verifyModule(*Library, &errs()));
}

/// The seed families: every overload the front end declares has a body or a
/// width template in the library.
TEST(BuiltinLibrary, SeedFamiliesCoverTheirDeclaredOverloads) {
  // Base names without signature; the callback below finds the overloads of each among the front
  // end's declarations.
  const std::set<std::string> Families = {
      "get_work_dim",     "get_global_size", "get_global_id",        "get_local_size",
      "get_local_id",     "get_num_groups",  "get_group_id",         "get_global_offset",
      "get_enqueued_local_size", "get_global_linear_id", "get_local_linear_id",
      "degrees",          "radians",         "ctz",                  "sign"};
  LLVMContext Context;
  std::unique_ptr<Module> Library = readEmbeddedLibrary(Context);
  ASSERT_TRUE(Library);
  std::map<std::string, unsigned> Overloads;
  std::string Log;
  ASSERT_TRUE(bifl::forEachDeclaredOverload(
      [&](StringRef Name, const clang::FunctionDecl &, StringRef Mangled, const clang::PrintingPolicy &) {
        // The front end declares many more built-ins; those outside the seed families are not
        // checked.
        if (!Families.count(Name.str()))
          return;
        ++Overloads[Name.str()];
        const Function *Body = Library->getFunction(Mangled);
        if (Body && !Body->isDeclaration())
          return;
        // Without a body of its own, an overload may be served by a template: _Z7degreesDv3_f by
        // _Z7degreesDv5_f. A scalar name or one with mixed widths gives an empty template name, so
        // such an overload needs its own body.
        const std::string Template = bifl::toPlaceholderWidth(Mangled);
        const Function *Generic = Template.empty() ? nullptr : Library->getFunction(Template);
        EXPECT_TRUE(Generic && !Generic->isDeclaration())
            << Mangled.str() << " has neither a body nor a template " << Template;
      },
      Log))
      << Log;
  // A misspelt family would match no declaration and pass the callback unnoticed; operator[] gives
  // it a count of 0, which fails here.
  for (const std::string &Family : Families)
    EXPECT_GT(Overloads[Family], 0u) << Family << " is no declared built-in";
  // ctz: eight integer types, scalar and five widths each.
  EXPECT_EQ(Overloads["ctz"], 48u);
}

// Width 5, which no OpenCL C vector type has, marks a template. The name is convertible when all
// its vectors share one width; substitutions such as S_ stay as they are, since they refer back to
// the replaced type. Otherwise the result is empty.
TEST(BuiltinLibrary, PlaceholderWidthNames) {
  static const struct {
    const char *Name;
    const char *Template;
  } Cases[] = {
      {"_Z7degreesDv3_f", "_Z7degreesDv5_f"},
      {"_Z10smoothstepffDv16_f", "_Z10smoothstepffDv5_f"},
      {"_Z5clampDv4_iS_S_", "_Z5clampDv5_iS_S_"},
      {"_Z3maxDv1_iDv1_i", "_Z3maxDv5_iDv5_i"},
      {"_Z3fooDv3_fDv4_f", ""}, // two widths
      {"_Z7degreesf", ""},      // no width
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(bifl::toPlaceholderWidth(Case.Name), Case.Template) << Case.Name;
}

//===----------------------------------------------------------------------===//
// The build tool's refusals
//===----------------------------------------------------------------------===//

struct ToolRun {
  // Stays -1 when the tool was not started, which matches neither exit status the tests expect.
  int Status = -1;
  std::string Errors;
};

// Compiles Source with the real build tool in a fresh temporary directory and returns its exit
// status and what it wrote to standard error.
ToolRun runBuildTool(StringRef Source) {
  ToolRun Run;
  SmallString<128> Dir;
  // ADD_FAILURE and a return instead of an ASSERT, which gtest allows just in functions returning
  // void.
  if (std::error_code E = sys::fs::createUniqueDirectory("bifl-fixture", Dir)) {
    ADD_FAILURE() << E.message();
    return Run;
  }
  const std::string Input = (Dir + "/fixture.cl").str(), Output = (Dir + "/out.bc").str(),
                    Errors = (Dir + "/errors.txt").str();
  {
    // The stream lives in a block of its own so that its destructor flushes and closes the file
    // before the tool opens it.
    std::error_code E;
    raw_fd_ostream OS(Input, E);
    OS << Source;
  }
  // Args holds references to the strings, not copies, so Tool, Output and Input are named
  // variables that outlive the call. The first argument is the program's own name, by convention.
  const std::string Tool = CLCC_BIFL_BUILD_TOOL;
  SmallVector<StringRef, 12> Args = {Tool, "-o", Output, "-I", CLCC_BIFL_SOURCE_DIR, "-I", CLCC_BIFL_INTRINSICS_DIR,
                                     Input};
  // Standard input, output and error in this order: None inherits the stream, an empty path
  // discards it, and a file name captures it.
  Optional<StringRef> Redirects[] = {None, StringRef(""), StringRef(Errors)};
  Run.Status = sys::ExecuteAndWait(Tool, Args, None, Redirects);
  if (ErrorOr<std::unique_ptr<MemoryBuffer>> Text = MemoryBuffer::getFile(Errors))
    Run.Errors = (*Text)->getBuffer().str();
  // A build system could take a leftover output for a good library, so a nonzero status must come
  // with no output file.
  EXPECT_FALSE(sys::fs::exists(Output) && Run.Status != 0) << "a failed build left its output";
  // Comes last, as the error text and the output's presence are read from this directory.
  sys::fs::remove_directories(Dir);
  return Run;
}

// Each case is a faulty source line and the message it must cause, beginning with the mangled name
// of the function at fault. A new case needs a function signature no other case defines, because
// all of them are compiled together.
TEST(BuiltinLibraryTool, RefusesWhatTheLinkerCannotUseNamingTheFunction) {
  static const struct {
    const char *What;
    const char *Source;
    const char *Message;
  } Cases[] = {
      {"non-splat constant", "BIFL_OVERLOAD float5 degrees(float5 x) { return x * (float5)(1, 2, 3, 4, 5); }",
       "_Z7degreesDv5_f: is a width template but uses a 5-element constant that is no splat, zero or undef"},
      {"shuffle", "BIFL_OVERLOAD float5 radians(float5 x) { return (float5)(x.s10, x.s234); }",
       "_Z7radiansDv5_f: is a width template but shuffles vector lanes"},
      {"fixed lane", "BIFL_OVERLOAD float5 sign(float5 x) { x.s2 = 0; return x; }",
       "_Z4signDv5_f: is a width template but accesses single vector lanes"},
      {"reinterpreted vector",
       "typedef short short10 __attribute__((ext_vector_type(10)));\n"
       "BIFL_OVERLOAD int5 ctz(int5 x) { return __builtin_astype(__builtin_astype(x, short10) + (short)1, int5); }",
       "_Z3ctzDv5_i: is a width template but reinterprets a 5-element vector"},
      {"undeclared overload", "BIFL_OVERLOAD int degrees(int x) { return x; }",
       "_Z7degreesi: is defined but no declared overload"},
      {"template of undeclared overloads", "BIFL_OVERLOAD float5 degrees(float5 x, float5 y) { return x + y; }",
       "_Z7degreesDv5_fS_: is a width template but _Z7degreesDv2_fS_ is no declared overload"},
      {"call without a body", "BIFL_OVERLOAD float sign(float x) { return cos(x); }",
       "_Z4signf: calls _Z3cosf, which has no body in the library"},
      {"uniform used by address",
       "BIFL_OVERLOAD uint get_work_dim(void) { constant uint *p = &__bifl_work_dim; return p[0]; }",
       "_Z12get_work_dimv: uses __bifl_work_dim other than by loading its value"},
      {"unknown atomic primitive",
       "int __bifl_atomic_frobnicate(volatile global atomic_int *, int);\n"
       "BIFL_OVERLOAD int atomic_load(volatile global atomic_int *o) { return __bifl_atomic_frobnicate(o, 5); }",
       "__bifl_atomic_frobnicate: is no atomic primitive or is used other than by a call"},
      {"atomic primitive of the wrong arity",
       "BIFL_OVERLOAD int __bifl_atomic_load(volatile global atomic_uint *o);\n"
       "BIFL_OVERLOAD uint atomic_load(volatile global atomic_uint *o) { return __bifl_atomic_load(o); }",
       "_Z18__bifl_atomic_loadPU3AS1VU7_Atomicj: is no atomic primitive"},
  };
  // One source with every fault, each in a function of its own: the tool
  // reports them all.
  std::string Source = "#include \"bifl.h\"\n";
  // The header comes first in the source, since the cases use its names, such as BIFL_OVERLOAD and
  // float5.
  for (const auto &Case : Cases)
    Source += std::string(Case.Source) + "\n";
  ToolRun Run = runBuildTool(Source);
  // An exit status of exactly 1 tells an orderly refusal from a crash, which ExecuteAndWait
  // reports as a negative number.
  EXPECT_EQ(Run.Status, 1);
  // Messages are searched for as substrings, so their order and any further diagnostics do not
  // matter.
  for (const auto &Case : Cases)
    EXPECT_NE(Run.Errors.find(Case.Message), std::string::npos) << Case.What << ":\n" << Run.Errors;
}

// The tool run shows that a source loading a uniform by value builds, the counterpart of the
// refused use by address. The image and sampler names are put straight to isLoweredElsewhere and
// do not pass through the tool.
TEST(BuiltinLibraryTool, AcceptsCallsOfImageBuiltinsLeftToTheirLowering) {
  ToolRun Run = runBuildTool("#include \"bifl.h\"\n"
                             "BIFL_OVERLOAD uint get_work_dim(void) { return __bifl_work_dim; }\n");
  EXPECT_EQ(Run.Status, 0) << Run.Errors;
  EXPECT_TRUE(bifl::isLoweredElsewhere("_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_f"));
  EXPECT_TRUE(bifl::isLoweredElsewhere("_Z12write_imageui14ocl_image2d_woDv2_iDv4_j"));
  EXPECT_TRUE(bifl::isLoweredElsewhere("_Z31__translate_sampler_initializeri"));
  EXPECT_TRUE(bifl::isLoweredElsewhere("_Z28__gpu_convert_image_to_index14ocl_image2d_ro"));
  // The counterexample: cos is an ordinary built-in, so a call to it without a body has to be
  // refused, as the test above expects.
  EXPECT_FALSE(bifl::isLoweredElsewhere("_Z3cosf"));
}

//===----------------------------------------------------------------------===//
// degrees and radians under the JIT
//===----------------------------------------------------------------------===//

/// Distance in units in the last place between two finite floats or equal
/// non-finite ones.
uint32_t ulpDistance(float A, float B) {
  // Two NaNs agree whatever their payloads; a NaN against a number gets the largest distance, so
  // it exceeds any tolerance.
  if (std::isnan(A) || std::isnan(B))
    return std::isnan(A) && std::isnan(B) ? 0 : UINT32_MAX;
  // Maps the sign-and-magnitude bits to integers that ascend with the float's value, neighbours
  // differing by 1. Both zeros map to 0, and 1e-45f and -1e-45f to 1 and -1, so those two are 2
  // apart.
  auto Ordered = [](float F) {
    int32_t Bits;
    std::memcpy(&Bits, &F, 4);
    return Bits < 0 ? int64_t(INT32_MIN) - Bits : int64_t(Bits);
  };
  // Computed in 64 bits, because the distance from -infinity to infinity, 4278190080, overflows an
  // int32_t though it fits the unsigned result.
  const int64_t D = Ordered(A) - Ordered(B);
  return uint32_t(D < 0 ? -D : D);
}

/// The type with every 5-element vector, also behind pointers, made one of
/// Width elements.
Type *atWidth(Type *T, unsigned Width) {
  // Vectors of other widths are left alone, as they are no placeholders.
  if (auto *Vector = dyn_cast<FixedVectorType>(T))
    return Vector->getNumElements() == 5 ? FixedVectorType::get(Vector->getElementType(), Width) : T;
  // Rebuilds the pointer around the converted pointee and keeps its address space, which is part
  // of the built-in's signature.
  if (auto *Pointer = dyn_cast<PointerType>(T))
    return PointerType::get(atWidth(Pointer->getPointerElementType(), Width), Pointer->getAddressSpace());
  return T;
}

// Instantiates each template at five widths through the linker itself and verifies the outcome.
// The library is read lazily and shared by all widths, whereas every width gets a new program.
TEST(BuiltinLibrary, EveryTemplateInstantiatesAtTheDeclaredWidthsAndVerifies) {
  LLVMContext Context;
  std::unique_ptr<Module> Library = readEmbeddedLibrary(Context, /*Lazy=*/true);
  ASSERT_TRUE(Library);
  std::vector<std::pair<std::string, FunctionType *>> Templates;
  // Templates with local linkage are helpers that a program cannot call by name. In a lazily read
  // module a function whose body is still unread does not count as a declaration, so the last test
  // does not drop it.
  for (Function &F : *Library)
    if (bifl::isWidthTemplate(F.getName()) && !F.hasLocalLinkage() && !F.isDeclaration())
      Templates.emplace_back(F.getName().str(), F.getFunctionType());
  // With no templates the loops below would check nothing and still pass.
  ASSERT_FALSE(Templates.empty());
  for (unsigned Width : {2u, 3u, 4u, 8u, 16u}) {
    // One program calls every template at the width.
    Module Program("program", Context);
    // Program and library agree on triple and data layout, as modules that are to be linked
    // should.
    Program.setTargetTriple(Library->getTargetTriple());
    Program.setDataLayout(Library->getDataLayout());
    auto *Caller = Function::Create(FunctionType::get(Type::getVoidTy(Context), false),
                                    GlobalValue::ExternalLinkage, "caller", Program);
    IRBuilder<> B(BasicBlock::Create(Context, "", Caller));
    std::vector<std::string> Names;
    for (const auto &Template : Templates) {
      std::string Name = Template.first;
      const std::string Vector = "Dv" + std::to_string(Width) + "_";
      // Replaces every placeholder and resumes the search behind the inserted text. At width 16,
      // _Z5clampDv5_iS_S_ becomes _Z5clampDv16_iS_S_.
      for (size_t At = Name.find("Dv5_"); At != std::string::npos; At = Name.find("Dv5_", At + Vector.size()))
        Name.replace(At, 4, Vector);
      SmallVector<Type *, 4> Params;
      for (Type *Param : Template.second->params())
        Params.push_back(atWidth(Param, Width));
      // Declares the overload under its concrete name and type, as a compiled program would; the
      // linker has to supply the body.
      FunctionCallee Callee = Program.getOrInsertFunction(
          Name, FunctionType::get(atWidth(Template.second->getReturnType(), Width), Params, false));
      SmallVector<Value *, 4> Args;
      // Undefined arguments suffice, since this program is verified but not run.
      for (Type *Param : Params)
        Args.push_back(UndefValue::get(Param));
      B.CreateCall(Callee, Args);
      Names.push_back(Name);
    }
    B.CreateRetVoid();
    EXPECT_EQ(linkBuiltinLibrary(Program, *Library), 0);
    // A name that is still a declaration after linking means that the linker found no template for
    // it.
    for (const std::string &Name : Names) {
      const Function *Linked = Program.getFunction(Name);
      EXPECT_TRUE(Linked && !Linked->isDeclaration()) << Name << " was not instantiated";
    }
    std::string Problems;
    raw_string_ostream OS(Problems);
    EXPECT_FALSE(verifyModule(Program, &OS)) << "width " << Width << ": " << OS.str();
  }
  // The library has by now served five links; this checks that instantiating from it left the
  // module itself well formed.
  std::string Problems;
  raw_string_ostream OS(Problems);
  EXPECT_FALSE(verifyModule(*Library, &OS)) << OS.str();
}

/// Built-ins of the library linked into a program the way a build links
/// them, compiled for the host. Each sits behind a wrapper "<name>.call"
/// (float *out, const float *in) that applies it to one value of its type:
/// a float, or a vector of floats of the width its name carries.
class HostFunctions {
public:
  // Builds the wrappers, links the library into them and compiles the result. Any early return
  // leaves Jit null, which get answers with a null pointer.
  explicit HostFunctions(ArrayRef<std::pair<StringRef, unsigned>> Builtins) {
    // Declared before both modules, so that on an early return it is destroyed after them; a
    // module must not outlive its context.
    auto Context = std::make_unique<LLVMContext>();
    std::unique_ptr<Module> Library = readEmbeddedLibrary(*Context, /*Lazy=*/true);
    if (!Library)
      return;
    auto M = std::make_unique<Module>("host", *Context);
    M->setTargetTriple(Library->getTargetTriple());
    M->setDataLayout(Library->getDataLayout());
    for (const auto &Builtin : Builtins) {
      Type *Float = Type::getFloatTy(*Context);
      Type *T = Builtin.second == 1 ? Float : FixedVectorType::get(Float, Builtin.second);
      // Declares the built-in as a function from T to T, the shape degrees and radians share.
      FunctionCallee Callee = M->getOrInsertFunction(Builtin.first, T, T);
      auto *Ptr = PointerType::getUnqual(Float);
      Function *Wrapper = Function::Create(FunctionType::get(Type::getVoidTy(*Context), {Ptr, Ptr}, false),
                                           GlobalValue::ExternalLinkage, Builtin.first + ".call", *M);
      IRBuilder<> B(BasicBlock::Create(*Context, "", Wrapper));
      // Vectors cross through memory, so the C++ caller needs no agreement with the JIT on how
      // vector arguments are passed. The explicit alignment of 4 matters: the callers hand in
      // plain float arrays, and a vector's natural alignment would allow instructions that fault
      // on them.
      Value *In = B.CreateAlignedLoad(T, B.CreateBitCast(Wrapper->getArg(1), PointerType::getUnqual(T)), Align(4));
      B.CreateAlignedStore(B.CreateCall(Callee, In), B.CreateBitCast(Wrapper->getArg(0), PointerType::getUnqual(T)),
                           Align(4));
      B.CreateRetVoid();
    }
    EXPECT_EQ(linkBuiltinLibrary(*M, *Library), 0);
    for (const auto &Builtin : Builtins) {
      const Function *Linked = M->getFunction(Builtin.first);
      // Caught here by name, before a missing body turns into an unresolved symbol in the JIT.
      if (!Linked || Linked->isDeclaration()) {
        ADD_FAILURE() << Builtin.first.str() << " was not linked";
        return;
      }
    }
    // The library lives in the same context, which the next line hands over to the JIT, so it has
    // to be destroyed first.
    Library.reset();
    Jit = compileForHost(std::move(M), std::move(Context));
  }

  using Call = void(float *, const float *);
  // Returns the wrapper's address, or null if construction or lookup failed. The pointer is valid
  // as long as this object, whose Jit owns the code.
  Call *get(StringRef Name) {
    if (!Jit)
      return nullptr;
    Expected<JITEvaluatedSymbol> Symbol = Jit->lookup((Name + ".call").str());
    if (!Symbol) {
      // An Expected that holds an error must have it taken; toString does so and supplies the
      // text.
      ADD_FAILURE() << toString(Symbol.takeError());
      return nullptr;
    }
    return reinterpret_cast<Call *>(Symbol->getAddress());
  }

private:
  std::unique_ptr<orc::LLJIT> Jit;
};

/// Inputs: the special values and a spread of random bit patterns.
std::vector<float> angleInputs() {
  std::vector<float> Values = {0.0f, -0.0f, 1.0f, -1.0f, 180.0f, 3.14159265f, 1e-45f, -1e-45f, 1.17549435e-38f,
                               3.4e38f, -3.4e38f, INFINITY, -INFINITY, NAN};
  // A fixed seed, and a generator whose sequence the C++ standard defines, give the same inputs in
  // every run, so a failure can be reproduced.
  std::mt19937 Random(1);
  for (unsigned I = 0; I < 20000; ++I) {
    // Random bits rather than random values: they spread over all exponents and can also hit
    // subnormals, infinities and NaNs.
    uint32_t Bits = Random();
    float F;
    std::memcpy(&F, &Bits, 4);
    Values.push_back(F);
  }
  return Values;
}

TEST(BuiltinLibraryExecution, DegreesAndRadiansAreWithinTwoUlpsOfTheHost) {
  const unsigned Widths[] = {1, 2, 3, 4, 8, 16};
  const struct {
    const char *Name;
    double Factor;
  } Cases[] = {{"degrees", 180.0 / M_PI}, {"radians", M_PI / 180.0}};
  // Ordered by function, then by width, which lets the later loops recover both from the index:
  // entry 8 has width Widths[8 % 6] = 3 and case 8 / 6 = 1, radians.
  std::vector<std::string> Names;
  std::vector<std::pair<StringRef, unsigned>> Builtins;
  // Both names have seven letters, hence the fixed _Z7. Width 1 yields _Z7degreesf, width 16
  // _Z7degreesDv16_f.
  for (const auto &Case : Cases)
    for (unsigned Width : Widths)
      Names.push_back("_Z7" + std::string(Case.Name) + (Width == 1 ? "" : "Dv" + std::to_string(Width) + "_") + "f");
  // A loop of its own, because the StringRefs point into Names: growing that vector later could
  // move the strings and leave them dangling.
  for (size_t I = 0; I < Names.size(); ++I)
    Builtins.emplace_back(Names[I], Widths[I % std::size(Widths)]);
  HostFunctions Host(Builtins);
  const std::vector<float> Inputs = angleInputs();
  for (size_t I = 0; I < Names.size(); ++I) {
    SCOPED_TRACE(Names[I]);
    HostFunctions::Call *Call = Host.get(Names[I]);
    ASSERT_TRUE(Call);
    const unsigned Width = Widths[I % std::size(Widths)];
    const double Factor = Cases[I / std::size(Widths)].Factor;
    unsigned Failures = 0;
    // Takes whole vectors and leaves out an incomplete tail. Of the 20014 inputs, width 16 covers
    // the first 20000; the special values stand at the front, so every width includes them.
    for (size_t At = 0; At + Width <= Inputs.size(); At += Width) {
      float Out[16];
      Call(Out, &Inputs[At]);
      for (unsigned L = 0; L < Width; ++L) {
        // The reference multiplies in double and then rounds to float, so its own error is far
        // below the two ulps allowed.
        const float Host = float(double(Inputs[At + L]) * Factor);
        // The counter advances just for lanes beyond the tolerance, and the first five are
        // printed; the check after the loop still reports the total.
        if (ulpDistance(Out[L], Host) > 2 && ++Failures <= 5)
          ADD_FAILURE() << Inputs[At + L] << ": " << Out[L] << ", host " << Host;
      }
    }
    EXPECT_EQ(Failures, 0u);
  }
}

//===----------------------------------------------------------------------===//
// The shared records under the GPU's layout
//===----------------------------------------------------------------------===//

/// The kernel view of the records device-side enqueue shares with the
/// runtime, compiled as the library is (32-bit pointers): every size and
/// offset the runtime's view pins, read from a constant the front end
/// folds. The host harness lays these records out with 64-bit pointers, so
/// only this test speaks for the GPU's layout.
TEST(BuiltinLibrary, SharedRecordsHaveTheRuntimesLayoutOnTheGpu) {
  // The expected numbers follow from 4-byte words and pointers: in ndrange_t three arrays of 12
  // bytes start at 4, 16 and 28 and end at its size, 40. A change to a record has to be made here
  // and in the runtime's view together.
  static const struct {
    const char *Expression;
    uint32_t Expected;
  } Cases[] = {
      {"sizeof(ndrange_t)", 40},
      {"__builtin_offsetof(ndrange_t, global_work_offset)", 4},
      {"__builtin_offsetof(ndrange_t, global_work_size)", 16},
      {"__builtin_offsetof(ndrange_t, local_work_size)", 28},
      {"sizeof(__device_command_queue)", 20},
      {"__builtin_offsetof(__device_command_queue, commit)", 8},
      {"__builtin_offsetof(__device_command_queue, queue)", 12},
      {"__builtin_offsetof(__device_command_queue, buffer)", 16},
      {"sizeof(__device_queue_content)", 328},
      {"__builtin_offsetof(__device_queue_content, name)", 4},
      {"__builtin_offsetof(__device_queue_content, block_context)", 132},
      {"__builtin_offsetof(__device_queue_content, ndrange)", 260},
      {"__builtin_offsetof(__device_queue_content, queue)", 300},
      {"__builtin_offsetof(__device_queue_content, owner_payload)", 304},
      {"__builtin_offsetof(__device_queue_content, num_locals)", 308},
      {"__builtin_offsetof(__device_queue_content, locals)", 312},
      {"__builtin_offsetof(__device_queue_content, magic)", 324},
      {"sizeof(__clk_event_admin)", 16},
      {"__builtin_offsetof(__clk_event_admin, first_event)", 4},
      {"__builtin_offsetof(__clk_event_admin, last_event)", 8},
      {"__builtin_offsetof(__clk_event_admin, next_unused)", 12},
  };
  std::string Source = "constant uint layout[] = {";
  for (const auto &Case : Cases)
    Source += std::string(Case.Expression) + ", ";
  // The kernel reads the table at an index unknown at compile time, which gives the array a use
  // that cannot be folded to a single element.
  Source += "};\nkernel void use(global uint *out) { out[0] = layout[get_global_id(0)]; }\n";
  LLVMContext Context;
  std::string Log;
  std::unique_ptr<Module> M = bifl::compileSource(Context, "layout", Source, {}, Log);
  ASSERT_TRUE(M) << Log;
  // AllowInternal finds the table whatever linkage the front end gave it.
  const GlobalVariable *Layout = M->getGlobalVariable("layout", /*AllowInternal=*/true);
  ASSERT_TRUE(Layout && Layout->hasInitializer());
  // LLVM's form for an array of plain integer constants; the cast fails if some element was not
  // folded to a number.
  const auto *Values = dyn_cast<ConstantDataArray>(Layout->getInitializer());
  ASSERT_TRUE(Values);
  // Checked before the loop, which reads one element for each case.
  ASSERT_EQ(Values->getNumElements(), std::size(Cases));
  for (unsigned I = 0; I < std::size(Cases); ++I)
    EXPECT_EQ(Values->getElementAsInteger(I), Cases[I].Expected) << Cases[I].Expression;
}

} // namespace

//===- GpuIntrinsicsTest.cpp - The GPU intrinsic catalogue ----------------===//

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/AsmParser/Parser.h"
#include "llvm/Bitcode/BitcodeReader.h"
#include "llvm/Bitcode/BitcodeWriter.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/IPO/PassManagerBuilder.h"

#include "gtest/gtest.h"

#include <set>

using namespace llvm;
using namespace fext::gpuintr;
namespace gi = fext::gpuintr;

namespace {

// The text begins with the module's identifier, so two modules print alike only if their
// identifiers match too.
std::string print(const Module &M) {
  std::string Text;
  raw_string_ostream OS(Text);
  M.print(OS, nullptr);
  return OS.str();
}

// A parse error is reported here with the parser's message, but the null pointer is still
// returned, so callers assert on it before using the module.
std::unique_ptr<Module> parse(LLVMContext &Ctx, StringRef Text) {
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(Text, Error, Ctx);
  EXPECT_TRUE(M) << Error.getMessage().str();
  return M;
}

/// Overloaded types that fit the intrinsic, a different one per slot, so
/// that the suffix order shows.
SmallVector<Type *, 3> representativeOverloads(LLVMContext &Ctx, ID Id) {
  // A row belongs to a slot and a column to a kind: floating point, integer, integer vector. Since
  // no type occurs in two rows, a name with its suffixes swapped would differ.
  Type *Candidates[3][3] = {
      {Type::getFloatTy(Ctx), Type::getInt32Ty(Ctx), FixedVectorType::get(Type::getInt32Ty(Ctx), 4)},
      {Type::getHalfTy(Ctx), Type::getInt16Ty(Ctx), FixedVectorType::get(Type::getInt16Ty(Ctx), 2)},
      {Type::getDoubleTy(Ctx), Type::getInt64Ty(Ctx), FixedVectorType::get(Type::getInt64Ty(Ctx), 2)},
  };
  unsigned Count = getNumOverloads(Id);
  SmallVector<Type *, 3> Overloads(Count);
  // Choice is read as a number in base 3 with slot 0 as the lowest digit, so 27 values cover three
  // slots. Choice 5 = 2 + 1 * 3 takes <4 x i32>, i16 and double. With fewer slots some choices
  // repeat, and with none the first try has an empty list. The first fit is returned.
  for (unsigned Choice = 0; Choice != 27; ++Choice) {
    for (unsigned Slot = 0, Rest = Choice; Slot != Count; ++Slot, Rest /= 3)
      Overloads[Slot] = Candidates[Slot][Rest % 3];
    if (getType(Ctx, Id, Overloads))
      return Overloads;
  }
  ADD_FAILURE() << "no overloads fit " << getBaseName(Id).str();
  return {};
}

// Walks the whole identifier range and checks that names, builtin names and identifiers lead back
// to one another. The totals are fixed numbers, so adding or removing an intrinsic means updating
// them here.
TEST(GpuIntrinsicsTest, CatalogueIsConsecutiveSortedAndComplete) {
  EXPECT_EQ(NumGpuIntrinsics, 490u);
  // GPU identifiers begin right where LLVM's end, so one integer can hold either kind without a
  // clash.
  EXPECT_EQ(unsigned(FirstGpuIntrinsic), unsigned(Intrinsic::num_intrinsics));
  std::map<MemoryClass, unsigned> Classes;
  std::set<std::string> Builtins;
  unsigned Exceptions = 0;
  for (unsigned Id = FirstGpuIntrinsic; Id != EndGpuIntrinsic; ++Id) {
    StringRef Name = getBaseName(ID(Id));
    SCOPED_TRACE(Name.str());
    ASSERT_TRUE(Name.startswith("llvm.sarvoth."));
    // The strict comparison also rules out two identifiers with one name. The first identifier is
    // skipped because the one before it is LLVM's.
    if (Id != FirstGpuIntrinsic)
      EXPECT_LT(getBaseName(ID(Id - 1)), Name) << "identifiers follow the name order";
    EXPECT_EQ(lookupName(Name), Id);
    ++Classes[getMemoryClass(ID(Id))];
    // The usual builtin name comes from dropping "llvm." and turning dots into underscores:
    // llvm.sarvoth.fma.round.tz becomes __builtin_sarvoth_fma_round_tz. Names that depart from
    // this are counted, not rejected.
    std::string Rule = ("__builtin_" + Name.drop_front(5)).str();
    std::replace(Rule.begin(), Rule.end(), '.', '_');
    Exceptions += getBuiltinName(ID(Id)) != Rule;
    // insert reports false for a name already present, so two intrinsics sharing a builtin fail
    // here.
    EXPECT_TRUE(Builtins.insert(getBuiltinName(ID(Id)).str()).second);
    EXPECT_EQ(lookupBuiltin("sarvoth", getBuiltinName(ID(Id))), Id);
  }
  EXPECT_EQ(Exceptions, 13u);
  // The classes add up to 402 + 16 + 42 + 9 + 18 + 3 = 490, the size of the catalogue.
  std::map<MemoryClass, unsigned> Expected = {{MemoryClass::Readnone, 402}, {MemoryClass::None, 16},
                                              {MemoryClass::Readonly, 42},  {MemoryClass::Convergent, 9},
                                              {MemoryClass::Argmemonly, 18}, {MemoryClass::Noduplicate, 3}};
  EXPECT_EQ(Classes, Expected);
  EXPECT_FALSE(isGpuIntrinsic(NotGpuIntrinsic));
  // EndGpuIntrinsic is one past the last identifier and must not count as an intrinsic itself.
  EXPECT_FALSE(isGpuIntrinsic(EndGpuIntrinsic));
  EXPECT_EQ(getName(NotGpuIntrinsic, {}), "");
}

// Every intrinsic declared once with overloads that fit, called once,
// verified, and unchanged through bitcode and assembly.
TEST(GpuIntrinsicsTest, EveryIntrinsicDeclaresVerifiesAndRoundTrips) {
  LLVMContext Ctx;
  // The identifier "all" is used again for the bitcode buffer and the reparsed module below,
  // because it is part of the printed text that is compared.
  Module M("all", Ctx);
  auto *Caller = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), GlobalValue::ExternalLinkage,
                                  "caller", M);
  IRBuilder<> B(BasicBlock::Create(Ctx, "entry", Caller));
  for (unsigned Id = FirstGpuIntrinsic; Id != EndGpuIntrinsic; ++Id) {
    SmallVector<Type *, 3> Overloads = representativeOverloads(Ctx, ID(Id));
    Function *F = getDeclaration(M, ID(Id), Overloads);
    ASSERT_TRUE(F) << getBaseName(ID(Id)).str();
    // Getting the same pointer back shows that the declaration was reused; a second function under
    // this name would have been renamed.
    EXPECT_EQ(getDeclaration(M, ID(Id), Overloads), F) << "a second request finds the first declaration";
    EXPECT_EQ(getIntrinsicID(*F), Id) << F->getName().str();
    EXPECT_TRUE(isValidDeclaration(*F)) << F->getName().str();
    // A declared name differs from the base name exactly when type suffixes were added, which must
    // be the case for overloaded intrinsics and for no others.
    EXPECT_EQ(isOverloaded(ID(Id)), F->getName() != getBaseName(ID(Id)));
    SmallVector<Value *, 6> Args;
    for (Type *Param : F->getFunctionType()->params()) {
      // Metadata has no null constant, so such a parameter gets an empty node wrapped as a value.
      // Other parameters take the zero of their type.
      Args.push_back(Param->isMetadataTy() ? static_cast<Value *>(MetadataAsValue::get(Ctx, MDNode::get(Ctx, {})))
                                           : Constant::getNullValue(Param));
    }
    CallInst *Call = B.CreateCall(F, Args);
    EXPECT_EQ(getIntrinsicID(*Call), Id);
  }
  B.CreateRetVoid();
  std::string Errors;
  raw_string_ostream ErrorStream(Errors);
  ASSERT_FALSE(verifyModule(M, &ErrorStream)) << ErrorStream.str();
  // Printed before the module is written, as the reference text for both round trips.
  std::string Printed = print(M);

  SmallVector<char, 0> Bitcode;
  raw_svector_ostream BitcodeStream(Bitcode);
  WriteBitcodeToFile(M, BitcodeStream);
  // A separate context forces types, attributes and metadata to be rebuilt from the bitcode
  // instead of being found already present.
  LLVMContext Other;
  Expected<std::unique_ptr<Module>> Read =
      parseBitcodeFile(MemoryBufferRef(StringRef(Bitcode.data(), Bitcode.size()), "all"), Other);
  ASSERT_TRUE(bool(Read)) << toString(Read.takeError());
  EXPECT_EQ(print(**Read), Printed);
  std::unique_ptr<Module> Reparsed = parse(Other, Printed);
  ASSERT_TRUE(Reparsed);
  // The parser does not take the identifier from the printed text, where it is just a comment, so
  // it has to be set again before the texts can be equal.
  Reparsed->setModuleIdentifier("all");
  EXPECT_EQ(print(*Reparsed), Printed);
  // The caller has a body and is no intrinsic, so it is passed over.
  for (const Function &F : *Reparsed)
    if (F.isDeclaration())
      EXPECT_TRUE(isValidDeclaration(F)) << F.getName().str();
}

// Spells out exact names and types for a few intrinsics, where the tests over the whole catalogue
// only check that the functions agree with one another.
TEST(GpuIntrinsicsTest, SignaturesOfTheNamedCases) {
  LLVMContext Ctx;
  Type *Half = Type::getHalfTy(Ctx), *Float = Type::getFloatTy(Ctx), *I32 = Type::getInt32Ty(Ctx);
  Module M("cases", Ctx);

  Function *Normalize = getDeclaration(M, legacy_normalizeV3f);
  ASSERT_TRUE(Normalize);
  auto *V3F = FixedVectorType::get(Float, 3);
  EXPECT_EQ(Normalize->getFunctionType(), FunctionType::get(V3F, {V3F}, false));
  EXPECT_EQ(Normalize->getName(), "llvm.sarvoth.legacy.normalizeV3f");

  // Suffixes follow slot order with the result first: a float to i32 conversion ends in
  // ".i32.f32". The order carries meaning, since the operand's type could not be told from the
  // result's otherwise.
  EXPECT_EQ(getName(fptosi_tz, {I32, Float}), "llvm.sarvoth.fptosi.tz.i32.f32");
  EXPECT_EQ(getName(fptrunc_te, {Half, Float}), "llvm.sarvoth.fptrunc.te.f16.f32");
  EXPECT_EQ(getType(Ctx, fptrunc_te, {Half, Float}), FunctionType::get(Half, {Float}, false));
  EXPECT_EQ(lookupName("llvm.sarvoth.fptosi.tz.i32.f32"), fptosi_tz);
  EXPECT_EQ(lookupName("llvm.sarvoth.fptrunc.te.f16.f32"), fptrunc_te);

  // The texture reads take any trailing arguments after their five.
  for (ID Id : {texture, texture_conv}) {
    FunctionType *FT = getType(Ctx, Id, {Float});
    ASSERT_TRUE(FT);
    EXPECT_TRUE(FT->isVarArg());
    EXPECT_EQ(FT->getNumParams(), 5u);
  }
  Function *Texture = getDeclaration(M, texture, {FixedVectorType::get(Float, 4)});
  ASSERT_TRUE(Texture);
  IRBuilder<> B(BasicBlock::Create(
      Ctx, "entry",
      Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), GlobalValue::ExternalLinkage, "f", M)));
  Value *Zero = ConstantFP::get(Float, 0), *IZero = ConstantInt::get(I32, 0);
  // Eight arguments go to a callee with five fixed parameters. The last three, an i32, a float and
  // an i64, are accepted by the verifier only because the type is variadic.
  B.CreateCall(Texture, {Zero, Zero, IZero, IZero, IZero, IZero, Zero, ConstantInt::get(Type::getInt64Ty(Ctx), 1)});
  B.CreateRetVoid();
  EXPECT_FALSE(verifyModule(M, &errs()));

  // {F, F1} results: each member its own overload, suffixes in slot order.
  FunctionType *Dual = getType(Ctx, dual_tex_frag, {Float, Half});
  ASSERT_TRUE(Dual);
  EXPECT_EQ(Dual->getReturnType(), StructType::get(Ctx, {Float, Half}));
  EXPECT_EQ(getName(dual_tex_frag, {Float, Half}), "llvm.sarvoth.dual.tex.frag.f32.f16");

  // Overloads of the wrong kind or number give no type and no declaration.
  struct BadCase {
    ID Id;
    SmallVector<Type *, 3> Overloads;
  } BadCases[] = {
      {gi::sqrt, {I32}},                               // F takes floating point
      {gi::sqrt, {FixedVectorType::get(I32, 4)}},      // nor integer vectors
      {gi::abs, {Float}},                              // I takes integers
      {blend, {I32}},                              // V takes vectors
      {gi::sqrt, {}},                                  // too few
      {gi::sqrt, {Float, Float}},                      // too many
      {legacy_normalizeV3f, {Float}},              // fixed type takes none
      {ld_tile, {Type::getVoidTy(Ctx)}},           // T takes no void
      {gi::sqrt, {Type::getFP128Ty(Ctx)}},             // F is half, float or double
  };
  for (const BadCase &C : BadCases) {
    SCOPED_TRACE(getBaseName(C.Id).str());
    EXPECT_FALSE(getType(Ctx, C.Id, C.Overloads));
    EXPECT_FALSE(getDeclaration(M, C.Id, C.Overloads));
  }
  // A global of that name with another type is not the declaration.
  M.getOrInsertGlobal("llvm.sarvoth.sqrt.f32", I32);
  // The name was still free up to here, because every earlier request for a sqrt declaration in
  // this module was refused. The i32 global therefore really holds it, and null is expected
  // instead of a function with a changed name.
  EXPECT_FALSE(getDeclaration(M, gi::sqrt, {Float}));
}

// First checks exact attribute lists for chosen intrinsics, then walks the catalogue to find which
// ones carry the rarer attributes. The second part catches an attribute given to an intrinsic that
// nobody listed.
TEST(GpuIntrinsicsTest, MemoryClassesBecomeAttributes) {
  LLVMContext Ctx;
  struct Case {
    ID Id;
    std::vector<Attribute::AttrKind> Kinds;
  } Cases[] = {
      {gi::sqrt, {Attribute::NoUnwind, Attribute::ReadNone}},
      {cycle_counter, {Attribute::NoUnwind}},
      {ld_attr, {Attribute::NoUnwind, Attribute::ReadOnly}},
      {wmask, {Attribute::NoUnwind, Attribute::Convergent, Attribute::ReadNone}},
      // No pointer argument: to LLVM argmemonly would say the call touches no memory.
      {st_tile, {Attribute::NoUnwind}},
      {ld_uniform, {Attribute::NoUnwind, Attribute::ReadNone, Attribute::NoMerge}},
      {barrier, {Attribute::NoUnwind, Attribute::NoDuplicate}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(getBaseName(C.Id).str());
    // Equality of whole lists means that an extra attribute fails the row just as a missing one
    // does.
    AttributeList Expected = AttributeList::get(Ctx, AttributeList::FunctionIndex, C.Kinds);
    EXPECT_EQ(getAttributes(Ctx, C.Id), Expected);
  }

  std::set<std::string> NoDuplicate, Convergent, NoMerge;
  for (unsigned Id = FirstGpuIntrinsic; Id != EndGpuIntrinsic; ++Id) {
    AttributeList A = getAttributes(Ctx, ID(Id));
    EXPECT_FALSE(A.hasFnAttr(Attribute::ArgMemOnly)) << "no GPU intrinsic touches memory through its arguments only";
    EXPECT_TRUE(A.hasFnAttr(Attribute::NoUnwind));
    // The list is rebuilt from its function attributes alone. If the original also had attributes
    // on the result or a parameter, the two would differ.
    EXPECT_EQ(A, AttributeList::get(Ctx, AttributeList::FunctionIndex, AttrBuilder(Ctx, A.getFnAttrs())))
        << "only function attributes";
    // The 13 characters dropped are "llvm.sarvoth.", which leaves the short names used in the
    // expected sets.
    if (A.hasFnAttr(Attribute::NoDuplicate))
      NoDuplicate.insert(getBaseName(ID(Id)).drop_front(13).str());
    if (A.hasFnAttr(Attribute::Convergent))
      Convergent.insert(getBaseName(ID(Id)).drop_front(13).str());
    if (A.hasFnAttr(Attribute::NoMerge))
      NoMerge.insert(getBaseName(ID(Id)).drop_front(13).str());
  }
  EXPECT_EQ(NoMerge, (std::set<std::string>{"ld.iuniform", "ld.uniform", "ld.uniform.dtsel"}));
  EXPECT_EQ(NoDuplicate, (std::set<std::string>{"barrier", "eureka", "kaboom"}));
  // These nine and the three above match the Convergent and Noduplicate totals of the catalogue
  // test.
  EXPECT_EQ(Convergent, (std::set<std::string>{"clper", "delta.x.coarse", "delta.x.fine", "delta.y.coarse",
                                               "delta.y.fine", "dual.tex.frag", "texture.conv", "var.tex.conv",
                                               "wmask"}));
}

// The prefix has to be "sarvoth" in full: an empty one, "sarvoth32" and "spir" find nothing, even
// for builtins that do not have the target in their name. Where a builtin departs from the usual
// rule, as __builtin_sarvoth_tex does, only its own spelling resolves. The empty string and "~"
// lie before and after all builtin names in character order.
TEST(GpuIntrinsicsTest, BuiltinsResolveOnlyUnderTheTargetPrefix) {
  struct Case {
    const char *Prefix;
    const char *Builtin;
    ID Expected;
  } Cases[] = {
      {"sarvoth", "__builtin_sarvoth_tex", texture},
      {"sarvoth", "__builtin_sarvoth_texture", NotGpuIntrinsic}, // the plain rule's name for an exception
      {"sarvoth", "__builtin_int_var_tex", var_tex},
      {"sarvoth", "__builtin_int_var_tex_conv", var_tex_conv},
      {"", "__builtin_int_var_tex", NotGpuIntrinsic},
      {"sarvoth32", "__builtin_int_var_tex", NotGpuIntrinsic},
      {"spir", "__builtin_sarvoth_fma_round_tz", NotGpuIntrinsic},
      {"sarvoth", "__builtin_sarvoth_fma_round_tz", fma_round_tz},
      {"sarvoth", "__builtin_sarvoth_vertex_index_add", instance_index_pre_inc},
      {"sarvoth", "__builtin_sarvoth_private_lea_uattr_tex_pri_32V3", private_lea_uattr_tex_pri_i32V3},
      {"sarvoth", "__builtin_sarvoth_", NotGpuIntrinsic},
      {"sarvoth", "", NotGpuIntrinsic},
      {"sarvoth", "__builtin_sarvoth_zs_emit_", NotGpuIntrinsic},
      {"sarvoth", "~", NotGpuIntrinsic},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::string(C.Prefix) + " " + C.Builtin);
    EXPECT_EQ(lookupBuiltin(C.Prefix, C.Builtin), C.Expected);
  }
}

// Our suffixes are LLVM's: compare with LLVM's own mangling of an
// intrinsic overloaded on any type.
TEST(GpuIntrinsicsTest, MangledNamesMatchLLVMAndLookUpAgain) {
  LLVMContext Ctx;
  Module M("mangle", Ctx);
  Type *I8 = Type::getInt8Ty(Ctx), *I32 = Type::getInt32Ty(Ctx), *Float = Type::getFloatTy(Ctx);
  StructType *Named = StructType::create(Ctx, {I32, Float}, "struct.pair");
  // This name contains dots and a part that looks like a vector suffix, so a lookup that cut the
  // name at its dots would go wrong.
  StructType *Dotted = StructType::create(Ctx, {I8}, "struct.s.v4f32");
  Type *Types[] = {
      Type::getInt1Ty(Ctx),
      I32,
      Type::getInt64Ty(Ctx),
      Type::getHalfTy(Ctx),
      Float,
      Type::getDoubleTy(Ctx),
      FixedVectorType::get(Float, 3),
      FixedVectorType::get(I32, 3),
      FixedVectorType::get(Type::getHalfTy(Ctx), 3),
      PointerType::get(I8, 0),
      PointerType::get(Float, 1),
      PointerType::get(I32, 2),
      PointerType::get(I8, 3),
      PointerType::get(I8, 4),
      PointerType::get(PointerType::get(I32, 1), 0),
      FixedVectorType::get(PointerType::get(I8, 1), 2),
      ArrayType::get(I32, 4),
      StructType::get(Ctx, {I32, Float}),
      StructType::get(Ctx, {StructType::get(Ctx, ArrayRef<Type *>(I8)), FixedVectorType::get(Float, 2)}),
      Named,
      Dotted,
      PointerType::get(Named, 1),
      StructType::get(Ctx, {Named, I32}),
      PointerType::get(FunctionType::get(I32, {Float}, true), 0),
  };
  for (Type *Ty : Types) {
    // ssa_copy has a single overload of any type, like ld_tile, so what follows its base name is
    // LLVM's suffix alone. For <3 x float> that is ".v3f32", and the name expected from getName is
    // llvm.sarvoth.ld.tile.v3f32.
    std::string Upstream = Intrinsic::getName(Intrinsic::ssa_copy, {Ty}, &M, nullptr);
    std::string Suffix = StringRef(Upstream).drop_front(strlen("llvm.ssa.copy")).str();
    SCOPED_TRACE(Suffix);
    // The module is passed because a suffix may depend on it when a struct type has no name.
    std::string Ours = getName(ld_tile, {Ty}, &M);
    EXPECT_EQ(Ours, "llvm.sarvoth.ld.tile" + Suffix);
    EXPECT_EQ(lookupName(Ours), ld_tile);

    Function *F = getDeclaration(M, ld_tile, {Ty});
    ASSERT_TRUE(F);
    EXPECT_EQ(F->getName(), Ours);
    EXPECT_TRUE(isValidDeclaration(*F));
    SmallVector<Type *, 3> Matched;
    // Goes the opposite way and recovers the overloads from the function type. Getting exactly Ty
    // back shows that the type, not just its spelling, survives.
    ASSERT_TRUE(matchSignature(ld_tile, F->getFunctionType(), Matched));
    ASSERT_EQ(Matched.size(), 1u);
    EXPECT_EQ(Matched[0], Ty);
  }
}

// A name is accepted if its base name is known and the rest parses as exactly as many type
// suffixes as the intrinsic has overloads: fptosi.tz needs two, sqrt accepts one, barrier none. A
// bare base name is accepted too, as the first row shows.
TEST(GpuIntrinsicsTest, NameLookupAcceptsOnlyWellFormedSuffixes) {
  struct Case {
    const char *Name;
    ID Expected;
  } Cases[] = {
      {"llvm.sarvoth.sqrt", gi::sqrt},
      {"llvm.sarvoth.sqrt.v4f32", gi::sqrt},
      {"llvm.sarvoth.sqrt.fast.f32", sqrt_fast}, // longest name first
      {"llvm.sarvoth.fmax.nan.v2f16", fmax_nan},
      {"llvm.sarvoth.barrier", barrier},
      {"llvm.sarvoth.barrier.i32", NotGpuIntrinsic}, // not overloaded
      {"llvm.sarvoth.sqrt.", NotGpuIntrinsic},
      {"llvm.sarvoth.sqrt.q32", NotGpuIntrinsic},
      {"llvm.sarvoth.sqrt.f32.f32", NotGpuIntrinsic}, // one overload only
      {"llvm.sarvoth.fptosi.tz.i32", NotGpuIntrinsic}, // two overloads
      {"llvm.sarvoth.fptosi.tz.i32.f32", fptosi_tz},
      {"llvm.sarvoth.ld.tile.s_struct.a.bs", ld_tile},
      {"llvm.sarvoth.ld.tile.sl_i32f32s", ld_tile},
      {"llvm.sarvoth.ld.tile.p1p0i8", ld_tile},
      {"llvm.sarvoth.ld.tile.sl_i32", NotGpuIntrinsic},
      {"llvm.sarvoth.ld.tile.i", NotGpuIntrinsic},
      {"llvm.sarvoth.", NotGpuIntrinsic},
      {"llvm.sarvoth", NotGpuIntrinsic},
      {"llvm.sqrt.f32", NotGpuIntrinsic},
      {"sarvoth.sqrt", NotGpuIntrinsic},
      {"", NotGpuIntrinsic},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(lookupName(C.Name), C.Expected);
  }
  // Deep or ambiguous suffixes end within the parser's budget.
  std::string Deep = "llvm.sarvoth.ld.tile." + std::string(100000, 'p') + "0i8";
  // "p" opens a pointer type, so this suffix nests 100000 levels deep. The lookup has to give up
  // instead of recursing that far and exhausting the stack.
  EXPECT_EQ(lookupName(Deep), NotGpuIntrinsic);
  std::string Ambiguous = "llvm.sarvoth.ld.tile.";
  // An "s" may begin a struct or end one, so the repeated pieces, 12000 characters in all, can be
  // split in a great many ways. Trying them all would not finish in reasonable time.
  for (int I = 0; I < 2000; ++I)
    Ambiguous += "sl_s_s";
  EXPECT_EQ(lookupName(Ambiguous), NotGpuIntrinsic);
}

// Separates two questions: getIntrinsicID goes by the name, isValidDeclaration also demands that
// type and suffix agree with it. A declaration can thus be recognised and still be invalid, as
// sqrt.i32 is.
TEST(GpuIntrinsicsTest, DeclarationsAndCallsAreMatchedByName) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, R"(
declare float @llvm.sarvoth.sqrt.f32(float)
declare i32 @llvm.sarvoth.sqrt.i32(i32)
declare float @llvm.sarvoth.sqrt.f64(float)
declare <3 x float> @llvm.sarvoth.legacy.normalizeV3f(<4 x float>)
declare float @llvm.sarvoth.nonesuch(float)
declare float @llvm.sarvoth.texture.f32(float, float, i32, i32, i32)
declare i32 @llvm.sarvoth.fptosi.tz.i32.f32(float)
declare i32 @llvm.sarvoth.fptosi.tz.f32.i32(float)
declare i32 @other(float)

define float @f(float %x) personality i8* null {
  %a = call float @llvm.sarvoth.sqrt.f32(float %x)
  %b = invoke float @llvm.sarvoth.sqrt.f32(float %x) to label %ok unwind label %bad
ok:
  %c = call float bitcast (i32 (float)* @other to float (float)*)(float %x)
  ret float %b
bad:
  %l = landingpad { i8*, i32 } cleanup
  ret float 0.0
}
)");
  ASSERT_TRUE(M);
  struct Case {
    const char *Name;
    ID Named;
    bool Valid;
  } Cases[] = {
      {"llvm.sarvoth.sqrt.f32", gi::sqrt, true},
      {"llvm.sarvoth.sqrt.i32", gi::sqrt, false},     // integer where F stands
      {"llvm.sarvoth.sqrt.f64", gi::sqrt, false},     // suffix not the type
      {"llvm.sarvoth.legacy.normalizeV3f", legacy_normalizeV3f, false},
      {"llvm.sarvoth.nonesuch", NotGpuIntrinsic, false},
      {"llvm.sarvoth.texture.f32", texture, false}, // not variadic
      {"llvm.sarvoth.fptosi.tz.i32.f32", fptosi_tz, true},
      {"llvm.sarvoth.fptosi.tz.f32.i32", fptosi_tz, false}, // suffixes swapped
      {"other", NotGpuIntrinsic, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Function *F = M->getFunction(C.Name);
    ASSERT_TRUE(F);
    EXPECT_EQ(getIntrinsicID(*F), C.Named);
    EXPECT_EQ(isValidDeclaration(*F), C.Valid);
  }
  Function *Body = M->getFunction("f");
  std::vector<ID> Seen;
  // CallBase covers calls and invokes, so the three entries are %a, %b and %c in block order. %c
  // calls @other through a cast, which is no GPU intrinsic; the landingpad is not a call at all.
  for (Instruction &I : instructions(*Body))
    if (isa<CallBase>(I))
      Seen.push_back(getIntrinsicID(I));
  std::vector<ID> Expected = {gi::sqrt, NotGpuIntrinsic, NotGpuIntrinsic};
  EXPECT_EQ(Seen, Expected) << "invokes never count";
}

TEST(GpuIntrinsicsTest, OptimiserDropsUnusedReadnoneCallsAndKeepsBarriers) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, R"(
define void @k(float %x, float addrspace(1)* %out) {
  %unused = call float @llvm.sarvoth.sqrt.f32(float %x)
  call void @llvm.sarvoth.barrier()
  %used = call float @llvm.sarvoth.sqrt.f32(float %x)
  store float %used, float addrspace(1)* %out
  call void @llvm.sarvoth.barrier()
  ret void
}
declare float @llvm.sarvoth.sqrt.f32(float)
declare void @llvm.sarvoth.barrier()
)");
  ASSERT_TRUE(M);
  // The parsed declarations carry no attributes, and without them the optimiser would have to
  // assume that a call to sqrt may have effects. They must be in place before the passes run.
  for (Function &F : *M)
    if (ID Id = getIntrinsicID(F))
      applyAttributes(F, Id);
  legacy::PassManager PM;
  legacy::FunctionPassManager FPM(M.get());
  PassManagerBuilder Builder;
  Builder.OptLevel = 2;
  Builder.populateFunctionPassManager(FPM);
  Builder.populateModulePassManager(PM);
  // The function passes run first, between their initialisation and finalisation, and the module
  // passes follow on the result.
  FPM.doInitialization();
  for (Function &F : *M)
    FPM.run(F);
  FPM.doFinalization();
  PM.run(*M);

  unsigned Sqrt = 0, Barrier = 0;
  for (Instruction &I : instructions(*M->getFunction("k"))) {
    ID Id = getIntrinsicID(I);
    Sqrt += Id == gi::sqrt;
    Barrier += Id == barrier;
  }
  // Of the two sqrt calls one is left: the unused one goes because the intrinsic is readnone and
  // nounwind, while the other feeds the store. Neither barrier returns a value, yet both stay,
  // since nothing says that they leave memory alone.
  EXPECT_EQ(Sqrt, 1u) << print(*M);
  EXPECT_EQ(Barrier, 2u) << print(*M);
}

// The input carries what a front end might add: convergent and nobuiltin on the function, noundef
// on the parameter. Comparing complete lists shows that these are replaced and not merged with the
// intrinsic's own attributes.
TEST(GpuIntrinsicsTest, AppliedAttributesReplaceTheFrontEndsOnDeclarationAndCalls) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, R"(
define <4 x float> @f(<4 x float> %x) {
  %r = call spir_func <4 x float> @llvm.sarvoth.sqrt.v4f32(<4 x float> noundef %x) #0
  ret <4 x float> %r
}
declare spir_func <4 x float> @llvm.sarvoth.sqrt.v4f32(<4 x float> noundef) #0
attributes #0 = { convergent nobuiltin nounwind }
)");
  ASSERT_TRUE(M);
  Function *F = M->getFunction("llvm.sarvoth.sqrt.v4f32");
  // One call on the declaration has to update its call sites as well, because a call keeps an
  // attribute list of its own and would otherwise stay convergent.
  applyAttributes(*F, gi::sqrt);
  AttributeList Expected = getAttributes(Ctx, gi::sqrt);
  EXPECT_EQ(F->getAttributes(), Expected);
  // The cast also demands that each user is a plain call, which holds for this module.
  for (User *U : F->users())
    EXPECT_EQ(cast<CallInst>(U)->getAttributes(), Expected);
}

} // namespace

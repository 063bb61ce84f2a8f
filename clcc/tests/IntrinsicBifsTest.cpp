//===- IntrinsicBifsTest.cpp - Built-ins replaced by intrinsics -----------===//

#include "CompilerTestSupport.h"

#include "clcc/NameHelpers.h"
#include "clcc/ReplaceIntrinsicBifsPass.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Verifier.h"

#include "gtest/gtest.h"

#include <set>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

// Prepended to the textual IR that the tests parse. The alignments expected of new stores lean on
// it: with i64:64 an i64 store is aligned to 8 bytes, where LLVM's default ABI alignment for i64
// is 4. EveryRowsTypesGiveAWellFormedIntrinsicCall builds its modules through the API and repeats
// both strings by hand, so a change here belongs there as well.
const char *const Layout = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n"
                           "target triple = \"sarvoth32\"\n";

// Runs the pass once and returns what the pass manager reports: true when the module was changed.
// The manager owns the pass and deletes it on return, and each call makes a new pass, so no state
// passes from one run to the next.
bool replace(Module &M) {
  legacy::PassManager Manager;
  Manager.add(new ReplaceIntrinsicBifsPass());
  return Manager.run(M);
}

/// The module after the pass; the test fails unless it verifies.
std::string replaced(LLVMContext &Context, StringRef Body) {
  std::unique_ptr<Module> M = parseModule(Context, std::string(Layout) + Body.str());
  // An empty text contains none of the strings the callers search for, so a body that does not
  // parse still fails its test.
  if (!M)
    return std::string();
  // The result is dropped on purpose: some callers pass bodies whose call is expected to stay,
  // where false is the right answer.
  replace(*M);
  std::string Errors;
  raw_string_ostream OS(Errors);
  // verifyModule returns true for a broken module and writes its reasons to OS. As an EXPECT it
  // does not stop the helper, so the caller still gets the text to compare.
  EXPECT_FALSE(verifyModule(*M, &OS)) << OS.str() << printedModule(*M);
  return printedModule(*M);
}

//===----------------------------------------------------------------------===//
// The table, written out row by row
//===----------------------------------------------------------------------===//

/// The shape of a representative call of a row's built-in: F, I and S
/// are the sample's floating-point type, its integer type of the same
/// shape, and the element of the floating-point type.
enum class Shape { FF, FFF, FFFF, FFI, IF, SF, II, III, Fixed, Special };

// One expected table row. Signed, Unsigned and Float are intrinsic names without the overload
// suffix. Kind is the number behind the entry's enumerator. Widths is a bit mask of floating-point
// types: 1 half, 2 float, 4 double, so 6 is float and double but not half. The rows of kinds 0 and
// 2 have -1, which sets all the bits.
struct Row {
  std::string Builtin;
  std::string Signed, Unsigned, Float;
  int Kind;
  bool Overloaded;
  int Widths;
  bool Broadcast;
  Shape Form;
};

// The whole concatenation is turned into a string in one expression, because the Twine built from
// the pieces refers to temporaries that end with it.
std::string sameName(StringRef Builtin) { return ("llvm.sarvoth." + Builtin).str(); }

/// The rows, grouped by the shape of their calls.
std::vector<Row> expectedTable() {
  // Written by hand rather than derived from getIntrinsicBifTable, so that the table is compared
  // with an independent statement of its contents. Adding or removing a table row means changing
  // this list and the count of 98 in HoldsTheExpectedRows.
  std::vector<Row> Rows;
  // Fills all three intrinsic names with the same string, for rows where the argument type does
  // not select between intrinsics. Rows that need different names go through byType or are pushed
  // directly.
  auto add = [&](StringRef Builtin, StringRef Intrinsic, int Kind, bool Overloaded, int Widths, bool Broadcast,
                 Shape Form) {
    Rows.push_back({Builtin.str(), Intrinsic.str(), Intrinsic.str(), Intrinsic.str(), Kind, Overloaded, Widths,
                    Broadcast, Form});
  };
  // Kind 3, float only, no broadcast.
  const std::set<std::string> Binary = {"atan2", "pow", "powr", "half_divide", "native_divide", "native_powr",
                                        "__accurate_f32_divide"};
  // Built-ins whose intrinsic has their own name after the prefix. Membership in Binary gives the
  // sample call its second operand: atan2 is in the set and gets FFF, acos is not and gets FF. A
  // two-operand name missing from the set would get a one-parameter sample that its intrinsic's
  // signature does not match.
  for (const char *Name : {"acos", "acosh", "asin",  "asinh", "atan", "atan2", "atanh", "cbrt",
                           "cosh", "cospi", "exp",   "exp2",  "exp10", "expm1", "log",  "log2",
                           "log10", "log1p", "pow",  "powr",  "sinh",  "sinpi", "tanh"})
    add(Name, sameName(Name), 3, true, 2, false, Binary.count(Name) ? Shape::FFF : Shape::FF);
  // Name + 5 steps over the five characters of "half_", so half_exp10 maps to
  // llvm.sarvoth.half.exp10.
  for (const char *Name : {"half_divide", "half_exp", "half_exp2", "half_exp10", "half_log", "half_log2",
                           "half_log10", "half_recip", "half_rsqrt", "half_sqrt"})
    add(Name, "llvm.sarvoth.half." + std::string(Name + 5), 3, true, 2, false,
        Binary.count(Name) ? Shape::FFF : Shape::FF);
  // Built-ins whose intrinsic name cannot be derived from their own. Some have a separate fast
  // form, as native_cos has cos.fast, while others share the intrinsic of the plain built-in, as
  // native_exp2 does with exp2.
  const std::pair<const char *, const char *> Native[] = {
      {"native_cos", "cos.fast"},   {"native_divide", "divide"},
      {"native_exp", "exp.fast"},   {"native_exp2", "exp2"},
      {"native_exp10", "exp10"},    {"native_log", "log.fast"},
      {"native_log2", "log2.fast"}, {"native_log10", "log10"},
      {"native_powr", "powr"},      {"native_recip", "recip"},
      {"native_rsqrt", "rsqrt"},    {"native_sin", "sin.fast"},
      {"native_sqrt", "sqrt"},      {"__accurate_f32_divide", "divide.round.ne"},
      {"__sarvoth_sqrt_round_ne", "sqrt.round.ne"}};
  for (auto [Name, Suffix] : Native)
    add(Name, sameName(Suffix), 3, true, 2, false, Binary.count(Name) ? Shape::FFF : Shape::FF);
  // Kind 3, other widths or broadcast.
  add("ldexp", "llvm.sarvoth.ldexp", 3, true, 2, true, Shape::FFI);
  // The same intrinsic as ldexp but the complementary mask: 5 is half and double, while ldexp
  // takes only float. This row does not broadcast, so its integer operand has to arrive in the
  // right shape.
  add("__sarvoth_ldexp", "llvm.sarvoth.ldexp", 3, true, 5, false, Shape::FFI);
  // Mask 6 leaves out half, so a half sqrt call stays a call; FloatOnlyBuiltinsTestTheirWidths
  // checks this.
  add("rsqrt", "llvm.sarvoth.rsqrt", 3, true, 6, false, Shape::FF);
  add("sqrt", "llvm.sarvoth.sqrt", 3, true, 6, false, Shape::FF);
  // The one row of shape SF: a vector goes in and its scalar element type comes out. With a scalar
  // sample both types are float, which makes it an exception to the distinct-type rule further
  // down.
  add("__sarvoth_length", "llvm.sarvoth.length", 3, true, 3, false, Shape::SF);
  add("__sarvoth_normalize", "llvm.sarvoth.normalize", 3, true, 3, false, Shape::FF);
  // These two rows broadcast a scalar second operand. The __sarvoth_fmax and __sarvoth_fmin rows
  // below name the same intrinsics with the same mask but do not broadcast.
  add("fmax", "llvm.sarvoth.fmax", 3, true, 7, true, Shape::FFF);
  add("fmin", "llvm.sarvoth.fmin", 3, true, 7, true, Shape::FFF);
  add("ceil", "llvm.ceil", 3, true, 7, false, Shape::FF);
  add("copysign", "llvm.sarvoth.copysign", 3, true, 7, false, Shape::FFF);
  add("fabs", "llvm.fabs", 3, true, 7, false, Shape::FF);
  add("floor", "llvm.floor", 3, true, 7, false, Shape::FF);
  add("fma", "llvm.fma", 3, true, 7, false, Shape::FFFF);
  // Shares llvm.fma with the row above, so mad and fma calls become the same intrinsic.
  add("mad", "llvm.fma", 3, true, 7, false, Shape::FFFF);
  // The result is an integer of the argument's shape, so the declaration has two overload types,
  // as in llvm.sarvoth.ilogb.i32.f64.
  add("ilogb", "llvm.sarvoth.ilogb", 3, true, 7, false, Shape::IF);
  add("logb", "llvm.sarvoth.logb", 3, true, 7, false, Shape::FF);
  // Goes to the prefixed fround.even, unlike round, trunc, ceil and floor around it, which use
  // LLVM's own intrinsics.
  add("rint", "llvm.sarvoth.fround.even", 3, true, 7, false, Shape::FF);
  add("round", "llvm.round", 3, true, 7, false, Shape::FF);
  add("trunc", "llvm.trunc", 3, true, 7, false, Shape::FF);
  add("__fmin_nan", "llvm.sarvoth.fmin.nan", 3, true, 7, false, Shape::FFF);
  add("__fmax_nan", "llvm.sarvoth.fmax.nan", 3, true, 7, false, Shape::FFF);
  add("__sarvoth_fmax", "llvm.sarvoth.fmax", 3, true, 7, false, Shape::FFF);
  add("__sarvoth_fmin", "llvm.sarvoth.fmin", 3, true, 7, false, Shape::FFF);
  // Kind 2.
  auto byType = [&](StringRef Builtin, StringRef S, StringRef U, StringRef F, bool Broadcast) {
    // Kind 2 rows pick one of three intrinsics by the argument's type and sign. A width of -1 puts
    // no limit on the type here; whether the types fit is left to the signature of the chosen
    // intrinsic.
    Rows.push_back({Builtin.str(), sameName(S), sameName(U), sameName(F), 2, true, -1, Broadcast, Shape::III});
  };
  // max and min are the two rows of this group with a floating-point intrinsic of their own, and
  // the two that broadcast.
  byType("max", "maxs", "maxu", "fmax", true);
  byType("min", "mins", "minu", "fmin", true);
  // From here on the floating-point name repeats the signed one. The intrinsic does not accept
  // floats, so a float call such as _Z8abs_diffff stays as it is. The equal names also tell the
  // sample test to skip the floating variant.
  byType("abs_diff", "abs.diffs", "abs.diffu", "abs.diffs", false);
  byType("add_sat", "add.sats", "add.satu", "add.sats", false);
  byType("hadd", "hadds", "haddu", "hadds", false);
  byType("rhadd", "rhadds", "rhaddu", "rhadds", false);
  byType("sub_sat", "sub.sats", "sub.satu", "sub.sats", false);
  // Kind 1.
  Rows.push_back({"clamp", sameName("clamps"), sameName("clampu"), sameName("fclamp"), 1, true, 7, true,
                  Shape::Special});
  // The three names do not stand for signedness here. One frexp call becomes two: frexpm gives the
  // returned value and frexpe, kept in the unsigned slot, gives the exponent that is stored
  // through the pointer.
  Rows.push_back({"frexp", sameName("frexpm"), sameName("frexpe"), sameName("frexpm"), 1, true, 7, false,
                  Shape::Special});
  // Mask 0 allows no floating-point width, yet float and half vectors are rewritten:
  // LowersBitselect shows them bit-cast to integers first.
  add("bitselect", "llvm.sarvoth.bitselect", 1, true, 0, false, Shape::Special);
  // Kind 0.
  add("abs", "llvm.sarvoth.abs", 0, true, -1, false, Shape::II);
  add("clz", "llvm.sarvoth.clz", 0, true, -1, false, Shape::II);
  // Uses LLVM's own llvm.ctpop, so its declaration is checked by LLVM's intrinsic identifier and
  // not by the GPU catalogue.
  add("popcount", "llvm.ctpop", 0, true, -1, false, Shape::II);
  add("__sarvoth_rotate", "llvm.sarvoth.rotate", 0, true, -1, false, Shape::III);
  add("__sarvoth_bitfield_reverse", "llvm.sarvoth.bitfield.reverse", 0, true, -1, false, Shape::II);
  // Built-ins with one fixed signature. Their intrinsics are not overloaded, so the declared name
  // has no type suffix, and sampleOf spells out their types by name.
  const std::pair<const char *, const char *> Fixed[] = {
      {"__sarvoth_idpadd_v4u8", "idpadd.v4u8"},
      {"__sarvoth_local_segment_base_address", "local.segment.base.address"},
      {"__sarvoth_private_segment_base_address", "private.segment.base.address"},
      {"__sarvoth_cos_lookup", "cos.lookup"},
      {"__sarvoth_sin_lookup", "sin.lookup"},
      {"__sarvoth_barrier", "barrier"},
      {"zov_get_core_id", "get.core.id"},
      {"zov_get_sub_group_local_id", "get.lane.id"},
      {"__sarvoth_get_workgroup_id", "get.workgroup.id"},
      {"__sarvoth_get_global_id", "get.global.id"},
      {"__sarvoth_get_local_id_01", "get.local.id.01"},
      {"__sarvoth_get_local_id_2f", "get.local.id.2f"}};
  for (auto [Name, Suffix] : Fixed)
    add(Name, sameName(Suffix), 0, false, -1, false, Shape::Fixed);
  return Rows;
}

// Compares the table with the list in both directions. Equal counts, distinct expected names, a
// successful lookup of each and the final loop over the table together rule out a missing row, an
// extra row and a duplicate.
TEST(IntrinsicBifTableTest, HoldsTheExpectedRows) {
  const std::vector<Row> Rows = expectedTable();
  ASSERT_EQ(Rows.size(), 98u);
  EXPECT_EQ(getIntrinsicBifTable().size(), 98u);
  std::set<std::string> Names;
  for (const Row &R : Rows) {
    // insert reports false in second when the name is already there, which catches a duplicate in
    // the expected list itself. Without this check a repeated row could hide a missing one behind
    // the right count.
    EXPECT_TRUE(Names.insert(R.Builtin).second) << R.Builtin << " listed twice";
    const IntrinsicBifEntry *Entry = lookupIntrinsicBif(R.Builtin);
    // An assertion rather than an expectation, because the entry is dereferenced right below.
    ASSERT_NE(Entry, nullptr) << R.Builtin;
    // Identifiers are compared through their names, so the test does not depend on the numeric
    // values of the enumerators.
    EXPECT_EQ(getIntrinsicBaseName(Entry->SignedIntrinsic), R.Signed) << R.Builtin;
    EXPECT_EQ(getIntrinsicBaseName(Entry->UnsignedIntrinsic), R.Unsigned) << R.Builtin;
    EXPECT_EQ(getIntrinsicBaseName(Entry->FloatIntrinsic), R.Float) << R.Builtin;
    EXPECT_EQ(int(Entry->Kind), R.Kind) << R.Builtin;
    EXPECT_EQ(Entry->Overloaded, R.Overloaded) << R.Builtin;
    EXPECT_EQ(Entry->FloatWidths, R.Widths) << R.Builtin;
    EXPECT_EQ(Entry->Broadcast, R.Broadcast) << R.Builtin;
  }
  // The reverse direction: an entry that nobody listed is reported by its name, which the bare
  // size comparison cannot do.
  for (const IntrinsicBifEntry &Entry : getIntrinsicBifTable())
    EXPECT_TRUE(Names.count(Entry.Name)) << Entry.Name << " is no expected row";
}

TEST(IntrinsicBifTableTest, LooksUpPlainNamesExactly) {
  // Near misses of real rows: a shortened name (ma for max), a lengthened one (maxx), another
  // case, the mangled form, and the intrinsic's own name. A lookup by prefix, or one that
  // demangles, would wrongly find some of them. The others, such as sin and fract, are built-ins
  // with no row.
  for (const char *Name : {"sincos", "sin", "cos", "tan", "native_tan", "fract", "mix", "", "ma", "maxx", "Max",
                           "_Z3maxii", "llvm.sarvoth.maxs", "zov_get_core_i", "zov_get_core_id_"})
    EXPECT_EQ(lookupIntrinsicBif(Name), nullptr) << Name;
  // Names sharing an intrinsic.
  EXPECT_EQ(lookupIntrinsicBif("native_exp2")->FloatIntrinsic, lookupIntrinsicBif("exp2")->FloatIntrinsic);
  EXPECT_EQ(lookupIntrinsicBif("mad")->FloatIntrinsic, unsigned(Intrinsic::fma));
  // Ties the bare numbers in expectedTable to the named flags: this row is written there as 2, and
  // sqrt below as 6.
  EXPECT_EQ(lookupIntrinsicBif("native_sqrt")->FloatWidths, FloatWidth);
  EXPECT_EQ(lookupIntrinsicBif("sqrt")->FloatWidths, FloatWidth | DoubleWidth);
}

// LLVM's intrinsics and those of fext::gpuintr are passed around as plain unsigned identifiers.
// The test checks that naming and declaring work for both sets, and that an identifier or a type
// that does not fit gives an empty name or a null function.
TEST(IntrinsicBifTableTest, IdentifiersSpanLLVMsAndTheCatalogues) {
  EXPECT_EQ(getIntrinsicBaseName(Intrinsic::ctpop), "llvm.ctpop");
  EXPECT_EQ(getIntrinsicBaseName(fext::gpuintr::maxs), "llvm.sarvoth.maxs");
  // Neither the "no intrinsic" value nor the end marker of the GPU enumeration names an intrinsic,
  // so both give an empty name.
  EXPECT_EQ(getIntrinsicBaseName(Intrinsic::not_intrinsic), "");
  EXPECT_EQ(getIntrinsicBaseName(fext::gpuintr::EndGpuIntrinsic), "");

  LLVMContext Context;
  Module M("m", Context);
  Type *F = Type::getFloatTy(Context), *I = Type::getInt32Ty(Context);
  // The caller passes the full function type and the overload suffix is derived from it. All four
  // positions of fma share one overload type, so the suffix is a single .f32.
  Function *Fma = declareIntrinsic(M, Intrinsic::fma, FunctionType::get(F, {F, F, F}, false));
  ASSERT_NE(Fma, nullptr);
  EXPECT_EQ(Fma->getName(), "llvm.fma.f32");
  EXPECT_EQ(Fma->getIntrinsicID(), Intrinsic::fma);
  Function *Rotate = declareIntrinsic(M, fext::gpuintr::rotate, FunctionType::get(I, {I, I}, false));
  ASSERT_NE(Rotate, nullptr);
  // Rotate has two separate overload types, so i32 appears twice in the name although the types
  // are equal. Collapsing equal types would give a different name.
  EXPECT_EQ(Rotate->getName(), "llvm.sarvoth.rotate.i32.i32");
  // Types no declaration has.
  EXPECT_EQ(declareIntrinsic(M, Intrinsic::ctpop, FunctionType::get(F, {F}, false)), nullptr);
  // The element type is right but an operand is missing, so the parameter count has to be checked
  // as well as the types.
  EXPECT_EQ(declareIntrinsic(M, Intrinsic::fma, FunctionType::get(F, {F, F}, false)), nullptr);
  EXPECT_EQ(declareIntrinsic(M, fext::gpuintr::maxs, FunctionType::get(F, {F, F}, false)), nullptr);
  EXPECT_EQ(declareIntrinsic(M, Intrinsic::not_intrinsic, FunctionType::get(F, {F}, false)), nullptr);
  // A name held by another global.
  new GlobalVariable(M, I, false, GlobalValue::ExternalLinkage, nullptr, "llvm.floor.f32");
  EXPECT_EQ(declareIntrinsic(M, Intrinsic::floor, FunctionType::get(F, {F}, false)), nullptr);
  // Checked last, so that it also covers what the refused requests may have left in the module.
  EXPECT_FALSE(verifyModule(M, &errs()));
}

/// The sample types of a row: the call's result and parameters, and which
/// parameters are unsigned.
struct Sample {
  Type *Result;
  std::vector<Type *> Params;
  // One flag per parameter, in the same order: 1 for signed, 0 for unsigned. LLVM's integer types
  // have no sign, so the flag is what lets the mangled name differ, as in _Z3maxDv4_iS_ and
  // _Z3maxDv4_jS_ over the same <4 x i32>. Floating-point parameters carry 1.
  std::vector<uint8_t> Signed;
};

/// The floating-point element the sample uses: float when allowed, else the
/// narrowest allowed.
Type *sampleFloat(LLVMContext &Context, int Widths) {
  // Mask 6 gives float, 5 gives half, and -1 has every bit set and so gives float.
  if (Widths & FloatWidth)
    return Type::getFloatTy(Context);
  return Widths & HalfWidth ? Type::getHalfTy(Context) : Type::getDoubleTy(Context);
}

Type *shaped(Type *Element, unsigned Count) {
  // A count of one gives the plain scalar, since LLVM treats <1 x float> and float as different
  // types.
  return Count == 1 ? Element : FixedVectorType::get(Element, Count);
}

// Builds the signature of one sample call. Most shapes follow from Count and the row's mask; Fixed
// rows are matched by name and ignore Count, which is 1 for them because they are not overloaded.
// FloatingSample affects only the shapes II and III. For max with four elements and FloatingSample
// set, the result and both parameters are <4 x float>.
Sample sampleOf(const Row &R, LLVMContext &Context, unsigned Count, bool Unsigned, bool FloatingSample) {
  Type *S = sampleFloat(Context, R.Widths);
  Type *F = shaped(S, Count);
  Type *I = shaped(Type::getInt32Ty(Context), Count);
  Type *IntSample = I;
  if (FloatingSample)
    IntSample = F;
  const uint8_t Sign = Unsigned ? 0 : 1;
  Type *I32 = Type::getInt32Ty(Context), *I64 = Type::getInt64Ty(Context), *Float = Type::getFloatTy(Context);
  Type *Half2 = FixedVectorType::get(Type::getInt16Ty(Context), 2);
  Type *Byte4 = FixedVectorType::get(Type::getInt8Ty(Context), 4);
  switch (R.Form) {
  case Shape::FF: return {F, {F}, {1}};
  case Shape::FFF: return {F, {F, F}, {1, 1}};
  case Shape::FFFF: return {F, {F, F, F}, {1, 1, 1}};
  // The integer operand has as many elements as the floating-point one, so the ldexp samples need
  // no broadcast.
  case Shape::FFI: return {F, {F, I}, {1, 1}};
  case Shape::IF: return {I, {F}, {1}};
  // Returns the element S and not F: four elements give float (<4 x float>), one gives float
  // (float).
  case Shape::SF: return {S, {F}, {1}};
  case Shape::II: return {IntSample, {IntSample}, {Sign}};
  case Shape::III: return {IntSample, {IntSample, IntSample}, {Sign, Sign}};
  case Shape::Fixed:
  case Shape::Special:
    break;
  }
  StringRef Name = R.Builtin;
  if (Name == "__sarvoth_idpadd_v4u8")
    return {I32, {Byte4, Byte4, I32}, {0, 0, 0}};
  if (Name.endswith("segment_base_address"))
    return {I64, {}, {}};
  if (Name.endswith("lookup"))
    return {Float, {Float, FixedVectorType::get(I32, 4)}, {1, 1}};
  if (Name == "__sarvoth_barrier")
    return {Type::getVoidTy(Context), {}, {}};
  // These names end in _id_01 and _id_2f, so the plain _id test further down does not match them.
  // Both return <2 x i16>.
  if (Name.endswith("_id_01") || Name.endswith("_id_2f"))
    return {Half2, {}, {}};
  // Must come before the general _id test: both names also end in _id, but they take an i32
  // parameter where the remaining ones take none.
  if (Name == "__sarvoth_get_global_id" || Name == "__sarvoth_get_workgroup_id")
    return {I32, {I32}, {1}};
  if (Name.endswith("_id"))
    return {I32, {}, {}};
  return {I32, {I32}, {0}};
}

/// The rule for overload types: the distinct types, in order of
/// first appearance, of the result and the arguments.
std::vector<Type *> distinctTypes(FunctionType *FT) {
  // For <4 x float> (<4 x float>, <4 x i32>) this gives <4 x float>, <4 x i32>; for i32 (i32, i32)
  // it gives just i32. Comparing pointers is enough, because equal types are the same object
  // within one LLVMContext.
  std::vector<Type *> Types;
  auto note = [&](Type *Ty) {
    if (!is_contained(Types, Ty))
      Types.push_back(Ty);
  };
  note(FT->getReturnType());
  for (Type *Param : FT->params())
    note(Param);
  return Types;
}

// Every row of kinds 0, 2 and 3 with scalar and vector samples, signed,
// unsigned and floating where its kind tells them apart: the call becomes a
// call of the row's intrinsic with a well-formed declaration, and the module
// verifies. The overload types are the distinct-type rule's except
// where that rule gives too few.
TEST(IntrinsicBifsTest, EveryRowsTypesGiveAWellFormedIntrinsicCall) {
  for (const Row &R : expectedTable()) {
    // Clamp, frexp and bitselect need expansions or overloads of their own and have separate tests
    // below.
    if (R.Form == Shape::Special)
      continue;
    // Expected points into the row, not at a copy. Its address later tells which of the three
    // names was meant, even where their texts are equal.
    struct Variant {
      unsigned Count;
      bool Unsigned, Floating;
      const std::string *Expected;
    };
    std::vector<Variant> Variants = {{1, false, false, &R.Signed}};
    // An intrinsic that is not overloaded has one fixed signature, so a vector sample would not
    // apply to it.
    if (R.Overloaded)
      Variants.push_back({4, false, false, &R.Signed});
    if (R.Kind == 3) {
      for (Variant &V : Variants)
        V.Expected = &R.Float;
    }
    // max ends up with five variants: signed and unsigned, each as scalar and as four elements,
    // and a float4. abs_diff gets only the first four, since its floating-point name equals the
    // signed one.
    if (R.Kind == 2) {
      Variants.push_back({1, true, false, &R.Unsigned});
      Variants.push_back({4, true, false, &R.Unsigned});
      if (R.Float != R.Signed)
        Variants.push_back({4, false, true, &R.Float});
    }
    for (const Variant &V : Variants) {
      const std::string What = R.Builtin + " x" + std::to_string(V.Count) + (V.Unsigned ? " unsigned" : "") +
                               (V.Floating ? " floating" : "");
      // A new context and module for each variant keep the fixed name k and the declarations of
      // one variant out of the next. The context is declared first because it must outlive the
      // module.
      LLVMContext Context;
      Module M("m", Context);
      M.setDataLayout("e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64");
      M.setTargetTriple("sarvoth32");
      const Sample S = sampleOf(R, Context, V.Count, V.Unsigned, V.Floating);
      auto *FT = FunctionType::get(S.Result, S.Params, false);
      // Names beginning with two underscores are declared unmangled; the others need their mangled
      // form, as native_cos on a float becomes _Z10native_cosf. The pass leaves a plain name such
      // as sqrt alone, so without mangling those rows would not be replaced. Comparing rfind at
      // position 0 with 0 is a starts-with test.
      Function *Builtin = Function::Create(FT, GlobalValue::ExternalLinkage,
                                           R.Builtin.rfind("__", 0) == 0 ? R.Builtin
                                                                         : mangleBuiltinName(R.Builtin, S.Params, S.Signed),
                                           M);
      // k has the built-in's own type and hands its parameters straight on, so the call has no
      // constant operands that could be folded.
      Function *K = Function::Create(FT, GlobalValue::ExternalLinkage, "k", M);
      IRBuilder<> B(BasicBlock::Create(Context, "entry", K));
      SmallVector<Value *, 4> Args;
      for (Argument &A : K->args())
        Args.push_back(&A);
      CallInst *Call = B.CreateCall(Builtin, Args);
      if (S.Result->isVoidTy())
        B.CreateRetVoid();
      else
        B.CreateRet(Call);

      EXPECT_TRUE(replace(M)) << What;
      EXPECT_FALSE(verifyModule(M, &errs())) << What;
      // The samples need no broadcast and no conversion, so the new call is expected directly
      // before the return. Any instruction inserted after the call would make this cast or the
      // name check below fail.
      auto *NewCall = dyn_cast<CallInst>(K->getEntryBlock().getTerminator()->getPrevNode());
      ASSERT_NE(NewCall, nullptr) << What << "\n" << printedModule(M);
      Function *Intrinsic = NewCall->getCalledFunction();
      ASSERT_NE(Intrinsic, nullptr) << What;
      const std::string Base = *V.Expected;
      // The dot matters: a bare prefix test for llvm.sarvoth.exp would also accept
      // llvm.sarvoth.exp2.f32. The exact comparison is for intrinsics without a suffix.
      EXPECT_TRUE(Intrinsic->getName() == Base || Intrinsic->getName().startswith(Base + "."))
          << What << ": " << Intrinsic->getName().str() << " for " << Base;
      // The prefixed intrinsics belong to the fext catalogue, so that catalogue judges their
      // declaration. For the rest LLVM has to recognise the function as one of its own intrinsics.
      if (Intrinsic->getName().startswith("llvm.sarvoth."))
        EXPECT_TRUE(fext::gpuintr::isValidDeclaration(*Intrinsic)) << What << ": " << Intrinsic->getName().str();
      else
        EXPECT_NE(Intrinsic->getIntrinsicID(), Intrinsic::not_intrinsic) << What;

      // The distinct-type rule against the signature's overload types.
      SmallVector<Type *, 4> Matched;
      // Compares addresses, not texts. For abs_diff the signed and the floating-point names read
      // the same, and only the pointer shows which field the variant chose.
      const unsigned Id = V.Expected == &R.Float      ? lookupIntrinsicBif(R.Builtin)->FloatIntrinsic
                          : V.Expected == &R.Unsigned ? lookupIntrinsicBif(R.Builtin)->UnsignedIntrinsic
                                                      : lookupIntrinsicBif(R.Builtin)->SignedIntrinsic;
      // Recovers the overload types from the finished declaration, to be compared with what the
      // simpler distinct-type rule would give.
      ASSERT_TRUE(matchIntrinsicOverloads(Id, Intrinsic->getFunctionType(), Matched)) << What;
      std::vector<Type *> Rule = R.Overloaded ? distinctTypes(Intrinsic->getFunctionType()) : std::vector<Type *>();
      // In both exceptions two overload types happen to be equal, and the rule merges them. Rotate
      // on i32 needs i32, i32 but the rule gives one i32; a scalar length needs float, float. With
      // four elements length has float and <4 x float>, and the rule works again.
      const bool RuleFallsShort =
          R.Builtin == "__sarvoth_rotate" || (R.Builtin == "__sarvoth_length" && V.Count == 1);
      // Checks the exceptions as well: a row marked as falling short must really differ from the
      // rule, so an outdated exception fails the test.
      EXPECT_EQ(std::vector<Type *>(Matched.begin(), Matched.end()) == Rule, !RuleFallsShort) << What;
      if (RuleFallsShort)
        EXPECT_EQ(Matched.size(), 2u) << What;
    }
  }
}

//===----------------------------------------------------------------------===//
// Calls of chosen rows and their expected rewrites
//===----------------------------------------------------------------------===//

TEST(IntrinsicBifsTest, ChoosesByTypeAndBroadcasts) {
  // The first two calls have the same LLVM types and differ only in the i or j of the mangled
  // name, so the choice between maxs and maxu must come from the name. The last two pass a scalar
  // where the intrinsic wants a vector.
  LLVMContext Context;
  const std::string Text = replaced(Context, R"(
declare <4 x i32> @_Z3maxDv4_iS_(<4 x i32>, <4 x i32>)
declare <4 x i32> @_Z3maxDv4_jS_(<4 x i32>, <4 x i32>)
declare <4 x float> @_Z3maxDv4_fS_(<4 x float>, <4 x float>)
declare <4 x float> @_Z3maxDv4_ff(<4 x float>, float)
declare <4 x float> @_Z5ldexpDv4_fi(<4 x float>, i32)
define void @k(<4 x i32> %a, <4 x float> %f, float %s, i32 %n) {
  %1 = call <4 x i32> @_Z3maxDv4_iS_(<4 x i32> %a, <4 x i32> %a)
  %2 = call <4 x i32> @_Z3maxDv4_jS_(<4 x i32> %a, <4 x i32> %a)
  %3 = call <4 x float> @_Z3maxDv4_fS_(<4 x float> %f, <4 x float> %f)
  %4 = call <4 x float> @_Z3maxDv4_ff(<4 x float> %f, float %s)
  %5 = call <4 x float> @_Z5ldexpDv4_fi(<4 x float> %f, i32 %n)
  ret void
}
)");
  // The value numbers are part of the expectation. The fourth call becomes three instructions, %4
  // to %6, so the ldexp sequence starts at %7 and its intrinsic call is %9.
  for (const char *Expected : {
           "call <4 x i32> @llvm.sarvoth.maxs.v4i32(<4 x i32> %a, <4 x i32> %a)",
           "call <4 x i32> @llvm.sarvoth.maxu.v4i32(<4 x i32> %a, <4 x i32> %a)",
           "call <4 x float> @llvm.sarvoth.fmax.v4f32(<4 x float> %f, <4 x float> %f)",
           // max (float4, float): the scalar broadcast, one overload type.
           "%4 = insertelement <4 x float> undef, float %s, i32 0\n"
           "  %5 = shufflevector <4 x float> %4, <4 x float> undef, <4 x i32> zeroinitializer\n"
           "  %6 = call <4 x float> @llvm.sarvoth.fmax.v4f32(<4 x float> %f, <4 x float> %5)",
           // ldexp (float4, int): the int broadcast, two overload types.
           "%8 = shufflevector <4 x i32> %7, <4 x i32> undef, <4 x i32> zeroinitializer\n"
           "  %9 = call <4 x float> @llvm.sarvoth.ldexp.v4f32.v4i32(<4 x float> %f, <4 x i32> %8)",
       })
    EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << "\n" << Text;
  // Searches for calls only, because the declarations of the built-ins stay in the module and
  // would match a search for the name alone.
  EXPECT_EQ(Text.find("call <4 x i32> @_Z"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("call <4 x float> @_Z"), std::string::npos) << Text;
}

TEST(IntrinsicBifsTest, FloatOnlyBuiltinsTestTheirWidths) {
  // Each case is one declaration and one call, wrapped below in a function that provides a value
  // of each needed type. The two unmangled __sarvoth_ldexp cases show the mask 5 at work: double
  // is replaced, float is not.
  struct Case {
    const char *Declaration;
    const char *Call;
    const char *Expected; // null: the call stays
  } Cases[] = {
      {"declare double @_Z4sqrtd(double)", "call double @_Z4sqrtd(double %d)", "@llvm.sarvoth.sqrt.f64"},
      {"declare half @_Z4sqrtDh(half)", "call half @_Z4sqrtDh(half %h)", nullptr},
      {"declare float @_Z4sqrtf(float)", "call float @_Z4sqrtf(float %f)", "@llvm.sarvoth.sqrt.f32"},
      {"declare double @_Z4acosd(double)", "call double @_Z4acosd(double %d)", nullptr},
      {"declare double @_Z11native_sqrtd(double)", "call double @_Z11native_sqrtd(double %d)", nullptr},
      {"declare half @_Z4fabsDh(half)", "call half @_Z4fabsDh(half %h)", "@llvm.fabs.f16"},
      {"declare double @_Z15__sarvoth_ldexpdi(double, i32)", "call double @_Z15__sarvoth_ldexpdi(double %d, i32 %n)",
       "@llvm.sarvoth.ldexp.f64.i32"},
      {"declare double @__sarvoth_ldexp(double, i32)", "call double @__sarvoth_ldexp(double %d, i32 %n)",
       "@llvm.sarvoth.ldexp.f64.i32"},
      {"declare float @__sarvoth_ldexp(float, i32)", "call float @__sarvoth_ldexp(float %f, i32 %n)", nullptr},
      {"declare i32 @_Z5ilogbd(double)", "call i32 @_Z5ilogbd(double %d)", "@llvm.sarvoth.ilogb.i32.f64"},
      // A first parameter that is no floating-point value.
      {"declare float @_Z4sqrti(i32)", "call float @_Z4sqrti(i32 %n)", nullptr},
      {"declare float @_Z4sqrtv()", "call float @_Z4sqrtv()", nullptr},
  };
  for (const Case &C : Cases) {
    LLVMContext Context;
    const std::string Call = C.Call;
    const std::string Text =
        replaced(Context, std::string(C.Declaration) +
                              "\ndefine void @k(float %f, double %d, half %h, i32 %n) {\n  %r = " + Call +
                              "\n  ret void\n}\n");
    // The result type, then the callee.
    const std::string Replacement = Call.substr(0, Call.find('@')) + (C.Expected ? C.Expected : "");
    // The name tells the outcomes apart. An untouched call is still %r; a replacement has no name
    // and prints as %1, since the unnamed entry block takes number 0 and the parameters are named.
    EXPECT_NE(Text.find(C.Expected ? "%1 = " + Replacement + "(" : "%r = " + Call), std::string::npos)
        << C.Call << "\n" << Text;
  }
}

// Clamp takes its scalar bounds as they are. The intrinsic has one overload type per argument,
// repeated even when equal, so a float4 with two float bounds gets the suffix .v4f32.f32.f32 and
// no broadcast instructions. The h in the second mangled name selects the unsigned form for i8.
TEST(IntrinsicBifsTest, ClampDeclaresTheTypesOfAllItsArguments) {
  LLVMContext Context;
  const std::string Text = replaced(Context, R"(
declare <4 x float> @_Z5clampDv4_fff(<4 x float>, float, float)
declare i8 @_Z5clamphhh(i8, i8, i8)
declare <2 x i32> @_Z5clampDv2_iS_S_(<2 x i32>, <2 x i32>, <2 x i32>)
define void @k(<4 x float> %f, float %s, i8 %c, <2 x i32> %i) {
  %1 = call <4 x float> @_Z5clampDv4_fff(<4 x float> %f, float %s, float %s)
  %2 = call i8 @_Z5clamphhh(i8 %c, i8 %c, i8 %c)
  %3 = call <2 x i32> @_Z5clampDv2_iS_S_(<2 x i32> %i, <2 x i32> %i, <2 x i32> %i)
  ret void
}
)");
  for (const char *Expected : {
           "%1 = call <4 x float> @llvm.sarvoth.fclamp.v4f32.f32.f32(<4 x float> %f, float %s, float %s)",
           "%2 = call i8 @llvm.sarvoth.clampu.i8.i8.i8(i8 %c, i8 %c, i8 %c)",
           "%3 = call <2 x i32> @llvm.sarvoth.clamps.v2i32.v2i32.v2i32(<2 x i32> %i, <2 x i32> %i, <2 x i32> %i)",
       })
    EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << "\n" << Text;
}

// The intrinsic works on integers of 16 bits and more in these cases, so other operands are
// converted on the way in and the result on the way out. A <16 x i8> is repacked as <4 x i32>, a
// <3 x half> becomes <3 x i16>, and a single i8 is widened to i16. The operands are passed in the
// order b, a, c, so the first two change places.
TEST(IntrinsicBifsTest, LowersBitselect) {
  LLVMContext Context;
  const std::string Text = replaced(Context, R"(
declare <2 x float> @_Z9bitselectDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)
declare <3 x i8> @_Z9bitselectDv3_cS_S_(<3 x i8>, <3 x i8>, <3 x i8>)
declare i32 @_Z9bitselectiii(i32, i32, i32)
declare i8 @_Z9bitselecthhh(i8, i8, i8)
declare <16 x i8> @_Z9bitselectDv16_cS_S_(<16 x i8>, <16 x i8>, <16 x i8>)
declare <3 x half> @_Z9bitselectDv3_DhS_S_(<3 x half>, <3 x half>, <3 x half>)
define void @k(<2 x float> %fa, <2 x float> %fb, <2 x float> %fc, <3 x i8> %ca, <3 x i8> %cb, <3 x i8> %cc,
               i32 %a, i32 %b, i32 %c, i8 %u, <16 x i8> %w, <3 x half> %h) {
  %f = call <2 x float> @_Z9bitselectDv2_fS_S_(<2 x float> %fa, <2 x float> %fb, <2 x float> %fc)
  %ch = call <3 x i8> @_Z9bitselectDv3_cS_S_(<3 x i8> %ca, <3 x i8> %cb, <3 x i8> %cc)
  %i = call i32 @_Z9bitselectiii(i32 %a, i32 %b, i32 %c)
  %uc = call i8 @_Z9bitselecthhh(i8 %u, i8 %u, i8 3)
  %wide = call <16 x i8> @_Z9bitselectDv16_cS_S_(<16 x i8> %w, <16 x i8> %w, <16 x i8> %w)
  %hv = call <3 x half> @_Z9bitselectDv3_DhS_S_(<3 x half> %h, <3 x half> %h, <3 x half> %h)
  ret void
}
)");
  // The char3 case spends two instructions on each operand, %6 to %11, which is why its intrinsic
  // call is %12. The second expected string picks up there, and the pair %8 to %11 is checked only
  // through its use in that call.
  for (const char *Expected : {
           // float2: bit-casts to <2 x i32>, operands b, a, c.
           "%1 = bitcast <2 x float> %fb to <2 x i32>\n"
           "  %2 = bitcast <2 x float> %fa to <2 x i32>\n"
           "  %3 = bitcast <2 x float> %fc to <2 x i32>\n"
           "  %4 = call <2 x i32> @llvm.sarvoth.bitselect.v2i32(<2 x i32> %1, <2 x i32> %2, <2 x i32> %3)\n"
           "  %5 = bitcast <2 x i32> %4 to <2 x float>",
           // char3: widened to four and packed into <2 x i16>, narrowed back.
           "%6 = shufflevector <3 x i8> %cb, <3 x i8> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>\n"
           "  %7 = bitcast <4 x i8> %6 to <2 x i16>",
           "%12 = call <2 x i16> @llvm.sarvoth.bitselect.v2i16(<2 x i16> %7, <2 x i16> %9, <2 x i16> %11)\n"
           "  %13 = bitcast <2 x i16> %12 to <4 x i8>\n"
           "  %14 = shufflevector <4 x i8> %13, <4 x i8> undef, <3 x i32> <i32 0, i32 1, i32 2>",
           // int: unconverted, b, a, c.
           "%15 = call i32 @llvm.sarvoth.bitselect.i32(i32 %b, i32 %a, i32 %c)",
           // uchar: zero-extended to i16, a constant folded.
           "%16 = zext i8 %u to i16\n"
           "  %17 = zext i8 %u to i16\n"
           "  %18 = call i16 @llvm.sarvoth.bitselect.i16(i16 %16, i16 %17, i16 3)\n"
           "  %19 = trunc i16 %18 to i8",
           "call <4 x i32> @llvm.sarvoth.bitselect.v4i32(",
           "call <3 x i16> @llvm.sarvoth.bitselect.v3i16(",
       })
    EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << "\n" << Text;
  EXPECT_EQ(Text.find("call <2 x float> @_Z"), std::string::npos) << Text;
}

TEST(IntrinsicBifsTest, FrexpStoresTheExponentAtThePointersWidth) {
  LLVMContext Context;
  const std::string Text = replaced(Context, R"(
declare float @_Z5frexpfPi(float, i32*)
declare double @_Z5frexpdPi(double, i32*)
declare half @_Z5frexpDhPi(half, i32*)
declare double @_Z5frexpdPl(double, i64*)
declare <2 x float> @_Z5frexpDv2_fPDv2_i(<2 x float>, <2 x i32>*)
define void @k(float %f, double %d, half %h, <2 x float> %v, i32* %p, i64* %q, <2 x i32>* %pv) {
  %1 = call float @_Z5frexpfPi(float %f, i32* %p)
  %2 = call double @_Z5frexpdPi(double %d, i32* %p)
  %3 = call half @_Z5frexpDhPi(half %h, i32* %p)
  %4 = call double @_Z5frexpdPl(double %d, i64* %q)
  %5 = call <2 x float> @_Z5frexpDv2_fPDv2_i(<2 x float> %v, <2 x i32>* %pv)
  ret void
}
)");
  // The numbering runs on across the calls: float uses %1 and %2, the double case starts at %3
  // with frexpm, and a conversion takes one more number. The stores produce no value and take
  // none.
  for (const char *Expected : {
           // float: no cast, a 4-byte store.
           "%1 = call float @llvm.sarvoth.frexpm.f32(float %f)\n"
           "  %2 = call i32 @llvm.sarvoth.frexpe.i32.f32(float %f)\n"
           "  store i32 %2, i32* %p, align 4",
           // double through an int pointer: truncated, the int's alignment.
           "%4 = call i64 @llvm.sarvoth.frexpe.i64.f64(double %d)\n"
           "  %5 = trunc i64 %4 to i32\n"
           "  store i32 %5, i32* %p, align 4",
           // half: sign-extended.
           "%7 = call i16 @llvm.sarvoth.frexpe.i16.f16(half %h)\n"
           "  %8 = sext i16 %7 to i32\n"
           "  store i32 %8, i32* %p, align 4",
           "%10 = call i64 @llvm.sarvoth.frexpe.i64.f64(double %d)\n"
           "  store i64 %10, i64* %q, align 8",
           "%12 = call <2 x i32> @llvm.sarvoth.frexpe.v2i32.v2f32(<2 x float> %v)\n"
           "  store <2 x i32> %12, <2 x i32>* %pv, align 8",
       })
    EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << "\n" << Text;
  EXPECT_EQ(Text.find("call float @_Z"), std::string::npos) << Text;
}

// What a rewrite makes carries the call's location.
TEST(IntrinsicBifsTest, NewInstructionsCarryTheCallsLocation) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, std::string(Layout) + R"(
declare float @_Z5frexpfPi(float, i32*)
declare <2 x float> @_Z9bitselectDv2_fS_S_(<2 x float>, <2 x float>, <2 x float>)
declare float @_Z4sqrtf(float)
define void @k(float %f, i32* %p, <2 x float> %v) !dbg !5 {
  %1 = call float @_Z5frexpfPi(float %f, i32* %p), !dbg !7
  %2 = call <2 x float> @_Z9bitselectDv2_fS_S_(<2 x float> %v, <2 x float> %v, <2 x float> %v), !dbg !7
  %3 = call float @_Z4sqrtf(float %f), !dbg !7
  ret void, !dbg !7
}
!llvm.module.flags = !{!0}
!llvm.dbg.cu = !{!1}
!0 = !{i32 2, !"Debug Info Version", i32 3}
!1 = distinct !DICompileUnit(language: DW_LANG_OpenCL, file: !2, emissionKind: FullDebug)
!2 = !DIFile(filename: "k.cl", directory: "/")
!5 = distinct !DISubprogram(name: "k", scope: !2, file: !2, line: 1, type: !6, unit: !1, spFlags: DISPFlagDefinition)
!6 = !DISubroutineType(types: !{})
!7 = !DILocation(line: 3, column: 5, scope: !5)
)");
  ASSERT_TRUE(M);
  EXPECT_TRUE(replace(*M));
  EXPECT_FALSE(verifyModule(*M, &errs()));
  unsigned Count = 0;
  // k has a single block, so this covers the whole function, the return included.
  for (Instruction &I : M->getFunction("k")->getEntryBlock()) {
    // Stops here, because the line is read from the location next, and an empty location has none.
    ASSERT_TRUE(I.getDebugLoc()) << printedModule(*M);
    EXPECT_EQ(I.getDebugLoc().getLine(), 3u);
    ++Count;
  }
  // Three for frexp (two calls and a store), five for bitselect (three casts in, the call, one
  // cast out), one for sqrt and one for the return. The exact sum also shows that the original
  // calls are gone.
  EXPECT_EQ(Count, 3u + 5u + 1u + 1u) << printedModule(*M);
}

// Covers both ways of naming: the two __sarvoth names are matched unmangled, while the core id is
// found through its mangled form. None of the intrinsics has a type suffix.
TEST(IntrinsicBifsTest, SystemBuiltinsBecomeFixedIntrinsics) {
  LLVMContext Context;
  const std::string Text = replaced(Context, R"(
declare i32 @__sarvoth_get_global_id(i32)
declare void @__sarvoth_barrier()
declare i32 @_Z15zov_get_core_idv()
define i32 @k(i32 %d) {
  %1 = call i32 @__sarvoth_get_global_id(i32 %d)
  call void @__sarvoth_barrier()
  %2 = call i32 @_Z15zov_get_core_idv()
  ret i32 %1
}
)");
  for (const char *Expected : {"%1 = call i32 @llvm.sarvoth.get.global.id(i32 %d)", "call void @llvm.sarvoth.barrier()",
                               "%2 = call i32 @llvm.sarvoth.get.core.id()"})
    EXPECT_NE(Text.find(Expected), std::string::npos) << Expected << "\n" << Text;
}

// Calls the pass does not touch, and declarations an application's IR may
// give with types the intrinsic does not have: the call stays, the IR as it
// was.
TEST(IntrinsicBifsTest, LeavesCallsItCannotReplace) {
  // What names the case in failure messages, and Body is a complete module apart from the layout.
  // In several cases the row is found but the intrinsic does not fit, as with abs_diff on floats
  // or a global id with i64. Those need the pass to decide before it edits anything.
  struct Case {
    const char *What;
    const char *Body;
  } Cases[] = {
      {"a call through a pointer", "define float @k(float (float)* %p, float %x) {\n"
                                   "  %r = call float %p(float %x)\n  ret float %r\n}\n"},
      {"a call through a cast", "declare float @_Z4sqrtf(float)\n"
                                "define float @k(i32 %x) {\n"
                                "  %r = call float bitcast (float (float)* @_Z4sqrtf to float (i32)*)(i32 %x)\n"
                                "  ret float %r\n}\n"},
      {"a name neither mangled nor beginning with __", "declare float @sqrt(float)\n"
                                                       "define float @k(float %x) {\n"
                                                       "  %r = call float @sqrt(float %x)\n  ret float %r\n}\n"},
      {"a built-in without a row", "declare float @_Z3sinf(float)\n"
                                   "define float @k(float %x) {\n"
                                   "  %r = call float @_Z3sinf(float %x)\n  ret float %r\n}\n"},
      {"max of two types", "declare double @_Z3maxif(i32, float)\n"
                           "define double @k(i32 %a, float %b) {\n"
                           "  %r = call double @_Z3maxif(i32 %a, float %b)\n  ret double %r\n}\n"},
      {"abs_diff on floats", "declare float @_Z8abs_diffff(float, float)\n"
                             "define float @k(float %a) {\n"
                             "  %r = call float @_Z8abs_diffff(float %a, float %a)\n  ret float %r\n}\n"},
      {"popcount of a float", "declare float @_Z8popcountf(float)\n"
                              "define float @k(float %a) {\n"
                              "  %r = call float @_Z8popcountf(float %a)\n  ret float %r\n}\n"},
      {"the global id of a long", "declare i64 @__sarvoth_get_global_id(i64)\n"
                                  "define i64 @k(i64 %a) {\n"
                                  "  %r = call i64 @__sarvoth_get_global_id(i64 %a)\n  ret i64 %r\n}\n"},
      {"a broadcast the intrinsic refuses", "declare <4 x float> @_Z3maxDv4_fd(<4 x float>, double)\n"
                                            "define <4 x float> @k(<4 x float> %a, double %b) {\n"
                                            "  %r = call <4 x float> @_Z3maxDv4_fd(<4 x float> %a, double %b)\n"
                                            "  ret <4 x float> %r\n}\n"},
      {"frexp through a float pointer", "declare float @_Z5frexpfPf(float, float*)\n"
                                        "define float @k(float %a, float* %p) {\n"
                                        "  %r = call float @_Z5frexpfPf(float %a, float* %p)\n  ret float %r\n}\n"},
      {"frexp of a mismatched shape", "declare <2 x float> @_Z5frexpDv2_fPi(<2 x float>, i32*)\n"
                                      "define <2 x float> @k(<2 x float> %a, i32* %p) {\n"
                                      "  %r = call <2 x float> @_Z5frexpDv2_fPi(<2 x float> %a, i32* %p)\n"
                                      "  ret <2 x float> %r\n}\n"},
      {"frexp whose exponent intrinsic's name a global holds", "@llvm.sarvoth.frexpe.i32.f32 = external global i8\n"
                                                              "declare float @_Z5frexpfPi(float, i32*)\n"
                                                              "define float @k(float %a, i32* %p) {\n"
                                                              "  %r = call float @_Z5frexpfPi(float %a, i32* %p)\n"
                                                              "  ret float %r\n}\n"},
      {"frexp with one argument", "declare float @_Z5frexpf(float)\n"
                                  "define float @k(float %a) {\n"
                                  "  %r = call float @_Z5frexpf(float %a)\n  ret float %r\n}\n"},
      {"bitselect of five chars", "declare <5 x i8> @_Z9bitselectDv5_cS_S_(<5 x i8>, <5 x i8>, <5 x i8>)\n"
                                  "define <5 x i8> @k(<5 x i8> %a) {\n"
                                  "  %r = call <5 x i8> @_Z9bitselectDv5_cS_S_(<5 x i8> %a, <5 x i8> %a, <5 x i8> %a)\n"
                                  "  ret <5 x i8> %r\n}\n"},
      {"bitselect of pointers", "declare i8* @_Z9bitselectPcS_S_(i8*, i8*, i8*)\n"
                                "define i8* @k(i8* %a) {\n"
                                "  %r = call i8* @_Z9bitselectPcS_S_(i8* %a, i8* %a, i8* %a)\n  ret i8* %r\n}\n"},
      {"clamp of mixed shapes", "declare <2 x i32> @_Z5clampiii(i32, i32, i32)\n"
                                "define <2 x i32> @k(i32 %a) {\n"
                                "  %r = call <2 x i32> @_Z5clampiii(i32 %a, i32 %a, i32 %a)\n  ret <2 x i32> %r\n}\n"},
      {"an intrinsic's name held by a global", "@llvm.sarvoth.maxs.i32 = external global i8\n"
                                               "declare i32 @_Z3maxii(i32, i32)\n"
                                               "define i32 @k(i32 %a) {\n"
                                               "  %r = call i32 @_Z3maxii(i32 %a, i32 %a)\n  ret i32 %r\n}\n"},
      {"LLVM's intrinsic's name held by a function of another type", "declare i32 @llvm.fabs.f32(i32)\n"
                                                                     "declare float @_Z4fabsf(float)\n"
                                                                     "define float @k(float %a) {\n"
                                                                     "  %r = call float @_Z4fabsf(float %a)\n"
                                                                     "  ret float %r\n}\n"},
  };
  for (const Case &C : Cases) {
    LLVMContext Context;
    SMDiagnostic Error;
    std::unique_ptr<Module> M = parseModule(Context, std::string(Layout) + C.Body);
    ASSERT_TRUE(M) << C.What;
    // The whole printed module is compared, not just the call. This catches stray declarations or
    // broadcast instructions, for example a frexpm declaration left behind when the name of the
    // frexpe intrinsic turns out to be taken.
    const std::string Before = printedModule(*M);
    // The pass must also report that nothing changed, since a pass manager relies on that answer.
    EXPECT_FALSE(replace(*M)) << C.What;
    EXPECT_EQ(printedModule(*M), Before) << C.What;
  }
}

TEST(IntrinsicBifsTest, ReportsWhetherACallWasReplaced) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parseModule(Context, std::string(Layout) + R"(
declare i32 @_Z3absi(i32)
define i32 @k(i32 %a) {
  %r = call i32 @_Z3absi(i32 %a)
  %s = call i32 @_Z3absi(i32 %r)
  ret i32 %s
}
)");
  ASSERT_TRUE(M);
  // The second call uses the result of the first, so replacing %r also has to redirect its use in
  // %s.
  EXPECT_TRUE(replace(*M));
  EXPECT_FALSE(replace(*M)) << "a second run finds nothing";
  // The callee stays in the module.
  EXPECT_NE(M->getFunction("_Z3absi"), nullptr);
  // Both calls share one declaration: the second replacement reuses the function that the first
  // one added.
  EXPECT_EQ(M->getFunction("llvm.sarvoth.abs.i32")->getNumUses(), 2u);
  // The name reported by the pass object differs from the one it is registered under, which the
  // next test checks, so neither can stand in for the other.
  EXPECT_EQ(ReplaceIntrinsicBifsPass().getPassName(), "Replace built-in functions supported as LLVM intrinsics");
}

TEST(IntrinsicBifsTest, RegistersUnderItsArgument) {
  PassRegistry &Registry = *PassRegistry::getPassRegistry();
  // Registers the pass explicitly, so the lookup does not depend on another test having done so.
  // The registry is global to the process and finds a pass by the address of its ID, not by the
  // value stored there.
  initializeReplaceIntrinsicBifsPass(Registry);
  const PassInfo *Info = Registry.getPassInfo(&ReplaceIntrinsicBifsPass::ID);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(Info->getPassArgument(), "clcc_replace_bifs_sarvoth");
  EXPECT_EQ(Info->getPassName(), "Replace intrinsic bifs with LLVM intrinsics");
  // Both flags are fixed at registration. The pass rewrites instructions, so it must be listed
  // neither as looking only at the control flow graph nor as an analysis.
  EXPECT_FALSE(Info->isCFGOnlyPass());
  EXPECT_FALSE(Info->isAnalysis());
}

} // namespace

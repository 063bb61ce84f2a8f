//===- ReplaceIntrinsicBifsTable.cpp - Built-in to intrinsic table --------===//
//
// The constant table of the built-ins that become intrinsic calls, and the
// one identifier space of LLVM's and the GPU catalogue's intrinsics: names,
// signature matching and declarations for either.
//
//===----------------------------------------------------------------------===//

#include "clcc/ReplaceIntrinsicBifsPass.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/IR/Module.h"

#include <algorithm>
#include <iterator>

using namespace llvm;

namespace clcc {

namespace {

namespace gpuintr = fext::gpuintr;

// Direct rows all carry UntestedWidths and one identifier, so neither the element type nor its
// width selects anything in the row.
constexpr IntrinsicBifKind Direct = IntrinsicBifKind::Direct;
// The Special rows are bitselect, clamp and frexp, whose columns follow no common pattern. In
// frexp, for instance, the second identifier is frexpe, a different intrinsic and not an unsigned
// variant.
constexpr IntrinsicBifKind Special = IntrinsicBifKind::Special;
// ByType rows list a signed, an unsigned and a third identifier. The third is a floating-point
// intrinsic just for max and min (fmax, fmin); the other ByType rows repeat the signed one there.
constexpr IntrinsicBifKind ByType = IntrinsicBifKind::ByType;
// FloatOnly rows each carry a mask of float widths, such as FloatWidth | DoubleWidth for sqrt, and
// repeat one identifier in all three slots.
constexpr IntrinsicBifKind FloatOnly = IntrinsicBifKind::FloatOnly;

/// A row whose three identifiers are one intrinsic.
constexpr IntrinsicBifEntry one(const char *Name, unsigned Id, IntrinsicBifKind Kind, bool Overloaded,
                                int32_t FloatWidths, bool Broadcast) {
  // The values are positional and must follow the field order of IntrinsicBifEntry. Filling all
  // three slots means that whichever one is picked for a type yields the same intrinsic.
  return {Name, Id, Id, Id, Kind, Overloaded, FloatWidths, Broadcast};
}

// Ordered by name, byte-wise, for the binary search of lookupIntrinsicBif.
constexpr IntrinsicBifEntry IntrinsicBifTable[] = {
    one("__accurate_f32_divide", gpuintr::divide_round_ne, FloatOnly, true, FloatWidth, false),
    one("__fmax_nan", gpuintr::fmax_nan, FloatOnly, true, AnyFloatWidth, false),
    one("__fmin_nan", gpuintr::fmin_nan, FloatOnly, true, AnyFloatWidth, false),
    one("__sarvoth_barrier", gpuintr::barrier, Direct, false, UntestedWidths, false),
    one("__sarvoth_bitfield_reverse", gpuintr::bitfield_reverse, Direct, true, UntestedWidths, false),
    one("__sarvoth_cos_lookup", gpuintr::cos_lookup, Direct, false, UntestedWidths, false),
    one("__sarvoth_fmax", gpuintr::fmax, FloatOnly, true, AnyFloatWidth, false),
    one("__sarvoth_fmin", gpuintr::fmin, FloatOnly, true, AnyFloatWidth, false),
    one("__sarvoth_get_global_id", gpuintr::get_global_id, Direct, false, UntestedWidths, false),
    one("__sarvoth_get_local_id_01", gpuintr::get_local_id_01, Direct, false, UntestedWidths, false),
    one("__sarvoth_get_local_id_2f", gpuintr::get_local_id_2f, Direct, false, UntestedWidths, false),
    one("__sarvoth_get_workgroup_id", gpuintr::get_workgroup_id, Direct, false, UntestedWidths, false),
    one("__sarvoth_idpadd_v4u8", gpuintr::idpadd_v4u8, Direct, false, UntestedWidths, false),
    one("__sarvoth_ldexp", gpuintr::ldexp, FloatOnly, true, HalfWidth | DoubleWidth, false),
    one("__sarvoth_length", gpuintr::length, FloatOnly, true, HalfWidth | FloatWidth, false),
    one("__sarvoth_local_segment_base_address", gpuintr::local_segment_base_address, Direct, false, UntestedWidths, false),
    one("__sarvoth_normalize", gpuintr::normalize, FloatOnly, true, HalfWidth | FloatWidth, false),
    one("__sarvoth_private_segment_base_address", gpuintr::private_segment_base_address, Direct, false, UntestedWidths, false),
    one("__sarvoth_rotate", gpuintr::rotate, Direct, true, UntestedWidths, false),
    one("__sarvoth_sin_lookup", gpuintr::sin_lookup, Direct, false, UntestedWidths, false),
    one("__sarvoth_sqrt_round_ne", gpuintr::sqrt_round_ne, FloatOnly, true, FloatWidth, false),
    one("abs", gpuintr::abs, Direct, true, UntestedWidths, false),
    {"abs_diff", gpuintr::abs_diffs, gpuintr::abs_diffu, gpuintr::abs_diffs, ByType, true, UntestedWidths, false},
    one("acos", gpuintr::acos, FloatOnly, true, FloatWidth, false),
    one("acosh", gpuintr::acosh, FloatOnly, true, FloatWidth, false),
    {"add_sat", gpuintr::add_sats, gpuintr::add_satu, gpuintr::add_sats, ByType, true, UntestedWidths, false},
    one("asin", gpuintr::asin, FloatOnly, true, FloatWidth, false),
    one("asinh", gpuintr::asinh, FloatOnly, true, FloatWidth, false),
    one("atan", gpuintr::atan, FloatOnly, true, FloatWidth, false),
    one("atan2", gpuintr::atan2, FloatOnly, true, FloatWidth, false),
    one("atanh", gpuintr::atanh, FloatOnly, true, FloatWidth, false),
    one("bitselect", gpuintr::bitselect, Special, true, 0, false),
    one("cbrt", gpuintr::cbrt, FloatOnly, true, FloatWidth, false),
    one("ceil", Intrinsic::ceil, FloatOnly, true, AnyFloatWidth, false),
    {"clamp", gpuintr::clamps, gpuintr::clampu, gpuintr::fclamp, Special, true, AnyFloatWidth, true},
    one("clz", gpuintr::clz, Direct, true, UntestedWidths, false),
    one("copysign", gpuintr::copysign, FloatOnly, true, AnyFloatWidth, false),
    one("cosh", gpuintr::cosh, FloatOnly, true, FloatWidth, false),
    one("cospi", gpuintr::cospi, FloatOnly, true, FloatWidth, false),
    one("exp", gpuintr::exp, FloatOnly, true, FloatWidth, false),
    one("exp10", gpuintr::exp10, FloatOnly, true, FloatWidth, false),
    one("exp2", gpuintr::exp2, FloatOnly, true, FloatWidth, false),
    one("expm1", gpuintr::expm1, FloatOnly, true, FloatWidth, false),
    one("fabs", Intrinsic::fabs, FloatOnly, true, AnyFloatWidth, false),
    one("floor", Intrinsic::floor, FloatOnly, true, AnyFloatWidth, false),
    one("fma", Intrinsic::fma, FloatOnly, true, AnyFloatWidth, false),
    one("fmax", gpuintr::fmax, FloatOnly, true, AnyFloatWidth, true),
    one("fmin", gpuintr::fmin, FloatOnly, true, AnyFloatWidth, true),
    {"frexp", gpuintr::frexpm, gpuintr::frexpe, gpuintr::frexpm, Special, true, AnyFloatWidth, false},
    {"hadd", gpuintr::hadds, gpuintr::haddu, gpuintr::hadds, ByType, true, UntestedWidths, false},
    one("half_divide", gpuintr::half_divide, FloatOnly, true, FloatWidth, false),
    one("half_exp", gpuintr::half_exp, FloatOnly, true, FloatWidth, false),
    one("half_exp10", gpuintr::half_exp10, FloatOnly, true, FloatWidth, false),
    one("half_exp2", gpuintr::half_exp2, FloatOnly, true, FloatWidth, false),
    one("half_log", gpuintr::half_log, FloatOnly, true, FloatWidth, false),
    one("half_log10", gpuintr::half_log10, FloatOnly, true, FloatWidth, false),
    one("half_log2", gpuintr::half_log2, FloatOnly, true, FloatWidth, false),
    one("half_recip", gpuintr::half_recip, FloatOnly, true, FloatWidth, false),
    one("half_rsqrt", gpuintr::half_rsqrt, FloatOnly, true, FloatWidth, false),
    one("half_sqrt", gpuintr::half_sqrt, FloatOnly, true, FloatWidth, false),
    one("ilogb", gpuintr::ilogb, FloatOnly, true, AnyFloatWidth, false),
    one("ldexp", gpuintr::ldexp, FloatOnly, true, FloatWidth, true),
    one("log", gpuintr::log, FloatOnly, true, FloatWidth, false),
    one("log10", gpuintr::log10, FloatOnly, true, FloatWidth, false),
    one("log1p", gpuintr::log1p, FloatOnly, true, FloatWidth, false),
    one("log2", gpuintr::log2, FloatOnly, true, FloatWidth, false),
    one("logb", gpuintr::logb, FloatOnly, true, AnyFloatWidth, false),
    one("mad", Intrinsic::fma, FloatOnly, true, AnyFloatWidth, false),
    {"max", gpuintr::maxs, gpuintr::maxu, gpuintr::fmax, ByType, true, UntestedWidths, true},
    {"min", gpuintr::mins, gpuintr::minu, gpuintr::fmin, ByType, true, UntestedWidths, true},
    one("native_cos", gpuintr::cos_fast, FloatOnly, true, FloatWidth, false),
    one("native_divide", gpuintr::divide, FloatOnly, true, FloatWidth, false),
    one("native_exp", gpuintr::exp_fast, FloatOnly, true, FloatWidth, false),
    one("native_exp10", gpuintr::exp10, FloatOnly, true, FloatWidth, false),
    one("native_exp2", gpuintr::exp2, FloatOnly, true, FloatWidth, false),
    one("native_log", gpuintr::log_fast, FloatOnly, true, FloatWidth, false),
    one("native_log10", gpuintr::log10, FloatOnly, true, FloatWidth, false),
    one("native_log2", gpuintr::log2_fast, FloatOnly, true, FloatWidth, false),
    one("native_powr", gpuintr::powr, FloatOnly, true, FloatWidth, false),
    one("native_recip", gpuintr::recip, FloatOnly, true, FloatWidth, false),
    one("native_rsqrt", gpuintr::rsqrt, FloatOnly, true, FloatWidth, false),
    one("native_sin", gpuintr::sin_fast, FloatOnly, true, FloatWidth, false),
    one("native_sqrt", gpuintr::sqrt, FloatOnly, true, FloatWidth, false),
    one("popcount", Intrinsic::ctpop, Direct, true, UntestedWidths, false),
    one("pow", gpuintr::pow, FloatOnly, true, FloatWidth, false),
    one("powr", gpuintr::powr, FloatOnly, true, FloatWidth, false),
    {"rhadd", gpuintr::rhadds, gpuintr::rhaddu, gpuintr::rhadds, ByType, true, UntestedWidths, false},
    one("rint", gpuintr::fround_even, FloatOnly, true, AnyFloatWidth, false),
    one("round", Intrinsic::round, FloatOnly, true, AnyFloatWidth, false),
    one("rsqrt", gpuintr::rsqrt, FloatOnly, true, FloatWidth | DoubleWidth, false),
    one("sinh", gpuintr::sinh, FloatOnly, true, FloatWidth, false),
    one("sinpi", gpuintr::sinpi, FloatOnly, true, FloatWidth, false),
    one("sqrt", gpuintr::sqrt, FloatOnly, true, FloatWidth | DoubleWidth, false),
    {"sub_sat", gpuintr::sub_sats, gpuintr::sub_satu, gpuintr::sub_sats, ByType, true, UntestedWidths, false},
    one("tanh", gpuintr::tanh, FloatOnly, true, FloatWidth, false),
    one("trunc", Intrinsic::trunc, FloatOnly, true, AnyFloatWidth, false),
    one("zov_get_core_id", gpuintr::get_core_id, Direct, false, UntestedWidths, false),
    one("zov_get_sub_group_local_id", gpuintr::get_lane_id, Direct, false, UntestedWidths, false),
};

// Adding or removing a row must change this count too, so a row lost or doubled by accident stops
// the build.
static_assert(std::size(IntrinsicBifTable) == 98, "one row per built-in of the table");

// Compares C strings at compile time, where strcmp cannot be used. It must give the same order as
// StringRef's operator<, since one checks the table and the other searches it.
constexpr bool nameLess(const char *A, const char *B) {
  // Testing just A for its end is enough: if B ends first, its zero byte differs from A's
  // character and stops the loop.
  for (; *A && *A == *B; ++A, ++B) {
  }
  // Plain char may be signed, hence the casts. A prefix sorts first: for "exp" and "exp10" the
  // loop stops at 0 against '1', giving true. Equal names stop at two zeros and give false.
  return static_cast<unsigned char>(*A) < static_cast<unsigned char>(*B);
}

// Comparing neighbours is enough because the order is transitive. The comparison is strict, so a
// repeated name fails just as a misplaced one does.
constexpr bool isOrdered() {
  for (size_t I = 1; I < std::size(IntrinsicBifTable); ++I)
    if (!nameLess(IntrinsicBifTable[I - 1].Name, IntrinsicBifTable[I].Name))
      return false;
  return true;
}
// Without this check a misplaced row would still compile, and the binary search could silently
// miss it or its neighbours. An example of the required order is atan, atan2, atanh, as '2' is
// below 'h'.
static_assert(isOrdered(), "rows ordered by name without repeats");

// Decides which side owns an identifier. LLVM's run from 1 to num_intrinsics - 1, so a catalogue
// identifier must lie outside that range or it would be read as one of LLVM's. Zero,
// not_intrinsic, counts as not upstream.
bool isUpstream(unsigned Id) { return Id != Intrinsic::not_intrinsic && Id < Intrinsic::num_intrinsics; }

} // namespace

// Returns the row whose name equals Name exactly, or null. The row lives in the constant table, so
// the pointer stays valid and the caller owns nothing.
const IntrinsicBifEntry *lookupIntrinsicBif(StringRef Name) {
  const IntrinsicBifEntry *End = std::end(IntrinsicBifTable);
  // Finds the first row whose name is not below Name, which is merely a candidate for the match.
  const IntrinsicBifEntry *Found = std::lower_bound(
      std::begin(IntrinsicBifTable), End, Name,
      [](const IntrinsicBifEntry &Entry, StringRef Key) { return StringRef(Entry.Name) < Key; });
  // The equality test is needed because "exp1" lands on the "exp10" row. End is tested first,
  // since a name sorting after the last row has no row to read.
  return Found != End && Name == Found->Name ? Found : nullptr;
}

// The view refers to static storage and shows the rows in name order.
ArrayRef<IntrinsicBifEntry> getIntrinsicBifTable() { return IntrinsicBifTable; }

// The base name carries no overload suffix: Intrinsic::fma gives "llvm.fma", whatever type it is
// later declared for.
StringRef getIntrinsicBaseName(unsigned Id) {
  if (isUpstream(Id))
    return Intrinsic::getBaseName(Intrinsic::ID(Id));
  return gpuintr::getBaseName(gpuintr::ID(Id));
}

// Tells whether FT fits the intrinsic and collects the types that fill its overloaded slots. For
// Intrinsic::fma, a float function of three floats gives the single entry float. Judge success by
// the return value: an intrinsic without overloads matches with an empty list.
bool matchIntrinsicOverloads(unsigned Id, FunctionType *FT, SmallVectorImpl<Type *> &Overloads) {
  // Matching appends to the list and refers back to earlier entries by position, so types left
  // from a previous use would corrupt the result.
  Overloads.clear();
  if (!FT)
    return false;
  if (!isUpstream(Id))
    return gpuintr::matchSignature(gpuintr::ID(Id), FT, Overloads);
  // Table owns the descriptors that Remaining merely views, so it has to outlive the matching
  // below.
  SmallVector<Intrinsic::IITDescriptor, 8> Table;
  Intrinsic::getIntrinsicInfoTableEntries(Intrinsic::ID(Id), Table);
  ArrayRef<Intrinsic::IITDescriptor> Remaining = Table;
  // The order matters: the signature match consumes the descriptors of the result and parameters
  // from Remaining, and the variadic check examines what is left. That second function returns
  // true on a mismatch, hence no negation.
  if (Intrinsic::matchIntrinsicSignature(FT, Remaining, Overloads) != Intrinsic::MatchIntrinsicTypes_Match ||
      Intrinsic::matchIntrinsicVarArg(FT->isVarArg(), Remaining)) {
    // A match that fails midway may already have recorded some types; callers should not see them.
    Overloads.clear();
    return false;
  }
  return true;
}

// Gives the declaration of the intrinsic for exactly the type FT, reusing one already in M. Null
// means that FT does not fit or, for LLVM's intrinsics, that the name is taken by something else,
// so callers must test the result.
Function *declareIntrinsic(Module &M, unsigned Id, FunctionType *FT) {
  SmallVector<Type *, 4> Overloads;
  if (!matchIntrinsicOverloads(Id, FT, Overloads))
    return nullptr;
  if (!isUpstream(Id))
    return gpuintr::getDeclaration(M, gpuintr::ID(Id), Overloads);
  // LLVM's own declaration helper casts whatever holds the name to a
  // function: look first.
  const auto UpstreamId = Intrinsic::ID(Id);
  // The name looked up includes the overload suffix, such as "llvm.fma.f32" for float, so
  // declarations for different types do not collide.
  if (GlobalValue *Existing = M.getNamedValue(Intrinsic::getName(UpstreamId, Overloads, &M, FT))) {
    auto *F = dyn_cast<Function>(Existing);
    // Function types are unique within a context, so comparing pointers compares the whole
    // signature. A variable or a function of another type under this name yields null.
    return F && F->getFunctionType() == FT ? F : nullptr;
  }
  // Reached just when the name is free, so this adds a new declaration to M.
  return Intrinsic::getDeclaration(&M, UpstreamId, Overloads);
}

} // namespace clcc

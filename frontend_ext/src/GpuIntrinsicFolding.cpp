//===- GpuIntrinsicFolding.cpp - GPU intrinsic calls on constants ---------===//
//
// The scalar folder dispatches on the number and the kind of the operands,
// then on the intrinsic, as the GPU's own evaluation does: floating-point
// operands are brought to the format the operation computes in, the model
// computes a bit pattern, and the pattern becomes a constant of the call's
// type. Integer forms run at the width of their type, up to 64 bits.
//
//===----------------------------------------------------------------------===//

#include "frontend_ext/GpuIntrinsicFolding.h"

#include "cfold.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/Optional.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/PassRegistry.h"

#include <algorithm>
#include <iterator>
#include <cstdint>

using namespace llvm;

namespace fext {
namespace gpuintr {

namespace {

/// The intrinsics the folder knows, in identifier order.
constexpr ID FoldableIntrinsics[] = {
    abs,           abs_diffs,     abs_diffu,    acos,         add_sats,          add_satu,          asin,
    atan,          atan2,         bitfield_extracts, bitfield_extractu, bitfield_insert, bitfield_reverse, cbrt,
    clamps,        clampu,        clz,          clz_m1,       copysign,          cos_fast,          cos_gles,
    cospi,         exp_fast,      exp2,         exp2_fast,    fclamp,            fma_round_down,    fma_round_ne,
    fma_round_tz,  fma_round_up,  fmax,         fmax_nan,     fmin,              fmin_nan,          fptosi_down,
    fptosi_te,     fptosi_tz,     fptosi_up,    fptoui_down,  fptoui_te,         fptoui_tz,         fptoui_up,
    fptrunc_down,  fptrunc_sticky, fptrunc_te,  fptrunc_tz,   fptrunc_up,        frexpe,            frexpm,
    fround_even,   hadds,         haddu,        half_exp,     half_exp2,         half_log,          half_log2,
    half_rsqrt,    half_sqrt,     log_fast,     log2_fast,    maxs,              maxu,              mins,
    minu,          pow,           powr,         recip,        recip_fast,        rhadds,            rhaddu,
    rotate,        rsqrt,         rsqrt_fast,   sin_fast,     sin_gles,          sinpi,             sitofp_down,
    sitofp_sticky, sitofp_te,     sitofp_tz,    sitofp_up,    sqrt,              sub_sats,          sub_satu,
    uitofp_down,   uitofp_sticky, uitofp_te,    uitofp_tz,    uitofp_up,
};

// Each element is compared with its successor, so an equal pair fails as well as a descending one.
// Strictness therefore rules out duplicates along with disorder.
constexpr bool isStrictlyAscending(const ID *Begin, const ID *End) {
  for (const ID *I = Begin; I + 1 < End; ++I)
    if (!(I[0] < I[1]))
      return false;
  return true;
}

// Adding or removing an entry means changing this count too, and a new entry has to sit at its
// place in identifier order or the next assertion stops the build.
static_assert(std::size(FoldableIntrinsics) == 89, "the folder knows 89 intrinsics");
static_assert(isStrictlyAscending(std::begin(FoldableIntrinsics), std::end(FoldableIntrinsics)),
              "binary search needs identifier order");

//===----------------------------------------------------------------------===//
// Operands and results
//===----------------------------------------------------------------------===//

enum class Format { Half, Float, Double };

/// The format a floating-point type computes in; None for the types the
/// model has no format for.
Optional<Format> formatOf(const Type *Ty) {
  // Only the three scalar types match. Vectors, integers and floating-point types such as bfloat
  // or fp128 reach the None at the end, which callers turn into "do not fold".
  if (Ty->isHalfTy())
    return Format::Half;
  if (Ty->isFloatTy())
    return Format::Float;
  if (Ty->isDoubleTy())
    return Format::Double;
  return None;
}

/// A bit pattern of one of the model's formats.
struct Pattern {
  Format Fmt;
  // The pattern sits in the low 16, 32 or 64 bits, as Fmt says, with zeros above it.
  uint64_t Bits;
};

// The mask drops whatever a model leaves above bit 15, so the value fits the 16-bit APInt that
// makeFP builds from it.
Pattern half(uint32_t Bits) { return {Format::Half, Bits & 0xffffu}; }
Pattern single(uint32_t Bits) { return {Format::Float, Bits}; }
Pattern dbl(uint64_t Bits) { return {Format::Double, Bits}; }

// getZExtValue needs a value of at most 64 bits, so this is for half, float and double constants
// only. constantFoldScalarCall admits no others.
uint64_t bitsOf(const ConstantFP &C) { return C.getValueAPF().bitcastToAPInt().getZExtValue(); }

/// The constant's exact value in double precision (every half and float
/// value has one).
uint64_t exactDouble(const ConstantFP &C) {
  // A double's own bits are returned without a conversion, so a NaN payload comes through
  // unchanged.
  if (C.getType()->isDoubleTy())
    return bitsOf(C);
  APFloat Value = C.getValueAPF();
  bool LosesInfo = false;
  // Widening to double is exact, so the rounding mode has no influence here. LosesInfo is there
  // because convert demands it, and is not read.
  Value.convert(APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &LosesInfo);
  return Value.bitcastToAPInt().getZExtValue();
}

// An operand of the computing format is taken as it is; another is rounded
// to nearest even from its exact value, by the model.
uint32_t toHalf(const ConstantFP &C) {
  // Going through the exact double means the operand is rounded once. A float 1.0 (0x3F800000)
  // becomes the double 0x3FF0000000000000 and then the half 0x3C00.
  return C.getType()->isHalfTy() ? uint32_t(bitsOf(C)) : cfold_f64_to_f16(exactDouble(C), CFOLD_ROUND_TE);
}
uint32_t toFloat(const ConstantFP &C) {
  return C.getType()->isFloatTy() ? uint32_t(bitsOf(C)) : cfold_f64_to_f32(exactDouble(C), CFOLD_ROUND_TE);
}
uint64_t toDouble(const ConstantFP &C) { return exactDouble(C); }

/// A pattern as a constant of the floating-point type Ty: exact when the
/// formats agree; otherwise a half pattern is widened to float by the model
/// and the value rounded to Ty to nearest even, as LLVM converts constants.
Constant *makeFP(Type *Ty, Pattern P) {
  // The dereference relies on Ty having a format. Callers establish this with formatOf before they
  // get here.
  Format Target = *formatOf(Ty);
  // The zero is only an initial value, since both branches below overwrite it.
  APFloat Value = APFloat::getZero(Ty->getFltSemantics());
  if (P.Fmt == Target) {
    // Equal formats copy the bits as they are, which keeps the sign of zero and NaN payloads. The
    // APInt must have exactly the width of the type.
    Value = APFloat(Ty->getFltSemantics(), APInt(Ty->getPrimitiveSizeInBits(), P.Bits));
  } else {
    // This is the path of results computed in another format than the call's type, for instance a
    // float model serving a half or double call. A float 0x3F800000 for a half call is read as a
    // single and then converted to 0x3C00.
    Value = P.Fmt == Format::Double
                ? APFloat(APFloat::IEEEdouble(), APInt(64, P.Bits))
                : APFloat(APFloat::IEEEsingle(),
                          APInt(32, P.Fmt == Format::Half ? cfold_f16_to_f32(uint32_t(P.Bits)) : P.Bits));
    bool LosesInfo = false;
    Value.convert(Ty->getFltSemantics(), APFloat::rmNearestTiesToEven, &LosesInfo);
  }
  return ConstantFP::get(Ty->getContext(), Value);
}

// An absent pattern becomes a null constant, the signal for "not folded" that travels up to the
// pass.
Constant *makeFP(Type *Ty, Optional<Pattern> P) { return P ? makeFP(Ty, *P) : nullptr; }

/// The low bits of Value as a constant of the integer type Ty.
Constant *makeInt(Type *Ty, uint64_t Value) { return ConstantInt::get(cast<IntegerType>(Ty), Value); }

// Value may be narrower or wider than Ty but must fit in 64 bits for getZExtValue.
Constant *makeInt(Type *Ty, const APInt &Value) { return makeInt(Ty, Value.getZExtValue()); }

// The limit of 64 bits is what lets the folders below call getSExtValue and getZExtValue on
// operands, and pass results around as uint64_t.
bool isModelInteger(const Type *Ty) { return Ty->isIntegerTy() && Ty->getIntegerBitWidth() <= 64; }

/// The rounding mode a conversion's or fused multiply-add's name spells.
cfold_rounding_mode roundingMode(ID Id) {
  // The default covers the _te forms and fma_round_ne. It also answers for intrinsics that have no
  // rounding mode, because callers ask before they switch on the intrinsic; those cases then
  // ignore the answer.
  switch (Id) {
  case fptosi_up: case fptoui_up: case fptrunc_up: case sitofp_up: case uitofp_up: case fma_round_up:
    return CFOLD_ROUND_UP;
  case fptosi_down: case fptoui_down: case fptrunc_down: case sitofp_down: case uitofp_down: case fma_round_down:
    return CFOLD_ROUND_DOWN;
  case fptosi_tz: case fptoui_tz: case fptrunc_tz: case sitofp_tz: case uitofp_tz: case fma_round_tz:
    return CFOLD_ROUND_TZ;
  default:
    return CFOLD_ROUND_TE;
  }
}

//===----------------------------------------------------------------------===//
// One floating-point operand
//===----------------------------------------------------------------------===//

/// The float models that serve every floating-point result type.
using FloatModel = uint32_t (*)(uint32_t);

FloatModel floatModel(ID Id) {
  using namespace cfold_llvm;
  // A null result means that the intrinsic has no entry here and foldUnaryFP has to look further.
  // The lambdas capture nothing, so they convert to plain function pointers while fixing the
  // model's second argument.
  switch (Id) {
  case half_exp: return cfold_model_half_exp_f32;
  case exp_fast: return cfold_model_exp_fast_f32;
  case half_exp2: return cfold_model_half_exp2_f32;
  case exp2: return cfold_model_exp2_f32;
  case half_log: return cfold_model_half_log_f32;
  case log_fast: return cfold_model_log_fast_f32;
  case half_log2: return cfold_model_half_log2_f32;
  case half_rsqrt: return cfold_model_half_rsqrt_f32;
  case half_sqrt: return cfold_model_half_sqrt_f32;
  case cbrt: return cfold_model_cbrt_f32;
  case cospi: return cfold_model_cospi_f32;
  case sinpi: return cfold_model_sinpi_f32;
  case sin_fast: return [](uint32_t X) { return cfold_model_sin_f32(X, false); };
  case sin_gles: return [](uint32_t X) { return cfold_model_sin_f32(X, true); };
  case cos_fast: return [](uint32_t X) { return cfold_model_cos_f32(X, false); };
  case cos_gles: return [](uint32_t X) { return cfold_model_cos_f32(X, true); };
  case asin: return cfold_model_asin_f32;
  case acos: return cfold_model_acos_f32;
  case atan: return cfold_model_atan_f32;
  default: return nullptr;
  }
}

/// Conversions to integers: the width of the result chooses the format.
Optional<uint64_t> foldToInteger(ID Id, unsigned Width, const ConstantFP &X) {
  // An operand in another format is first brought to the one the width selects, to nearest even,
  // and only then converted with Mode. For a 32-bit result the double 16777217.0 becomes the float
  // 16777216.0 before the conversion sees it.
  const cfold_rounding_mode Mode = roundingMode(Id);
  switch (Id) {
  case fptosi_up: case fptosi_down: case fptosi_tz: case fptosi_te:
    switch (Width) {
    // The signed result is sign-extended to 64 bits and makeInt later keeps the low ones: -1
    // travels as all ones and ends as 0xFFFF in an i16.
    case 16: return uint64_t(int64_t(cfold_f16_to_s16(toHalf(X), Mode)));
    case 32: return uint64_t(int64_t(cfold_f32_to_s32(toFloat(X), Mode)));
    case 64: return uint64_t(cfold_f64_to_s64(toDouble(X), Mode));
    default: return None;
    }
  // The unsigned forms are zero-extended instead. As above, widths other than 16, 32 and 64 are
  // not folded.
  case fptoui_up: case fptoui_down: case fptoui_tz: case fptoui_te:
    switch (Width) {
    case 16: return uint64_t(cfold_f16_to_u16(toHalf(X), Mode));
    case 32: return uint64_t(cfold_f32_to_u32(toFloat(X), Mode));
    case 64: return cfold_f64_to_u64(toDouble(X), Mode);
    default: return None;
    }
  case frexpe:
    switch (Width) {
    case 16: return uint64_t(int64_t(cfold_frexpe_f16_to_f32(toHalf(X))));
    case 32: return uint64_t(int64_t(cfold_frexpe_f32(toFloat(X))));
    case 64: return uint64_t(int64_t(cfold_frexpe_f64(toDouble(X))));
    default: return None;
    }
  default:
    return None;
  }
}

// Computes the pattern in whatever format the intrinsic uses, which need not be Result; makeFP
// reconciles the two afterwards. None means there is no model for this pair of intrinsic and
// format.
Optional<Pattern> foldUnaryFP(ID Id, Format Result, const ConstantFP &X, bool Table2) {
  using namespace cfold_llvm;
  // These models run in float whatever Result is, so this test comes before the cases that depend
  // on the format. A half operand is widened first, and makeFP rounds the float result back to
  // half.
  if (FloatModel Model = floatModel(Id))
    return single(Model(toFloat(X)));
  // Only the fptrunc cases with a named rounding read Mode.
  const cfold_rounding_mode Mode = roundingMode(Id);
  switch (Id) {
  case recip:
    if (Result == Format::Half)
      return half(cfold_model_recip_f16(toHalf(X)));
    if (Result == Format::Float)
      return single(cfold_sarvoth_recip_impl(toFloat(X)));
    return None;
  // Table2 selects between variants of the float model only. The half form shares its model with
  // recip and ignores the flag.
  case recip_fast:
    if (Result == Format::Half)
      return half(cfold_model_recip_f16(toHalf(X)));
    if (Result == Format::Float)
      return single(cfold_sarvoth_recip_fast_impl(toFloat(X), Table2));
    return None;
  case rsqrt:
    if (Result == Format::Half)
      return half(cfold_model_rsqrt_f16(toHalf(X)));
    if (Result == Format::Float)
      return single(cfold_sarvoth_rsqrt_impl(toFloat(X)));
    return None;
  // Unlike rsqrt, this form has no half model here, so a half call is left in place.
  case rsqrt_fast:
    if (Result == Format::Float)
      return single(cfold_sarvoth_rsqrt_fast_impl(toFloat(X), Table2));
    return None;
  case sqrt:
    if (Result == Format::Half)
      return half(cfold_model_sqrt_f16(toHalf(X)));
    if (Result == Format::Float)
      return single(cfold_model_sqrt_f32(toFloat(X)));
    return None;
  case exp2_fast:
    if (Result == Format::Float)
      return single(cfold_sarvoth_exp2_fast_impl(toFloat(X), Table2));
    return None;
  case log2_fast:
    if (Result == Format::Float)
      return single(cfold_sarvoth_log2_fast_impl(toFloat(X), Table2));
    return None;
  case fround_even:
    switch (Result) {
    case Format::Half: return half(cfold_round_f16(toHalf(X), CFOLD_ROUND_TE));
    case Format::Float: return single(cfold_round_f32(toFloat(X), CFOLD_ROUND_TE));
    case Format::Double: return dbl(cfold_round_f64(toDouble(X), CFOLD_ROUND_TE));
    }
    return None;
  case frexpm:
    switch (Result) {
    case Format::Half: return half(cfold_frexpm_f16(toHalf(X)));
    case Format::Float: return single(cfold_frexpm_f32(toFloat(X)));
    case Format::Double: return dbl(cfold_frexpm_f64(toDouble(X)));
    }
    return None;
  // The operand's own type is examined first, and its unrounded value goes to the model. Using
  // toHalf or toFloat instead would round to nearest even before Mode had any say.
  case fptrunc_up: case fptrunc_down: case fptrunc_tz: case fptrunc_te:
    if (X.getType()->isFloatTy())
      return half(cfold_f32_to_f16(uint32_t(bitsOf(X)), Mode));
    if (Result == Format::Float)
      return single(cfold_f64_to_f32(toDouble(X), Mode));
    return half(cfold_f64_to_f16(toDouble(X), Mode));
  // The sticky form takes no rounding mode and produces a float pattern. For another result type,
  // makeFP does the remaining conversion to nearest even.
  case fptrunc_sticky:
    return single(cfold_f64_to_f32_sticky(toDouble(X)));
  default:
    return None;
  }
}

Constant *foldUnaryFP(ID Id, Type *Ty, const ConstantFP &X, bool Table2) {
  // Integer results carry no Pattern, so they branch off before formatOf, which would answer None
  // for them.
  if (Ty->isIntegerTy()) {
    Optional<uint64_t> Value = foldToInteger(Id, Ty->getIntegerBitWidth(), X);
    return Value ? makeInt(Ty, *Value) : nullptr;
  }
  Optional<Format> Result = formatOf(Ty);
  return Result ? makeFP(Ty, foldUnaryFP(Id, *Result, X, Table2)) : nullptr;
}

//===----------------------------------------------------------------------===//
// One integer operand
//===----------------------------------------------------------------------===//

Optional<Pattern> foldFromInteger(ID Id, Format Result, const ConstantInt &X) {
  // Both readings of the operand are taken up front: S for the signed conversions, Z for the
  // unsigned ones.
  const int64_t S = X.getSExtValue();
  const uint64_t Z = X.getZExtValue();
  const cfold_rounding_mode Mode = roundingMode(Id);
  switch (Id) {
  case sitofp_up: case sitofp_down: case sitofp_tz: case sitofp_te:
    switch (Result) {
    // The result format also sets how much of the operand is read. For half, the low 16 bits are
    // taken and reinterpreted as signed, so an i32 of 70000 is converted as 4464; for float it is
    // the low 32 bits, and for double all 64.
    case Format::Half: return half(cfold_s32_to_f16(int16_t(uint16_t(S)), Mode));
    case Format::Float: return single(cfold_s32_to_f32(int32_t(uint32_t(S)), Mode));
    case Format::Double: return dbl(cfold_s64_to_f64(S, Mode));
    }
    return None;
  // The operand is cut to the same widths as in the signed forms, but zero-extended: an i16 of
  // 0xFFFF converts as 65535 here and as -1 there.
  case uitofp_up: case uitofp_down: case uitofp_tz: case uitofp_te:
    switch (Result) {
    case Format::Half: return half(cfold_u32_to_f16(uint16_t(Z), Mode));
    case Format::Float: return single(cfold_u32_to_f32(uint32_t(Z), Mode));
    case Format::Double: return dbl(cfold_u64_to_f64(Z, Mode));
    }
    return None;
  // Both sticky forms give a double pattern whatever Result is, and makeFP narrows it if the
  // call's type is smaller.
  case sitofp_sticky:
    return dbl(cfold_s64_to_f64_sticky(S));
  case uitofp_sticky:
    return dbl(cfold_u64_to_f64_sticky(Z));
  default:
    return None;
  }
}

Constant *foldUnaryInt(ID Id, Type *Ty, const ConstantInt &X) {
  // A floating-point result type means a conversion; otherwise the intrinsic stays among integers
  // and the result must fit the 64-bit limit.
  if (Optional<Format> Result = formatOf(Ty))
    return makeFP(Ty, foldFromInteger(Id, *Result, X));
  if (!isModelInteger(Ty))
    return nullptr;
  // V has the operand's width, not the result's, and the bit counts and the reversal below work at
  // that width.
  const APInt &V = X.getValue();
  switch (Id) {
  case abs: {
    // The most negative value is its own magnitude once truncated.
    const int64_t S = X.getSExtValue();
    // Negating in unsigned arithmetic avoids signed overflow for the smallest i64. For an i8 of
    // -128, S is -128, the difference is 128, and its low 8 bits are 0x80, which is -128 again.
    return makeInt(Ty, S < 0 ? 0 - uint64_t(S) : uint64_t(S));
  }
  case clz:
    // Zero has no set bit, so the count is the full width: 32 for an i32.
    return makeInt(Ty, V.countLeadingZeros());
  case clz_m1:
    // Zero gives all ones in the result type, where clz gives the width. For other values the
    // count is the same as for clz.
    return makeInt(Ty, V.isZero() ? ~uint64_t(0) : uint64_t(V.countLeadingZeros()));
  case bitfield_reverse:
    return makeInt(Ty, V.reverseBits());
  default:
    return nullptr;
  }
}

//===----------------------------------------------------------------------===//
// Two operands
//===----------------------------------------------------------------------===//

Constant *foldBinaryInt(ID Id, Type *Ty, const ConstantInt &A, const ConstantInt &B) {
  if (!isModelInteger(Ty))
    return nullptr;
  // The width comes from the result type. Operands of another width are accepted, and the APInts
  // below cut or extend them to W.
  const unsigned W = Ty->getIntegerBitWidth();
  const int64_t SA = A.getSExtValue(), SB = B.getSExtValue();
  const uint64_t ZA = A.getZExtValue(), ZB = B.getZExtValue();
  // The operands at the type's width: the signed forms from the sign-extended
  // values, the unsigned forms from the zero-extended ones.
  const APInt SignedA(W, uint64_t(SA)), SignedB(W, uint64_t(SB));
  const APInt UnsignedA(W, ZA), UnsignedB(W, ZB);
  switch (Id) {
  case abs_diffs:
    // Subtracting the smaller from the larger in unsigned arithmetic cannot overflow. For the i8
    // values -128 and 127 it yields 127 + 128 = 255, stored as 0xFF.
    return makeInt(Ty, SA >= SB ? uint64_t(SA) - uint64_t(SB) : uint64_t(SB) - uint64_t(SA));
  case abs_diffu:
    return makeInt(Ty, ZA >= ZB ? ZA - ZB : ZB - ZA);
  case add_sats:
    // Saturation happens at W bits, which is why the APInts are used and not the 64-bit values: in
    // i8, 100 + 100 gives 127.
    return makeInt(Ty, SignedA.sadd_sat(SignedB));
  case add_satu:
    return makeInt(Ty, UnsignedA.uadd_sat(UnsignedB));
  case sub_sats:
    return makeInt(Ty, SignedA.ssub_sat(SignedB));
  case sub_satu:
    // A difference below zero stops at zero, so 3 - 5 gives 0.
    return makeInt(Ty, UnsignedA.usub_sat(UnsignedB));
  case hadds: case rhadds: {
    // One extra bit holds the sum and the rounding increment: in i8, 127 + 127 + 1 = 255 still
    // fits in 9 signed bits. The arithmetic shift rounds down, so -3 and 0 give -2 for hadds,
    // while rhadds adds one first and gives -1.
    APInt Sum = SignedA.sext(W + 1) + SignedB.sext(W + 1);
    if (Id == rhadds)
      ++Sum;
    return makeInt(Ty, Sum.ashr(1).trunc(W));
  }
  case haddu: case rhaddu: {
    // The carry goes into the extra bit, and a logical shift brings it back down. In i8, 255 and
    // 254 sum to 509, so haddu gives 254 and rhaddu, from 510, gives 255.
    APInt Sum = UnsignedA.zext(W + 1) + UnsignedB.zext(W + 1);
    if (Id == rhaddu)
      ++Sum;
    return makeInt(Ty, Sum.lshr(1).trunc(W));
  }
  // The comparison uses the full 64-bit values, sign-extended for maxs and mins and zero-extended
  // for maxu and minu; only the winner is cut to the result type.
  case maxs:
    return makeInt(Ty, uint64_t(std::max(SA, SB)));
  case mins:
    return makeInt(Ty, uint64_t(std::min(SA, SB)));
  case maxu:
    return makeInt(Ty, std::max(ZA, ZB));
  case minu:
    return makeInt(Ty, std::min(ZA, ZB));
  case rotate:
    // The count is reduced while still 64 bits wide, so the cast to unsigned loses nothing. For
    // i32, a count of 33 rotates by 1 and a count of 32 leaves the value alone.
    return makeInt(Ty, UnsignedA.rotl(unsigned(ZB % W)));
  default:
    return nullptr;
  }
}

Optional<Pattern> foldBinaryFP(ID Id, Format Result, const ConstantFP &A, const ConstantFP &B) {
  using namespace cfold_llvm;
  // The minimum and maximum cases set all three pointers together, so the switch on Result can
  // call whichever it needs. The other cases return before the pointers are used.
  uint32_t (*Half)(uint32_t, uint32_t) = nullptr;
  uint32_t (*Float)(uint32_t, uint32_t) = nullptr;
  uint64_t (*Double)(uint64_t, uint64_t) = nullptr;
  switch (Id) {
  case fmax: Half = cfold_max_f16; Float = cfold_max_f32; Double = cfold_max_f64; break;
  case fmax_nan: Half = cfold_max_nan_f16; Float = cfold_max_nan_f32; Double = cfold_max_nan_f64; break;
  case fmin: Half = cfold_min_f16; Float = cfold_min_f32; Double = cfold_min_f64; break;
  case fmin_nan: Half = cfold_min_nan_f16; Float = cfold_min_nan_f32; Double = cfold_min_nan_f64; break;
  // These compute in float whatever the type.
  case atan2: return single(cfold_model_atan2_f32(toFloat(A), toFloat(B)));
  case pow: return single(cfold_model_pow_f32(toFloat(A), toFloat(B)));
  case powr: return single(cfold_model_powr_f32(toFloat(A), toFloat(B)));
  case copysign: return single(cfold_model_copysign_f32(toFloat(A), toFloat(B)));
  default: return None;
  }
  // Operands are brought to the result's format before the comparison. The pattern therefore
  // already has the format of the call's type, and makeFP copies it unchanged.
  switch (Result) {
  case Format::Half: return half(Half(toHalf(A), toHalf(B)));
  case Format::Float: return single(Float(toFloat(A), toFloat(B)));
  case Format::Double: return dbl(Double(toDouble(A), toDouble(B)));
  }
  return None;
}

//===----------------------------------------------------------------------===//
// Three and four operands
//===----------------------------------------------------------------------===//

Optional<Pattern> foldTernaryFP(ID Id, Format Result, const ConstantFP &A, const ConstantFP &B,
                                const ConstantFP &C) {
  switch (Id) {
  case fma_round_up: case fma_round_down: case fma_round_tz: case fma_round_ne: {
    const cfold_rounding_mode Mode = roundingMode(Id);
    switch (Result) {
    case Format::Half:
      return half(cfold_fma_f16(toHalf(A), toHalf(B), toHalf(C), Mode, CFOLD_PAYLOAD_MUL_F16, CFOLD_PAYLOAD_ADD_F16));
    case Format::Float:
      return single(
          cfold_fma_f32(toFloat(A), toFloat(B), toFloat(C), Mode, CFOLD_PAYLOAD_MUL_F32, CFOLD_PAYLOAD_ADD_F32));
    case Format::Double:
      return dbl(cfold_fma_f64(toDouble(A), toDouble(B), toDouble(C), Mode, CFOLD_PAYLOAD_MUL_F64,
                               CFOLD_PAYLOAD_ADD_F64));
    }
    return None;
  }
  case fclamp:
    // (x, lo, hi): the NaN-ignoring maximum with lo first, then the minimum with hi.
    switch (Result) {
    // The lower bound is the first argument of the maximum and x the second, an order to keep in
    // all three formats. When lo is above hi, the maximum is at least lo, so the minimum returns
    // hi.
    case Format::Half: return half(cfold_min_f16(cfold_max_f16(toHalf(B), toHalf(A)), toHalf(C)));
    case Format::Float: return single(cfold_min_f32(cfold_max_f32(toFloat(B), toFloat(A)), toFloat(C)));
    case Format::Double: return dbl(cfold_min_f64(cfold_max_f64(toDouble(B), toDouble(A)), toDouble(C)));
    }
    return None;
  default:
    return None;
  }
}

/// A bit field of X at the type's width: the count and the offset keep their
/// bits below the width, and a field that reaches the top is what lies
/// above the offset.
APInt extractBitField(const APInt &X, uint64_t Offset, uint64_t Count, bool Signed) {
  const unsigned W = X.getBitWidth();
  if (Count == 0)
    return APInt(W, 0);
  // Masking with W - 1 is a remainder when the width is a power of two: at W = 32 an offset of 33
  // becomes 1.
  Offset &= W - 1;
  Count &= W - 1;
  // A count equal to the width is masked to zero as well, so at W = 32 a count of 32 yields 0 and
  // not the whole value.
  if (Count == 0)
    return APInt(W, 0);
  APInt Field = X;
  unsigned Shift = unsigned(Offset);
  // A field that ends below the top is first shifted left until its highest bit is the top bit,
  // which discards the bits above it and lets ashr copy the field's own sign. With W = 32, offset
  // 8, count 4 and X = 0xF00, the left shift by 20 gives 0xF0000000; shifting right by 28 then
  // gives 0xF unsigned, or -1 signed. Otherwise the field's sign is the top bit of X.
  if (Offset + Count < W) {
    Field = X.shl(unsigned(W - Offset - Count));
    Shift = unsigned(W - Count);
  }
  return Signed ? Field.ashr(Shift) : Field.lshr(Shift);
}

Constant *foldTernaryInt(ID Id, Type *Ty, const ConstantInt &A, const ConstantInt &B, const ConstantInt &C) {
  if (!isModelInteger(Ty))
    return nullptr;
  switch (Id) {
  case clamps:
    // The maximum first, so a lower bound above the upper one yields the upper one.
    return makeInt(Ty, uint64_t(std::min(std::max(A.getSExtValue(), B.getSExtValue()), C.getSExtValue())));
  // As in the signed form, the upper bound wins when the bounds are crossed.
  case clampu:
    return makeInt(Ty, std::min(std::max(A.getZExtValue(), B.getZExtValue()), C.getZExtValue()));
  case bitfield_extracts: case bitfield_extractu:
    // The value is cut to the result's width, while offset and count are passed whole and masked
    // by extractBitField.
    return makeInt(Ty, extractBitField(APInt(Ty->getIntegerBitWidth(), A.getZExtValue()), B.getZExtValue(),
                                       C.getZExtValue(), Id == bitfield_extracts));
  default:
    return nullptr;
  }
}

Constant *foldBitFieldInsert(Type *Ty, ArrayRef<const ConstantInt *> Ops) {
  if (!isModelInteger(Ty))
    return nullptr;
  // Ops holds, in order, the base value, the bits to insert, the offset and the count.
  const unsigned W = Ty->getIntegerBitWidth();
  const APInt Base(W, Ops[0]->getZExtValue()), Insert(W, Ops[1]->getZExtValue());
  // Only the low 32 bits of offset and count matter. They are not wrapped at the width, in
  // contrast to extractBitField.
  const uint32_t Offset = uint32_t(Ops[2]->getZExtValue()), Count = uint32_t(Ops[3]->getZExtValue());
  // getLowBitsSet does not accept more bits than the width, so larger counts take the all-ones
  // mask. A count of zero gives an empty mask and leaves the base as it is.
  APInt Mask = Count >= W ? APInt::getAllOnes(W) : APInt::getLowBitsSet(W, Count);
  // An offset past the top leaves nothing to replace. Returning here also keeps the shifts below
  // within the width.
  if (Offset >= W)
    return makeInt(Ty, Base);
  // Bits shifted past the top vanish, so a field that overhangs is clipped. In i8, with base 0xFF,
  // insert 0x05, offset 6 and count 4, the mask 0x0F becomes 0xC0 and the insert 0x40, giving 0x3F
  // | 0x40 = 0x7F.
  Mask <<= Offset;
  return makeInt(Ty, (Base & ~Mask) | (Insert.shl(Offset) & Mask));
}

//===----------------------------------------------------------------------===//
// The folding pass
//===----------------------------------------------------------------------===//

class GpuIntrinsicFoldPass : public FunctionPass {
public:
  // Inside the class this member hides the intrinsic enumeration of the same name, so the
  // enumeration is written gpuintr::ID here.
  static char ID;
  GpuIntrinsicFoldPass() : FunctionPass(ID) { initializeGpuIntrinsicFoldPass(*PassRegistry::getPassRegistry()); }

  StringRef getPassName() const override { return "Fold GPU intrinsic calls"; }
  // The pass replaces and erases plain calls, which are not terminators, so blocks and edges stay
  // as they were. Folding something that ends a block would break this promise.
  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesCFG(); }
  bool runOnFunction(Function &F) override;

private:
  /// The foldable intrinsic a call calls, or NotGpuIntrinsic; callees are
  /// looked up once per run.
  gpuintr::ID foldableCallee(const CallInst &Call);

  // Callees that cannot be folded are stored too, as NotGpuIntrinsic, so repeated calls to them
  // cost one lookup.
  DenseMap<const Function *, gpuintr::ID> Callees;
};

// LLVM identifies the pass by the address of this variable; its value does not matter.
char GpuIntrinsicFoldPass::ID = 0;

gpuintr::ID GpuIntrinsicFoldPass::foldableCallee(const CallInst &Call) {
  const Function *Callee = Call.getCalledFunction();
  // Indirect calls have no known callee, and a function with a body is ordinary code whatever its
  // name, so neither is looked up.
  if (!Callee || !Callee->isDeclaration())
    return NotGpuIntrinsic;
  // The entry is inserted with the negative answer, and the flag in second tells whether it is
  // new. Only a new entry pays for getIntrinsicID and the binary search.
  auto Known = Callees.try_emplace(Callee, NotGpuIntrinsic);
  if (Known.second) {
    gpuintr::ID Id = getIntrinsicID(Call);
    Known.first->second = canConstantFold(Id) ? Id : NotGpuIntrinsic;
  }
  return Known.first->second;
}

bool GpuIntrinsicFoldPass::runOnFunction(Function &F) {
  // The keys are raw function pointers, which may be stale by the next run: a new function could
  // occupy the address of a deleted one.
  Callees.clear();
  bool Changed = false;
  SmallVector<Constant *, 4> Operands;
  // Definitions before their uses: a call whose operands were folded calls
  // is folded in the same run.
  ReversePostOrderTraversal<Function *> Order(&F);
  for (BasicBlock *BB : Order) {
    // The iterator moves on before the body runs, so erasing the current call does not invalidate
    // it.
    for (Instruction &I : make_early_inc_range(*BB)) {
      auto *Call = dyn_cast<CallInst>(&I);
      if (!Call)
        continue;
      gpuintr::ID Id = foldableCallee(*Call);
      if (Id == NotGpuIntrinsic)
        continue;
      Operands.clear();
      for (Value *Arg : Call->args()) {
        // Undef, poison and constant expressions are Constants as well and pass this test;
        // constantFoldScalarCall turns them down later.
        auto *C = dyn_cast<Constant>(Arg);
        if (!C)
          break;
        Operands.push_back(C);
      }
      // A shorter list means that the loop above stopped at an argument that is not constant.
      if (Operands.size() != Call->arg_size())
        continue;
      Constant *Folded = constantFoldCall(Id, Call->getType(), Operands, hasInstructionTable2(*F.getParent()));
      if (!Folded)
        continue;
      // Uses must be redirected before the call is erased. Later calls then see the constant as
      // their argument and may fold in turn.
      Call->replaceAllUsesWith(Folded);
      Call->eraseFromParent();
      Changed = true;
    }
  }
  return Changed;
}

} // namespace

bool canConstantFold(ID Id) {
  // The search is valid because of the ordering assertion next to the table. An intrinsic missing
  // from the table is not folded, even if a folder below has a case for it.
  return std::binary_search(std::begin(FoldableIntrinsics), std::end(FoldableIntrinsics), Id);
}

bool hasInstructionTable2(const Module &M) {
  const NamedMDNode *Features = M.getNamedMetadata("sarvoth.features");
  if (!Features)
    return false;
  for (const MDNode *Node : Features->operands()) {
    // An empty node has no operand 0 to read. Only the first operand is examined; it may be null
    // or something other than a string, hence the dyn_cast_or_null.
    if (Node->getNumOperands() == 0)
      continue;
    if (const auto *Name = dyn_cast_or_null<MDString>(Node->getOperand(0).get()))
      if (Name->getString() == InstructionTable2Feature)
        return true;
  }
  return false;
}

Constant *constantFoldScalarCall(ID Id, Type *ResultTy, ArrayRef<Constant *> Operands, bool InstructionTable2) {
  // The table is consulted again because this function can be called without going through the
  // pass.
  if (!ResultTy || !canConstantFold(Id))
    return nullptr;
  // The operands must all be floating-point or all integer, in types the models handle. Undef,
  // poison and constant expressions satisfy neither test, so such calls stay as they are.
  const bool AllFP = all_of(Operands, [](const Constant *C) {
    return isa<ConstantFP>(C) && formatOf(C->getType());
  });
  const bool AllInt = all_of(Operands, [](const Constant *C) {
    return isa<ConstantInt>(C) && isModelInteger(C->getType());
  });
  // all_of is true for an empty list, so without the explicit check a call with no operands would
  // count as both kinds.
  if (Operands.empty() || (!AllFP && !AllInt))
    return nullptr;
  // These casts assert the operand's class, so FP may be used only under AllFP and Int only under
  // AllInt.
  auto FP = [&](unsigned I) -> const ConstantFP & { return *cast<ConstantFP>(Operands[I]); };
  auto Int = [&](unsigned I) -> const ConstantInt & { return *cast<ConstantInt>(Operands[I]); };
  Optional<Format> Result = formatOf(ResultTy);

  switch (Operands.size()) {
  case 1:
    // The result type is passed on unchecked, because a single operand may be converted between
    // integer and floating point. The unary folders inspect the type themselves.
    return AllFP ? foldUnaryFP(Id, ResultTy, FP(0), InstructionTable2) : foldUnaryInt(Id, ResultTy, Int(0));
  case 2:
    if (AllInt)
      return foldBinaryInt(Id, ResultTy, Int(0), Int(1));
    // Result is dereferenced below, so a result type without a format must leave here. Two
    // operands of different types are not folded either.
    if (!Result || Operands[0]->getType() != Operands[1]->getType())
      return nullptr;
    return makeFP(ResultTy, foldBinaryFP(Id, *Result, FP(0), FP(1)));
  case 3:
    if (AllInt)
      return foldTernaryInt(Id, ResultTy, Int(0), Int(1), Int(2));
    return Result ? makeFP(ResultTy, foldTernaryFP(Id, *Result, FP(0), FP(1), FP(2))) : nullptr;
  case 4:
    // The braced list lives until the end of this statement, so foldBitFieldInsert may read it but
    // must not keep the reference.
    if (AllInt && Id == bitfield_insert)
      return foldBitFieldInsert(ResultTy, {&Int(0), &Int(1), &Int(2), &Int(3)});
    return nullptr;
  default:
    return nullptr;
  }
}

Constant *constantFoldCall(ID Id, Type *ResultTy, ArrayRef<Constant *> Operands, bool InstructionTable2) {
  // A null type and a scalable vector also take the scalar path, and come back as null from there.
  auto *Vector = dyn_cast_or_null<FixedVectorType>(ResultTy);
  if (!Vector)
    return constantFoldScalarCall(Id, ResultTy, Operands, InstructionTable2);
  SmallVector<Constant *, 16> Lanes;
  SmallVector<Constant *, 4> LaneOperands(Operands.size());
  for (unsigned Lane = 0, E = Vector->getNumElements(); Lane != E; ++Lane) {
    // The result's lane count drives the loop, so lanes that a longer operand has beyond it are
    // not read.
    for (unsigned I = 0; I != Operands.size(); ++I) {
      // A scalar operand has no lanes, and a shorter vector lacks some.
      LaneOperands[I] = isa<FixedVectorType>(Operands[I]->getType()) ? Operands[I]->getAggregateElement(Lane)
                                                                      : nullptr;
      if (!LaneOperands[I])
        return nullptr;
    }
    // One lane that cannot be folded, such as an undef element, abandons the whole vector; no
    // partly folded result is built.
    Constant *Folded = constantFoldScalarCall(Id, Vector->getElementType(), LaneOperands, InstructionTable2);
    if (!Folded)
      return nullptr;
    Lanes.push_back(Folded);
  }
  return ConstantVector::get(Lanes);
}

} // namespace gpuintr

// The caller receives an owning raw pointer, which a legacy pass manager takes over when the pass
// is added.
FunctionPass *createGpuIntrinsicFoldPass() { return new gpuintr::GpuIntrinsicFoldPass(); }

} // namespace fext

namespace llvm {
// INITIALIZE_PASS appends "Pass" to the class name, which already ends in it, hence the doubled
// suffix. The macro defines the function in namespace llvm, so it has to be declared there first.
void initializeGpuIntrinsicFoldPassPass(PassRegistry &Registry);
} // namespace llvm

using fext::gpuintr::GpuIntrinsicFoldPass;
// The macro expands at file scope, where the using-declaration above makes the class name visible.
// The two flags say that the pass does not look only at the CFG and is not an analysis.
INITIALIZE_PASS(GpuIntrinsicFoldPass, "fold-gpu-intrinsics", "Fold GPU intrinsic calls with constant operands", false,
                false)

namespace fext {
// Forwards to the function the macro generates under its doubled name. The pass constructor calls
// this one, so creating a pass also registers it.
void initializeGpuIntrinsicFoldPass(PassRegistry &Registry) { initializeGpuIntrinsicFoldPassPass(Registry); }
} // namespace fext

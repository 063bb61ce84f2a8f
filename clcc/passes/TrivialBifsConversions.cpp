//===- TrivialBifsConversions.cpp - convert_ and as_ built-ins ------------===//
//
// The generic conversion takes a plain IR cast only where the cast's own
// rounding and overflow are what the built-in asks for. On the GPU triples
// the target conversion comes first: it expresses every rounding mode and
// saturation with the GPU's rounding conversions and clamps.
//
//===----------------------------------------------------------------------===//

#include "TrivialBifs.h"

#include "clcc/OpenCLTypes.h"

#include "llvm/IR/Constants.h"

using namespace llvm;

namespace clcc {
namespace trivialbifs {

namespace {

/// What a conversion's name asks for.
struct ConversionNames {
  bool DestinationUnsigned = false;
  bool SourceUnsigned = false;
  bool Saturate = false;
  bool AnyRounding = false;
  bool NearestEven = false;
  bool TowardZero = false;
};

// The name must start with "convert_", since that many characters are dropped unchecked. The
// source's signedness comes from the parameter kind, because LLVM integer types carry none.
// "convert_uchar4_sat_rte" gives an unsigned destination, Saturate, AnyRounding and NearestEven.
ConversionNames analyzeName(const BuiltinName &Name) {
  StringRef Plain = Name.Name;
  StringRef Destination = Plain.drop_front(strlen("convert_"));
  ConversionNames Names;
  Names.DestinationUnsigned = Destination.startswith("u") || Destination == "size_t";
  Names.SourceUnsigned = parameterKind(Name, 0) == 1;
  Names.Saturate = Plain.contains("_sat");
  // "_rt" is the common start of all four rounding suffixes, so AnyRounding together with
  // !NearestEven means toward zero, up or down.
  Names.AnyRounding = Plain.contains("_rt");
  Names.NearestEven = Plain.contains("_rte");
  Names.TowardZero = Plain.contains("_rtz");
  return Names;
}

/// A conversion between numbers of one shape, one argument.
bool isConversionCall(CallInst &Call) {
  // The argument count comes first, since the next line reads operand 0.
  if (Call.arg_size() != 1)
    return false;
  Type *Source = Call.getArgOperand(0)->getType(), *Destination = Call.getType();
  auto IsNumber = [](Type *Ty) { return isIntegerNumber(Ty) || isFloatNumber(Ty); };
  return IsNumber(Source) && IsNumber(Destination) && sameShape(Source, Destination);
}

} // namespace

// Each refusal is decided before an instruction is created. The cases run from equal types through
// integer pairs and mixed pairs to floating pairs, and each relies on the earlier ones having
// returned.
bool rewriteGenericConvert(CallInst &Call, const BuiltinName &Name) {
  if (!isConversionCall(Call))
    return false;
  const ConversionNames Names = analyzeName(Name);
  Value *Argument = Call.getArgOperand(0);
  Type *Source = Argument->getType(), *Destination = Call.getType();
  const bool SignednessDiffers = Names.SourceUnsigned != Names.DestinationUnsigned;
  const unsigned SourceWidth = Source->getScalarSizeInBits(), DestinationWidth = Destination->getScalarSizeInBits();

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  const std::string &CastName = Name.Name;
  if (Source == Destination) {
    // int and uint are the same IR type, so a plain conversion between them is the argument
    // itself. With saturation it needs a clamp: uint 4294967295 must become int 2147483647.
    if (Names.Saturate && SignednessDiffers)
      return false;
    return Rewrite.finish(Argument);
  }
  if (Source->isIntOrIntVectorTy() && Destination->isIntOrIntVectorTy()) {
    // Truncation keeps the low bits, which is right only without saturation. The && keeps the
    // trunc from being created when the name saturates.
    if (DestinationWidth < SourceWidth)
      return !Names.Saturate && Rewrite.finish(B.CreateTrunc(Argument, Destination, CastName));
    // A sign extension would turn char -1 into uint 4294967295 where saturation asks for 0. The
    // test also declines unsigned to wider signed, although those values fit.
    if (Names.Saturate && SignednessDiffers)
      return false;
    // The source's signedness picks the extension, whatever the destination's is: the byte 0xC8
    // becomes 200 from uchar and -56 from char.
    return Rewrite.finish(Names.SourceUnsigned ? B.CreateZExt(Argument, Destination, CastName)
                                               : B.CreateSExt(Argument, Destination, CastName));
  }
  if (Source->isIntOrIntVectorTy()) {
    // The IR cast rounds to nearest even in the default floating-point environment, so only that
    // mode or no suffix can use it.
    if (Names.AnyRounding && !Names.NearestEven)
      return false;
    return Rewrite.finish(Names.SourceUnsigned ? B.CreateUIToFP(Argument, Destination, CastName)
                                               : B.CreateSIToFP(Argument, Destination, CastName));
  }
  if (Destination->isIntOrIntVectorTy()) {
    // fptosi and fptoui round toward zero, and a value out of range gives poison. Saturation and
    // the other rounding modes therefore need another sequence.
    if (Names.Saturate || (Names.AnyRounding && !Names.TowardZero))
      return false;
    return Rewrite.finish(Names.DestinationUnsigned ? B.CreateFPToUI(Argument, Destination, CastName)
                                                    : B.CreateFPToSI(Argument, Destination, CastName));
  }
  if (DestinationWidth < SourceWidth) {
    if (Names.AnyRounding && !Names.NearestEven)
      return false;
    return Rewrite.finish(B.CreateFPTrunc(Argument, Destination, CastName));
  }
  // Widening is exact, so a rounding suffix makes no difference here.
  if (DestinationWidth > SourceWidth)
    return Rewrite.finish(B.CreateFPExt(Argument, Destination, CastName));
  return false;
}

bool rewriteReinterpret(CallInst &Call, const BuiltinName &Name) {
  if (Call.arg_size() != 1)
    return false;
  Value *Argument = Call.getArgOperand(0);
  Type *Source = Argument->getType(), *Destination = Call.getType();
  auto IsNumber = [](Type *Ty) { return isIntegerNumber(Ty) || isFloatNumber(Ty); };
  if (!IsNumber(Source) || !IsNumber(Destination))
    return false;
  const uint64_t SourceBits = Source->getPrimitiveSizeInBits().getFixedSize();
  const uint64_t DestinationBits = Destination->getPrimitiveSizeInBits().getFixedSize();
  const unsigned SourceCount = elementCount(Source), DestinationCount = elementCount(Destination);

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  // Three-element vectors of equal element width meet this test too: float3 and int3 both count 96
  // bits.
  if (SourceBits == DestinationBits)
    return Rewrite.finish(Source == Destination ? Argument : B.CreateBitCast(Argument, Destination, Name.Name));
  if (SourceCount != 3 && DestinationCount != 3)
    return false;
  // Three-element vectors take the room of four.
  Type *DestinationElement = Destination->getScalarType(), *SourceElement = Source->getScalarType();
  // For float4 to int3, 128 source bits equal 4 * 32. The value is cast to four ints and the
  // shuffle keeps the first three.
  if (DestinationCount == 3 && SourceBits == 4 * DestinationElement->getPrimitiveSizeInBits()) {
    Value *Wide = B.CreateBitCast(Argument, FixedVectorType::get(DestinationElement, 4), Name.Name);
    return Rewrite.finish(B.CreateShuffleVector(Wide, UndefValue::get(Wide->getType()), ArrayRef<int>{0, 1, 2}));
  }
  if (SourceCount == 3 && 4 * SourceElement->getPrimitiveSizeInBits() == DestinationBits) {
    // Mask index 3 selects the first element of the second operand, a null vector, so the fourth
    // element is a defined zero. float3 to int4 gives x, y, z, 0.
    Value *Wide = B.CreateShuffleVector(Argument, Constant::getNullValue(Source), ArrayRef<int>{0, 1, 2, 3});
    return Rewrite.finish(B.CreateBitCast(Wide, Destination, Name.Name));
  }
  return false;
}

//===----------------------------------------------------------------------===//
// The target conversion
//===----------------------------------------------------------------------===//

namespace {

// The values are the column indices of ConversionIntrinsics and must keep its order. Sticky has no
// name suffix; it is chosen only by a caller's request.
enum RoundingMode { NearestEven = 0, TowardZero = 1, Up = 2, Down = 3, Sticky = 4 };

// The order is the row order of ConversionIntrinsics.
enum ConversionRow { FloatToSigned, FloatToUnsigned, SignedToFloat, UnsignedToFloat, FloatToFloat };

/// The GPU's rounding conversions by row and mode.
constexpr gpuintr::ID ConversionIntrinsics[5][5] = {
    {gpuintr::fptosi_te, gpuintr::fptosi_tz, gpuintr::fptosi_up, gpuintr::fptosi_down, gpuintr::NotGpuIntrinsic},
    {gpuintr::fptoui_te, gpuintr::fptoui_tz, gpuintr::fptoui_up, gpuintr::fptoui_down, gpuintr::NotGpuIntrinsic},
    {gpuintr::sitofp_te, gpuintr::sitofp_tz, gpuintr::sitofp_up, gpuintr::sitofp_down, gpuintr::sitofp_sticky},
    {gpuintr::uitofp_te, gpuintr::uitofp_tz, gpuintr::uitofp_up, gpuintr::uitofp_down, gpuintr::uitofp_sticky},
    {gpuintr::fptrunc_te, gpuintr::fptrunc_tz, gpuintr::fptrunc_up, gpuintr::fptrunc_down, gpuintr::fptrunc_sticky},
};

/// The working record of one target conversion; value, type, width and
/// signedness follow each intermediate value.
struct ConversionRequest {
  StringRef Name;
  Value *Val = nullptr;
  Type *SourceType = nullptr;
  Type *DestinationType = nullptr;
  unsigned SourceWidth = 0, DestinationWidth = 0;
  unsigned VectorCount = 1;
  bool Narrowing = false, Widening = false;
  bool SourceSigned = true, DestinationSigned = true;
  bool Saturate = false;
  bool NearestDefault = false; ///< floating destination: no "_rt", or "_rte"
  bool ZeroDefault = false;    ///< integer destination: no "_rt", or "_rtz"

  // DestinationWidth must be set before the first call, because both flags are computed from it.
  // SourceSigned is left alone, so a caller that changes the meaning of the value must update it.
  void setValue(Value *V) {
    Val = V;
    SourceType = V->getType();
    SourceWidth = SourceType->getScalarSizeInBits();
    Narrowing = SourceWidth > DestinationWidth;
    Widening = SourceWidth < DestinationWidth;
  }
};

/// The rounding conversion from the request's value to To, named by Id.
Value *convertWith(CallRewrite &Rewrite, gpuintr::ID Id, Value *V, Type *To) {
  // A missing intrinsic gives null, which callers pass up until rewriteTargetConvert declines the
  // call.
  if (Id == gpuintr::NotGpuIntrinsic)
    return nullptr;
  // Only the conversion call itself carries the debug location; it is switched off again for the
  // clamps and casts that follow.
  Rewrite.useCallLocation(true);
  Value *Result = Rewrite.callIntrinsic(Id, {To, V->getType()}, {V});
  Rewrite.useCallLocation(false);
  return Result;
}

/// A splat of an integer constant of V's type.
Constant *integerOf(Type *Ty, const APInt &Value) { return ConstantInt::get(Ty, Value); }

/// max(x, 0) for a signed source, unsigned min(x, 2^(w-1)-1) otherwise.
Value *saturateSameWidth(CallRewrite &Rewrite, Value *V, bool SourceSigned) {
  Type *Ty = V->getType();
  const unsigned Width = Ty->getScalarSizeInBits();
  // One bound is enough for each direction. A signed value can only be too small for the unsigned
  // type, so -5 becomes 0; an unsigned one can only be too large, so 3000000000 becomes
  // 2147483647.
  if (SourceSigned)
    return Rewrite.callIntrinsic(gpuintr::maxs, {Ty}, {V, Constant::getNullValue(Ty)});
  return Rewrite.callIntrinsic(gpuintr::minu, {Ty}, {V, integerOf(Ty, APInt::getSignedMaxValue(Width))});
}

/// Integer to integer of the request's widths; null where the generic
/// conversion's truncation is what the name asks for.
Value *convertInteger(CallRewrite &Rewrite, ConversionRequest &Request) {
  // Three cases follow: narrowing clamps and truncates, widening extends, and equal widths need at
  // most one bound.
  IRBuilderBase &B = Rewrite.builder();
  Value *V = Request.Val;
  Type *Ty = Request.SourceType;
  const unsigned S = Request.SourceWidth, D = Request.DestinationWidth;
  if (S != D && Request.Narrowing) {
    if (!Request.Saturate)
      return nullptr;
    // The destination's range, written in the source width.
    APInt Low = APInt::getZero(S), High;
    if (Request.DestinationSigned)
      High = APInt::getSignedMaxValue(D).zext(S);
    else
      High = APInt::getMaxValue(D).zext(S);
    if (Request.DestinationSigned && Request.SourceSigned)
      Low = APInt::getSignedMinValue(D).sext(S);
    Value *Clamped = Rewrite.callIntrinsic(Request.SourceSigned ? gpuintr::clamps : gpuintr::clampu, {Ty, Ty, Ty},
                                           {V, integerOf(Ty, Low), integerOf(Ty, High)});
    // After the clamp the truncation loses nothing: int 300 to char is first limited to 127.
    return Clamped ? B.CreateTrunc(Clamped, Request.DestinationType) : nullptr;
  }
  if (S != D) {
    // Only signed to wider unsigned can leave the range when widening. The negative value is
    // raised to 0 before the extension, after which sign and zero extension agree.
    if (Request.SourceSigned && Request.Saturate && !Request.DestinationSigned)
      V = saturateSameWidth(Rewrite, V, /*SourceSigned=*/true);
    if (!V)
      return nullptr;
    return Request.SourceSigned ? B.CreateSExt(V, Request.DestinationType)
                                : B.CreateZExt(V, Request.DestinationType);
  }
  if (Request.Saturate && Request.SourceSigned != Request.DestinationSigned)
    return saturateSameWidth(Rewrite, V, Request.SourceSigned);
  // Equal width and shape mean the same IR type, so the value itself already has the call's type.
  return V;
}

/// Floating to narrower floating; null when not narrowing or saturating.
Value *narrowFloat(CallRewrite &Rewrite, ConversionRequest &Request) {
  if (!Request.Narrowing || Request.Saturate)
    return nullptr;
  LLVMContext &Context = Request.SourceType->getContext();
  Value *Result = nullptr;
  // Double to half goes through float. Rounding to nearest twice can go wrong: 1 + 2^-11 + 2^-40
  // would become the tie 1 + 2^-11 in float and then 1 in half, although 1 + 2^-10 is nearer. The
  // nearest modes therefore request the sticky form first; the directed modes can simply be
  // applied twice.
  if (Request.DestinationWidth < 32 && Request.SourceWidth == 64) {
    Type *Float = withElement(Request.SourceType, Type::getFloatTy(Context));
    Result = convertWith(Rewrite,
                         chooseConversionIntrinsic(Request.Name, Request.SourceType, true, Float, true,
                                                   /*Sticky=*/Request.NearestDefault),
                         Request.Val, Float);
    if (!Result)
      return nullptr;
    // The second step must see float as its source type and width.
    Request.setValue(Result);
  }
  // This is the last step, or the only one for double to float and float to half. It rounds as the
  // name says, or to nearest even without a suffix.
  if (Request.DestinationWidth != Request.SourceWidth)
    Result = convertWith(Rewrite,
                         chooseConversionIntrinsic(Request.Name, Request.SourceType, true, Request.DestinationType,
                                                   true, /*Sticky=*/false),
                         Request.Val, Request.DestinationType);
  return Result;
}

// Integers of other widths, such as i1, are declined.
bool isConversionWidth(const Type *Ty) {
  const unsigned Width = Ty->getScalarSizeInBits();
  return Ty->isFPOrFPVectorTy() ? isFloatNumber(Ty) : Width == 8 || Width == 16 || Width == 32 || Width == 64;
}

} // namespace

gpuintr::ID chooseConversionIntrinsic(StringRef Name, Type *From, bool FromSigned, Type *To, bool ToSigned,
                                      bool StickyRequested) {
  // A sticky request overrides the name's suffix. Without either, a floating destination rounds to
  // nearest even and an integer one toward zero, the OpenCL defaults.
  int Mode;
  if (StickyRequested)
    Mode = Sticky;
  else if (Name.contains("_rte"))
    Mode = NearestEven;
  else if (Name.contains("_rtz"))
    Mode = TowardZero;
  else if (Name.contains("_rtp"))
    Mode = Up;
  else if (Name.contains("_rtn"))
    Mode = Down;
  else
    Mode = To->isFPOrFPVectorTy() ? NearestEven : TowardZero;

  ConversionRow Row = FloatToFloat;
  if (From->isFPOrFPVectorTy() && To->isIntOrIntVectorTy())
    Row = ToSigned ? FloatToSigned : FloatToUnsigned;
  else if (From->isIntOrIntVectorTy() && To->isFPOrFPVectorTy())
    Row = FromSigned ? SignedToFloat : UnsignedToFloat;
  // Callers pass at least one floating type. Sticky with an integer destination finds
  // NotGpuIntrinsic, which convertWith turns into null.
  return ConversionIntrinsics[Row][Mode];
}

// Gathers the request once, then takes one of four paths by the kinds of source and destination. A
// null Result from any of them declines the call.
bool rewriteTargetConvert(Function &, CallInst &Call, const BuiltinName &Name, const TrivialBifsOptions &Options) {
  if (!isConversionCall(Call) || !isConversionWidth(Call.getType()) ||
      !isConversionWidth(Call.getArgOperand(0)->getType()))
    return false;
  const ConversionNames Names = analyzeName(Name);
  const bool OnP21 = Options.CoreId == P21CoreId;
  LLVMContext &Context = Call.getContext();

  ConversionRequest Request;
  Request.Name = Name.Name;
  Request.DestinationType = Call.getType();
  Request.DestinationWidth = Request.DestinationType->getScalarSizeInBits();
  Request.VectorCount = elementCount(Request.DestinationType);
  // This comes after DestinationWidth is set, since setValue compares against it.
  Request.setValue(Call.getArgOperand(0));
  Request.SourceSigned = !Names.SourceUnsigned;
  Request.DestinationSigned = !Names.DestinationUnsigned;
  Request.Saturate = Names.Saturate;
  Request.NearestDefault = !Names.AnyRounding || Names.NearestEven;
  Request.ZeroDefault = !Names.AnyRounding || Names.TowardZero;
  Type *Source = Request.SourceType, *Destination = Request.DestinationType;

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  Value *Result = nullptr;
  if (Source->isFPOrFPVectorTy() && Destination->isIntOrIntVectorTy()) {
    // The choice depends only on the name, the type kinds and the destination's signedness, so
    // widening the source below does not change it.
    const gpuintr::ID Id = chooseConversionIntrinsic(Name.Name, Source, Request.SourceSigned, Destination,
                                                     Request.DestinationSigned, false);
    if (Request.Widening) {
      // Half to int goes through float. For a 64-bit destination P21 works from double, while
      // other cores use float, so a float source stays as it is there. The extension is exact and
      // adds no rounding.
      Type *Wider = OnP21 && Request.DestinationWidth != 32 ? Type::getDoubleTy(Context) : Type::getFloatTy(Context);
      Wider = withElement(Source, Wider);
      if (Wider != Source)
        Request.setValue(B.CreateFPExt(Request.Val, Wider));
    }
    // Other cores convert straight to destinations of 32 bits or more. Otherwise the result is an
    // integer of the source's width: float to uchar gives i32 first, and on P21 double to int
    // gives i64 first.
    Type *ResultType = !OnP21 && Request.DestinationWidth >= 32
                           ? Destination
                           : withElement(Source, IntegerType::get(Context, Request.SourceWidth));
    Value *Converted = convertWith(Rewrite, Id, Request.Val, ResultType);
    if (!Converted)
      return false;
    // The GPU's conversion saturates to its result type; the clamp to the
    // destination follows, whatever the name says.
    Request.setValue(Converted);
    // The converted integer has the signedness the intrinsic was chosen for, the destination's.
    // convertInteger then picks the matching clamp and returns a result of equal width unchanged.
    Request.SourceSigned = Request.DestinationSigned;
    // Without this, convertInteger would return null for a result wider than the destination. For
    // uchar, 300.0 becomes 300 in i32, is clamped to 255 and then truncated.
    Request.Saturate = true;
    Result = convertInteger(Rewrite, Request);
  } else if (Source->isFPOrFPVectorTy()) {
    // Widening and equal floating types give null here, which declines the call.
    Result = narrowFloat(Rewrite, Request);
  } else if (Destination->isIntOrIntVectorTy()) {
    Result = convertInteger(Rewrite, Request);
  } else {
    if (Request.Saturate)
      return false;
    // These conversions are exact, so the rounding suffix does not matter: 8 bits fit half's
    // 11-bit significand, 16 bits fit float's 24 and 32 bits fit double's 53.
    if (Request.SourceWidth == 8 || Request.Widening) {
      Result = Request.SourceSigned ? B.CreateSIToFP(Request.Val, Destination, Name.Name)
                                    : B.CreateUIToFP(Request.Val, Destination, Name.Name);
    } else if (Request.Narrowing) {
      // The remaining pairs are 32 or 64 bits to half and 64 bits to float. P21 takes 64-bit
      // integers through double, the rest go through float.
      Type *Intermediate = withElement(
          Source, OnP21 && Request.SourceWidth != 32 ? Type::getDoubleTy(Context) : Type::getFloatTy(Context));
      gpuintr::ID Id = chooseConversionIntrinsic(Name.Name, Source, Request.SourceSigned, Destination,
                                                 Request.DestinationSigned, false);
      // On P21 a 64-bit integer may not fit double's 53 bits and is rounded again afterwards, so
      // the nearest modes take the sticky form first. Other cores round to nearest in float, which
      // is already the final result for a float destination.
      if (Request.SourceWidth == 64 && Request.NearestDefault)
        Id = chooseConversionIntrinsic(Name.Name, Source, Request.SourceSigned, Intermediate, true,
                                       /*Sticky=*/OnP21);
      Result = convertWith(Rewrite, Id, Request.Val, Intermediate);
      if (Result && Intermediate != Destination) {
        // narrowFloat reads the source type and the Narrowing flag, which still describe the
        // integer until this call. From double to half it then adds its own step through float.
        Request.setValue(Result);
        Result = narrowFloat(Rewrite, Request);
      }
    } else {
      // Equal widths, such as int to float or long to double, need one rounding conversion and no
      // intermediate type.
      Result = convertWith(Rewrite,
                           chooseConversionIntrinsic(Name.Name, Source, Request.SourceSigned, Destination,
                                                     Request.DestinationSigned, false),
                           Request.Val, Destination);
    }
  }
  if (!Result)
    return false;
  return Rewrite.finish(Result);
}

} // namespace trivialbifs
} // namespace clcc

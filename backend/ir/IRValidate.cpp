//===- IRValidate.cpp - Validation of the intermediate representation -----===//
//
// Checks, before code generation, that every call of a GPU or LLVM intrinsic
// has operand and result types the back end can lower: value class, scalar
// size and vector length of each checked type, a few constant operands, the
// texture descriptor word and the nesting of the varying-load modifiers; and
// that alias-analysis metadata sits only on calls that support it.
//
// Program binaries carry application IR, so a call may have any number of
// operands of any type: a check never reads an operand that is not there,
// and a missing or non-constant operand the rule needs makes the call
// invalid without a message of its own.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Intrinsics.h"
#include "llvm/Pass.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// What a check demands of a scalar type.
enum class ValueClass { FloatingPoint, Integer, Any };

using ShapeList = ArrayRef<unsigned>;

// Allowed scalar sizes in bits.
const unsigned B3[] = {16, 32, 64};
const unsigned B2[] = {16, 32};
const unsigned B4[] = {8, 16, 32, 64};
// Holds the sizes of B4 in another order. The lists are searched for membership, so the order has
// no effect on the verdict.
const unsigned B4r[] = {64, 32, 16, 8};
const unsigned BW[] = {32, 64};
const unsigned Bits8[] = {8};
const unsigned Bits16[] = {16};
const unsigned Bits32[] = {32};
const unsigned Bits64[] = {64};
// Allowed vector lengths; an empty list allows scalars only.
const unsigned V5[] = {2, 3, 4, 8, 16};
// Adds lengths 6 and 12 to those of V5; the integer and floating-point conversions use it.
const unsigned V7[] = {2, 3, 4, 6, 8, 12, 16};
const unsigned V3[] = {2, 3, 4};
const unsigned V3r[] = {4, 3, 2};
const unsigned V2[] = {2, 4};
const unsigned V612[] = {6, 12};
const unsigned Lanes2[] = {2};
const unsigned Lanes4[] = {4};
const ShapeList Scalars;

/// The parts of a type that the checks look at.
struct Shape {
  // Must stay the first member: the constructor computes Bits from Scalar, and members are
  // initialised in the order of their declaration.
  Type *Scalar;
  unsigned Bits;  ///< 0 for pointers and aggregates
  unsigned Lanes; ///< 0 for a type that is not a vector

  // A <4 x float> gives float, 32 bits and 4 lanes; a plain float gives 0 lanes. A scalable vector
  // counts with its minimum length.
  explicit Shape(Type *T)
      : Scalar(T->getScalarType()), Bits(unsigned(Scalar->getPrimitiveSizeInBits().getKnownMinSize())),
        Lanes(isa<VectorType>(T) ? cast<VectorType>(T)->getElementCount().getKnownMinValue() : 0) {}

  bool isVector() const { return Lanes != 0; }
  /// Both scalars, or vectors of one length.
  bool sameLanes(const Shape &Other) const { return Lanes == Other.Lanes; }
  // Compares sizes and not value classes, so <2 x float> and <2 x i32> have the same shape.
  bool sameShape(const Shape &Other) const { return sameLanes(Other) && Bits == Other.Bits; }
};

// The types wider than 64 bits count as floating point here, but the size lists end at 64, so
// shapeFailure turns them away by size before it asks for the class.
bool isFloatingPoint(const Type *T) {
  return T->isHalfTy() || T->isFloatTy() || T->isDoubleTy() || T->isX86_FP80Ty() || T->isFP128Ty() ||
         T->isPPC_FP128Ty();
}

bool contains(ShapeList List, unsigned Value) { return is_contained(List, Value); }

/// The checks of one call. Messages go to OS; the caller adds the dump of
/// the call and the function's name.
class CallValidator {
public:
  CallValidator(const CallInst &Call, raw_ostream &OS) : Call(Call), OS(OS) {}

  bool checkTypeRule(unsigned Id);
  bool checkAliasMetadata(unsigned Id);

private:
  /// Argument ArgNo, counted from 1; null when the call has fewer.
  const Value *argument(unsigned ArgNo) const {
    // ArgNo is unsigned, so 0 wraps to a huge index and gives null as well. In a call with two
    // arguments, 2 reads index 1 and 3 gives null.
    return ArgNo - 1 < Call.arg_size() ? Call.getArgOperand(ArgNo - 1) : nullptr;
  }
  void dump(const Value &V) {
    V.print(OS);
    OS << '\n';
  }

  // Returns the start of a message, or null when the type is acceptable; the caller appends which
  // operand or result was meant.
  const char *shapeFailure(Type *T, ShapeList Bits, ShapeList Lanes, ValueClass Class) const;
  bool checkResultType(ShapeList Bits, ShapeList Lanes, ValueClass Class, bool Report);
  bool checkArgumentType(ShapeList Bits, ShapeList Lanes, ValueClass Class, unsigned ArgNo, bool Report);
  bool checkAllArgumentTypes(ShapeList Bits, ShapeList Lanes, ValueClass Class);
  bool checkConstantArgumentBelow(unsigned ArgNo, unsigned Limit) const;

  bool checkConversion(ValueClass From, ShapeList FromBits, ShapeList FromLanes, ValueClass To,
                       ShapeList ToBits, ShapeList ToLanes, ArrayRef<std::pair<unsigned, unsigned>> Legal);
  bool checkIntToFPConversion();
  bool checkFPToIntConversion();
  bool checkFPTruncation();
  bool checkTextureCall(bool IsConvergent);
  bool checkVaryingModifiers(bool SingleModifier, bool FlatOnly);

  // The call and the stream are borrowed. A validator serves one call and lives no longer than
  // validateCall.
  const CallInst &Call;
  raw_ostream &OS;
};

// Tests size, then length, then class, and names the first that fails. The size test is also what
// refuses pointers, aggregates and void, since their 0 bits are in no list, even under
// ValueClass::Any.
const char *CallValidator::shapeFailure(Type *T, ShapeList Bits, ShapeList Lanes, ValueClass Class) const {
  Shape S(T);
  if (!contains(Bits, S.Bits))
    return "Illegal bit size: ";
  // The length list applies to vectors alone, so a scalar of a listed size passes with any list,
  // including Lanes4. A vector of one element is still a vector, and as no list holds 1 it is
  // refused.
  if (S.isVector() && !contains(Lanes, S.Lanes))
    return "Illegal vector size:  ";
  if (Class == ValueClass::FloatingPoint && !isFloatingPoint(S.Scalar))
    return "Floating Point was expected: ";
  if (Class == ValueClass::Integer && !S.Scalar->isIntegerTy())
    return "Integer was expected: ";
  return nullptr;
}

bool CallValidator::checkResultType(ShapeList Bits, ShapeList Lanes, ValueClass Class, bool Report) {
  // A call that returns void has 0 bits and fails here with the size message.
  const char *Failure = shapeFailure(Call.getType(), Bits, Lanes, Class);
  if (Failure && Report)
    OS << Failure << "Result\n";
  return !Failure;
}

bool CallValidator::checkArgumentType(ShapeList Bits, ShapeList Lanes, ValueClass Class, unsigned ArgNo,
                                      bool Report) {
  const Value *Arg = argument(ArgNo);
  // Success therefore also proves that the argument exists. Rules in checkTypeRule rely on this
  // when they use argument(1) without a null test after this check.
  if (!Arg)
    return false;
  const char *Failure = shapeFailure(Arg->getType(), Bits, Lanes, Class);
  if (Failure && Report)
    OS << Failure << "Argument " << ArgNo << '\n';
  return !Failure;
}

bool CallValidator::checkAllArgumentTypes(ShapeList Bits, ShapeList Lanes, ValueClass Class) {
  // Each argument is tested on its own. Nothing here compares the arguments with one another or
  // with the result, and a call without arguments passes.
  for (unsigned ArgNo = 1; ArgNo <= Call.arg_size(); ++ArgNo)
    if (!checkArgumentType(Bits, Lanes, Class, ArgNo, /*Report=*/true))
      return false;
  return true;
}

bool CallValidator::checkConstantArgumentBelow(unsigned ArgNo, unsigned Limit) const {
  // The cast gives null both for an absent argument and for one that is not a constant integer.
  const auto *C = dyn_cast_or_null<ConstantInt>(argument(ArgNo));
  // The comparison is unsigned and works at any width: with Limit 3 the values 0, 1 and 2 pass,
  // while an i8 of -1 counts as 255 and fails.
  return C && C->getValue().ult(Limit);
}

// Checks both sides by themselves first, then their lengths against each other, then the pair of
// sizes. The pairs in Legal have the result size first and the argument size second.
bool CallValidator::checkConversion(ValueClass From, ShapeList FromBits, ShapeList FromLanes, ValueClass To,
                                    ShapeList ToBits, ShapeList ToLanes,
                                    ArrayRef<std::pair<unsigned, unsigned>> Legal) {
  // Exactly one operand is required, which also makes the direct getArgOperand(0) below valid.
  if (Call.arg_size() != 1)
    return false;
  if (!checkArgumentType(FromBits, FromLanes, From, 1, /*Report=*/true) ||
      !checkResultType(ToBits, ToLanes, To, /*Report=*/true))
    return false;
  Shape Result(Call.getType()), Arg(Call.getArgOperand(0)->getType());
  if (!Result.sameLanes(Arg)) {
    OS << "Argument and result vector width mismatch: ";
    return false;
  }
  // The separate lists admit each size alone; this lookup is what forbids a wrong combination of
  // two allowed sizes.
  if (!is_contained(Legal, std::make_pair(Result.Bits, Arg.Bits))) {
    OS << "Invalid argument and result type combination: ";
    return false;
  }
  return true;
}

bool CallValidator::checkIntToFPConversion() {
  // The pair {32, 64} allows i64 to float. There is no {64, 32}, so i32 to double is refused,
  // although both sizes are in B3.
  static const std::pair<unsigned, unsigned> Legal[] = {{16, 16}, {32, 32}, {32, 64}, {64, 64}};
  return checkConversion(ValueClass::Integer, B3, V7, ValueClass::FloatingPoint, B3, V7, Legal);
}

bool CallValidator::checkFPToIntConversion() {
  // The integer may be wider than the source: {32, 16} allows half to i32 and {64, 32} float to
  // i64. Narrowing, such as float to i16, is not listed.
  static const std::pair<unsigned, unsigned> Legal[] = {{16, 16}, {32, 16}, {32, 32}, {64, 32}, {64, 64}};
  return checkConversion(ValueClass::FloatingPoint, B3, V7, ValueClass::Integer, B3, V7, Legal);
}

bool CallValidator::checkFPTruncation() {
  // Each step halves the size, float to half or double to float; double straight to half is
  // refused.
  static const std::pair<unsigned, unsigned> Legal[] = {{16, 32}, {32, 64}};
  return checkConversion(ValueClass::FloatingPoint, BW, V5, ValueClass::FloatingPoint, B2, V5, Legal);
}

// Reads the mode of the operation from the descriptor word and holds the call against it: first
// the convergent form, then the number of arguments, then the result type. The first mismatch ends
// the check.
bool CallValidator::checkTextureCall(bool IsConvergent) {
  Optional<TextureDescriptorWord> Word = getTextureDescriptorWord(Call);
  if (!Word)
    return false;
  unsigned Op = Word->operation(), Dim = Word->dimension(), Lod = Word->lodMode();

  // The choice between the two texture intrinsics has to agree with the word in both directions.
  if (IsConvergent != Word->needsConvergentForm()) {
    OS << (IsConvergent ? "Tex is convergent but shouldn't be!\n" : "Tex isn't convergent but should be!\n");
    return false;
  }
  if (Op == 2 || Op == 3) {
    OS << (Op == 2 ? "TextureSp" : "FetchSp") << " operation is not supported yet!\n";
    return false;
  }

  // Five arguments are the fixed part, the rest depend on the mode. The count is signed so that a
  // call with four arguments gives -1, which matches no expected count, instead of a huge unsigned
  // number.
  int Extra = int(Call.arg_size()) - 5;
  // With no extra argument the chain names the specific reason before the general count below is
  // tried; the first condition that holds chooses the message. It also refuses cases that the
  // count would let through: LOD modes 0 to 2 add nothing to Expected, so a count of 0 would fit
  // them.
  if (Extra == 0) {
    const char *Problem = nullptr;
    if (Op == 4 || Op == 6)
      Problem = "Operation is illegal in:\n";
    else if (Op == 7 && Word->texelOffset())
      Problem = "Texel offset requires at least one argument:\n";
    else if (Op == 7 && Word->shadow())
      Problem = "Shadow mapping requires at least one extra argument:\n";
    else if (Word->arrayEnable())
      Problem = "Array enable requries at least one extra argument:\n";
    else if (Dim == 3 && Op != 5)
      Problem = "3D texturing requires an extra argument:\n";
    else if ((Op == 7 && Lod < 3) || (Op != 5 && Op != 7 && Lod < 6))
      Problem = "Lod mode is illegal in:\n";
    if (Problem) {
      OS << Problem;
      dump(Call);
      return false;
    }
  }

  if (Op == 4) {
    // For operation 4 the dimension alone fixes the count: 1 extra for dimension 1, 4 for
    // dimension 3 and 2 for the others.
    int Expected = Dim == 1 ? 1 : Dim == 3 ? 4 : 2;
    if (Extra != Expected) {
      OS << "Should use tex" << Expected << " according to the modifiers:\n";
      dump(Call);
      return false;
    }
  } else if (Op != 5) {
    // Operation 5 has no count check. For the others the count starts from operation and
    // dimension, then the modifiers and the LOD mode add to it. Operation 7 with dimension 3, LOD
    // mode 3 and no modifiers starts at 1 and adds 2, so it needs 3 extras, eight arguments in
    // all.
    int Expected = Op == 6 ? (Dim == 3 ? 2 : 1) : (Op == 7 && Dim == 3 ? 1 : 0);
    Expected += Word->texelOffset() + Word->shadow() + Word->arrayEnable();
    if (Op != 6)
      Expected += Lod == 3 ? 2 : (Lod == 4 || Lod == 5) ? 1 : 0;
    // Dimension 0 needs one argument more than Expected. Having exactly Expected is the case where
    // that one was left out, and it gets its own message.
    if (Extra == Expected && Dim == 0) {
      OS << "Cube-map dimension expects one extra operand\n";
      return false;
    }
    // With Expected at 1, a call of dimension 0 needs 2 extras and any other dimension needs 1.
    bool Fits = (Extra == Expected && Dim != 0) || (Extra == Expected + 1 && Dim == 0);
    if (!Fits) {
      OS << "Should use tex" << Expected << " according to the modifier:\n";
      dump(Call);
      return false;
    }
  }

  // The format field fixes the size of the result, 16 or 32 bits. V2 admits vectors of 2 or 4, and
  // scalars pass as they do with any length list; other format values are refused.
  switch (Word->resultFormat()) {
  case 0:
  case 12:
  case 13:
    return checkResultType(Bits16, V2, ValueClass::FloatingPoint, /*Report=*/true);
  case 4:
  case 14:
  case 15:
    return checkResultType(Bits32, V2, ValueClass::FloatingPoint, /*Report=*/true);
  default:
    OS << "Argument 7 has invalid input:\n";
    dump(Call);
    return false;
  }
}

/// The modifier intrinsic a value calls, or NotGpuIntrinsic.
gpuintr::ID modifierOf(const Value *V) {
  // Accepts null and values that are not calls, for which the result is NotGpuIntrinsic. The
  // callers test the result with !, so that enumerator has to be zero.
  const auto *Call = dyn_cast_or_null<CallInst>(V);
  gpuintr::ID Id = Call ? gpuintr::getIntrinsicID(*Call) : gpuintr::NotGpuIntrinsic;
  return isVaryingModeIntrinsic(Id) ? Id : gpuintr::NotGpuIntrinsic;
}

// The first argument of a varying load is a call of a modifier, whose own first operand is a
// second modifier or, with SingleModifier, undef. The check walks from the outer to the inner
// call. The messages count arguments from 0, whereas argument() counts from 1.
bool CallValidator::checkVaryingModifiers(bool SingleModifier, bool FlatOnly) {
  const Value *First = argument(1);
  if (!First)
    return false;
  gpuintr::ID FirstId = modifierOf(First);
  if (!FirstId) {
    OS << "Argument 0 is expected to be a modifier intrinsic, but was: ";
    dump(*First);
    return false;
  }
  const auto &FirstCall = cast<CallInst>(*First);
  // Null when the modifier call has no operands; each path below handles that before it dumps
  // Second.
  const Value *Second = FirstCall.arg_size() ? FirstCall.getArgOperand(0) : nullptr;

  if (SingleModifier) {
    // The flat modifier passes here whatever its operand is, even with none; the other modifiers
    // need undef.
    if (FirstId == gpuintr::ldvar_flat || isa_and_nonnull<UndefValue>(Second))
      return true;
    if (!Second)
      return false;
    OS << "Argument 0 of argument 0 is expected to be undef, but was: ";
    dump(*Second);
    return false;
  }

  if (!Second)
    return false;
  gpuintr::ID SecondId = modifierOf(Second);
  if (!SecondId) {
    OS << "Argument 0 of argument 0 is expected to be a modifier intrinsic, but was: ";
    dump(*Second);
    return false;
  }
  switch (FirstId) {
  case gpuintr::ldvar_center:
  case gpuintr::ldvar_centroid:
  case gpuintr::ldvar_explicit:
  case gpuintr::ldvar_sample:
    // This comes before the inner modifier is judged, so with FlatOnly a center modifier fails
    // even around a valid perspective one.
    if (FlatOnly) {
      OS << "Only the 'flat' modifier is allowed with ld.svar and ld.uvar: ";
      dump(*Second);
      return false;
    }
    if (SecondId == gpuintr::ldvar_noperspective || SecondId == gpuintr::ldvar_perspective)
      return true;
    break;
  // The flat modifier has its own set of partners: flat around provoking passes, flat around
  // perspective reaches the message at the end.
  case gpuintr::ldvar_flat:
    if (SecondId == gpuintr::ldvar_and || SecondId == gpuintr::ldvar_or || SecondId == gpuintr::ldvar_provoking)
      return true;
    break;
  // A modifier that belongs inside, such as perspective, is refused when it is the outer one,
  // whatever it contains.
  default:
    OS << "First modifier invalid: ";
    dump(*First);
    return false;
  }
  OS << "Second modifier invalid: ";
  dump(*Second);
  return false;
}

// Chooses the rule by intrinsic. LLVM's own numbers and the GPU ones are cases of one switch, so
// the two ranges must not overlap. Where a rule joins checks with &&, the cheaper type checks come
// first and later terms depend on their success.
bool CallValidator::checkTypeRule(unsigned Id) {
  using VC = ValueClass;
  // Silent is for alternatives and for rules that give no reason; a call refused silently is still
  // dumped by runOnFunction.
  const bool Report = true, Silent = false;
  switch (Id) {
  case gpuintr::abs:
  case gpuintr::abs_diffs:
  case gpuintr::abs_diffu:
  case gpuintr::add_sats:
  case gpuintr::add_satu:
  case gpuintr::clamps:
  case gpuintr::clampu:
  case gpuintr::clz:
  case gpuintr::clz_m1:
  case gpuintr::hadds:
  case gpuintr::haddu:
  case gpuintr::maxs:
  case gpuintr::maxu:
  case gpuintr::mins:
  case gpuintr::minu:
  case gpuintr::rhadds:
  case gpuintr::rhaddu:
  case Intrinsic::ctpop:
    return checkAllArgumentTypes(B4, V5, VC::Integer);

  case gpuintr::fclamp:
  case gpuintr::fma_round_down:
  case gpuintr::fma_round_ne:
  case gpuintr::fma_round_tz:
  case gpuintr::fma_round_up:
  case gpuintr::fmax:
  case gpuintr::fmax_nan:
  case gpuintr::fmin:
  case gpuintr::fmin_nan:
  case gpuintr::frexpm:
  case gpuintr::fround_even:
  case gpuintr::logb:
  case gpuintr::copysign:
  case gpuintr::recip:
  case gpuintr::recip_fast:
  case gpuintr::rsqrt:
  case gpuintr::rsqrt_fast:
  case gpuintr::sqrt:
  case Intrinsic::ceil:
  case Intrinsic::fabs:
  case Intrinsic::floor:
  case Intrinsic::fma:
  case Intrinsic::round:
  case Intrinsic::trunc:
    return checkAllArgumentTypes(B3, V5, VC::FloatingPoint);

  // fmul.n and the operations that exist in 32 bits only.
  case gpuintr::fmul_n:
  case gpuintr::acos:
  case gpuintr::acosh:
  case gpuintr::asin:
  case gpuintr::asinh:
  case gpuintr::atan:
  case gpuintr::atan2:
  case gpuintr::atanh:
  case gpuintr::cbrt:
  case gpuintr::cos_fast:
  case gpuintr::cos_gles:
  case gpuintr::cosh:
  case gpuintr::cospi:
  case gpuintr::divide:
  case gpuintr::exp:
  case gpuintr::exp_fast:
  case gpuintr::exp10:
  case gpuintr::exp2:
  case gpuintr::exp2_fast:
  case gpuintr::expm1:
  case gpuintr::half_divide:
  case gpuintr::half_exp:
  case gpuintr::half_exp10:
  case gpuintr::half_exp2:
  case gpuintr::half_log:
  case gpuintr::half_log10:
  case gpuintr::half_log2:
  case gpuintr::half_recip:
  case gpuintr::half_rsqrt:
  case gpuintr::half_sqrt:
  case gpuintr::log:
  case gpuintr::log_fast:
  case gpuintr::log10:
  case gpuintr::log1p:
  case gpuintr::log2:
  case gpuintr::log2_fast:
  case gpuintr::pow:
  case gpuintr::powr:
  case gpuintr::sin_fast:
  case gpuintr::sin_gles:
  case gpuintr::sinh:
  case gpuintr::sinpi:
  case gpuintr::sqrt_round_ne:
  case gpuintr::tanh:
    // The size list holds 32 alone, so a half or double argument to any operation of this group is
    // refused.
    return checkAllArgumentTypes(Bits32, V5, VC::FloatingPoint);

  case gpuintr::sqrt_fast:
  case gpuintr::delta_x_coarse:
  case gpuintr::delta_x_fine:
  case gpuintr::delta_y_coarse:
  case gpuintr::delta_y_fine:
    return checkAllArgumentTypes(B2, V5, VC::FloatingPoint);

  case gpuintr::bitfield_reverse:
    return checkAllArgumentTypes(Bits32, V5, VC::Integer);
  case gpuintr::bitselect:
    return checkAllArgumentTypes(B3, V5, VC::Integer);

  case gpuintr::length:
  case gpuintr::normalize:
    // The rule looks at the result and not at the arguments; vectors of 8 or 16 are not allowed
    // here, unlike in the groups above.
    return checkResultType(B2, V3r, VC::FloatingPoint, Report);

  case gpuintr::atest:
    return checkArgumentType(B2, Scalars, VC::FloatingPoint, 1, Report);
  case gpuintr::atest_mask:
  case gpuintr::atest_mask_override:
    // The two mask forms have the checked value as their second argument, whereas atest has it as
    // its first.
    return checkArgumentType(B2, Scalars, VC::FloatingPoint, 2, Report);
  case gpuintr::blend:
  case gpuintr::blend_d3d:
  case gpuintr::blendshader_blend:
    return checkArgumentType(B2, Lanes4, VC::Any, 1, Report);
  case gpuintr::clper:
    return checkArgumentType(B2, V5, VC::FloatingPoint, 1, Report);

  case gpuintr::bitfield_extracts:
  case gpuintr::bitfield_extractu:
  case gpuintr::bitfield_insert: {
    if (!checkArgumentType(BW, V5, VC::Integer, 1, Report))
      return false;
    // The field operand is the third argument for an insert and the second for an extract. It must
    // be made of i32 whatever the size of the value: a <2 x i64> value goes with a <2 x i32>
    // field.
    const Value *Field = argument(Id == gpuintr::bitfield_insert ? 3 : 2);
    return Field && Field->getType()->getScalarType()->isIntegerTy(32) &&
           Shape(Field->getType()).sameLanes(Shape(argument(1)->getType()));
  }
  case gpuintr::rotate: {
    if (!checkArgumentType(BW, V5, VC::Integer, 1, Report))
      return false;
    // The amount needs the length of the value but may have any integer width, so <2 x i64>
    // rotated by <2 x i8> passes.
    const Value *Amount = argument(2);
    return Amount && Amount->getType()->getScalarType()->isIntegerTy() &&
           Shape(Amount->getType()).sameLanes(Shape(argument(1)->getType()));
  }
  case gpuintr::ldexp:
    // Both operands must agree in size as well as length: double goes with i64, and double with
    // i32 is refused.
    return checkArgumentType(B3, V5, VC::FloatingPoint, 1, Report) &&
           checkArgumentType(B3, V5, VC::Integer, 2, Report) &&
           Shape(argument(1)->getType()).sameShape(Shape(argument(2)->getType()));
  case gpuintr::ilogb:
    // Lengths must agree but sizes need not, so a half argument may give an i32 result. The frexpe
    // rule below is stricter and wants equal sizes too.
    return checkArgumentType(B3, V5, VC::FloatingPoint, 1, Report) &&
           checkResultType(B3, V5, VC::Integer, Report) &&
           Shape(Call.getType()).sameLanes(Shape(argument(1)->getType()));
  case gpuintr::frexpe:
    return checkArgumentType(B3, V5, VC::FloatingPoint, 1, Report) &&
           checkResultType(B3, V5, VC::Integer, Report) &&
           Shape(Call.getType()).sameShape(Shape(argument(1)->getType()));
  case gpuintr::sitofp_sticky:
  case gpuintr::uitofp_sticky:
    // These conversions exist for i64 to double alone, so they do not go through the table of
    // legal pairs.
    return checkArgumentType(Bits64, V5, VC::Integer, 1, Report) &&
           checkResultType(Bits64, V5, VC::FloatingPoint, Report) &&
           Shape(Call.getType()).sameShape(Shape(argument(1)->getType()));

  case gpuintr::sitofp_down:
  case gpuintr::sitofp_te:
  case gpuintr::sitofp_tz:
  case gpuintr::sitofp_up:
  case gpuintr::uitofp_down:
  case gpuintr::uitofp_te:
  case gpuintr::uitofp_tz:
  case gpuintr::uitofp_up:
    return checkIntToFPConversion();
  case gpuintr::fptosi_down:
  case gpuintr::fptosi_te:
  case gpuintr::fptosi_tz:
  case gpuintr::fptosi_up:
  case gpuintr::fptoui_down:
  case gpuintr::fptoui_te:
  case gpuintr::fptoui_tz:
  case gpuintr::fptoui_up:
    return checkFPToIntConversion();
  case gpuintr::fptrunc_down:
  case gpuintr::fptrunc_te:
  case gpuintr::fptrunc_tz:
  case gpuintr::fptrunc_up:
    return checkFPTruncation();

  case gpuintr::texture:
  case gpuintr::texture_conv:
    return checkTextureCall(Id == gpuintr::texture_conv);

  case gpuintr::get_global_id:
  case gpuintr::get_workgroup_id:
    // The index has to be a constant 0, 1 or 2; a value computed at run time is refused.
    return checkConstantArgumentBelow(1, 3);
  case gpuintr::permute_v2i16:
  case gpuintr::permute_v4i8:
    return checkConstantArgumentBelow(1, 8);

  case gpuintr::ld_var:
    // The two flags are SingleModifier and FlatOnly. This load needs the nested pair of modifiers,
    // and the loads below that pass true first take a single one.
    return checkResultType(B2, V3, VC::FloatingPoint, Report) && checkVaryingModifiers(false, false);
  case gpuintr::ld_varw:
    return checkResultType(B2, Scalars, VC::FloatingPoint, Report) && checkVaryingModifiers(true, false);
  case gpuintr::ld_varpointcoord:
    return checkResultType(B2, Lanes2, VC::FloatingPoint, Report) && checkVaryingModifiers(true, false);
  case gpuintr::ld_varz:
    return checkResultType(Bits32, Scalars, VC::FloatingPoint, Report) && checkVaryingModifiers(true, false);
  case gpuintr::ld_svar:
  case gpuintr::ld_uvar:
    // Integer varyings need the nested pair as well, with flat as the outer modifier.
    return checkResultType(Bits32, V3, VC::Integer, Report) && checkVaryingModifiers(false, true);

  case gpuintr::ld_attr:
  case gpuintr::ld_attr_sec:
  case gpuintr::ld_attr_tex:
  case gpuintr::ld_attr_tex_sec:
  case gpuintr::ld_cvt:
    // The first alternative is silent because its failure does not yet refuse the call. When both
    // fail, the message comes from the 64-bit alternative.
    return checkResultType(B2, V3, VC::Any, Silent) || checkResultType(Bits64, Lanes2, VC::Any, Report);
  case gpuintr::ld_attr_auto:
  case gpuintr::ld_attr_auto_sec:
    return checkResultType(Bits32, V3, VC::Integer, Silent);
  case gpuintr::ld_uattr:
  case gpuintr::ld_uattr_sec:
  case gpuintr::ld_uattr_tex:
  case gpuintr::ld_uattr_tex_sec:
    return checkResultType(B2, V3, VC::Integer, Silent);
  case gpuintr::ld_itile_stencil:
    return checkResultType(B2, V3, VC::Integer, Silent) || checkResultType(Bits64, Lanes2, VC::Integer, Silent);
  case gpuintr::ld_tile:
  case gpuintr::ld_tile_depth:
    return checkResultType(B2, V3, VC::Any, Silent) || checkResultType(Bits64, Lanes2, VC::Any, Silent);
  case gpuintr::ld_uniform:
    // Lengths 6 and 12 are allowed for 16-bit elements alone, so <6 x half> passes and <6 x float>
    // does not. The integer form below also allows them for 8 bits.
    return checkResultType(B4r, V5, VC::FloatingPoint, Silent) ||
           checkResultType(Bits16, V612, VC::FloatingPoint, Silent);
  case gpuintr::ld_iuniform:
    return checkResultType(B4r, V5, VC::Integer, Silent) || checkResultType(Bits8, V612, VC::Integer, Silent) ||
           checkResultType(Bits16, V612, VC::Integer, Silent);
  case gpuintr::sib_ld_uattr:
    return checkResultType(Bits32, Lanes4, VC::Integer, Silent);

  case gpuintr::st_cvt:
    // A store is judged by the value it writes, its first argument, under the same sizes and
    // lengths as the matching load.
    return checkArgumentType(B2, V3, VC::Any, 1, Silent) || checkArgumentType(Bits64, Lanes2, VC::Any, 1, Report);
  case gpuintr::st_itile_stencil:
    return checkArgumentType(B2, V3, VC::Integer, 1, Silent) ||
           checkArgumentType(Bits64, Lanes2, VC::Integer, 1, Silent);
  case gpuintr::st_tile:
  case gpuintr::st_tile_depth:
    return checkArgumentType(B2, V3, VC::Any, 1, Silent) || checkArgumentType(Bits64, Lanes2, VC::Any, 1, Silent);

  // A chain of alternatives, each tried when the one before failed. They
  // are tried silently, so that a call one of them accepts leaves no
  // message; when all fail, each writes its reason.
  case gpuintr::private_fadd_rscale: {
    auto Chain = [&](bool Write) {
      return checkResultType(Bits32, V5, VC::FloatingPoint, Write) ||
             checkArgumentType(Bits32, V5, VC::FloatingPoint, 1, Write) ||
             checkArgumentType(Bits32, V5, VC::Integer, 2, Write);
    };
    // The second run repeats the tests that have just failed, so it yields false again and serves
    // to write the reasons.
    return Chain(Silent) || Chain(Report);
  }

  default:
    // Intrinsics without a rule are accepted, including those that neither table knows.
    return true;
  }
}

/// Intrinsics whose calls may carry alias-analysis metadata.
bool acceptsAliasMetadata(unsigned Id) {
  // An intrinsic that is not listed can still carry the metadata if one of its arguments is a
  // pointer, see checkAliasMetadata. An intrinsic that takes no pointer needs an entry here to be
  // allowed it.
  switch (Id) {
  case Intrinsic::memcpy:
  case Intrinsic::memmove:
  case Intrinsic::memset:
  case gpuintr::barrier:
  case gpuintr::discard:
  case gpuintr::atest:
  case gpuintr::atest_mask:
  case gpuintr::atest_mask_override:
  case gpuintr::blend:
  case gpuintr::blend_d3d:
  case gpuintr::blend_d3d_3:
  case gpuintr::blendshader_blend:
  case gpuintr::ld_attr:
  case gpuintr::ld_attr_auto:
  case gpuintr::ld_attr_auto_dtsel:
  case gpuintr::ld_attr_auto_sec:
  case gpuintr::ld_attr_dtsel:
  case gpuintr::ld_attr_sec:
  case gpuintr::ld_attr_tex:
  case gpuintr::ld_attr_tex_dtsel:
  case gpuintr::ld_attr_tex_sec:
  case gpuintr::ld_cvt:
  case gpuintr::ld_itile_stencil:
  case gpuintr::ld_tile:
  case gpuintr::ld_tile_depth:
  case gpuintr::ld_uattr:
  case gpuintr::ld_uattr_dtsel:
  case gpuintr::ld_uattr_sec:
  case gpuintr::ld_uattr_tex:
  case gpuintr::ld_uattr_tex_dtsel:
  case gpuintr::ld_uattr_tex_sec:
  case gpuintr::private_ld_attr_auto_dtselV3:
  case gpuintr::private_ld_attr_auto_secV3:
  case gpuintr::private_ld_attr_autoV3:
  case gpuintr::private_ld_attr_dtselV3:
  case gpuintr::private_ld_attr_secV3:
  case gpuintr::private_ld_attr_tex_dtselV3:
  case gpuintr::private_ld_attr_tex_secV3:
  case gpuintr::private_ld_attr_texV3:
  case gpuintr::private_ld_attrV3:
  case gpuintr::private_ld_cvtV3:
  case gpuintr::private_ld_cvtV3V3:
  case gpuintr::private_ld_itile_stencilV3:
  case gpuintr::private_ld_tile_depthV3:
  case gpuintr::private_ld_tileV3:
  case gpuintr::private_ld_uattr_dtselV3:
  case gpuintr::private_ld_uattr_secV3:
  case gpuintr::private_ld_uattr_tex_dtselV3:
  case gpuintr::private_ld_uattr_tex_secV3:
  case gpuintr::private_ld_uattr_texV3:
  case gpuintr::private_ld_uattrV3:
  case gpuintr::private_st_cvtV3:
  case gpuintr::private_st_cvtV3V3:
  case gpuintr::private_st_itile_stencilV3:
  case gpuintr::private_st_tile_depthV3:
  case gpuintr::private_st_tileV3:
  case gpuintr::s_emit:
  case gpuintr::sib_ld_uattr:
  case gpuintr::st_cvt:
  case gpuintr::st_itile_stencil:
  case gpuintr::st_tile:
  case gpuintr::st_tile_depth:
  case gpuintr::z_emit:
  case gpuintr::zs_emit:
    return true;
  default:
    return false;
  }
}

bool CallValidator::checkAliasMetadata(unsigned Id) {
  // Any one of the three kinds is enough to require the test below; a call with none of them
  // passes.
  if (!Call.getMetadata(LLVMContext::MD_tbaa) && !Call.getMetadata(LLVMContext::MD_alias_scope) &&
      !Call.getMetadata(LLVMContext::MD_noalias))
    return true;
  // The argument itself must be a pointer; a vector of pointers does not count.
  if (acceptsAliasMetadata(Id) ||
      any_of(Call.args(), [](const Use &Arg) { return Arg->getType()->isPointerTy(); }))
    return true;
  // There is no line break, so the dump that runOnFunction writes follows on the same line.
  OS << "AAMDNodes not supported for:";
  return false;
}

// Runs the validator over each instruction of a function and reports the verdict through Result,
// since a function pass's return value tells whether the IR was changed. It reads the IR and
// leaves it alone, hence all analyses stay preserved.
class IRValidate : public FunctionPass {
public:
  // LLVM identifies a pass by the address of this member; its value has no meaning.
  static char ID;

  // Both parameters have defaults because RegisterPass creates the pass with no arguments.
  explicit IRValidate(uint8_t *Result = nullptr, raw_ostream *Errors = nullptr)
      : FunctionPass(ID), Result(Result), Errors(Errors) {}

  StringRef getPassName() const override { return "IR Validation"; }
  void getAnalysisUsage(AnalysisUsage &AU) const override { AU.setPreservesAll(); }
  bool runOnFunction(Function &F) override;

  /// Whether one instruction is acceptable; a rejected call has its reason
  /// written to OS.
  static bool validateCall(const Instruction &I, raw_ostream &OS);

private:
  // Borrowed and may be null; otherwise runOnFunction writes 1 or 0 on each way out.
  uint8_t *Result;
  // Borrowed; null sends the messages to errs().
  raw_ostream *Errors;
};

} // namespace

char IRValidate::ID = 0;
static RegisterPass<IRValidate> Registration("IRValidate", "Validation of the intermediate representation",
                                             /*CFGOnly=*/false, /*is_analysis=*/false);

bool IRValidate::validateCall(const Instruction &I, raw_ostream &OS) {
  const auto *Call = dyn_cast<CallInst>(&I);
  const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
  // Indirect calls have no callee to look up and pass, as do instructions that are not calls and
  // functions whose names do not begin with "llvm.".
  if (!Callee || !Callee->getName().startswith("llvm."))
    return true;
  unsigned Id = Callee->getIntrinsicID();
  // LLVM's own table is asked first; a GPU intrinsic is unknown there and gets its number from the
  // GPU table.
  if (Id == Intrinsic::not_intrinsic)
    Id = gpuintr::getIntrinsicID(*Callee);
  CallValidator Validator(*Call, OS);
  bool Valid = Validator.checkTypeRule(Id);
  // The metadata check stands on the left so that && does not skip it when the type rule has
  // failed; a call that breaks both rules gets both messages.
  return Validator.checkAliasMetadata(Id) && Valid;
}

bool IRValidate::runOnFunction(Function &F) {
  raw_ostream &OS = Errors ? *Errors : errs();
  // The walk ends at the first refused call, so one function yields the report of one call.
  for (const BasicBlock &BB : F)
    for (const Instruction &I : BB)
      if (!validateCall(I, OS)) {
        I.print(OS);
        OS << "\nIn Function: " << F.getName() << '\n';
        if (Result)
          *Result = 0;
        // False means that the function was not modified and is returned for valid functions too.
        return false;
      }
  if (Result)
    *Result = 1;
  return false;
}

FunctionPass *llvm::createIRValidatePass(uint8_t *Result, raw_ostream *Errors) {
  // The caller owns the new pass and normally hands it to a pass manager, which deletes it. Result
  // and Errors have to outlive the pass's runs.
  return new IRValidate(Result, Errors);
}

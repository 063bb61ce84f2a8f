//===- SarvothISelLowering.cpp - Construction of the target lowering ------===//
//
// The register classes of the value types and the action of every generic
// operation on every type.
//
//===----------------------------------------------------------------------===//

#include "SarvothISelLowering.h"

#include "SarvothSubtarget.h"
#include "SarvothValueTypeFilters.h"

#include <cstring>

using namespace llvm;

namespace {

// Deriving the type tables from the register classes walks every vector type
// against every other one and is most of what constructing a lowering costs;
// a target machine builds two lowerings. The tables live in private members
// of TargetLoweringBase, which no member function sets from outside. An
// explicit instantiation may name private members, so each tag below gets a
// pointer to its member through one.
template <typename Tag, typename Tag::Type Member> struct MemberAccess {
  friend typename Tag::Type memberPointer(Tag) { return Member; }
};

constexpr unsigned NumVTs = MVT::VALUETYPE_SIZE;

#define SARVOTH_LOWERING_MEMBER(TagName, MemberType, MemberName)                                  \
  struct TagName {                                                                                 \
    using Type = MemberType TargetLoweringBase::*;                                                 \
    friend Type memberPointer(TagName);                                                            \
  };                                                                                               \
  template struct MemberAccess<TagName, &TargetLoweringBase::MemberName>;

using RegClassTable = const TargetRegisterClass *[NumVTs];
using NumRegistersTable = uint16_t[NumVTs];
using MVTTable = MVT[NumVTs];
using CostTable = uint8_t[NumVTs];

SARVOTH_LOWERING_MEMBER(NumRegistersTag, NumRegistersTable, NumRegistersForVT)
SARVOTH_LOWERING_MEMBER(RegisterTypeTag, MVTTable, RegisterTypeForVT)
SARVOTH_LOWERING_MEMBER(TransformToTypeTag, MVTTable, TransformToType)
SARVOTH_LOWERING_MEMBER(ValueTypeActionsTag, TargetLoweringBase::ValueTypeActionImpl,
                        ValueTypeActions)
SARVOTH_LOWERING_MEMBER(RepRegClassTag, RegClassTable, RepRegClassForVT)
SARVOTH_LOWERING_MEMBER(RepRegClassCostTag, CostTable, RepRegClassCostForVT)
#undef SARVOTH_LOWERING_MEMBER

/// What computeRegisterProperties writes, for every value type.
struct DerivedTypeTables {
  NumRegistersTable NumRegisters;
  MVTTable RegisterType;
  MVTTable TransformToType;
  TargetLoweringBase::ValueTypeActionImpl ValueTypeActions;
  RegClassTable RepRegClass;
  CostTable RepRegClassCost;

  explicit DerivedTypeTables(const TargetLoweringBase &TL) {
    std::memcpy(NumRegisters, TL.*memberPointer(NumRegistersTag()), sizeof(NumRegisters));
    std::memcpy(RegisterType, TL.*memberPointer(RegisterTypeTag()), sizeof(RegisterType));
    std::memcpy(TransformToType, TL.*memberPointer(TransformToTypeTag()), sizeof(TransformToType));
    ValueTypeActions = TL.*memberPointer(ValueTypeActionsTag());
    std::memcpy(RepRegClass, TL.*memberPointer(RepRegClassTag()), sizeof(RepRegClass));
    std::memcpy(RepRegClassCost, TL.*memberPointer(RepRegClassCostTag()), sizeof(RepRegClassCost));
  }

  void copyInto(TargetLoweringBase &TL) const {
    std::memcpy(TL.*memberPointer(NumRegistersTag()), NumRegisters, sizeof(NumRegisters));
    std::memcpy(TL.*memberPointer(RegisterTypeTag()), RegisterType, sizeof(RegisterType));
    std::memcpy(TL.*memberPointer(TransformToTypeTag()), TransformToType, sizeof(TransformToType));
    TL.*memberPointer(ValueTypeActionsTag()) = ValueTypeActions;
    std::memcpy(TL.*memberPointer(RepRegClassTag()), RepRegClass, sizeof(RepRegClass));
    std::memcpy(TL.*memberPointer(RepRegClassCostTag()), RepRegClassCost, sizeof(RepRegClassCost));
  }
};

/// The types that live in registers. LLVM 14 has no v3i8 (and no v3i1): a
/// three-byte vector is widened to v4i8, which shares its register.
const MVT RegisterValueTypes[] = {
    MVT::i8,    MVT::v2i8,  MVT::v4i8,  MVT::v8i8,  MVT::v16i8, MVT::i16,   MVT::v2i16,
    MVT::v3i16, MVT::v4i16, MVT::v8i16, MVT::i32,   MVT::v2i32, MVT::v3i32, MVT::v4i32,
    MVT::i64,   MVT::v2i64, MVT::f16,   MVT::v2f16, MVT::v3f16, MVT::v4f16, MVT::v8f16,
    MVT::f32,   MVT::v2f32, MVT::v3f32, MVT::v4f32, MVT::f64,   MVT::v2f64,
};

/// Vectors wider than any register class, which type legalisation splits.
const MVT WideVectorTypes[] = {
    MVT::v8i32,  MVT::v16i32, MVT::v16i16, MVT::v16i64, MVT::v8i64, MVT::v4i64, MVT::v16f16,
    MVT::v8f32,  MVT::v16f32, MVT::v3f64,  MVT::v4f64,  MVT::v8f64, MVT::v16f64,
};

/// Some types of one list: those that both Take filters accept and Leave
/// does not.
struct TypeSelection {
  ArrayRef<MVT> List;
  const ValueTypeFilter &Take;
  const ValueTypeFilter *AlsoTake = nullptr;
  const ValueTypeFilter *Leave = nullptr;

  bool selects(MVT VT) const {
    return Take.test(VT) && (!AlsoTake || AlsoTake->test(VT)) && (!Leave || !Leave->test(VT));
  }
};

namespace Types {
namespace F = VTFilter;
const TypeSelection AllRegister{RegisterValueTypes, F::Any};
const TypeSelection Scalars{RegisterValueTypes, F::Scalar};
const TypeSelection Vectors{RegisterValueTypes, F::Vector};
const TypeSelection ScalarIntegers{RegisterValueTypes, F::ScalarInteger};
const TypeSelection ScalarFloats{RegisterValueTypes, F::ScalarFloat};
const TypeSelection Integers{RegisterValueTypes, F::Integer};
const TypeSelection Floats{RegisterValueTypes, F::Float};
/// v2i8, v4i8, v2i16: one register, handled natively by most operations.
const TypeSelection PackedIntegerVectors{RegisterValueTypes, F::IntegerVector, &F::Bits8To32};
/// Every integer vector, packed or not.
const TypeSelection AllIntegerVectors{RegisterValueTypes, F::IntegerVector};
/// Integer vectors of 8- or 16-bit elements, packed or not.
const TypeSelection SmallIntegerVectors{RegisterValueTypes, F::SmallIntegerVector};
/// Integer vectors of 32- or 64-bit elements.
const TypeSelection WordIntegerVectors{RegisterValueTypes, F::IntegerVector, nullptr,
                                       &F::SmallIntegerVector};
/// v2f16, the one float vector of a single register.
const TypeSelection PackedHalfVector{RegisterValueTypes, F::HalfVector, &F::Bits8To32};
/// f16 vectors wider than one register.
const TypeSelection WideHalfVectors{RegisterValueTypes, F::HalfVector, nullptr, &F::Bits8To32};
/// Every float vector, v2f16 included.
const TypeSelection AllFloatVectors{RegisterValueTypes, F::FloatVector};
/// Vectors of a single register: v2i8, v4i8, v2i16, v2f16.
const TypeSelection PackedVectors{RegisterValueTypes, F::Vector, &F::Bits8To32};
/// Floating types up to 64 bits: the scalars, v2f16, v3f16, v4f16, v2f32.
const TypeSelection FloatsUpTo64Bits{RegisterValueTypes, F::Float, &F::Bits8To64};
/// Every type of more than 64 bits.
const TypeSelection Above64Bits{RegisterValueTypes, F::Bits65To128};
const TypeSelection Wide{WideVectorTypes, F::Any};
const TypeSelection WideFloats{WideVectorTypes, F::Float};
} // namespace Types

/// Opcodes that the framework has gained since the operation table above was
/// laid out. Those a type can reach are expanded by the framework's generic
/// code, or refused by it when nothing can make them; none is selected as it
/// stands.
const unsigned AddedExpandedOpcodes[] = {
    ISD::ABS,          ISD::ABDS,           ISD::ABDU,           ISD::FSHL,
    ISD::FSHR,         ISD::PARITY,         ISD::SADDSAT,        ISD::UADDSAT,
    ISD::SSUBSAT,      ISD::USUBSAT,        ISD::SSHLSAT,        ISD::USHLSAT,
    ISD::SMULFIX,      ISD::UMULFIX,        ISD::SMULFIXSAT,     ISD::UMULFIXSAT,
    ISD::SDIVFIX,      ISD::UDIVFIX,        ISD::SDIVFIXSAT,     ISD::UDIVFIXSAT,
    ISD::ADDCARRY,     ISD::SUBCARRY,       ISD::SADDO_CARRY,    ISD::SSUBO_CARRY,
    ISD::SETCCCARRY,   ISD::FMINNUM_IEEE,   ISD::FMAXNUM_IEEE,   ISD::FMINIMUM,
    ISD::FMAXIMUM,     ISD::FCANONICALIZE,  ISD::FCBRT,
    ISD::LROUND,       ISD::LLROUND,        ISD::LRINT,          ISD::LLRINT,
    ISD::FP_TO_SINT_SAT, ISD::FP_TO_UINT_SAT, ISD::SPLAT_VECTOR, ISD::SPLAT_VECTOR_PARTS,
    ISD::STEP_VECTOR,  ISD::VECTOR_REVERSE, ISD::VECTOR_SPLICE,  ISD::ATOMIC_LOAD_CLR,
    ISD::ATOMIC_LOAD_FADD, ISD::ATOMIC_LOAD_FSUB, ISD::STRICT_FP16_TO_FP, ISD::STRICT_FP_TO_FP16,
    ISD::VECREDUCE_SEQ_FADD, ISD::VECREDUCE_SEQ_FMUL, ISD::VECREDUCE_FADD, ISD::VECREDUCE_FMUL,
    ISD::VECREDUCE_FMAX, ISD::VECREDUCE_FMIN, ISD::VECREDUCE_ADD, ISD::VECREDUCE_MUL,
    ISD::VECREDUCE_AND, ISD::VECREDUCE_OR,  ISD::VECREDUCE_XOR,  ISD::VECREDUCE_SMAX,
    ISD::VECREDUCE_SMIN, ISD::VECREDUCE_UMAX, ISD::VECREDUCE_UMIN,
#define DAG_INSTRUCTION(Name, NArgs, RoundMode, Intrinsic, DAGNode) ISD::STRICT_##DAGNode,
#define CMP_INSTRUCTION(Name, NArgs, RoundMode, Intrinsic, DAGNode) ISD::STRICT_##DAGNode,
#include "llvm/IR/ConstrainedOps.def"
#define BEGIN_REGISTER_VP_SDNODE(VPSD, ...) ISD::VPSD,
#include "llvm/IR/VPIntrinsics.def"
};

} // namespace

SarvothTargetLowering::SarvothTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST,
                                             TypeTables Tables)
    : TargetLowering(TM), ST(ST) {
  // Each type in the class of its size rounded up to whole registers, class
  // by class.
  for (const TargetRegisterClass *RC : {&Sarvoth::GPRegsRegClass, &Sarvoth::GP64RegsRegClass,
                                        &Sarvoth::GP96RegsRegClass, &Sarvoth::GP128RegsRegClass}) {
    unsigned ClassBits = ST.getRegisterInfo()->getRegSizeInBits(*RC);
    for (MVT VT : RegisterValueTypes)
      if (alignTo(VT.getFixedSizeInBits(), 32) == ClassBits)
        addRegisterClass(VT, RC);
  }

  // The derived tables read only the register classes above (static tables
  // of the generated register description, shared by every register info)
  // and the lowering's hooks, which no core changes.
  if (Tables == TypeTables::Fresh) {
    computeRegisterProperties(ST.getRegisterInfo());
  } else {
    static const DerivedTypeTables Shared = [&] {
      computeRegisterProperties(ST.getRegisterInfo());
      return DerivedTypeTables(*this);
    }();
    Shared.copyInto(*this);
  }

  setBooleanContents(ZeroOrOneBooleanContent);
  setBooleanVectorContents(ZeroOrNegativeOneBooleanContent);

  setOperationActions();
  setLoadStoreActions();

  setOperationAction(ISD::DYNAMIC_STACKALLOC, getPointerValueType(), Custom);
  setStackPointerRegisterToSaveRestore(ST.getRegisterInfo()->getStackPointerReg());
  // LLVM 14 has no switch for floating-point exceptions: a target that does
  // not mark the strict nodes legal never keeps them.
  for (ISD::NodeType Node : {ISD::ConstantFP, ISD::ADD, ISD::SUB, ISD::FADD, ISD::BUILD_VECTOR,
                             ISD::AND, ISD::OR, ISD::XOR, ISD::SELECT, ISD::SIGN_EXTEND,
                             ISD::ZERO_EXTEND, ISD::TRUNCATE, ISD::SIGN_EXTEND_INREG,
                             ISD::FP_EXTEND, ISD::BITCAST})
    setTargetDAGCombine(Node);
  // GPU intrinsic results are checked for a register before type legalization.
  setTargetDAGCombine(ISD::INTRINSIC_WO_CHAIN);
  setTargetDAGCombine(ISD::INTRINSIC_W_CHAIN);
  // Keeps the framework's command-line override when one is given.
  setJumpIsExpensive(true);
}

std::pair<const TargetRegisterClass *, uint8_t>
SarvothTargetLowering::findRepresentativeClass(const TargetRegisterInfo *TRI, MVT VT) const {
  // Register pressure of untyped tuples (texture results, wide sequences) is
  // counted against the widest class.
  if (VT == MVT::Untyped)
    return {&Sarvoth::GP256RegsRegClass, 0};
  return TargetLowering::findRepresentativeClass(TRI, VT);
}

MVT SarvothTargetLowering::getPointerValueType() const {
  return ST.hasPointers32() ? MVT::i32 : MVT::i64;
}

bool SarvothTargetLowering::areJTsAllowed(const Function *Fn) const {
  return !ST.hasPointers32() && TargetLowering::areJTsAllowed(Fn);
}

void SarvothTargetLowering::setOperationActions() {
  auto Set = [this](ArrayRef<unsigned> Ops, LegalizeAction Action, const TypeSelection &Types) {
    for (MVT VT : Types.List)
      if (Types.selects(VT))
        for (unsigned Op : Ops)
          setOperationAction(Op, VT, Action);
  };
  auto SetEach = [this](ArrayRef<unsigned> Ops, LegalizeAction Action, ArrayRef<MVT> VTs) {
    for (MVT VT : VTs)
      for (unsigned Op : Ops)
        setOperationAction(Op, VT, Action);
  };
  using namespace Types;

  // Later settings of a type override earlier ones.
  Set({ISD::Constant}, Legal, ScalarIntegers);
  Set({ISD::ConstantFP}, Legal, ScalarFloats);
  SetEach({ISD::GlobalAddress}, Legal, {MVT::i64});

  // Target intrinsics: those whose result is a scalar, a wide vector or
  // nothing reach LowerOperation; vector register results stay legal.
  Set({ISD::INTRINSIC_WO_CHAIN, ISD::INTRINSIC_W_CHAIN}, Custom, Scalars);
  Set({ISD::INTRINSIC_WO_CHAIN, ISD::INTRINSIC_W_CHAIN}, Custom, Wide);
  SetEach({ISD::INTRINSIC_WO_CHAIN, ISD::INTRINSIC_W_CHAIN}, Custom, {MVT::Other});
  // i1: the discard's condition operand, which type legalisation promotes.
  SetEach({ISD::INTRINSIC_VOID}, Custom, {MVT::Other, MVT::i1});

  // Integer arithmetic and logic: native on scalars and on the vectors of
  // one register, split into 32-bit pieces on wider vectors.
  const unsigned PackedArithmetic[] = {ISD::ADD, ISD::MUL, ISD::OR,  ISD::XOR,
                                       ISD::SHL, ISD::SRA, ISD::SRL};
  Set(PackedArithmetic, Custom, Integers);
  Set(PackedArithmetic, Legal, ScalarIntegers);
  Set(PackedArithmetic, Legal, PackedIntegerVectors);
  Set({ISD::SUB, ISD::AND}, Custom, ScalarIntegers);
  Set({ISD::SUB, ISD::AND}, Custom, SmallIntegerVectors);
  Set({ISD::SUB, ISD::AND}, Legal, PackedIntegerVectors);
  Set({ISD::SUB, ISD::AND}, Expand, WordIntegerVectors);
  Set({ISD::SDIV, ISD::UDIV, ISD::SREM, ISD::UREM}, Legal, ScalarIntegers);
  Set({ISD::SDIV, ISD::UDIV, ISD::SREM, ISD::UREM}, Expand, AllIntegerVectors);
  Set({ISD::SMUL_LOHI, ISD::UMUL_LOHI}, Expand, Integers);
  Set({ISD::SDIVREM, ISD::UDIVREM}, Expand, AllRegister);
  Set({ISD::MULHU, ISD::MULHS}, Custom, Integers);
  Set({ISD::ROTL, ISD::ROTR}, Expand, AllRegister);
  SetEach({ISD::ROTL, ISD::ROTR}, Legal, {MVT::i32, MVT::i64});

  // Bit counting.
  Set({ISD::CTTZ, ISD::CTPOP}, Expand, AllIntegerVectors);
  SetEach({ISD::CTTZ, ISD::CTPOP}, Promote, {MVT::i8, MVT::i16});
  SetEach({ISD::CTTZ}, Custom, {MVT::i32, MVT::i64});
  SetEach({ISD::CTPOP}, Legal, {MVT::i32});
  SetEach({ISD::CTPOP}, Custom, {MVT::i64});
  SetEach({ISD::BITREVERSE}, Legal, {MVT::i32});
  SetEach({ISD::BITREVERSE}, Custom, {MVT::i8, MVT::i16, MVT::i64});
  Set({ISD::CTTZ_ZERO_UNDEF, ISD::CTLZ_ZERO_UNDEF}, Expand, Integers);

  // Floating-point arithmetic: native on scalars and v2f16.
  const unsigned HalfVectorArithmetic[] = {ISD::FADD, ISD::FCEIL, ISD::FTRUNC, ISD::FROUND,
                                           ISD::FFLOOR};
  Set(HalfVectorArithmetic, Expand, AllFloatVectors);
  Set(HalfVectorArithmetic, Custom, WideHalfVectors);
  Set(HalfVectorArithmetic, Legal, ScalarFloats);
  Set(HalfVectorArithmetic, Legal, PackedHalfVector);
  // Rounding to the nearest even integral value is the rounding
  // instruction's own mode in single precision, where half floats round too.
  SetEach({ISD::FRINT, ISD::FNEARBYINT, ISD::FROUNDEVEN}, Legal, {MVT::f32, MVT::f16, MVT::v2f16});
  // Subtraction and negation become a negated source up to 64 bits.
  Set({ISD::FSUB, ISD::FNEG}, Expand, Above64Bits);
  Set({ISD::FSUB, ISD::FNEG}, Custom, FloatsUpTo64Bits);
  Set({ISD::FMUL, ISD::FMA}, Custom, AllFloatVectors);
  Set({ISD::FMUL, ISD::FMA}, Legal, ScalarFloats);
  Set({ISD::FMUL, ISD::FMA}, Legal, PackedHalfVector);
  // The maximum and minimum of numbers are the instructions' own (a NaN
  // operand gives the other); a half one is the packed instruction's low
  // lane. There is no double minimum.
  SetEach({ISD::FMAXNUM, ISD::FMINNUM}, Legal, {MVT::f16, MVT::f32});
  SetEach({ISD::FMAXNUM}, Legal, {MVT::f64});
  Set({ISD::FDIV}, Expand, AllFloatVectors);
  Set({ISD::FDIV}, Legal, ScalarFloats);
  Set({ISD::FABS}, Custom, Floats);
  Set({ISD::FABS}, Custom, WideFloats);

  // Vector construction and access.
  Set({ISD::BUILD_VECTOR, ISD::INSERT_VECTOR_ELT, ISD::EXTRACT_VECTOR_ELT, ISD::CONCAT_VECTORS,
       ISD::EXTRACT_SUBVECTOR, ISD::VECTOR_SHUFFLE, ISD::SCALAR_TO_VECTOR},
      Custom, Vectors);

  // Selection and comparison.
  Set({ISD::SELECT}, Custom, AllRegister);
  Set({ISD::VSELECT, ISD::SETCC}, Custom, AllRegister);
  Set({ISD::VSELECT, ISD::SETCC}, Legal, PackedVectors);
  Set({ISD::SELECT_CC}, Expand, AllRegister);

  // Conversions.
  Set({ISD::SIGN_EXTEND, ISD::ZERO_EXTEND, ISD::ANY_EXTEND}, Expand, AllIntegerVectors);
  Set({ISD::SIGN_EXTEND, ISD::ZERO_EXTEND, ISD::ANY_EXTEND}, Legal, ScalarIntegers);
  SetEach({ISD::SIGN_EXTEND, ISD::ZERO_EXTEND}, Legal, {MVT::v2i16});
  Set({ISD::TRUNCATE}, Expand, Vectors);
  Set({ISD::TRUNCATE}, Custom, Scalars);
  Set({ISD::SINT_TO_FP, ISD::UINT_TO_FP}, Legal, ScalarIntegers);
  Set({ISD::SINT_TO_FP, ISD::UINT_TO_FP}, Expand, AllIntegerVectors);
  Set({ISD::SIGN_EXTEND_INREG}, Custom, Vectors);
  Set({ISD::SIGN_EXTEND_INREG}, Legal, Scalars);
  Set({ISD::SIGN_EXTEND_INREG}, Legal, PackedIntegerVectors);
  Set({ISD::FP_TO_SINT, ISD::FP_TO_UINT}, Legal, Scalars);
  Set({ISD::FP_TO_SINT, ISD::FP_TO_UINT}, Expand, Vectors);
  Set({ISD::FP_ROUND}, Expand, AllFloatVectors);
  Set({ISD::FP_ROUND}, Legal, ScalarFloats);
  Set({ISD::FP_ROUND}, Legal, PackedHalfVector);
  Set({ISD::FP_EXTEND}, Legal, ScalarFloats);
  Set({ISD::FP_EXTEND}, Expand, AllFloatVectors);
  Set({ISD::BITCAST}, Custom, AllRegister);
  Set({ISD::ADDRSPACECAST}, Custom, Integers);

  // Memory, control flow, variable arguments and atomics.
  Set({ISD::LOAD, ISD::STORE}, Legal, AllRegister);
  SetEach({ISD::BR_JT}, Expand, {MVT::Other});
  Set({ISD::BR_CC}, Expand, Scalars);
  Set({ISD::VAARG}, Custom, Wide);
  SetEach({ISD::VAARG, ISD::VACOPY, ISD::VAEND, ISD::VASTART}, Custom, {MVT::Other});
  SetEach({ISD::TRAP}, Legal, {MVT::Other});
  SetEach({ISD::ATOMIC_FENCE}, Custom, {MVT::Other});
  Set({ISD::ATOMIC_LOAD, ISD::ATOMIC_STORE}, Legal, ScalarIntegers);
  Set({ISD::ATOMIC_LOAD_SUB}, Custom, ScalarIntegers);

  // FREEZE and ARITH_FENCE keep Legal: the framework selects both itself.
  Set(AddedExpandedOpcodes, Expand, AllRegister);
  Set(AddedExpandedOpcodes, Expand, Wide);
}

void SarvothTargetLowering::setLoadStoreActions() {
  for (MVT To : {MVT::f16, MVT::f32, MVT::f64, MVT::f80, MVT::f128, MVT::ppcf128})
    for (MVT From : {MVT::f16, MVT::f32})
      setLoadExtAction(ISD::EXTLOAD, To, From, Expand);

  // Extending vector loads reach LowerOperation as LOAD.
  const MVT FloatVectors[] = {MVT::v2f16, MVT::v3f16, MVT::v4f16, MVT::v8f16,  MVT::v16f16,
                              MVT::v1f32, MVT::v2f32, MVT::v3f32, MVT::v4f32,  MVT::v8f32,
                              MVT::v16f32, MVT::v1f64, MVT::v2f64, MVT::v3f64, MVT::v4f64,
                              MVT::v8f64, MVT::v16f64};
  for (MVT To : FloatVectors)
    for (MVT From : {MVT::v2f16, MVT::v4f16, MVT::v8f16, MVT::v16f16, MVT::v2f32, MVT::v4f32,
                     MVT::v8f32, MVT::v16f32})
      setLoadExtAction(ISD::EXTLOAD, To, From, Custom);

  for (MVT To : {MVT::i8, MVT::i16, MVT::i32})
    setTruncStoreAction(MVT::i64, To, Expand);
  setTruncStoreAction(MVT::f32, MVT::f16, Expand);
  setTruncStoreAction(MVT::f64, MVT::f16, Expand);
  setTruncStoreAction(MVT::f64, MVT::f32, Expand);
  for (unsigned Count : {2, 4, 8, 16}) {
    for (unsigned Bits : {16, 32, 64}) {
      MVT From = MVT::getVectorVT(MVT::getIntegerVT(Bits), Count);
      for (unsigned Narrower : {1, 8, 16, 32})
        if (Narrower < Bits)
          setTruncStoreAction(From, MVT::getVectorVT(MVT::getIntegerVT(Narrower), Count), Expand);
    }
    setTruncStoreAction(MVT::getVectorVT(MVT::f32, Count), MVT::getVectorVT(MVT::f16, Count),
                        Expand);
    for (MVT Element : {MVT::f16, MVT::f32})
      setTruncStoreAction(MVT::getVectorVT(MVT::f64, Count), MVT::getVectorVT(Element, Count),
                          Expand);
  }
}

const SarvothTargetLowering &SarvothLazyTargetLowering::build() const {
  std::lock_guard<std::mutex> Lock(BuildMutex);
  if (!Built.load(std::memory_order_relaxed)) {
    Lowering.emplace(TM, ST);
    Built.store(true, std::memory_order_release);
  }
  return *Lowering;
}

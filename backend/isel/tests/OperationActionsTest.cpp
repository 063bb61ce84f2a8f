//===- OperationActionsTest.cpp - What selection does with each operation -===//

#include "TestTargets.h"

#include "Sarvoth.h"

#include "gtest/gtest.h"

#include <set>

using namespace llvm;
using namespace sarvoth_test;

namespace {

using Action = TargetLoweringBase::LegalizeAction;
// Short names for the four actions used below, so that a row reads as opcodes, action, types. The
// framework's fifth action, LibCall, gets no alias and appears here just as a string in
// actionName.
constexpr Action Legal = TargetLoweringBase::Legal;
constexpr Action Promote = TargetLoweringBase::Promote;
constexpr Action Expand = TargetLoweringBase::Expand;
constexpr Action Custom = TargetLoweringBase::Custom;

// The type groups of the operation table, written out. LLVM 14 has no v3i8,
// so its cells fall away.
const std::vector<MVT> ScalarIntegers = {MVT::i8, MVT::i16, MVT::i32, MVT::i64};
const std::vector<MVT> ScalarFloats = {MVT::f16, MVT::f32, MVT::f64};
// Integer vectors of at most 32 bits (v2i8 has 16, the other two have 32), so one 32-bit register
// holds any of them. v2f16 is as small but is kept apart as V2F16, because in rows such as FADD
// and FMUL it shares the action of the scalar floats.
const std::vector<MVT> Packed = {MVT::v2i8, MVT::v4i8, MVT::v2i16};
// These run from 48 bits (v3i16) to 128 bits, so each needs two to four 32-bit registers.
const std::vector<MVT> IntegerVectors = {MVT::v8i8,  MVT::v16i8, MVT::v3i16,
                                         MVT::v4i16, MVT::v8i16, MVT::v2i32,
                                         MVT::v3i32, MVT::v4i32, MVT::v2i64};
// The float counterpart, again 48 to 128 bits. Several rows split it by lane size: FADD is
// expanded on the f32 and f64 vectors but custom on the three f16 ones.
const std::vector<MVT> FloatVectors = {MVT::v3f16, MVT::v4f16, MVT::v8f16, MVT::v2f32,
                                       MVT::v3f32, MVT::v4f32, MVT::v2f64};
// From 192 bits (v3f64) to 1024 bits (v16i64), beyond the 128 bits of the largest register type.
// They still need cells of their own, because nodes such as intrinsics and VAARG can carry them
// before type legalization breaks them up.
const std::vector<MVT> Wide = {MVT::v8i32,  MVT::v16i32, MVT::v16i16, MVT::v16i64, MVT::v8i64,
                               MVT::v4i64,  MVT::v16f16, MVT::v8f32,  MVT::v16f32, MVT::v3f64,
                               MVT::v4f64,  MVT::v8f64,  MVT::v16f64};

// Concatenates the groups in order and keeps duplicates. A type that reaches one opcode twice this
// way is reported by the Seen check in EveryCellOfTheTable.
std::vector<MVT> join(std::initializer_list<std::vector<MVT>> Groups) {
  std::vector<MVT> All;
  for (const auto &Group : Groups)
    All.insert(All.end(), Group.begin(), Group.end());
  return All;
}

const std::vector<MVT> V2F16 = {MVT::v2f16};
// Built at start-up from the vectors above. Dynamic initialization within one source file follows
// definition order, so this must stay below the groups it joins. It holds 4 + 3 + 3 + 1 + 9 + 7 =
// 27 types; i1 is not among them.
const std::vector<MVT> AllRegister =
    join({ScalarIntegers, ScalarFloats, Packed, V2F16, IntegerVectors, FloatVectors});
// MVT::Other is the type of a chain. Nodes that produce no ordinary value, such as TRAP or BR_JT,
// have their action looked up under it.
const std::vector<MVT> OtherType = {MVT::Other};

// One row stands for the product of Ops and Types, all expected to have the action Act. The row
// that makes ADD and MUL legal on four scalar and three packed integers therefore covers 2 * 7 =
// 14 cells.
struct Row {
  std::vector<unsigned> Ops;
  Action Act;
  std::vector<MVT> Types;
};

/// The final operation table, one row per cell.
std::vector<Row> operationTable() {
  const std::vector<unsigned> VectorAccess = {
      ISD::BUILD_VECTOR,      ISD::INSERT_VECTOR_ELT, ISD::EXTRACT_VECTOR_ELT,
      ISD::CONCAT_VECTORS,    ISD::EXTRACT_SUBVECTOR, ISD::VECTOR_SHUFFLE,
      ISD::SCALAR_TO_VECTOR};
  // These four opcodes share three rows that divide the 11 float types by action: 4 legal, 4
  // expanded and 3 custom.
  const std::vector<unsigned> Rounding = {ISD::FCEIL, ISD::FTRUNC, ISD::FROUND, ISD::FFLOOR};
  // The register types on which ROTL and ROTR are expanded, which is AllRegister without i32 and
  // i64: 25 of 27. Deriving the list keeps the two rotation rows disjoint and complete when a
  // register type is added.
  std::vector<MVT> AllButRotations;
  for (MVT VT : AllRegister)
    if (VT != MVT::i32 && VT != MVT::i64)
      AllButRotations.push_back(VT);
  // Row order has no effect, but rows that share an opcode must not share a type. SUB shows the
  // split: 3 packed types legal, 4 vectors expanded, 4 scalars and 5 vectors custom, together the
  // 16 integer register types. A cell that no row names is not checked, so a new opcode or type
  // needs a row before this table guards it.
  return {
      {{ISD::Constant}, Legal, ScalarIntegers},
      {{ISD::ConstantFP}, Legal, ScalarFloats},
      {{ISD::GlobalAddress}, Legal, {MVT::i64}},
      {{ISD::INTRINSIC_WO_CHAIN, ISD::INTRINSIC_W_CHAIN},
       Custom,
       join({ScalarIntegers, ScalarFloats, Wide, OtherType})},
      {{ISD::INTRINSIC_VOID}, Custom, {MVT::Other, MVT::i1}},
      {{ISD::ADD, ISD::MUL}, Legal, join({ScalarIntegers, Packed})},
      {{ISD::ADD, ISD::MUL}, Custom, IntegerVectors},
      {{ISD::SUB}, Legal, Packed},
      {{ISD::SUB}, Expand, {MVT::v2i32, MVT::v3i32, MVT::v4i32, MVT::v2i64}},
      {{ISD::SUB},
       Custom,
       join({ScalarIntegers, {MVT::v8i8, MVT::v16i8, MVT::v3i16, MVT::v4i16, MVT::v8i16}})},
      {{ISD::SDIV, ISD::UDIV, ISD::SREM, ISD::UREM}, Legal, ScalarIntegers},
      {{ISD::SDIV, ISD::UDIV, ISD::SREM, ISD::UREM}, Expand, join({Packed, IntegerVectors})},
      {{ISD::SMUL_LOHI, ISD::UMUL_LOHI}, Expand, join({ScalarIntegers, Packed, IntegerVectors})},
      {{ISD::SDIVREM, ISD::UDIVREM}, Expand, AllRegister},
      {{ISD::FADD}, Legal, join({ScalarFloats, V2F16})},
      {{ISD::FADD}, Expand, {MVT::v2f32, MVT::v3f32, MVT::v4f32, MVT::v2f64}},
      {{ISD::FADD}, Custom, {MVT::v3f16, MVT::v4f16, MVT::v8f16}},
      {{ISD::FSUB},
       Expand,
       {MVT::v16i8, MVT::v8i16, MVT::v3i32, MVT::v4i32, MVT::v2i64, MVT::v8f16, MVT::v3f32,
        MVT::v4f32, MVT::v2f64}},
      {{ISD::FSUB}, Custom, join({ScalarFloats, {MVT::v2f16, MVT::v3f16, MVT::v4f16, MVT::v2f32}})},
      {{ISD::FMUL}, Legal, join({ScalarFloats, V2F16})},
      {{ISD::FMUL}, Custom, FloatVectors},
      {{ISD::FDIV}, Legal, ScalarFloats},
      {{ISD::FDIV}, Expand, join({V2F16, FloatVectors})},
      {{ISD::FMA}, Legal, join({ScalarFloats, V2F16})},
      {{ISD::FMA}, Custom, FloatVectors},
      {VectorAccess, Custom, join({Packed, V2F16, IntegerVectors, FloatVectors})},
      {{ISD::MULHU, ISD::MULHS}, Custom, join({ScalarIntegers, Packed, IntegerVectors})},
      {{ISD::AND}, Legal, Packed},
      {{ISD::AND}, Expand, {MVT::v2i32, MVT::v3i32, MVT::v4i32, MVT::v2i64}},
      {{ISD::AND},
       Custom,
       join({ScalarIntegers, {MVT::v8i8, MVT::v16i8, MVT::v3i16, MVT::v4i16, MVT::v8i16}})},
      {{ISD::OR, ISD::XOR, ISD::SHL, ISD::SRA, ISD::SRL}, Legal, join({ScalarIntegers, Packed})},
      {{ISD::OR, ISD::XOR, ISD::SHL, ISD::SRA, ISD::SRL}, Custom, IntegerVectors},
      {{ISD::ROTL, ISD::ROTR}, Legal, {MVT::i32, MVT::i64}},
      {{ISD::ROTL, ISD::ROTR}, Expand, AllButRotations},
      {{ISD::CTTZ}, Promote, {MVT::i8, MVT::i16}},
      {{ISD::CTTZ}, Expand, join({Packed, IntegerVectors})},
      {{ISD::CTTZ}, Custom, {MVT::i32, MVT::i64}},
      {{ISD::CTPOP}, Legal, {MVT::i32}},
      {{ISD::CTPOP}, Promote, {MVT::i8, MVT::i16}},
      {{ISD::CTPOP}, Expand, join({Packed, IntegerVectors})},
      {{ISD::CTPOP}, Custom, {MVT::i64}},
      {{ISD::BITREVERSE}, Legal, {MVT::i32}},
      {{ISD::BITREVERSE}, Custom, {MVT::i8, MVT::i16, MVT::i64}},
      {{ISD::CTTZ_ZERO_UNDEF, ISD::CTLZ_ZERO_UNDEF},
       Expand,
       join({ScalarIntegers, Packed, IntegerVectors})},
      {{ISD::SELECT}, Custom, AllRegister},
      {{ISD::VSELECT, ISD::SETCC}, Legal, {MVT::v2i8, MVT::v4i8, MVT::v2i16, MVT::v2f16}},
      {{ISD::VSELECT, ISD::SETCC},
       Custom,
       join({ScalarIntegers, ScalarFloats, IntegerVectors, FloatVectors})},
      {{ISD::SELECT_CC}, Expand, AllRegister},
      {{ISD::SIGN_EXTEND, ISD::ZERO_EXTEND}, Legal, join({ScalarIntegers, {MVT::v2i16}})},
      {{ISD::SIGN_EXTEND, ISD::ZERO_EXTEND},
       Expand,
       join({{MVT::v2i8, MVT::v4i8}, IntegerVectors})},
      {{ISD::ANY_EXTEND}, Legal, ScalarIntegers},
      {{ISD::ANY_EXTEND}, Expand, join({Packed, IntegerVectors})},
      {{ISD::TRUNCATE}, Expand, join({Packed, V2F16, IntegerVectors, FloatVectors})},
      {{ISD::TRUNCATE}, Custom, join({ScalarIntegers, ScalarFloats})},
      {{ISD::SINT_TO_FP, ISD::UINT_TO_FP}, Legal, ScalarIntegers},
      {{ISD::SINT_TO_FP, ISD::UINT_TO_FP}, Expand, join({Packed, IntegerVectors})},
      {{ISD::SIGN_EXTEND_INREG}, Legal, join({ScalarIntegers, ScalarFloats, Packed})},
      {{ISD::SIGN_EXTEND_INREG}, Custom, join({V2F16, IntegerVectors, FloatVectors})},
      {{ISD::FP_TO_SINT, ISD::FP_TO_UINT}, Legal, join({ScalarIntegers, ScalarFloats})},
      {{ISD::FP_TO_SINT, ISD::FP_TO_UINT},
       Expand,
       join({Packed, V2F16, IntegerVectors, FloatVectors})},
      {{ISD::FP_ROUND}, Legal, join({ScalarFloats, V2F16})},
      {{ISD::FP_ROUND}, Expand, FloatVectors},
      {{ISD::FP_EXTEND}, Legal, ScalarFloats},
      {{ISD::FP_EXTEND}, Expand, join({V2F16, FloatVectors})},
      {{ISD::BITCAST}, Custom, AllRegister},
      {{ISD::ADDRSPACECAST}, Custom, join({ScalarIntegers, Packed, IntegerVectors})},
      {{ISD::FNEG},
       Expand,
       {MVT::v16i8, MVT::v8i16, MVT::v3i32, MVT::v4i32, MVT::v2i64, MVT::v8f16, MVT::v3f32,
        MVT::v4f32, MVT::v2f64}},
      {{ISD::FNEG}, Custom, join({ScalarFloats, {MVT::v2f16, MVT::v3f16, MVT::v4f16, MVT::v2f32}})},
      {{ISD::FABS},
       Custom,
       join({ScalarFloats, V2F16, FloatVectors,
             {MVT::v16f16, MVT::v8f32, MVT::v16f32, MVT::v3f64, MVT::v4f64, MVT::v8f64,
              MVT::v16f64}})},
      {Rounding, Legal, join({ScalarFloats, V2F16})},
      {Rounding, Expand, {MVT::v2f32, MVT::v3f32, MVT::v4f32, MVT::v2f64}},
      {Rounding, Custom, {MVT::v3f16, MVT::v4f16, MVT::v8f16}},
      {{ISD::LOAD, ISD::STORE}, Legal, AllRegister},
      {{ISD::BR_JT}, Expand, OtherType},
      {{ISD::BR_CC}, Expand, join({ScalarIntegers, ScalarFloats})},
      {{ISD::VAARG}, Custom, join({Wide, OtherType})},
      {{ISD::VACOPY, ISD::VAEND, ISD::VASTART}, Custom, OtherType},
      {{ISD::TRAP}, Legal, OtherType},
      {{ISD::ATOMIC_FENCE}, Custom, OtherType},
      {{ISD::ATOMIC_LOAD, ISD::ATOMIC_STORE}, Legal, ScalarIntegers},
      {{ISD::ATOMIC_LOAD_SUB}, Custom, ScalarIntegers},
  };
}

// Turns an action into text so that a failed comparison prints "Custom" instead of a bare number.
// The strings are indexed by the enum value, so their order must match LegalizeAction, including
// LibCall, which holds the place before Custom.
const char *actionName(Action A) {
  static const char *const Names[] = {"Legal", "Promote", "Expand", "LibCall", "Custom"};
  // The bound must equal the number of strings; a larger value yields "?" instead of reading past
  // the array.
  return A < 5 ? Names[A] : "?";
}

// Every cell of the table, for both pointer widths and a core of each kind.
TEST(OperationActionsTest, EveryCellOfTheTable) {
  // Two triples and three cores give six target machines, each held to the same table, so an
  // action that came to depend on pointer width or core would fail here. DYNAMIC_STACKALLOC does
  // depend on the pointer width and therefore has its own test below instead of a row.
  for (const char *Triple : {"sarvoth32", "sarvoth"}) {
    for (const char *CPU : {"tWOx.r0p1", "tQAx", "tZIx"}) {
      auto TM = makeTargetMachine(Triple, CPU);
      const TargetLowering &TL = *TM->getTargetLowering();
      // Declared inside the CPU loop because the whole table is walked again for each machine. A
      // set shared between machines would report every cell as a duplicate from the second one on.
      std::set<std::pair<unsigned, MVT::SimpleValueType>> Seen;
      for (const Row &R : operationTable()) {
        for (unsigned Op : R.Ops) {
          for (MVT VT : R.Types) {
            // The trace names the machine in both failure messages below, which themselves give
            // just the opcode and type.
            SCOPED_TRACE(std::string(Triple) + " " + CPU);
            // The second member of insert's result is false when the pair was already there, which
            // catches overlapping rows even where they agree on the action. EXPECT rather than
            // ASSERT lets the walk go on, so one run lists every mismatch.
            EXPECT_TRUE(Seen.insert({Op, VT.SimpleTy}).second)
                << "the table names a cell twice: " << Op << " " << EVT(VT).getEVTString();
            // Compares the characters, not the pointers, of the two names.
            EXPECT_STREQ(actionName(TL.getOperationAction(Op, VT)), actionName(R.Act))
                << "opcode " << Op << " on " << EVT(VT).getEVTString();
          }
        }
      }
    }
  }
}

// The opcodes the framework gained since the table was laid out: FREEZE and
// ARITH_FENCE stay legal (the framework selects them itself), everything
// else a register or wide vector type can carry is expanded.
TEST(OperationActionsTest, OpcodesAddedSinceTheTableAreDecidedOnce) {
  // One machine is enough for this test's purpose of pinning the defaults; the width and core
  // variations are covered by the table test above.
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  const TargetLowering &TL = *TM->getTargetLowering();
  // The note's list, family by family.
  const std::vector<std::vector<unsigned>> Families = {
      {ISD::ABS, ISD::ABDS, ISD::ABDU, ISD::PARITY},
      {ISD::FSHL, ISD::FSHR},
      {ISD::SADDSAT, ISD::UADDSAT, ISD::SSUBSAT, ISD::USUBSAT, ISD::SSHLSAT, ISD::USHLSAT},
      {ISD::SMULFIX, ISD::UMULFIX, ISD::SMULFIXSAT, ISD::UMULFIXSAT, ISD::SDIVFIX, ISD::UDIVFIX,
       ISD::SDIVFIXSAT, ISD::UDIVFIXSAT},
      {ISD::ADDCARRY, ISD::SUBCARRY, ISD::SADDO_CARRY, ISD::SSUBO_CARRY, ISD::SETCCCARRY},
      {ISD::FMINNUM_IEEE, ISD::FMAXNUM_IEEE, ISD::FMINIMUM, ISD::FMAXIMUM, ISD::FCANONICALIZE},
      {ISD::FCBRT, ISD::LROUND, ISD::LLROUND, ISD::LRINT, ISD::LLRINT},
      {ISD::FP_TO_SINT_SAT, ISD::FP_TO_UINT_SAT},
      {ISD::SPLAT_VECTOR, ISD::SPLAT_VECTOR_PARTS, ISD::STEP_VECTOR, ISD::VECTOR_REVERSE,
       ISD::VECTOR_SPLICE},
      {ISD::ATOMIC_LOAD_CLR, ISD::ATOMIC_LOAD_FADD, ISD::ATOMIC_LOAD_FSUB},
      {ISD::VECREDUCE_SEQ_FADD, ISD::VECREDUCE_SEQ_FMUL, ISD::VECREDUCE_FADD, ISD::VECREDUCE_FMUL,
       ISD::VECREDUCE_FMAX, ISD::VECREDUCE_FMIN, ISD::VECREDUCE_ADD, ISD::VECREDUCE_MUL,
       ISD::VECREDUCE_AND, ISD::VECREDUCE_OR, ISD::VECREDUCE_XOR, ISD::VECREDUCE_SMAX,
       ISD::VECREDUCE_SMIN, ISD::VECREDUCE_UMAX, ISD::VECREDUCE_UMIN},
      // Strict floating point and vector predication: a few of each.
      {ISD::STRICT_FADD, ISD::STRICT_FSETCCS, ISD::STRICT_FP_ROUND, ISD::STRICT_FP16_TO_FP,
       ISD::STRICT_FP_TO_FP16},
      {ISD::VP_ADD, ISD::VP_LOAD, ISD::VP_REDUCE_FMAX},
  };
  // The 27 register types and the 13 wide ones, 40 in all, are crossed with each opcode. That
  // includes pairs no program would form, such as FCBRT on i8, since the lookup needs no node to
  // exist.
  for (MVT VT : join({AllRegister, Wide})) {
    for (const auto &Family : Families)
      for (unsigned Op : Family)
        EXPECT_EQ(TL.getOperationAction(Op, VT), Expand)
          << "opcode " << Op << " on " << EVT(VT).getEVTString();
    for (unsigned Op : {ISD::FREEZE, ISD::ARITH_FENCE})
      EXPECT_EQ(TL.getOperationAction(Op, VT), Legal)
          << "opcode " << Op << " on " << EVT(VT).getEVTString();
    // Rounding to even is the rounding instruction's own mode, where single
    // precision can round; elsewhere it is expanded.
    const bool RoundsToEven = VT == MVT::f32 || VT == MVT::f16 || VT == MVT::v2f16;
    // This is narrower than the Rounding rows of the table: f64 is legal there but expanded here,
    // and v3f16, v4f16 and v8f16 are custom there but expanded here.
    EXPECT_EQ(TL.getOperationAction(ISD::FROUNDEVEN, VT), RoundsToEven ? Legal : Expand)
        << EVT(VT).getEVTString();
  }
}

// Each register type in the class of its size; untyped tuples counted
// against the widest class; booleans as the selector builds them.
TEST(OperationActionsTest, RegisterClassesAndBooleans) {
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  const TargetLowering &TL = *TM->getTargetLowering();
  for (MVT VT : AllRegister) {
    // The size alone picks the expected class, rounded up to the next one: v2i8 (16 bits) goes to
    // GPRegs, v3i16 (48) to GP64Regs, v3i32 (96) to GP96Regs and v2i64 (128) to GP128Regs. The
    // last branch has no upper bound, so a type above 128 bits must not enter AllRegister.
    unsigned Bits = VT.getFixedSizeInBits();
    const TargetRegisterClass *Expected = Bits <= 32   ? &Sarvoth::GPRegsRegClass
                                          : Bits <= 64 ? &Sarvoth::GP64RegsRegClass
                                          : Bits <= 96 ? &Sarvoth::GP96RegsRegClass
                                                       : &Sarvoth::GP128RegsRegClass;
    // This stops the test on failure because getRegClassFor, called next, asserts on a type that
    // has no register class.
    ASSERT_TRUE(TL.isTypeLegal(VT)) << EVT(VT).getEVTString();
    EXPECT_EQ(TL.getRegClassFor(VT), Expected) << EVT(VT).getEVTString();
    // The generated register description lists the type in that class, or
    // TableGen drops the patterns that use it.
    EXPECT_TRUE(TM->getRegisterInfo()->isTypeLegalForClass(*Expected, VT))
        << EVT(VT).getEVTString();
  }
  // Fitting a class by size does not make a type legal: i128 and f128 have the 128 bits of
  // GP128Regs and are still rejected, as is i1. The two 256-bit vectors stand for the Wide group.
  for (MVT VT : {MVT::i1, MVT::i128, MVT::v8i32, MVT::v8f32, MVT::f128})
    EXPECT_FALSE(TL.isTypeLegal(VT)) << EVT(VT).getEVTString();
  EXPECT_EQ(TL.getRepRegClassFor(MVT::Untyped), &Sarvoth::GP256RegsRegClass);
  EXPECT_EQ(TL.getRepRegClassCostFor(MVT::Untyped), 0);

  // A true scalar comparison is the value 1, for integer and float operands alike. A true vector
  // lane is -1, all bits set, so it can serve directly as a mask. Combines and expansions rely on
  // this when they turn a comparison into arithmetic.
  EXPECT_EQ(TL.getBooleanContents(/*isVec=*/false, /*isFloat=*/false),
            TargetLoweringBase::ZeroOrOneBooleanContent);
  EXPECT_EQ(TL.getBooleanContents(/*isVec=*/false, /*isFloat=*/true),
            TargetLoweringBase::ZeroOrOneBooleanContent);
  EXPECT_EQ(TL.getBooleanContents(/*isVec=*/true, /*isFloat=*/false),
            TargetLoweringBase::ZeroOrNegativeOneBooleanContent);
  // With jumps marked expensive, the builder does not split a branch on an and/or condition into
  // several branches.
  EXPECT_TRUE(TL.isJumpExpensive());
  // The combiner calls the target's hook just for opcodes registered in advance, so dropping one
  // from the registration silently disables its combines. This list catches that.
  for (unsigned Node : {ISD::ConstantFP, ISD::ADD, ISD::SUB, ISD::FADD, ISD::BUILD_VECTOR,
                        ISD::AND, ISD::OR, ISD::XOR, ISD::SELECT, ISD::SIGN_EXTEND,
                        ISD::ZERO_EXTEND, ISD::TRUNCATE, ISD::SIGN_EXTEND_INREG, ISD::FP_EXTEND,
                        ISD::BITCAST})
    EXPECT_TRUE(TL.hasTargetDAGCombine(ISD::NodeType(Node))) << Node;
  // Counter-examples: no hook is registered for these, which shows the query above does not simply
  // answer true.
  for (unsigned Node : {ISD::MUL, ISD::FMUL, ISD::LOAD, ISD::STORE})
    EXPECT_FALSE(TL.hasTargetDAGCombine(ISD::NodeType(Node))) << Node;
}

// Dynamic stack allocation is custom on the pointer type alone.
TEST(OperationActionsTest, DynamicStackAllocationFollowsThePointerWidth) {
  struct Case {
    const char *Triple, *FS;
    // Custom is the pointer-sized integer type and Default is the other one. Inside the loop,
    // C.Custom is this type while a bare Custom is still the action declared at the top.
    MVT Custom, Default;
  };
  // The third case shares its triple with the second; the feature string alone narrows the
  // pointers to 32 bits. The messages print both strings to tell the two apart.
  for (const Case &C : {Case{"sarvoth32", "", MVT::i32, MVT::i64},
                        Case{"sarvoth", "", MVT::i64, MVT::i32},
                        Case{"sarvoth", "+pointers32", MVT::i32, MVT::i64}}) {
    auto TM = makeTargetMachine(C.Triple, "tQAx", C.FS);
    const TargetLowering &TL = *TM->getTargetLowering();
    // For sarvoth32 this asks for i32 and expects Custom, and the next check asks for i64 and
    // expects Legal. With 64-bit pointers the two types swap places.
    EXPECT_EQ(TL.getOperationAction(ISD::DYNAMIC_STACKALLOC, C.Custom), Custom) << C.Triple << C.FS;
    EXPECT_EQ(TL.getOperationAction(ISD::DYNAMIC_STACKALLOC, C.Default), Legal) << C.Triple << C.FS;
    // Global addresses remain i64 even with 32-bit pointers, and the stack pointer register is the
    // same in the three cases.
    EXPECT_EQ(TL.getOperationAction(ISD::GlobalAddress, MVT::i64), Legal);
    EXPECT_EQ(TL.getStackPointerRegisterToSaveRestore(), Register(Sarvoth::R52));
  }
}

// Extending float loads and truncating stores: the cells the table sets,
// and neighbours that keep the framework's Legal.
TEST(OperationActionsTest, ExtendingLoadsAndTruncatingStores) {
  auto TM = makeTargetMachine("sarvoth32", "tWOx.r0p1");
  const TargetLowering &TL = *TM->getTargetLowering();
  // To is the register type and From the memory type, the order in which getLoadExtAction takes
  // them.
  struct LoadCase {
    MVT To, From;
    Action Act;
  };
  // These are pure table lookups, so the lane counts need not agree. v3f32 from v8f16 is a custom
  // cell, while v4f32 from v3f16 was never set and stays legal, as does f64 from f64, which
  // extends nothing.
  const LoadCase Loads[] = {
      {MVT::f32, MVT::f16, Expand},     {MVT::f64, MVT::f32, Expand},
      {MVT::f128, MVT::f16, Expand},    {MVT::ppcf128, MVT::f32, Expand},
      {MVT::v4f32, MVT::v4f16, Custom}, {MVT::v2f64, MVT::v2f32, Custom},
      {MVT::v3f32, MVT::v8f16, Custom}, {MVT::v16f64, MVT::v16f32, Custom},
      {MVT::v4f32, MVT::v3f16, Legal},  {MVT::f64, MVT::f64, Legal},
  };
  for (const LoadCase &C : Loads)
    EXPECT_EQ(TL.getLoadExtAction(ISD::EXTLOAD, C.To, C.From), C.Act)
        << EVT(C.From).getEVTString() << " to " << EVT(C.To).getEVTString();
  // The float cells above belong to EXTLOAD; a sign-extending integer load is a separate cell and
  // stays legal.
  EXPECT_EQ(TL.getLoadExtAction(ISD::SEXTLOAD, MVT::i32, MVT::i8), Legal);

  // The fields run the other way from LoadCase: From is the register type and To the narrower type
  // in memory.
  struct StoreCase {
    MVT From, To;
    Action Act;
  };
  // Neighbouring cells mark the edges of what is set: i64 to i8 is expanded but i32 to i8 is
  // legal, v16i32 to v16i1 is expanded but v4i8 to v4i1 is legal, and v4i32 to v4i16 is expanded
  // but v4i32 to v2i16 is legal.
  const StoreCase Stores[] = {
      {MVT::i64, MVT::i8, Expand},      {MVT::i64, MVT::i32, Expand},
      {MVT::f32, MVT::f16, Expand},     {MVT::f64, MVT::f32, Expand},
      {MVT::v2i16, MVT::v2i8, Expand},  {MVT::v4i32, MVT::v4i16, Expand},
      {MVT::v8i64, MVT::v8i32, Expand}, {MVT::v16i32, MVT::v16i1, Expand},
      {MVT::v4f32, MVT::v4f16, Expand}, {MVT::v16f64, MVT::v16f32, Expand},
      {MVT::v2f64, MVT::v2f16, Expand}, {MVT::i32, MVT::i8, Legal},
      {MVT::v4i8, MVT::v4i1, Legal},    {MVT::v4i32, MVT::v2i16, Legal},
  };
  for (const StoreCase &C : Stores)
    EXPECT_EQ(TL.getTruncStoreAction(C.From, C.To), C.Act)
        << EVT(C.From).getEVTString() << " to " << EVT(C.To).getEVTString();
}

} // namespace

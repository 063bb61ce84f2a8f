//===- LoweringRoutinesTest.cpp - Values of the integer lowerings ---------===//
//
// The integer lowerings build generic nodes (and a few register-part and
// intrinsic nodes) in place of operations the cores lack. A small evaluator
// gives those nodes their meaning on concrete inputs; each lowering's DAG is
// evaluated over a table of inputs and compared with the host's answer. A
// value that depends on an undefined shift is poison, and a poison result
// fails the comparison.
//
//===----------------------------------------------------------------------===//

#include "LoweringFixture.h"

#include "SarvothLoweringRoutines.h"
#include "SarvothRegisterParts.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/DenseMap.h"

#include "gtest/gtest.h"

#include <cstdint>
#include <optional>

using namespace llvm;
using namespace sarvoth_test;
namespace gpuintr = fext::gpuintr;

namespace {

/// The bits of a value of at most 64 bits, or poison.
struct Bits {
  // Kept zero-extended: set and eval clear the bits above the value's width, so unsigned
  // comparisons can use it directly, and signed ones go through signedOf.
  uint64_t Value = 0;
  bool Poison = false;
};

// Shifting a 64-bit value by 64 is undefined in C++, so full width is handled apart. For example,
// 0x1FF at width 8 gives 0xFF.
uint64_t maskTo(uint64_t V, unsigned Width) { return Width >= 64 ? V : V & ((uint64_t(1) << Width) - 1); }

// Moves the sign bit up to bit 63 and shifts back arithmetically: 0x80 at width 8 becomes -128.
// Width must be at least 1, or the shift would be by 64.
int64_t signedOf(uint64_t V, unsigned Width) {
  return Width >= 64 ? int64_t(V) : int64_t(V << (64 - Width)) >> (64 - Width);
}

/// Evaluates generic nodes over the values given to the leaves.
class Evaluator {
public:
  // Known is keyed by the node without its result number, so a node can stand for only one of its
  // results here.
  void set(SDValue Leaf, uint64_t Value) { Known[Leaf.getNode()] = {maskTo(Value, width(Leaf)), false}; }

  // Given leaves are found in Known and never reach compute. Every other node is computed once and
  // remembered, so a subexpression with several users is not walked again.
  Bits eval(SDValue V) {
    auto Found = Known.find(V.getNode());
    if (Found != Known.end())
      return Found->second;
    Bits R = compute(V);
    // Cuts the result to its type, so the cases in compute may leave stray bits above the width:
    // 0xFF + 1 on i8 arrives as 0x100 and becomes 0.
    R.Value = maskTo(R.Value, width(V));
    Known[V.getNode()] = R;
    return R;
  }

  /// The opcode that had no meaning here, 0 if none.
  unsigned Unknown = 0;

private:
  static unsigned width(SDValue V) { return unsigned(V.getValueSizeInBits()); }

  Bits compute(SDValue V) {
    const unsigned W = width(V);
    auto op = [&](unsigned K) { return eval(V.getOperand(K)); };
    auto opWidth = [&](unsigned K) { return width(V.getOperand(K)); };
    // Poison in either of the first two operands spoils the result. Asking for an operand again
    // costs only a lookup, since eval remembers it.
    auto both = [&](uint64_t Value) {
      return Bits{Value, op(0).Poison || (V.getNumOperands() > 1 && op(1).Poison)};
    };
    switch (V.getOpcode()) {
    case ISD::Constant:
    case ISD::TargetConstant:
      return {cast<ConstantSDNode>(V)->getZExtValue(), false};
    case ISD::ADD:
      return both(op(0).Value + op(1).Value);
    case ISD::SUB:
      return both(op(0).Value - op(1).Value);
    case ISD::MUL:
      return both(op(0).Value * op(1).Value);
    case ISD::AND:
      return both(op(0).Value & op(1).Value);
    case ISD::OR:
      return both(op(0).Value | op(1).Value);
    case ISD::XOR:
      return both(op(0).Value ^ op(1).Value);
    case ISD::SHL:
    case ISD::SRL:
    case ISD::SRA: {
      uint64_t Amount = op(1).Value;
      // An amount equal to the width is already undefined: an i32 shifted by 32 is poison here,
      // even though the 64-bit host type could carry it out.
      if (Amount >= W)
        return {0, true};
      uint64_t X = op(0).Value;
      // SRL can shift the stored value as it is because its upper bits are zero. SRA first needs
      // the sign spread from bit W - 1.
      uint64_t R = V.getOpcode() == ISD::SHL   ? X << Amount
                   : V.getOpcode() == ISD::SRL ? X >> Amount
                                               : uint64_t(signedOf(X, W) >> Amount);
      return both(R);
    }
    case SarvothISD::NOT:
      return {~op(0).Value, op(0).Poison};
    // The stored value is already zero-extended and eval does the truncation, so these pass the
    // operand through. ANY_EXTEND thus gets zeros in its upper bits.
    case ISD::ZERO_EXTEND:
    case ISD::TRUNCATE:
    case ISD::ANY_EXTEND:
    case SarvothISD::PROPAGATE_REGISTER:
      return op(0);
    case ISD::SIGN_EXTEND:
      return {uint64_t(signedOf(op(0).Value, opWidth(0))), op(0).Poison};
    case ISD::SETCC: {
      // The comparison is made at the operands' width; W is the width of the result, which may be
      // a single bit.
      const unsigned OW = opWidth(0);
      uint64_t A = op(0).Value, B = op(1).Value;
      int64_t SA = signedOf(A, OW), SB = signedOf(B, OW);
      bool R;
      switch (cast<CondCodeSDNode>(V.getOperand(2))->get()) {
      case ISD::SETEQ: R = A == B; break;
      case ISD::SETNE: R = A != B; break;
      case ISD::SETLT: R = SA < SB; break;
      case ISD::SETLE: R = SA <= SB; break;
      case ISD::SETGT: R = SA > SB; break;
      case ISD::SETGE: R = SA >= SB; break;
      case ISD::SETULT: R = A < B; break;
      case ISD::SETULE: R = A <= B; break;
      case ISD::SETUGT: R = A > B; break;
      case ISD::SETUGE: R = A >= B; break;
      default:
        // A condition code outside the ten above is reported like an unknown opcode.
        Unknown = V.getOpcode();
        return {0, true};
      }
      return both(R);
    }
    case ISD::SELECT: {
      Bits C = op(0);
      // Only the chosen arm is evaluated, so a poison shift in the other arm does no harm. This
      // lets a lowering guard an out-of-range shift with a select; a poison condition still spoils
      // the result.
      Bits Chosen = C.Value ? op(1) : op(2);
      return {Chosen.Value, Chosen.Poison || C.Poison};
    }
    case ISD::CTPOP:
      return {uint64_t(countPopulation(op(0).Value)), op(0).Poison};
    case ISD::CTLZ:
      // The host counts over 64 bits, so the 64 - W zeros above the value are taken off: 1 as an
      // i32 gives 63 - 32 = 31, and 0 gives 32.
      return {uint64_t(countLeadingZeros(op(0).Value) - (64 - W)), op(0).Poison};
    case ISD::CTTZ:
      // Zero needs its own answer, since the host would count 64 whatever the width.
      return {op(0).Value ? uint64_t(countTrailingZeros(op(0).Value)) : W, op(0).Poison};
    case ISD::CTTZ_ZERO_UNDEF:
      return {op(0).Value ? uint64_t(countTrailingZeros(op(0).Value)) : 0, op(0).Poison || !op(0).Value};
    case ISD::BITREVERSE:
      // Reversing 64 bits leaves the W bits at the top, and the shift brings them down: 1 as an i8
      // goes to bit 63 and then to bit 7.
      return {reverseBits(op(0).Value) >> (64 - W), op(0).Poison};
    case ISD::EXTRACT_VECTOR_ELT: {
      uint64_t Index = op(1).Value;
      // Lanes are packed from the lowest bits up, so lane 1 of a vector of two i32 starts at bit
      // 32.
      return {op(0).Value >> (Index * W), op(0).Poison};
    }
    case SarvothISD::EXTRACT_REGISTER:
      return {op(0).Value >> (32 * registerOf(V.getConstantOperandVal(1))), op(0).Poison};
    case SarvothISD::INSERT_REGISTER: {
      unsigned Shift = 32 * registerOf(V.getConstantOperandVal(2));
      uint64_t Mask = maskTo(~uint64_t(0), opWidth(1)) << Shift;
      // An undefined whole is tested for before it is evaluated, because compute has no case for
      // an undefined node and would report it as unknown.
      uint64_t Whole = V.getOperand(0).isUndef() ? 0 : op(0).Value;
      // Poison in the old whole matters only if some of its bits survive, that is, if the inserted
      // part is narrower than the result.
      bool Poison = op(1).Poison || (!V.getOperand(0).isUndef() && op(0).Poison && opWidth(1) < W);
      // Inserting 0xA as part 1 into 0x5 shifts by 32 and gives 0x0000000A00000005.
      return {(Whole & ~Mask) | ((op(1).Value << Shift) & Mask), Poison};
    }
    case ISD::INTRINSIC_WO_CHAIN:
      // Operand 0 is the intrinsic's ID, so the arguments start at operand 1.
      switch (V.getConstantOperandVal(0)) {
      case gpuintr::bitfield_reverse:
        return {reverseBits(op(1).Value) >> (64 - W), op(1).Poison};
      case gpuintr::bitselect: {
        Bits X = op(1), Y = op(2), M = op(3);
        // Takes X where the mask bit is one and Y where it is zero.
        return {(X.Value & M.Value) | (Y.Value & ~M.Value), X.Poison || Y.Poison || M.Poison};
      }
      default:
        break;
      }
      break;
    default:
      break;
    }
    // Reached by opcodes and intrinsics without a case above. The walk goes on, so a later unknown
    // node overwrites an earlier one.
    Unknown = V.getOpcode();
    return {0, true};
  }

  // Turns a sub-register index back into its part number by trying both 32-bit parts; a value of
  // at most 64 bits has no more.
  static unsigned registerOf(uint64_t SubRegIndex) {
    for (unsigned Part = 0; Part < 2; ++Part)
      if (Sarvoth::getPartSubRegIndex(32, Part) == SubRegIndex)
        return Part;
    ADD_FAILURE() << "sub-register index " << SubRegIndex;
    return 0;
  }

  DenseMap<const SDNode *, Bits> Known;
};

/// A fixture with leaves of given types, a lowering to run on them and the
/// evaluation of its result.
struct Lowered {
  LoweringFixture Fixture{"define void @f() { ret void }", "f"};
  SmallVector<SDValue, 4> Leaves;
  SDValue Result;

  // The order of the calls matters: on() gives its Kth input to the Kth leaf.
  SDValue leaf(EVT VT) {
    Leaves.push_back(Fixture.registerValue(VT));
    return Leaves.back();
  }

  /// The lowered value on the inputs, or a failure naming what could not be
  /// evaluated.
  std::optional<uint64_t> on(ArrayRef<uint64_t> Inputs) {
    // A fresh evaluator for each set of inputs, since the remembered results hold only for the
    // inputs they were computed from.
    Evaluator E;
    for (unsigned K = 0; K < Inputs.size(); ++K)
      E.set(Leaves[K], Inputs[K]);
    Bits R = E.eval(Result);
    // Tested before poison, because an unknown node also yields poison and would otherwise fail
    // without being named.
    if (E.Unknown) {
      ADD_FAILURE() << "no meaning for node kind " << E.Unknown;
      return std::nullopt;
    }
    if (R.Poison)
      return std::nullopt;
    return R.Value;
  }
};

TEST(LoweringRoutinesTest, CountingBits) {
  // Trailing zeros and population of 64 bits from the halves, trailing zeros
  // of 32 bits through the reversal.
  Lowered TZ64, TZ32, Pop64;
  {
    SDValue X = TZ64.leaf(MVT::i64);
    TZ64.Result = Sarvoth::lowerCTTZ(TZ64.Fixture.DAG->getNode(ISD::CTTZ, SDLoc(), MVT::i64, X), *TZ64.Fixture.DAG);
    SDValue Y = TZ32.leaf(MVT::i32);
    TZ32.Result = Sarvoth::lowerCTTZ(TZ32.Fixture.DAG->getNode(ISD::CTTZ, SDLoc(), MVT::i32, Y), *TZ32.Fixture.DAG);
    SDValue Z = Pop64.leaf(MVT::i64);
    Pop64.Result =
        Sarvoth::lowerCTPOP(Pop64.Fixture.DAG->getNode(ISD::CTPOP, SDLoc(), MVT::i64, Z), *Pop64.Fixture.DAG);
  }
  // Evaluating an empty result would read through a null node, so the test stops here if a
  // lowering declined.
  ASSERT_TRUE(TZ64.Result && TZ32.Result && Pop64.Result);
  const uint64_t Inputs[] = {0, 1, uint64_t(1) << 40, uint64_t(1) << 63, 0x80000000u, 0xFFFFFFFF00000000u,
                             0x0000000100000000u, ~uint64_t(0), 0x00F0000000000000u, 6};
  for (uint64_t X : Inputs) {
    EXPECT_EQ(TZ64.on({X}), X ? uint64_t(countTrailingZeros(X)) : 64) << X;
    EXPECT_EQ(Pop64.on({X}), uint64_t(countPopulation(X))) << X;
    // Several of the 64-bit inputs, such as 1 << 40, have a zero low word, so the 32-bit lowering
    // meets its zero case more than once.
    uint32_t Low = uint32_t(X);
    EXPECT_EQ(TZ32.on({Low}), Low ? uint64_t(countTrailingZeros(Low)) : 32) << Low;
  }
  // Repeats two cases with plain numbers, independent of the host's counting function: bit 40 is
  // 32 for the empty low half plus 8 in the high one.
  EXPECT_EQ(TZ64.on({uint64_t(1) << 40}), 40u);
  EXPECT_EQ(TZ64.on({0}), 64u);
}

TEST(LoweringRoutinesTest, ReversingBits) {
  struct Case {
    MVT VT;
    uint64_t In, Out;
  };
  // The reversal stays within the type's width: 0x1234 is 0001 0010 0011 0100, which read
  // backwards is 0010 1100 0100 1000, or 0x2C48.
  const Case Cases[] = {
      {MVT::i8, 1, 128},
      {MVT::i8, 0xF0, 0x0F},
      {MVT::i16, 1, 0x8000},
      {MVT::i16, 0x1234, 0x2C48},
      {MVT::i64, 1, uint64_t(1) << 63},
      {MVT::i64, 0x00000000000000F1u, 0x8F00000000000000u},
      {MVT::i64, 0x0123456789ABCDEFu, 0xF7B3D591E6A2C480u},
  };
  for (const Case &C : Cases) {
    Lowered L;
    SDValue X = L.leaf(C.VT);
    L.Result = Sarvoth::lowerBITREVERSE(L.Fixture.DAG->getNode(ISD::BITREVERSE, SDLoc(), C.VT, X), *L.Fixture.DAG);
    ASSERT_TRUE(L.Result) << EVT(C.VT).getEVTString();
    EXPECT_EQ(L.on({C.In}), C.Out) << EVT(C.VT).getEVTString() << " " << C.In;
  }
}

TEST(LoweringRoutinesTest, MultiplyHigh64MatchesTheWideProduct) {
  // The values crowd around bits 31, 32 and 63, where carries between the 32-bit halves and the
  // handling of the sign show up.
  const uint64_t Values[] = {0,          1,           2,           0xFFFFFFFFu, 0x100000000u, 0x7FFFFFFFFFFFFFFFu,
                             uint64_t(1) << 63, ~uint64_t(0), 0x123456789ABCDEF0u, 0xFEDCBA9876543210u,
                             0x00000000DEADBEEFu};
  for (unsigned Opcode : {ISD::MULHU, ISD::MULHS}) {
    Lowered L;
    SDValue A = L.leaf(MVT::i64), B = L.leaf(MVT::i64);
    L.Result = Sarvoth::lowerMULH64(L.Fixture.DAG->getNode(Opcode, SDLoc(), MVT::i64, A, B), *L.Fixture.DAG);
    for (uint64_t X : Values)
      for (uint64_t Y : Values) {
        // The host takes the upper half of a 128-bit product. With all ones on both sides the
        // unsigned answer is 0xFFFFFFFFFFFFFFFE, while the signed one is (-1) * (-1) = 1 with an
        // upper half of 0.
        uint64_t Expected =
            Opcode == ISD::MULHU
                ? uint64_t((unsigned __int128)X * Y >> 64)
                : uint64_t(uint64_t((__int128)int64_t(X) * (__int128)int64_t(Y) >> 64));
        EXPECT_EQ(L.on({X, Y}), Expected) << (Opcode == ISD::MULHU ? "MULHU " : "MULHS ") << X << " " << Y;
      }
  }
}

/// The field of n bits at o of x, o and n taken modulo 32; a field reaching
/// past bit 31 is the bits from o up.
uint32_t hostExtract(uint32_t X, uint32_t Offset, uint32_t Count, bool Signed) {
  unsigned O = Offset & 31, N = Count & 31;
  // An empty field is zero. It must leave here, as the sign extension below would shift by 32 - 0.
  if (N == 0)
    return 0;
  if (O + N >= 32)
    return Signed ? uint32_t(int32_t(X) >> O) : X >> O;
  uint32_t Field = (X >> O) & ((1u << N) - 1);
  // Moves the field's top bit to bit 31 and back to spread its sign: eight bits at offset 4 of
  // 0xFFFFFFFF give 0xFF, which becomes 0xFFFFFFFF when signed.
  return Signed ? uint32_t(int32_t(Field << (32 - N)) >> (32 - N)) : Field;
}

// A count of 0 makes an empty mask and returns Base. Bits pushed past bit 31 fall out of the mask:
// inserting 0xABC into 0x12345678 at offset 28 with count 8 has the mask 0xF0000000 and gives
// 0xC2345678.
uint32_t hostInsert(uint32_t Base, uint32_t Insert, uint32_t Offset, uint32_t Count) {
  unsigned O = Offset & 31, N = Count & 31;
  uint32_t Mask = ((uint32_t(1) << N) - 1) << O;
  return (Base & ~Mask) | ((Insert << O) & Mask);
}

TEST(LoweringRoutinesTest, BitFieldsWithoutTheInstructions) {
  // tWOx has no insert and extract instructions.
  const uint32_t Xs[] = {0, 0xFFFFFFFFu, 0x80000001u, 0x12345678u, 0xF0F0F0F0u};
  // The pairs cover empty fields, fields that end exactly at bit 31, one that runs past it (28, 8)
  // and an offset that wraps (33 acts as 1).
  const std::pair<uint32_t, uint32_t> Fields[] = {{0, 0},  {28, 8}, {4, 8},  {0, 31}, {31, 1},
                                                  {24, 8}, {33, 2}, {7, 0},  {16, 16}, {1, 30}};
  for (unsigned ID : {unsigned(gpuintr::bitfield_extracts), unsigned(gpuintr::bitfield_extractu)}) {
    Lowered L;
    SelectionDAG &DAG = *L.Fixture.DAG;
    SDValue X = L.leaf(MVT::i32), O = L.leaf(MVT::i32), N = L.leaf(MVT::i32);
    SDValue Op = Sarvoth::buildGpuIntrinsic(DAG, SDLoc(), MVT::i32, ID, {X, O, N});
    L.Result = Sarvoth::lowerBitfieldIntrinsic(Op, DAG, ID);
    ASSERT_TRUE(L.Result);
    for (uint32_t V : Xs)
      for (auto [Offset, Count] : Fields)
        EXPECT_EQ(L.on({V, Offset, Count}), hostExtract(V, Offset, Count, ID == gpuintr::bitfield_extracts))
            << (ID == gpuintr::bitfield_extracts ? "signed " : "unsigned ") << V << " " << Offset << " " << Count;
  }
  Lowered L;
  SelectionDAG &DAG = *L.Fixture.DAG;
  // Declarators are initialized from left to right, so the leaves are numbered Base, Insert, O, N,
  // the order in which the inputs are passed below.
  SDValue Base = L.leaf(MVT::i32), Insert = L.leaf(MVT::i32), O = L.leaf(MVT::i32), N = L.leaf(MVT::i32);
  SDValue Op = Sarvoth::buildGpuIntrinsic(DAG, SDLoc(), MVT::i32, gpuintr::bitfield_insert, {Base, Insert, O, N});
  L.Result = Sarvoth::lowerBitfieldIntrinsic(Op, DAG, gpuintr::bitfield_insert);
  ASSERT_TRUE(L.Result);
  for (uint32_t B : Xs)
    for (uint32_t I : {0u, 0xFFFFFFFFu, 0xABCu})
      for (auto [Offset, Count] : Fields)
        EXPECT_EQ(L.on({B, I, Offset, Count}), hostInsert(B, I, Offset, Count))
            << B << " " << I << " " << Offset << " " << Count;
}

TEST(LoweringRoutinesTest, BitFieldsKeepTheInstructionsWhereTheCoreHasThem) {
  LoweringFixture Fixture("define void @f() { ret void }", "f", "sarvoth32", "tQAx");
  SDValue X = Fixture.registerValue(MVT::i32);
  // One value serves as all three operands, since the test only asks whether the lowering steps
  // in, not what it computes.
  SDValue Op = Sarvoth::buildGpuIntrinsic(*Fixture.DAG, SDLoc(), MVT::i32, gpuintr::bitfield_extractu, {X, X, X});
  // An empty result means that the intrinsic stays as it is.
  EXPECT_FALSE(Sarvoth::lowerBitfieldIntrinsic(Op, *Fixture.DAG, gpuintr::bitfield_extractu));
}

/// The host's answer of a range intrinsic on values of Width bits.
uint64_t hostRange(unsigned ID, unsigned Width, uint64_t X, uint64_t Y, uint64_t Z) {
  // The arguments arrive already cut to Width, so the unsigned cases compare them directly. Z is
  // read only by the clamps.
  int64_t SX = signedOf(X, Width), SY = signedOf(Y, Width), SZ = signedOf(Z, Width);
  switch (ID) {
  case gpuintr::maxu:
    return std::max(X, Y);
  case gpuintr::minu:
    return std::min(X, Y);
  case gpuintr::maxs:
    // A negative result is sign-extended to 64 bits and has to be cut back: -1 on i8 is compared
    // as 0xFF.
    return maskTo(uint64_t(std::max(SX, SY)), Width);
  case gpuintr::mins:
    return maskTo(uint64_t(std::min(SX, SY)), Width);
  case gpuintr::clampu:
    // The lower bound is applied first, so the upper one wins when the two cross: clamping 1
    // between 2 and 0 gives 0. The lowering has to use the same order, as the test includes such
    // bounds.
    return std::min(std::max(X, Y), Z);
  case gpuintr::clamps:
    return maskTo(uint64_t(std::min(std::max(SX, SY), SZ)), Width);
  case gpuintr::abs_diffu:
    return maskTo(X <= Y ? Y - X : X - Y, Width);
  case gpuintr::abs_diffs:
    // Subtracts the smaller from the larger, so the difference fits the width as an unsigned
    // number: 127 and -128 on i8 give 255.
    return maskTo(SX <= SY ? uint64_t(SY - SX) : uint64_t(SX - SY), Width);
  default:
    ADD_FAILURE() << "intrinsic " << ID;
    return 0;
  }
}

TEST(LoweringRoutinesTest, RangeOperationsFromComparisons) {
  // tWOx has neither the comparisons nor the add unit's differences; the
  // signed 32-bit minimum, maximum and clamp are instructions of every core.
  struct Case {
    unsigned ID;
    MVT VT;
    unsigned Sources;
  };
  const Case Cases[] = {
      {gpuintr::maxu, MVT::i32, 2},      {gpuintr::minu, MVT::i32, 2},   {gpuintr::maxs, MVT::i8, 2},
      {gpuintr::mins, MVT::i16, 2},      {gpuintr::maxu, MVT::i64, 2},   {gpuintr::mins, MVT::i64, 2},
      {gpuintr::clampu, MVT::i8, 3},     {gpuintr::clamps, MVT::i16, 3}, {gpuintr::clampu, MVT::i64, 3},
      {gpuintr::abs_diffs, MVT::i32, 2}, {gpuintr::abs_diffu, MVT::i32, 2}, {gpuintr::abs_diffs, MVT::i8, 2},
      {gpuintr::abs_diffu, MVT::i16, 2},
  };
  // Holds the values on both sides of the sign bit for 8, 16, 32 and 64 bits. Cut to a narrow
  // type, some of them coincide, which only repeats a check.
  const uint64_t Values[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u,
                             0xFFFFFFFFu, 0x8000000000000000u, ~uint64_t(0), 0x123456789u};
  for (const Case &C : Cases) {
    Lowered L;
    SelectionDAG &DAG = *L.Fixture.DAG;
    SmallVector<SDValue, 3> Sources;
    for (unsigned K = 0; K < C.Sources; ++K)
      Sources.push_back(L.leaf(C.VT));
    SDValue Op = Sarvoth::buildGpuIntrinsic(DAG, SDLoc(), C.VT, C.ID, Sources);
    L.Result = Sarvoth::lowerRangeIntrinsic(Op, DAG, C.ID);
    const std::string Name = fext::gpuintr::getBaseName(fext::gpuintr::ID(C.ID)).str() + " " +
                             EVT(C.VT).getEVTString();
    ASSERT_TRUE(L.Result) << Name;
    const unsigned W = C.VT.getSizeInBits();
    for (uint64_t X : Values)
      for (uint64_t Y : Values) {
        uint64_t MX = maskTo(X, W), MY = maskTo(Y, W);
        // With two sources there are only two leaves; a third input would index past them.
        if (C.Sources == 2) {
          EXPECT_EQ(L.on({MX, MY}), hostRange(C.ID, W, MX, MY, 0)) << Name << " " << MX << " " << MY;
          continue;
        }
        // An upper bound of 0 lies below many of the lower bounds, and all ones is the largest
        // unsigned value but -1 when signed.
        for (uint64_t Z : {uint64_t(0), uint64_t(0x40), uint64_t(0x7FFF), ~uint64_t(0)})
          EXPECT_EQ(L.on({MX, MY, maskTo(Z, W)}), hostRange(C.ID, W, MX, MY, maskTo(Z, W)))
              << Name << " " << MX << " " << MY << " " << maskTo(Z, W);
      }
  }
}

} // namespace

namespace {

TEST(LoweringRoutinesTest, AnUnexpectedNodeIsAnInternalErrorNamingIt) {
  // No node kind outside the dispatch is ever Custom; one that arrives is a
  // fault of the compiler, reported with the node, and replaced so that the
  // build ends with the error.
  LoweringFixture Fixture("define void @f() { ret void }", "f");
  SelectionDAG &DAG = *Fixture.DAG;
  SDValue Sine = DAG.getNode(ISD::FSIN, SDLoc(), MVT::f32, Fixture.registerValue(MVT::f32));
  // Calls the hook directly, as the legalizer would for a node marked Custom.
  SDValue Replaced = Fixture.TL.LowerOperation(Sine, DAG);
  ASSERT_EQ(Fixture.Reports.size(), 1u);
  EXPECT_TRUE(Fixture.Reports[0].Internal);
  EXPECT_NE(Fixture.Reports[0].Text.find("internal compiler error: f: no custom lowering of node"), std::string::npos)
      << Fixture.Reports[0].Text;
  EXPECT_NE(Fixture.Reports[0].Text.find("fsin"), std::string::npos) << Fixture.Reports[0].Text;
  // An empty value would tell the legalizer to fall back on its default handling; the undefined
  // value gives the users of the node something to read instead.
  ASSERT_TRUE(Replaced);
  EXPECT_TRUE(Replaced.isUndef());
}

} // namespace

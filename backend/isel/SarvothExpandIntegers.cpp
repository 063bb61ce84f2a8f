//===- SarvothExpandIntegers.cpp - Integer division and 64-bit pseudos ---===//
//
// The GPU has no integer divider: a quotient comes from the fp32 (or fp64)
// reciprocal of the divisor, raised by one unit in the last place, with an
// exact integer correction when the dividend is too large for the product to
// truncate right. 64-bit integers live in register pairs; the operations
// without an instruction of their own are built from the builder's 64-bit
// sequences.
//
//===----------------------------------------------------------------------===//

#include "SarvothCustomInserter.h"

#include "SarvothISAInfo.h"
#include "SarvothInstrInfo.h"
#include "SarvothModifiers.h"
#include "SarvothSubtarget.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"

using namespace llvm;
using namespace llvm::SarvothSeq;
namespace M = llvm::SarvothMod;

namespace {

// r = the fp32 reciprocal of input 0, its bits raised by one.
constexpr Step RaisedReciprocal[] = {
    {1, Sarvoth::ADD_FRCP_APPROX_f32_R, {in(0)}},
    {2, Sarvoth::FMA_FREXPM_f32_R, {in(0)}},
    {3, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(2), neg(t(1)), fp(1.0f), imm(0)}, {M::n}},
    {4, Sarvoth::FMA_FREXPE_f32_R, {in(0)}, {M::neg}},
    {5, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(3), t(1), t(1), t(4)}},
    {0, Sarvoth::FMA_IADD_i32_RI, {t(5), imm(1)}},
};

// Steps numbered 1 to 5 land in T and step 0 writes R. The approximation of the divisor's mantissa
// gets one Newton step, e = 1 - m*a then a + e*a, scaled by the negated exponent. Adding one to
// the bits moves the value away from zero for either sign. Without that, 1/3 rounded down would
// turn 6/3 into 1.9999..., which truncates to 1 instead of 2.
Register raisedReciprocal(PseudoExpansion &E, Register B) {
  Register R = E.newReg32(), T[8];
  E.B.emitSteps(RaisedReciprocal, R, {B}, T);
  return R;
}

/// Dst = C - A*B.
void mulRSub(PseudoExpansion &E, unsigned Opcode, Register Dst, Register A, Register B, Register C) {
  // The subtrahend's factors come before the minuend, so a remainder x - q*y is requested as (q,
  // y, x).
  E.B.emitMulRSub(Opcode, Dst, A, B, C);
}

//===- 8- and 16-bit division and remainder. ------------------------------===//

template <unsigned Convert, unsigned ToInt, unsigned RSub, bool Remainder> void expandSmallDivRem(PseudoExpansion &E) {
  // No branch is needed here: 8- and 16-bit operands are exact in fp32, so the short path that the
  // 32-bit form keeps for small dividends serves for all of them. RSub matters only with Remainder
  // set; the quotient entries of the table pass 0 for it.
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0), Y = E.srcReg(1), A, Bf, T;
  B.buildNewDef(Convert, A).addUse(X).finish(0);
  B.buildNewDef(Convert, Bf).addUse(Y).finish(0);
  Register R = raisedReciprocal(E, Bf);
  // Both the product and the conversion round toward zero, which gives C-style signed division.
  // For -7 / 2 the product is just beyond -3.5 and becomes -3; the remainder is then -7 - (-3 * 2)
  // = -1, with the sign of the dividend.
  B.buildNewDef(Sarvoth::FMA_FMUL_f32_RR, T).addUse(A).addUse(R).finish(M::round_zero);
  // The quotient is the result itself for a division but only an intermediate for a remainder,
  // where E.dst() has to stay free for the reverse subtract below.
  Register Q = Remainder ? E.newReg32() : E.dst();
  B.buildDef(ToInt, Q).addUse(T).finish(M::round_zero);
  if (Remainder)
    mulRSub(E, RSub, E.dst(), Q, Y, X);
}

//===- 32-bit division and remainder. -------------------------------------===//

/// The slow path's quotient of |x| by |y| (x by y unsigned), corrected to be
/// exact: two estimates through the reciprocal and a final compare.
Register exactQuotient32(PseudoExpansion &E, Register A, Register R, Register AX, Register AY, bool Signed) {
  // AX and AY are magnitudes and all integer steps are unsigned, so a magnitude of 2^31 is still
  // in range. Q1 is a deliberate underestimate, Q2 divides what Q1 left over, and the compare
  // supplies a last unit. The result is Q1 + Q2 + C, without a sign; the caller restores it.
  SarvothMIBuilder &B = E.B;
  // A and R were converted from the signed operands and still carry their signs, so the signed
  // form strips them as they are read.
  uint16_t Abs = Signed ? uint16_t(M::abs) : 0;
  Register T1, Q1, E1 = E.newReg32(), T2, T3, Q2, E2 = E.newReg32(), C, T4, Q;
  buildMIBefore(B, Sarvoth::FMA_FMA_f32_RRI);
  B.MI->addOperand(*B.MF, MachineOperand::CreateReg(T1 = E.newReg32(), true));
  addISARegOperand(B, A, Abs);
  addISARegOperand(B, R, Abs);
  // The first estimate must not exceed the true quotient, or E1 = AX - Q1*AY would wrap below
  // zero. Near 2^32 the raised reciprocal alone can add 2^32 * 2^-23 = 512; taking off 768 covers
  // that and leaves 256, one fp32 step in that range, for rounding. The clamp keeps small
  // quotients from going negative.
  B.addFloatImm(-768.0f).finish(M::clamp_0_inf);
  B.buildNewDef(Sarvoth::FMA_F32_TO_U32_R, Q1).addUse(T1).finish(M::round_zero);
  mulRSub(E, Sarvoth::FMA_IMRSUB_i32_RRR, E1, Q1, AY, AX);
  B.buildNewDef(Sarvoth::FMA_U32_TO_F32_R, T2).addUse(E1).finish(0);
  buildMIBefore(B, Sarvoth::FMA_FMA_f32_RRI);
  B.MI->addOperand(*B.MF, MachineOperand::CreateReg(T3 = E.newReg32(), true));
  addISARegOperand(B, T2, Abs);
  addISARegOperand(B, R, Abs);
  // The same precaution on a smaller scale: half a unit is taken off so that Q2 does not
  // overshoot, at the price of sometimes being one too small.
  B.addFloatImm(-0.5f).finish(M::clamp_0_inf);
  B.buildNewDef(Sarvoth::FMA_F32_TO_U32_R, Q2).addUse(T3).finish(M::round_zero);
  mulRSub(E, Sarvoth::FMA_IMRSUB_i32_RRR, E2, Q2, AY, E1);
  // This makes up for a Q2 that is one short. With E1 = 4672 and a divisor of 7, 667.4 - 0.5
  // truncates to 666, which leaves 4672 - 4662 = 10; since 10 >= 7, one is added and the
  // correction becomes 667.
  B.buildNewDef(Sarvoth::FMA_ICMP_u32_RR, C).addUse(E2).addUse(AY).finish(M::ge);
  B.buildNewDef(Sarvoth::FMA_IADD_i32_RR, T4).addUse(Q2).addUse(C).finish(0);
  B.buildNewDef(Sarvoth::FMA_IADD_i32_RR, Q).addUse(T4).addUse(Q1).finish(0);
  return Q;
}

// Both arms share the converted dividend and the raised reciprocal, which are therefore computed
// before the split. Each arm forms its own quotient, and its own remainder if one is asked for,
// and the continuation merges the two.
template <bool Signed, bool Remainder> void expandDivRem32(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0), Y = E.srcReg(1), A, Bf, Abs;
  unsigned ToFloat = Signed ? Sarvoth::FMA_S32_TO_F32_R : Sarvoth::FMA_U32_TO_F32_R;
  unsigned ToInt = Signed ? Sarvoth::FMA_F32_TO_S32_R : Sarvoth::FMA_F32_TO_U32_R;
  B.buildNewDef(ToFloat, A).addUse(X).finish(0);
  B.buildNewDef(ToFloat, Bf).addUse(Y).finish(0);
  Register R = raisedReciprocal(E, Bf);
  B.buildNewDef(Sarvoth::FMA_FABS_f32_R, Abs).addUse(A).finish(0);
  SmallVector<MachineBasicBlock *, 3> Blocks = E.split(3);
  MachineBasicBlock *Slow = Blocks[0], *Fast = Blocks[1];
  // The magnitude decides, so a large negative dividend goes to the slow arm too. Dividends under
  // the bound lie below 2^24 and are exact in fp32; a dividend equal to the bound takes the slow
  // arm.
  E.branch(Sarvoth::ADD_BRANCH_f32_RII, Abs, 0, 5657852.0f, M::lt, Fast, Slow);

  // Slow: the exact quotient of the magnitudes, with the sign put back.
  E.emitInto(Slow);
  Register V;
  if (Signed) {
    Register AX, AY, S, N;
    B.buildNewDef(Sarvoth::FMA_IABS_s32_R, AX).addUse(X).finish(0);
    B.buildNewDef(Sarvoth::FMA_IABS_s32_R, AY).addUse(Y).finish(0);
    Register Q = exactQuotient32(E, A, R, AX, AY, true);
    // The top bit of x ^ y is set exactly when the signs differ, and as an unsigned number S is
    // then at least 0x80000000, which selects the negated quotient. For x = -20000000 and y = 3, Q
    // = 6666666 becomes -6666666.
    B.buildNewDef(Sarvoth::FMA_XOR_i32_RR, S).addUse(X).addUse(Y).finish(0);
    B.buildNewDef(Sarvoth::FMA_ISUB_i32_IR, N).addImm(0).addUse(Q).finish(0);
    B.buildNewDef(Sarvoth::FMA_CSEL_u32_RIRR, V).addUse(S).addImm(0x80000000).addUse(N).addUse(Q).finish(M::ge);
  } else {
    V = exactQuotient32(E, A, R, X, Y, false);
  }
  if (Remainder) {
    Register Rem = E.newReg32();
    // The signed quotient is used with the original operands, not the magnitudes, so the remainder
    // follows the dividend's sign: -20000000 - (-6666666 * 3) = -2. The low 32 bits of the product
    // are the same for signed and unsigned factors, so one opcode serves both.
    mulRSub(E, Sarvoth::FMA_IMRSUB_i32_RRR, Rem, V, Y, X);
    V = Rem;
  }
  E.jumpTo(E.Continuation);

  // Fast: one product with the raised reciprocal truncates exactly.
  E.emitInto(Fast);
  Register P, W;
  B.buildNewDef(Sarvoth::FMA_FMUL_f32_RR, P).addUse(A).addUse(R).finish(M::round_zero);
  B.buildNewDef(ToInt, W).addUse(P).finish(M::round_zero);
  if (Remainder) {
    Register Rem = E.newReg32();
    mulRSub(E, Sarvoth::FMA_IMRSUB_i32_RRR, Rem, W, Y, X);
    W = Rem;
  }
  E.jumpTo(E.Continuation);

  // The PHI has to be built in the continuation, and each value must be paired with the block that
  // computed it: V with Slow, W with Fast.
  E.enterContinuation();
  B.buildPHI(E.dst(), V, Slow, W, Fast);
}

//===- 64-bit division and remainder. -------------------------------------===//

/// D = INSERT_SUBREG(Whole, Part, SubReg).
void insertSubReg(PseudoExpansion &E, Register D, Register Whole, Register Part, unsigned SubReg) {
  // Whole is left as it was and D receives the combined value, so D must be a fresh register while
  // the function is in SSA form.
  E.B.buildDef(TargetOpcode::INSERT_SUBREG, D);
  MachineInstrBuilder(*E.B.MF, E.B.MI).addReg(Whole).addReg(Part).addImm(SubReg);
}

/// A copy of one half of a pair in a new 32-bit register.
Register copyHalf(PseudoExpansion &E, Register Pair, unsigned SubReg) {
  Register R = E.newReg32();
  E.B.buildDef(TargetOpcode::COPY, R);
  MachineInstrBuilder(*E.B.MF, E.B.MI).addReg(Pair, 0, SubReg);
  return R;
}

/// The fp64 reciprocal of B, refined once, its bits raised by 0x80.
Register raisedReciprocal64(PseudoExpansion &E, Register Bd) {
  // The fp32 unit supplies a start value for the divisor's mantissa, with a Newton step of its
  // own, and the fp64 step then refines it. The divisor's exponent is left out until the last
  // scaling, so the error term is computed on the mantissa alone.
  SarvothMIBuilder &B = E.B;
  Register Mant, F, T1, T2, T3, T4, T5, R64, Err, Exp, R, Raised = E.newReg64();
  B.buildNewDef(Sarvoth::FMA_FREXPM_f64_R, Mant).addUse(Bd).finish(0);
  Register Lo = copyHalf(E, Mant, Sarvoth::subreg_0), Hi = copyHalf(E, Mant, Sarvoth::subreg_1);
  B.buildNewDef(Sarvoth::FMA_F64_TO_F32_RR, F).addUse(Lo).addUse(Hi).finish(0);
  B.buildNewDef(Sarvoth::ADD_FRCP_APPROX_f32_R, T1).addUse(F).finish(0);
  B.buildNewDef(Sarvoth::FMA_FREXPM_f32_R, T2).addUse(F).finish(0);
  B.buildNewDef(Sarvoth::FMA_FMA_f32_RRI, T3).addUse(T2).addNegUse(T1).addFloatImm(1.0f).finish(0);
  B.buildNewDef(Sarvoth::FMA_FREXPE_f32_R, T4).addUse(F).finish(M::neg);
  B.buildNewDef(Sarvoth::FMA_FMA_RSCALE_f32_RRRR, T5).addUse(T3).addUse(T1).addUse(T1).addUse(T4).finish(0);
  Register P1 = E.newReg64(), P2 = E.newReg64();
  // The widening instruction takes its fp32 source in a register pair. Only the low word is filled
  // in; the high word stays undefined.
  B.buildDef(TargetOpcode::IMPLICIT_DEF, P1);
  insertSubReg(E, P2, P1, T5, Sarvoth::subreg_0);
  B.buildDef(Sarvoth::FMA_F32_TO_F64_R, R64 = E.newReg64()).addUse(P2).finish(0);
  // The error 1 - m*r is taken in fp64, where the fp32 estimate is exact. One Newton step squares
  // the relative error, from roughly 2^-23 to roughly 2^-46.
  B.buildDef(Sarvoth::FMA_FMA_f64_RRI, Err = E.newReg64()).addUse(Mant).addNegUse(R64).addDoubleImm(1.0).finish(0);
  B.buildDef(Sarvoth::FMA_FREXPE_f64_R, Exp = E.newReg64()).addUse(Bd).finish(M::neg);
  B.buildDef(Sarvoth::FMA_FMA_RSCALE_f64_RRRR, R = E.newReg64())
      .addUse(Err)
      .addUse(R64)
      .addUse(R64)
      .addUse(Exp)
      .finish(0);
  // One unit in the last place would not cover the error left after the refinement. 0x80 is 128
  // units of 2^-52, a relative lift of about 2^-45, enough to keep a truncated product from
  // falling below an exact quotient.
  B.buildDef(Sarvoth::FMA_IADD_i64_RI, Raised).addUse(R).addImm(0x80).finish(0);
  return Raised;
}

// The same scheme as expandDivRem32 with fp64 in place of fp32: shared conversion and reciprocal,
// a fast arm with one truncated product, a slow arm with two estimates and a compare, and a PHI.
template <bool Signed, bool Remainder> void expandDivRem64WithFP64(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0), Y = E.srcReg(1), A = E.newReg64(), Bd = E.newReg64(), K = E.newReg64();
  unsigned ToFloat = Signed ? Sarvoth::FMA_S64_TO_F64_R : Sarvoth::FMA_U64_TO_F64_R;
  unsigned ToInt = Signed ? Sarvoth::FMA_F64_TO_S64_R : Sarvoth::FMA_F64_TO_U64_R;
  B.buildDef(ToFloat, A).addUse(X).finish(0);
  B.buildDef(ToFloat, Bd).addUse(Y).finish(0);
  Register R = raisedReciprocal64(E, Bd);
  buildMIBefore(B, Sarvoth::FMA_FCMP_f64_RI);
  B.MI->addOperand(*B.MF, MachineOperand::CreateReg(K, true));
  addISARegOperand(B, A, M::abs);
  // The immediate is the bit pattern of an fp64 number: the exponent field 0x42B is 1067, less the
  // bias 1023 gives 44, and the fraction gives 1.5, so the bound is 1.5 * 2^44. Dividends below it
  // are exact in fp64, which holds integers up to 2^53.
  B.addImm(0x42B8000000000000).finish(M::lt);
  // The fp64 compare writes a pair while the branch tests a 32-bit register, so the low word
  // stands for the whole result; non-zero leads to the fast arm.
  Register Small = copyHalf(E, K, Sarvoth::subreg_0);
  SmallVector<MachineBasicBlock *, 3> Blocks = E.split(3);
  MachineBasicBlock *Slow = Blocks[0], *Fast = Blocks[1];
  E.branch(Sarvoth::ADD_BRANCHZ_i32_RI, Small, 0, None, M::ne, Fast, Slow);

  E.emitInto(Slow);
  Register AX = X, AY = Y;
  uint16_t Abs = Signed ? uint16_t(M::abs) : 0;
  if (Signed) {
    B.buildDef(Sarvoth::FMA_IABS_s64_R, AX = E.newReg64()).addUse(X).finish(0);
    B.buildDef(Sarvoth::FMA_IABS_s64_R, AY = E.newReg64()).addUse(Y).finish(0);
  }
  Register T1 = E.newReg64(), Q1 = E.newReg64(), E1 = E.newReg64(), T2 = E.newReg64(), T3 = E.newReg64(),
           Q2 = E.newReg64(), E2 = E.newReg64(), C = E.newReg64(), T4 = E.newReg64(), Q = E.newReg64();
  B.buildDef(Sarvoth::FMA_FMA_f64_RRI, T1);
  addISARegOperand(B, A, Abs);
  addISARegOperand(B, R, Abs);
  // Near 2^64 the lift of about 2^-45 can raise the product by 2^19 = 524288. Taking off 786432
  // covers it and leaves 262144 for the other rounding errors, so that Q1 stays at or below the
  // true quotient and E1 does not wrap.
  B.addDoubleImm(-786432.0).finish(M::clamp_0_inf);
  B.buildDef(Sarvoth::FMA_F64_TO_U64_R, Q1).addUse(T1).finish(M::round_zero);
  mulRSub(E, Sarvoth::FMA_IMRSUB_i64_RRR, E1, Q1, AY, AX);
  B.buildDef(Sarvoth::FMA_U64_TO_F64_R, T2).addUse(E1).finish(0);
  B.buildDef(Sarvoth::FMA_FMA_f64_RRI, T3).addUse(T2);
  addISARegOperand(B, R, Abs);
  B.addDoubleImm(-0.5).finish(M::clamp_0_inf);
  B.buildDef(Sarvoth::FMA_F64_TO_U64_R, Q2).addUse(T3).finish(M::round_zero);
  mulRSub(E, Sarvoth::FMA_IMRSUB_i64_RRR, E2, Q2, AY, E1);
  B.buildDef(Sarvoth::FMA_ICMP_u64_RR, C).addUse(E2).addUse(AY).finish(M::ge);
  B.buildDef(Sarvoth::FMA_IADD_i64_RR, T4).addUse(Q2).addUse(C).finish(0);
  B.buildDef(Sarvoth::FMA_IADD_i64_RR, Q).addUse(T4).addUse(Q1).finish(0);
  Register V = Q;
  if (Signed) {
    Register S = E.newReg64(), N = E.newReg64();
    V = E.newReg64();
    B.buildDef(Sarvoth::FMA_XOR_i64_RR, S).addUse(X).addUse(Y).finish(0);
    B.buildDef(Sarvoth::FMA_ISUB_i64_IR, N).addImm(0).addUse(Q).finish(0);
    // Greater than 0x7FFFFFFFFFFFFFFF as an unsigned number means that the sign bit of x ^ y is
    // set, the same test as the 32-bit form's comparison with 0x80000000.
    B.buildDef(Sarvoth::FMA_CSEL_u64_RIRR, V).addUse(S).addImm(0x7FFFFFFFFFFFFFFF).addUse(N).addUse(Q).finish(M::gt);
  }
  if (Remainder) {
    Register Rem = E.newReg64();
    mulRSub(E, Sarvoth::FMA_IMRSUB_i64_RRR, Rem, V, Y, X);
    V = Rem;
  }
  E.jumpTo(E.Continuation);

  E.emitInto(Fast);
  Register P = E.newReg64(), W = E.newReg64();
  B.buildDef(Sarvoth::FMA_FMUL_f64_RR, P).addUse(A).addUse(R).finish(M::round_zero);
  B.buildDef(ToInt, W).addUse(P).finish(M::round_zero);
  if (Remainder) {
    Register Rem = E.newReg64();
    mulRSub(E, Sarvoth::FMA_IMRSUB_i64_RRR, Rem, W, Y, X);
    W = Rem;
  }
  E.jumpTo(E.Continuation);

  E.enterContinuation();
  B.buildPHI(E.dst(), V, Slow, W, Fast);
}

/// Without fp64: the builder's 64-bit division, on the magnitudes for the
/// signed forms, whose result takes the sign of x ^ y (the quotient) or of x
/// (the remainder).
template <bool Signed, bool Remainder> void expandDivRem64(PseudoExpansion &E) {
  if (E.ST.hasIsaImplementsInstructionsFp64())
    return expandDivRem64WithFP64<Signed, Remainder>(E);
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0), Y = E.srcReg(1);
  if (!Signed) {
    // The builder's division returns a block, which has to be recorded as the continuation; the
    // signed path below does the same and then builds its sign handling after the division.
    E.Continuation = B.emitDivRem64(X, Y, E.dst(), Remainder);
    return;
  }
  Register AX = E.newReg64(), AY = E.newReg64(), S, Q = E.newReg64();
  B.emitAbs64(AX, X).emitAbs64(AY, Y);
  Register XHi = copyHalf(E, X, Sarvoth::subreg_1);
  if (Remainder) {
    // Only the sign bit of S is used later, so the high word of x is enough for the remainder,
    // whatever the sign of y.
    S = XHi;
  } else {
    Register YHi = copyHalf(E, Y, Sarvoth::subreg_1);
    B.buildNewDef(Sarvoth::FMA_XOR_i32_RR, S).addUse(XHi).addUse(YHi).finish(0);
  }
  E.Continuation = B.emitDivRem64(AX, AY, Q, Remainder);
  Register Lo, Borrow, Hi, N = E.newReg64(), ResLo, ResHi;
  B.buildNewDef(Sarvoth::FMA_ISUB_i32_RR, Lo).addImm(0).addLoUse(Q).finish(0);
  // 0 - q borrows unless the low word of q is zero; the unsigned compare
  // has no immediate form, the sign-agnostic one has.
  B.buildNewDef(Sarvoth::FMA_ICMP_i32_RR, Borrow).addUse(Lo).addImm(0).finish(M::ne);
  // The two halves negate the whole pair. For q = 5 the low word is 0xFFFFFFFB, the borrow is 1
  // and the high word becomes 0xFFFFFFFF, which is -5. For q = 2^32 the low word is 0, nothing is
  // borrowed, and the high word is 0 - 1.
  B.buildNewDef(Sarvoth::FMA_ISUBB_i32_RRR, Hi).addImm(0).addHiUse(Q).addUse(Borrow).finish(0);
  B.emitPack64(N, Lo, Hi);
  // Both words are chosen by the same S, so the result is either all of N or all of Q: the negated
  // value when S is negative.
  B.buildNewDef(Sarvoth::ADD_MUX_i32_IRR, ResLo).addLoUse(N).addLoUse(Q).addUse(S).finish(M::neg);
  B.buildNewDef(Sarvoth::ADD_MUX_i32_IRR, ResHi).addHiUse(N).addHiUse(Q).addUse(S).finish(M::neg);
  B.emitPack64(E.dst(), ResLo, ResHi);
}

//===- Other 64-bit pseudos. ----------------------------------------------===//

void expandAbs64(PseudoExpansion &E) { E.B.emitAbs64(E.dst(), E.srcReg(0)); }
void expandClzMask64(PseudoExpansion &E) { E.B.emitClz64(E.dst(), E.srcReg(0)); }

// The count comes from the high word unless that word is zero, in which case it is 32 plus the
// count of the low word. For x = 1 this gives 31 + 32 = 63; for x = 2^32 the high word alone gives
// 31.
void expandClz64(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0), T1, T2, T3, C = E.newReg32(), Zero;
  B.buildNewDef(Sarvoth::FMA_CLZ_u32_R, T1).addLoUse(X).finish(0);
  B.buildNewDef(Sarvoth::FMA_IADD_i32_RI, T2).addUse(T1).addImm(0x20).finish(0);
  B.buildNewDef(Sarvoth::FMA_CLZ_u32_R, T3).addHiUse(X).finish(M::mask);
  // The high word's count serves as both selector and value. The mask form above makes it negative
  // for a zero word, and only then is T2 taken.
  B.buildDef(Sarvoth::FMA_MUX_i32_RRR, C).addUse(T2).addUse(T3).addUse(T3).finish(M::neg);
  // The pseudo's result is a 64-bit pair, so the count is extended with a zero high word.
  B.buildNewDef(Sarvoth::FMA_MOV_i32_I, Zero).addImm(0).finish(0);
  B.emitPack64(E.dst(), C, Zero);
}

/// The halving adds: (x & y) + ((x ^ y) >> 1), or with OR and a subtraction
/// for the rounding form, (x | y) - ((x ^ y) >> 1).
template <unsigned Shift, bool Rounding> void expandHalvingAdd64(PseudoExpansion &E) {
  // Since x + y = 2*(x & y) + (x ^ y), the half is formed without the carry out of bit 63 that a
  // plain sum would lose. For 7 and 4: 4 + (3 >> 1) = 5, rounded down, and 7 - (3 >> 1) = 6,
  // rounded up.
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0), Y = E.srcReg(1), Lo, Hi, XLo, XHi, H = E.newReg64();
  unsigned Combine = Rounding ? Sarvoth::FMA_OR_i32_RR : Sarvoth::FMA_AND_i32_RR;
  B.buildNewDef(Combine, Lo).addLoUse(X).addLoUse(Y).finish(0);
  B.buildNewDef(Combine, Hi).addHiUse(X).addHiUse(Y).finish(0);
  B.buildNewDef(Sarvoth::FMA_XOR_i32_RR, XLo).addLoUse(X).addLoUse(Y).finish(0);
  B.buildNewDef(Sarvoth::FMA_XOR_i32_RR, XHi).addHiUse(X).addHiUse(Y).finish(0);
  // The shift opcode is the only difference between the signed and the unsigned form: the
  // arithmetic one keeps the sign of x ^ y, the logical one brings in a zero.
  B.buildDef(Shift, H).addUse(XLo).addUse(XHi).addImm(1).finish(0);
  if (!Rounding) {
    // The shift amount of 0 makes this a plain 64-bit add of H and the pair Lo, Hi, taken as
    // separate words; the rounding form has to pack Lo and Hi first for the subtraction.
    B.buildDef(Sarvoth::FMA_and_ADD_SHADDX_iBI64_RRRRI, E.dst())
        .addLoUse(H)
        .addHiUse(H)
        .addUse(Lo)
        .addUse(Hi)
        .addImm(0)
        .finish(0);
    return;
  }
  Register Pair = E.newReg64();
  B.emitPack64(Pair, Lo, Hi).emitSub64(E.dst(), Pair, H);
}

/// A pair of two 32-bit words made by FMA_MOV_i32_I.
Register constantPair(PseudoExpansion &E, uint32_t Lo, uint32_t Hi) {
  Register L, H, P = E.newReg64();
  E.B.buildNewDef(Sarvoth::FMA_MOV_i32_I, L).addImm(Lo).finish(0);
  E.B.buildNewDef(Sarvoth::FMA_MOV_i32_I, H).addImm(Hi).finish(0);
  E.B.emitPack64(P, L, H);
  return P;
}

// The wrapped result is always computed. Overflow is then read from the sign bits of the high
// words, and two selects replace the result by a limit where needed.
template <bool Subtract> void expandSignedSaturating64(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0), Y = E.srcReg(1), S = E.newReg64(), T, U, O;
  if (Subtract)
    B.emitSub64(S, X, Y);
  else
    B.emitAdd64(S, X, Y);
  B.buildNewDef(Sarvoth::FMA_XOR_i32_RR, T).addHiUse(X).addHiUse(Y).finish(0);
  B.buildNewDef(Sarvoth::FMA_XOR_i32_RR, U).addHiUse(X).addHiUse(S).finish(0);
  // Overflow: equal signs that changed (add), different signs that changed
  // (subtract); the sign bit of O says so.
  B.buildNewDef(Sarvoth::FMA_AND_i32_RR, O).addUse(U);
  // T has its top bit set when the operands' signs differ. Subtraction can overflow only in that
  // case and uses T as it is; addition can overflow only with equal signs and uses the complement.
  addISARegOperand(B, T, Subtract ? 0 : M::not_);
  B.finish(0);
  Register Max = constantPair(E, 0xFFFFFFFF, 0x7FFFFFFF), Min = constantPair(E, 0, 0x80000000);
  Register L = E.newReg64();
  // After an overflow the wrapped sign is the opposite of the true one, so a negative S selects
  // the maximum. For 0x7FFFFFFFFFFFFFFF + 1, S is 0x8000000000000000 and L becomes
  // 0x7FFFFFFFFFFFFFFF. L has no meaning without overflow, which is why O decides next.
  B.emitMux64(L, S, Max, Min, M::neg, Sarvoth::subreg_1);
  B.emitMux64(E.dst(), O, L, S, M::neg, 0);
}

// Wrapping shows in a single compare with x: a sum that wrapped is smaller than x, a difference
// that wrapped is larger. With y = 0 the two are equal, and the strict compare leaves the result
// alone.
template <bool Subtract> void expandUnsignedSaturating64(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  Register X = E.srcReg(0), Y = E.srcReg(1), S = E.newReg64(), C = E.newReg32();
  if (Subtract) {
    B.emitSub64(S, X, Y);
    B.emitCompare64(Sarvoth::FMA_ICMPI_u32_RR, C, S, X, M::gt, M::i1);
  } else {
    B.emitAdd64(S, X, Y);
    B.emitCompare64(Sarvoth::FMA_ICMPI_u32_RR, C, X, S, M::gt, M::i1);
  }
  Register Bound = Subtract ? constantPair(E, 0, 0) : constantPair(E, 0xFFFFFFFF, 0xFFFFFFFF);
  // A zero compare result keeps S, otherwise the bound is taken. 3 - 5 wraps to 2^64 - 2, which is
  // greater than 3, and yields 0; 2^64 - 1 + 2 wraps to 1 and yields all ones.
  B.emitMux64(E.dst(), C, S, Bound, M::int_zero, 0);
}

void expandMul64(PseudoExpansion &E) {
  if (E.ST.hasIsaImplementsInstructionImuld())
    E.B.emitMul64(E.dst(), E.srcReg(0), E.srcReg(1));
  else
    E.B.buildDef(Sarvoth::FMA_IMUL_i64_RR, E.dst()).addUse(E.srcReg(0)).addUse(E.srcReg(1)).finish(0);
}

/// The 64-bit compares: the condition and the result form of the pseudo's
/// destination word, on the 32-bit compare of the same signedness.
template <unsigned Compare, unsigned CondFamily> void expandCompare64(PseudoExpansion &E) {
  // The modifier word is read as the last operand of the pseudo, so nothing may be appended behind
  // it before this expansion runs.
  const MachineOperand &Word = E.MI.getOperand(E.MI.getNumOperands() - 1);
  assert(Word.isImm() && "a compare's destination word is an immediate");
  Sarvoth::ModifierRoleCursor Cursor(Compare, OperandRole::DstMod);
  // The low four bits of the word are not part of the modifier members and are dropped before
  // decoding.
  uint64_t Mods = uint64_t(Word.getImm()) >> 4;
  // Both lookups go through one cursor set up for the 32-bit compare's destination modifiers, so
  // Compare and CondFamily must belong together. Family 19 gives the result form.
  auto Condition = uint16_t(Sarvoth::getModifierMember(Cursor, Mods, CondFamily));
  auto Result = uint16_t(Sarvoth::getModifierMember(Cursor, Mods, 19));
  E.B.emitCompare64Mask(Compare, E.dst(), E.srcReg(0), E.srcReg(1), Condition, Result);
}

// The modifier families that hold the condition: the signed and the unsigned compare both look it
// up in 110, the sign-agnostic one in 18.
constexpr unsigned FamIntCond = 18, FamUIntCond = 110;

// The template arguments carry the whole difference between related pseudos, so signedness has to
// agree across an entry: a signed small division needs both the signed conversion to fp32 and the
// signed conversion back.
const CustomInserterEntry Expansions[] = {
    {Sarvoth::PSEUDO_DIV_s8_RR, expandSmallDivRem<Sarvoth::FMA_S8_TO_F32_R, Sarvoth::FMA_F32_TO_S32_R, 0, false>},
    {Sarvoth::PSEUDO_DIV_u8_RR, expandSmallDivRem<Sarvoth::FMA_U8_TO_F32_R, Sarvoth::FMA_F32_TO_U32_R, 0, false>},
    {Sarvoth::PSEUDO_DIV_s16_RR, expandSmallDivRem<Sarvoth::FMA_S16_TO_F32_R, Sarvoth::FMA_F32_TO_S32_R, 0, false>},
    {Sarvoth::PSEUDO_DIV_u16_RR, expandSmallDivRem<Sarvoth::FMA_U16_TO_F32_R, Sarvoth::FMA_F32_TO_U32_R, 0, false>},
    {Sarvoth::PSEUDO_REM_s8_RR, expandSmallDivRem<Sarvoth::FMA_S8_TO_F32_R, Sarvoth::FMA_F32_TO_S32_R,
                                                  Sarvoth::FMA_IMRSUB_v4i8_RRR, true>},
    {Sarvoth::PSEUDO_REM_u8_RR, expandSmallDivRem<Sarvoth::FMA_U8_TO_F32_R, Sarvoth::FMA_F32_TO_U32_R,
                                                  Sarvoth::FMA_IMRSUB_v4i8_RRR, true>},
    {Sarvoth::PSEUDO_REM_s16_RR, expandSmallDivRem<Sarvoth::FMA_S16_TO_F32_R, Sarvoth::FMA_F32_TO_S32_R,
                                                   Sarvoth::FMA_IMRSUB_v2i16_RRR, true>},
    {Sarvoth::PSEUDO_REM_u16_RR, expandSmallDivRem<Sarvoth::FMA_U16_TO_F32_R, Sarvoth::FMA_F32_TO_U32_R,
                                                   Sarvoth::FMA_IMRSUB_v2i16_RRR, true>},
    {Sarvoth::PSEUDO_DIV_s32_RR, expandDivRem32<true, false>},
    {Sarvoth::PSEUDO_DIV_u32_RR, expandDivRem32<false, false>},
    {Sarvoth::PSEUDO_REM_s32_RR, expandDivRem32<true, true>},
    {Sarvoth::PSEUDO_REM_u32_RR, expandDivRem32<false, true>},
    {Sarvoth::PSEUDO_DIV_s64_RR, expandDivRem64<true, false>},
    {Sarvoth::PSEUDO_DIV_u64_RR, expandDivRem64<false, false>},
    {Sarvoth::PSEUDO_REM_s64_RR, expandDivRem64<true, true>},
    {Sarvoth::PSEUDO_REM_u64_RR, expandDivRem64<false, true>},
    {Sarvoth::PSEUDO_ABS_s64_R, expandAbs64},
    {Sarvoth::PSEUDO_CLZ_M_u64_R, expandClzMask64},
    {Sarvoth::PSEUDO_CLZ_u64_R, expandClz64},
    {Sarvoth::PSEUDO_HADD_s64_RR, expandHalvingAdd64<Sarvoth::FMA_and_ADD_ARSHIFT_LONG_CO_i64_RRI, false>},
    {Sarvoth::PSEUDO_HADD_u64_RR, expandHalvingAdd64<Sarvoth::FMA_and_ADD_RSHIFT_LONG_CO_i64_RRI, false>},
    {Sarvoth::PSEUDO_RHADD_s64_RR, expandHalvingAdd64<Sarvoth::FMA_and_ADD_ARSHIFT_LONG_CO_i64_RRI, true>},
    {Sarvoth::PSEUDO_RHADD_u64_RR, expandHalvingAdd64<Sarvoth::FMA_and_ADD_RSHIFT_LONG_CO_i64_RRI, true>},
    {Sarvoth::PSEUDO_IADD_SAT_s64_RR, expandSignedSaturating64<false>},
    {Sarvoth::PSEUDO_ISUB_SAT_s64_RR, expandSignedSaturating64<true>},
    {Sarvoth::PSEUDO_IADD_SAT_u64_RR, expandUnsignedSaturating64<false>},
    {Sarvoth::PSEUDO_ISUB_SAT_u64_RR, expandUnsignedSaturating64<true>},
    {Sarvoth::PSEUDO_IMUL_i64_RR, expandMul64},
    {Sarvoth::FMA_PSEUDO_CMP_u64_RR, expandCompare64<Sarvoth::FMA_ICMPI_u32_RR, FamUIntCond>},
    {Sarvoth::FMA_PSEUDO_CMP_s64_RR, expandCompare64<Sarvoth::FMA_ICMPI_s32_RR, FamUIntCond>},
    {Sarvoth::FMA_PSEUDO_CMP_i64_RR, expandCompare64<Sarvoth::FMA_ICMPI_i32_RR, FamIntCond>},
};

} // namespace

// The table has static storage, so the returned view stays valid for the whole run and the caller
// has nothing to free.
ArrayRef<CustomInserterEntry> llvm::getIntegerExpansions() { return Expansions; }

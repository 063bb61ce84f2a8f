//===- SarvothMIBuilder.h - Building GPU instructions by role ---*- C++ -*-===//
//
// The back end's builder of one machine instruction in instruction-set
// operand order: the caller starts an instruction in front of an insertion
// point, appends its definitions, then its sources one by one, and finishes
// it. The builder appends each source's modifier word, then the destination
// modifier word, and switches the instruction to the variant of its base
// opcode whose register and immediate sources match what was appended.
// Callers may so name any variant and pass registers and immediates freely.
//
//   buildMIBefore(B, Sarvoth::FMA_MOV_i32_I);
//   B.MI->addOperand(MachineOperand::CreateReg(R, /*isDef=*/true));
//   addISAOperand(B, MachineOperand::CreateImm(0), 0);
//   B.finish(0);
//
// SarvothInstrInfo owns one builder, made on first use; a pass aims it (block,
// insertion point, register info, context) before it builds. One builder per
// instruction info is safe while a target machine compiles one function at a
// time, as the code-generation driver makes one machine per compilation;
// machines shared between threads need one builder per compilation instead.
// (The clause-formation passes know this object as the ISA instruction
// builder.)
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHMIBUILDER_H
#define SARVOTH_SARVOTHMIBUILDER_H

#include "SarvothOperandRoles.h"

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/CodeGen/Register.h"

#include <cstdint>
#include <initializer_list>

namespace llvm {
class LLVMContext;
class MachineBasicBlock;
class MachineFunction;
class MachineInstr;
class MachineOperand;
class MachineRegisterInfo;
class MCInstrDesc;
class SarvothInstrInfo;

/// Modifier codes the expansions pass (positions in the modifier name list).
namespace SarvothMod {
enum Code : uint16_t {
  None = 0, aadd = 1, aadds = 2, aaddu = 3, abs = 6, any = 15, base2 = 61, bit = 62, clamp_0_1 = 68,
  clamp_0_inf = 69, clamp_m1_1 = 70, eq = 77, ge = 87, gt = 88, h0 = 90, h00 = 91, h01 = 92, h1 = 93, h11 = 95,
  h3 = 96, high = 97, i1 = 98, inf = 100, inf0 = 101, int_zero = 103, l3 = 107, le = 108, left = 109, log = 110,
  low = 111, lt = 112, m1 = 113, mask = 114, n = 115, nan_propagate = 116, natural = 118, ne = 119, neg = 120,
  not_ = 121, offset = 124, pow = 133, powr = 135, red = 138, round_down = 144, round_odd = 146, round_up = 147,
  round_zero = 148, sat = 152, scale = 153, scale16 = 154, small = 158, sqrt = 161, stencil = 162, w1 = 191,
  z = 196,
};
} // namespace SarvothMod

/// A straight-line instruction sequence as data: one step per instruction,
/// read by SarvothMIBuilder::emitSteps.
namespace SarvothSeq {
struct Source {
  enum Kind : uint8_t { Absent, Input, Temp, Imm, FloatImm };
  constexpr Source() = default;
  constexpr Source(Kind K, uint8_t Index, int64_t Value = 0, float Float = 0)
      : K(K), Index(Index), Value(Value), Float(Float) {}
  Kind K = Absent;
  uint8_t Index = 0;     ///< input or temporary number
  uint8_t SubReg = 0;    ///< sub-register index read, 0 for the whole
  uint16_t Modifier = 0; ///< the source's modifier code
  uint16_t Modifier2 = 0; ///< a second one
  int64_t Value = 0;     ///< an immediate
  float Float = 0;       ///< a floating-point immediate
};
constexpr Source in(uint8_t I) { return {Source::Input, I}; }
constexpr Source t(uint8_t I) { return {Source::Temp, I}; }
constexpr Source imm(int64_t V) { return {Source::Imm, 0, V}; }
constexpr Source fp(float F) { return {Source::FloatImm, 0, 0, F}; }
constexpr Source neg(Source S) { return S.Modifier = SarvothMod::neg, S; }
constexpr Source abs(Source S) { return S.Modifier = SarvothMod::abs, S; }
/// The negated absolute value.
constexpr Source negAbs(Source S) { return S.Modifier = SarvothMod::abs, S.Modifier2 = SarvothMod::neg, S; }
constexpr Source lo(Source S) { return S.SubReg = 1, S; }
constexpr Source hi(Source S) { return S.SubReg = 3, S; }

/// Temporaries from this number on are register pairs (GP64Regs), made
/// whatever the opcode's width; a sequence's temporaries fit NumTemps.
constexpr uint8_t FirstPairTemp = 64;
constexpr unsigned NumTemps = 96;

/// Result = Opcode(Sources) [DstMods].
struct Step {
  constexpr Step(uint8_t Result, uint16_t Opcode, std::initializer_list<Source> Srcs,
                 std::initializer_list<uint16_t> Mods = {})
      : Result(Result), Opcode(Opcode) {
    unsigned K = 0;
    for (Source S : Srcs)
      Sources[K++] = S;
    K = 0;
    for (uint16_t M : Mods)
      DstMods[K++] = M;
  }
  uint8_t Result; ///< 0: the caller's result; n: temporary n
  uint16_t Opcode;
  Source Sources[5] = {};
  uint16_t DstMods[2] = {};
};

/// A named sequence; the test walks them all.
struct Sequence {
  const char *Name;
  const Step *Begin, *End;
};
ArrayRef<Sequence> getSequences();
} // namespace SarvothSeq

class SarvothMIBuilder {
public:
  /// A builder with nothing aimed: no instruction, the cursor ended, the
  /// last instruction finished.
  SarvothMIBuilder() = default;

  /// Starts an instruction of Opcode (see buildMIBefore) defining Reg.
  SarvothMIBuilder &buildDef(unsigned Opcode, Register Reg);
  /// Starts an instruction of Opcode defining a new virtual register, of
  /// class GPRegs for a narrow opcode and GP64Regs for a wide one; any other
  /// opcode defines the register Reg holds. Reg receives the definition.
  SarvothMIBuilder &buildNewDef(unsigned Opcode, Register &Reg);
  /// Inserts Result = PHI(R1 from B1, R2 from B2) where instructions go.
  SarvothMIBuilder &buildPHI(Register Result, Register R1, MachineBasicBlock *B1, Register R2,
                             MachineBasicBlock *B2);

  /// Append the current source and its modifier word, then move to the next
  /// source. A modifier code of 0 leaves its role at the defaults.
  SarvothMIBuilder &addUse(Register Reg);
  SarvothMIBuilder &addNegUse(Register Reg);
  /// The low (subreg_0) or high (subreg_1) word of a 64-bit register.
  SarvothMIBuilder &addLoUse(Register Reg, uint16_t Modifier = 0);
  SarvothMIBuilder &addHiUse(Register Reg, uint16_t Modifier = 0);
  SarvothMIBuilder &addSubRegUse(Register Reg, unsigned SubReg, uint16_t Modifier = 0);
  SarvothMIBuilder &addImm(int64_t Value);
  SarvothMIBuilder &addFloatImm(float Value);
  SarvothMIBuilder &addDoubleImm(double Value);
  /// Appends only the modifier word of Role (a source modifier role) with up
  /// to two codes, for a source the caller appended itself; the cursor stays.
  SarvothMIBuilder &addSourceModifiers(OperandRole Role, uint16_t M1 = 0, uint16_t M2 = 0);

  /// Appends the destination modifier word (Modifier's encoding, or the
  /// defaults when it is 0, shifted left by 4) when the instruction has a
  /// destination modifier operand, then switches the instruction to the
  /// variant whose operand shape matches its sources. An instruction no
  /// variant matches is an internal error.
  SarvothMIBuilder &finish(uint16_t Modifier = 0);
  /// finish with two destination modifiers; the word is always appended.
  SarvothMIBuilder &finish2(uint16_t M1, uint16_t M2);

  /// Appends the steps where the builder is aimed. Step results go to D or
  /// to Temps[n] (made by buildNewDef; Temps[0] is unused); sources read
  /// Inputs (with their sub-register, when a step names none) and Temps.
  SarvothMIBuilder &emitSteps(ArrayRef<SarvothSeq::Step> Steps, Register D, ArrayRef<Register> Inputs,
                              MutableArrayRef<Register> Temps, unsigned InputSubReg = 0);
  /// Steps as the builder's core runs them: without the FMA unit's ldexp, a
  /// scale by 2^n (other than its inf and inf0 forms) is the scaled
  /// multiply-add of the value by 1.0 plus -0.0. Returns Steps themselves
  /// when nothing changes, else Storage filled.
  ArrayRef<SarvothSeq::Step> scalesForCore(ArrayRef<SarvothSeq::Step> Steps,
                                           SmallVectorImpl<SarvothSeq::Step> &Storage) const;

  /// fp32 sequences: each appends its fixed instructions where the builder
  /// is aimed; the last defines D.
  SarvothMIBuilder &emitLog1p(Register D, Register X);
  SarvothMIBuilder &emitExpm1(Register D, Register X);
  SarvothMIBuilder &emitExp2(Register X, Register D);
  /// With Fast clear, emitExp2.
  SarvothMIBuilder &emitExp2Fast(Register X, Register D, bool Fast);
  SarvothMIBuilder &emitExp2MulFast(Register A, Register B, Register D);
  SarvothMIBuilder &emitLog2Fast(Register X, Register D, bool Fast);
  SarvothMIBuilder &emitRecip(Register X, Register D);
  SarvothMIBuilder &emitRsqrt(Register X, Register D);
  /// emitRsqrt of the low word of the 64-bit register A.
  SarvothMIBuilder &emitRsqrtLo(Register D, Register A);

  /// 64-bit integer sequences on register pairs (subreg_0 low, subreg_1
  /// high).
  /// R = IMPLICIT_DEF with Lo and Hi inserted; a sub-register index of 0
  /// reads the whole register.
  SarvothMIBuilder &emitPack64(Register R, Register Lo, Register Hi, unsigned LoSub = 0, unsigned HiSub = 0);
  SarvothMIBuilder &emitAdd64(Register D, Register A, Register B);
  SarvothMIBuilder &emitSub64(Register D, Register A, Register B);
  SarvothMIBuilder &emitMul64(Register D, Register A, Register B);
  /// D = C - A*B: Opcode (an FMA_IMRSUB_* form) where the subtarget has the
  /// FMA pipe's integer additions, else a multiply and a subtraction.
  SarvothMIBuilder &emitMulRSub(unsigned Opcode, Register D, Register A, Register B, Register C);
  SarvothMIBuilder &emitAbs64(Register D, Register A);
  /// D = C ? A : B per half, C read through sub-register CSub, each half
  /// finished with Modifier.
  SarvothMIBuilder &emitMux64(Register D, Register C, Register A, Register B, uint16_t Modifier, unsigned CSub);
  /// D.lo = the leading zeros of A (0 to 64), D.hi = all ones when A is 0.
  SarvothMIBuilder &emitClz64(Register D, Register A);
  /// Result (a new 32-bit register) = A converted to fp32, rounded to nearest
  /// even.
  SarvothMIBuilder &emitU64ToF32(Register A, Register &Result);
  /// D = the 64-bit comparison of X and Y: Opcode compares the low words
  /// with M1, M2, FMA_ICMPF_i32 folds in the high words.
  SarvothMIBuilder &emitCompare64(unsigned Opcode, Register D, Register X, Register Y, uint16_t M1, uint16_t M2);
  /// emitCompare64 widened to 64 bits: the mask in both halves when M2 is
  /// m1, else in the low half with 0 above.
  SarvothMIBuilder &emitCompare64Mask(unsigned Opcode, Register D, Register X, Register Y, uint16_t M1, uint16_t M2);
  /// D = the 64-bit old value of an atomic from its four-word result S.
  SarvothMIBuilder &emitAtomicPost64(Register D, Register S, uint16_t Operation, bool Flag);
  /// D = A / B, or A % B with Remainder, unsigned: splits the builder's block
  /// at the insertion point into a test, a slow block, a fast block and the
  /// join, which it returns with the builder aimed at its PHI.
  MachineBasicBlock *emitDivRem64(Register A, Register B, Register D, bool Remainder);
  /// The slow path of emitDivRem64, straight line.
  SarvothMIBuilder &emitDivRem64Core(Register A, Register B, Register D, bool Remainder);

  MachineFunction *MF = nullptr;
  MachineInstr *MI = nullptr;
  /// Where new instructions go: in front of InsertPt, or at the end of MBB
  /// when InsertPt is null.
  MachineBasicBlock *MBB = nullptr;
  MachineInstr *InsertPt = nullptr;
  const SarvothInstrInfo *TII = nullptr;
  const MCInstrDesc *Desc = nullptr;
  MachineRegisterInfo *MRI = nullptr;
  LLVMContext *Context = nullptr;
  /// Stands on the role of the next source to append.
  OperandRoleIterator Cursor{nullptr, OperandRoleIterator::Ended};
  /// The opcode whose modifier encoding is used, the final variant after
  /// finish.
  uint32_t Opcode = 0;
  bool Finished = true;
};

/// Whether a texture instruction may take its arguments through the
/// immediate conversion form, given its descriptor word.
bool texDescriptorAllowsImmConversion(uint32_t Word, bool Flag);

/// Creates an instruction of Opcode with the insertion point's debug location
/// and inserts it in front of the insertion point (inside its bundle when the
/// point is a bundle member other than the first) or at the end of the block;
/// the builder then stands on its first source.
SarvothMIBuilder &buildMIBefore(SarvothMIBuilder &B, unsigned Opcode);

/// Appends MO as the current source (registers as plain uses, immediates
/// without flags, anything else as given), then that source's modifier word
/// with Modifier (0: the defaults) when the opcode has one, and moves to the
/// next source.
SarvothMIBuilder &addISAOperand(SarvothMIBuilder &B, const MachineOperand &MO, uint16_t Modifier);
/// The same with a plain use of Reg.
SarvothMIBuilder &addISARegOperand(SarvothMIBuilder &B, Register Reg, uint16_t Modifier);

/// Builds, where B is aimed, an instruction of a clause's frame: CLAUSE_BEGIN
/// holding a new clause's header word, or a NOP finished with its default
/// destination modifier. Returns it.
MachineInstr *buildClauseInstr(SarvothMIBuilder &B, unsigned Opcode);

namespace Sarvoth {
/// The first form of MI's base opcode, base first, whose register and
/// immediate sources are MI's; INSTRUCTION_LIST_END when none is.
unsigned findShapeVariant(const MachineInstr &MI);
} // namespace Sarvoth

} // namespace llvm

#endif

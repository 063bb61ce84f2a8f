//===- SarvothExpandGraphics.cpp - Fragment output, viewport, textures ----===//
//
// The graphics-facing pseudos: the alpha-to-coverage test and its mask
// forms, the depth and stencil emits, the blends of blend shaders, the
// viewport-transform store of the position, the cube-map coordinates and
// the packing of texture-instruction arguments. Their real instructions read
// or write fixed registers (the cumulative coverage, the blend result, the
// position registers) or take a register tuple, which selection cannot
// express with the pseudo's plain operands.
//
// The fixed-register instructions define nothing in the description; the
// registers they write are implicit definitions. The pseudos without result
// hold their sources at operands 0, 2, 4... each followed by its modifier
// word.
//
//===----------------------------------------------------------------------===//

#include "SarvothCustomInserter.h"

#include "SarvothClauseLimits.h"
#include "SarvothInstrInfo.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothSubtarget.h"
#include "SarvothSystemValues.h"

#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineInstrBuilder.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/Support/ErrorHandling.h"

using namespace llvm;
using namespace llvm::SarvothSeq;
namespace M = llvm::SarvothMod;

namespace {

/// The special-register kind of the cumulative coverage.
constexpr int CoverageKind = 3;

/// Operand K of a pseudo without result.
const MachineOperand &input(const PseudoExpansion &E, unsigned K) { return E.MI.getOperand(2 * K); }

void addImplicitDef(SarvothMIBuilder &B, MCRegister Reg) {
  B.MI->addOperand(*B.MF, MachineOperand::CreateReg(Reg, /*isDef=*/true, /*isImp=*/true));
}

/// Fixed = COPY Value, a fixed register loaded from a pseudo's operand.
void copyInto(SarvothMIBuilder &B, MCRegister Fixed, const MachineOperand &Value) {
  B.buildDef(TargetOpcode::COPY, Fixed);
  addISAOperand(B, Value, 0);
  B.finish(0);
}

//===- Alpha-to-coverage test and the depth/stencil emits. -----------------===//

/// The test on the coverage: ADD_ATEST_CO(coverage, the value at operand
/// Value with the modifier word behind it, the "atest_datum" symbol),
/// writing the coverage; it keeps the pseudo's memory operands.
void buildAlphaTest(PseudoExpansion &E, MCRegister Coverage, unsigned Value) {
  SarvothMIBuilder &B = E.B;
  buildMIBefore(B, Sarvoth::ADD_ATEST_CO_RRR);
  B.addUse(Coverage);
  unsigned WordAt = B.MI->getNumOperands() + 1;
  addISAOperand(B, E.MI.getOperand(Value), 0);
  const MachineOperand &Word = E.MI.getOperand(Value + 1);
  if (B.MI->getNumOperands() > WordAt && Word.isImm())
    B.MI->getOperand(WordAt).setImm(Word.getImm());
  addISAOperand(B, MachineOperand::CreateES("atest_datum", /*TargetFlags=*/1), 0);
  B.finish(0);
  addImplicitDef(B, Coverage);
  B.MI->cloneMemRefs(*B.MF, E.MI);
}

/// The coverage first narrowed by the mask (Opcode FMA_AND_SMASK_RR, which
/// also reads the coverage) or replaced by it (ADD_COPY_SMASK_R).
template <unsigned Opcode> void expandMaskedAlphaTest(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  MCRegister Coverage = Sarvoth::useSpecialRegister(*B.MF, CoverageKind);
  B.buildDef(Opcode, Coverage);
  if (Opcode == Sarvoth::FMA_AND_SMASK_RR)
    B.addUse(Coverage);
  addISAOperand(B, input(E, 0), 0);
  B.finish(0);
  buildAlphaTest(E, Coverage, 2);
}

void expandAlphaTest(PseudoExpansion &E) {
  buildAlphaTest(E, Sarvoth::useSpecialRegister(*E.B.MF, CoverageKind), 0);
}

/// ADD_ZS_EMIT(depth or #0, stencil or #0, coverage) [z and/or stencil],
/// writing the coverage.
template <bool Depth, bool Stencil> void expandEmit(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  MCRegister Coverage = Sarvoth::useSpecialRegister(*B.MF, CoverageKind);
  buildMIBefore(B, Sarvoth::ADD_ZS_EMIT_RRR);
  unsigned Next = 0;
  for (bool Present : {Depth, Stencil}) {
    if (Present)
      addISAOperand(B, input(E, Next++), 0);
    else
      B.addImm(0);
  }
  B.addUse(Coverage);
  if (Depth && Stencil)
    B.finish2(M::z, M::stencil);
  else
    B.finish(Depth ? M::z : M::stencil);
  addImplicitDef(B, Coverage);
  B.MI->cloneMemRefs(*B.MF, E.MI);
}

//===- Blends. -------------------------------------------------------------===//

/// A blend pseudo: the real opcode with the direct-colour flag clear and set,
/// how many inputs after the colour go to fixed registers, and the width.
struct BlendForm {
  unsigned FlagClear, FlagSet;
  unsigned Fixed;
  bool F32;
};

/// Copies the colour (unless the function writes its colour directly) and
/// the fixed inputs into D0-D2 / Q0-Q2; the blend reads the colour, the
/// coverage and the two inputs behind the fixed ones, writing R48.
template <const BlendForm &Form> void expandBlend(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  bool Direct = SarvothMachineFunctionInfo::getOrCreate(*B.MF).isShaderLangIs7();
  static constexpr MCPhysReg Pairs[] = {Sarvoth::D0, Sarvoth::D1, Sarvoth::D2};
  static constexpr MCPhysReg Quads[] = {Sarvoth::Q0, Sarvoth::Q1, Sarvoth::Q2};
  const MCPhysReg *Regs = Form.F32 ? Quads : Pairs;
  if (!Direct)
    copyInto(B, Regs[0], input(E, 0));
  for (unsigned K = 1; K <= Form.Fixed; ++K)
    copyInto(B, Regs[K], input(E, K));
  MCRegister Coverage = Sarvoth::useSpecialRegister(*B.MF, CoverageKind);
  buildMIBefore(B, Direct ? Form.FlagSet : Form.FlagClear);
  if (Direct)
    addISAOperand(B, input(E, 0), 0);
  else
    B.addUse(Regs[0]);
  B.addUse(Coverage);
  addISAOperand(B, input(E, Form.Fixed + 1), 0);
  addISAOperand(B, input(E, Form.Fixed + 2), 0);
  B.finish(0);
  addImplicitDef(B, Sarvoth::R48);
  B.MI->cloneMemRefs(*B.MF, E.MI);
}

constexpr BlendForm Blend16{Sarvoth::ADD_BLEND_FRAG_v4f16_RRRR, Sarvoth::ADD_BLEND_CO_v4f16_RRRR, 0, false};
constexpr BlendForm Blend32{Sarvoth::ADD_BLEND_FRAG_v4f32_RRRR, Sarvoth::ADD_BLEND_CO_v4f32_RRRR, 0, true};
constexpr BlendForm Blend16D3D{Sarvoth::ADD_BLEND_D1_D3D_v4f16_RRRR, Sarvoth::ADD_BLEND_D1_D3D_v4f16_RRRR, 1, false};
constexpr BlendForm Blend32D3D{Sarvoth::ADD_BLEND_Q1_D3D_v4f32_RRRR, Sarvoth::ADD_BLEND_Q1_D3D_v4f32_RRRR, 1, true};
constexpr BlendForm Blend16D3D3{Sarvoth::ADD_BLEND_D1_D2_D3D_v4f16_RRRR, Sarvoth::ADD_BLEND_D1_D2_D3D_v4f16_RRRR, 2,
                                false};
constexpr BlendForm Blend32D3D3{Sarvoth::ADD_BLEND_Q1_Q2_D3D_v4f32_RRRR, Sarvoth::ADD_BLEND_Q1_Q2_D3D_v4f32_RRRR, 2,
                                true};

//===- Viewport transform. -------------------------------------------------===//

/// The special-register kinds the viewport store reads besides the position:
/// r61 (kind 2), then r62 (kind 1).
constexpr int ViewportKinds[] = {2, 1};

/// The position into Fixed, the store macro Opcode on it, and the special
/// registers of kinds 2 and 1 (r61, r62) it reads as implicit killed uses.
/// The macro names the tuple by its first register and reads the whole of
/// it. No instruction of the function writes r61 and r62: the hardware
/// fills them before the shader starts. Fetching them as special registers
/// records their kinds in the function information, which reserves them, so
/// allocation never hands them out and their uses need no definition.
template <unsigned Opcode, MCPhysReg Fixed> void expandViewport(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  copyInto(B, Fixed, input(E, 0));
  buildMIBefore(B, Opcode);
  B.addUse(B.MF->getSubtarget().getRegisterInfo()->getSubReg(Fixed, Sarvoth::subreg_0));
  B.finish(0);
  B.MI->addOperand(*B.MF, MachineOperand::CreateReg(Fixed, /*isDef=*/false, /*isImp=*/true));
  for (int Kind : ViewportKinds)
    B.MI->addOperand(*B.MF, MachineOperand::CreateReg(Sarvoth::useSpecialRegister(*B.MF, Kind), /*isDef=*/false,
                                                      /*isImp=*/true, /*isKill=*/true));
}

//===- Cube map. -----------------------------------------------------------===//

// x, y, z the direction; t64 the face instruction's pair: the major axis
// (low word) and the face (high word); t3 the scale of both coordinates.
constexpr Source X = in(0), Y = in(1), Z = in(2);
constexpr uint8_t Face = FirstPairTemp;
constexpr Step CubeFace[] = {{Face, Sarvoth::FMA_and_ADD_CUBEFACE_v2i32_RRR, {X, Y, Z}}};
// The major axis's reciprocal, refined from the approximation and rescaled.
constexpr Step CubeScale[] = {
    {1, Sarvoth::FMA_FREXPM_f32_R, {lo(t(Face))}},
    {2, Sarvoth::ADD_FRCP_APPROX_f32_R, {lo(t(Face))}},
    {4, Sarvoth::FMA_FMA_RSCALE_f32_RRII, {t(1), neg(t(2)), fp(1.0f), imm(0)}, {M::n}},
    {3, Sarvoth::FMA_FMA_RSCALE_f32_RRRR, {t(4), t(2), t(2), hi(t(Face))}, {M::scale16}},
};
constexpr Step CubeScaleTable2[] = {
    {2, Sarvoth::ADD_FRCP_f32_R, {lo(t(Face))}},
    {3, Sarvoth::FMA_FMUL_f32_RI, {t(2), imm(0x3F000000)}},
};
// s and t onto [0, 1], then the three words of the result.
constexpr Step CubeCoordinates[] = {
    {5, Sarvoth::ADD_CUBE_SSEL_RRR, {Z, X, hi(t(Face))}},
    {6, Sarvoth::FMA_FMA_f32_RRI, {t(3), t(5), fp(0.5f)}, {M::clamp_0_1}},
    {7, Sarvoth::ADD_CUBE_TSEL_RRR, {Y, Z, hi(t(Face))}},
    {8, Sarvoth::FMA_FMA_f32_RRI, {t(3), t(7), fp(0.5f)}, {M::clamp_0_1}},
    {0, CallPack, {t(6), t(8), hi(t(Face))}},
};

void expandCubeMap(PseudoExpansion &E) {
  Register Temps[NumTemps];
  SmallVector<Register, 3> Direction{E.srcReg(0), E.srcReg(1), E.srcReg(2)};
  auto Emit = [&](ArrayRef<Step> Rows) { emitRows(E.B, Rows, E.dst(), Direction, Temps); };
  Emit(CubeFace);
  Emit(E.ST.hasIsaImplementsInstructionsTable2() ? makeArrayRef(CubeScaleTable2) : makeArrayRef(CubeScale));
  Emit(CubeCoordinates);
}

//===- Texture arguments. --------------------------------------------------===//

/// A texture-argument pseudo: the staging register count, whether a last
/// operand selects the descriptor table (moved into a register unless the
/// form takes it as an immediate), and the two real opcodes.
struct TexArgForm {
  unsigned Staging;
  enum { Plain, Select, SelectImm } Kind;
  unsigned Conv, NoConv;
};

template <const TexArgForm &Form> void expandTexArg(PseudoExpansion &E) {
  SarvothMIBuilder &B = E.B;
  static constexpr unsigned Parts[] = {Sarvoth::subreg_0, Sarvoth::subreg_1, Sarvoth::subreg_2, Sarvoth::subreg_3,
                                       Sarvoth::subreg_4, Sarvoth::subreg_5, Sarvoth::subreg_6};
  const TargetRegisterClass *RC = Form.Staging == 5   ? &Sarvoth::GP160RegsRegClass
                                  : Form.Staging == 6 ? &Sarvoth::GP192RegsRegClass
                                                      : &Sarvoth::GP224RegsRegClass;
  const MachineOperand &Descriptor = E.src(2);
  if (!Descriptor.isImm())
    report_fatal_error("internal compiler error: a texture descriptor word is not an immediate", false);

  Register Tuple = B.MRI->createVirtualRegister(RC);
  B.buildDef(TargetOpcode::IMPLICIT_DEF, Tuple);
  for (unsigned K = 0; K < Form.Staging; ++K) {
    Register Next = B.MRI->createVirtualRegister(RC);
    B.buildDef(TargetOpcode::INSERT_SUBREG, Next);
    MachineInstrBuilder(*B.MF, B.MI).addReg(Tuple).add(E.src(3 + K)).addImm(Parts[K]);
    Tuple = Next;
  }
  Register Selector;
  if (Form.Kind == TexArgForm::Select) {
    B.buildNewDef(Sarvoth::FMA_MOV_i32_I, Selector);
    addISAOperand(B, E.src(3 + Form.Staging), 0);
    B.finish(0);
  }

  bool Fragment = Sarvoth::isFragmentShader(*B.MF);
  bool Conv = texDescriptorAllowsImmConversion(uint32_t(Descriptor.getImm()), Fragment);
  B.buildDef(Conv ? Form.Conv : Form.NoConv, E.dst());
  for (unsigned K = 0; K < 3; ++K)
    addISAOperand(B, E.src(K), 0);
  B.addUse(Tuple);
  if (Form.Kind == TexArgForm::Select)
    B.addUse(Selector);
  else if (Form.Kind == TexArgForm::SelectImm)
    addISAOperand(B, E.src(3 + Form.Staging), 0);
  B.finish(0);
}

#define TEX_ARG(Name, N, Kind, Conv, NoConv)                                                                          \
  constexpr TexArgForm Name{N, TexArgForm::Kind, Sarvoth::Conv, Sarvoth::NoConv};
TEX_ARG(Tex160, 5, Plain, ADD_TEXC_ARG_CONV_i160_RRIR, ADD_TEXC_ARG_NOCONV_i160_RRIR)
TEX_ARG(Tex192, 6, Plain, ADD_TEXC_ARG_CONV_i192_RRIR, ADD_TEXC_ARG_NOCONV_i192_RRIR)
TEX_ARG(Tex224, 7, Plain, ADD_TEXC_ARG_CONV_i224_RRIR, ADD_TEXC_ARG_NOCONV_i224_RRIR)
TEX_ARG(Sel160, 5, Select, FMA_and_ADD_TEXC_DTSEL_ARG_CONV_i160_RRIRR, FMA_and_ADD_TEXC_DTSEL_ARG_NOCONV_i160_RRIRR)
TEX_ARG(Sel192, 6, Select, FMA_and_ADD_TEXC_DTSEL_ARG_CONV_i192_RRIRR, FMA_and_ADD_TEXC_DTSEL_ARG_NOCONV_i192_RRIRR)
TEX_ARG(Sel224, 7, Select, FMA_and_ADD_TEXC_DTSEL_ARG_CONV_i224_RRIRR, FMA_and_ADD_TEXC_DTSEL_ARG_NOCONV_i224_RRIRR)
TEX_ARG(Imm160, 5, SelectImm, FMA_and_ADD_TEXC_DTSEL_IMM_ARG_CONV_i160_RRIRI,
        FMA_and_ADD_TEXC_DTSEL_IMM_ARG_NOCONV_i160_RRIRI)
TEX_ARG(Imm192, 6, SelectImm, FMA_and_ADD_TEXC_DTSEL_IMM_ARG_CONV_i192_RRIRI,
        FMA_and_ADD_TEXC_DTSEL_IMM_ARG_NOCONV_i192_RRIRI)
TEX_ARG(Imm224, 7, SelectImm, FMA_and_ADD_TEXC_DTSEL_IMM_ARG_CONV_i224_RRIRI,
        FMA_and_ADD_TEXC_DTSEL_IMM_ARG_NOCONV_i224_RRIRI)
#undef TEX_ARG

const CustomInserterEntry Expansions[] = {
    {Sarvoth::PSEUDO_ATEST_R, expandAlphaTest},
    {Sarvoth::PSEUDO_ATEST_MASK_RR, expandMaskedAlphaTest<Sarvoth::FMA_AND_SMASK_RR>},
    {Sarvoth::PSEUDO_ATEST_MASK_OVERRIDE_RR, expandMaskedAlphaTest<Sarvoth::ADD_COPY_SMASK_R>},
    {Sarvoth::PSEUDO_ZS_EMIT_RR, expandEmit<true, true>},
    {Sarvoth::PSEUDO_Z_EMIT_R, expandEmit<true, false>},
    {Sarvoth::PSEUDO_S_EMIT_R, expandEmit<false, true>},
    {Sarvoth::PSEUDO_BLEND_v4f16_RRRR, expandBlend<Blend16>},
    {Sarvoth::PSEUDO_BLEND_v4f32_RRRR, expandBlend<Blend32>},
    {Sarvoth::PSEUDO_BLEND_D3D_v4f16_RRRRR, expandBlend<Blend16D3D>},
    {Sarvoth::PSEUDO_BLEND_D3D_v4f32_RRRRR, expandBlend<Blend32D3D>},
    {Sarvoth::PSEUDO_BLEND_D3D_3_v4f16_RRRRRR, expandBlend<Blend16D3D3>},
    {Sarvoth::PSEUDO_BLEND_D3D_3_v4f32_RRRRRR, expandBlend<Blend32D3D3>},
    {Sarvoth::PSEUDO_VIEWPORT_TRANSFORM_STCVT_R, expandViewport<Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_R, Sarvoth::Q0>},
    {Sarvoth::PSEUDO_VIEWPORT_TRANSFORM_STCVT_W1_R,
     expandViewport<Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_W1_R, Sarvoth::P0>},
    {Sarvoth::PSEUDO_VIEWPORT_TRANSFORM_STCVT_Z0W1_R,
     expandViewport<Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R, Sarvoth::D0>},
    {Sarvoth::PSEUDO_CUBEMAP_RRR, expandCubeMap},
    {Sarvoth::PSEUDO_TEXC_ARG_RRIRRRRR, expandTexArg<Tex160>},
    {Sarvoth::PSEUDO_TEXC_ARG_RRIRRRRRR, expandTexArg<Tex192>},
    {Sarvoth::PSEUDO_TEXC_ARG_RRIRRRRRRR, expandTexArg<Tex224>},
    {Sarvoth::PSEUDO_TEXC_ARG_DTSEL_RRIRRRRRR, expandTexArg<Sel160>},
    {Sarvoth::PSEUDO_TEXC_ARG_DTSEL_RRIRRRRRRR, expandTexArg<Sel192>},
    {Sarvoth::PSEUDO_TEXC_ARG_DTSEL_RRIRRRRRRRR, expandTexArg<Sel224>},
    {Sarvoth::PSEUDO_TEXC_ARG_DTSEL_IMM_RRIRRRRRR, expandTexArg<Imm160>},
    {Sarvoth::PSEUDO_TEXC_ARG_DTSEL_IMM_RRIRRRRRRR, expandTexArg<Imm192>},
    {Sarvoth::PSEUDO_TEXC_ARG_DTSEL_IMM_RRIRRRRRRRR, expandTexArg<Imm224>},
};

#define SEQUENCE(Name) {#Name, std::begin(Name), std::end(Name)}
constexpr Sequence Sequences[] = {
    SEQUENCE(CubeFace),
    SEQUENCE(CubeScale),
    SEQUENCE(CubeScaleTable2),
    SEQUENCE(CubeCoordinates),
};
#undef SEQUENCE

} // namespace

ArrayRef<CustomInserterEntry> llvm::getGraphicsExpansions() { return Expansions; }
ArrayRef<Sequence> llvm::getGraphicsSequences() { return Sequences; }

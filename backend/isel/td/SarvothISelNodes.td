//===- SarvothISelNodes.td - The GPU's own DAG node kinds --*- tablegen -*-===//
//
// The target node kinds the lowering builds and the patterns match, with
// their operand profiles. The register-part kinds and the segment bases are
// selected by the selector's own code and need no record here.
//
//===----------------------------------------------------------------------===//

// Returns and the end of the program: (chain, return registers..., glue).
def SarvothRet : SDNode<"SarvothISD::Ret", SDTNone, [SDNPHasChain, SDNPOptInGlue, SDNPVariadic]>;
def SarvothEOS : SDNode<"SarvothISD::EOS", SDTNone, [SDNPHasChain, SDNPOptInGlue, SDNPVariadic]>;

// (chain, callee, argument registers..., register mask, glue) gives
// (chain, glue). The selector adds the register mask before matching.
def SDT_SarvothCall : SDTypeProfile<0, -1, [SDTCisInt<0>]>;
def SarvothCall : SDNode<"SarvothISD::Call", SDT_SarvothCall,
                         [SDNPHasChain, SDNPOptInGlue, SDNPOutGlue, SDNPVariadic]>;

// Call frames: the outgoing argument bytes, as target constants of the
// pointer type.
def SDT_SarvothCallSeqStart : SDCallSeqStart<[SDTCisInt<0>, SDTCisSameAs<0, 1>]>;
def SDT_SarvothCallSeqEnd : SDCallSeqEnd<[SDTCisInt<0>, SDTCisSameAs<0, 1>]>;
def sarvoth_callseq_start : SDNode<"ISD::CALLSEQ_START", SDT_SarvothCallSeqStart,
                                   [SDNPHasChain, SDNPOutGlue]>;
def sarvoth_callseq_end : SDNode<"ISD::CALLSEQ_END", SDT_SarvothCallSeqEnd,
                                 [SDNPHasChain, SDNPOptInGlue, SDNPOutGlue]>;

// (chain) gives chain.
def SarvothFence : SDNode<"SarvothISD::FENCE", SDTNone, [SDNPHasChain, SDNPSideEffect]>;

// (target external symbol naming the uniform, i32 constant part) gives the
// word, its half or a packed pair of halves.
def SDT_SarvothFAURamArg : SDTypeProfile<1, 2, [SDTCisVT<2, i32>]>;
def SarvothFAURamArg : SDNode<"SarvothISD::FAU_RAM_ARG", SDT_SarvothFAURamArg>;

// The bitwise complement, only inside the shift-logic patterns.
def SarvothNot : SDNode<"SarvothISD::NOT", SDTIntUnaryOp>;

// Source and result modifiers left standing by the post-processing phases,
// selected as instructions of their own.
def SDT_SarvothModifier : SDTypeProfile<1, 1, [SDTCisSameAs<0, 1>]>;
foreach Kind = ["IN_ABS", "IN_NEG", "IN_LANE1", "IN_LANE2", "IN_LANE3", "IN_SWIZZLE_XX",
                "IN_SWIZZLE_YX", "IN_SWIZZLE_YY", "OUT_CLAMP_0_INF", "OUT_CLAMP_M1_1",
                "OUT_CLAMP_0_1", "OUT_SPLAT_BIT0"] in
def Sarvoth#Kind : SDNode<"SarvothISD::"#Kind, SDT_SarvothModifier>;
// The widening kinds read a half of a packed pair and give f32.
def SDT_SarvothWiden : SDTypeProfile<1, 1, [SDTCisVT<0, f32>]>;
def SarvothWidenHigh : SDNode<"SarvothISD::IN_WIDEN_H", SDT_SarvothWiden>;
def SarvothWidenLow : SDNode<"SarvothISD::IN_WIDEN_L", SDT_SarvothWiden>;

// (value, low, high) gives the value's type.
def SarvothFClamp : SDNode<"SarvothISD::FCLAMP", SDTFPTernaryOp>;

// (value, i32 constant 0 or 1) and the subgroup form with a modifier word;
// (value, lane) and its subgroup form: cross-lane reads.
def SarvothWMask : SDNode<"SarvothISD::WMASK", SDTypeProfile<1, 2, [SDTCisSameAs<0, 1>, SDTCisVT<2, i32>]>>;
def SarvothWMaskSubgroup : SDNode<"SarvothISD::WMASK_SUBGROUP",
                                  SDTypeProfile<1, 3, [SDTCisSameAs<0, 1>, SDTCisVT<2, i32>, SDTCisVT<3, i64>]>>;
def SarvothClper : SDNode<"SarvothISD::CLPER", SDTypeProfile<1, 2, [SDTCisSameAs<0, 1>, SDTCisVT<2, i32>]>>;
def SarvothClperSubgroup : SDNode<"SarvothISD::CLPER_SUBGROUP",
                                  SDTypeProfile<1, 3, [SDTCisSameAs<0, 1>, SDTCisVT<2, i32>, SDTCisVT<3, i64>]>>;

// Memory kinds made from target intrinsics: the chain, then the call's
// arguments; the call's results, then the chain.
def SDT_SarvothDiscard : SDTypeProfile<0, 1, [SDTCisVT<0, i32>]>;
def SarvothDiscard : SDNode<"SarvothISD::DISCARD", SDT_SarvothDiscard, [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;

// (chain, value, the address and conversion words of an attribute) gives
// chain: a store converted to the attribute's format.
def SarvothStCvt : SDNode<"SarvothISD::ST_CVT", SDTypeProfile<0, 2, [SDTCisVT<1, v3i32>]>,
                          [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;

// (chain, position as v4f32, v3f32 or v2f32) gives chain.
def SarvothViewportTransform : SDNode<"SarvothISD::VIEWPORT_TRANSFORM_NORMAL", SDTypeProfile<0, 1, [SDTCisVec<0>]>,
                                      [SDNPHasChain, SDNPSideEffect]>;
// (value, four v2f16 coefficient words) gives v4f16.
def SarvothYUVFastTransform : SDNode<"SarvothISD::YUV_FAST_TRANSFORM",
                                     SDTypeProfile<1, 5, [SDTCisVT<0, v4f16>, SDTCisVT<1, v4f16>, SDTCisVT<2, v2f16>,
                                                          SDTCisVT<3, v2f16>, SDTCisVT<4, v2f16>, SDTCisVT<5, v2f16>]>>;
// Blends: (chain, colours..., descriptor low word, high word, index) gives
// chain.
def SarvothBlend : SDNode<"SarvothISD::BLEND", SDTypeProfile<0, 4, [SDTCisVec<0>]>,
                          [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;
def SarvothBlendD3D : SDNode<"SarvothISD::BLEND_D3D", SDTypeProfile<0, 5, [SDTCisVec<0>, SDTCisSameAs<1, 0>]>,
                             [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;
def SarvothBlendD3D3 : SDNode<"SarvothISD::BLEND_D3D_3",
                              SDTypeProfile<0, 6, [SDTCisVec<0>, SDTCisSameAs<1, 0>, SDTCisSameAs<2, 0>]>,
                              [SDNPHasChain, SDNPMayStore, SDNPMemOperand]>;

// Texture calls. The general form: (leading value, second value, descriptor
// word, the staged values, control word), as the lowering builds them; the
// packing before selection gathers one to four staged values into one
// register vector, whose width the result takes. Five to seven staged
// values stay separate and give an untyped register tuple.
def SarvothTexc : SDNode<"SarvothISD::TEXC", SDTypeProfile<1, 4, [SDTCisVT<3, i32>, SDTCisVT<4, i32>]>>;
foreach C = [1, 2, 3, 4] in
def SarvothTexc#C : SDNode<"SarvothISD::TEXC"#C, SDTypeProfile<1, 5, [SDTCisVT<3, i32>, SDTCisVT<5, i32>]>>;
foreach C = [5, 6, 7] in
def SarvothTexc#C : SDNode<"SarvothISD::TEXC"#C,
                           SDTypeProfile<1, !add(C, 4), [SDTCisVT<0, untyped>, SDTCisVT<3, i32>]>>;
// The simple samples: (two coordinates, [the cube's third,] the two table
// indices, the control word as i64).
def SarvothTexs2D : SDNode<"SarvothISD::TEXS_2D",
                           SDTypeProfile<1, 5, [SDTCisVec<0>, SDTCisVT<3, i32>, SDTCisVT<4, i32>, SDTCisVT<5, i64>]>>;
def SarvothTexs2DNoLod : SDNode<"SarvothISD::TEXS_2D_NOLOD",
                                SDTypeProfile<1, 5, [SDTCisVec<0>, SDTCisVT<3, i32>, SDTCisVT<4, i32>,
                                                     SDTCisVT<5, i64>]>>;
def SarvothTexsCube : SDNode<"SarvothISD::TEXS_CUBE",
                             SDTypeProfile<1, 6, [SDTCisVec<0>, SDTCisVT<3, f32>, SDTCisVT<4, i32>, SDTCisVT<5, i32>,
                                                  SDTCisVT<6, i64>]>>;

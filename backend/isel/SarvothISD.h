//===- SarvothISD.h - The GPU's own selection-DAG node kinds ----*- C++ -*-===//
//
// The node kinds the lowering, the combines and the selector's rewrite phases
// build, and that the generated matcher turns into GPU instructions. Their
// distance from the framework's first target kind is part of the contract
// between those pieces: the ordinary kinds follow ISD::BUILTIN_OP_END with
// gaps, the memory kinds follow ISD::FIRST_TARGET_MEMORY_OPCODE, and the
// framework gives every node of a memory kind a memory operand.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHISD_H
#define SARVOTH_SARVOTHISD_H

#include "llvm/CodeGen/ISDOpcodes.h"

namespace llvm {
namespace SarvothISD {

enum NodeType : unsigned {
  FIRST_NUMBER = ISD::BUILTIN_OP_END,
  /// (chain, callee, argument registers..., glue) gives (chain, glue).
  Call,
  /// (chain, return registers..., glue).
  Ret,
  /// The end of the program, in place of Ret for the shader kinds that end so.
  EOS,
  /// (value, target constant sub-register index) gives the part.
  EXTRACT_REGISTER,
  /// (whole value, part, target constant sub-register index) gives the whole.
  INSERT_REGISTER,
  /// Bitwise complement; only inside the shift-logic patterns.
  NOT,
  /// (value) gives the same register bits as another type.
  PROPAGATE_REGISTER,
  /// (pointer, i32 constant address space) gives the pointer type.
  ADD_SEG_BASE,
  SUB_SEG_BASE,
  /// (chain) gives chain.
  FENCE,
  /// Texture calls with 0 to 7 extra argument values; TEXC5 to TEXC7 give an
  /// untyped register tuple.
  TEXC,
  TEXC1,
  TEXC2,
  TEXC3,
  TEXC4,
  TEXC5,
  TEXC6,
  TEXC7,
  TEXS_2D,
  TEXS_2D_NOLOD,
  TEXS_CUBE,
  DUAL_TEX_128,
  DUAL_TEX_192,
  DUAL_TEX_256,
  /// (value, i32 constant 0 or 1).
  WMASK,
  /// (value, i32 constant 0 or 1, i64 constant modifier word).
  WMASK_SUBGROUP,
  /// (value, lane): the value another lane holds.
  CLPER,
  /// (value, lane, i64 constant modifier word).
  CLPER_SUBGROUP,
  /// (chain, position as v4f32, v3f32 or v2f32).
  VIEWPORT_TRANSFORM_NORMAL,
  /// (value, four v2f16 coefficient words) gives v4f16.
  YUV_FAST_TRANSFORM,
  /// (target external symbol naming the uniform, i32 constant part: 0 the
  /// whole 64-bit word, 1 its low half, 2 its high half) gives i32, i64 or
  /// v2f16.
  FAU_RAM_ARG = FIRST_NUMBER + 34,
  /// Source and result modifiers, each (value) giving the value's type.
  IN_ABS = FIRST_NUMBER + 36,
  IN_NEG,
  IN_LANE1,
  IN_LANE2,
  IN_LANE3,
  IN_SWIZZLE_XX,
  IN_SWIZZLE_YX,
  IN_SWIZZLE_YY,
  IN_WIDEN_H,
  IN_WIDEN_L,
  OUT_CLAMP_0_INF,
  OUT_CLAMP_M1_1,
  OUT_CLAMP_0_1,
  OUT_SPLAT_BIT0,
  /// (value, low, high) gives the value's type.
  FCLAMP = FIRST_NUMBER + 51,
  LAST_ORDINARY = FCLAMP,

  // Memory kinds. Those made from an intrinsic take the chain and then the
  // call's arguments, and give the call's results and then the chain.
  FIRST_MEMORY_NUMBER = ISD::FIRST_TARGET_MEMORY_OPCODE,
  BLEND,
  BLEND_D3D,
  BLEND_D3D_3,
  BLENDSHADER_BLEND,
  ATEST,
  ATEST_MASK,
  ATEST_MASK_OVERRIDE,
  /// (chain, i32 condition) gives chain.
  DISCARD,
  ZS_EMIT,
  Z_EMIT,
  S_EMIT,
  ST_TILE,
  LD_TILE,
  ST_TILE_V3,
  LD_TILE_V3,
  ST_TILE_DEPTH,
  LD_TILE_DEPTH,
  ST_TILE_DEPTH_V3,
  LD_TILE_DEPTH_V3,
  ST_TILE_STENCIL,
  LD_TILE_STENCIL,
  ST_TILE_STENCIL_V3,
  LD_TILE_STENCIL_V3,
  LD_ATTR,
  LD_ATTR_V3,
  LD_UATTR,
  LD_UATTR_V3,
  LD_ATTR_SEC,
  LD_ATTR_SEC_V3,
  LD_UATTR_SEC,
  LD_UATTR_SEC_V3,
  LD_ATTR_TEX,
  LD_ATTR_TEX_V3,
  LD_UATTR_TEX,
  LD_UATTR_TEX_V3,
  LD_ATTR_TEX_SEC,
  LD_ATTR_TEX_SEC_V3,
  LD_UATTR_TEX_SEC,
  LD_UATTR_TEX_SEC_V3,
  LD_ATTR_AUTO,
  LD_ATTR_AUTO_V3,
  LD_ATTR_AUTO_SEC,
  LD_ATTR_AUTO_SEC_V3,
  SIB_LD_UATTR,
  LD_ATTR_DTSEL,
  LD_ATTR_DTSEL_V3,
  LD_UATTR_DTSEL,
  LD_UATTR_DTSEL_V3,
  LD_ATTR_TEX_DTSEL,
  LD_ATTR_TEX_DTSEL_V3,
  LD_UATTR_TEX_DTSEL,
  LD_UATTR_TEX_DTSEL_V3,
  LD_ATTR_AUTO_DTSEL,
  LD_ATTR_AUTO_DTSEL_V3,
  ST_CVT,
  ST_CVT_V3,
  ST_CVT_V3V3,
  LD_CVT,
  LD_CVT_V3,
  LD_CVT_V3V3,
  LAST_MEMORY = LD_CVT_V3V3,
};

// Above FIRST_TARGET_STRICTFP_OPCODE the framework would take the ordinary
// kinds for strict floating-point nodes.
static_assert(LAST_ORDINARY < unsigned(ISD::FIRST_TARGET_STRICTFP_OPCODE),
              "ordinary kinds must stay below the strict floating-point kinds");
static_assert(YUV_FAST_TRANSFORM == FIRST_NUMBER + 30 && OUT_SPLAT_BIT0 == FIRST_NUMBER + 49,
              "the gaps of the ordinary kinds");
static_assert(LAST_MEMORY == FIRST_MEMORY_NUMBER + 60, "sixty memory kinds");

} // namespace SarvothISD
} // namespace llvm

#endif

// GPU arithmetic model: the operations in which the shader-IR instance and the LLVM-side instance differ.
//
// Both instances are built from one design and share every other operation. They differ in the sign of the
// default NaN of the exact products (and so of every multiplication that passes it on): the shader-IR
// instance gives it the exclusive OR of the operand signs, the LLVM-side instance makes it positive. Each
// instance also has a few operations of its own. The scaled operations (cfold_scale.h), the cube face selection
// and the prescaled square-accumulate (cfold_variant.h) differ as well and are declared in the same two
// namespaces there. A caller names its instance once, e.g.
//   using namespace cfold_shader_ir;
// and then calls the operations by their plain names.
#ifndef VESK_GPU_ARITH_CFOLD_INSTANCE_H
#define VESK_GPU_ARITH_CFOLD_INSTANCE_H

#include "cfold_format.h"

// The instance that serves the shader IR's folder and interpreter.
namespace cfold_shader_ir {

// Exact products in the wider format; the payload is given in the wider format (fp16 payload << 13,
// fp32 payload << 29).
uint32_t cfold_mul_f16_to_f32(uint32_t a, uint32_t b, uint32_t payload);
uint64_t cfold_mul_f32_to_f64(uint32_t a, uint32_t b, uint64_t payload);

// Products rounded once (modes 0 to 4). cfold_mul_f32 passes payload 0.
uint32_t cfold_mul_f16(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload);
uint32_t cfold_mul_f32(uint32_t a, uint32_t b, cfold_rounding_mode mode);

// Of two patterns, at least one a NaN: the NaN whose quieted pattern is greater in the total order (ties: b),
// returned as given, not quieted.
uint32_t cfold_pick_nan_f16(uint32_t a, uint32_t b);
uint32_t cfold_pick_nan_f32(uint32_t a, uint32_t b);

// fp16 widened exactly to fp32 and scaled by 2^14 or 2^10.
uint32_t cfold_f16_to_f32_mul2p14(uint32_t h);
uint32_t cfold_f16_to_f32_mul2p10(uint32_t h);

} // namespace cfold_shader_ir

// The instance that serves LLVM-side folding of the GPU intrinsics and the instruction emulator. Its fp32
// multiplication is cfold_f64_to_f32(cfold_mul_f32_to_f64(a, b, payload << 29), mode).
namespace cfold_llvm {

uint32_t cfold_mul_f16_to_f32(uint32_t a, uint32_t b, uint32_t payload);
uint64_t cfold_mul_f32_to_f64(uint32_t a, uint32_t b, uint64_t payload);
uint32_t cfold_mul_f16(uint32_t a, uint32_t b, cfold_rounding_mode mode, cfold_nan_payload payload);

// Any pattern made a NaN that keeps its sign and quiet bit and has exactly the two payload bits just below
// the quiet bit set.
uint32_t cfold_make_nan_f16(uint32_t h);
uint32_t cfold_make_nan_f32(uint32_t f);
uint64_t cfold_make_nan_f64(uint64_t d);

} // namespace cfold_llvm

#endif

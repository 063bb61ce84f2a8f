// GPU arithmetic model: number formats, rounding modes and NaN payloads.
//
// Every operation of the model is a pure function on raw bit patterns: no state, no allocation and no host
// floating point, so a folded constant has exactly the bits the GPU computes at run time.
//
// Values travel as words:
//   fp16  the low 16 bits of a uint32_t, upper bits zero (results are returned zero-extended too);
//   fp32  a uint32_t;
//   fp64  a uint64_t (the GPU's pair of 32-bit words, high word in bits 63..32, low word in bits 31..0).
#ifndef VESK_GPU_ARITH_CFOLD_FORMAT_H
#define VESK_GPU_ARITH_CFOLD_FORMAT_H

#include <cstdint>

// Rounding of the exact result, as the GPU intrinsic names spell it.
typedef int cfold_rounding_mode;
enum : cfold_rounding_mode {
  CFOLD_ROUND_UP = 0,     // "up": toward +infinity
  CFOLD_ROUND_DOWN = 1,   // "down": toward -infinity
  CFOLD_ROUND_TZ = 2,     // "tz": toward zero
  CFOLD_ROUND_TE = 3,     // "te" / "ne": to nearest, ties to even
  CFOLD_ROUND_TA = 4,     // to nearest, ties away from zero
  CFOLD_ROUND_STICKY = 5, // "sticky": round to odd
};

// Word ORed into the default NaN of an invalid operation (0 x infinity, infinity - infinity), given in the
// bits of the destination format. fp64 operations take a uint64_t payload.
typedef uint32_t cfold_nan_payload;

// Payloads that LLVM-side folding and the math-library models pass: they mark an invalid product with the
// fraction bit four places below the quiet bit and an invalid sum with the bit three places below it.
constexpr cfold_nan_payload CFOLD_PAYLOAD_MUL_F16 = 0x220;
constexpr cfold_nan_payload CFOLD_PAYLOAD_ADD_F16 = 0x240;
constexpr cfold_nan_payload CFOLD_PAYLOAD_MUL_F32 = 0x440000;
constexpr cfold_nan_payload CFOLD_PAYLOAD_ADD_F32 = 0x480000;
constexpr uint64_t CFOLD_PAYLOAD_MUL_F64 = 0x0008800000000000ull;
constexpr uint64_t CFOLD_PAYLOAD_ADD_F64 = 0x0009000000000000ull;

// Default NaNs before the payload, and the patterns every model operation names.
constexpr uint32_t CFOLD_F16_DEFAULT_NAN = 0x7e00;
constexpr uint32_t CFOLD_F32_DEFAULT_NAN = 0x7fc00000;
constexpr uint64_t CFOLD_F64_DEFAULT_NAN = 0x7ff8000000000000ull;
constexpr uint32_t CFOLD_F16_INFINITY = 0x7c00;
constexpr uint32_t CFOLD_F32_INFINITY = 0x7f800000;
constexpr uint64_t CFOLD_F64_INFINITY = 0x7ff0000000000000ull;
constexpr uint32_t CFOLD_F16_MAX_FINITE = 0x7bff;
constexpr uint32_t CFOLD_F32_MAX_FINITE = 0x7f7fffff;
constexpr uint64_t CFOLD_F64_MAX_FINITE = 0x7fefffffffffffffull;

#endif

/*
 * Conversions between the 32-bit float format and the GPU's small float formats.
 *
 * The names give sign, exponent and mantissa widths:
 *   1.8.23  IEEE single precision (32-bit container)
 *   1.5.10  IEEE half precision (16-bit container, exponent bias 15)
 *   5.6     unsigned 11-bit float: exponent bits 6-10 (bias 15), mantissa bits 0-5
 *   5.5     unsigned 10-bit float: exponent bits 5-9 (bias 15), mantissa bits 0-4
 *
 * Widening is exact; NaNs widen to the quiet NaN 0x7fc00000 (with the sign for half precision)
 * without their payload. Narrowing rounds half away from zero and saturates at the largest finite
 * value instead of overflowing to infinity; the unsigned formats turn every negative value into 0.
 * Every function takes a pointer to its input and returns its result by value.
 */
#ifndef GPU_FLOAT_H
#define GPU_FLOAT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

bool gpu_float1_8_23_is_nan(const uint32_t *value);
bool gpu_float1_5_10_is_nan(const uint16_t *value);
bool gpu_float5_6_is_nan(const uint16_t *value);
bool gpu_float5_5_is_nan(const uint16_t *value);

uint32_t gpu_float1_5_10_to_1_8_23(const uint16_t *value);
uint32_t gpu_float5_6_to_1_8_23(const uint16_t *value);
uint32_t gpu_float5_5_to_1_8_23(const uint16_t *value);

uint16_t gpu_float1_8_23_to_1_5_10(const uint32_t *value);
uint16_t gpu_float1_8_23_to_5_6(const uint32_t *value);
uint16_t gpu_float1_8_23_to_5_5(const uint32_t *value);

#ifdef __cplusplus
}
#endif

#endif /* GPU_FLOAT_H */

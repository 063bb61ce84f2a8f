/* Number parsing in the "C" locale and small bit and number helpers. */
#ifndef STDLIB_NUMBER_H
#define STDLIB_NUMBER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* strtoul/strtol in the "C" locale. 0 on success, 1 on error (a range error keeps the clamped
 * value; stdlib_strtoul refuses a leading "-"). Texts that begin (after blanks and one sign) with
 * "inf" or "nan", and in base 16 with "0x", give 0 with success. `end` may be NULL. */
int stdlib_strtoul(unsigned long *value, const char *text, char **end, int base);
int stdlib_strtol(long *value, const char *text, char **end, int base);

/* Leading zero bits; 32 (64) for zero. */
uint32_t stdlib_clz32(uint32_t value);
uint32_t stdlib_clz64(uint64_t value);
uint32_t stdlib_popcount32(uint32_t value);
/* IEEE 754 binary32 to binary16 bits, round to nearest even. */
uint16_t stdlib_float_to_half(float value);

typedef struct stdlib_matrix4 {
    float m[16];
    uint8_t is_identity;
    uint8_t is_affine;
} stdlib_matrix4;

void stdlib_matrix4_identity(stdlib_matrix4 *matrix);

#ifdef __cplusplus
}
#endif

#endif /* STDLIB_NUMBER_H */

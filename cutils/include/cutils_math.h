/*
 * Small 3D-math kit: 4x4 single-precision matrices in column-major order (row r, column c at
 * index 4c + r) and 3- and 4-component vectors passed by value. Only cutils_math_mat4_invert is
 * exported from the library.
 */
#ifndef CUTILS_MATH_H
#define CUTILS_MATH_H

#include <stdint.h>

#include "cutils_visibility.h"
#include "drv_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cutils_math_mat4 {
  float m[16];
  /* The builders set is_identity to 0 and is_linear to 1 for rotations and scales (no translation
   * or projection part); the inverse clears both; products and transposes leave them alone. */
  uint8_t is_identity;
  uint8_t is_linear;
} cutils_math_mat4;

typedef struct cutils_math_vec3 {
  float x, y, z;
} cutils_math_vec3;

typedef struct cutils_math_vec4 {
  float x, y, z, w;
} cutils_math_vec4;

/* Rotation by angle radians about the axis (x, y, z), used as given. */
CUTILS_INTERNAL void cutils_math_mat4_rotate(cutils_math_mat4 *out, float angle, float x, float y,
                                             float z);
CUTILS_INTERNAL void cutils_math_mat4_translate(cutils_math_mat4 *out, float x, float y, float z);
CUTILS_INTERNAL void cutils_math_mat4_scale(cutils_math_mat4 *out, float x, float y, float z);
CUTILS_INTERNAL void cutils_math_mat4_frustum(cutils_math_mat4 *out, float left, float right,
                                              float bottom, float top, float near_plane,
                                              float far_plane);
CUTILS_INTERNAL void cutils_math_mat4_ortho(cutils_math_mat4 *out, float left, float right,
                                            float bottom, float top, float near_plane,
                                            float far_plane);
/* out = a * b; out may be a or b. */
CUTILS_INTERNAL void cutils_math_mat4_multiply(cutils_math_mat4 *out, const cutils_math_mat4 *a,
                                               const cutils_math_mat4 *b);
CUTILS_INTERNAL void cutils_math_mat4_copy(cutils_math_mat4 *out, const cutils_math_mat4 *in);
/* out may be in. */
CUTILS_INTERNAL void cutils_math_mat4_transpose(cutils_math_mat4 *out, const cutils_math_mat4 *in);
CUTILS_INTERNAL cutils_math_vec4 cutils_math_mat4_transform_point(const cutils_math_mat4 *matrix,
                                                                  cutils_math_vec4 point);
/* The upper 3x3 applied to (x, y, z); w passes through. */
CUTILS_INTERNAL cutils_math_vec4 cutils_math_mat4_transform_vector(const cutils_math_mat4 *matrix,
                                                                   cutils_math_vec4 vector);
/* Gauss-Jordan with partial pivoting; DRV_STATUS_FAILED for a singular matrix. out may be in. */
drv_status cutils_math_mat4_invert(cutils_math_mat4 *out, const cutils_math_mat4 *in);

CUTILS_INTERNAL cutils_math_vec3 cutils_math_vec3_add(cutils_math_vec3 a, cutils_math_vec3 b);
CUTILS_INTERNAL cutils_math_vec3 cutils_math_vec3_sub(cutils_math_vec3 a, cutils_math_vec3 b);
CUTILS_INTERNAL cutils_math_vec3 cutils_math_vec3_scale(cutils_math_vec3 a, float s);
CUTILS_INTERNAL float cutils_math_vec3_dot2(cutils_math_vec3 a, cutils_math_vec3 b);
CUTILS_INTERNAL float cutils_math_vec3_dot3(cutils_math_vec3 a, cutils_math_vec3 b);
CUTILS_INTERNAL float cutils_math_vec3_length(cutils_math_vec3 a);
/* The zero vector stays zero. */
CUTILS_INTERNAL cutils_math_vec3 cutils_math_vec3_normalize(cutils_math_vec3 a);

CUTILS_INTERNAL cutils_math_vec4 cutils_math_vec4_add(cutils_math_vec4 a, cutils_math_vec4 b);
CUTILS_INTERNAL cutils_math_vec4 cutils_math_vec4_sub(cutils_math_vec4 a, cutils_math_vec4 b);
CUTILS_INTERNAL cutils_math_vec4 cutils_math_vec4_scale(cutils_math_vec4 a, float s);
CUTILS_INTERNAL float cutils_math_vec4_dot2(cutils_math_vec4 a, cutils_math_vec4 b);
CUTILS_INTERNAL float cutils_math_vec4_dot3(cutils_math_vec4 a, cutils_math_vec4 b);
CUTILS_INTERNAL float cutils_math_vec4_dot4(cutils_math_vec4 a, cutils_math_vec4 b);

#ifdef __cplusplus
}
#endif

#endif /* CUTILS_MATH_H */

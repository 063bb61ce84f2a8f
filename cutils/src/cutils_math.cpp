/* 4x4 matrices and small vectors. */
#include "cutils_math.h"

#include <math.h>
#include <string.h>

/* Element of row r and column c. */
#define M(mat, r, c) ((mat)[4 * (c) + (r)])

// Builds, combines, applies and inverts 4x4 float matrices, and does arithmetic on small vectors.
// Elements are addressed through M, which puts the translation of a column-vector transform in
// m[12] to m[14]. Multiply and transpose collect their result in a local array before writing it,
// so the output may be an input; invert instead reduces the output matrix in place. The vector
// functions take and return values and share no state.
static void set_identity(float *m) {
  memset(m, 0, 16 * sizeof(float));
  M(m, 0, 0) = M(m, 1, 1) = M(m, 2, 2) = M(m, 3, 3) = 1.0f;
}

// The axis must have unit length for a pure rotation, as it is not normalised here. A quarter turn
// about (0, 0, 1) has c = 0, s = 1 and t = 1, so element (1, 0) is 1 and (0, 1) is -1: the x axis
// turns onto the y axis.
extern "C" void cutils_math_mat4_rotate(cutils_math_mat4 *out, float angle, float x, float y,
                                        float z) {
  const float c = cosf(angle);
  const float s = sinf(angle);
  const float t = 1.0f - c;
  const float a[3] = {x, y, z};
  /* cos * I + (1 - cos) * a * a^T + sin * [a]x */
  const float cross[3][3] = {{0, -z, y}, {z, 0, -x}, {-y, x, 0}};
  memset(out->m, 0, sizeof(out->m));
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col)
      M(out->m, r, col) = (r == col ? c : 0.0f) + t * a[r] * a[col] + s * cross[r][col];
  M(out->m, 3, 3) = 1.0f;
  out->is_identity = 0;
  out->is_linear = 1;
}

extern "C" void cutils_math_mat4_translate(cutils_math_mat4 *out, float x, float y, float z) {
  set_identity(out->m);
  M(out->m, 0, 3) = x;
  M(out->m, 1, 3) = y;
  M(out->m, 2, 3) = z;
  out->is_identity = 0;
  out->is_linear = 0;
}

extern "C" void cutils_math_mat4_scale(cutils_math_mat4 *out, float x, float y, float z) {
  memset(out->m, 0, sizeof(out->m));
  M(out->m, 0, 0) = x;
  M(out->m, 1, 1) = y;
  M(out->m, 2, 2) = z;
  M(out->m, 3, 3) = 1.0f;
  out->is_identity = 0;
  out->is_linear = 1;
}

// Looks down the negative z axis: the -1 in row 3 makes the resulting w equal to -z, for the later
// perspective divide. With near 1 and far 3, row 2 is (0, 0, -2, -3), so z = -1 gives -1 / 1 = -1
// and z = -3 gives 3 / 3 = 1. The two planes of each pair must differ, or the divisions are by
// zero.
extern "C" void cutils_math_mat4_frustum(cutils_math_mat4 *out, float left, float right,
                                         float bottom, float top, float near_plane,
                                         float far_plane) {
  memset(out->m, 0, sizeof(out->m));
  M(out->m, 0, 0) = 2.0f * near_plane / (right - left);
  M(out->m, 0, 2) = (right + left) / (right - left);
  M(out->m, 1, 1) = 2.0f * near_plane / (top - bottom);
  M(out->m, 1, 2) = (top + bottom) / (top - bottom);
  M(out->m, 2, 2) = -(far_plane + near_plane) / (far_plane - near_plane);
  M(out->m, 2, 3) = -2.0f * far_plane * near_plane / (far_plane - near_plane);
  M(out->m, 3, 2) = -1.0f;
  out->is_identity = 0;
  out->is_linear = 0;
}

// Maps each range linearly onto -1 to 1 and leaves w alone. With left 0 and right 800 the scale is
// 0.0025 and the offset -1, so x = 400 lands on 0. As in the frustum, the planes of a pair must
// differ.
extern "C" void cutils_math_mat4_ortho(cutils_math_mat4 *out, float left, float right, float bottom,
                                       float top, float near_plane, float far_plane) {
  memset(out->m, 0, sizeof(out->m));
  M(out->m, 0, 0) = 2.0f / (right - left);
  M(out->m, 1, 1) = 2.0f / (top - bottom);
  M(out->m, 2, 2) = -2.0f / (far_plane - near_plane);
  M(out->m, 0, 3) = -(right + left) / (right - left);
  M(out->m, 1, 3) = -(top + bottom) / (top - bottom);
  M(out->m, 2, 3) = -(far_plane + near_plane) / (far_plane - near_plane);
  M(out->m, 3, 3) = 1.0f;
  out->is_identity = 0;
  out->is_linear = 0;
}

extern "C" void cutils_math_mat4_multiply(cutils_math_mat4 *out, const cutils_math_mat4 *a,
                                          const cutils_math_mat4 *b) {
  // Writing straight to out would overwrite elements that later sums still read when out is a or
  // b.
  float product[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k)
        sum += M(a->m, r, k) * M(b->m, k, c);
      M(product, r, c) = sum;
    }
  memcpy(out->m, product, sizeof(product));
}

// Copies the two flags along with the elements.
extern "C" void cutils_math_mat4_copy(cutils_math_mat4 *out, const cutils_math_mat4 *in) {
  if (out != in)
    *out = *in;
}

extern "C" void cutils_math_mat4_transpose(cutils_math_mat4 *out, const cutils_math_mat4 *in) {
  float t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      M(t, r, c) = M(in->m, c, r);
  memcpy(out->m, t, sizeof(t));
}

extern "C" cutils_math_vec4 cutils_math_mat4_transform_point(const cutils_math_mat4 *matrix,
                                                             cutils_math_vec4 p) {
  const float *m = matrix->m;
  return cutils_math_vec4{
      M(m, 0, 0) * p.x + M(m, 0, 1) * p.y + M(m, 0, 2) * p.z + M(m, 0, 3) * p.w,
      M(m, 1, 0) * p.x + M(m, 1, 1) * p.y + M(m, 1, 2) * p.z + M(m, 1, 3) * p.w,
      M(m, 2, 0) * p.x + M(m, 2, 1) * p.y + M(m, 2, 2) * p.z + M(m, 2, 3) * p.w,
      M(m, 3, 0) * p.x + M(m, 3, 1) * p.y + M(m, 3, 2) * p.z + M(m, 3, 3) * p.w,
  };
}

// Column 3 is not read, so a translation does not move the vector, unlike transform_point with w =
// 1.
extern "C" cutils_math_vec4 cutils_math_mat4_transform_vector(const cutils_math_mat4 *matrix,
                                                              cutils_math_vec4 v) {
  const float *m = matrix->m;
  return cutils_math_vec4{
      M(m, 0, 0) * v.x + M(m, 0, 1) * v.y + M(m, 0, 2) * v.z,
      M(m, 1, 0) * v.x + M(m, 1, 1) * v.y + M(m, 1, 2) * v.z,
      M(m, 2, 0) * v.x + M(m, 2, 1) * v.y + M(m, 2, 2) * v.z,
      v.w,
  };
}

/*
 * Gauss-Jordan elimination over the four-float rows of storage (the matrix's columns). Eliminating
 * on the transpose yields the transpose of the inverse in the same layout, which is the inverse.
 */
extern "C" drv_status cutils_math_mat4_invert(cutils_math_mat4 *out, const cutils_math_mat4 *in) {
  // The elimination runs inside out, so on failure out holds a partly reduced matrix, and the
  // input is lost when out is in.
  if (out != in)
    *out = *in;
  float(*a)[4] = (float(*)[4])out->m;
  // Starts as the identity and receives the same row operations as a; once a has become the
  // identity, this is the inverse.
  float inv[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    // Dividing by the largest remaining entry limits rounding error and copes with a zero on the
    // diagonal, as in a matrix that swaps two axes.
    for (int r = col + 1; r < 4; ++r)
      if (fabsf(a[r][col]) > fabsf(a[pivot][col]))
        pivot = r;
    if (pivot != col) {
      float row[4];
      memcpy(row, a[pivot], sizeof(row));
      memcpy(a[pivot], a[col], sizeof(row));
      memcpy(a[col], row, sizeof(row));
      memcpy(row, inv[pivot], sizeof(row));
      memcpy(inv[pivot], inv[col], sizeof(row));
      memcpy(inv[col], row, sizeof(row));
    }
    // Copied because the division loop changes a[col][col] to 1 on the way, and the later columns
    // and inv still need the old value.
    const float p = a[col][col];
    // The limit is absolute, so a matrix whose entries are all below 1e-15 counts as singular too.
    if (fabsf(p) < 1e-15f)
      return DRV_STATUS_FAILED;
    for (int c = 0; c < 4; ++c) {
      a[col][c] /= p;
      inv[col][c] /= p;
    }
    // Clears the column above the pivot as well as below it, so no back substitution is needed.
    for (int r = 0; r < 4; ++r) {
      if (r == col)
        continue;
      // Copied for the same reason: the loop turns a[r][col] into 0 when c reaches col.
      const float f = a[r][col];
      for (int c = 0; c < 4; ++c) {
        a[r][c] -= f * a[col][c];
        inv[r][c] -= f * inv[col][c];
      }
    }
  }
  memcpy(out->m, inv, sizeof(inv));
  // The flags came over from in with the copy and are reset to the general case.
  out->is_identity = 0;
  out->is_linear = 0;
  return DRV_STATUS_OK;
}

extern "C" cutils_math_vec3 cutils_math_vec3_add(cutils_math_vec3 a, cutils_math_vec3 b) {
  return cutils_math_vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}
extern "C" cutils_math_vec3 cutils_math_vec3_sub(cutils_math_vec3 a, cutils_math_vec3 b) {
  return cutils_math_vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}
extern "C" cutils_math_vec3 cutils_math_vec3_scale(cutils_math_vec3 a, float s) {
  return cutils_math_vec3{a.x * s, a.y * s, a.z * s};
}
// Uses x and y only; z is ignored.
extern "C" float cutils_math_vec3_dot2(cutils_math_vec3 a, cutils_math_vec3 b) {
  return a.x * b.x + a.y * b.y;
}
extern "C" float cutils_math_vec3_dot3(cutils_math_vec3 a, cutils_math_vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
extern "C" float cutils_math_vec3_length(cutils_math_vec3 a) {
  return sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
}
extern "C" cutils_math_vec3 cutils_math_vec3_normalize(cutils_math_vec3 a) {
  float length = cutils_math_vec3_length(a);
  // Only an exact zero length is caught, which avoids dividing by zero. (3, 0, 4) has length 5 and
  // becomes (0.6, 0, 0.8).
  return length == 0.0f ? a : cutils_math_vec3_scale(a, 1.0f / length);
}

extern "C" cutils_math_vec4 cutils_math_vec4_add(cutils_math_vec4 a, cutils_math_vec4 b) {
  return cutils_math_vec4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
extern "C" cutils_math_vec4 cutils_math_vec4_sub(cutils_math_vec4 a, cutils_math_vec4 b) {
  return cutils_math_vec4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
extern "C" cutils_math_vec4 cutils_math_vec4_scale(cutils_math_vec4 a, float s) {
  return cutils_math_vec4{a.x * s, a.y * s, a.z * s, a.w * s};
}
// Ignores z and w.
extern "C" float cutils_math_vec4_dot2(cutils_math_vec4 a, cutils_math_vec4 b) {
  return a.x * b.x + a.y * b.y;
}
// Leaves w out: (1, 2, 3, 9) and (4, 5, 6, 9) give 4 + 10 + 18 = 32, where dot4 gives 113.
extern "C" float cutils_math_vec4_dot3(cutils_math_vec4 a, cutils_math_vec4 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
extern "C" float cutils_math_vec4_dot4(cutils_math_vec4 a, cutils_math_vec4 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

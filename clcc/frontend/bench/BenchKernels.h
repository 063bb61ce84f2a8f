//===- BenchKernels.h - The OpenCL C kernel set of the compiler benchmarks ===//
//
// Core-language kernels only: the stock front end the benchmarks compare
// against gets no OpenCL header.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_BENCH_BENCHKERNELS_H
#define CLCC_FRONTEND_BENCH_BENCHKERNELS_H

namespace clcc_bench {

// Holds the OpenCL C sources the compiler benchmarks work on, as one constant array shared by each
// translation unit that includes it. Every string compiles by itself, declaring the vector types,
// macros and static helpers it uses, so a new entry cannot lean on a neighbour's. Because no
// header is available, work-item positions and sizes arrive as plain kernel arguments such as gid,
// lid or row, and vectors come from ext_vector_type. The entries range over vector arithmetic,
// nested loops with local memory, struct access with branches, and integer rotation. rotl needs
// shifts from 1 to 31; mix passes 16, 12, 8 and 7.
inline constexpr const char *Kernels[] = {
    R"(typedef float vf4 __attribute__((ext_vector_type(4)));
kernel void saxpy(global float *y, global const float *x, float a, int n, int gid) {
  if (gid < n)
    y[gid] = a * x[gid] + y[gid];
}
kernel void scale4(global vf4 *v, vf4 s, int i) { v[i] = v[i] * s + (vf4)(1.0f, 2.0f, 3.0f, 4.0f); }
)",
    R"(#define TILE 16
kernel void matmul(global const float *a, global const float *b, global float *c, int n, int row, int col,
                   local float *ta, local float *tb, int lr, int lc) {
  float sum = 0.0f;
  for (int t = 0; t < n / TILE; ++t) {
    ta[lr * TILE + lc] = a[row * n + t * TILE + lc];
    tb[lr * TILE + lc] = b[(t * TILE + lr) * n + col];
    for (int k = 0; k < TILE; ++k)
      sum += ta[lr * TILE + k] * tb[k * TILE + lc];
  }
  c[row * n + col] = sum;
}
)",
    R"(struct particle { float x, y, z; float vx, vy, vz; int alive; };
static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
kernel void step(global struct particle *p, int count, float dt, int i) {
  if (i >= count || !p[i].alive)
    return;
  p[i].x = clampf(p[i].x + p[i].vx * dt, -100.0f, 100.0f);
  p[i].y = clampf(p[i].y + p[i].vy * dt, -100.0f, 100.0f);
  p[i].z = clampf(p[i].z + p[i].vz * dt, -100.0f, 100.0f);
  p[i].vy -= 9.81f * dt;
  if (p[i].y <= -100.0f)
    p[i].alive = 0;
}
)",
    R"(kernel void reduce(global const int *in, global int *out, local int *scratch, int lid, int group, int size) {
  scratch[lid] = in[group * size + lid];
  for (int stride = size / 2; stride > 0; stride >>= 1) {
    if (lid < stride)
      scratch[lid] += scratch[lid + stride];
  }
  if (lid == 0)
    out[group] = scratch[0];
}
kernel void histogram(global const unsigned char *data, global unsigned int *bins, int n) {
  for (int i = 0; i < n; ++i)
    bins[data[i]] += 1u;
}
)",
    R"(typedef unsigned int u32x4 __attribute__((ext_vector_type(4)));
static unsigned int rotl(unsigned int v, int s) { return (v << s) | (v >> (32 - s)); }
kernel void mix(global u32x4 *state, int rounds, int i) {
  u32x4 s = state[i];
  for (int r = 0; r < rounds; ++r) {
    s.x += s.y; s.w ^= s.x; s.w = rotl(s.w, 16);
    s.z += s.w; s.y ^= s.z; s.y = rotl(s.y, 12);
    s.x += s.y; s.w ^= s.x; s.w = rotl(s.w, 8);
    s.z += s.w; s.y ^= s.z; s.y = rotl(s.y, 7);
  }
  state[i] = s;
}
)",
};

} // namespace clcc_bench

#endif // CLCC_FRONTEND_BENCH_BENCHKERNELS_H

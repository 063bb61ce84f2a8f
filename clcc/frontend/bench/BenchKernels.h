//===- BenchKernels.h - The OpenCL C kernel set of the compiler benchmarks ===//
//
// Core-language kernels only: the stock front end the benchmarks compare
// against gets no OpenCL header.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FRONTEND_BENCH_BENCHKERNELS_H
#define CLCC_FRONTEND_BENCH_BENCHKERNELS_H

namespace clcc_bench {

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

} // namespace clcc_bench

#endif // CLCC_FRONTEND_BENCH_BENCHKERNELS_H

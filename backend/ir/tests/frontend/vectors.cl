#pragma OPENCL EXTENSION cl_khr_fp16 : enable
typedef struct { float a; int b[5]; char c; } S;
__kernel void k(__global half8 *h, __global short16 *s, __global char16 *c,
                __global float *f3, __global char *c3, __global S *dst, __global const S *src) {
  size_t i = get_global_id(0);
  h[i] = h[i] * h[i + 1] + (half8)1.0h;
  s[i] = s[i] + s[i + 1] * (short16)3;
  c[i] = c[i] ^ (c[i + 1] >> (char16)1);
  float3 v = vload3(i, f3);
  vstore3(v * 2.0f, i + 1, f3);
  char3 w = vload3(i, c3);
  vstore3(w + (char3)1, i + 1, c3);
  dst[i] = src[i];
  printf("%d\n", (int)i);
}

// Kernels whose code generation for another GPU target gives the reference
// time per emitted instruction.

kernel void vector_add(global const float *a, global const float *b, global float *c) {
  size_t i = get_global_id(0);
  c[i] = a[i] + b[i];
}

kernel void saxpy_loop(global float *y, global const float *x, float a, int n) {
  for (int i = get_global_id(0); i < n; i += get_global_size(0))
    y[i] = fma(a, x[i], y[i]);
}

kernel void reduce(global const int *in, global int *out, local int *scratch) {
  size_t lid = get_local_id(0);
  scratch[lid] = in[get_global_id(0)];
  barrier(CLK_LOCAL_MEM_FENCE);
  for (size_t s = get_local_size(0) / 2; s > 0; s >>= 1) {
    if (lid < s)
      scratch[lid] += scratch[lid + s];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0)
    out[get_group_id(0)] = scratch[0];
}

kernel void mandel(global int *out, float x0, float y0, float step, int width) {
  int px = get_global_id(0), py = get_global_id(1);
  float cr = x0 + px * step, ci = y0 + py * step, zr = 0.0f, zi = 0.0f;
  int k = 0;
  while (k < 256 && zr * zr + zi * zi < 4.0f) {
    float t = zr * zr - zi * zi + cr;
    zi = 2.0f * zr * zi + ci;
    zr = t;
    ++k;
  }
  out[py * width + px] = k;
}

// Kernels for the uniformity benchmark: work-item ids in all three
// dimensions, branches and loops on them, barriers, atomics and helpers
// that read ids, so that divergence reaches values through data flow, through
// control flow and through calls.

int lane_offset(int base) { return base + (int)get_local_id(1); }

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

kernel void stencil3d(global const float *in, global float *out, int nx, int ny, int nz, float c0, float c1) {
  int x = get_global_id(0), y = get_global_id(1), z = get_global_id(2);
  if (x < 1 || y < 1 || z < 1 || x >= nx - 1 || y >= ny - 1 || z >= nz - 1)
    return;
  int i = (z * ny + y) * nx + x;
  float sum = in[i - 1] + in[i + 1] + in[i - nx] + in[i + nx] + in[i - nx * ny] + in[i + nx * ny];
  out[i] = c0 * in[i] + c1 * sum;
}

kernel void tiled_matmul(global const float *a, global const float *b, global float *c, int n,
                         local float *ta, local float *tb) {
  int lr = get_local_id(1), lc = get_local_id(0), row = get_global_id(1), col = get_global_id(0);
  int tile = get_local_size(0);
  float sum = 0.0f;
  for (int t = 0; t < n / tile; ++t) {
    ta[lr * tile + lc] = a[row * n + t * tile + lc];
    tb[lr * tile + lc] = b[(t * tile + lr) * n + col];
    barrier(CLK_LOCAL_MEM_FENCE);
    for (int k = 0; k < tile; ++k)
      sum += ta[lr * tile + k] * tb[k * tile + lc];
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  c[row * n + col] = sum;
}

kernel void histogram(global const uchar *data, int n, volatile global int *bins, volatile local int *local_bins) {
  int lid = get_local_id(0);
  if (lid < 256)
    local_bins[lid] = 0;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (int i = get_global_id(0); i < n; i += get_global_size(0))
    atomic_inc(&local_bins[data[i]]);
  barrier(CLK_LOCAL_MEM_FENCE);
  if (lid < 256) {
    int old = atomic_add(&bins[lid], local_bins[lid]);
    if (old == 0)
      bins[256 + lid] = get_group_id(0);
  }
}

kernel void branchy(global int *out, global const int *in, int mode, int n) {
  int g = get_global_id(0), h = get_global_id(2);
  int acc = 0;
  switch (mode) {
  case 0:
    acc = in[g];
    break;
  case 1:
    acc = in[h] * 3;
    break;
  case 2:
    for (int i = 0; i < n; ++i)
      acc += (in[i] & g) ? i : -i;
    break;
  default:
    acc = lane_offset(mode);
  }
  if (acc > n)
    acc = n;
  else if (acc < -n)
    acc = in[(acc + g) & 255];
  out[g + h * n] = acc;
}

kernel void prefix_sum(global int *data, local int *temp, int n) {
  int lid = get_local_id(0), gid = get_global_id(0);
  temp[lid] = gid < n ? data[gid] : 0;
  for (int offset = 1; offset < (int)get_local_size(0); offset <<= 1) {
    barrier(CLK_LOCAL_MEM_FENCE);
    int t = lid >= offset ? temp[lid - offset] : 0;
    barrier(CLK_LOCAL_MEM_FENCE);
    temp[lid] += t;
  }
  barrier(CLK_LOCAL_MEM_FENCE);
  if (gid < n)
    data[gid] = temp[lid];
}

kernel void image_blur(global const float4 *in, global float4 *out, int width, int height, int radius) {
  int x = get_global_id(0), y = get_global_id(1);
  if (x >= width || y >= height)
    return;
  float4 sum = 0.0f;
  float weight = 0.0f;
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      int sx = clamp(x + dx, 0, width - 1), sy = clamp(y + dy, 0, height - 1);
      float w = 1.0f / (1.0f + dx * dx + dy * dy);
      sum += w * in[sy * width + sx];
      weight += w;
    }
  out[y * width + x] = sum / weight;
}

// The rewrites fire on the names and types the front end emits, at OpenCL C 1.2 and 2.0.
// RUN: %clcc -b sarvoth32 -cl-std=CL1.2 %s | %drop_triple \
// RUN:   | %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S | FileCheck %s
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | %drop_triple \
// RUN:   | %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S | FileCheck %s
// RUN: %clcc -b sarvoth32 -cl-std=CL1.2 -core=p21 %s | %drop_triple \
// RUN:   | %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -vesk-core-id=0xc0000 -S \
// RUN:   | FileCheck %s --check-prefix=P21

// CHECK-LABEL: define{{.*}} void @conversions(
// CHECK-NOT: call {{.*}}@_Z{{[0-9]+}}convert_
// CHECK-NOT: call {{.*}}@_Z{{[0-9]+}}as_
// CHECK: call i32 @llvm.sarvoth.minu.i32(
// CHECK: call i32 @llvm.sarvoth.fptosi.tz.i32.f32(
// CHECK: %as_int = bitcast float
// CHECK: ret void
kernel void conversions(global int *i, global uint *u, global float *f) {
  i[0] = convert_int_sat(u[0]);
  i[1] = convert_char(f[1]);
  i[2] = as_int(f[2]);
}

// CHECK-LABEL: define{{.*}} void @relational(
// CHECK-NOT: call {{.*}}@_Z{{[0-9]+}}(is|select|all|any|mix|step|native_tan)
// CHECK: %isless = fcmp olt <4 x float>
// CHECK: %select = select <4 x i1> %isless,
// CHECK: icmp eq i128
// CHECK: call <4 x float> @llvm.fma.v4f32(
// CHECK: call float @llvm.sarvoth.divide.f32(
// CHECK: ret void
kernel void relational(global float4 *v, global int *r, global float *f) {
  v[0] = select(v[1], v[2], isless(v[3], v[4]));
  r[0] = all(v[5] > v[6]);
  v[7] = mix(v[8], v[9], f[0]);
  v[10] = step(0.5f, v[11]);
  f[1] = native_tan(f[2]);
}

// CHECK-LABEL: define{{.*}} void @integers(
// CHECK-NOT: call {{.*}}@_Z{{[0-9]+}}(mul_hi|mad24|upsample)
// CHECK: call {{.*}}@_Z5clampiii(
// CHECK: ret void
kernel void integers(global int *i, global uchar16 *c, global short *s) {
  i[0] = mul_hi(i[1], i[2]);
  c[0] = mul_hi(c[1], c[2]);
  i[3] = mad24(i[4], i[5], i[6]);
  s[0] = upsample((char)i[7], (uchar)i[8]);
  i[9] = clamp(i[10], 0, 7);
}

// CHECK-LABEL: define{{.*}} void @memory(
// CHECK-NOT: call {{.*}}@_Z{{[0-9]+}}v(load|store)
// CHECK: %vload3 = load <3 x float>
// CHECK: %vload_half = load half
// CHECK: store <4 x float>
// CHECK: call half @llvm.sarvoth.fptrunc.tz.f16.f32(
// CHECK: ret void
kernel void memory(global float *p, global half *h, global float4 *o, int n) {
  o[0].xyz = vload3(n, p);
  o[1].x = vload_half(n, h);
  vstore4(o[2], n, p);
  vstore_half_rtz(p[3], n, h);
}

// CHECK-LABEL: define{{.*}} void @shuffles(
// CHECK-NOT: call {{.*}}@_Z{{[0-9]+}}shuffle
// CHECK: extractelement <16 x i8>
// P21-LABEL: define{{.*}} void @shuffles(
// P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 2,
kernel void shuffles(global uchar16 *c, global float4 *f, global uint4 *m) {
  c[0] = shuffle(c[1], c[2]);
  f[0] = shuffle2(f[1], f[2], m[0]);
}

// CHECK-LABEL: define{{.*}} void @atomics(
// CHECK-NOT: call {{.*}}@_Z{{[0-9]+}}atomic_
// CHECK-NOT: call {{.*}}@_Z{{[0-9]+}}read_mem_fence
// CHECK: addrspacecast i32 addrspace(3)*
// CHECK: atomicrmw add
// CHECK: atomicrmw xchg i32
// CHECK: cmpxchg
// CHECK: fence seq_cst
kernel void atomics(local int *l, global float *f, global int *i) {
  i[0] = atomic_add(l, 1);
  f[0] = atomic_xchg(f + 1, f[2]);
  i[1] = atomic_cmpxchg(i + 2, 3, 4);
  read_mem_fence(CLK_LOCAL_MEM_FENCE);
}

// Built-ins the GPU has as intrinsics, on the names and types the front end emits; under relaxed math the
// native math replacement runs first, as the optimiser appends it.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | %drop_triple \
// RUN:   | %opt_passes -vesk-set-triple -clcc_replace_bifs_sarvoth -S | FileCheck %s --check-prefixes=CHECK,STRICT
// RUN: %clcc -b sarvoth32 -cl-std=CL1.2 -cl-fast-relaxed-math %s | %drop_triple \
// RUN:   | %opt_passes -vesk-set-triple -replace_math_bifs -clcc_replace_bifs_sarvoth -S \
// RUN:   | FileCheck %s --check-prefixes=CHECK,RELAXED

// CHECK-LABEL: define{{.*}} void @by_type(
// CHECK: call <4 x float> @llvm.sarvoth.fmax.v4f32(
// CHECK: [[S:%.*]] = shufflevector <4 x float> {{%.*}}, <4 x float> undef, <4 x i32> zeroinitializer
// CHECK-NEXT: call <4 x float> @llvm.sarvoth.fmax.v4f32(<4 x float> {{%.*}}, <4 x float> [[S]])
// CHECK: call <4 x i32> @llvm.sarvoth.maxs.v4i32(
// CHECK: call <4 x i32> @llvm.sarvoth.maxu.v4i32(
// CHECK: call <4 x float> @llvm.sarvoth.ldexp.v4f32.v4i32(
// CHECK: call <4 x float> @llvm.sarvoth.fclamp.v4f32.f32.f32(
// CHECK: call i8 @llvm.sarvoth.clampu.i8.i8.i8(
// CHECK-NOT: call {{.*}}@_Z
// CHECK: ret void
kernel void by_type(global float4 *f, global int4 *i, global uint4 *u, global float *s, global int *e,
                    global uchar *c) {
  f[0] = max(f[0], f[1]);
  f[1] = max(f[0], s[0]);
  i[0] = max(i[0], i[1]);
  u[0] = max(u[0], u[1]);
  f[2] = ldexp(f[2], e[0]);
  f[3] = clamp(f[3], s[1], s[2]);
  c[0] = clamp(c[0], c[1], c[2]);
}

// CHECK-LABEL: define{{.*}} void @special(
// CHECK: call <2 x i32> @llvm.sarvoth.bitselect.v2i32(
// CHECK: call <2 x i16> @llvm.sarvoth.bitselect.v2i16(
// CHECK: call i32 @llvm.sarvoth.bitselect.i32(
// CHECK: [[M:%.*]] = call float @llvm.sarvoth.frexpm.f32(float [[X:%.*]])
// CHECK-NEXT: [[E:%.*]] = call i32 @llvm.sarvoth.frexpe.i32.f32(float [[X]])
// CHECK-NEXT: store i32 [[E]], i32* {{%.*}}, align 4
// CHECK-NOT: call {{.*}}@_Z
// CHECK: ret void
kernel void special(global float2 *f2, global char3 *c3, global int *e, global float *s) {
  f2[0] = bitselect(f2[0], f2[1], f2[2]);
  c3[0] = bitselect(c3[0], c3[1], c3[2]);
  e[1] = bitselect(e[1], e[2], e[3]);
  int x;
  s[3] = frexp(s[4], &x);
  e[4] = x;
}

// A program calling both sin and native_sin: under relaxed math both reach the one native declaration.
// CHECK-LABEL: define{{.*}} void @math(
// STRICT: call float @llvm.sarvoth.log.f32(
// STRICT: call float @_Z3sinf(
// RELAXED: call float @llvm.sarvoth.log.fast.f32(
// RELAXED: call float @llvm.sarvoth.sin.fast.f32(
// CHECK: call float @llvm.sarvoth.sin.fast.f32(
// CHECK: call i32 @llvm.ctpop.i32(
// rotate is no direct built-in: the GPU's form is the library's __sarvoth_rotate.
// CHECK: call i32 @_Z6rotateii(
// CHECK: ret void
kernel void math(global float *s, global int *e) {
  s[5] = log(s[6]) + sin(s[7]) + native_sin(s[8]);
  e[6] = popcount(e[7]) + rotate(e[8], e[9]);
}
// RELAXED-NOT: @_Z10native_sinf.1
// RELAXED-NOT: declare {{.*}}@_Z3sinf(

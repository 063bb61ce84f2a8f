// GPU intrinsics called through asm-label declarations: valid ones get the catalogue's attributes, in place of
// clang's, on the declaration and the call; the generated header declares the fixed-type ones under their builtin
// names in every OpenCL C version.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 -I %intrinsics_include %s | FileCheck %s
// RUN: %clcc -b sarvoth -cl-std=CL1.2 -I %intrinsics_include %s | FileCheck %s
// The module verifies and survives assembly and bitcode; the optimiser drops an unused readnone call and keeps
// the barrier.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 -I %intrinsics_include %s | sed -e '/^target triple/d' \
// RUN:   | opt -verify -S | llvm-as | llvm-dis | FileCheck %s
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 -I %intrinsics_include %s | sed -e '/^target triple/d' | opt -O2 -S \
// RUN:   | FileCheck %s --check-prefix=OPT
// Unknown names, wrong signatures and bodies are build-log errors naming the function.
// RUN: not %clcc -b sarvoth32 -cl-std=CL2.0 -DBAD %s 2>&1 | FileCheck %s --check-prefix=BAD

#ifndef BAD
#include "sarvoth_intrinsics.h"

float4 gpu_sqrt(float4) __asm("llvm.sarvoth.sqrt.v4f32");
int fptosi_tz(float) __asm("llvm.sarvoth.fptosi.tz.i32.f32");

// CHECK-LABEL: define{{.*}} void @k(
// CHECK: call <4 x float> @llvm.sarvoth.sqrt.v4f32(<4 x float> %{{.*}}) #[[READNONE:[0-9]+]]
// CHECK: call i32 @llvm.sarvoth.fptosi.tz.i32.f32(float %{{.*}}) #[[READNONE]]
// CHECK: call <3 x float> @llvm.sarvoth.cubemap(float %{{.*}}, float %{{.*}}, float %{{.*}}) #[[READNONE]]
// CHECK: call i32 @llvm.sarvoth.idpadd.v4s8(<4 x i8> %{{.*}}, <4 x i8> %{{.*}}, i32 3) #[[READNONE]]
// CHECK: call i32 addrspace(1)** @llvm.sarvoth.legacy.ld.attr.tex(<2 x i16> %{{.*}}, <2 x i16> %{{.*}}, i32 0) #[[READNONE]]
// CHECK: call void @llvm.sarvoth.discard(i1 %{{.*}}) #[[ANYMEM:[0-9]+]]
// CHECK: call void @llvm.sarvoth.barrier() #[[NODUP:[0-9]+]]
// CHECK: call i32 @llvm.sarvoth.wmask(i32 1, i32 2) #[[CONV:[0-9]+]]
// CHECK-DAG: declare <4 x float> @llvm.sarvoth.sqrt.v4f32(<4 x float>) #[[READNONE]]
// CHECK-DAG: declare void @llvm.sarvoth.barrier() #[[NODUP]]
// CHECK-DAG: attributes #[[READNONE]] = { nounwind readnone }
// CHECK-DAG: attributes #[[ANYMEM]] = { nounwind }
// CHECK-DAG: attributes #[[NODUP]] = { noduplicate nounwind }
// CHECK-DAG: attributes #[[CONV]] = { convergent nounwind readnone }

// OPT-LABEL: define{{.*}} void @k(
// OPT-NOT: @llvm.sarvoth.cubemap
// OPT: call void @llvm.sarvoth.barrier()
kernel void k(global float4 *p, global int *q, global float *r, global char4 *c, global short2 *s) {
  p[0] = gpu_sqrt(p[1]);
  q[0] = fptosi_tz(r[0]);
  float3 unused = __builtin_sarvoth_cubemap(r[1], r[2], r[3]);
  q[1] = __builtin_sarvoth_idpadd_v4s8(c[0], c[1], 3);
  global int *__private *t = __builtin_sarvoth_legacy_ld_tex(s[0], s[1], 0);
  q[2] = (int)(t != 0);
  __builtin_sarvoth_discard(q[3] != 0);
  __builtin_sarvoth_barrier();
  q[4] = __builtin_sarvoth_wmask(1, 2);
}

#else
// BAD-DAG: :[[@LINE+1]]:7: error: GPU intrinsic 'llvm.sarvoth.sqrt.f32' is declared with a wrong signature
float bad_sqrt(int) __asm("llvm.sarvoth.sqrt.f32");
// BAD-DAG: :[[@LINE+1]]:7: error: GPU intrinsic 'llvm.sarvoth.sqrt.v4f32' is declared with a wrong signature
float bad_suffix(float) __asm("llvm.sarvoth.sqrt.v4f32");
// BAD-DAG: :[[@LINE+1]]:7: error: unknown GPU intrinsic 'llvm.sarvoth.nonesuch'
float nonesuch(float) __asm("llvm.sarvoth.nonesuch");
// BAD-DAG: :[[@LINE+2]]:7: error: GPU intrinsic 'llvm.sarvoth.recip.f32' cannot have a body
float defined(float x) __asm("llvm.sarvoth.recip.f32");
float defined(float x) { return x; }
// BAD-DAG: :[[@LINE+1]]:7: error: GPU intrinsic 'llvm.sarvoth.rsqrt.f32' is declared with a wrong signature
float good_rsqrt(float) __asm("llvm.sarvoth.rsqrt.f32");
int bad_rsqrt(int) __asm("llvm.sarvoth.rsqrt.f32");
kernel void k(global float *p, global int *q) {
  p[0] = bad_sqrt(1) + bad_suffix(p[1]) + nonesuch(p[2]) + defined(p[3]) + good_rsqrt(p[4]);
  q[0] = bad_rsqrt(q[1]);
}
#endif

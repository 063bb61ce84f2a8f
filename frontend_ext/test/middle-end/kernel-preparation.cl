// The module of one kernel as the back end receives it: a parameterless entry that fetches the arguments from the
// uniform buffer and resource slots, image built-ins as GPU intrinsics, symbols and resources in the shader
// metadata, and the triple of the object format.
// RUN: %build_program -b sarvoth32 -prepared-kernel=k %s -o %t.clcc | FileCheck %s
// RUN: %build_program -b sarvoth32 -prepared-kernel=sized %s -o %t.clcc | FileCheck %s --check-prefix=SIZED
// RUN: rm -rf %t.asm && mkdir %t.asm && cd %t.asm && %build_program -b sarvoth32 -emit=asm %s -o %t.clcc
// RUN: cat %t.asm/out-sarvoth*.s | FileCheck %s --check-prefix=SELECTION

// CHECK: target triple = "sarvoth32---qvb2"
// CHECK: define {{.*}}void @k(
// CHECK: call <4 x float> {{.*}}@llvm.sarvoth.texture.v4f32(float {{.*}}, float {{.*}}, i32 73954320, i32 %3, i32 %2)
// CHECK: define void @k.entry()
// CHECK-DAG: call i32 @llvm.sarvoth.ld.iuniform.i32(
// CHECK-DAG: call float @llvm.sarvoth.ld.uniform.f32(
// CHECK-DAG: call i32 @llvm.sarvoth.get.image.index(metadata ![[IMAGE:[0-9]+]])
// CHECK-DAG: call i32 @llvm.sarvoth.get.sampler.index(metadata ![[SAMPLER:[0-9]+]])
// CHECK-NOT: read_imagef
// The other kernel's node has lost its function, which the kernel module does not hold.
// CHECK: !opencl.kernels = !{![[KERNEL:[0-9]+]], ![[OTHER:[0-9]+]]}
// CHECK-DAG: !opencl.images = !{![[IMAGE]]}
// CHECK-DAG: !opencl.samplers = !{![[SAMPLER]]}
// CHECK-DAG: !compute.shaders = !{![[KERNEL]]}
// CHECK-DAG: ![[KERNEL]] = !{void ()* @k.entry}
// CHECK-DAG: ![[OTHER]] = distinct !{null}
// CHECK-DAG: ![[IMAGE]] = !{![[IMAGE_NAME:[0-9]+]], i32 1, i32 0}
// CHECK-DAG: ![[IMAGE_NAME]] = !{!"kernel_param_2"}
// CHECK-DAG: !"kernel_param_0", !"size", i64 4, !"addressSpace", i32 100
// CHECK-DAG: !"kernel_param_2", !"size", i64 4, !"addressSpace", i32 106
// CHECK-DAG: !"kernel_param_3", !"size", i64 4, !"addressSpace", i32 107

// SIZED: !"workgroup_size.x", i32 8, !"workgroup_size.y", i32 2, !"workgroup_size.z", i32 1

// The whole program builds: the image read, whose two table indices are values staged beside the
// coordinates, is one texture instruction reading a four-register tuple.
// SELECTION: TEXC_ARG_NOCONV.i128

kernel void k(global float *p, float x, read_only image2d_t img, sampler_t s) {
  p[0] = read_imagef(img, s, (float2)(x, 0.5f)).x;
}

__attribute__((reqd_work_group_size(8, 2, 1))) kernel void sized(global int *p) { p[0] = 1; }

// The kernel module handed to the back end, for the edge cases of a real
// program's kernels.
// RUN: %build_program -b sarvoth32 -prepared-kernel=two_samplers %s -o %t.clcc | FileCheck %s --check-prefix=SAMPLERS
// RUN: %build_program -b sarvoth32 -prepared-kernel=plain %s -o %t.clcc | FileCheck %s --check-prefix=PLAIN
// RUN: %build_program -b sarvoth32 -cl-std=CL2.0 -prepared-kernel=program_scope %s -o %t.clcc \
// RUN:   | FileCheck %s --check-prefix=PSV

// Two sampler initialisers with the constants 0x10 and 0x12 become sampler
// indices of two resource entries, "__sampler0" then "__sampler1" with
// element 0, each with a symbol of its initial value; the initialiser call
// and its declaration are gone.
// SAMPLERS-NOT: __translate_sampler_initializer
// SAMPLERS:     call i32 @llvm.sarvoth.get.sampler.index(metadata ![[FIRST:[0-9]+]])
// SAMPLERS:     call i32 @llvm.sarvoth.get.sampler.index(metadata ![[SECOND:[0-9]+]])
// SAMPLERS-NOT: __translate_sampler_initializer
// SAMPLERS:     !opencl.samplers = !{![[FIRST]], ![[SECOND]]}
// SAMPLERS-DAG: ![[FIRST]] = !{![[FIRST_NAME:[0-9]+]], i32 1, i32 0}
// SAMPLERS-DAG: ![[SECOND]] = !{![[SECOND_NAME:[0-9]+]], i32 1, i32 0}
// SAMPLERS-DAG: ![[FIRST_NAME]] = !{!"__sampler00"}
// SAMPLERS-DAG: ![[SECOND_NAME]] = !{!"__sampler10"}
// SAMPLERS-DAG: !{!"__sampler00", !"size", i64 4, !"addressSpace", i32 107, !"initializer", i32 16,
// SAMPLERS-DAG: !{!"__sampler10", !"size", i64 4, !"addressSpace", i32 107, !"initializer", i32 18,
kernel void two_samplers(global float4 *p, read_only image2d_t img) {
  const sampler_t a = 0x10;
  const sampler_t b = 0x12;
  p[0] = read_imagef(img, a, (float2)(0.5f, 0.5f)) + read_imagef(img, b, (float2)(1.5f, 0.5f));
}

// A kernel without calls, images, samplers or by-value arguments: the module
// holds the kernel and its entry and nothing of the other kernels, and the
// entry is the one compute shader.
// PLAIN:     target triple = "sarvoth32---qvb2"
// PLAIN-NOT: two_samplers
// PLAIN-NOT: program_scope
// PLAIN:     define {{.*}}void @plain(
// PLAIN-NOT: {{^define}}
// PLAIN:     define void @plain.entry()
// PLAIN-NOT: {{^define}}
// PLAIN-NOT: two_samplers
// PLAIN:     !compute.shaders = !{![[ENTRY:[0-9]+]]}
// PLAIN:     ![[ENTRY]] = !{void ()* @plain.entry}
kernel void plain(global int *p) { p[0] = 7; }

// An OpenCL C 2.0 program-scope variable: its initial values become the
// symbol of "__bifl_psv_const_init" with the initialiser, and the block's
// pointer a symbol without one.
// PSV:     !symbols = !{
// PSV-DAG: !{!"__bifl_psv_const_init", !"size", i64 4, !"addressSpace", i32 100, !"initializer", %__bifl_psv_struct { i32 3 },
// PSV-DAG: !{!"__bifl_psv_struct_ptr", !"size", i64 4, !"addressSpace", i32 100, !"address", i64 -1,
#if __OPENCL_C_VERSION__ >= 200
global int counter = 3;
kernel void program_scope(global int *p) { p[0] = counter++; }
#endif

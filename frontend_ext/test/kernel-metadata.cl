// Kernel metadata of the compiler's attributes, block kernels and the sampler conversion.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s --check-prefix=ANNOTATIONS

#pragma OPENCL EXTENSION cl_zov_thread_limit_hint : enable

// The hint and the attribute text, in the order of the attribute list, joined by one blank.
// CHECK: define{{.*}} void @hinted({{.*}} !zov_thread_limit_hint [[HINT:![0-9]+]] !kernel_attributes [[HINTED:![0-9]+]] {
kernel __attribute__((zov_thread_limit_hint(64))) __attribute__((reqd_work_group_size(8, 8, 1)))
void hinted(global int *p) { p[0] = 1; }

// The first hint of the list counts; ours print between clang's own.
// CHECK: define{{.*}} void @mixed({{.*}} !zov_thread_limit_hint [[HINT]] !kernel_attributes [[MIXED:![0-9]+]] {
kernel __attribute__((work_group_size_hint(4, 1, 1), zov_thread_limit_hint(64), opencl_version(-3)))
__attribute__((opencl_extension("t"), zov_thread_limit_hint(128)))
void mixed(global int *p) { p[0] = 2; }

// Without attributes: an empty text and no hint.
// CHECK-NOT: zov_thread_limit_hint
// CHECK: define{{.*}} void @plain({{.*}} !kernel_attributes [[EMPTY:![0-9]+]] {
kernel void plain(global int *p) { p[0] = 3; }

// A user's annotation named like one of ours is an annotation and nothing more.
// CHECK-NOT: zov_thread_limit_hint
// CHECK: define{{.*}} void @forged({{.*}} !kernel_attributes [[FORGED:![0-9]+]] {
kernel __attribute__((annotate("zov_thread_limit_hint"))) void forged(global int *p) { p[0] = 4; }

// One wrapper kernel per enqueued block: only its argument names, listed after its parent.
// CHECK: define{{.*}} void @parent(
// CHECK: define{{.*}} void @__parent_block_invoke_kernel(i8 addrspace(4)* %0, i8 addrspace(3)* %1, i8 addrspace(3)* %2) #{{[0-9]+}} !kernel_arg_name [[DUMMY:![0-9]+]] {
kernel void parent(global int *p, queue_t q) {
  ndrange_t r;
  enqueue_kernel(q, 0, r, ^(local void *a, local void *b) { p[0] = 5; }, 16u, 16u);
}

// An integer sampler initialiser becomes one call of a read-only conversion.
// CHECK: define{{.*}} void @samples(
// CHECK: call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 18)
// CHECK-NOT: @__translate_sampler_initializer(
// CHECK: declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32) [[READONLY:#[0-9]+]]
void use(read_only image2d_t i, sampler_t s);
kernel void samples(read_only image2d_t img) {
  sampler_t s = 0x12;
  use(img, s);
}

// CHECK: attributes [[READONLY]] = { readonly }
// CHECK: !opencl.kernels = !{[[K1:![0-9]+]], [[K2:![0-9]+]], [[K3:![0-9]+]], [[K4:![0-9]+]], [[K5:![0-9]+]], [[K6:![0-9]+]], [[K7:![0-9]+]]}
// CHECK-DAG: [[K1]] = !{{{.*}} @hinted}
// CHECK-DAG: [[K2]] = !{{{.*}} @mixed}
// CHECK-DAG: [[K3]] = !{{{.*}} @plain}
// CHECK-DAG: [[K4]] = !{{{.*}} @forged}
// CHECK-DAG: [[K5]] = !{{{.*}} @parent}
// CHECK-DAG: [[K6]] = !{{{.*}} @__parent_block_invoke_kernel}
// CHECK-DAG: [[K7]] = !{{{.*}} @samples}
// CHECK-DAG: [[HINT]] = !{i32 64}
// CHECK-DAG: [[HINTED]] = !{!"zov_thread_limit_hint(64) reqd_work_group_size(8, 8, 1)"}
// CHECK-DAG: [[MIXED]] = !{!"work_group_size_hint(4, 1, 1) zov_thread_limit_hint(64) opencl_version(-3) opencl_extension(\22t\22) zov_thread_limit_hint(128)"}
// CHECK-DAG: [[EMPTY]] = !{!""}
// CHECK-DAG: [[FORGED]] = !{!"annotate(\22zov_thread_limit_hint\22)"}
// CHECK-DAG: [[DUMMY]] = !{!"dummy_arg_name", !"dummy_arg_name", !"dummy_arg_name"}

// Only the user's annotation is left in the annotation list, and only its strings.
// ANNOTATIONS-NOT: c"opencl_version\00"
// ANNOTATIONS-NOT: c"opencl_extension\00"
// ANNOTATIONS: @.str = private unnamed_addr constant [22 x i8] c"zov_thread_limit_hint\00", section "llvm.metadata"
// ANNOTATIONS-NOT: c"zov_thread_limit_hint\00"
// ANNOTATIONS: @llvm.global.annotations = appending global [1 x {{.*}} @forged {{.*}} section "llvm.metadata"{{$}}
// ANNOTATIONS-NOT: section "llvm.metadata"

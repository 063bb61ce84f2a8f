// Attributes written on an earlier declaration are inherited by the definition: they count, print and leave no
// annotation, while the user's annotations of the same function stay.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s

#pragma OPENCL EXTENSION cl_zov_thread_limit_hint : enable

// CHECK: @[[USER:.str[.0-9]*]] = private unnamed_addr constant [5 x i8] c"user\00", section "llvm.metadata"
// CHECK: @[[MINE:.str[.0-9]*]] = private unnamed_addr constant [5 x i8] c"mine\00", section "llvm.metadata"
// CHECK: @llvm.global.annotations = appending global [2 x {{.*}} @k {{.*}} @[[USER]], {{.*}} @helper {{.*}} @[[MINE]], {{.*}} section "llvm.metadata"{{$}}
// CHECK-NOT: section "llvm.metadata"
// CHECK: define{{.*}} void @k({{.*}} !zov_thread_limit_hint [[HINT:![0-9]+]] !kernel_attributes [[TEXT:![0-9]+]] {
kernel __attribute__((zov_thread_limit_hint(32))) void k(global int *p);
kernel __attribute__((annotate("user"))) void k(global int *p) { p[0] = 1; }

void helper(void) __attribute__((opencl_version(3)));
__attribute__((annotate("mine"))) void helper(void) {}
kernel void u(global int *p) { helper(); }

// CHECK-DAG: [[HINT]] = !{i32 32}
// CHECK-DAG: [[TEXT]] = !{!"zov_thread_limit_hint(32) annotate(\22user\22)"}

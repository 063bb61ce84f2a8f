// A block's literal reaches its invoke function as a generic i8 pointer, in calls and in the invoke function itself.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s
// RUN: %clcc -b sarvoth -cl-std=CL2.0 %s | FileCheck %s

// CHECK-LABEL: define{{.*}} void @k(
// CHECK: call i32 @__k_block_invoke(i8 addrspace(4)* noundef %{{.*}}, i32 noundef 3)
// CHECK: call void @__k_block_invoke_2(i8 addrspace(4)* noundef %{{.*}})
// CHECK: define internal i32 @__k_block_invoke(i8 addrspace(4)* noundef %.block_descriptor, i32 noundef %y)
// CHECK: define internal void @__k_block_invoke_2(i8 addrspace(4)* noundef %.block_descriptor)
kernel void k(global int *out, int x) {
  int (^add)(int) = ^(int y) { return x + y; };
  out[0] = add(3);
  void (^store)(void) = ^{ out[1] = x; };
  store();
}

// Blocks that are only called are no kernels.
// CHECK: !opencl.kernels = !{[[K:![0-9]+]]}
// CHECK: [[K]] = !{{{.*}} @k}

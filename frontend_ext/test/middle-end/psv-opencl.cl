// OpenCL C 2.0 program-scope variables in the global address space become members of one block; a global-space
// pointer to constant data first moves the constant-space variables into the block too. An OpenCL C 1.2 program
// has constant-space variables only and keeps them.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | %drop_triple \
// RUN:   | %opt_passes -HandleProgramScopeVariables -S | FileCheck %s
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 -DPLAIN %s | %drop_triple \
// RUN:   | %opt_passes -HandleProgramScopeVariables -S | FileCheck %s --check-prefix=PLAIN
// RUN: %clcc -b sarvoth32 -cl-std=CL1.2 -DCL12 %s | %drop_triple \
// RUN:   | %opt_passes -HandleProgramScopeVariables -S | FileCheck %s --check-prefix=CL12

constant int table[4] = {1, 2, 3, 4};
#ifndef CL12
global int x = 5;
extern global int outside;
#ifndef PLAIN
constant int *global p = &table[1];
typedef struct node { struct node global *next; constant int *v; } node;
global node n = {&n, &table[0]};
#endif
#endif

// The recreated variables follow the others, in their order; the block lists them all. The extern declaration is
// no member and stays external.
// CHECK: %struct.node = type { %struct.node addrspace(1)*, i32 addrspace(1)* }
// CHECK: %__bifl_psv_struct = type { [4 x i32], i32, i32 addrspace(1)*, %struct.node }
// CHECK-NOT: addrspace(2)
// CHECK: @outside = external addrspace(1) global i32
// CHECK: @__bifl_psv_struct_ptr = external addrspace(1) global %__bifl_psv_struct{{$}}
// CHECK: @__bifl_psv_const_init = constant %__bifl_psv_struct { [4 x i32] [i32 1, i32 2, i32 3, i32 4], i32 5,
// CHECK-SAME: %struct.node { %struct.node addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 3),
// CHECK-LABEL: define{{.*}} void @kk(i32 addrspace(1)* noundef %out, i32 addrspace(1)* noundef %c)
// CHECK: load i32 addrspace(1)*, i32 addrspace(1)* addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 2)
// CHECK: load i32, i32 addrspace(1)* @outside
// CHECK: store i32 %{{.*}}, i32 addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 1)
// CHECK: getelementptr inbounds [4 x i32], [4 x i32] addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 0), i32 0
// CHECK: !opencl.kernels = !{![[KERNEL:[0-9]+]]}
// CHECK: ![[KERNEL]] = !{void (i32 addrspace(1)*, i32 addrspace(1)*)* @kk}

// Without a constant pointer the constant-space table stays where it is.
// PLAIN: %__bifl_psv_struct = type { i32 }
// PLAIN: @table = addrspace(2) constant [4 x i32]
// PLAIN: @__bifl_psv_const_init = constant %__bifl_psv_struct { i32 5 }
// PLAIN: define{{.*}} void @kk(i32 addrspace(1)* noundef %out, i32 addrspace(2)* noundef %c)

// CL12-NOT: __bifl_psv
// CL12: @table = addrspace(2) constant [4 x i32]
// CL12-NOT: __bifl_psv
kernel void kk(global int *out, constant int *c) {
#ifndef CL12
#ifndef PLAIN
  out[0] = *p + n.next->v[0];
#endif
  out[1] = x + outside + c[0];
  x = out[2];
#endif
  out[3] = table[out[4]];
}

// enqueue_kernel and the kernel queries call the built-in library's runtime functions with the block literal; the
// kernel the runtime launches is named in "blc". Blocks that use pointers to local or private memory are warned
// about once per call.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s 2>%t.log | FileCheck %s -DSIZE=i32
// RUN: FileCheck %s --check-prefix=WARN < %t.log
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 -w %s 2>&1 >/dev/null | FileCheck %s --check-prefix=QUIET --allow-empty
// RUN: %clcc -b sarvoth -cl-std=CL2.0 -DSIZE_TYPE=ulong %s 2>/dev/null | FileCheck %s -DSIZE=i64
// RUN: not %clcc -b sarvoth32 -cl-std=CL2.0 -DERRORS %s 2>&1 | FileCheck %s --check-prefix=ERR

// CHECK-LABEL: define{{.*}} void @forms(
// The ndrange goes by value in the basic form only.
// CHECK: call i32 @__enqueue_kernel_basic(%opencl_queue_t* %{{[0-9]+}}, i32 0, %struct.ndrange_t* byval(%struct.ndrange_t) %{{[a-z0-9]+}}, i8 addrspace(4)* %{{[0-9]+}}), !blc [[BASIC:![0-9]+]]
// Local sizes follow their count as size_t values; a char size is zero-extended.
// CHECK: [[C:%[0-9]+]] = zext i8 %{{[0-9]+}} to [[SIZE]]
// CHECK: call i32 (%opencl_queue_t*, i32, %struct.ndrange_t*, i8 addrspace(4)*, i32, ...) @__enqueue_kernel_vaargs(%opencl_queue_t* %{{[0-9]+}}, i32 0, %struct.ndrange_t* %{{[a-z0-9]+}}, i8 addrspace(4)* %{{[0-9]+}}, i32 2, [[SIZE]] %{{[0-9]+}}, [[SIZE]] [[C]]), !blc [[SIZES:![0-9]+]]
// CHECK: call i32 @__enqueue_kernel_basic_events(%opencl_queue_t* %{{[0-9]+}}, i32 0, %struct.ndrange_t* %{{[a-z0-9]+}}, i32 0, %opencl.clk_event_t* addrspace(4)* null, %opencl.clk_event_t* addrspace(4)* null, i8 addrspace(4)* %{{[0-9]+}}), !blc [[EVENTS:![0-9]+]]
// CHECK: call i32 (%opencl_queue_t*, i32, %struct.ndrange_t*, i32, %opencl.clk_event_t* addrspace(4)*, %opencl.clk_event_t* addrspace(4)*, i8 addrspace(4)*, i32, ...) @__enqueue_kernel_events_vaargs(%opencl_queue_t* %{{[0-9]+}}, i32 0, %struct.ndrange_t* %{{[a-z0-9]+}}, i32 1, %opencl.clk_event_t* addrspace(4)* %{{[0-9]+}}, %opencl.clk_event_t* addrspace(4)* %{{[0-9]+}}, i8 addrspace(4)* %{{[0-9]+}}, i32 1, [[SIZE]] 8), !blc [[EVENTSIZES:![0-9]+]]
// Kernel queries pass only the block and carry no "blc".
// CHECK: call i32 @__get_kernel_work_group_size_impl(i8 addrspace(4)* %{{[0-9]+}}){{$}}
// CHECK: call i32 @__get_kernel_preferred_work_group_multiple_impl(i8 addrspace(4)* %{{[0-9]+}}){{$}}
// CHECK: ret void
// CHECK-DAG: define void @[[BASIC_K:__forms_block_invoke_kernel]](i8 addrspace(4)* %0) {{.*}}!kernel_arg_name [[ONE:![0-9]+]]
// CHECK-DAG: define void @[[SIZES_K:__forms_block_invoke_2_kernel]](i8 addrspace(4)* %0, i8 addrspace(3)* %1, i8 addrspace(3)* %2) {{.*}}!kernel_arg_name [[THREE:![0-9]+]]
// CHECK-DAG: define void @[[EVENTSIZES_K:__forms_block_invoke_4_kernel]](i8 addrspace(4)* %0, i8 addrspace(3)* %1) {{.*}}!kernel_arg_name [[TWO:![0-9]+]]
// The 64-bit prelude declares no size_t.
#ifndef SIZE_TYPE
#define SIZE_TYPE size_t
#endif
kernel void forms(global int *out, queue_t q, char c) {
  ndrange_t nd;
  clk_event_t ev;
  SIZE_TYPE n = 16;
  enqueue_kernel(q, CLK_ENQUEUE_FLAGS_NO_WAIT, nd, ^{ out[0] = 1; });
  enqueue_kernel(q, CLK_ENQUEUE_FLAGS_NO_WAIT, nd, ^(local void *a, local void *b) { out[1] = 2; }, n, c);
  enqueue_kernel(q, CLK_ENQUEUE_FLAGS_NO_WAIT, nd, 0, 0, 0, ^{ out[2] = 3; });
  enqueue_kernel(q, CLK_ENQUEUE_FLAGS_NO_WAIT, nd, 1, &ev, &ev, ^(local void *a) { out[3] = 4; }, 8ul);
  void (^query)(void) = ^{ out[4] = 5; };
  out[5] = get_kernel_work_group_size(query);
  out[6] = get_kernel_preferred_work_group_size_multiple(^{ out[4] = 5; });
}

// Flags of another integer type convert as to uint.
// CHECK-LABEL: define{{.*}} void @flags(
// CHECK: [[S:%[a-z0-9]+]] = sext i8 %{{[0-9]+}} to i32
// CHECK: call i32 @__enqueue_kernel_basic(%opencl_queue_t* %{{[0-9]+}}, i32 [[S]],
// CHECK: [[T:%[a-z0-9]+]] = trunc i64 %{{[0-9]+}} to i32
// CHECK: call i32 @__enqueue_kernel_basic(%opencl_queue_t* %{{[0-9]+}}, i32 [[T]],
// More local sizes than the runtime takes are its error at run time.
// CHECK: @__enqueue_kernel_vaargs({{.*}}, i32 4, [[SIZE]] 1, [[SIZE]] 2, [[SIZE]] 3, [[SIZE]] 4)
kernel void flags(global int *out, queue_t q, char f, ulong g) {
  ndrange_t nd;
  enqueue_kernel(q, f, nd, ^{ out[0] = 1; });
  enqueue_kernel(q, g, nd, ^{ out[0] = 2; });
  enqueue_kernel(q, 0, nd, ^(local void *a, local void *b, local void *c, local void *d) { out[0] = 3; }, 1, 2, 3, 4);
}

// Captures are checked first, then what the body takes from program scope. The block of a variable is found
// through the variables it was copied from.
// WARN-NOT: warning
// CHECK-LABEL: define{{.*}} void @captures(
// CHECK-COUNT-4: @__enqueue_kernel_basic({{.*}}), !blc
// CHECK: @__enqueue_kernel_basic({{.*}}), !blc [[CHAIN:![0-9]+]]
// CHECK: @__enqueue_kernel_basic({{.*}}), !blc [[CHAIN]]
// CHECK: ret void
local int *program_local;
global int *program_global;
kernel void captures(global int *out, queue_t q, local int *l) {
  ndrange_t nd;
  private int x = 0;
  private int *p = &x;
  global int *g = out;
  void (^first)(void) = ^{ *l = 2; *p = 3; };
  void (^second)(void) = first;
  // WARN: :[[@LINE+1]]:3: warning: Blocks passed to enqueue_kernel cannot use stack variables that are a pointer type in the local address space
  enqueue_kernel(q, 0, nd, ^{ *l = 1; });
  // WARN: :[[@LINE+1]]:3: warning: Blocks passed to enqueue_kernel cannot use stack variables that are a pointer type in the private address space
  enqueue_kernel(q, 0, nd, ^{ *p = 1; });
  enqueue_kernel(q, 0, nd, ^{ *g = 1; *program_global = 2; });
  // WARN: :[[@LINE+1]]:3: warning: Blocks passed to enqueue_kernel cannot use global variables that are a pointer type in the local address space
  enqueue_kernel(q, 0, nd, ^{ *program_local = 1; });
  // WARN: :[[@LINE+1]]:3: warning: Blocks passed to enqueue_kernel cannot use stack variables that are a pointer type in the local address space
  enqueue_kernel(q, 0, nd, second);
  // WARN: :[[@LINE+1]]:3: warning: Blocks passed to enqueue_kernel cannot use stack variables that are a pointer type in the local address space
  enqueue_kernel(q, 0, nd, first);
}
// WARN-NOT: warning
// QUIET-NOT: warning

#ifdef ERRORS
void errors(global int *out, queue_t q, ndrange_t nd) {
  // ERR: :[[@LINE+1]]:45: error: blocks used in enqueue_kernel call are expected to have parameters of type 'local void*'
  enqueue_kernel(q, 0, nd, ^(local void *a, global void *b) { out[0] = 1; }, 4, 4);
  // ERR: :[[@LINE+1]]:3: error: mismatch in number of block parameters and local size arguments passed
  enqueue_kernel(q, 0, nd, ^(local void *a, local void *b) { out[0] = 1; }, 4);
  // ERR: :[[@LINE+1]]:62: error: illegal call to enqueue_kernel, parameter needs to be specified as integer type
  enqueue_kernel(q, 0, nd, ^(local void *a) { out[0] = 1; }, 1.0f);
  // ERR: :[[@LINE+1]]:3: error: illegal call to enqueue_kernel, incorrect argument types
  enqueue_kernel(q, 0, nd, 5, ^{ out[0] = 1; });
  // ERR: :[[@LINE+1]]:24: error: illegal call to 'enqueue_kernel', expected 'ndrange_t' argument type
  enqueue_kernel(q, 0, 5, ^{ out[0] = 1; });
  // ERR: :[[@LINE+1]]:3: error: too few arguments to function call, expected at least 4, have 3
  enqueue_kernel(q, 0, nd);
  // ERR: :[[@LINE+1]]:28: error: blocks with parameters are not accepted in this prototype of enqueue_kernel call
  enqueue_kernel(q, 0, nd, ^(local void *a) { out[0] = 1; });
}
// A block cannot be a function's parameter.
// ERR: :[[@LINE+1]]:29: error: declaring function parameter of type 'void (__generic ^const __private)(void)' is not allowed
void block_parameter(void (^b)(void)) {}
#endif

// Each "blc" names a listed kernel that takes the block context and the local pointers.
// CHECK-DAG: = !{void (i8 addrspace(4)*)* @__forms_block_invoke_kernel}
// CHECK-DAG: [[BASIC]] = !{!"[[BASIC_K]]"}
// CHECK-DAG: [[SIZES]] = !{!"[[SIZES_K]]"}
// CHECK-DAG: [[EVENTS]] = !{!"__forms_block_invoke_3_kernel"}
// CHECK-DAG: [[EVENTSIZES]] = !{!"[[EVENTSIZES_K]]"}
// CHECK-DAG: [[ONE]] = !{!"dummy_arg_name"}
// CHECK-DAG: [[TWO]] = !{!"dummy_arg_name", !"dummy_arg_name"}
// CHECK-DAG: [[THREE]] = !{!"dummy_arg_name", !"dummy_arg_name", !"dummy_arg_name"}
// The declarations are exactly the runtime's.
// CHECK-DAG: declare i32 @__enqueue_kernel_basic(%opencl_queue_t*, i32, %struct.ndrange_t* byval(%struct.ndrange_t), i8 addrspace(4)*)
// CHECK-DAG: declare i32 @__enqueue_kernel_vaargs(%opencl_queue_t*, i32, %struct.ndrange_t*, i8 addrspace(4)*, i32, ...)
// CHECK-DAG: declare i32 @__enqueue_kernel_basic_events(%opencl_queue_t*, i32, %struct.ndrange_t*, i32, %opencl.clk_event_t* addrspace(4)*, %opencl.clk_event_t* addrspace(4)*, i8 addrspace(4)*)
// CHECK-DAG: declare i32 @__enqueue_kernel_events_vaargs(%opencl_queue_t*, i32, %struct.ndrange_t*, i32, %opencl.clk_event_t* addrspace(4)*, %opencl.clk_event_t* addrspace(4)*, i8 addrspace(4)*, i32, ...)
// CHECK-DAG: declare i32 @__get_kernel_work_group_size_impl(i8 addrspace(4)*)
// CHECK-DAG: declare i32 @__get_kernel_preferred_work_group_multiple_impl(i8 addrspace(4)*)

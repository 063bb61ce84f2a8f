// to_global, to_local and to_private: lowered to the library's runtime functions; a needless dynamic conversion
// is warned about by default; a constant pointer is refused; before OpenCL C 2.0 every call is an error.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s 2>%t.log | FileCheck %s
// RUN: FileCheck %s --check-prefix=WARN < %t.log
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 -w %s 2>&1 >/dev/null | FileCheck %s --check-prefix=QUIET --allow-empty
// RUN: not %clcc -b sarvoth32 -cl-std=CL1.2 %s 2>&1 | FileCheck %s --check-prefix=CL12
// RUN: not %clcc -b sarvoth32 -cl-std=CL2.0 -DCONSTANT %s 2>&1 | FileCheck %s --check-prefix=CONSTANT

// CHECK-LABEL: define{{.*}} void @k(
// CHECK: [[G:%[0-9]+]] = call i8 addrspace(1)* @__to_global(i8 addrspace(4)* %{{[0-9]+}})
// CHECK: bitcast i8 addrspace(1)* [[G]] to i32 addrspace(1)*
// CHECK: call i8 addrspace(3)* @__to_local(i8 addrspace(4)* %{{[0-9]+}})
// CHECK: call i8* @__to_private(i8 addrspace(4)* %{{[0-9]+}})
// CHECK: declare i8 addrspace(1)* @__to_global(i8 addrspace(4)*)

// WARN-NOT: :[[@LINE+9]]:{{.*}}warning
// WARN: :[[@LINE+9]]:27: warning: passing non-generic address space pointer to to_local generates dynamic conversion where it is not needed
// WARN: :[[@LINE+9]]:31: warning: passing non-generic address space pointer to to_private generates dynamic conversion where it is not needed
// WARN-NOT: warning
// QUIET-NOT: warning
// CL12-COUNT-4: error: '{{to_global|to_local|to_private}}' requires OpenCL version 2.0 or above
// CL12-NOT: warning
kernel void k(global int *g, global int *out) {
  generic int *p = g;
  global int *a = to_global(p);
  local int *b = to_local(g);
  private int *c = to_private(g);
  // The pointee keeps its qualifiers: assigning to a non-const pointer would be an error.
  const generic int *cp = g;
  global const int *d = to_global(cp);
  out[0] = *a + (b != 0) + (c != 0) + *d;
}

#ifdef CONSTANT
// CONSTANT: :[[@LINE+1]]:86: error: invalid argument c to function: 'to_global', expecting a generic pointer argument
kernel void constant_pointer(constant int *c, global int *out) { out[0] = *to_global(c); }
// The result keeps the pointee's const.
// CONSTANT: :[[@LINE+1]]:80: warning: initializing '__global int *__private' with an expression of type 'const __global int *' discards qualifiers
kernel void const_kept(global int *g) { const generic int *cp = g; global int *e = to_global(cp); *g = *e; }
#endif

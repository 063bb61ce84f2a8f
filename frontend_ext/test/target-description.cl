// Type sizes and address spaces of the GPU's two pointer widths.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s --check-prefixes=CHECK,P32
// RUN: %clcc -b sarvoth -cl-std=CL2.0 %s | FileCheck %s --check-prefixes=CHECK,P64

// P32: target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
// P32: target triple = "sarvoth32"
// P64: target datalayout = "e-m:e-i64:64-i128:128-n8:16:32:64"
// P64: target triple = "sarvoth"

// CHECK-LABEL: define{{.*}} void @sizes(
// P32: store i32 4, i32 addrspace(1)* %{{.*}}
// P32: store i32 4, i32 addrspace(1)* %{{.*}}
// P32: store i32 8, i32 addrspace(1)* %{{.*}}
// P64: store i32 8, i32 addrspace(1)* %{{.*}}
// P64: store i32 8, i32 addrspace(1)* %{{.*}}
// P64: store i32 8, i32 addrspace(1)* %{{.*}}
kernel void sizes(global int *out) {
  out[0] = sizeof(__typeof__(sizeof(0)));
  out[1] = sizeof(void *);
  out[2] = sizeof(long);
}

// size_t is unsigned int with 32-bit pointers and unsigned long with 64-bit ones.
// P32: define{{.*}} i32 @size_type(i32 noundef %n)
// P64: define{{.*}} i64 @size_type(i64 noundef %n)
__typeof__(sizeof(0)) size_type(__typeof__(sizeof(0)) n) { return n; }

// Global 1, constant 2, local 3, generic 4.
// CHECK: define{{.*}} void @spaces(i32 addrspace(1)* noundef %g, i32 addrspace(2)* noundef %c, i32 addrspace(3)* noundef %l, i32 addrspace(4)* noundef %p)
void spaces(global int *g, constant int *c, local int *l, int *p) { *p = *g + *c + *l; }

kernel void use_spaces(global int *g, constant int *c, local int *l) { spaces(g, c, l, g); }

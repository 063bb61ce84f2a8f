// Loop metadata of opencl_unroll_hint: no factor unrolls fully, 1 disables unrolling, more is a count.
// #pragma unroll keeps clang's meaning.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | FileCheck %s
// The loop optimiser reads the metadata: a 256-iteration loop with the bare hint is unrolled fully.
// RUN: %clcc -b sarvoth32 -cl-std=CL2.0 %s | sed -e '/^target triple/d' | opt -O2 -S | FileCheck %s --check-prefix=UNROLLED

// CHECK-LABEL: define{{.*}} void @full(
// CHECK: br {{.*}} !llvm.loop [[FULL:![0-9]+]]
// UNROLLED-LABEL: define{{.*}} void @full(
// UNROLLED-NOT: br
// UNROLLED-NOT: phi
// UNROLLED: store i32 0, i32 addrspace(1)* %p
// UNROLLED: store i32 255, i32 addrspace(1)* %arrayidx.255
// UNROLLED-NEXT: ret void
kernel void full(global int *p) {
  __attribute__((opencl_unroll_hint)) for (int i = 0; i < 256; ++i) p[i] = i;
}

// CHECK-LABEL: define{{.*}} void @disabled(
// CHECK: br {{.*}} !llvm.loop [[DISABLE:![0-9]+]]
kernel void disabled(global int *p) {
  __attribute__((opencl_unroll_hint(1))) for (int i = 0; i < 256; ++i) p[i] = i;
}

// CHECK-LABEL: define{{.*}} void @counted(
// CHECK: br {{.*}} !llvm.loop [[COUNT:![0-9]+]]
kernel void counted(global int *p, int n) {
  int i = 0;
  __attribute__((opencl_unroll_hint(4))) while (i < n) { p[i] = i; ++i; }
}

// CHECK-LABEL: define{{.*}} void @pragma_unroll(
// CHECK: br {{.*}} !llvm.loop [[PRAGMA:![0-9]+]]
kernel void pragma_unroll(global int *p, int n) {
  int i = 0;
#pragma unroll
  do { p[i] = i; } while (++i < n);
}

// CHECK-DAG: [[FULL]] = distinct !{[[FULL]], [[FULLMD:![0-9]+]]}
// CHECK-DAG: [[FULLMD]] = !{!"llvm.loop.unroll.full"}
// CHECK-DAG: [[DISABLE]] = distinct !{[[DISABLE]], [[DISABLEMD:![0-9]+]]}
// CHECK-DAG: [[DISABLEMD]] = !{!"llvm.loop.unroll.disable"}
// CHECK-DAG: [[COUNT]] = distinct !{[[COUNT]], [[COUNTMD:![0-9]+]]}
// CHECK-DAG: [[COUNTMD]] = !{!"llvm.loop.unroll.count", i32 4}
// CHECK-DAG: [[PRAGMA]] = distinct !{[[PRAGMA]], [[ENABLEMD:![0-9]+]]}
// CHECK-DAG: [[ENABLEMD]] = !{!"llvm.loop.unroll.enable"}

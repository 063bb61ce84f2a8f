// A clamp of constants becomes an intrinsic call that the optimiser folds; the listing names the chosen passes only.
// RUN: %build_program -b sarvoth32 -emit=opts -kernel=k %s -o %t.clcc | FileCheck %s
// RUN: %build_program -b sarvoth32 -emit=opts -cl-opt-disable -kernel=k %s -o %t.clcc | FileCheck %s
// RUN: %build_program -b sarvoth32 -print-pass-sequence -pass-sequence=instcombine,gvn,sccp -kernel=k %s \
// RUN:   -o %t.clcc 2>&1 | FileCheck %s --check-prefix=LISTING
// The work-item analyses are registered passes a sequence may name.
// RUN: %build_program -b sarvoth32 -pass-sequence=analyze-thread-dependent,uniform-variable-analysis -kernel=k %s \
// RUN:   -o %t.clcc 2>&1 | FileCheck %s --check-prefix=ANALYSES --allow-empty

// CHECK-LABEL: define{{.*}} void @k(
// CHECK-NOT: llvm.sarvoth
// CHECK: store i32 5,
// CHECK-NOT: llvm.sarvoth
// CHECK: ret void

// LISTING: LLVM passes used for {{.*}}gpu-intrinsic-folding-build.cl:
// LISTING-NEXT: {{^	}}instcombine{{$}}
// LISTING-NEXT: {{^	}}gvn{{$}}
// LISTING-NEXT: {{^	}}sccp{{$}}
// LISTING-NOT: fold

// ANALYSES-NOT: {{.}}
kernel void k(global int *p) { p[0] = clamp(7, 0, 5); }

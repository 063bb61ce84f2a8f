// The module after the optimiser, as -emit=opts prints it: the sequence ran, the fixed passes ran even without
// optimisation, and the functions named with -kernel= are listed only while the passes run.
// RUN: %build_program -b sarvoth32 -emit=opts -pass-sequence=mem2reg,instcombine -kernel=k %s -o %t.clcc \
// RUN:   | FileCheck %s
// RUN: %build_program -b sarvoth32 -emit=opts -cl-opt-disable %s -o %t.clcc | FileCheck %s --check-prefix=NONE

// CHECK-LABEL: define{{.*}} void @k(
// CHECK-NOT: alloca
// CHECK: fcmp uno float %{{[0-9]+}}, 0.0
// CHECK: ret void
// CHECK-NOT: !kernel =

// NONE-LABEL: define{{.*}} void @k(
// NONE: alloca
// NONE: fcmp une float
// NONE-NOT: call {{.*}}isnan
// NONE: ret void
kernel void k(global int *p, global float *f) { p[get_global_id(0)] = isnan(f[0]); }

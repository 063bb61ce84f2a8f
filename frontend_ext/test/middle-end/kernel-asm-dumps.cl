// Three kernels built with -emit=asm write three assembly files, without a
// number, with _1 and with _2, one kernel each. The binaries that build
// writes into its program binary are those the kernels get when the program
// binary built without the option is loaded and each kernel is asked for.
// RUN: rm -rf %t && mkdir %t && cd %t && %build_program -b sarvoth32 -emit=asm %s -o %t/asm.clcc
// RUN: FileCheck --check-prefix=A %s < %t/out-sarvoth.s
// RUN: FileCheck --check-prefix=B %s < %t/out-sarvoth_1.s
// RUN: FileCheck --check-prefix=C %s < %t/out-sarvoth_2.s
// RUN: not ls %t/out-sarvoth_3.s
// RUN: %build_program -b sarvoth32 %s -o %t/ir.clcc
// RUN: not %dump_chunk -binary=1 %t/ir.clcc %t/none.qvb2
// RUN: %dump_chunk -binary=1 %t/asm.clcc %t/a.qvb2
// RUN: %dump_chunk -binary=2 %t/asm.clcc %t/b.qvb2
// RUN: %dump_chunk -binary=3 %t/asm.clcc %t/c.qvb2
// RUN: %dump_chunk -kernel=a %t/ir.clcc %t/a.later.qvb2
// RUN: %dump_chunk -kernel=b %t/ir.clcc %t/b.later.qvb2
// RUN: %dump_chunk -kernel=c %t/ir.clcc %t/c.later.qvb2
// RUN: cmp %t/a.qvb2 %t/a.later.qvb2
// RUN: cmp %t/b.qvb2 %t/b.later.qvb2
// RUN: cmp %t/c.qvb2 %t/c.later.qvb2
// RUN: not %dump_chunk -kernel=none %t/ir.clcc %t/none.qvb2

// With -v each generated kernel's statistics go to the build log.
// RUN: rm -rf %t && mkdir %t && cd %t && %build_program -b sarvoth32 -v -emit=asm %s -o %t/v.clcc 2>&1 \
// RUN:   | FileCheck --check-prefix=STATS %s

// A-LABEL: {{^}}a.entry:
// A-NOT:   {{^}}b.entry:
// STATS:      note:
// STATS-NEXT: Entry point: a
// STATS-NEXT: {{[0-9]+}} work registers used, {{[0-9]+}} uniform registers used
// STATS:      Number of tuples emitted: {{.*}} = {{ *[1-9][0-9]*$}}
kernel void a(global float *p) { p[0] = p[1] * 2.0f; }

// B-LABEL: {{^}}b.entry:
// B-NOT:   {{^}}c.entry:
// STATS:   Entry point: b
kernel void b(global int *p) { p[get_global_id(0)] += 3; }

// C-LABEL: {{^}}c.entry:
// C-NOT:   {{^}}a.entry:
// STATS:   Entry point: c
kernel void c(global uint *p, uint n) { p[0] = n << 2; }

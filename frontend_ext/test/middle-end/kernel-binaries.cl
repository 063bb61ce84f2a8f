// A program built from source holds one kernel binary per kernel, and each
// reads back through the object reader: the core the program was built for,
// the kernel's name and parameters, its entry point, the code, and the
// uniforms it reads (the parameter words, and the implicit global offset
// that get_global_id needs). The container holds exactly two binaries.
// RUN: rm -rf %t && mkdir %t && cd %t && %build_program -core=p21 -b sarvoth32 -emit=asm %s -o %t/out.clcc
// RUN: %dump_chunk -binary=1 %t/out.clcc %t/k.qvb2
// RUN: %dump_chunk -binary=2 %t/out.clcc %t/g.qvb2
// RUN: not %dump_chunk -binary=3 %t/out.clcc %t/none.qvb2
// RUN: %vesk_qvb2 text %t/k.qvb2 %t/k.txt
// RUN: %vesk_qvb2 text %t/g.qvb2 %t/g.txt
// RUN: FileCheck --check-prefixes=CORE-P21,K %s < %t/k.txt
// RUN: FileCheck --check-prefixes=CORE-P21,G %s < %t/g.txt
// RUN: rm -rf %t && mkdir %t && cd %t && %build_program -core=p11 -b sarvoth32 -emit=asm %s -o %t/out.clcc
// RUN: %dump_chunk -binary=1 %t/out.clcc %t/k.qvb2
// RUN: %vesk_qvb2 text %t/k.qvb2 %t/k.txt
// RUN: FileCheck --check-prefixes=CORE-P11,K %s < %t/k.txt

// CORE-P21: .qvb2.vehw.core VESK_TQAx
// CORE-P11: .qvb2.vehw.core VESK_TWOx

// K:      .qvb2.ccom.cmmn.suni.symb.name kernel_param_0
// K:      .qvb2.ccom.cmmn.ebin.fsha.nof_reg {{32|64}}
// K:      .qvb2.ccom.cmmn.ebin.entrypoint_name k.entry
// K:      .qvb2.ccom.cmmn.ebin.objc start
// K-NEXT: .qvb2.ccom.cmmn.ebin.objc {{[1-9][0-9]*}}
// K:      .qvb2.ccom.kern.name k
// K:      .qvb2.ccom.kern.nof_kpar 1
// K:      .qvb2.ccom.kern.kpar.declared_name p
// K:      .qvb2.ccom.kern.kpar.uniform_name kernel_param_0
kernel void k(global float *p) { p[0] = p[1] * 2.0f; }

// G:      .qvb2.ccom.cmmn.suni.count 2
// G:      .qvb2.ccom.cmmn.suni.symb.name kernel_param_0
// G:      .qvb2.ccom.cmmn.suni.symb.name __bifl_global_offset
// G:      .qvb2.ccom.cmmn.ebin.entrypoint_name g.entry
// G:      .qvb2.ccom.kern.name g
// G:      .qvb2.ccom.kern.kpar.declared_name a
kernel void g(global int *a) { a[get_global_id(0)] += 3; }

// Two kernels from source to assembly on both cores: each kernel body is an
// ordinary function that returns through r48, and its entry reads the
// arguments from uniform words, sets the return address to the block after
// the call, calls the body and ends the program there. get_global_id is
// inlined, so its GPU identifier reaches selection with a constant dimension.
// RUN: rm -rf %t && mkdir %t && cd %t && %build_program -core=p21 -b sarvoth32 -emit=asm %s -o %t/out.clcc
// RUN: FileCheck --check-prefix=K %s < %t/out-sarvoth.s
// RUN: FileCheck --check-prefix=G %s < %t/out-sarvoth_1.s
// RUN: rm -rf %t && mkdir %t && cd %t && %build_program -core=p11 -b sarvoth32 -emit=asm %s -o %t/out.clcc
// RUN: FileCheck --check-prefix=K %s < %t/out-sarvoth.s
// RUN: FileCheck --check-prefix=G %s < %t/out-sarvoth_1.s

// K-LABEL: {{^}}k:
// K:       IADD.i32 t0, r0, #4
// K:       LOAD.i32 @r1, t0, #0
// K:       FADD.f32 r1, r1, r1
// K:       STORE.i32 @r1, r0, #0
// K:       *RETURN.i32 t0, r63
// K-NEXT:  +RETURN.i32 t0, r48
// K-LABEL: {{^}}k.entry:
// K:       MOV.i32 r0, u0.w0
// K:       MOV.i32 r48, [[CONT:.LBB[0-9_]+]]
// K:       *CALL.i32 t0, r63
// K-NEXT:  +CALL.i32 r63, t0, k
// K:       {{^}}[[CONT]]:
// K:       } eos
kernel void k(global float *p) { p[0] = p[1] * 2.0f; }

// G-LABEL: {{^}}g:
// G-NOT:   get_global_id
// G:       LSHIFT.i32 {{.*}}, #2
// G:       LOAD.i32
// G:       FADD.f32
// G:       STORE.i32
// G:       RETURN.i32 t0, r48
// G-LABEL: {{^}}g.entry:
// G:       MOV.i32 r48, [[CONT:.LBB[0-9_]+]]
// G:       +CALL.i32 r63, t0, g
// G:       {{^}}[[CONT]]:
// G:       } eos
kernel void g(global float *a, global float *b) { size_t i = get_global_id(0); b[i] = a[i] * 2.0f; }

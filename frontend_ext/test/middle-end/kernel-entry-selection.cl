// A kernel from the driver to the end of instruction selection: the entry reads its argument from the uniform
// word the uniform allocation gives it, calls the kernel's body with it in r0, and ends the program; the body
// loads, doubles and stores through the 32-bit pointer.
// RUN: %build_program -b sarvoth32 -prepared-kernel=k %s -o %t.clcc | %drop_triple > %t.ll
// RUN: %llc_back -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %t.ll -o - | FileCheck %s
// RUN: %llc_back -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %t.ll -o - | FileCheck %s

// CHECK-LABEL: name: k{{$}}
// CHECK: %[[P:[0-9]+]]:gpregs = COPY $r0
// CHECK: %[[ADDR:[0-9]+]]:gpregs = nuw FMA_IADD_i32_RI %[[P]], 1073741824, 4,
// CHECK: %[[V:[0-9]+]]:gpregs = ADD_LOAD_i32_RR killed %[[ADDR]], {{.*}} :: (load (s32) from %ir.arrayidx, addrspace 1)
// CHECK: %[[D:[0-9]+]]:gpregs = FMA_FADD_f32_RR %[[V]], 1073741824, %[[V]],
// CHECK: ADD_STORE_i32_RRR killed %[[D]], 1073741824, %[[P]], {{.*}} :: (store (s32) into %ir.0, addrspace 1)
// CHECK: PSEUDO_RET

// CHECK-LABEL: name: k.entry
// CHECK: C_CALL_SETUP_i32 0, 0
// CHECK: %[[ARG:[0-9]+]]:gpregs = FMA_MOV_i32_I target-flags(.w0) &u0,
// CHECK: $r0 = COPY %[[ARG]]
// CHECK: FMA_and_ADD_PSEUDO_CALL_i32_RR @k, 1073741824, @k, {{.*}}, implicit $r0
// CHECK: C_CALL_DESTROY_i32 0, 0
// CHECK: C_EOS
// CHECK-NOT: IMPLICIT_DEF

kernel void k(global float *p) { p[0] = p[1] * 2.0f; }

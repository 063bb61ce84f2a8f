; A 64-bit address is read as its two 32-bit halves, the low half first;
; every type of a width goes through the width's row.
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: copy_i32
; CHECK-DAG: %[[PHI:[0-9]+]]:gpregs = COPY %[[P:[0-9]+]].subreg_1
; CHECK-DAG: %[[PLO:[0-9]+]]:gpregs = COPY %[[P]].subreg_0
; CHECK: %[[V:[0-9]+]]:gpregs = ADD_LOAD_i32_RR killed %[[PLO]], 1073741824, killed %[[PHI]], 1073741824, {{[0-9]+}} :: (load (s32) from %ir.p, addrspace 1)
; CHECK: ADD_STORE_i32_RRR killed %[[V]], 1073741824, killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, {{[0-9]+}} :: (store (s32) into %ir.q, addrspace 1)
define void @copy_i32(i32 addrspace(1)* %p, i32 addrspace(1)* %q) {
  %v = load i32, i32 addrspace(1)* %p
  store i32 %v, i32 addrspace(1)* %q
  ret void
}

; CHECK-LABEL: name: copy_v2i16
; CHECK: ADD_LOAD_i32_RR
; CHECK: ADD_STORE_i32_RRR
define void @copy_v2i16(<2 x i16> addrspace(1)* %p, <2 x i16> addrspace(1)* %q) {
  %v = load <2 x i16>, <2 x i16> addrspace(1)* %p
  store <2 x i16> %v, <2 x i16> addrspace(1)* %q
  ret void
}

; CHECK-LABEL: name: copy_f64
; CHECK: gp64regs = ADD_LOAD_i64_RR
; CHECK: ADD_STORE_i64_RRR
define void @copy_f64(double addrspace(1)* %p, double addrspace(1)* %q) {
  %v = load double, double addrspace(1)* %p
  store double %v, double addrspace(1)* %q
  ret void
}

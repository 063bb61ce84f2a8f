; Division by a constant becomes a multiply-high, which is lowered here: at
; 32 bits the high register of the 64-bit product, at 64 bits the product of
; the halves. Left to the framework, its expansion was folded back into the
; multiply-high, and legalisation of these functions never ended.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
target triple = "sarvoth32"

; The signed quotient by 78: the sign-extended operands' product, its high
; register, then the magic number's shift and sign correction.
; CHECK-LABEL: name: sdiv32
; CHECK: %[[P:[0-9]+]]:gp64regs = FMA_IMUL_i64_RR
; CHECK: %{{[0-9]+}}:gpregs = COPY %[[P]].subreg_1
; CHECK: FMA_ARSHIFT_i32_RI %{{[0-9]+}}, {{[0-9]+}}, 6,
; CHECK: ADD_STORE_i32_RRR
define void @sdiv32(i32 addrspace(1)* %p, i32 %a) {
  %d = sdiv i32 %a, 78
  store i32 %d, i32 addrspace(1)* %p, align 4
  ret void
}

; CHECK-LABEL: name: udiv32
; CHECK: %[[P:[0-9]+]]:gp64regs = FMA_IMUL_i64_RR
; CHECK: COPY %[[P]].subreg_1
define void @udiv32(i32 addrspace(1)* %p, i32 %a) {
  %d = udiv i32 %a, 7
  store i32 %d, i32 addrspace(1)* %p, align 4
  ret void
}

; At 64 bits the high half comes from four products of the 32-bit halves.
; CHECK-LABEL: name: sdiv64
; CHECK-COUNT-4: FMA_IMUL_i64_RR
; CHECK: PSEUDO_RET
define void @sdiv64(i64 addrspace(1)* %p, i64 %a) {
  %d = sdiv i64 %a, 1000
  store i64 %d, i64 addrspace(1)* %p, align 8
  ret void
}

; CHECK-LABEL: name: udiv64
; CHECK-COUNT-4: FMA_IMUL_i64_RR
; CHECK: PSEUDO_RET
define void @udiv64(i64 addrspace(1)* %p, i64 %a) {
  %d = udiv i64 %a, 3
  store i64 %d, i64 addrspace(1)* %p, align 8
  ret void
}

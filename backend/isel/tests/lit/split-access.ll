; A three-element load that the IR legalisation split into a pair of pieces
; (the second at base + the first piece's size) is one access again when it
; is selected, and its lanes are read from the loaded registers without
; rebuilding the first piece's pair.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: sum3
; CHECK-NOT: ADD_LOAD_i64_RR
; CHECK: %[[V:[0-9]+]]:gp96regs = ADD_LOAD_v3i32_RR {{.*}} :: (load (s96)
; CHECK-NOT: ADD_LOAD
; CHECK-NOT: INSERT_SUBREG
; CHECK: COPY %[[V]].subreg_2
; CHECK: ADD_STORE_i32_RRR
define void @sum3(<3 x float> addrspace(1)* %p, float addrspace(1)* %q) {
  %v = load <3 x float>, <3 x float> addrspace(1)* %p, align 16
  %a = extractelement <3 x float> %v, i32 0
  %b = extractelement <3 x float> %v, i32 1
  %c = extractelement <3 x float> %v, i32 2
  %s = fadd float %a, %b
  %t = fadd float %s, %c
  store float %t, float addrspace(1)* %q
  ret void
}

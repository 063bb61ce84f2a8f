; An empty function is selected to its return, an empty kernel to the end of
; the program; the assembly printer then writes the function.
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=ISEL
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -filetype=asm %s -o - | FileCheck %s --check-prefix=ASM

; ISEL-LABEL: name: f
; ISEL: PSEUDO_RET
; ISEL-LABEL: name: k
; ISEL: C_EOS
; ASM-LABEL: f:
; ASM: RETURN

define void @f() {
  ret void
}

define void @k() {
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void ()* @k}

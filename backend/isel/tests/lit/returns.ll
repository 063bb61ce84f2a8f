; An ordinary function returns through PSEUDO_RET; an OpenCL kernel ends
; the program.
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: f
; CHECK: PSEUDO_RET 1073741824
; CHECK-NOT: C_EOS
define void @f() {
  ret void
}

; CHECK-LABEL: name: k
; CHECK: C_EOS
; CHECK-NOT: PSEUDO_RET
define void @k() {
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void ()* @k}

; A 64-bit pointer's segment base: the instruction reads the pointer as its
; two 32-bit halves. A module of compute shaders only keeps no null pointer
; (wgl alone, 3072); beside an ordinary function null stays null (7168).
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: sed -e 's/^;WITHHELPER://' %s | %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel -o - \
; RUN:   | FileCheck --check-prefix=ORDINARY %s
; Beside a kernel, too, null stays null.
; RUN: sed -e 's/^;WITHKERNEL://' %s | %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel -o - \
; RUN:   | FileCheck --check-prefix=ORDINARY %s

; CHECK-LABEL: name: wide_local
; CHECK:       [[LO:%[0-9]+]]:gpregs = COPY %0.subreg_0
; CHECK:       FMA_and_ADD_SEG_ADD_i64_RR killed [[LO]], 0, killed {{%[0-9]+}}, 0, 3072
; ORDINARY-LABEL: name: wide_local
; ORDINARY:       FMA_and_ADD_SEG_ADD_i64_RR killed {{%[0-9]+}}, 0, killed {{%[0-9]+}}, 0, 7168
define void @wide_local(i32 addrspace(3)* %p, i64 addrspace(1)* %q) {
  %g = addrspacecast i32 addrspace(3)* %p to i32 addrspace(4)*
  %i = ptrtoint i32 addrspace(4)* %g to i64
  store i64 %i, i64 addrspace(1)* %q
  ret void
}
;WITHHELPER:define void @helper() {
;WITHHELPER:  ret void
;WITHHELPER:}

!compute.shaders = !{!0}
!0 = !{void (i32 addrspace(3)*, i64 addrspace(1)*)* @wide_local}
;WITHKERNEL:define void @k() {
;WITHKERNEL:  ret void
;WITHKERNEL:}
;WITHKERNEL:!opencl.kernels = !{!1}
;WITHKERNEL:!1 = !{void ()* @k}

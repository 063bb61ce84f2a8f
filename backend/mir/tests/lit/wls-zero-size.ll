; Locals of size 0 with alignment 1 leave the offset at the start: size 0,
; as for a module without locals. With alignment 4 the offset moves to 4.
; A module that already holds "sarvoth.wls_size" gets a second operand.
; RUN: %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S %s | FileCheck %s --check-prefixes=CHECK,A1
; RUN: sed 's/align 1$/align 4/' %s | %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S \
; RUN:   | FileCheck %s --check-prefixes=CHECK,A4
; RUN: sed 's/^@/;@/; s/^  store/;  store/' %s | %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S \
; RUN:   | FileCheck %s --check-prefixes=CHECK,NONE
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

@e = internal addrspace(3) global [0 x i32] undef, align 1
@f = internal addrspace(3) global {} undef, align 1

; CHECK-LABEL: define void @k(
; A1-NEXT: store [0 x i32] zeroinitializer, [0 x i32] addrspace(3)* inttoptr (i32 1 to [0 x i32] addrspace(3)*)
; A1-NEXT: store {} zeroinitializer, {} addrspace(3)* inttoptr (i32 1 to {} addrspace(3)*)
; A4-NEXT: store [0 x i32] zeroinitializer, [0 x i32] addrspace(3)* inttoptr (i32 4 to [0 x i32] addrspace(3)*)
; A4-NEXT: store {} zeroinitializer, {} addrspace(3)* inttoptr (i32 4 to {} addrspace(3)*)
define void @k() {
  store [0 x i32] zeroinitializer, [0 x i32] addrspace(3)* @e
  store {} zeroinitializer, {} addrspace(3)* @f
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void ()* @k}
!sarvoth.wls_size = !{!1}
!1 = !{i32 99}

; CHECK: !sarvoth.wls_size = !{!1, ![[SIZE:[0-9]+]]}
; CHECK: !1 = !{i32 99}
; A1:   ![[SIZE]] = !{i32 0}
; A4:   ![[SIZE]] = !{i32 4}
; NONE: ![[SIZE]] = !{i32 0}

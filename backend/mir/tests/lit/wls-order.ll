; Equal alignments keep module order, for declared ones (P before Q) and
; for undeclared ones (D before C), which come after alignment 1 (A). The
; allocation size counts padding: a { i32, i8 } takes 8 bytes. An ordinary
; function that no shader list names reserves byte 0 as a kernel does.
; RUN: %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

@D = internal addrspace(3) global [3 x i8] undef
@A = internal addrspace(3) global i8 undef, align 1
@P = internal addrspace(3) global { i32, i8 } undef, align 4
@C = internal addrspace(3) global [2 x i8] undef
@Q = internal addrspace(3) global i32 undef, align 4

; CHECK-LABEL: define void @f(
; CHECK-NEXT: store [3 x i8] zeroinitializer, [3 x i8] addrspace(3)* inttoptr (i32 17 to [3 x i8] addrspace(3)*)
; CHECK-NEXT: store i8 1, i8 addrspace(3)* inttoptr (i32 16 to i8 addrspace(3)*)
; CHECK-NEXT: store { i32, i8 } zeroinitializer, { i32, i8 } addrspace(3)* inttoptr (i32 4 to { i32, i8 } addrspace(3)*)
; CHECK-NEXT: store [2 x i8] zeroinitializer, [2 x i8] addrspace(3)* inttoptr (i32 20 to [2 x i8] addrspace(3)*)
; CHECK-NEXT: store i32 1, i32 addrspace(3)* inttoptr (i32 12 to i32 addrspace(3)*)
define void @f() {
  store [3 x i8] zeroinitializer, [3 x i8] addrspace(3)* @D
  store i8 1, i8 addrspace(3)* @A
  store { i32, i8 } zeroinitializer, { i32, i8 } addrspace(3)* @P
  store [2 x i8] zeroinitializer, [2 x i8] addrspace(3)* @C
  store i32 1, i32 addrspace(3)* @Q
  ret void
}

; CHECK: !sarvoth.wls_size = !{![[SIZE:[0-9]+]]}
; CHECK: ![[SIZE]] = !{i32 22}

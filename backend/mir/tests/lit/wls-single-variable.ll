; One 4-byte local with declared alignment 4. A kernel module keeps byte 0
; of the local storage free, so the variable lands at 4 and the size is 8; a
; module of graphics shaders only places it at 0 with size 4. Unused
; globals of every address space are erased; a used private global stays.
; RUN: %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S %s | FileCheck %s --check-prefixes=CHECK,CL
; RUN: sed 's/opencl.kernels/vertex.shaders/' %s | %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GFX
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

@counter = internal addrspace(3) global i32 undef, align 4
@unused_local = internal addrspace(3) global [64 x i32] undef, align 16
@unused_table = internal addrspace(2) constant [4 x i32] [i32 1, i32 2, i32 3, i32 4]
@unused_private = internal global i32 0
@kept_private = internal global i32 0

; CHECK-NOT: @counter
; CHECK-NOT: @unused
; CHECK:     @kept_private = internal global i32 0
; CHECK-NOT: @counter
; CHECK-NOT: @unused

; CHECK-LABEL: define void @k(
; CL-NEXT:  store i32 1, i32 addrspace(3)* inttoptr (i32 4 to i32 addrspace(3)*), align 4
; GFX-NEXT: store i32 1, i32 addrspace(3)* null, align 4
; CHECK-NEXT: store i32 2, i32* @kept_private
define void @k() {
  store i32 1, i32 addrspace(3)* @counter, align 4
  store i32 2, i32* @kept_private
  ret void
}

; A declaration of an intrinsic does not make a module a kernel module.
declare void @llvm.donothing()

!opencl.kernels = !{!0}
!0 = !{void ()* @k}

; CHECK: !sarvoth.wls_size = !{![[SIZE:[0-9]+]]}
; CL:  ![[SIZE]] = !{i32 8}
; GFX: ![[SIZE]] = !{i32 4}

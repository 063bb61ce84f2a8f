; A one-byte variable A (alignment 1) and a 16-byte variable B (alignment
; 16) in module order: B is placed first. From byte 1 (kernel) B takes 16
; and A 32, size 33; from byte 0 (graphics only) B takes 0 and A 16, size 17.
; RUN: %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S %s | FileCheck %s --check-prefixes=CHECK,CL
; RUN: sed 's/opencl.kernels/fragment.shaders/' %s | %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GFX
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

@A = internal addrspace(3) global i8 undef, align 1
@B = internal addrspace(3) global [4 x i32] undef, align 16

; CHECK-LABEL: define void @k(
; CL-NEXT:  store i8 1, i8 addrspace(3)* inttoptr (i32 32 to i8 addrspace(3)*)
; CL-NEXT:  store [4 x i32] zeroinitializer, [4 x i32] addrspace(3)* inttoptr (i32 16 to [4 x i32] addrspace(3)*)
; GFX-NEXT: store i8 1, i8 addrspace(3)* inttoptr (i32 16 to i8 addrspace(3)*)
; GFX-NEXT: store [4 x i32] zeroinitializer, [4 x i32] addrspace(3)* null
define void @k() {
  store i8 1, i8 addrspace(3)* @A
  store [4 x i32] zeroinitializer, [4 x i32] addrspace(3)* @B
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void ()* @k}

; CHECK: !sarvoth.wls_size = !{![[SIZE:[0-9]+]]}
; CL:  ![[SIZE]] = !{i32 33}
; GFX: ![[SIZE]] = !{i32 17}

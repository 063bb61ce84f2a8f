; Local storage past 4 GiB is a build error, not a wrapped offset: two 2-GiB
; arrays after the reserved byte, and a 3.5-GiB array behind a variable
; aligned to 512 MiB (placed first), both end past 2^32.
; RUN: not %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S %s 2>&1 | FileCheck %s
; RUN: sed 's/^;HUGE //; /TWO$/d' %s | not %opt -enable-new-pm=0 -SarvothGlobalVarAlloc -S 2>&1 | FileCheck %s
; CHECK: error: work-group local variables need more than 4 GiB of local storage
; CHECK-NOT: LLVM ERROR
; CHECK-NOT: define
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

@a = internal addrspace(3) global [2147483648 x i8] undef, align 1 ; TWO
@b = internal addrspace(3) global [2147483648 x i8] undef, align 1 ; TWO
;HUGE @a = internal addrspace(3) global [4 x i8] undef, align 536870912
;HUGE @b = internal addrspace(3) global [3758096384 x i8] undef, align 1

define void @k() {
  store i8 1, i8 addrspace(3)* getelementptr ([2147483648 x i8], [2147483648 x i8] addrspace(3)* @a, i32 0, i32 0) ; TWO
  store i8 1, i8 addrspace(3)* getelementptr ([2147483648 x i8], [2147483648 x i8] addrspace(3)* @b, i32 0, i32 0) ; TWO
;HUGE store i8 1, i8 addrspace(3)* getelementptr ([4 x i8], [4 x i8] addrspace(3)* @a, i32 0, i32 0)
;HUGE store i8 1, i8 addrspace(3)* getelementptr ([3758096384 x i8], [3758096384 x i8] addrspace(3)* @b, i32 0, i32 0)
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void ()* @k}

; A kernel entry reads its arguments from uniform words: a 32-bit argument is
; a move of its half word, a 64-bit one a move of the whole word, which is
; split into its halves after register allocation.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: k.entry
; CHECK-DAG:   FMA_MOV_i32_I target-flags(.w0) &u1, 1073741824, 1073741824
; CHECK-DAG:   gp64regs = PSEUDO_MOV_i64 &u0, 1073741824, 1073741824
; CHECK:       PSEUDO_CALL
define void @k(i64 addrspace(1)* %p, i64 %v) {
body:
  store i64 %v, i64 addrspace(1)* %p
  ret void
}

define void @k.entry() {
entry:
  %0 = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !1, i32 4)
  %1 = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !1)
  %2 = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 %1, i32 %0)
  %p = inttoptr i32 %2 to i64 addrspace(1)*
  %3 = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !2, i32 8)
  %4 = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !2)
  %v = call i64 @llvm.sarvoth.ld.iuniform.i64(i32 %4, i32 %3)
  call void @k(i64 addrspace(1)* %p, i64 %v)
  ret void
}

declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32) #0
declare i32 @llvm.sarvoth.default.uniform.buffer(metadata) #0
declare i32 @llvm.sarvoth.ld.iuniform.i32(i32, i32) #0
declare i64 @llvm.sarvoth.ld.iuniform.i64(i32, i32) #0

attributes #0 = { nounwind readnone }

!opencl.kernels = !{!0}
!symbols = !{!1, !2}
!0 = !{void ()* @k.entry}
!1 = distinct !{!"kernel_param_0", !"size", i64 4, !"addressSpace", i32 100, !"address", i64 -1}
!2 = distinct !{!"kernel_param_1", !"size", i64 8, !"addressSpace", i32 100, !"address", i64 -1}

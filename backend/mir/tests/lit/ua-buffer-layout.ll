; Symbols are laid out by their first size: size 0 first, then by the
; largest power of two that divides the size, equal keys in use-list order.
; Sizes 12, 16, 4 and 0 in use-list order: the 0-byte symbol at 0, the
; 16-byte one at 0, the 12-byte one at 16, the 4-byte one at 28. A second
; offset call of the 16-byte symbol with another size does not move it.
; (LLVM's use lists run from the last call in the text to the first.)
; RUN: %opt -enable-new-pm=0 -SarvothUniformAllocation -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)
declare void @use(i32)

; CHECK-LABEL: define void @k(
; CHECK: call void @use(i32 0)
; CHECK: call void @use(i32 28)
; CHECK: call void @use(i32 0)
; CHECK: call void @use(i32 0)
; CHECK: call void @use(i32 16)
define void @k() {
  %zero = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !3, i32 0)
  call void @use(i32 %zero)
  %four = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !2, i32 4)
  call void @use(i32 %four)
  %sixteen.again = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !1, i32 8)
  call void @use(i32 %sixteen.again)
  %sixteen = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !1, i32 16)
  call void @use(i32 %sixteen)
  %twelve = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !0, i32 12)
  call void @use(i32 %twelve)
  ret void
}

!symbols = !{!0, !1, !2, !3}
!0 = !{!"twelve"}
!1 = !{!"sixteen"}
!2 = !{!"four"}
!3 = !{!"zero"}

; CHECK: !sarvoth.set.uniform.buffer.offset = !{}
; CHECK: !sarvoth.set.fau.ram.offset = !{}
; CHECK: !sarvoth.fau.ram.max.prealloc.addr = !{![[BOUND:[0-9]+]]}
; CHECK: !sarvoth.set.needs.uniform.buffer.memory = !{}
; CHECK: ![[BOUND]] = !{i32 0}

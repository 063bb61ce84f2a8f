; A symbol that does not fit the current buffer goes to the least-filled
; closed buffer when it stays strictly below 64 KiB there, else it opens a
; new buffer. 24576, 57344, 24576 and 8192 bytes (equal keys, use-list
; order): (0, b0), (0, b1), (24576, b0), (57344, b1) - buffer 1 is filled to
; exactly 64 KiB as the current buffer. With 40960 as the third, buffer 0
; would be filled to exactly 64 KiB as a closed buffer: it opens buffer 2.
; Buffer-of symbols take the indices after the last buffer.
; RUN: %opt -enable-new-pm=0 -SarvothUniformAllocation -S %s | FileCheck %s --check-prefixes=CHECK,FOUR
; RUN: sed 's/i32 24576) ; third/i32 40960)/; /; fourth/d' %s | %opt -enable-new-pm=0 -SarvothUniformAllocation -S \
; RUN:   | FileCheck %s --check-prefixes=CHECK,THREE
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)
declare i32 @llvm.sarvoth.get.buffer.of(metadata, i32)
declare i32 @llvm.sarvoth.default.uniform.buffer(metadata)
declare void @use(i32, i32)

define void @k() {
  %b.d = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !3) ; fourth
  %o.d = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !3, i32 8192) ; fourth
  %b.c = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !2)
  %o.c = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !2, i32 24576) ; third
  %b.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !1)
  %o.b = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !1, i32 57344)
  %b.a = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !0)
  %o.a = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !0, i32 24576)
  %images = call i32 @llvm.sarvoth.get.buffer.of(metadata !4, i32 2)
  %after = call i32 @llvm.sarvoth.get.buffer.of(metadata !5, i32 1)
  call void @use(i32 %b.a, i32 %o.a)
  call void @use(i32 %b.b, i32 %o.b)
  call void @use(i32 %b.c, i32 %o.c)
  call void @use(i32 %b.d, i32 %o.d) ; fourth
  call void @use(i32 %images, i32 %after)
  ret void
}
; CHECK-LABEL: define void @k(
; CHECK:      call void @use(i32 0, i32 0)
; CHECK-NEXT: call void @use(i32 1, i32 0)
; FOUR-NEXT:  call void @use(i32 0, i32 24576)
; FOUR-NEXT:  call void @use(i32 1, i32 57344)
; FOUR-NEXT:  call void @use(i32 3, i32 2)
; THREE-NEXT: call void @use(i32 2, i32 0)
; THREE-NEXT: call void @use(i32 4, i32 3)

!symbols = !{!0, !1, !2, !3, !4, !5}
!0 = !{!"a"}
!1 = !{!"b"}
!2 = !{!"c"}
!3 = !{!"d"}
!4 = !{!"images"}
!5 = !{!"after"}

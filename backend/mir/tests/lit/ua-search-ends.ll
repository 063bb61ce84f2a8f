; The search for loads of a uniform ends at a load and at any call other
; than the offset intrinsic: a load whose offset is another uniform's value
; plus 4, or what an ordinary function returns, is not a load at offset 4
; (or 0) of the uniform, and stays a load of buffer memory.
; RUN: %opt -enable-new-pm=0 -SarvothUniformAllocation -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)
declare i32 @llvm.sarvoth.default.uniform.buffer(metadata)
declare i32 @llvm.sarvoth.ld.iuniform.i32(i32, i32)
declare i32 @opaque(i32)
declare void @use(i32, i32, i32)

; CHECK-LABEL: define void @k(
; CHECK:      %index = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 0, i32 0)
; CHECK-NEXT: [[I:%.*]] = call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 0)
; CHECK-NEXT: %indexed.o = add i32 [[I]], 4
; CHECK-NEXT: %indexed = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 0, i32 %indexed.o)
; CHECK-NEXT: %through = call i32 @opaque(i32 0)
; CHECK-NEXT: %called = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 0, i32 %through)
; CHECK-NEXT: call void @use(i32 [[I]], i32 %indexed, i32 %called)
define void @k() {
  %b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !0)
  %o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !0, i32 64)
  %index = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 %b, i32 %o)
  %indexed.o = add i32 %index, 4
  %indexed = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 %b, i32 %indexed.o)
  %through = call i32 @opaque(i32 %o)
  %called = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 %b, i32 %through)
  call void @use(i32 %index, i32 %indexed, i32 %called)
  ret void
}

!symbols = !{!0}
!0 = !{!"table"}

; CHECK: !sarvoth.set.fau.ram.offset = !{![[F:[0-9]+]]}
; CHECK: !sarvoth.set.needs.uniform.buffer.memory = !{!0}
; CHECK: ![[F]] = !{!0, i32 0, i32 4, i32 0}

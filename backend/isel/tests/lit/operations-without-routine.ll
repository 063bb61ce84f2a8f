; An operation the GPU has no instruction for, which the framework would hand
; to a library routine, and which has no routine either, is an error of the
; build: the call's values are undefined, the other functions compile, and
; the compiler neither crashes nor aborts.
; RUN: not %llc -march=sarvoth32 -mcpu=tQAx %s -o /dev/null 2>&1 | FileCheck %s
; RUN: not %llc -march=sarvoth32 -mcpu=tWOx.r0p1 %s -o /dev/null 2>&1 | FileCheck %s
; RUN: not %llc -march=sarvoth -mcpu=tQAx %s -o /dev/null 2>&1 | FileCheck %s

; CHECK: error: internal compiler error: rounding: an operation with neither an instruction nor a library routine
; CHECK-NOT: LLVM ERROR
; CHECK-NOT: Stack dump
; CHECK-NOT: error:
define i32 @rounding(half %x) {
  %r = call i32 @llvm.lround.i32.f16(half %x)
  ret i32 %r
}

define float @after(float %x) {
  %r = fadd float %x, 1.0
  ret float %r
}

declare i32 @llvm.lround.i32.f16(half)

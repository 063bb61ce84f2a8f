; A node no pattern selects is an error naming its kind and types, and
; selection goes on with an undefined value: llc fails without crashing.
; The function's machine code is then abandoned (no later pass, the MIR
; printer included, sees it), and every other function is still compiled.
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - 2>&1 | FileCheck %s

; CHECK: error: root: cannot select fsqrt (f32 from f32)
; CHECK: error: vt: cannot select llvm.sarvoth.var.tex (f32 from i64, i32, i32, i64)
; CHECK-NOT: LLVM ERROR
; CHECK: define available_externally float @root({{.*}} !sarvoth.abandoned
; CHECK: define i32 @after(
; CHECK-NOT: name: root
; CHECK-LABEL: name: after
; CHECK: FMA_IADD_i32_RR
; CHECK-NOT: name: yuv
define float @root(float %a) {
  %r = call float @llvm.sqrt.f32(float %a)
  ret float %r
}
declare float @llvm.sqrt.f32(float)

define i32 @after(i32 %a, i32 %b) {
  %r = add i32 %a, %b
  ret i32 %r
}

; A GPU intrinsic without a pattern is named by its own name (checked above),
; not by the LLVM intrinsic its generated number stands for elsewhere.
define float @vt(i32 %a, i32 %b, i64 %c) {
  %r = call float @llvm.sarvoth.var.tex.f32(i32 %a, i32 %b, i64 %c)
  ret float %r
}
declare float @llvm.sarvoth.var.tex.f32(i32, i32, i64) nounwind readnone

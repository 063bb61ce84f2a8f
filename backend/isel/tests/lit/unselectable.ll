; A node no pattern selects is an error naming its kind and types, and
; selection goes on with an undefined value: llc fails without crashing.
; The function's machine code is then abandoned (no later pass, the MIR
; printer included, sees it), and every other function is still compiled.
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - 2>&1 | FileCheck %s

; CHECK: error: root: cannot select fsqrt (f32 from f32)
; CHECK: error: yuv: cannot select llvm.sarvoth.yuv.fast.transform (v4f16 from i64, v4f16, i32)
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
define <4 x half> @yuv(<4 x half> %a) {
  %r = call <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half> %a, i32 1)
  ret <4 x half> %r
}
declare <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half>, i32) nounwind readnone

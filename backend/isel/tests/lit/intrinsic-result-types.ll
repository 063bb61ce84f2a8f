; A GPU intrinsic call whose result has a type no register holds comes from
; the program (a binary may carry such IR): it is an error naming the call
; and the type, never a crash or a hang, at every optimisation level; the
; other functions are still compiled.
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - 2>&1 | FileCheck %s
; RUN: not %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -O0 -stop-after=finalize-isel %s -o - 2>&1 | FileCheck %s

; CHECK: error: mask: cannot lower llvm.sarvoth.clz: no register holds its result type v4i1
; CHECK: error: wide: cannot lower llvm.sarvoth.clz: no register holds its result type v3i64
; CHECK-NOT: LLVM ERROR
; CHECK-NOT: Stack dump
; CHECK-LABEL: name: after
; CHECK: FMA_CLZ_u32
define <4 x i32> @mask(<4 x i32> %a) {
  %b = trunc <4 x i32> %a to <4 x i1>
  %r = call <4 x i1> @llvm.sarvoth.clz.v4i1(<4 x i1> %b)
  %z = zext <4 x i1> %r to <4 x i32>
  ret <4 x i32> %z
}

define void @wide(<3 x i64> addrspace(1)* %p, <3 x i64> %a) {
  %r = call <3 x i64> @llvm.sarvoth.clz(<3 x i64> %a)
  store <3 x i64> %r, <3 x i64> addrspace(1)* %p
  ret void
}

define i32 @after(i32 %a) {
  %r = call i32 @llvm.sarvoth.clz.i32(i32 %a)
  ret i32 %r
}

declare <4 x i1> @llvm.sarvoth.clz.v4i1(<4 x i1>) nounwind readnone
declare <3 x i64> @llvm.sarvoth.clz(<3 x i64>) nounwind readnone
declare i32 @llvm.sarvoth.clz.i32(i32) nounwind readnone

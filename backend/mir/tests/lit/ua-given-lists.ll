; The paths by the lists a module brings (the path without lists is in
; ua-promotion.ll, the one with both in ua-path-both.ll).
; A buffer list alone: its layout is read, FAU RAM is laid out from 0.
; RUN: sed 's/^;UB //' %s | %opt -enable-new-pm=0 -SarvothUniformAllocation -S | FileCheck %s --check-prefix=UB
; An FAU list alone: entries of symbols the code no longer names go, the
; buffers are laid out here, the given ranges are used and other loads are
; promoted from the end of the given layout.
; RUN: sed 's/^;FAU //' %s | %opt -enable-new-pm=0 -SarvothUniformAllocation -S | FileCheck %s --check-prefix=FAU
; An empty FAU list: nothing goes to FAU RAM.
; RUN: sed 's/^;EMPTY //' %s | %opt -enable-new-pm=0 -SarvothUniformAllocation -S | FileCheck %s --check-prefix=EMPTY
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)
declare i32 @llvm.sarvoth.default.uniform.buffer(metadata)
declare <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32, i32)
declare float @llvm.sarvoth.ld.uniform.f32(i32, i32)
declare void @use(<4 x float>, float)

define void @k() {
  %a.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !0)
  %a.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !0, i32 16)
  %a = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 %a.b, i32 %a.o)
  %b.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !1)
  %b.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !1, i32 4)
  %b = call float @llvm.sarvoth.ld.uniform.f32(i32 %b.b, i32 %b.o)
  call void @use(<4 x float> %a, float %b)
  ret void
}
; UB:      %a = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 1, i32 32)
; UB-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 0)
; UB:      %b = call float @llvm.sarvoth.ld.uniform.f32(i32 1, i32 0)
; UB-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 2)
; UB:      !sarvoth.set.uniform.buffer.offset = !{!3, !4}
; UB-NEXT: !sarvoth.set.fau.ram.offset = !{![[FA:[0-9]+]], ![[FB:[0-9]+]]}
; UB-NEXT: !sarvoth.fau.ram.max.prealloc.addr = !{![[BOUND:[0-9]+]]}
; UB-NEXT: !sarvoth.set.needs.uniform.buffer.memory = !{}
; UB-DAG:  ![[FA]] = !{!0, i32 0, i32 16, i32 0}
; UB-DAG:  ![[FB]] = !{!1, i32 0, i32 4, i32 16}
; UB-DAG:  ![[BOUND]] = !{i32 0}

; FAU:      %a = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 0, i32 0)
; FAU-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 5)
; FAU:      %b = call float @llvm.sarvoth.ld.uniform.f32(i32 0, i32 16)
; FAU-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 13)
; FAU:      !sarvoth.set.fau.ram.offset = !{!3, ![[FB:[0-9]+]]}
; FAU-NEXT: !sarvoth.set.uniform.buffer.offset = !{![[BUFB:[0-9]+]], ![[BUFA:[0-9]+]]}
; FAU-NEXT: !sarvoth.fau.ram.max.prealloc.addr = !{![[BOUND:[0-9]+]]}
; FAU-NEXT: !sarvoth.set.needs.uniform.buffer.memory = !{}
; FAU-DAG:  !3 = !{!0, i32 0, i32 16, i32 40}
; FAU-DAG:  ![[FB]] = !{!1, i32 0, i32 4, i32 104}
; FAU-DAG:  ![[BOUND]] = !{i32 104}
; FAU-DAG:  ![[BUFA]] = !{!0, i32 0, i32 0}
; FAU-DAG:  ![[BUFB]] = !{!1, i32 16, i32 0}

; EMPTY:      %a = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 0, i32 0)
; EMPTY-NEXT: %b.b = call
; EMPTY:      %b = call float @llvm.sarvoth.ld.uniform.f32(i32 0, i32 16)
; EMPTY-NEXT: call void @use(<4 x float> %a, float %b)
; EMPTY:      !sarvoth.set.fau.ram.offset = !{}
; EMPTY-NEXT: !sarvoth.set.uniform.buffer.offset = !{![[BUFB:[0-9]+]], ![[BUFA:[0-9]+]]}
; EMPTY-NEXT: !sarvoth.fau.ram.max.prealloc.addr = !{![[BOUND:[0-9]+]]}
; EMPTY-NEXT: !sarvoth.set.needs.uniform.buffer.memory = !{!1, !0}

!symbols = !{!0, !1, !2}
!0 = !{!"a"}
!1 = !{!"b"}
!2 = !{!"gone"}
;UB !sarvoth.set.uniform.buffer.offset = !{!3, !4}
;UB !3 = !{!0, i32 32, i32 1}
;UB !4 = !{!1, i32 0, i32 1}
;FAU !sarvoth.set.fau.ram.offset = !{!3, !4}
;FAU !3 = !{!0, i32 0, i32 16, i32 40}
;FAU !4 = !{!2, i32 0, i32 4, i32 100}
;EMPTY !sarvoth.set.fau.ram.offset = !{}

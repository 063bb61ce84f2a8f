; A module without layout lists is laid out here. The 32-byte viewport
; transform takes buffer 0 and FAU bytes 0 to 31, the YUV transforms FAU
; bytes 32 and 48, and promotion starts at 64. With no offset call the
; viewport transform alone makes one uniform buffer, so buffer-of symbols
; start at index 1.
; RUN: %opt -enable-new-pm=0 -SarvothUniformAllocation -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)
declare <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half>, i32)
declare i32 @llvm.sarvoth.get.sampler.index(metadata)
declare i32 @llvm.sarvoth.get.buffer.of(metadata, i32)
declare void @use(i32)

; CHECK-LABEL: define void @vs(
; CHECK:      call <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half> %x, i32 48)
; CHECK:      call <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half> %x, i32 32)
; CHECK:      call void @use(i32 1)
define void @vs(<4 x float> %p, <4 x half> %x) {
  %s1 = call i32 @llvm.sarvoth.get.sampler.index(metadata !2)
  %y1 = call <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half> %x, i32 %s1)
  %s0 = call i32 @llvm.sarvoth.get.sampler.index(metadata !1)
  %y0 = call <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half> %x, i32 %s0)
  %b = call i32 @llvm.sarvoth.get.buffer.of(metadata !3, i32 1)
  call void @use(i32 %b)
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
  ret void
}

!symbols = !{!0, !1, !2, !3}
!0 = !{!"gl_vesk_ViewportTransform", !"a", i32 0, !"b", i32 0, !"c", i32 0, !"d", i32 0, !"e", i32 0, !"f", i32 32}
!1 = !{!"yuv0"}
!2 = !{!"yuv1"}
!3 = !{!"images"}

; CHECK:      !sarvoth.set.uniform.buffer.offset = !{![[UY0:[0-9]+]], ![[UY1:[0-9]+]], ![[UIMG:[0-9]+]], ![[UVP:[0-9]+]]}
; CHECK-NEXT: !sarvoth.set.fau.ram.offset = !{![[FY0:[0-9]+]], ![[FY1:[0-9]+]], ![[FVP:[0-9]+]]}
; CHECK-NEXT: !sarvoth.fau.ram.max.prealloc.addr = !{![[BOUND:[0-9]+]]}
; CHECK-NEXT: !sarvoth.set.needs.uniform.buffer.memory = !{}
; CHECK-DAG: ![[UY0]] = !{!1, i32 0, i32 0}
; CHECK-DAG: ![[UY1]] = !{!2, i32 0, i32 0}
; CHECK-DAG: ![[UIMG]] = !{!3, i32 0, i32 1}
; CHECK-DAG: ![[UVP]] = !{!0, i32 0, i32 0}
; CHECK-DAG: ![[FY0]] = !{!1, i32 0, i32 16, i32 32}
; CHECK-DAG: ![[FY1]] = !{!2, i32 0, i32 16, i32 48}
; CHECK-DAG: ![[FVP]] = !{!0, i32 0, i32 32, i32 0}
; CHECK-DAG: ![[BOUND]] = !{i32 0}

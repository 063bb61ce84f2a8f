; Without lists, loads found from an offset call through additions of
; constants are grouped by address and placed in FAU RAM from the first
; free byte, granularity first, then size; groups that do not fit are
; dropped. A viewport transform of 500 bytes leaves 12 of the default 512:
; the 16-byte group (granularity 4) is dropped and the 8-byte one takes 500.
; The 8-byte load and the 4-byte loads at +0 and +4 of symbol b form one
; group (an alias and a member). Symbols still read from buffer memory are
; listed. The buffer layout starts behind the viewport transform too.
; RUN: %opt -enable-new-pm=0 -SarvothUniformAllocation -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)
declare i32 @llvm.sarvoth.default.uniform.buffer(metadata)
declare <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32, i32)
declare <2 x float> @llvm.sarvoth.ld.uniform.v2f32(i32, i32)
declare float @llvm.sarvoth.ld.uniform.f32(i32, i32)
declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)
declare void @use(<4 x float>, <2 x float>, float, float)

; CHECK-LABEL: define void @vs(
; CHECK:      %a = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 0, i32 500)
; CHECK:      %b = call <2 x float> @llvm.sarvoth.ld.uniform.v2f32(i32 0, i32 516)
; CHECK-NEXT: [[B0:%.*]] = call i32 @llvm.sarvoth.legacy.get.uniform.high(i32 62)
; CHECK:      [[B1:%.*]] = call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 63)
; CHECK:      %b0 = call float @llvm.sarvoth.ld.uniform.f32(i32 0, i32 516)
; CHECK-NEXT: [[X:%.*]] = call i32 @llvm.sarvoth.legacy.get.uniform.high(i32 62)
; CHECK-NEXT: [[XF:%.*]] = bitcast i32 [[X]] to float
; CHECK:      %b1 = call float @llvm.sarvoth.ld.uniform.f32(i32 0, i32 %b.o4)
; CHECK-NEXT: [[Y:%.*]] = call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 63)
; CHECK-NEXT: [[YF:%.*]] = bitcast i32 [[Y]] to float
; CHECK:      call void @use(<4 x float> %a, <2 x float> %{{[0-9]+}}, float [[XF]], float [[YF]])
define void @vs(<4 x float> %p) {
  %a.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !1)
  %a.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !1, i32 16)
  %a = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 %a.b, i32 %a.o)
  %b.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !2)
  %b.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !2, i32 8)
  %b = call <2 x float> @llvm.sarvoth.ld.uniform.v2f32(i32 %b.b, i32 %b.o)
  %b0 = call float @llvm.sarvoth.ld.uniform.f32(i32 %b.b, i32 %b.o)
  %b.o4 = add i32 %b.o, 4
  %b1 = call float @llvm.sarvoth.ld.uniform.f32(i32 %b.b, i32 %b.o4)
  call void @use(<4 x float> %a, <2 x float> %b, float %b0, float %b1)
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
  ret void
}

!symbols = !{!0, !1, !2}
!0 = !{!"gl_vesk_ViewportTransform", !"a", i32 0, !"b", i32 0, !"c", i32 0, !"d", i32 0, !"e", i32 0, !"f", i32 500}
!1 = !{!"a"}
!2 = !{!"b"}

; CHECK:      !sarvoth.set.uniform.buffer.offset = !{![[UB:[0-9]+]], ![[UA:[0-9]+]], ![[UVP:[0-9]+]]}
; CHECK-NEXT: !sarvoth.set.fau.ram.offset = !{![[FB:[0-9]+]], ![[FVP:[0-9]+]]}
; CHECK-NEXT: !sarvoth.fau.ram.max.prealloc.addr = !{![[BOUND:[0-9]+]]}
; CHECK-NEXT: !sarvoth.set.needs.uniform.buffer.memory = !{!1}
; CHECK-DAG: ![[UA]] = !{!1, i32 500, i32 0}
; CHECK-DAG: ![[UB]] = !{!2, i32 516, i32 0}
; CHECK-DAG: ![[UVP]] = !{!0, i32 0, i32 0}
; CHECK-DAG: ![[FB]] = !{!2, i32 0, i32 8, i32 500}
; CHECK-DAG: ![[FVP]] = !{!0, i32 0, i32 500, i32 0}
; CHECK-DAG: ![[BOUND]] = !{i32 0}

; Both lists given: the layout is kept, and each load is split against the
; given FAU ranges of its buffer into FAU reads and buffer loads of whole
; elements, at most 16 bytes each (k elements: 3 stay, else the largest
; power of two). A symbol still read from buffer memory is listed.
; RUN: %opt -enable-new-pm=0 -SarvothUniformAllocation -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)
declare i32 @llvm.sarvoth.default.uniform.buffer(metadata)
declare <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32, i32)
declare <2 x double> @llvm.sarvoth.ld.uniform.v2f64(i32, i32)
declare <4 x i32> @llvm.sarvoth.ld.iuniform.v4i32(i32, i32)
declare <8 x i16> @llvm.sarvoth.ld.iuniform.v8i16(i32, i32)
declare <8 x float> @llvm.sarvoth.ld.uniform.v8f32(i32, i32)
declare void @use4f(<4 x float>)
declare void @use2d(<2 x double>)
declare void @use4i(<4 x i32>)
declare void @use8h(<8 x i16>)
declare void @use8f(<8 x float>)

; A <4 x float> at FAU byte 12: the high half of word 1, both halves of
; word 2, the low half of word 3, one float at a time.
; CHECK-LABEL: define void @k(
; CHECK:      call i32 @llvm.sarvoth.legacy.get.uniform.high(i32 1)
; CHECK:      call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 2)
; CHECK:      call i32 @llvm.sarvoth.legacy.get.uniform.high(i32 2)
; CHECK:      call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 3)
; CHECK:      insertelement <4 x float> %{{.*}}, i64 3
; CHECK-NEXT: call void @use4f(<4 x float> %
; A <2 x double> at 16: whole words 2 and 3.
; CHECK:      call i64 @llvm.sarvoth.legacy.get.uniform(i32 2)
; CHECK:      call i64 @llvm.sarvoth.legacy.get.uniform(i32 3)
; CHECK:      call void @use2d(<2 x double> %
; Bytes 4 to 11 given at FAU 104: a 4-byte load, word 13, a 4-byte load.
; CHECK:      call i32 @llvm.sarvoth.ld.iuniform.i32(i32 0, i32 32)
; CHECK-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 13)
; CHECK-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.high(i32 13)
; CHECK:      call i32 @llvm.sarvoth.ld.iuniform.i32(i32 0, i32 44)
; CHECK:      call void @use4i(<4 x i32> %
; A 10-byte gap of i16: 8 bytes, then 2.
; CHECK:      call <4 x i16> @llvm.sarvoth.ld.iuniform.v4i16(i32 0, i32 48)
; CHECK-NEXT: call i16 @llvm.sarvoth.ld.iuniform.i16(i32 0, i32 56)
; CHECK-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 15)
; CHECK:      call void @use8h(<8 x i16> %
; A 12-byte gap of i32 stays one load of three.
; CHECK:      call <3 x i32> @llvm.sarvoth.ld.iuniform.v3i32(i32 0, i32 64)
; CHECK-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.low(i32 16)
; CHECK:      call void @use4i(<4 x i32> %
; A 20-byte gap of float: 16 bytes, then 4.
; CHECK:      call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 0, i32 80)
; CHECK-NEXT: call float @llvm.sarvoth.ld.uniform.f32(i32 0, i32 96)
; CHECK-NEXT: call i32 @llvm.sarvoth.legacy.get.uniform.high(i32 16)
; CHECK:      call void @use8f(<8 x float> %

; The given lists stay; the bound is the end of the given FAU layout.
; CHECK: !sarvoth.set.uniform.buffer.offset = !{!{{[0-9]+}}, !{{[0-9]+}}, !{{[0-9]+}}, !{{[0-9]+}}, !{{[0-9]+}}, !{{[0-9]+}}}
; CHECK: !sarvoth.set.fau.ram.offset = !{!{{[0-9]+}}, !{{[0-9]+}}, !{{[0-9]+}}, !{{[0-9]+}}, !{{[0-9]+}}, !{{[0-9]+}}}
; CHECK: !sarvoth.fau.ram.max.prealloc.addr = !{![[BOUND:[0-9]+]]}
; CHECK: !sarvoth.set.needs.uniform.buffer.memory = !{!2, !3, !4, !5}
; CHECK: ![[BOUND]] = !{i32 144}
define void @k() {
  %a.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !0)
  %a.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !0, i32 16)
  %a = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 %a.b, i32 %a.o)
  call void @use4f(<4 x float> %a)
  %b.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !1)
  %b.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !1, i32 16)
  %b = call <2 x double> @llvm.sarvoth.ld.uniform.v2f64(i32 %b.b, i32 %b.o)
  call void @use2d(<2 x double> %b)
  %c.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !2)
  %c.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !2, i32 16)
  %c = call <4 x i32> @llvm.sarvoth.ld.iuniform.v4i32(i32 %c.b, i32 %c.o)
  call void @use4i(<4 x i32> %c)
  %d.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !3)
  %d.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !3, i32 16)
  %d = call <8 x i16> @llvm.sarvoth.ld.iuniform.v8i16(i32 %d.b, i32 %d.o)
  call void @use8h(<8 x i16> %d)
  %e.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !4)
  %e.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !4, i32 16)
  %e = call <4 x i32> @llvm.sarvoth.ld.iuniform.v4i32(i32 %e.b, i32 %e.o)
  call void @use4i(<4 x i32> %e)
  %f.b = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !5)
  %f.o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !5, i32 32)
  %f = call <8 x float> @llvm.sarvoth.ld.uniform.v8f32(i32 %f.b, i32 %f.o)
  call void @use8f(<8 x float> %f)
  ret void
}

!symbols = !{!0, !1, !2, !3, !4, !5}
!0 = !{!"a"}
!1 = !{!"b"}
!2 = !{!"c"}
!3 = !{!"d"}
!4 = !{!"e"}
!5 = !{!"f"}
!sarvoth.set.uniform.buffer.offset = !{!10, !11, !12, !13, !14, !15}
!10 = !{!0, i32 0, i32 0}
!11 = !{!1, i32 16, i32 0}
!12 = !{!2, i32 32, i32 0}
!13 = !{!3, i32 48, i32 0}
!14 = !{!4, i32 64, i32 0}
!15 = !{!5, i32 80, i32 0}
!sarvoth.set.fau.ram.offset = !{!20, !21, !22, !23, !24, !25}
!20 = !{!0, i32 0, i32 16, i32 12}
!21 = !{!1, i32 0, i32 16, i32 16}
!22 = !{!2, i32 4, i32 8, i32 104}
!23 = !{!3, i32 10, i32 6, i32 122}
!24 = !{!4, i32 12, i32 4, i32 128}
!25 = !{!5, i32 20, i32 12, i32 132}

; Elements below 32 bits extracted at constant indices become the scalars
; they hold; scalar intrinsic calls for one element go right before the
; vector call. Elements that cannot be traced keep their extract.
; RUN: %opt -enable-new-pm=0 -SarvothVectElemConstProp -verify -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare <2 x half> @llvm.sarvoth.sqrt.v2f16(<2 x half>)
declare <2 x half> @llvm.sarvoth.private.fptrunc.tz.v2f16.f32(float, float)
declare <2 x half> @llvm.sarvoth.private.fptrunc.down.v2f16.f32(float, float)
declare <4 x half> @llvm.sarvoth.private.fptrunc.te.v4f16.v2f32(<2 x float>, <2 x float>)
declare <2 x i16> @llvm.sarvoth.clamps.v2i16.v2i16.v2i16(<2 x i16>, <2 x i16>, <2 x i16>)
declare <2 x half> @llvm.sarvoth.fptrunc.sticky.v2f16.v2f32(<2 x float>)
declare <2 x half> @llvm.fabs.v2f16(<2 x half>)

; CHECK-LABEL: define void @elements(
; CHECK:         %[[SQRT:.*]] = call half @llvm.sarvoth.sqrt.f16(half 0xH4000)
; CHECK-NEXT:    %sq = call <2 x half> @llvm.sarvoth.sqrt.v2f16(
; The toward-zero pair narrows toward zero.
; CHECK:         %[[TZ:.*]] = call half @llvm.sarvoth.fptrunc.tz.f16.f32(float 2.500000e+00)
; CHECK-NEXT:    %tz = call <2 x half> @llvm.sarvoth.private.fptrunc.tz.v2f16.f32(
; CHECK:         %[[DN:.*]] = call half @llvm.sarvoth.fptrunc.down.f16.f32(float 1.500000e+00)
; CHECK-NEXT:    %dn = call
; CHECK:         %[[CL:.*]] = call i16 @llvm.sarvoth.clamps.i16.i16.i16(i16 9, i16 0, i16 4)
; CHECK-NEXT:    %cl = call
; CHECK:         %[[PAIR:.*]] = call half @llvm.sarvoth.fptrunc.te.f16.f32(float 4.000000e+00)
; CHECK-NEXT:    %pair = call
; CHECK:         %[[ABS:.*]] = call half @llvm.fabs.f16(half 0xHBC00)
; CHECK-NEXT:    %ab = call
;   e0 follows into an argument; e5 likewise through the shuffle; e10 is an
;   inserted argument; e13 an argument's element; e18 is out of range.
; CHECK:         call void @use.i16(i16 %e0, i16 7, i16 6, i16 undef, i16 6, i16 %e5, i16 %e10, i16 2, i16 27, i16 %e13, i16 %[[CL]], i16 %e18)
;   e9 narrows an argument; sticky narrowing has no element rule.
; CHECK-NEXT:    call void @use.half(half %[[SQRT]], half %[[TZ]], half %[[DN]], half %e9, half 0xHC000, half %e17, half %[[PAIR]], half %[[ABS]])
;   A 32-bit element is never touched.
; CHECK-NEXT:    call void @use.other(i1 true, float %w)
define void @elements(<2 x i16> %v, i16 %s, <2 x half> %h, float %f, <2 x float> %g, <2 x i16>* %p) {
  %ins = insertelement <2 x i16> %v, i16 7, i32 1
  %e1 = extractelement <2 x i16> %ins, i32 1
  %e0 = extractelement <2 x i16> %ins, i32 0
  %add = add <2 x i16> <i16 1, i16 2>, <i16 3, i16 4>
  %e2 = extractelement <2 x i16> %add, i64 1
  %sh = shufflevector <2 x i16> %v, <2 x i16> <i16 5, i16 6>, <4 x i32> <i32 undef, i32 3, i32 0, i32 2>
  %e3 = extractelement <4 x i16> %sh, i32 0
  %e4 = extractelement <4 x i16> %sh, i32 1
  %e5 = extractelement <4 x i16> %sh, i32 2
  %sq = call <2 x half> @llvm.sarvoth.sqrt.v2f16(<2 x half> <half 0xH4400, half 0xH4000>)
  %e6 = extractelement <2 x half> %sq, i32 1
  %tz = call <2 x half> @llvm.sarvoth.private.fptrunc.tz.v2f16.f32(float 1.5, float 2.5)
  %e7 = extractelement <2 x half> %tz, i32 1
  %dn = call <2 x half> @llvm.sarvoth.private.fptrunc.down.v2f16.f32(float 1.5, float %f)
  %e8 = extractelement <2 x half> %dn, i32 0
  %e9 = extractelement <2 x half> %dn, i32 1
  %ins2 = insertelement <2 x i16> <i16 1, i16 2>, i16 %s, i32 0
  %e10 = extractelement <2 x i16> %ins2, i32 0
  %e11 = extractelement <2 x i16> %ins2, i32 1
  %ins3 = insertelement <2 x i16> %v, i16 9, i32 0
  %mul = mul nsw <2 x i16> %ins3, <i16 3, i16 3>
  %e12 = extractelement <2 x i16> %mul, i32 0
  %e13 = extractelement <2 x i16> %mul, i32 1
  %cmp = icmp slt <2 x i16> %ins3, <i16 10, i16 0>
  %e14 = extractelement <2 x i1> %cmp, i32 0
  %hn = fneg <2 x half> <half 0xH3C00, half 0xH4000>
  %e15 = extractelement <2 x half> %hn, i32 1
  %cl = call <2 x i16> @llvm.sarvoth.clamps.v2i16.v2i16.v2i16(<2 x i16> %ins3, <2 x i16> zeroinitializer, <2 x i16> <i16 4, i16 4>)
  %e16 = extractelement <2 x i16> %cl, i32 0
  %st = call <2 x half> @llvm.sarvoth.fptrunc.sticky.v2f16.v2f32(<2 x float> <float 1.0, float 2.0>)
  %e17 = extractelement <2 x half> %st, i32 0
  %w = extractelement <2 x float> %g, i32 0
  %e18 = extractelement <2 x i16> %ins, i32 2
  %pair = call <4 x half> @llvm.sarvoth.private.fptrunc.te.v4f16.v2f32(<2 x float> <float 1.0, float 2.0>, <2 x float> <float 3.0, float 4.0>)
  %e19 = extractelement <4 x half> %pair, i32 3
  %ab = call <2 x half> @llvm.fabs.v2f16(<2 x half> <half 0xHBC00, half 0xHBC00>)
  %e20 = extractelement <2 x half> %ab, i32 0
  call void @use.i16(i16 %e0, i16 %e1, i16 %e2, i16 %e3, i16 %e4, i16 %e5, i16 %e10, i16 %e11, i16 %e12, i16 %e13, i16 %e16, i16 %e18)
  call void @use.half(half %e6, half %e7, half %e8, half %e9, half %e15, half %e17, half %e19, half %e20)
  call void @use.other(i1 %e14, float %w)
  ret void
}

declare void @use.i16(i16, i16, i16, i16, i16, i16, i16, i16, i16, i16, i16, i16)
declare void @use.half(half, half, half, half, half, half, half, half)
declare void @use.other(i1, float)

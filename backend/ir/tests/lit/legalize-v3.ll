; Three-element vectors of 8-, 16- and 32-bit elements: loads and stores
; split into a pair and a third element at the pair's size through
; private.addV3combine; intrinsic calls re-issued on four elements.
; RUN: %opt -enable-new-pm=0 -SarvothLegalizeV3 -verify -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare <3 x float> @llvm.sarvoth.ld.attr.v3f32(i32, i32, i32)
declare <3 x half> @llvm.sarvoth.fmax.v3f16(<3 x half>, <3 x half>)
declare <3 x i16> @llvm.sarvoth.clamps.v3i16.v3i16.v3i16(<3 x i16>, <3 x i16>, <3 x i16>)
declare float @llvm.sarvoth.length.f32.v3f32(<3 x float>)
declare <3 x float> @llvm.sarvoth.cubemap(float, float, float)
declare <3 x float> @llvm.sarvoth.normalize.v3f32(<3 x float>)
declare float @llvm.sarvoth.ld.cvt.f32(<3 x i32>)
declare <3 x i32> @llvm.sarvoth.ld.cvt.v3i32(<3 x i32>)
declare void @llvm.sarvoth.st.cvt.v3f32(<3 x float>, <3 x i32>)
declare void @llvm.sarvoth.st.cvt.f32(float, <3 x i32>)
declare void @llvm.sarvoth.st.tile.v3f32(<3 x float>, i32, i32, i32)
declare <3 x i32> @llvm.sarvoth.lea.attr.f32(i32, i32, i32)
declare <3 x float> @llvm.fabs.v3f32(<3 x float>)
declare <3 x float> @llvm.sarvoth.sqrt.v3f32(<3 x float>)
declare <3 x float> @llvm.sarvoth.fmin.v3f32(<3 x float>, <3 x float>, <3 x float>)

; CHECK-LABEL: define void @memory(
; CHECK-NEXT:    %[[P2:.*]] = bitcast <3 x float> addrspace(1)* %p to <2 x float> addrspace(1)*
; CHECK-NEXT:    %base.load = load <2 x float>, <2 x float> addrspace(1)* %[[P2]], align 16, !tbaa ![[TBAA:[0-9]+]]
; CHECK-NEXT:    %[[A:.*]] = ptrtoint <2 x float> addrspace(1)* %[[P2]] to i32
; CHECK-NEXT:    %[[S:.*]] = call i32 @llvm.sarvoth.private.addV3combine.i32(i32 %[[A]], i32 8)
; CHECK-NEXT:    %[[P3:.*]] = inttoptr i32 %[[S]] to float addrspace(1)*
; CHECK-NEXT:    %offset.load = load float, float addrspace(1)* %[[P3]], align 8, !tbaa ![[TBAA]]
; CHECK-NEXT:    %[[E0:.*]] = extractelement <2 x float> %base.load, i64 0
; CHECK-NEXT:    %[[I0:.*]] = insertelement <3 x float> undef, float %[[E0]], i64 0
; CHECK-NEXT:    %[[E1:.*]] = extractelement <2 x float> %base.load, i64 1
; CHECK-NEXT:    %[[I1:.*]] = insertelement <3 x float> %[[I0]], float %[[E1]], i64 1
; CHECK-NEXT:    %v = insertelement <3 x float> %[[I1]], float %offset.load, i64 2
; CHECK-NEXT:    %w = fadd <3 x float> %v, %v
; CHECK-NEXT:    %[[W0:.*]] = extractelement <3 x float> %w, i64 0
; CHECK-NEXT:    %[[L0:.*]] = insertelement <2 x float> undef, float %[[W0]], i64 0
; CHECK-NEXT:    %[[W1:.*]] = extractelement <3 x float> %w, i64 1
; CHECK-NEXT:    %[[L1:.*]] = insertelement <2 x float> %[[L0]], float %[[W1]], i64 1
; CHECK-NEXT:    %[[W2:.*]] = extractelement <3 x float> %w, i64 2
; CHECK-NEXT:    %[[Q2:.*]] = bitcast <3 x float> addrspace(1)* %p to <2 x float> addrspace(1)*
; CHECK-NEXT:    store volatile <2 x float> %[[L1]], <2 x float> addrspace(1)* %[[Q2]], align 16
; CHECK-NEXT:    %[[B:.*]] = ptrtoint <2 x float> addrspace(1)* %[[Q2]] to i32
; CHECK-NEXT:    %[[T:.*]] = call i32 @llvm.sarvoth.private.addV3combine.i32(i32 %[[B]], i32 8)
; CHECK-NEXT:    %[[Q3:.*]] = inttoptr i32 %[[T]] to float addrspace(1)*
; CHECK-NEXT:    store volatile float %[[W2]], float addrspace(1)* %[[Q3]], align 8
; Bytes: the third is 2 bytes on; constants fold.
; CHECK-NEXT:    %[[C2:.*]] = bitcast <3 x i8>* %q to <2 x i8>*
; CHECK-NEXT:    store <2 x i8> <i8 1, i8 2>, <2 x i8>* %[[C2]], align 4
; CHECK-NEXT:    %[[C:.*]] = ptrtoint <2 x i8>* %[[C2]] to i32
; CHECK-NEXT:    %[[CS:.*]] = call i32 @llvm.sarvoth.private.addV3combine.i32(i32 %[[C]], i32 2)
; CHECK-NEXT:    %[[C3:.*]] = inttoptr i32 %[[CS]] to i8*
; CHECK-NEXT:    store i8 3, i8* %[[C3]], align 2
; 64-bit elements stay.
; CHECK-NEXT:    %x = load <3 x double>, <3 x double>* %d
; CHECK-NEXT:    store <3 x double> %x, <3 x double>* %d
; CHECK-NEXT:    %y = load <3 x i64>, <3 x i64>* %l
; Halves of a local access: the third is 4 bytes on, aligned as far as
; the access proves.
; CHECK:         call i32 @llvm.sarvoth.private.addV3combine.i32(i32 %{{.*}}, i32 4)
; CHECK:         load i16, i16 addrspace(3)* %{{.*}}, align 2
; CHECK:         store <2 x i16> %{{.*}}, <2 x i16> addrspace(3)* %{{.*}}, align 8
; CHECK:         call i32 @llvm.sarvoth.private.addV3combine.i32(i32 %{{.*}}, i32 4)
; CHECK-NEXT:    %[[H3:.*]] = inttoptr i32 %{{.*}} to i16 addrspace(3)*
; CHECK-NEXT:    store i16 %{{.*}}, i16 addrspace(3)* %[[H3]], align 4
define void @memory(<3 x float> addrspace(1)* %p, <3 x i8>* %q, <3 x double>* %d, <3 x i64>* %l, <3 x i16> addrspace(3)* %s) {
  %v = load <3 x float>, <3 x float> addrspace(1)* %p, align 16, !tbaa !0
  %w = fadd <3 x float> %v, %v
  store volatile <3 x float> %w, <3 x float> addrspace(1)* %p, align 16
  store <3 x i8> <i8 1, i8 2, i8 3>, <3 x i8>* %q, align 4
  %x = load <3 x double>, <3 x double>* %d
  store <3 x double> %x, <3 x double>* %d
  %y = load <3 x i64>, <3 x i64>* %l
  %h = load <3 x i16>, <3 x i16> addrspace(3)* %s, align 2
  store <3 x i16> %h, <3 x i16> addrspace(3)* %s, align 8
  ret void
}

; CHECK-LABEL: define <3 x float> @calls(
; CHECK-NEXT:    %[[AT:.*]] = call <4 x float> @llvm.sarvoth.private.ld.attrV3.v4f32(i32 1, i32 2, i32 3)
; CHECK-NEXT:    %at = shufflevector <4 x float> %[[AT]], <4 x float> undef, <3 x i32> <i32 0, i32 1, i32 2>
; CHECK-NEXT:    %[[A4:.*]] = shufflevector <3 x half> %a, <3 x half> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; CHECK-NEXT:    %[[B4:.*]] = shufflevector <3 x half> %b, <3 x half> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; CHECK-NEXT:    %[[MX:.*]] = call <4 x half> @llvm.sarvoth.fmax.v4f16(<4 x half> %[[A4]], <4 x half> %[[B4]])
; CHECK-NEXT:    %mx = shufflevector <4 x half> %[[MX]], <4 x half> undef, <3 x i32> <i32 0, i32 1, i32 2>
; CHECK:         call <4 x i16> @llvm.sarvoth.clamps.v4i16.v4i16.v4i16(<4 x i16> %{{.*}}, <4 x i16> <i16 0, i16 0, i16 0, i16 undef>, <4 x i16> <i16 9, i16 9, i16 9, i16 undef>)
; CHECK:         %len = call float @llvm.sarvoth.private.lengthV3.f32.v4f32(<4 x float> %{{.*}})
; CHECK-NEXT:    %[[CM:.*]] = call <4 x float> @llvm.sarvoth.private.cubemapV3.v4f32(float %f, float %f, float %len)
; CHECK:         call <4 x float> @llvm.sarvoth.private.normalizeV3.v4f32(
; CHECK:         %cv = call float @llvm.sarvoth.private.ld.cvtV3.f32(<4 x i32> %{{.*}})
; CHECK:         call <4 x i32> @llvm.sarvoth.private.ld.cvtV3V3.v4i32(<4 x i32> %{{.*}})
; CHECK:         call void @llvm.sarvoth.private.st.cvtV3V3.v4f32(<4 x float> %{{.*}}, <4 x i32> %{{.*}})
; CHECK:         call void @llvm.sarvoth.private.st.cvtV3.f32(float %cv, <4 x i32> %{{.*}})
; CHECK:         call void @llvm.sarvoth.private.st.tileV3.v4f32(<4 x float> %{{.*}}, i32 0, i32 1, i32 2)
; CHECK-NEXT:    %[[LA:.*]] = call <4 x i32> @llvm.sarvoth.private.lea.attr.f32V3.v4i32(i32 0, i32 1, i32 2)
; CHECK-NEXT:    %la = shufflevector <4 x i32> %[[LA]]
; CHECK:         call <4 x float> @llvm.fabs.v4f32(
; Intrinsics outside the tables stay.
; CHECK:         %sq = call <3 x float> @llvm.sarvoth.sqrt.v3f32(<3 x float> %fa)
define <3 x float> @calls(<3 x half> %a, <3 x half> %b, <3 x i16> %c, <3 x i32> %k, float %f) {
  %at = call <3 x float> @llvm.sarvoth.ld.attr.v3f32(i32 1, i32 2, i32 3)
  %mx = call <3 x half> @llvm.sarvoth.fmax.v3f16(<3 x half> %a, <3 x half> %b)
  %cl = call <3 x i16> @llvm.sarvoth.clamps.v3i16.v3i16.v3i16(<3 x i16> %c, <3 x i16> zeroinitializer, <3 x i16> <i16 9, i16 9, i16 9>)
  %len = call float @llvm.sarvoth.length.f32.v3f32(<3 x float> %at)
  %cm = call <3 x float> @llvm.sarvoth.cubemap(float %f, float %f, float %len)
  %nm = call <3 x float> @llvm.sarvoth.normalize.v3f32(<3 x float> %cm)
  %cv = call float @llvm.sarvoth.ld.cvt.f32(<3 x i32> %k)
  %cw = call <3 x i32> @llvm.sarvoth.ld.cvt.v3i32(<3 x i32> %k)
  call void @llvm.sarvoth.st.cvt.v3f32(<3 x float> %nm, <3 x i32> %cw)
  call void @llvm.sarvoth.st.cvt.f32(float %cv, <3 x i32> %k)
  call void @llvm.sarvoth.st.tile.v3f32(<3 x float> %nm, i32 0, i32 1, i32 2)
  %la = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 1, i32 2)
  %fa = call <3 x float> @llvm.fabs.v3f32(<3 x float> %nm)
  %sq = call <3 x float> @llvm.sarvoth.sqrt.v3f32(<3 x float> %fa)
  %r = fadd <3 x float> %sq, %fa
  ret <3 x float> %r
}

!0 = !{!1, !1, i64 0}
!1 = !{!"float3", !2}
!2 = !{!"tbaa root"}

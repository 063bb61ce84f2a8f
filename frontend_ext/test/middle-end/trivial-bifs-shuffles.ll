; shuffle and shuffle2 on the GPU triples: element extracts and inserts for any mask, the byte and half-word
; permutes on the P21 core; the sub-group shuffle through the cross-lane intrinsic.
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S %s | FileCheck %s --check-prefixes=CHECK,CORE
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -vesk-core-id=0xc0000 -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,P21
; RUN: %opt_passes -vesk-set-triple -vesk-triple=opencl64 -vesk-rewrite-trivial-bifs -S %s \
; RUN:   | FileCheck %s --check-prefix=GENERIC
; GENERIC-NOT: shufflevector
; GENERIC-NOT: llvm.sarvoth

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK-LABEL: @float4_by_mask(
; CHECK-NEXT: [[M:%.*]] = and <4 x i32> %m, <i32 3, i32 3, i32 3, i32 3>
; CHECK-NEXT: [[I0:%.*]] = extractelement <4 x i32> [[M]], i32 0
; CHECK-NEXT: [[E0:%.*]] = extractelement <4 x float> %x, i32 [[I0]]
; CHECK-NEXT: [[R0:%.*]] = insertelement <4 x float> undef, float [[E0]], i32 0
; CHECK-NEXT: [[I1:%.*]] = extractelement <4 x i32> [[M]], i32 1
; CHECK-NEXT: [[E1:%.*]] = extractelement <4 x float> %x, i32 [[I1]]
; CHECK-NEXT: [[R1:%.*]] = insertelement <4 x float> [[R0]], float [[E1]], i32 1
; CHECK-COUNT-6: element
; CHECK-NEXT: ret <4 x float>
; GENERIC-LABEL: @float4_by_mask(
; GENERIC-NEXT: call <4 x float> @_Z7shuffleDv4_fDv4_j(
define <4 x float> @float4_by_mask(<4 x float> %x, <4 x i32> %m) {
  %r = call <4 x float> @_Z7shuffleDv4_fDv4_j(<4 x float> %x, <4 x i32> %m)
  ret <4 x float> %r
}

; CHECK-LABEL: @int8_pair(
; CHECK-NEXT: [[C:%.*]] = shufflevector <8 x i32> %x, <8 x i32> %y, <16 x i32> <i32 0, i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7, i32 8, i32 9, i32 10, i32 11, i32 12, i32 13, i32 14, i32 15>
; CHECK-NEXT: [[M:%.*]] = and <8 x i32> %m, <i32 15, i32 15, i32 15, i32 15, i32 15, i32 15, i32 15, i32 15>
; CHECK-NEXT: [[I0:%.*]] = extractelement <8 x i32> [[M]], i32 0
; CHECK-NEXT: extractelement <16 x i32> [[C]], i32 [[I0]]
define <8 x i32> @int8_pair(<8 x i32> %x, <8 x i32> %y, <8 x i32> %m) {
  %r = call <8 x i32> @_Z8shuffle2Dv8_iS_Dv8_j(<8 x i32> %x, <8 x i32> %y, <8 x i32> %m)
  ret <8 x i32> %r
}

; Constant operands fold: an index of 3 into a float3 is undefined.
; CHECK-LABEL: @float3_constants(
; CHECK-NEXT: ret <2 x float> <float 3.000000e+00, float poison>
define <2 x float> @float3_constants() {
  %r = call <2 x float> @_Z7shuffleDv3_fDv2_j(<3 x float> <float 1.0, float 2.0, float 3.0>, <2 x i32> <i32 6, i32 7>)
  ret <2 x float> %r
}

; Element counts outside 2, 3, 4, 8 and 16 keep no index bits.
; CHECK-LABEL: @five_elements(
; CHECK-NEXT: [[M:%.*]] = and <5 x i32> %m, zeroinitializer
define <5 x i32> @five_elements(<5 x i32> %x, <5 x i32> %m) {
  %r = call <5 x i32> @_Z7shuffleDv5_iDv5_j(<5 x i32> %x, <5 x i32> %m)
  ret <5 x i32> %r
}

; On the P21 core: four groups of two windows, selectors 2 and 3, two rounds of concatenation.
; CHECK-LABEL: @uchar16(
; CORE-NOT: permute
; CORE: and <16 x i8> %m, <i8 15,
; P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 2,
; P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 3,
; P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 2,
; P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 3,
; P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 2,
; P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 3,
; P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 2,
; P21: call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 3,
; P21-NOT: permute
; P21: [[A:%.*]] = shufflevector <4 x i8> {{%[0-9]+}}, <4 x i8> {{%[0-9]+}}, <8 x i32> <i32 0, i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7>
; P21-NEXT: [[B:%.*]] = shufflevector <4 x i8> {{%[0-9]+}}, <4 x i8> {{%[0-9]+}}, <8 x i32> <i32 0, i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7>
; P21-NEXT: [[R:%.*]] = shufflevector <8 x i8> [[A]], <8 x i8> [[B]], <16 x i32>
; P21-NEXT: ret <16 x i8> [[R]]
define <16 x i8> @uchar16(<16 x i8> %x, <16 x i8> %m) {
  %r = call <16 x i8> @_Z7shuffleDv16_hS_(<16 x i8> %x, <16 x i8> %m)
  ret <16 x i8> %r
}

; A two-element char mask is widened to four lanes and the result narrowed back.
; CHECK-LABEL: @char2_pair(
; P21-NEXT: [[M:%.*]] = shufflevector <2 x i8> %m, <2 x i8> zeroinitializer, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; P21-NEXT: [[X:%.*]] = shufflevector <2 x i8> %x, <2 x i8> %y, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; P21-NEXT: [[Y:%.*]] = shufflevector <2 x i8> %y, <2 x i8> zeroinitializer, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; P21-NEXT: [[S:%.*]] = shufflevector <4 x i8> [[M]], <4 x i8> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; P21-NEXT: [[K:%.*]] = and <4 x i8> [[S]], <i8 3, i8 3, i8 3, i8 3>
; P21-NEXT: [[L:%.*]] = shufflevector <4 x i8> [[X]], <4 x i8> [[Y]], <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; P21-NEXT: [[H:%.*]] = shufflevector <4 x i8> [[X]], <4 x i8> [[Y]], <4 x i32> <i32 4, i32 5, i32 6, i32 7>
; P21-NEXT: [[P:%.*]] = call <4 x i8> @llvm.sarvoth.permute.v4i8(i32 1, <4 x i8> [[K]], <4 x i8> [[L]], <4 x i8> [[H]])
; P21-NEXT: [[A:%.*]] = or <4 x i8> zeroinitializer, [[P]]
; P21-NEXT: [[R:%.*]] = shufflevector <4 x i8> [[A]], <4 x i8> undef, <2 x i32> <i32 0, i32 1>
; P21-NEXT: ret <2 x i8> [[R]]
define <2 x i8> @char2_pair(<2 x i8> %x, <2 x i8> %y, <2 x i8> %m) {
  %r = call <2 x i8> @_Z8shuffle2Dv2_hS_S_(<2 x i8> %x, <2 x i8> %y, <2 x i8> %m)
  ret <2 x i8> %r
}

; short16 pairs and three-element vectors take the generic path on P21 too.
; CHECK-LABEL: @generic_on_p21(
; CHECK-NOT: permute
; CHECK: ret void
define void @generic_on_p21(<16 x i16> %s, <16 x i16> %m, <3 x i8> %c, <4 x i8> %cm) {
  %a = call <16 x i16> @_Z8shuffle2Dv16_tS_S_(<16 x i16> %s, <16 x i16> %s, <16 x i16> %m)
  %b = call <4 x i8> @_Z7shuffleDv3_hDv4_h(<3 x i8> %c, <4 x i8> %cm)
  ret void
}

; short8 by short8: two half-words per word, concatenated in two rounds.
; CHECK-LABEL: @short8(
; P21-COUNT-4: call <2 x i16> @llvm.sarvoth.permute.v2i16(i32 2,
; P21: shufflevector <2 x i16> {{.*}}, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; P21: shufflevector <4 x i16> {{.*}}, <8 x i32> <i32 0, i32 1, i32 2, i32 3, i32 4, i32 5, i32 6, i32 7>
define <8 x i16> @short8(<8 x i16> %x, <8 x i16> %m) {
  %r = call <8 x i16> @_Z7shuffleDv8_tS_(<8 x i16> %x, <8 x i16> %m)
  ret <8 x i16> %r
}

; CHECK-LABEL: @sub_group(
; CHECK-NEXT: [[F:%.*]] = bitcast <4 x i8> %c to float
; CHECK-NEXT: [[M:%.*]] = call float @llvm.sarvoth.clper.f32(float [[F]], i32 %l, i32 4)
; CHECK-NEXT: bitcast float [[M]] to <4 x i8>
; CHECK-NEXT: call float @llvm.sarvoth.clper.f32(float %f, i32 %l, i32 4)
; CHECK-NEXT: call float @_Z19zov_sub_group_otherfi(
; GENERIC-LABEL: @sub_group(
; GENERIC-NEXT: call <4 x i8> @_Z21zov_sub_group_shuffleDv4_hi(
define void @sub_group(<4 x i8> %c, float %f, i32 %l) {
  %a = call <4 x i8> @_Z21zov_sub_group_shuffleDv4_hi(<4 x i8> %c, i32 %l)
  %b = call float @_Z21zov_sub_group_shufflefi(float %f, i32 %l)
  %d = call float @_Z19zov_sub_group_otherfi(float %f, i32 %l)
  ret void
}

declare <4 x float> @_Z7shuffleDv4_fDv4_j(<4 x float>, <4 x i32>)
declare <8 x i32> @_Z8shuffle2Dv8_iS_Dv8_j(<8 x i32>, <8 x i32>, <8 x i32>)
declare <2 x float> @_Z7shuffleDv3_fDv2_j(<3 x float>, <2 x i32>)
declare <5 x i32> @_Z7shuffleDv5_iDv5_j(<5 x i32>, <5 x i32>)
declare <16 x i8> @_Z7shuffleDv16_hS_(<16 x i8>, <16 x i8>)
declare <2 x i8> @_Z8shuffle2Dv2_hS_S_(<2 x i8>, <2 x i8>, <2 x i8>)
declare <16 x i16> @_Z8shuffle2Dv16_tS_S_(<16 x i16>, <16 x i16>, <16 x i16>)
declare <4 x i8> @_Z7shuffleDv3_hDv4_h(<3 x i8>, <4 x i8>)
declare <8 x i16> @_Z7shuffleDv8_tS_(<8 x i16>, <8 x i16>)
declare <4 x i8> @_Z21zov_sub_group_shuffleDv4_hi(<4 x i8>, i32)
declare float @_Z21zov_sub_group_shufflefi(float, i32)
declare float @_Z19zov_sub_group_otherfi(float, i32)

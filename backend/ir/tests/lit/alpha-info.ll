; Alpha information: for each render target of the first fragment shader
; that is no pilot and whose current variant flags read 0, where the alpha
; of the blended colour comes from, as i8 tuples of "sarvoth.alpha_info"
; up to the highest target recognised: 1 zero, 2 one, 3 texture (name,
; component), 4 uniform, 5 texture times uniform (uniform name, component,
; texture name, component), 6 the same value as an unrecognised target 0.
; RUN: %opt -enable-new-pm=0 -SarvothAlphaInfo -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -SarvothAlphaInfo -S %s | %opt -enable-new-pm=0 -verify -disable-output
; RUN: %opt -enable-new-pm=0 -SarvothAlphaInfo -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NAME

; NAME: Sarvoth Alpha Channel Information Pass

declare void @llvm.sarvoth.blend.v4f32(<4 x float>, i32)
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare i32 @llvm.sarvoth.get.imagesampler.index(metadata)
declare i32 @llvm.sarvoth.default.uniform.buffer(metadata)
declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)
declare <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32, i32)

; A pilot comes first and is skipped.
define void @pilot() !gles.is_pilot !40 !current_variant_flags !41 {
  call void @llvm.sarvoth.blend.v4f32(<4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, i32 7)
  ret void
}

define void @main(float %u, float %v, <4 x float> %c) !current_variant_flags !41 {
  call void @llvm.sarvoth.blend.v4f32(<4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, i32 0)

  %is = call i32 @llvm.sarvoth.get.imagesampler.index(metadata !20)
  %isz = zext i32 %is to i64
  %ist = trunc i64 %isz to i32
  %ism = and i32 %ist, 65535
  %t = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 6844416, i32 0, i32 %ism)
  %ta = extractelement <4 x float> %t, i32 3
  %c1 = insertelement <4 x float> %c, float %ta, i32 3
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c1, i32 1)

  ; Element 5 of the concatenation: component 1 of the second operand.
  %c2 = shufflevector <4 x float> %c, <4 x float> %t, <4 x i32> <i32 0, i32 1, i32 2, i32 5>
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c2, i32 2)

  %buf = call i32 @llvm.sarvoth.default.uniform.buffer(metadata !30)
  %off = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !30, i32 0)
  %un = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 %buf, i32 %off)
  %prod = fmul <4 x float> %un, %t
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %prod, i32 3)

  ; Target 4 first blends a texture alpha, then the product of two texture
  ; components: the later blend leaves the target unrecognised.
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c1, i32 4)
  %sq = fmul <4 x float> %t, %t
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %sq, i32 4)

  call void @llvm.sarvoth.blend.v4f32(<4 x float> <float 1.0, float 1.0, float 1.0, float -0.0>, i32 5)
  %ua = extractelement <4 x float> %un, i32 2
  %c6 = insertelement <4 x float> %c, float %ua, i32 3
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c6, i32 6)
  ; No render target: ignored.
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c1, i32 9)
  ret void
}

; CHECK:      !sarvoth.alpha_info = !{[[T0:![0-9]+]], [[T1:![0-9]+]], [[T2:![0-9]+]], [[T3:![0-9]+]], [[T4:![0-9]+]], [[T5:![0-9]+]], [[T6:![0-9]+]]}
; CHECK-NOT:  !sarvoth.alpha_info
; CHECK-DAG:  [[T0]] = !{i8 2}
; CHECK-DAG:  [[T1]] = !{i8 3, !"tex", i8 3}
; CHECK-DAG:  [[T2]] = !{i8 3, !"tex", i8 1}
; CHECK-DAG:  [[T3]] = !{i8 5, !"ubo", i8 3, !"tex", i8 3}
; CHECK-DAG:  [[T4]] = !{i8 0}
; CHECK-DAG:  [[T5]] = !{i8 1}
; CHECK-DAG:  [[T6]] = !{i8 4, !"ubo", i8 2}

!40 = !{i1 true}
!41 = !{i32 0}
!21 = !{!"tex", !"qvb2_type", !"qvb2_type(qvb2_tpsa(qvb2_kind = 3))"}
!20 = !{!21}
!30 = !{!"ubo", !"qvb2_type", !"qvb2_type(qvb2_tpge(qvb2_scalar_type = qvb2_float, qvb2_vector_size = 4, qvb2_scalar_size = qvb2_32, qvb2_precision = qvb2_highp, qvb2_stride = 16, qvb2_aux_qualifier = 0x0, qvb2_component = 0))"}

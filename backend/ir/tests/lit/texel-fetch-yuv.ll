; The YUV texel-fetch workaround: on cores with hw_issue_tqax_8343 (tQAx,
; not tWOx) a texel fetch (operation 6, descriptor 548864) from an image
; whose sampler kind is 9 or 89 becomes a 2D sample (operation 7, level of
; detail 4, no indices: 4748304) at ((x + 0.5) / (s0 + 1), (y + 0.5) /
; (s1 + 1)), with (s0, s1) read from the stage's texture-size block at the
; offset of N * 16 plus 16 per image, and the image index moved past the N
; sampler slots. Samplers take slots 0 to 2 here (N = 3); images 0 and 1
; are YUV (an array of YUV samplers), image 2 is a plain sampler, image 3 a
; structure with a kind-89 member.
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothTexelFetchYUV -S %s \
; RUN:   | FileCheck %s
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothTexelFetchYUV -S %s \
; RUN:   | %opt -enable-new-pm=0 -verify -disable-output
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tWOx.r0p0 -SarvothTexelFetchYUV -S %s \
; RUN:   | FileCheck %s --check-prefix=SAME
; RUN: sed -e 's/!"shader_lang", i32 2/!"shader_lang", i32 7/' %s \
; RUN:   | %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothTexelFetchYUV -S \
; RUN:   | FileCheck %s --check-prefix=SAME
; RUN: %opt -enable-new-pm=0 -SarvothTexelFetchYUV -S %s | FileCheck %s --check-prefix=SAME
; RUN: %opt -enable-new-pm=0 -SarvothTexelFetchYUV -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NAME

; NAME: Sarvoth TexelFetchYUV workaround pass

declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare <4 x half> @llvm.sarvoth.texture.conv.v4f16(float, float, i32, i32, i32, ...)
declare void @use(<4 x float>)
declare void @useh(<4 x half>)

; CHECK-LABEL: define void @fetch(
; CHECK-NEXT:    %u = sitofp i32 %x to float
; CHECK-NEXT:    %v = sitofp i32 %y to float
; CHECK-NEXT:    [[BASE:%.*]] = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata [[SIZES:![0-9]+]], i32 48)
; CHECK-NEXT:    [[OFF:%.*]] = add i32 [[BASE]], 16
; CHECK-NEXT:    [[BUF:%.*]] = call i32 @llvm.sarvoth.default.uniform.buffer(metadata [[SIZES]])
; CHECK-NEXT:    [[S16:%.*]] = call <2 x i16> @llvm.sarvoth.ld.iuniform.v2i16(i32 [[BUF]], i32 [[OFF]])
; CHECK-NEXT:    [[S32:%.*]] = zext <2 x i16> [[S16]] to <2 x i32>
; CHECK-NEXT:    [[S1:%.*]] = add <2 x i32> [[S32]], <i32 1, i32 1>
; CHECK-NEXT:    [[SF:%.*]] = sitofp <2 x i32> [[S1]] to <2 x float>
; CHECK-NEXT:    [[R:%.*]] = call <2 x float> @llvm.sarvoth.recip.fast.v2f32(<2 x float> [[SF]])
; CHECK-NEXT:    [[XF:%.*]] = sitofp i32 %x to float
; CHECK-NEXT:    [[XH:%.*]] = fadd float [[XF]], 5.000000e-01
; CHECK-NEXT:    [[RX:%.*]] = extractelement <2 x float> [[R]], i64 0
; CHECK-NEXT:    [[U:%.*]] = fmul float [[XH]], [[RX]]
; CHECK-NEXT:    [[YF:%.*]] = sitofp i32 %y to float
; CHECK-NEXT:    [[YH:%.*]] = fadd float [[YF]], 5.000000e-01
; CHECK-NEXT:    [[RY:%.*]] = extractelement <2 x float> [[R]], i64 1
; CHECK-NEXT:    [[V:%.*]] = fmul float [[YH]], [[RY]]
; CHECK-NEXT:    [[T:%.*]] = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float [[U]], float [[V]], i32 4748304, i32 4, i32 7, i32 0)
; CHECK-NEXT:    call void @use(<4 x float> [[T]])
define void @fetch(i32 %x, i32 %y) {
  %u = sitofp i32 %x to float
  %v = sitofp i32 %y to float
  %t = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 548864, i32 1, i32 7, i32 0)
  call void @use(<4 x float> %t)
  ret void
}

; The image index through a4 when a3 is no constant: image 3, a structure
; member of kind 89; the convergent form, float coordinates kept.
; CHECK-LABEL: define void @fetch_through_a4(
; CHECK:         [[I:%.*]] = add i32 %a3, 3
; CHECK:         mul i32 %a3, 16
; CHECK:         fadd float %xf, 5.000000e-01
; CHECK:         call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float {{%.*}}, float {{%.*}}, i32 4748304, i32 [[I]], i32 %a4, i32 0)
define void @fetch_through_a4(float %xf, float %yf, i32 %a3, i32 %z) {
  %u = fadd float 0.0, %xf
  %v = fadd float 0.0, %yf
  %a4 = add i32 3, %z
  %t = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f16(float %u, float %v, i32 548864, i32 %a3, i32 %a4, i32 0)
  call void @useh(<4 x half> %t)
  ret void
}

; Left alone: a plain image, a sample, five and seven arguments, and a
; coordinate that is no instruction.
; CHECK-LABEL: define void @kept(
; CHECK-NEXT:    %u = sitofp i32 %x to float
; CHECK-NEXT:    %a = call <4 x float> {{.*}}(float %u, float %u, i32 548864, i32 2, i32 0, i32 0)
; CHECK-NEXT:    %b = call <4 x float> {{.*}}(float %u, float %u, i32 6844416, i32 1, i32 0, i32 0)
; CHECK-NEXT:    %c = call <4 x float> {{.*}}(float %u, float %u, i32 548864, i32 1, i32 0)
; CHECK-NEXT:    %d = call <4 x float> {{.*}}(float %u, float %u, i32 548864, i32 1, i32 0, i32 0, i32 0)
; CHECK-NEXT:    %e = call <4 x float> {{.*}}(float %f, float %u, i32 548864, i32 1, i32 0, i32 0)
define void @kept(i32 %x, float %f) {
  %u = sitofp i32 %x to float
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %u, i32 548864, i32 2, i32 0, i32 0)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %u, i32 6844416, i32 1, i32 0, i32 0)
  %c = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %u, i32 548864, i32 1, i32 0)
  %d = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %u, i32 548864, i32 1, i32 0, i32 0, i32 0)
  %e = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %f, float %u, i32 548864, i32 1, i32 0, i32 0)
  call void @use(<4 x float> %a)
  call void @use(<4 x float> %b)
  call void @use(<4 x float> %c)
  call void @use(<4 x float> %d)
  call void @use(<4 x float> %e)
  ret void
}

; CHECK: !sarvoth.tqax.8343.yuv.texel.fetch = !{}
; CHECK: [[SIZES]] = !{!"gl_vesk_TextureSizesFragment"
; SAME-NOT: sarvoth.tqax.8343
; SAME-NOT: ld.iuniform
; SAME-NOT: 4748304

!tu.attribs = !{!0}
!fragment.shaders = !{!1}
!symbols = !{!10, !11, !12, !13}
!sarvoth.set.image.index = !{!20, !21, !22}
!sarvoth.set.sampler.index = !{!23}
!0 = !{!"hwver", i32 0, !"shader_lang", i32 2}
!1 = !{void (i32, i32)* @fetch}
!10 = !{!"gl_vesk_TextureSizesFragment", !"size", i32 256}
!11 = !{!"yuv", !"size", i32 0, !"alignment", i32 0, !"semantics", i32 0, !"qvb2_type", !"qvb2_type(qvb2_tpar(qvb2_array_size = 2, qvb2_type(qvb2_tpsa(qvb2_kind = 9))))"}
!12 = !{!"plain", !"size", i32 0, !"alignment", i32 0, !"semantics", i32 0, !"qvb2_type", !"qvb2_type(qvb2_tpsa(qvb2_kind = 3))"}
!13 = !{!"s", !"size", i32 0, !"alignment", i32 0, !"semantics", i32 0, !"qvb2_type", !"qvb2_type(qvb2_tpst(qvb2_stride = 16, qvb2_nof_members = 1, qvb2_type_name = @S, qvb2_tpse(qvb2_name = @m, qvb2_offset = 0, qvb2_flags = 0x0, qvb2_location = 0, qvb2_semantics = 0, qvb2_type(qvb2_tpsa(qvb2_kind = 89)))))"}
!14 = !{!"samplers", !"size", i32 0}
!20 = !{!30, i32 0}
!21 = !{!31, i32 2}
!22 = !{!32, i32 3}
!23 = !{!33, i32 0}
!30 = !{!11, i32 2}
!31 = !{!12, i32 1}
!32 = !{!13, i32 1}
!33 = !{!14, i32 3}

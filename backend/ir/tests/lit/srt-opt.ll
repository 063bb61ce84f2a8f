; Each function's most used shader-resource-table index per kind becomes its
; default: the lowest index of equal counts, indices above 15 and descriptor
; fields of 16 not counted, attribute 6 with the viewport epilogue, and one
; (sampler, texture) pair where varying-fed lookups take precedence and equal
; indices win a tie. Only cores with shader resource tables (tXEx) get
; defaults, and only while "sarvoth-srt-opt-enable" is on; the pass reports
; the change it makes.
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tXEx.r0p0 -SarvothSRTOpt -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothSRTOpt -S %s \
; RUN:   | FileCheck %s --check-prefix=NONE
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tXEx.r0p0 -sarvoth-srt-opt-enable=false \
; RUN:   -SarvothSRTOpt -S %s | FileCheck %s --check-prefix=NONE
; RUN: %opt -enable-new-pm=0 -SarvothSRTOpt -S %s | FileCheck %s --check-prefix=NONE
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tXEx.r0p0 -SarvothSRTOpt -debug-pass=Executions \
; RUN:   -disable-output %s 2>&1 | FileCheck %s --check-prefix=CHANGED
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothSRTOpt -debug-pass=Executions \
; RUN:   -disable-output %s 2>&1 | FileCheck %s --check-prefix=UNCHANGED

; CHANGED: Made Modification 'SarvothSRTOpt Pass'
; UNCHANGED: Executing Pass 'SarvothSRTOpt Pass'
; UNCHANGED-NOT: Made Modification 'SarvothSRTOpt Pass'
; NONE-NOT: default_

declare float @llvm.sarvoth.ld.attr.dtsel.f32(i32, i32, i32, i32)
declare float @llvm.sarvoth.ld.attr.tex.dtsel.f32(<2 x i16>, <2 x i16>, i32, i32)
declare float @llvm.sarvoth.ld.uniform.dtsel.f32(i32, i32, i32)
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare <4 x float> @llvm.sarvoth.var.tex.v4f32(i32, i32, i64)
declare { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float, float, i32, i64)
declare { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.frag.v4f32.v4f32(float, float, i32, i64)
declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)

; CHECK-LABEL: define void @nothing_counted()
; CHECK-SAME: !default_image_srt [[I0:![0-9]+]] !default_attribute_srt [[I0]] !default_uniform_srt [[I0]] !default_sampler_srt [[I0]] !default_texture_srt [[I0]]
define void @nothing_counted() {
  ret void
}

; Attribute indices 5 and 2 three times each give 2; index 20 and a
; non-constant index are not counted. Images: 9 twice over 4; uniforms 11.
; CHECK-LABEL: define void @most_used(i32 %any)
; CHECK-SAME: !default_image_srt [[I9:![0-9]+]] !default_attribute_srt [[I2:![0-9]+]] !default_uniform_srt [[I11:![0-9]+]] !default_sampler_srt [[I0]] !default_texture_srt [[I0]]
define void @most_used(i32 %any) {
  %a0 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 5)
  %a1 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 2)
  %a2 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 5)
  %a3 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 2)
  %a4 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 5)
  %a5 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 2)
  %a6 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 20)
  %a7 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 20)
  %a8 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 20)
  %a9 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 20)
  %a10 = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 %any)
  %i0 = call float @llvm.sarvoth.ld.attr.tex.dtsel.f32(<2 x i16> zeroinitializer, <2 x i16> zeroinitializer, i32 0, i32 4)
  %i1 = call float @llvm.sarvoth.ld.attr.tex.dtsel.f32(<2 x i16> zeroinitializer, <2 x i16> zeroinitializer, i32 0, i32 9)
  %i2 = call float @llvm.sarvoth.ld.attr.tex.dtsel.f32(<2 x i16> zeroinitializer, <2 x i16> zeroinitializer, i32 0, i32 9)
  %u0 = call float @llvm.sarvoth.ld.uniform.dtsel.f32(i32 0, i32 0, i32 11)
  %u1 = call float @llvm.sarvoth.ld.uniform.dtsel.f32(i32 0, i32 0, i32 16)
  %u2 = call float @llvm.sarvoth.ld.uniform.dtsel.f32(i32 0, i32 0, i32 16)
  ret void
}

; The epilogue makes the attribute default 6 whatever the accesses use.
; CHECK-LABEL: define void @vertex(<4 x float> %p)
; CHECK-SAME: !default_attribute_srt [[I6:![0-9]+]]
define void @vertex(<4 x float> %p) {
  %a = call float @llvm.sarvoth.ld.attr.dtsel.f32(i32 0, i32 0, i32 0, i32 1)
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
  ret void
}

; Pairs are packed as sampler | texture << 6. Three lookups of (2, 3) (194),
; then a varying-fed (1, 1) (65): the varying pair wins at once, and the
; plain (2, 3) lookups after it no longer compete. A sampler field of 16
; (208: (16, 3)) is not counted.
; CHECK-LABEL: define void @varying_first(float %x)
; CHECK-SAME: !default_sampler_srt [[I1:![0-9]+]] !default_texture_srt [[I1]]
define void @varying_first(float %x) {
  %t0 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 194, i32 0, i32 0)
  %t1 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 194, i32 0, i32 0)
  %t2 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 194, i32 0, i32 0)
  %v = call <4 x float> @llvm.sarvoth.var.tex.v4f32(i32 0, i32 0, i64 65)
  %t3 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 194, i32 0, i32 0)
  %t4 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 208, i32 0, i32 0)
  ret void
}

; Equal counts: (4, 7) (452) then (5, 5) (325) gives (5, 5); (5, 5) then
; (4, 7) keeps (5, 5); (2, 3) then (4, 7) keeps (2, 3).
; CHECK-LABEL: define void @diagonal_later(float %x)
; CHECK-SAME: !default_sampler_srt [[I5:![0-9]+]] !default_texture_srt [[I5]]
define void @diagonal_later(float %x) {
  %t0 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 452, i32 0, i32 0)
  %t1 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 325, i32 0, i32 0)
  ret void
}
; CHECK-LABEL: define void @diagonal_first(float %x)
; CHECK-SAME: !default_sampler_srt [[I5]] !default_texture_srt [[I5]]
define void @diagonal_first(float %x) {
  %t0 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 325, i32 0, i32 0)
  %t1 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 452, i32 0, i32 0)
  ret void
}
; CHECK-LABEL: define void @first_stays(float %x)
; CHECK-SAME: !default_sampler_srt [[I2]] !default_texture_srt [[I3:![0-9]+]]
define void @first_stays(float %x) {
  %t0 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 194, i32 0, i32 0)
  %t1 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 452, i32 0, i32 0)
  ret void
}

; Dual lookups count the pair of their packed descriptor (argument 3), not
; of their dual word: two of (2, 3) beat one plain (5, 5), and three with a
; sampler field of 16 (208) are not counted.
; CHECK-LABEL: define void @dual_lookups(float %x)
; CHECK-SAME: !default_sampler_srt [[I2]] !default_texture_srt [[I3]]
define void @dual_lookups(float %x) {
  %d0 = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %x, i32 -101711548, i64 194)
  %d1 = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.frag.v4f32.v4f32(float %x, float %x, i32 -101711548, i64 194)
  %d2 = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %x, i32 -101711548, i64 208)
  %d3 = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %x, i32 -101711548, i64 208)
  %d4 = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %x, i32 -101711548, i64 208)
  %t0 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 325, i32 0, i32 0)
  ret void
}

; CHECK-DAG: [[I0]] = !{i32 0}
; CHECK-DAG: [[I1]] = !{i32 1}
; CHECK-DAG: [[I2]] = !{i32 2}
; CHECK-DAG: [[I3]] = !{i32 3}
; CHECK-DAG: [[I5]] = !{i32 5}
; CHECK-DAG: [[I6]] = !{i32 6}
; CHECK-DAG: [[I9]] = !{i32 9}
; CHECK-DAG: [[I11]] = !{i32 11}

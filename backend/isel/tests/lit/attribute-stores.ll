; An attribute's address computation gives the address's two words and the
; conversion word in a 96-bit register, its element format in the
; destination word (the format's place in its family at bit 9 of the word,
; shifted by 4: f16 0, f32 8192, s32 32768, u32 57344, auto 65536); the
; texture forms take two coordinate pairs. A converting store takes the value
; in the form of its width, then the three words; where the width leaves the
; lane count open the destination word names it (v2 65536, v4 196608), the
; others keep the placeholder.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

declare <3 x i32> @llvm.sarvoth.lea.attr.tex.f32(<2 x i16>, <2 x i16>, i32)
declare <3 x i32> @llvm.sarvoth.lea.sattr.tex.i32(<2 x i16>, <2 x i16>, i32)
declare <3 x i32> @llvm.sarvoth.lea.uattr.tex.i32(<2 x i16>, <2 x i16>, i32)
declare <3 x i32> @llvm.sarvoth.lea.attr.f16(i32, i32, i32)
declare <3 x i32> @llvm.sarvoth.lea.attr.auto(i32, i32, i32)
declare void @llvm.sarvoth.st.cvt.v4f32(<4 x float>, <3 x i32>)
declare void @llvm.sarvoth.st.cvt.v4i32(<4 x i32>, <3 x i32>)
declare void @llvm.sarvoth.st.cvt.v4f16(<4 x half>, <3 x i32>)
declare void @llvm.sarvoth.st.cvt.v2i32(<2 x i32>, <3 x i32>)
declare void @llvm.sarvoth.st.cvt.f32(float, <3 x i32>)

; CHECK-LABEL: name: image_writes
; CHECK: gp96regs = ADD_LEA_ATTR_TEX_RRR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 8192
; CHECK: ADD_ST_CVT_CO_i128_RRRR %{{[0-9]+}}, 1073741824, {{(killed )?}}%{{[0-9]+}}, 1073741824, {{(killed )?}}%{{[0-9]+}}, 1073741824, {{(killed )?}}%{{[0-9]+}}, 1073741824, 1073741824 ::
; CHECK: ADD_LEA_ATTR_TEX_RRR {{.*}}, 32768
; CHECK: ADD_ST_CVT_CO_i128_RRRR
; CHECK: ADD_LEA_ATTR_TEX_RRR {{.*}}, 57344
; CHECK: ADD_ST_CVT_CO_i64_RRRR {{.*}}, 196608 ::
; CHECK: ADD_ST_CVT_CO_i64_RRRR {{.*}}, 65536 ::
; CHECK: ADD_ST_CVT_CO_i32_RRRR {{.*}}, 1073741824, 1073741824 ::
define void @image_writes(<2 x i16> %xy, <2 x i16> %z, i32 %index, <4 x float> %f, <4 x i32> %i, <4 x half> %h,
                          <2 x i32> %p, float %s) {
  %a = call <3 x i32> @llvm.sarvoth.lea.attr.tex.f32(<2 x i16> %xy, <2 x i16> %z, i32 %index)
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %f, <3 x i32> %a)
  %b = call <3 x i32> @llvm.sarvoth.lea.sattr.tex.i32(<2 x i16> %xy, <2 x i16> %z, i32 %index)
  call void @llvm.sarvoth.st.cvt.v4i32(<4 x i32> %i, <3 x i32> %b)
  %c = call <3 x i32> @llvm.sarvoth.lea.uattr.tex.i32(<2 x i16> %xy, <2 x i16> %z, i32 %index)
  call void @llvm.sarvoth.st.cvt.v4f16(<4 x half> %h, <3 x i32> %c)
  call void @llvm.sarvoth.st.cvt.v2i32(<2 x i32> %p, <3 x i32> %c)
  call void @llvm.sarvoth.st.cvt.f32(float %s, <3 x i32> %c)
  ret void
}

; The forms on two words.
; CHECK-LABEL: name: buffer_attributes
; CHECK: ADD_LEA_ATTR_CO_RRR {{.*}}, 0{{$}}
; CHECK: ADD_LEA_ATTR_CO_RRR {{.*}}, 65536{{$}}
define <3 x i32> @buffer_attributes(i32 %a, i32 %b, i32 %index) {
  %x = call <3 x i32> @llvm.sarvoth.lea.attr.f16(i32 %a, i32 %b, i32 %index)
  %y = call <3 x i32> @llvm.sarvoth.lea.attr.auto(i32 %a, i32 %b, i32 %index)
  %s = add <3 x i32> %x, %y
  ret <3 x i32> %s
}

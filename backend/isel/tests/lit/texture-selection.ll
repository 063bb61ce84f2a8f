; Texture nodes as texture instructions: the general calls by result width
; (the converting form where the descriptor takes derivatives), the staged
; values as one tuple as wide as the result (five to seven through a
; pseudo-instruction that gathers them), and the simple samples with
; their skip and level of detail in the destination word.
; RUN: %llc -march=sarvoth -mcpu=tQAx -stop-after=finalize-isel -verify-machineinstrs %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -stop-after=finalize-isel -verify-machineinstrs %s -o - | FileCheck %s

; No staged value: the descriptor word (0xF000001C) is the third source, an
; immediate; a four-component result is the 128-bit form.
; CHECK-LABEL: name: none
; CHECK: %{{[0-9]+}}:gp128regs = ADD_TEXC_NOCONV_i128_RRR %0, [[PH:1073741824]], %1, [[PH]], -268435428, [[PH]], [[PH]]
define void @none(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 0, i32 1, i32 1)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; A scalar result reads one register (0x10000A83).
; CHECK-LABEL: name: none_scalar
; CHECK: %{{[0-9]+}}:gpregs = ADD_TEXC_NOCONV_i32_RRR %0, [[PH]], %1, [[PH]], 268438147, [[PH]], [[PH]]
define void @none_scalar(float %s, float %t, float addrspace(1)* %p) {
  %r = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %s, float %t, i32 0, i32 3, i32 40)
  store float %r, float addrspace(1)* %p
  ret void
}

; Operation 5 with the index pair of bit 11 takes derivatives across the
; quad: the converting, convergent form.
; CHECK-LABEL: name: conv
; CHECK: %{{[0-9]+}}:gp128regs = ADD_TEXC_CONV_i128_RRR %0, [[PH]], %1, [[PH]], -268412285, [[PH]], [[PH]]
define void @conv(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 20480, i32 3, i32 40)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; One staged value (the index B) in a two-component call: the tuple and the
; result are two registers.
; CHECK-LABEL: name: one
; CHECK: %{{[0-9]+}}:gp64regs = ADD_TEXC_ARG_NOCONV_i64_RRRR %0, [[PH]], %1, [[PH]], 805306701, [[PH]], killed %{{[0-9]+}}, [[PH]], [[PH]]
define void @one(float %s, float %t, i32 %b, <2 x float> addrspace(1)* %p) {
  %r = call <2 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v2f32(float %s, float %t, i32 0, i32 20, i32 %b)
  store <2 x float> %r, <2 x float> addrspace(1)* %p
  ret void
}

; Two staged values in a four-component call: a four-register tuple whose
; first two registers they are.
; CHECK-LABEL: name: two
; CHECK: [[U:%[0-9]+]]:gp128regs = INSERT_SUBREG %{{[0-9]+}}, %2, %subreg.subreg_0
; CHECK: [[T:%[0-9]+]]:gp128regs = INSERT_SUBREG [[U]], %3, %subreg.subreg_1
; CHECK: %{{[0-9]+}}:gp128regs = ADD_TEXC_ARG_NOCONV_i128_RRRR %0, [[PH]], %1, [[PH]], -268435428, [[PH]], killed [[T]], [[PH]], [[PH]]
define void @two(float %s, float %t, float %u, float %v, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 0, i32 1, i32 1, float %u, float %v)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; Three staged values and a v4f16 result: three registers, of which the
; result takes the first two.
; CHECK-LABEL: name: three_half
; CHECK: [[R:%[0-9]+]]:gp96regs = ADD_TEXC_ARG_NOCONV_i96_RRRR %0, [[PH]], %1, [[PH]], -268435428, [[PH]], killed %{{[0-9]+}}, [[PH]], [[PH]]
; CHECK-DAG: COPY [[R]].subreg_0
; CHECK-DAG: COPY [[R]].subreg_1
define void @three_half(float %s, float %t, float %u, float %v, float %w, <4 x half> addrspace(1)* %p) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %s, float %t, i32 0, i32 1, i32 1, float %u, float %v, float %w)
  store <4 x half> %r, <4 x half> addrspace(1)* %p
  ret void
}

; A 2D sample of a computed level of detail: the indices are immediates and
; the destination word holds computed_lod (0) and no skip.
; CHECK-LABEL: name: sample_lod
; CHECK: %{{[0-9]+}}:gp128regs = ADD_TEXS_2D_LOD_v4f32_RRII %0, [[PH]], %1, [[PH]], 1, [[PH]], 2, [[PH]], 0{{$}}
define void @sample_lod(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 7892992, i32 1, i32 2)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; Bit 28 of the control word: skip (bit 48 of the word, 52 of the operand).
; CHECK-LABEL: name: sample_lod_skip
; CHECK: ADD_TEXS_2D_LOD_v4f32_RRII %0, [[PH]], %1, [[PH]], 1, [[PH]], 2, [[PH]], 4503599627370496{{$}}
define void @sample_lod_skip(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 276328448, i32 1, i32 2)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; Level of detail zero, half results: zero_lod (bit 49 of the word).
; CHECK-LABEL: name: sample_nolod
; CHECK: %{{[0-9]+}}:gp64regs = ADD_TEXS_2D_NOLOD_v4f16_RRII %0, [[PH]], %1, [[PH]], 7, [[PH]], 7, [[PH]], 9007199254740992{{$}}
define void @sample_nolod(float %s, float %t, <4 x half> addrspace(1)* %p) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %s, float %t, i32 6844416, i32 7, i32 7)
  store <4 x half> %r, <4 x half> addrspace(1)* %p
  ret void
}

; A cube sample reads the third coordinate as its third source.
; CHECK-LABEL: name: cube
; CHECK: %{{[0-9]+}}:gp128regs = ADD_TEXS_CUBE_f32_RRRII %0, [[PH]], %1, [[PH]], %2, [[PH]], 3, [[PH]], 0, [[PH]], 0{{$}}
define void @cube(float %s, float %t, float %r3, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 7368704, i32 3, i32 0, float %r3)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; CHECK-LABEL: name: cube_skip
; CHECK: %{{[0-9]+}}:gp64regs = ADD_TEXS_CUBE_f16_RRRII %0, [[PH]], %1, [[PH]], %2, [[PH]], 3, [[PH]], 0, [[PH]], 4503599627370496{{$}}
define void @cube_skip(float %s, float %t, float %r3, <4 x half> addrspace(1)* %p) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %s, float %t, i32 275804160, i32 3, i32 0, float %r3)
  store <4 x half> %r, <4 x half> addrspace(1)* %p
  ret void
}

; Five staged values, one of them an integer: each is a word of a five-register
; tuple, and the instruction's result is that tuple, whose first four
; registers are the call's value.
; CHECK-LABEL: name: five
; CHECK: [[F:%[0-9]+]]:gp160regs = INSERT_SUBREG %{{[0-9]+}}, %6, %subreg.subreg_4
; CHECK: [[R:%[0-9]+]]:gp160regs{{[a-z_0-9]*}} = ADD_TEXC_ARG_NOCONV_i160_RRIR %0, 0, %1, 0, -268435428, 0, [[F]], 0, 0
; CHECK: COPY [[R]].subreg_0_subreg_1_subreg_2_subreg_3
define void @five(float %s, float %t, float %a, float %b, float %c, float %d, i32 %e, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 0, i32 1, i32 1, float %a, float %b, float %c, float %d, i32 %e)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; Seven: five values and both indices (0x3000000F, both passed).
; CHECK-LABEL: name: seven
; CHECK: [[S:%[0-9]+]]:gp224regs = INSERT_SUBREG %{{[0-9]+}}, %8, %subreg.subreg_6
; CHECK: [[R:%[0-9]+]]:gp224regs{{[a-z_0-9]*}} = ADD_TEXC_ARG_NOCONV_i224_RRIR %0, 0, %1, 0, 805306383, 0, [[S]], 0, 0
; CHECK: COPY [[R]].subreg_0_subreg_1
define void @seven(float %s, float %t, float %a, float %b, float %c, float %d, float %e, i32 %i, i32 %j, <2 x float> addrspace(1)* %p) {
  %r = call <2 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v2f32(float %s, float %t, i32 0, i32 %i, i32 %j, float %a, float %b, float %c, float %d, float %e)
  store <2 x float> %r, <2 x float> addrspace(1)* %p
  ret void
}

; A texture call whose declaration does not say it reads no memory carries a
; chain; it reads as the chainless call.
; CHECK-LABEL: name: chained
; CHECK: %{{[0-9]+}}:gp128regs = ADD_TEXC_NOCONV_i128_RRR %0, [[PH]], %1, [[PH]], -268435428, [[PH]], [[PH]]
define void @chained(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f32(float %s, float %t, i32 0, i32 1, i32 1)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...) readnone
declare <4 x half> @llvm.sarvoth.texture.v4f16(float, float, i32, i32, i32, ...) readnone
declare <2 x float> @llvm.sarvoth.texture.v2f32(float, float, i32, i32, i32, ...) readnone
declare float @llvm.sarvoth.texture.f32(float, float, i32, i32, i32, ...) readnone
declare <4 x float> @llvm.sarvoth.texture.conv.v4f32(float, float, i32, i32, i32, ...)

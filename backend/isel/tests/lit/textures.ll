; Texture calls become texture nodes: the descriptor word (the control
; word's fields, bit 23 clear, the write mask in bits 28-31 and the index
; encoding in bits 0-11), the staged values and the control word; samples
; that fit become the simple forms (texture-selection.ll selects them).
; The refused calls are reported and selection finishes.
; RUN: not %llc -march=sarvoth -mcpu=tQAx -stop-after=finalize-isel -verify-machineinstrs -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -stop-after=finalize-isel -verify-machineinstrs -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s

; Both indices 1: bits 0-11 are 1 << 4 | 12 (0x1C), no staged value; a
; four-component result writes mask 15 (0xF000001C).
; CHECK-LABEL: === entering preprocessing: index_same ===
; CHECK: v4f32 = TEXC {{.*}}, Constant:i32<-268435428>, Constant:i32<0>{{$}}
define void @index_same(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 0, i32 1, i32 1)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; A = 3 and B = 40: bit 11, 40 in bits 4-10, 3 in bits 0-3 (0xA83); a
; scalar result writes mask 1 (0x10000A83).
; CHECK-LABEL: === entering preprocessing: index_pair ===
; CHECK: f32 = TEXC {{.*}}, Constant:i32<268438147>, Constant:i32<0>{{$}}
define void @index_pair(float %s, float %t, float addrspace(1)* %p) {
  %r = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %s, float %t, i32 0, i32 3, i32 40)
  store float %r, float addrspace(1)* %p
  ret void
}

; B a value and A = 20: 20 << 4 | 13 (0x14D) and B the one staged value; a
; two-component result writes mask 3 (0x3000014D).
; CHECK-LABEL: === entering preprocessing: index_value ===
; CHECK: [[B:0x[0-9a-f]+]]: i32,ch = CopyFromReg {{.*}}, Register:i32 %2
; CHECK: v2f32 = TEXC1 {{.*}}, Constant:i32<805306701>, [[B]], Constant:i32<0>{{$}}
define void @index_value(float %s, float %t, i32 %b, <2 x float> addrspace(1)* %p) {
  %r = call <2 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v2f32(float %s, float %t, i32 0, i32 20, i32 %b)
  store <2 x float> %r, <2 x float> addrspace(1)* %p
  ret void
}

; Bit 23 of the descriptor is clear whatever the control word holds, and the
; control word's bits 0-11 travel only in its own operand: 0x0F800ABC gives
; 0xFF00001C.
; CHECK-LABEL: === entering preprocessing: bit23 ===
; CHECK: v4f32 = TEXC {{.*}}, Constant:i32<-16777188>, Constant:i32<260049596>{{$}}
define void @bit23(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 260049596, i32 1, i32 1)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; Five staged values: the untyped tuple of TEXC5 (printed without a name)
; and its first 128 bits (subreg_0_subreg_1_subreg_2_subreg_3, index 12).
; CHECK-LABEL: === entering preprocessing: five ===
; CHECK: [[T:0x[0-9a-f]+]]: Untyped = UNKNOWN TARGET NODE {{.*}}, Constant:i32<-268435428>, {{0x[0-9a-f]+, 0x[0-9a-f]+, 0x[0-9a-f]+, 0x[0-9a-f]+, 0x[0-9a-f]+}}, Constant:i32<0>{{$}}
; CHECK: v4f32 = EXTRACT_REGISTER [[T]], TargetConstant:i32<12>
define void @five(float %s, float %t, float %a, float %b, float %c, float %d, float %e, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 0, i32 1, i32 1, float %a, float %b, float %c, float %d, float %e)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; A cube sample with index 4 is a general call (0x707000 with mask 15 and
; A = 4, B = 3: 0xF0707834); its layout carries the last operand's top
; three bits in operand 1's (mask 0xE0000000), and that operand is staged
; no more.
; CHECK-LABEL: === entering preprocessing: cube_general ===
; CHECK: i32 = llvm.sarvoth.bitselect {{.*}}, Constant:i32<-536870912>
; CHECK: v4f32 = TEXC {{.*}}, Constant:i32<-261064652>, Constant:i32<7368704>{{$}}
define void @cube_general(float %s, float %t, float %r3, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 7368704, i32 4, i32 3, float %r3)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; W[12:14] = 6 and W[20:22] = 1 (0x106000): the last operand's top three
; bits are the upper half of the first staged value, which is the only one.
; CHECK-LABEL: === entering preprocessing: coord ===
; CHECK: i32 = srl {{.*}}, Constant:i32<29>
; CHECK: v2i16 = BUILD_VECTOR
; CHECK: v4f32 = TEXC1 {{.*}}, Constant:i32<-267362276>, {{0x[0-9a-f]+}}, Constant:i32<1073152>{{$}}
define void @coord(float %s, float %t, i32 %c, i32 %l, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 1073152, i32 1, i32 1, i32 %c, i32 %l)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; Simple forms: a 2D sample (W[12:14] = 7, W[18:19] = 2, W[20:22] = 7,
; 0x787000) with both indices 7, the control word as an i64 constant.
; CHECK-LABEL: === entering preprocessing: two_d ===
; CHECK: v4f32 = TEXS_2D {{.*}}, Constant:i32<7>, Constant:i32<7>, Constant:i64<7892992>
define void @two_d(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 7892992, i32 7, i32 7)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; Index 8 does not fit: a general call.
; CHECK-LABEL: === entering preprocessing: two_d_index8 ===
; CHECK: v4f32 = TEXC
define void @two_d_index8(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 7892992, i32 8, i32 7)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; A two-component result never is simple.
; CHECK-LABEL: === entering preprocessing: two_d_pair ===
; CHECK: v2f32 = TEXC
define void @two_d_pair(float %s, float %t, <2 x float> addrspace(1)* %p) {
  %r = call <2 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v2f32(float %s, float %t, i32 7892992, i32 7, i32 7)
  store <2 x float> %r, <2 x float> addrspace(1)* %p
  ret void
}

; W[20:22] = 6: without level of detail, half-float results too.
; CHECK-LABEL: === entering preprocessing: two_d_nolod ===
; CHECK: v4f16 = TEXS_2D_NOLOD {{.*}}, Constant:i32<0>, Constant:i32<2>, Constant:i64<6844416>
define void @two_d_nolod(float %s, float %t, <4 x half> addrspace(1)* %p) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f16(float %s, float %t, i32 6844416, i32 0, i32 2)
  store <4 x half> %r, <4 x half> addrspace(1)* %p
  ret void
}

; W[24:27] = 4 qualifies, 2 does not.
; CHECK-LABEL: === entering preprocessing: two_d_w4 ===
; CHECK: v4f32 = TEXS_2D {{.*}}, Constant:i64<75001856>
define void @two_d_w4(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 75001856, i32 7, i32 7)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; CHECK-LABEL: === entering preprocessing: two_d_w2 ===
; CHECK: v4f32 = TEXC {{.*}}, Constant:i32<41447424>{{$}}
define void @two_d_w2(float %s, float %t, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 41447424, i32 7, i32 7)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; A cube sample with both indices 3: the third coordinate as f32.
; CHECK-LABEL: === entering preprocessing: cube ===
; CHECK: [[Q:0x[0-9a-f]+]]: f32,ch = CopyFromReg {{.*}}, Register:f32 %2
; CHECK: v4f32 = TEXS_CUBE {{0x[0-9a-f]+}}, {{0x[0-9a-f]+}}, [[Q]], Constant:i32<3>, Constant:i32<3>, Constant:i64<7368704>
define void @cube(float %s, float %t, float %q, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 7368704, i32 3, i32 3, float %q)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; Six values and both indices passed are eight staged values: refused.
; CHECK: error: too_many: llvm.sarvoth.texture: 8 staged values; a texture instruction takes at most 7
define void @too_many(float %s, float %t, float %a, i32 %b, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 0, i32 200, i32 %b, float %a, float %a, float %a, float %a, float %a, float %a)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

; CHECK: error: control: llvm.sarvoth.texture: operand 3 must be a constant
define void @control(float %s, float %t, i32 %w, <4 x float> addrspace(1)* %p) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %s, float %t, i32 %w, i32 1, i32 1)
  store <4 x float> %r, <4 x float> addrspace(1)* %p
  ret void
}

declare <2 x float> @llvm.sarvoth.texture.v2f32(float, float, i32, i32, i32, ...) readnone
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...) readnone
declare <4 x half> @llvm.sarvoth.texture.conv.v4f16(float, float, i32, i32, i32, ...) convergent readnone
declare float @llvm.sarvoth.texture.f32(float, float, i32, i32, i32, ...) readnone

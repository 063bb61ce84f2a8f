; The range intrinsics the cores have no instruction for are comparisons and
; selects: the unsigned maximum is one select on the compared values (uge),
; a byte clamp is bounded as 32 bits (the bytes zero-extended), a packed
; minimum lane by lane. The signed 32-bit maximum keeps its three-source
; form; a float clamp is the float minimum of the float maximum. A float to
; integer conversion names its rounding in the destination word: round_zero
; 640 (5 at bit 7, shifted left by 4), round_up 512; to nearest even is the
; conversion's own. A core without the FMA unit's conversions (tWOx) rounds
; to an integer by the mode first and converts on the add unit, whose signed
; conversion rounds to nearest even; its unsigned one takes the mode itself.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - \
; RUN:   | FileCheck --check-prefixes=CHECK,FMA %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - \
; RUN:   | FileCheck --check-prefixes=CHECK,ADD %s

; CHECK-LABEL: name: maxu
; CHECK:       FMA_CSEL_u32_RRRR %0, 1073741824, %1, 1073741824, %0, 1073741824, %1, 1073741824, 393216
define i32 @maxu(i32 %a, i32 %b) {
  %r = call i32 @llvm.sarvoth.maxu.i32(i32 %a, i32 %b)
  ret i32 %r
}

; CHECK-LABEL: name: clampu
; CHECK-COUNT-2: FMA_AND_i32_RI {{.*}}, 255,
; CHECK:         [[LOW:%[0-9]+]]:gpregs = FMA_CSEL_u32_RRRR {{.*}}, 393216
; CHECK:         FMA_AND_i32_RI {{.*}}, 255,
; CHECK:         FMA_CSEL_u32_RRRR [[LOW]], {{.*}}, 262144
; CHECK-NOT:     PSEUDO_CALL
define i8 @clampu(i8 %x, i8 %lo, i8 %hi) {
  %r = call i8 @llvm.sarvoth.clampu.i8.i8.i8(i8 %x, i8 %lo, i8 %hi)
  ret i8 %r
}

; CHECK-LABEL: name: mins
; CHECK-COUNT-2: FMA_CSEL_s32_RRRR
; CHECK:         FMA_MKVEC_v2i16_RR
define <2 x i16> @mins(<2 x i16> %a, <2 x i16> %b) {
  %r = call <2 x i16> @llvm.sarvoth.mins.v2i16(<2 x i16> %a, <2 x i16> %b)
  ret <2 x i16> %r
}

; CHECK-LABEL: name: maxs
; CHECK:       FMA_IMAX3_s32_RRR %0, 1073741824, %1, 1073741824, %1, 1073741824, 1073741824
define i32 @maxs(i32 %a, i32 %b) {
  %r = call i32 @llvm.sarvoth.maxs.i32(i32 %a, i32 %b)
  ret i32 %r
}

; CHECK-LABEL: name: fclamp
; CHECK:       [[MAX:%[0-9]+]]:gpregs = FMA_FMAX_f32_RR %0, 1073741824, %1, 1073741824, 1073741824
; CHECK:       FMA_FMIN_f32_RR killed [[MAX]], 1073741824, %2, 1073741824, 1073741824
define float @fclamp(float %x, float %lo, float %hi) {
  %r = call float @llvm.sarvoth.fclamp.f32.f32.f32(float %x, float %lo, float %hi)
  ret float %r
}

; CHECK-LABEL: name: to_zero
; FMA:         FMA_F32_TO_S32_R %0, 1073741824, 640
; ADD:         [[R:%[0-9]+]]:gpregs = FMA_FROUND_f32_R %0, 1073741824, 640
; ADD:         ADD_F32_TO_S32_R killed [[R]], 1073741824, 1073741824
define i32 @to_zero(float %x) {
  %r = call i32 @llvm.sarvoth.fptosi.tz.i32.f32(float %x)
  ret i32 %r
}

; CHECK-LABEL: name: up
; FMA:         FMA_F32_TO_U32_R %0, 1073741824, 512
; ADD:         ADD_F32_TO_U32_R %0, 1073741824, 512
define i32 @up(float %x) {
  %r = call i32 @llvm.sarvoth.fptoui.up.i32.f32(float %x)
  ret i32 %r
}

; CHECK-LABEL: name: even
; FMA:         FMA_F32_TO_S32_R %0, 1073741824, 1073741824
; ADD:         ADD_F32_TO_S32_R %0, 1073741824, 1073741824
; ADD-NOT:     FROUND
define i32 @even(float %x) {
  %r = call i32 @llvm.sarvoth.fptosi.te.i32.f32(float %x)
  ret i32 %r
}

; A float to a half float: the pair conversion of the value twice, the
; rounding in its word (round_zero 5 at bit 6: 5120).
; CHECK-LABEL: name: half_to_zero
; CHECK:       FMA_V2F32_TO_V2F16_RR %0, 1073741824, %0, 1073741824, 5120
define half @half_to_zero(float %x) {
  %r = call half @llvm.sarvoth.fptrunc.tz.f16.f32(float %x)
  ret half %r
}

declare half @llvm.sarvoth.fptrunc.tz.f16.f32(float) #0
declare i32 @llvm.sarvoth.maxu.i32(i32, i32) #0
declare i8 @llvm.sarvoth.clampu.i8.i8.i8(i8, i8, i8) #0
declare <2 x i16> @llvm.sarvoth.mins.v2i16(<2 x i16>, <2 x i16>) #0
declare i32 @llvm.sarvoth.maxs.i32(i32, i32) #0
declare float @llvm.sarvoth.fclamp.f32.f32.f32(float, float, float) #0
declare i32 @llvm.sarvoth.fptosi.tz.i32.f32(float) #0
declare i32 @llvm.sarvoth.fptoui.up.i32.f32(float) #0
declare i32 @llvm.sarvoth.fptosi.te.i32.f32(float) #0

attributes #0 = { nounwind readnone }

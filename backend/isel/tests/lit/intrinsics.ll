; GPU intrinsics by family, checked before the custom inserter expands the
; pseudo-instructions. Uniform loads read (buffer, offset) as the high and
; low words of an address in the uniform segment: 3072 is "uniform" (3 at
; bit 6, shifted left by 4).
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: clz_m1_u32
; CHECK: FMA_CLZ_u32_R %0, 1073741824, 1073741824
define i32 @clz_m1_u32(i32 %a) {
  %r = call i32 @llvm.sarvoth.clz.m1.i32(i32 %a)
  ret i32 %r
}

; CHECK-LABEL: name: clz_m1_u64
; CHECK: PSEUDO_CLZ_M_u64_R %0, 1073741824, 1073741824
define i64 @clz_m1_u64(i64 %a) {
  %r = call i64 @llvm.sarvoth.clz.m1.i64(i64 %a)
  ret i64 %r
}

; CHECK-LABEL: name: uniform_word
; CHECK-DAG: %[[BUFFER:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK-DAG: %[[OFFSET:[0-9]+]]:gpregs = FMA_MOV_i32_I 104,
; CHECK: gpregs = ADD_LOAD_i32_RR killed %[[OFFSET]], 1073741824, killed %[[BUFFER]], 1073741824, 3072
define i32 @uniform_word() {
  %r = call i32 @llvm.sarvoth.ld.iuniform.i32(i32 0, i32 104)
  ret i32 %r
}

; CHECK-LABEL: name: uniform_vector
; CHECK: gp128regs = ADD_LOAD_i128_RR {{.*}}, 3072
define <4 x float> @uniform_vector() {
  %r = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 2, i32 16)
  ret <4 x float> %r
}

; CHECK-LABEL: name: legacy_uniform_byte
; CHECK: gpregs = ADD_LOAD_i8_RR {{.*}}, 3072
define i8 @legacy_uniform_byte() {
  %r = call i8 @llvm.sarvoth.legacy.ld.uniform8(i32 1, i32 3)
  ret i8 %r
}

; CHECK-LABEL: name: cycles
; CHECK: gp64regs = ADD_LD_GCLK_u64 1073741824
define i64 @cycles() {
  %r = call i64 @llvm.sarvoth.cycle.counter()
  ret i64 %r
}

; CHECK-LABEL: name: barrier
; CHECK: ADD_BARRIER 1073741824
define void @barrier() {
  call void @llvm.sarvoth.barrier()
  ret void
}

; CHECK-LABEL: name: trap
; CHECK: %[[CODE:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK: ADD_KABOOM_R killed %[[CODE]], 1073741824, 1073741824
define void @trap() {
  call void @llvm.trap()
  ret void
}

; The saturation and the rounding mode are destination codes: sat is 1024
; (1 at bit 6), round_up 512 (4 at bit 3).
; CHECK-LABEL: name: add_sat
; CHECK: FMA_IADD_s32_RR %0, 1073741824, %1, 1073741824, 1024
; CHECK-LABEL: name: ceil
; CHECK: FMA_FROUND_f32_R %0, 1073741824, 512
define i32 @add_sat(i32 %a, i32 %b) {
  %r = call i32 @llvm.sarvoth.add.sats.i32(i32 %a, i32 %b)
  ret i32 %r
}
define float @ceil(float %a) {
  %r = call float @llvm.sarvoth.legacy.ceilf(float %a)
  ret float %r
}

; CHECK-LABEL: name: exp
; CHECK: PSEUDO_FEXP_R %0, 1073741824, 1073741824
define float @exp(float %a) {
  %r = call float @llvm.sarvoth.exp.f32(float %a)
  ret float %r
}

; CHECK-LABEL: name: fma_down
; CHECK: FMA_FMA_f32_RRR %0, 1073741824, %1, 1073741824, %2, 1073741824, {{[0-9]+}}
define float @fma_down(float %a, float %b, float %c) {
  %r = call float @llvm.sarvoth.fma.round.down.f32(float %a, float %b, float %c)
  ret float %r
}

declare i32 @llvm.sarvoth.clz.m1.i32(i32) #0
declare i64 @llvm.sarvoth.clz.m1.i64(i64) #0
declare i32 @llvm.sarvoth.ld.iuniform.i32(i32, i32) #0
declare <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32, i32) #0
declare i8 @llvm.sarvoth.legacy.ld.uniform8(i32, i32) #0
declare i64 @llvm.sarvoth.cycle.counter()
declare void @llvm.sarvoth.barrier()
declare void @llvm.trap()
declare i32 @llvm.sarvoth.add.sats.i32(i32, i32) #0
declare float @llvm.sarvoth.legacy.ceilf(float) #0
declare float @llvm.sarvoth.exp.f32(float) #0
declare float @llvm.sarvoth.fma.round.down.f32(float, float, float) #0
attributes #0 = { nounwind readnone }

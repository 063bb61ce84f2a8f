; Integer built-ins on the GPU triples; clamp, max, min and the signed abs stay calls everywhere.
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: %opt_passes -vesk-set-triple -vesk-triple=opencl64 -vesk-rewrite-trivial-bifs -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GENERIC

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK-LABEL: @multiply_high(
; GPU-NEXT: [[A:%.*]] = sext i32 %a to i64
; GPU-NEXT: [[B:%.*]] = sext i32 %b to i64
; GPU-NEXT: [[P:%.*]] = mul i64 [[A]], [[B]]
; GPU-NEXT: [[H:%.*]] = bitcast i64 [[P]] to <2 x i32>
; GPU-NEXT: [[L:%.*]] = shufflevector <2 x i32> [[H]], <2 x i32> undef, <1 x i32> <i32 1>
; GPU-NEXT: [[R:%.*]] = bitcast <1 x i32> [[L]] to i32
; GPU-NEXT: [[C:%.*]] = zext <16 x i8> %c to <16 x i16>
; GPU-NEXT: [[D:%.*]] = zext <16 x i8> %d to <16 x i16>
; GPU-NEXT: [[Q:%.*]] = mul <16 x i16> [[C]], [[D]]
; GPU-NEXT: [[W:%.*]] = bitcast <16 x i16> [[Q]] to <32 x i8>
; GPU-NEXT: [[X:%.*]] = shufflevector <32 x i8> [[W]], <32 x i8> undef, <16 x i32> <i32 1, i32 3, i32 5, i32 7, i32 9, i32 11, i32 13, i32 15, i32 17, i32 19, i32 21, i32 23, i32 25, i32 27, i32 29, i32 31>
; GPU-NEXT: [[U:%.*]] = zext <2 x i16> %u to <2 x i32>
; GPU-NEXT: [[V:%.*]] = zext <2 x i16> %u to <2 x i32>
; GPU-NEXT: [[UV:%.*]] = mul <2 x i32> [[U]], [[V]]
; GPU-NEXT: [[UH:%.*]] = bitcast <2 x i32> [[UV]] to <4 x i16>
; GPU-NEXT: [[UL:%.*]] = shufflevector <4 x i16> [[UH]], <4 x i16> undef, <2 x i32> <i32 1, i32 3>
; GPU-NEXT: add <2 x i16> [[UL]], %u
; The 64-bit forms stay calls.
; GPU-NEXT: call i64 @_Z6mul_hill(
; GPU-NEXT: call i64 @_Z6mad_himmm(
; GENERIC-NEXT: call i32 @_Z6mul_hiii(
; GENERIC-NEXT: call <16 x i8> @_Z6mul_hiDv16_hS_(
define void @multiply_high(i32 %a, i32 %b, <16 x i8> %c, <16 x i8> %d, <2 x i16> %u, i64 %l) {
  %r = call i32 @_Z6mul_hiii(i32 %a, i32 %b)
  %s = call <16 x i8> @_Z6mul_hiDv16_hS_(<16 x i8> %c, <16 x i8> %d)
  %t = call <2 x i16> @_Z6mad_hiDv2_tS_S_(<2 x i16> %u, <2 x i16> %u, <2 x i16> %u)
  %v = call i64 @_Z6mul_hill(i64 %l, i64 %l)
  %w = call i64 @_Z6mad_himmm(i64 %l, i64 %l, i64 %l)
  ret void
}

; The products are of the full width: the operands are not reduced to 24 bits.
; CHECK-LABEL: @multiply24(
; GPU-NEXT: %1 = mul i32 %a, %b
; GPU-NEXT: %2 = mul <4 x i32> %v, %v
; GPU-NEXT: %3 = add <4 x i32> %2, %v
; GENERIC-NEXT: call i32 @_Z5mul24ii(
define void @multiply24(i32 %a, i32 %b, <4 x i32> %v) {
  %r = call i32 @_Z5mul24ii(i32 %a, i32 %b)
  %s = call <4 x i32> @_Z5mad24Dv4_jS_S_(<4 x i32> %v, <4 x i32> %v, <4 x i32> %v)
  ret void
}

; CHECK-LABEL: @upsample(
; GPU-NEXT: [[H:%.*]] = zext i8 %h to i16
; GPU-NEXT: [[S:%.*]] = shl i16 [[H]], 8
; GPU-NEXT: [[L:%.*]] = zext i8 %l to i16
; GPU-NEXT: [[R:%.*]] = or i16 [[S]], [[L]]
; GPU-NEXT: [[H4:%.*]] = zext <4 x i16> %hv to <4 x i32>
; GPU-NEXT: [[S4:%.*]] = shl <4 x i32> [[H4]], <i32 16, i32 16, i32 16, i32 16>
; GPU-NEXT: [[L4:%.*]] = zext <4 x i16> %lv to <4 x i32>
; GPU-NEXT: or <4 x i32> [[S4]], [[L4]]
; GENERIC-NEXT: call i16 @_Z8upsamplech(
define i16 @upsample(i8 %h, i8 %l, <4 x i16> %hv, <4 x i16> %lv) {
  %r = call i16 @_Z8upsamplech(i8 %h, i8 %l)
  %v = call <4 x i32> @_Z8upsampleDv4_tS_(<4 x i16> %hv, <4 x i16> %lv)
  ret i16 %r
}

; upsample(-1, 255) folds to -1.
; CHECK-LABEL: @upsample_constants(
; GPU-NEXT: ret i16 -1
define i16 @upsample_constants() {
  %r = call i16 @_Z8upsamplech(i8 -1, i8 -1)
  ret i16 %r
}

; CHECK-LABEL: @declined(
; GPU-NEXT: call <4 x i32> @_Z3absDv4_i(
; GPU-NEXT: call i32 @_Z5clampiii(
; GPU-NEXT: call i32 @_Z3maxii(
; GPU-NEXT: call i32 @_Z3minjj(
; GPU-NEXT: call float @_Z6mul_hiff(
; GPU-NEXT: ret <4 x i32> %u
; GENERIC-NEXT: call <4 x i32> @_Z3absDv4_i(
; GENERIC-NEXT: call i32 @_Z5clampiii(
; GENERIC-NEXT: call i32 @_Z3maxii(
; GENERIC-NEXT: call i32 @_Z3minjj(
; GENERIC-NEXT: call float @_Z6mul_hiff(
; GENERIC-NEXT: call <4 x i32> @_Z3absDv4_j(
define <4 x i32> @declined(<4 x i32> %v, <4 x i32> %u, i32 %i, float %f) {
  %a = call <4 x i32> @_Z3absDv4_i(<4 x i32> %v)
  %b = call i32 @_Z5clampiii(i32 %i, i32 %i, i32 %i)
  %c = call i32 @_Z3maxii(i32 %i, i32 %i)
  %d = call i32 @_Z3minjj(i32 %i, i32 %i)
  %e = call float @_Z6mul_hiff(float %f, float %f)
  %g = call <4 x i32> @_Z3absDv4_j(<4 x i32> %u)
  ret <4 x i32> %g
}

declare i32 @_Z6mul_hiii(i32, i32)
declare <16 x i8> @_Z6mul_hiDv16_hS_(<16 x i8>, <16 x i8>)
declare <2 x i16> @_Z6mad_hiDv2_tS_S_(<2 x i16>, <2 x i16>, <2 x i16>)
declare i64 @_Z6mul_hill(i64, i64)
declare i64 @_Z6mad_himmm(i64, i64, i64)
declare i32 @_Z5mul24ii(i32, i32)
declare <4 x i32> @_Z5mad24Dv4_jS_S_(<4 x i32>, <4 x i32>, <4 x i32>)
declare i16 @_Z8upsamplech(i8, i8)
declare <4 x i32> @_Z8upsampleDv4_tS_(<4 x i16>, <4 x i16>)
declare <4 x i32> @_Z3absDv4_i(<4 x i32>)
declare i32 @_Z5clampiii(i32, i32, i32)
declare i32 @_Z3maxii(i32, i32)
declare i32 @_Z3minjj(i32, i32)
declare float @_Z6mul_hiff(float, float)
declare <4 x i32> @_Z3absDv4_j(<4 x i32>)

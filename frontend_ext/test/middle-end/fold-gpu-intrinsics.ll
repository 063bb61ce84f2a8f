; Calls of GPU intrinsics on constants fold to the bits the GPU computes; the forms the folder has no case for stay.
; RUN: %opt_passes -fold-gpu-intrinsics -S %s | FileCheck %s --check-prefixes=CHECK,SEQ
; The single-instruction sequences of a GPU that has them:
; RUN: sed -e 's/^;FEATURES: //' %s | %opt_passes -fold-gpu-intrinsics -S | FileCheck %s --check-prefixes=CHECK,TABLE2
; Upstream folding leaves what it left before, beside the GPU's:
; RUN: %opt_passes -instsimplify -fold-gpu-intrinsics -S %s | FileCheck %s --check-prefixes=CHECK,SEQ

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

;FEATURES: !sarvoth.features = !{!0, !1}
;FEATURES: !0 = !{!"FeatureISA_implements_instructions_table"}
;FEATURES: !1 = !{!"FeatureISA_implements_instructions_table2"}

; The rounding word of the name picks the rounding of -2.5.
; CHECK-LABEL: @rounding_words(
; CHECK-NEXT: store volatile i32 -2,
; CHECK-NEXT: store volatile i32 -3,
; CHECK-NEXT: store volatile i32 -2,
; CHECK-NEXT: store volatile i32 -2,
; CHECK-NEXT: ret void
define void @rounding_words(i32* %p) {
  %tz = call i32 @llvm.sarvoth.fptosi.tz.i32.f32(float -2.5)
  %down = call i32 @llvm.sarvoth.fptosi.down.i32.f32(float -2.5)
  %up = call i32 @llvm.sarvoth.fptosi.up.i32.f32(float -2.5)
  %te = call i32 @llvm.sarvoth.fptosi.te.i32.f32(float -2.5)
  store volatile i32 %tz, i32* %p
  store volatile i32 %down, i32* %p
  store volatile i32 %up, i32* %p
  store volatile i32 %te, i32* %p
  ret void
}

; CHECK-LABEL: @integers(
; CHECK-NEXT: store volatile i32 15,
; CHECK-NEXT: store volatile i32 -1,
; CHECK-NEXT: store volatile i32 0,
; CHECK-NEXT: store volatile i32 240,
; CHECK-NEXT: store volatile i32 -1,
; CHECK-NEXT: store volatile i32 32,
; CHECK-NEXT: store volatile i32 3,
; CHECK-NEXT: store volatile i32 -2,
; CHECK-NEXT: store volatile i32 -1,
; CHECK-NEXT: store volatile i32 2147483647,
; CHECK-NEXT: store volatile i32 0,
; CHECK-NEXT: store volatile i32 3,
; CHECK-NEXT: store volatile i32 -2147483648,
; CHECK-NEXT: ret void
define void @integers(i32* %p) {
  %extractu = call i32 @llvm.sarvoth.bitfield.extractu.i32.i32(i32 240, i32 4, i32 4)
  %extracts = call i32 @llvm.sarvoth.bitfield.extracts.i32.i32(i32 240, i32 4, i32 4)
  %whole = call i32 @llvm.sarvoth.bitfield.extractu.i32.i32(i32 240, i32 0, i32 32)
  %insert = call i32 @llvm.sarvoth.bitfield.insert.i32.i32(i32 0, i32 255, i32 4, i32 4)
  %clzm1 = call i32 @llvm.sarvoth.clz.m1.i32(i32 0)
  %clz = call i32 @llvm.sarvoth.clz.i32(i32 0)
  %rotate = call i32 @llvm.sarvoth.rotate.i32.i32(i32 u0x80000001, i32 33)
  %hadds = call i32 @llvm.sarvoth.hadds.i32(i32 -1, i32 -2)
  %rhadds = call i32 @llvm.sarvoth.rhadds.i32(i32 -1, i32 -2)
  %addsats = call i32 @llvm.sarvoth.add.sats.i32(i32 2147483647, i32 1)
  %subsatu = call i32 @llvm.sarvoth.sub.satu.i32(i32 1, i32 2)
  %clamps = call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 5, i32 10, i32 3)
  %abs = call i32 @llvm.sarvoth.abs.i32(i32 -2147483648)
  store volatile i32 %extractu, i32* %p
  store volatile i32 %extracts, i32* %p
  store volatile i32 %whole, i32* %p
  store volatile i32 %insert, i32* %p
  store volatile i32 %clzm1, i32* %p
  store volatile i32 %clz, i32* %p
  store volatile i32 %rotate, i32* %p
  store volatile i32 %hadds, i32* %p
  store volatile i32 %rhadds, i32* %p
  store volatile i32 %addsats, i32* %p
  store volatile i32 %subsatu, i32* %p
  store volatile i32 %clamps, i32* %p
  store volatile i32 %abs, i32* %p
  ret void
}

; Operands of different widths are each read at their own width: i8 -1 is -1 as a signed bound.
; The halving adds run one bit wider than the type.
; CHECK-LABEL: @widths(
; CHECK-NEXT: store volatile i16 -1,
; CHECK-NEXT: store volatile i16 255,
; CHECK-NEXT: store volatile i8 -1,
; CHECK-NEXT: store volatile i8 -128,
; CHECK-NEXT: store volatile i64 -9223372036854775808,
; CHECK-NEXT: store volatile i16 64,
; CHECK-NEXT: ret void
define void @widths(i16* %p16, i8* %p8, i64* %p64) {
  %clamps = call i16 @llvm.sarvoth.clamps.i16.i8.i32(i16 -300, i8 -1, i32 100)
  %clampu = call i16 @llvm.sarvoth.clampu.i16.i8.i32(i16 100, i8 -1, i32 1000)
  %haddu = call i8 @llvm.sarvoth.haddu.i8(i8 255, i8 255)
  %rhadds = call i8 @llvm.sarvoth.rhadds.i8(i8 -128, i8 -128)
  %maxs = call i64 @llvm.sarvoth.maxs.i64(i64 -9223372036854775808, i64 -9223372036854775808)
  %rotate = call i16 @llvm.sarvoth.rotate.i16.i64(i16 1, i64 -10)
  store volatile i16 %clamps, i16* %p16
  store volatile i16 %clampu, i16* %p16
  store volatile i8 %haddu, i8* %p8
  store volatile i8 %rhadds, i8* %p8
  store volatile i64 %maxs, i64* %p64
  store volatile i16 %rotate, i16* %p16
  ret void
}

; Integers wider than 64 bits are not folded: their operations run on all their bits.
; CHECK-LABEL: @wide(
; CHECK-NEXT: call i128 @llvm.sarvoth.clz.i128(i128 1267650600228229401496703205376)
; CHECK-NEXT: call i128 @llvm.sarvoth.maxs.i128(i128 18446744073709551616, i128 1)
; CHECK-NEXT: call float @llvm.sarvoth.sitofp.te.f32.i128(i128 1)
define void @wide(i128* %p, float* %f) {
  %clz = call i128 @llvm.sarvoth.clz.i128(i128 1267650600228229401496703205376)
  %maxs = call i128 @llvm.sarvoth.maxs.i128(i128 18446744073709551616, i128 1)
  %cvt = call float @llvm.sarvoth.sitofp.te.f32.i128(i128 1)
  store volatile i128 %clz, i128* %p
  store volatile i128 %maxs, i128* %p
  store volatile float %cvt, float* %f
  ret void
}

; The NaN-ignoring maximum drops a NaN, the other keeps it; the model's cosine folds a NaN, the upstream one stays.
; CHECK-LABEL: @nans(
; CHECK-NEXT: %upstream = call float @llvm.cos.f32(float 0x7FF8000000000000)
; CHECK-NEXT: store volatile float 1.000000e+00,
; CHECK-NEXT: store volatile float 0x7FF{{[0-9A-F]+}},
; CHECK-NEXT: store volatile float 0x7FF{{[0-9A-F]+}},
; CHECK-NEXT: store volatile float %upstream,
; CHECK-NEXT: store volatile float 2.000000e+00,
; CHECK-NEXT: ret void
define void @nans(float* %p) {
  %max = call float @llvm.sarvoth.fmax.f32(float 0x7FF8000000000000, float 1.0)
  %maxnan = call float @llvm.sarvoth.fmax.nan.f32(float 0x7FF8000000000000, float 1.0)
  %cos = call float @llvm.sarvoth.cos.fast.f32(float 0x7FF8000000000000)
  %upstream = call float @llvm.cos.f32(float 0x7FF8000000000000)
  %clamp = call float @llvm.sarvoth.fclamp.f32.f32.f32(float 0x7FF8000000000000, float 2.0, float 3.0)
  store volatile float %max, float* %p
  store volatile float %maxnan, float* %p
  store volatile float %cos, float* %p
  store volatile float %upstream, float* %p
  store volatile float %clamp, float* %p
  ret void
}

; The cells without a model stay.
; CHECK-LABEL: @unfolded_cells(
; CHECK-NEXT: call double @llvm.sarvoth.recip.f64(double 4.0
; CHECK-NEXT: call double @llvm.sarvoth.rsqrt.f64(double 4.0
; CHECK-NEXT: call double @llvm.sarvoth.sqrt.f64(double 4.0
; CHECK-NEXT: call double @llvm.sarvoth.recip.fast.f64(double 4.0
; CHECK-NEXT: call half @llvm.sarvoth.rsqrt.fast.f16(half 0xH4400)
; CHECK-NEXT: call half @llvm.sarvoth.exp2.fast.f16(half 0xH4400)
; CHECK-NEXT: call double @llvm.sarvoth.log2.fast.f64(double 4.0
; CHECK-NEXT: call i8 @llvm.sarvoth.fptosi.tz.i8.f32(float 4.0
; CHECK-NEXT: call i8 @llvm.sarvoth.frexpe.i8.f32(float 4.0
; CHECK-NEXT: call float @llvm.sarvoth.fmax.f32(float 4.0{{.*}}, float undef)
; CHECK-NEXT: ret void
define void @unfolded_cells(double* %d, half* %h, i8* %i, float* %f) {
  %recip = call double @llvm.sarvoth.recip.f64(double 4.0)
  %rsqrt = call double @llvm.sarvoth.rsqrt.f64(double 4.0)
  %sqrt = call double @llvm.sarvoth.sqrt.f64(double 4.0)
  %recipfast = call double @llvm.sarvoth.recip.fast.f64(double 4.0)
  %rsqrtfast = call half @llvm.sarvoth.rsqrt.fast.f16(half 4.0)
  %exp2fast = call half @llvm.sarvoth.exp2.fast.f16(half 4.0)
  %log2fast = call double @llvm.sarvoth.log2.fast.f64(double 4.0)
  %fptosi8 = call i8 @llvm.sarvoth.fptosi.tz.i8.f32(float 4.0)
  %frexpe8 = call i8 @llvm.sarvoth.frexpe.i8.f32(float 4.0)
  %undef = call float @llvm.sarvoth.fmax.f32(float 4.0, float undef)
  ret void
}

; The same values at other widths: half and double results from the float models.
; CHECK-LABEL: @formats(
; CHECK-NEXT: store volatile half 0xH4000,
; CHECK-NEXT: store volatile double 2.000000e+00,
; CHECK-NEXT: store volatile half 0xH4000,
; CHECK-NEXT: store volatile float 0x3FF0000020000000,
; CHECK-NEXT: store volatile double 8.000000e+00,
; CHECK-NEXT: ret void
define void @formats(half* %h, double* %d, float* %f) {
  %sqrth = call half @llvm.sarvoth.sqrt.f16(half 4.0)
  %exp2d = call double @llvm.sarvoth.exp2.f64(double 1.0)
  %frexpmh = call half @llvm.sarvoth.fround.even.f16(half 2.5)
  %sticky = call float @llvm.sarvoth.fptrunc.sticky.f32.f64(double 0x3FF0000000400000)
  %cvt = call double @llvm.sarvoth.sitofp.te.f64.i8(i8 8)
  store volatile half %sqrth, half* %h
  store volatile double %exp2d, double* %d
  store volatile half %frexpmh, half* %h
  store volatile float %sticky, float* %f
  store volatile double %cvt, double* %d
  ret void
}

; The fast reciprocal of a large value: the instruction sequence keeps a denormal, the single instruction flushes it.
; CHECK-LABEL: @features(
; SEQ-NEXT: store volatile float 0x380B38FBC0000000,
; TABLE2-NEXT: store volatile float 0.000000e+00,
; CHECK-NEXT: ret void
define void @features(float* %p) {
  %r = call float @llvm.sarvoth.recip.fast.f32(float 0x47D2CED320000000)
  store volatile float %r, float* %p
  ret void
}

; A vector folds lane by lane, and not at all when one lane does not fold.
; CHECK-LABEL: @vectors(
; CHECK-NEXT: %undef = call <4 x float> @llvm.sarvoth.sqrt.v4f32(<4 x float> <float 4.000000e+00, float undef,
; CHECK-NEXT: store volatile <4 x float> <float 2.000000e+00, float 3.000000e+00, float 0.000000e+00, float 0x7FF{{[0-9A-F]+}}>,
; CHECK-NEXT: store volatile <4 x float> %undef,
; CHECK-NEXT: store volatile <2 x i32> <i32 3, i32 -1>,
; CHECK-NEXT: ret void
define void @vectors(<4 x float>* %p, <2 x i32>* %q) {
  %all = call <4 x float> @llvm.sarvoth.sqrt.v4f32(<4 x float> <float 4.0, float 9.0, float 0.0, float -1.0>)
  %undef = call <4 x float> @llvm.sarvoth.sqrt.v4f32(<4 x float> <float 4.0, float undef, float 0.0, float 1.0>)
  %clamps = call <2 x i32> @llvm.sarvoth.clamps.v2i32.v2i32.v2i32(<2 x i32> <i32 5, i32 -7>, <2 x i32> <i32 10, i32 -1>, <2 x i32> <i32 3, i32 3>)
  store volatile <4 x float> %all, <4 x float>* %p
  store volatile <4 x float> %undef, <4 x float>* %p
  store volatile <2 x i32> %clamps, <2 x i32>* %q
  ret void
}

; A chain of calls folds in one run.
; CHECK-LABEL: @chain(
; CHECK-NEXT: ret i32 3
define i32 @chain() {
  %a = call i32 @llvm.sarvoth.maxs.i32(i32 1, i32 7)
  %b = call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 %a, i32 0, i32 3)
  ret i32 %b
}

declare i32 @llvm.sarvoth.fptosi.tz.i32.f32(float)
declare i32 @llvm.sarvoth.fptosi.down.i32.f32(float)
declare i32 @llvm.sarvoth.fptosi.up.i32.f32(float)
declare i32 @llvm.sarvoth.fptosi.te.i32.f32(float)
declare i32 @llvm.sarvoth.bitfield.extractu.i32.i32(i32, i32, i32)
declare i32 @llvm.sarvoth.bitfield.extracts.i32.i32(i32, i32, i32)
declare i32 @llvm.sarvoth.bitfield.insert.i32.i32(i32, i32, i32, i32)
declare i32 @llvm.sarvoth.clz.m1.i32(i32)
declare i32 @llvm.sarvoth.clz.i32(i32)
declare i32 @llvm.sarvoth.rotate.i32.i32(i32, i32)
declare i32 @llvm.sarvoth.hadds.i32(i32, i32)
declare i32 @llvm.sarvoth.rhadds.i32(i32, i32)
declare i32 @llvm.sarvoth.add.sats.i32(i32, i32)
declare i32 @llvm.sarvoth.sub.satu.i32(i32, i32)
declare i32 @llvm.sarvoth.clamps.i32.i32.i32(i32, i32, i32)
declare i32 @llvm.sarvoth.abs.i32(i32)
declare i32 @llvm.sarvoth.maxs.i32(i32, i32)
declare i16 @llvm.sarvoth.clamps.i16.i8.i32(i16, i8, i32)
declare i16 @llvm.sarvoth.clampu.i16.i8.i32(i16, i8, i32)
declare i8 @llvm.sarvoth.haddu.i8(i8, i8)
declare i8 @llvm.sarvoth.rhadds.i8(i8, i8)
declare i64 @llvm.sarvoth.maxs.i64(i64, i64)
declare i16 @llvm.sarvoth.rotate.i16.i64(i16, i64)
declare i128 @llvm.sarvoth.clz.i128(i128)
declare i128 @llvm.sarvoth.maxs.i128(i128, i128)
declare float @llvm.sarvoth.sitofp.te.f32.i128(i128)
declare float @llvm.sarvoth.fmax.f32(float, float)
declare float @llvm.sarvoth.fmax.nan.f32(float, float)
declare float @llvm.sarvoth.cos.fast.f32(float)
declare float @llvm.cos.f32(float)
declare float @llvm.sarvoth.fclamp.f32.f32.f32(float, float, float)
declare double @llvm.sarvoth.recip.f64(double)
declare double @llvm.sarvoth.rsqrt.f64(double)
declare double @llvm.sarvoth.sqrt.f64(double)
declare double @llvm.sarvoth.recip.fast.f64(double)
declare half @llvm.sarvoth.rsqrt.fast.f16(half)
declare half @llvm.sarvoth.exp2.fast.f16(half)
declare double @llvm.sarvoth.log2.fast.f64(double)
declare i8 @llvm.sarvoth.fptosi.tz.i8.f32(float)
declare i8 @llvm.sarvoth.frexpe.i8.f32(float)
declare half @llvm.sarvoth.sqrt.f16(half)
declare double @llvm.sarvoth.exp2.f64(double)
declare half @llvm.sarvoth.fround.even.f16(half)
declare float @llvm.sarvoth.fptrunc.sticky.f32.f64(double)
declare double @llvm.sarvoth.sitofp.te.f64.i8(i8)
declare float @llvm.sarvoth.recip.fast.f32(float)
declare <4 x float> @llvm.sarvoth.sqrt.v4f32(<4 x float>)
declare <2 x i32> @llvm.sarvoth.clamps.v2i32.v2i32.v2i32(<2 x i32>, <2 x i32>, <2 x i32>)

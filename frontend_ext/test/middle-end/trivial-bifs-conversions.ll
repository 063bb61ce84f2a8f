; Conversions and reinterpretation: the GPU's rounding conversions and clamps on the GPU triples (the P21 core with
; its own sequences), plain casts only where they round and overflow as the name asks on any other triple.
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S %s | FileCheck %s --check-prefixes=CHECK,GPU,CORE
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -vesk-core-id=0xc0000 -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GPU,P21
; RUN: %opt_passes -vesk-set-triple -vesk-triple=sarvoth -vesk-rewrite-trivial-bifs -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GPU,CORE
; RUN: %opt_passes -vesk-set-triple -vesk-triple=opencl64 -vesk-rewrite-trivial-bifs -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GENERIC
; A second run finds nothing more to do.
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -vesk-core-id=0xc0000 -S %s > %t.once
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -vesk-rewrite-trivial-bifs -vesk-core-id=0xc0000 -S %s \
; RUN:   | diff %t.once -

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK-LABEL: @int_of_uint(
; CHECK-NEXT: ret i32 %x
define i32 @int_of_uint(i32 %x) {
  %r = call i32 @_Z11convert_intj(i32 %x)
  ret i32 %r
}

; CHECK-LABEL: @int_sat_of_uint(
; GPU-NEXT: [[M:%.*]] = call i32 @llvm.sarvoth.minu.i32(i32 %x, i32 2147483647)
; GPU-NEXT: ret i32 [[M]]
; GENERIC-NEXT: call i32 @_Z15convert_int_satj(i32 %x)
define i32 @int_sat_of_uint(i32 %x) {
  %r = call i32 @_Z15convert_int_satj(i32 %x)
  ret i32 %r
}

; Saturating narrowings clamp in the source width to the destination's range, then truncate.
; CHECK-LABEL: @narrowing_saturations(
; GPU-NEXT: [[A:%.*]] = call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 %x, i32 -128, i32 127)
; GPU-NEXT: trunc i32 [[A]] to i8
; GPU-NEXT: [[B:%.*]] = call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 %x, i32 0, i32 255)
; GPU-NEXT: trunc i32 [[B]] to i8
; GPU-NEXT: [[C:%.*]] = call i32 @llvm.sarvoth.clampu.i32.i32.i32(i32 %x, i32 0, i32 127)
; GPU-NEXT: trunc i32 [[C]] to i8
; GPU-NEXT: [[D:%.*]] = call i32 @llvm.sarvoth.clampu.i32.i32.i32(i32 %x, i32 0, i32 255)
; GPU-NEXT: trunc i32 [[D]] to i8
; GPU-NEXT: [[E:%.*]] = call i64 @llvm.sarvoth.clamps.i64.i64.i64(i64 %l, i64 -32768, i64 32767)
; GPU-NEXT: trunc i64 [[E]] to i16
; GENERIC: call i8 @_Z16convert_char_sati(
; GENERIC: call i8 @_Z17convert_uchar_sati(
; GENERIC: call i8 @_Z16convert_char_satj(
; GENERIC: call i8 @_Z17convert_uchar_satj(
; GENERIC: call i16 @_Z17convert_short_satl(
; Without saturation the generic truncation is taken everywhere.
; CHECK: %convert_char = trunc i32 %x to i8
define void @narrowing_saturations(i32 %x, i64 %l) {
  %a = call i8 @_Z16convert_char_sati(i32 %x)
  %b = call i8 @_Z17convert_uchar_sati(i32 %x)
  %c = call i8 @_Z16convert_char_satj(i32 %x)
  %d = call i8 @_Z17convert_uchar_satj(i32 %x)
  %e = call i16 @_Z17convert_short_satl(i64 %l)
  %f = call i8 @_Z12convert_chari(i32 %x)
  ret void
}

; CHECK-LABEL: @uint_sat_of_short(
; GPU-NEXT: [[M:%.*]] = call i16 @llvm.sarvoth.maxs.i16(i16 %x, i16 0)
; GPU-NEXT: [[S:%.*]] = sext i16 [[M]] to i32
; GPU-NEXT: ret i32 [[S]]
; GENERIC-NEXT: call i32 @_Z16convert_uint_sats(i16 %x)
define i32 @uint_sat_of_short(i16 %x) {
  %r = call i32 @_Z16convert_uint_sats(i16 %x)
  ret i32 %r
}

; Floating to integer saturates on the GPU even without "_sat".
; CHECK-LABEL: @char_of_float(
; GPU-NEXT: [[I:%.*]] = call i32 @llvm.sarvoth.fptosi.tz.i32.f32(float %x)
; GPU-NEXT: [[C:%.*]] = call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 [[I]], i32 -128, i32 127)
; GPU-NEXT: [[T:%.*]] = trunc i32 [[C]] to i8
; GPU-NEXT: ret i8 [[T]]
; GENERIC-NEXT: %convert_char = fptosi float %x to i8
define i8 @char_of_float(float %x) {
  %r = call i8 @_Z12convert_charf(float %x)
  ret i8 %r
}

; CHECK-LABEL: @int_of_double(
; CORE-NEXT: [[I:%.*]] = call i32 @llvm.sarvoth.fptosi.tz.i32.f64(double %x)
; CORE-NEXT: ret i32 [[I]]
; P21-NEXT: [[I:%.*]] = call i64 @llvm.sarvoth.fptosi.tz.i64.f64(double %x)
; P21-NEXT: [[C:%.*]] = call i64 @llvm.sarvoth.clamps.i64.i64.i64(i64 [[I]], i64 -2147483648, i64 2147483647)
; P21-NEXT: [[T:%.*]] = trunc i64 [[C]] to i32
; P21-NEXT: ret i32 [[T]]
; GENERIC-NEXT: %convert_int = fptosi double %x to i32
define i32 @int_of_double(double %x) {
  %r = call i32 @_Z11convert_intd(double %x)
  ret i32 %r
}

; CHECK-LABEL: @int_rte_of_float(
; GPU-NEXT: call i32 @llvm.sarvoth.fptosi.te.i32.f32(float %x)
; GENERIC-NEXT: call i32 @_Z15convert_int_rtef(float %x)
define i32 @int_rte_of_float(float %x) {
  %r = call i32 @_Z15convert_int_rtef(float %x)
  ret i32 %r
}

; Widening from half goes through float, or double on P21 for a 64-bit destination.
; CHECK-LABEL: @ulong_of_half(
; CORE-NEXT: [[E:%.*]] = fpext half %x to float
; CORE-NEXT: call i64 @llvm.sarvoth.fptoui.tz.i64.f32(float [[E]])
; P21-NEXT: [[E:%.*]] = fpext half %x to double
; P21-NEXT: call i64 @llvm.sarvoth.fptoui.tz.i64.f64(double [[E]])
; GENERIC-NEXT: %convert_ulong = fptoui half %x to i64
define i64 @ulong_of_half(half %x) {
  %r = call i64 @_Z13convert_ulongDh(half %x)
  ret i64 %r
}

; CHECK-LABEL: @half_of_double(
; GPU-NEXT: [[U:%.*]] = call float @llvm.sarvoth.fptrunc.up.f32.f64(double %x)
; GPU-NEXT: call half @llvm.sarvoth.fptrunc.up.f16.f32(float [[U]])
; GPU-NEXT: [[S:%.*]] = call float @llvm.sarvoth.fptrunc.sticky.f32.f64(double %x)
; GPU-NEXT: call half @llvm.sarvoth.fptrunc.te.f16.f32(float [[S]])
; GENERIC-NEXT: call half @_Z16convert_half_rtpd(double %x)
; GENERIC-NEXT: %convert_half = fptrunc double %x to half
define void @half_of_double(double %x) {
  %a = call half @_Z16convert_half_rtpd(double %x)
  %b = call half @_Z12convert_halfd(double %x)
  ret void
}

; CHECK-LABEL: @float_of_long(
; CORE-NEXT: [[F:%.*]] = call float @llvm.sarvoth.sitofp.te.f32.i64(i64 %x)
; CORE-NEXT: ret float [[F]]
; P21-NEXT: [[D:%.*]] = call double @llvm.sarvoth.sitofp.sticky.f64.i64(i64 %x)
; P21-NEXT: [[F:%.*]] = call float @llvm.sarvoth.fptrunc.te.f32.f64(double [[D]])
; P21-NEXT: ret float [[F]]
; GENERIC-NEXT: %convert_float = sitofp i64 %x to float
define float @float_of_long(i64 %x) {
  %r = call float @_Z13convert_floatl(i64 %x)
  ret float %r
}

; CHECK-LABEL: @half_of_int(
; GPU-NEXT: [[F:%.*]] = call float @llvm.sarvoth.sitofp.te.f32.i32(i32 %x)
; GPU-NEXT: call half @llvm.sarvoth.fptrunc.te.f16.f32(float [[F]])
; GENERIC-NEXT: %convert_half = sitofp i32 %x to half
define half @half_of_int(i32 %x) {
  %r = call half @_Z12convert_halfi(i32 %x)
  ret half %r
}

; Exact conversions (8-bit sources, widenings) are plain casts everywhere.
; CHECK-LABEL: @float4_of_char4(
; CHECK-NEXT: %convert_float4 = sitofp <4 x i8> %x to <4 x float>
; CHECK-NEXT: %convert_double = uitofp i16 %y to double
define void @float4_of_char4(<4 x i8> %x, i16 %y) {
  %a = call <4 x float> @_Z14convert_float4Dv4_c(<4 x i8> %x)
  %b = call double @_Z14convert_doublet(i16 %y)
  ret void
}

; CHECK-LABEL: @float_rtz_of_int(
; GPU-NEXT: call float @llvm.sarvoth.sitofp.tz.f32.i32(i32 %x)
; GENERIC-NEXT: call float @_Z17convert_float_rtzi(i32 %x)
define float @float_rtz_of_int(i32 %x) {
  %r = call float @_Z17convert_float_rtzi(i32 %x)
  ret float %r
}

; Vectors convert element by element, the placeholder width 5 included.
; CHECK-LABEL: @vectors(
; GPU-NEXT: [[C:%.*]] = call <4 x i16> @llvm.sarvoth.clamps.v4i16.v4i16.v4i16(<4 x i16> %s, <4 x i16> <i16 -128, i16 -128, i16 -128, i16 -128>, <4 x i16> <i16 127, i16 127, i16 127, i16 127>)
; GPU-NEXT: trunc <4 x i16> [[C]] to <4 x i8>
; CHECK: sext <5 x i16> %f to <5 x i32>
define void @vectors(<4 x i16> %s, <5 x i16> %f) {
  %a = call <4 x i8> @_Z17convert_char4_satDv4_s(<4 x i16> %s)
  %b = call <5 x i32> @_Z13convert_int5Dv5_s(<5 x i16> %f)
  ret void
}

; CHECK-LABEL: @reinterpretations(
; CHECK-NEXT: %as_int3 = bitcast <4 x float> %f4 to <4 x i32>
; CHECK-NEXT: shufflevector <4 x i32> %as_int3, <4 x i32> undef, <3 x i32> <i32 0, i32 1, i32 2>
; CHECK-NEXT: [[W:%.*]] = shufflevector <3 x i32> %i3, <3 x i32> zeroinitializer, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
; CHECK-NEXT: %as_float4 = bitcast <4 x i32> [[W]] to <4 x float>
; CHECK-NEXT: call <3 x i32> @_Z7as_int3Dv3_s(<3 x i16> %s3)
; CHECK-NEXT: %as_float5 = bitcast <5 x i32> %i5 to <5 x float>
; CHECK-NEXT: call <5 x i32> @_Z7as_int5Dv5_s(<5 x i16> %s5)
; CHECK-NEXT: ret i32 %i
define i32 @reinterpretations(<4 x float> %f4, <3 x i32> %i3, <3 x i16> %s3, <5 x i32> %i5, <5 x i16> %s5, i32 %i) {
  %a = call <3 x i32> @_Z7as_int3Dv4_f(<4 x float> %f4)
  %b = call <4 x float> @_Z9as_float4Dv3_i(<3 x i32> %i3)
  %c = call <3 x i32> @_Z7as_int3Dv3_s(<3 x i16> %s3)
  %d = call <5 x float> @_Z9as_float5Dv5_i(<5 x i32> %i5)
  %e = call <5 x i32> @_Z7as_int5Dv5_s(<5 x i16> %s5)
  %f = call i32 @_Z6as_inti(i32 %i)
  ret i32 %f
}

; A convert_float of a float is its argument.
; CHECK-LABEL: @float_of_float(
; CHECK-NEXT: ret float %x
define float @float_of_float(float %x) {
  %r = call float @_Z13convert_floatf(float %x)
  ret float %r
}

declare i32 @_Z11convert_intj(i32)
declare i32 @_Z15convert_int_satj(i32)
declare i8 @_Z16convert_char_sati(i32)
declare i8 @_Z17convert_uchar_sati(i32)
declare i8 @_Z16convert_char_satj(i32)
declare i8 @_Z17convert_uchar_satj(i32)
declare i16 @_Z17convert_short_satl(i64)
declare i8 @_Z12convert_chari(i32)
declare i32 @_Z16convert_uint_sats(i16)
declare i8 @_Z12convert_charf(float)
declare i32 @_Z11convert_intd(double)
declare i32 @_Z15convert_int_rtef(float)
declare i64 @_Z13convert_ulongDh(half)
declare half @_Z16convert_half_rtpd(double)
declare half @_Z12convert_halfd(double)
declare float @_Z13convert_floatl(i64)
declare half @_Z12convert_halfi(i32)
declare <4 x float> @_Z14convert_float4Dv4_c(<4 x i8>)
declare double @_Z14convert_doublet(i16)
declare float @_Z17convert_float_rtzi(i32)
declare <4 x i8> @_Z17convert_char4_satDv4_s(<4 x i16>)
declare <5 x i32> @_Z13convert_int5Dv5_s(<5 x i16>)
declare <3 x i32> @_Z7as_int3Dv4_f(<4 x float>)
declare <4 x float> @_Z9as_float4Dv3_i(<3 x i32>)
declare <3 x i32> @_Z7as_int3Dv3_s(<3 x i16>)
declare <5 x float> @_Z9as_float5Dv5_i(<5 x i32>)
declare <5 x i32> @_Z7as_int5Dv5_s(<5 x i16>)
declare i32 @_Z6as_inti(i32)
declare float @_Z13convert_floatf(float)

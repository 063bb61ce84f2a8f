; Under relaxed math the math built-ins' declarations take their native_ names; the intrinsic replacement of the
; same run then takes the native forms it knows.
; RUN: %opt_passes -vesk-set-triple -replace_math_bifs -S %s | FileCheck %s --check-prefix=NATIVE
; RUN: %opt_passes -vesk-set-triple -replace_math_bifs -clcc_replace_bifs_sarvoth -S %s \
; RUN:   | FileCheck %s --check-prefix=RELAXED
; RUN: %opt_passes -vesk-set-triple -clcc_replace_bifs_sarvoth -S %s | FileCheck %s --check-prefix=STRICT

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; NATIVE-LABEL: @math(
; NATIVE-NEXT: call float @_Z10native_logf(float %x)
; NATIVE-NEXT: call double @_Z3sind(double %d)
; NATIVE-NEXT: call <2 x double> @_Z10native_sinDv2_d(<2 x double> %v)
; NATIVE-NEXT: call float @_Z3powff(float %x, float %x)
; NATIVE-NEXT: call float @_Z5log1pf(float %x)
; NATIVE-NEXT: call <4 x float> @_Z10native_tanDv4_f(<4 x float> %w)
; RELAXED-LABEL: @math(
; RELAXED-NEXT: call float @llvm.sarvoth.log.fast.f32(float %x)
; RELAXED-NEXT: call double @_Z3sind(double %d)
; RELAXED-NEXT: call <2 x double> @_Z10native_sinDv2_d(<2 x double> %v)
; RELAXED-NEXT: call float @llvm.sarvoth.pow.f32(float %x, float %x)
; RELAXED-NEXT: call float @llvm.sarvoth.log1p.f32(float %x)
; RELAXED-NEXT: call <4 x float> @_Z10native_tanDv4_f(<4 x float> %w)
; STRICT-LABEL: @math(
; STRICT-NEXT: call float @llvm.sarvoth.log.f32(float %x)
define void @math(float %x, double %d, <2 x double> %v, <4 x float> %w) {
  %1 = call float @_Z3logf(float %x)
  %2 = call double @_Z3sind(double %d)
  %3 = call <2 x double> @_Z3sinDv2_d(<2 x double> %v)
  %4 = call float @_Z3powff(float %x, float %x)
  %5 = call float @_Z5log1pf(float %x)
  %6 = call <4 x float> @_Z3tanDv4_f(<4 x float> %w)
  ret void
}

; A program calling both sin and native_sin: one declaration receives both calls, no suffixed copy.
; NATIVE-LABEL: @both(
; NATIVE-NEXT: [[A:%.*]] = call float @_Z10native_sinf(float %x)
; NATIVE-NEXT: call float @_Z10native_sinf(float [[A]])
; RELAXED-LABEL: @both(
; RELAXED-NEXT: [[A:%.*]] = call float @llvm.sarvoth.sin.fast.f32(float %x)
; RELAXED-NEXT: call float @llvm.sarvoth.sin.fast.f32(float [[A]])
define float @both(float %x) {
  %a = call float @_Z3sinf(float %x)
  %b = call float @_Z10native_sinf(float %a)
  ret float %b
}

; Calls in several functions share the one renamed declaration.
; NATIVE-LABEL: @other(
; NATIVE-NEXT: call float @_Z10native_logf(float %x)
define float @other(float %x) {
  %r = call float @_Z3logf(float %x)
  ret float %r
}

; NATIVE-NOT: @_Z3sinf
; NATIVE-NOT: @_Z3logf
; NATIVE-NOT: native_sinf.1

declare float @_Z3logf(float)
declare double @_Z3sind(double)
declare <2 x double> @_Z3sinDv2_d(<2 x double>)
declare float @_Z3powff(float, float)
declare float @_Z5log1pf(float)
declare <4 x float> @_Z3tanDv4_f(<4 x float>)
declare float @_Z3sinf(float)
declare float @_Z10native_sinf(float)

; The maximum and minimum of numbers (a NaN operand gives the other) are the
; instructions themselves, never a call of a library routine the GPU does not
; have; the double maximum too (there is no double minimum).
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: maximum
; CHECK-NOT:   CALL
; CHECK:       FMA_FMAX_f32_RR %0, {{[0-9]+}}, %1,
; CHECK-LABEL: name: minimum
; CHECK-NOT:   CALL
; CHECK:       FMA_FMIN_f32_RR %0, {{[0-9]+}}, %1,
; CHECK-LABEL: name: maximum_double
; CHECK-NOT:   CALL
; CHECK:       FMA_FMAX_f64_RR %0, {{[0-9]+}}, %1,
define float @maximum(float %x, float %y) {
  %r = call float @llvm.maxnum.f32(float %x, float %y)
  ret float %r
}
define float @minimum(float %x, float %y) {
  %r = call float @llvm.minnum.f32(float %x, float %y)
  ret float %r
}
define double @maximum_double(double %x, double %y) {
  %r = call double @llvm.maxnum.f64(double %x, double %y)
  ret double %r
}

declare float @llvm.maxnum.f32(float, float)
declare float @llvm.minnum.f32(float, float)
declare double @llvm.maxnum.f64(double, double)

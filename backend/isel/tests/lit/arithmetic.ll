; Arithmetic of two registers selects the FMA unit's instruction of the type,
; every modifier operand the defaults placeholder (0x40000000).
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx.r0p0 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: fadd_f32
; CHECK: %[[R:[0-9]+]]:gpregs = FMA_FADD_f32_RR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 1073741824
; CHECK: PSEUDO_RET 1073741824
define float @fadd_f32(float %a, float %b) {
  %r = fadd float %a, %b
  ret float %r
}

; CHECK-LABEL: name: add_i32
; CHECK: FMA_IADD_i32_RR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 1073741824
define i32 @add_i32(i32 %a, i32 %b) {
  %r = add i32 %a, %b
  ret i32 %r
}

; CHECK-LABEL: name: add_v2i16
; CHECK: FMA_IADD_v2i16_RR
define <2 x i16> @add_v2i16(<2 x i16> %a, <2 x i16> %b) {
  %r = add <2 x i16> %a, %b
  ret <2 x i16> %r
}

; CHECK-LABEL: name: fma_f64
; CHECK: gp64regs = FMA_FMA_f64_RRR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 1073741824
define double @fma_f64(double %a, double %b, double %c) {
  %r = call double @llvm.fma.f64(double %a, double %b, double %c)
  ret double %r
}
declare double @llvm.fma.f64(double, double, double)

; A half float sits in the low half of its register: its multiplication,
; fused multiply-add, maximum and minimum are the packed instructions, whose
; low lane is the result. The packed fused multiply-add is the same
; instruction.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: multiply
; CHECK:       [[B:%[0-9]+]]:gpregs = FMA_V2F32_TO_V2F16_RR %1,
; CHECK-NEXT:  [[A:%[0-9]+]]:gpregs = FMA_V2F32_TO_V2F16_RR %0,
; CHECK-NEXT:  FMA_FMUL_v2f16_RR killed [[A]], {{[0-9]+}}, killed [[B]],
define half @multiply(half %x, half %y) {
  %r = fmul half %x, %y
  ret half %r
}

; CHECK-LABEL: name: fused
; CHECK:       [[C:%[0-9]+]]:gpregs = FMA_V2F32_TO_V2F16_RR %2,
; CHECK-NEXT:  [[B:%[0-9]+]]:gpregs = FMA_V2F32_TO_V2F16_RR %1,
; CHECK-NEXT:  [[A:%[0-9]+]]:gpregs = FMA_V2F32_TO_V2F16_RR %0,
; CHECK-NEXT:  FMA_FMA_v2f16_RRR killed [[A]], {{[0-9]+}}, killed [[B]], {{[0-9]+}}, killed [[C]],
define half @fused(half %x, half %y, half %z) {
  %r = call half @llvm.fma.f16(half %x, half %y, half %z)
  ret half %r
}

; CHECK-LABEL: name: fused_packed
; CHECK:       FMA_FMA_v2f16_RRR %0, {{[0-9]+}}, %1, {{[0-9]+}}, %2,
define <2 x half> @fused_packed(<2 x half> %x, <2 x half> %y, <2 x half> %z) {
  %r = call <2 x half> @llvm.fma.v2f16(<2 x half> %x, <2 x half> %y, <2 x half> %z)
  ret <2 x half> %r
}

; CHECK-LABEL: name: maximum
; CHECK:       FMA_FMAX_v2f16_RR killed {{%[0-9]+}}, {{[0-9]+}}, killed {{%[0-9]+}},
define half @maximum(half %x, half %y) {
  %r = call half @llvm.maxnum.f16(half %x, half %y)
  ret half %r
}

; CHECK-LABEL: name: minimum
; CHECK:       FMA_FMIN_v2f16_RR killed {{%[0-9]+}}, {{[0-9]+}}, killed {{%[0-9]+}},
define half @minimum(half %x, half %y) {
  %r = call half @llvm.minnum.f16(half %x, half %y)
  ret half %r
}

declare half @llvm.fma.f16(half, half, half)
declare <2 x half> @llvm.fma.v2f16(<2 x half>, <2 x half>, <2 x half>)
declare half @llvm.maxnum.f16(half, half)
declare half @llvm.minnum.f16(half, half)

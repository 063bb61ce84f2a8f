; A 32-bit integer to a float: the FMA unit's conversions where the core has
; them (tQAx). Without them (tWOx) the add unit's unsigned conversion takes
; the unsigned value, and the signed one converts the value's magnitude
; (x ^ s) - s with s = x >> 31 and puts the value's sign bit (0x80000000,
; -2147483648) on the result.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - \
; RUN:   | FileCheck --check-prefixes=CHECK,FMA %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - \
; RUN:   | FileCheck --check-prefixes=CHECK,ADD %s

; CHECK-LABEL: name: unsigned
; FMA:         FMA_U32_TO_F32_R %0, 1073741824, 1073741824
; ADD:         ADD_U32_TO_F32_R %0, 1073741824, 1073741824
define float @unsigned(i32 %a) {
  %r = uitofp i32 %a to float
  ret float %r
}

; CHECK-LABEL: name: signed
; FMA:         FMA_S32_TO_F32_R %0, 1073741824, 1073741824
; ADD-DAG:     [[S:%[0-9]+]]:gpregs = FMA_ARSHIFT_i32_RI %0, 1073741824, 31,
; ADD-DAG:     [[X:%[0-9]+]]:gpregs = FMA_XOR_i32_RR %0, 1073741824, [[S]], 1073741824,
; ADD-DAG:     [[M:%[0-9]+]]:gpregs = FMA_ISUB_i32_RR killed [[X]], 1073741824, [[S]], 1073741824,
; ADD-DAG:     [[F:%[0-9]+]]:gpregs = ADD_U32_TO_F32_R killed [[M]], 1073741824, 1073741824
; ADD-DAG:     [[B:%[0-9]+]]:gpregs = FMA_AND_i32_RI %0, 1073741824, -2147483648,
; ADD:         FMA_OR_i32_RR killed [[F]], 1073741824, killed [[B]], 1073741824,
; ADD-NOT:     FMA_S32_TO_F32
define float @signed(i32 %a) {
  %r = sitofp i32 %a to float
  ret float %r
}

; The conversions to nearest even by intrinsic are the generic ones, on every
; lane of a vector and from 64 bits too.
declare float @llvm.sarvoth.sitofp.te.f32.i32(i32) #0
declare float @llvm.sarvoth.uitofp.te.f32.i32(i32) #0
declare <2 x float> @llvm.sarvoth.sitofp.te.v2f32.v2i32(<2 x i32>) #0
declare float @llvm.sarvoth.sitofp.te.f32.i64(i64) #0

; CHECK-LABEL: name: unsigned_te
; FMA:         FMA_U32_TO_F32_R %0, 1073741824, 1073741824
; ADD:         ADD_U32_TO_F32_R %0, 1073741824, 1073741824
define float @unsigned_te(i32 %a) {
  %r = call float @llvm.sarvoth.uitofp.te.f32.i32(i32 %a)
  ret float %r
}

; CHECK-LABEL: name: signed_te
; FMA:         FMA_S32_TO_F32_R %0, 1073741824, 1073741824
; ADD-DAG:     [[S:%[0-9]+]]:gpregs = FMA_ARSHIFT_i32_RI %0, 1073741824, 31,
; ADD-DAG:     [[B:%[0-9]+]]:gpregs = FMA_AND_i32_RI %0, 1073741824, -2147483648,
; ADD:         FMA_OR_i32_RR killed {{%[0-9]+}}, 1073741824, killed [[B]], 1073741824,
; ADD-NOT:     FMA_S32_TO_F32
define float @signed_te(i32 %a) {
  %r = call float @llvm.sarvoth.sitofp.te.f32.i32(i32 %a)
  ret float %r
}

; CHECK-LABEL: name: signed_te_v2
; FMA-COUNT-2: FMA_S32_TO_F32_R
; ADD-COUNT-2: ADD_U32_TO_F32_R
define <2 x float> @signed_te_v2(<2 x i32> %a) {
  %r = call <2 x float> @llvm.sarvoth.sitofp.te.v2f32.v2i32(<2 x i32> %a)
  ret <2 x float> %r
}

; CHECK-LABEL: name: signed_te_64
; CHECK: ADD_U32_TO_F32_R
define float @signed_te_64(i64 %a) {
  %r = call float @llvm.sarvoth.sitofp.te.f32.i64(i64 %a)
  ret float %r
}

attributes #0 = { nounwind readnone }

; Vectors built from distinct values are selected, never expanded into
; shuffles: the framework's shuffle expansion builds the vector again, and
; legalisation of these functions never ended.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; A three-element float vector: the product is built per element and each
; element read back is its own register.
; CHECK-LABEL: name: v3f32
; CHECK-DAG: %[[X2:[0-9]+]]:gpregs = COPY %{{[0-9]+}}.subreg_2
; CHECK-DAG: %[[X0:[0-9]+]]:gpregs = COPY %{{[0-9]+}}.subreg_0
; CHECK-DAG: %[[M2:[0-9]+]]:gpregs = FMA_FMUL_f32_RR
; CHECK-DAG: %[[M0:[0-9]+]]:gpregs = FMA_FMUL_f32_RR
; CHECK: FMA_FADD_f32_RR killed %[[M0]], {{[0-9]+}}, killed %[[M2]],
; CHECK: PSEUDO_RET
define void @v3f32(float addrspace(1)* %q, <3 x float> %x, <3 x float> %y) {
  %m = fmul <3 x float> %x, %y
  %e0 = extractelement <3 x float> %m, i32 0
  %e2 = extractelement <3 x float> %m, i32 2
  %s = fadd float %e0, %e2
  store float %s, float addrspace(1)* %q
  ret void
}

; Two 16-bit values in one register.
; CHECK-LABEL: name: v2i16
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK: FMA_MKVEC_v2i16_RR {{.*}}%{{[0-9]+}}, {{[0-9]+}}, {{.*}}%{{[0-9]+}},
; CHECK: PSEUDO_RET {{[0-9]+}}, implicit $r0
define <2 x i16> @v2i16(i16 %a, i16 %b) {
  %v0 = insertelement <2 x i16> undef, i16 %a, i32 0
  %v1 = insertelement <2 x i16> %v0, i16 %b, i32 1
  ret <2 x i16> %v1
}

; Four 16-bit values: two packed registers joined into a pair.
; CHECK-LABEL: name: v4i16
; CHECK-COUNT-2: FMA_MKVEC_v2i16_RR
; CHECK: PSEUDO_RET
define <4 x i16> @v4i16(i16 %a, i16 %b, i16 %c, i16 %d) {
  %v0 = insertelement <4 x i16> undef, i16 %a, i32 0
  %v1 = insertelement <4 x i16> %v0, i16 %b, i32 1
  %v2 = insertelement <4 x i16> %v1, i16 %c, i32 2
  %v3 = insertelement <4 x i16> %v2, i16 %d, i32 3
  ret <4 x i16> %v3
}

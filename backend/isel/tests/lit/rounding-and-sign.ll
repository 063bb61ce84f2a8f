; Rounding to an integral value is FMA_FROUND_f32 with the mode in its
; destination word (floor round_down, ceil round_up, trunc round_zero, round
; round_na, rint the default nearest even); half floats round through single
; precision, each half of a pair on its own. A sign copy is one bit-wise
; selection of the sign bit per word.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

declare float @llvm.floor.f32(float)
declare float @llvm.ceil.f32(float)
declare float @llvm.trunc.f32(float)
declare float @llvm.round.f32(float)
declare half @llvm.floor.f16(half)
declare <2 x half> @llvm.ceil.v2f16(<2 x half>)
declare <2 x float> @llvm.floor.v2f32(<2 x float>)
declare <4 x float> @llvm.rint.v4f32(<4 x float>)
declare float @llvm.rint.f32(float)
declare float @llvm.roundeven.f32(float)
declare half @llvm.roundeven.f16(half)
declare <2 x half> @llvm.roundeven.v2f16(<2 x half>)
declare float @llvm.copysign.f32(float, float)
declare double @llvm.copysign.f64(double, double)
declare <2 x float> @llvm.copysign.v2f32(<2 x float>, <2 x float>)

; The four modes, by their encoded destination words.
; CHECK-LABEL: name: modes
; CHECK-DAG: FMA_FROUND_f32_R %{{[0-9]+}}, 1073741824, 128
; CHECK-DAG: FMA_FROUND_f32_R %{{[0-9]+}}, 1073741824, 512
; CHECK-DAG: FMA_FROUND_f32_R %{{[0-9]+}}, 1073741824, 640
; CHECK-DAG: FMA_FROUND_f32_R %{{[0-9]+}}, 1073741824, 256
define void @modes(float %a, float addrspace(1)* %out) {
  %f = call float @llvm.floor.f32(float %a)
  %c = call float @llvm.ceil.f32(float %a)
  %t = call float @llvm.trunc.f32(float %a)
  %r = call float @llvm.round.f32(float %a)
  %o1 = getelementptr float, float addrspace(1)* %out, i32 1
  %o2 = getelementptr float, float addrspace(1)* %out, i32 2
  %o3 = getelementptr float, float addrspace(1)* %out, i32 3
  store float %f, float addrspace(1)* %out
  store float %c, float addrspace(1)* %o1
  store float %t, float addrspace(1)* %o2
  store float %r, float addrspace(1)* %o3
  ret void
}

; CHECK-LABEL: name: floor_v2f32
; CHECK: FMA_FROUND_f32_R {{.*}}, 1073741824, 128
; CHECK: FMA_FROUND_f32_R {{.*}}, 1073741824, 128
define <2 x float> @floor_v2f32(<2 x float> %a) {
  %r = call <2 x float> @llvm.floor.v2f32(<2 x float> %a)
  ret <2 x float> %r
}

; CHECK-LABEL: name: floor_f16
; CHECK: %[[W:[0-9]+]]:gpregs = FMA_F16_TO_F32_R
; CHECK-NEXT: %[[R:[0-9]+]]:gpregs = FMA_FROUND_f32_R killed %[[W]], 1073741824, 128
; CHECK-NEXT: FMA_V2F32_TO_V2F16_RR %[[R]], 1073741824, %[[R]], 1073741824, 1073741824
define half @floor_f16(half %a) {
  %r = call half @llvm.floor.f16(half %a)
  ret half %r
}

; The high half is shifted down, rounded, and packed second.
; CHECK-LABEL: name: ceil_v2f16
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK-NEXT: %[[LW:[0-9]+]]:gpregs = FMA_F16_TO_F32_R %[[A]], 1073741824, 1073741824
; CHECK-NEXT: %[[LO:[0-9]+]]:gpregs = FMA_FROUND_f32_R killed %[[LW]], 1073741824, 512
; CHECK-NEXT: %[[SH:[0-9]+]]:gpregs = FMA_RSHIFT_i32_RI %[[A]], 1073741824, 16, 1073741824, 1073741824
; CHECK-NEXT: %[[HW:[0-9]+]]:gpregs = FMA_F16_TO_F32_R killed %[[SH]], 1073741824, 1073741824
; CHECK-NEXT: %[[HI:[0-9]+]]:gpregs = FMA_FROUND_f32_R killed %[[HW]], 1073741824, 512
; CHECK-NEXT: FMA_V2F32_TO_V2F16_RR killed %[[LO]], 1073741824, killed %[[HI]], 1073741824, 1073741824
define <2 x half> @ceil_v2f16(<2 x half> %a) {
  %r = call <2 x half> @llvm.ceil.v2f16(<2 x half> %a)
  ret <2 x half> %r
}

; A whole-vector rint rounds each lane to nearest even.
; CHECK-LABEL: name: rint_v4f32
; CHECK-COUNT-4: FMA_FROUND_f32_R {{(killed )?}}%{{[0-9]+}}, 1073741824, 1073741824
; CHECK: REG_SEQUENCE {{.*}}subreg_0, {{.*}}subreg_1, {{.*}}subreg_2, {{.*}}subreg_3
define <4 x float> @rint_v4f32(<4 x float> %a) {
  %r = call <4 x float> @llvm.rint.v4f32(<4 x float> %a)
  ret <4 x float> %r
}

; Scalar rint and roundeven, of single and half floats, are the rounding
; instruction itself, never a call of a library routine.
; CHECK-LABEL: name: rint_f32
; CHECK-NOT:   CALL
; CHECK:       FMA_FROUND_f32_R %{{[0-9]+}}, 1073741824, 1073741824
; CHECK-LABEL: name: roundeven_f32
; CHECK-NOT:   CALL
; CHECK:       FMA_FROUND_f32_R %{{[0-9]+}}, 1073741824, 1073741824
; CHECK-LABEL: name: roundeven_f16
; CHECK-NOT:   CALL
; CHECK:       FMA_FROUND_f32_R killed %{{[0-9]+}}, 1073741824, 1073741824
; CHECK-LABEL: name: roundeven_v2f16
; CHECK-NOT:   CALL
; CHECK-COUNT-2: FMA_FROUND_f32_R killed %{{[0-9]+}}, 1073741824, 1073741824
define float @rint_f32(float %a) {
  %r = call float @llvm.rint.f32(float %a)
  ret float %r
}
define float @roundeven_f32(float %a) {
  %r = call float @llvm.roundeven.f32(float %a)
  ret float %r
}
define half @roundeven_f16(half %a) {
  %r = call half @llvm.roundeven.f16(half %a)
  ret half %r
}
define <2 x half> @roundeven_v2f16(<2 x half> %a) {
  %r = call <2 x half> @llvm.roundeven.v2f16(<2 x half> %a)
  ret <2 x half> %r
}

; The magnitude is the first source, the sign the second, the mask the
; immediate; 24576 is the bit-wise mode.
; CHECK-LABEL: name: copysign_f32
; CHECK: %[[B:[0-9]+]]:gpregs = COPY $r1
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK-NEXT: FMA_MUX_i32_RRI %[[A]], 1073741824, %[[B]], 1073741824, -2147483648, 1073741824, 24576
define float @copysign_f32(float %a, float %b) {
  %r = call float @llvm.copysign.f32(float %a, float %b)
  ret float %r
}

; A double keeps its low word and takes the sign into its high word.
; CHECK-LABEL: name: copysign_f64
; CHECK: %[[B:[0-9]+]]:gp64regs = COPY $d1
; CHECK: %[[A:[0-9]+]]:gp64regs = COPY $d0
; CHECK-DAG: %[[BH:[0-9]+]]:gpregs = COPY %[[B]].subreg_1
; CHECK-DAG: %[[AH:[0-9]+]]:gpregs = COPY %[[A]].subreg_1
; CHECK: %[[H:[0-9]+]]:gpregs = FMA_MUX_i32_RRI killed %[[AH]], 1073741824, killed %[[BH]], 1073741824, -2147483648, 1073741824, 24576
; CHECK: %[[L:[0-9]+]]:gpregs = COPY %[[A]].subreg_0
; CHECK: REG_SEQUENCE killed %[[L]], %subreg.subreg_0, killed %[[H]], %subreg.subreg_1
define double @copysign_f64(double %a, double %b) {
  %r = call double @llvm.copysign.f64(double %a, double %b)
  ret double %r
}

; The sign of a narrowed double is its high word's sign bit.
; CHECK-LABEL: name: copysign_from_double
; CHECK: %[[BH:[0-9]+]]:gpregs = COPY %{{[0-9]+}}.subreg_1
; CHECK: FMA_MUX_i32_RRI %{{[0-9]+}}, 1073741824, killed %[[BH]], 1073741824, -2147483648, 1073741824, 24576
define float @copysign_from_double(float %a, double %b) {
  %t = fptrunc double %b to float
  %r = call float @llvm.copysign.f32(float %a, float %t)
  ret float %r
}

; CHECK-LABEL: name: copysign_v2f32
; CHECK-COUNT-2: FMA_MUX_i32_RRI {{.*}}, -2147483648, 1073741824, 24576
define <2 x float> @copysign_v2f32(<2 x float> %a, <2 x float> %b) {
  %r = call <2 x float> @llvm.copysign.v2f32(<2 x float> %a, <2 x float> %b)
  ret <2 x float> %r
}

; The intrinsic copies the sign as the generic node does.
declare float @llvm.sarvoth.copysign.f32(float, float) #0
declare double @llvm.sarvoth.copysign.f64(double, double) #0
; CHECK-LABEL: name: copysign_intrinsic
; CHECK: FMA_MUX_i32_RRI %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, -2147483648, 1073741824, 24576
define float @copysign_intrinsic(float %a, float %b) {
  %r = call float @llvm.sarvoth.copysign.f32(float %a, float %b)
  ret float %r
}
; CHECK-LABEL: name: copysign_intrinsic_f64
; CHECK: FMA_MUX_i32_RRI killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, -2147483648, 1073741824, 24576
; CHECK: REG_SEQUENCE
define double @copysign_intrinsic_f64(double %a, double %b) {
  %r = call double @llvm.sarvoth.copysign.f64(double %a, double %b)
  ret double %r
}
attributes #0 = { nounwind readnone }

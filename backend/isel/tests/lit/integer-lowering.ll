; Integer and float operations the cores lack, as operations they have. An
; AND with the mask of a narrower type is a truncation and a zero extension;
; a float subtraction is an addition of the negated source, which the
; modifier phases fold into the addition's source word (neg, 0x2000000000);
; trailing zeros are the leading zeros of the reversed bits; a 64-bit
; population count adds the counts of the halves; a float clamp to [+0, 1]
; is the output clamp, one to [-0, 1] is not (the float maximum and minimum).
; Bit fields on tWOx, which has no insert and extract instructions, are
; shifts, selects and a bit select; tQAx inserts with its instruction.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - \
; RUN:   | FileCheck --check-prefixes=CHECK,FIELDS %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - \
; RUN:   | FileCheck --check-prefixes=CHECK,NOFIELDS %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2>&1 \
; RUN:   | FileCheck --check-prefix=DAG %s

; DAG-LABEL:   === entering preprocessing: and_ffff ===
; DAG:         [[NARROW:0x[0-9a-f]+]]: i16 = PROPAGATE_REGISTER
; DAG:         i32 = zero_extend [[NARROW]]
; DAG-NOT:     and
; DAG-LABEL:   === leaving postprocessing: and_ffff ===
define i32 @and_ffff(i32 %x) {
  %r = and i32 %x, 65535
  ret i32 %r
}

; DAG-LABEL:   === entering preprocessing: and_ff00 ===
; DAG:         i32 = and {{.*}}, Constant:i32<65280>
; DAG-NOT:     zero_extend
; DAG-LABEL:   === leaving postprocessing: and_ff00 ===
define i32 @and_ff00(i32 %x) {
  %r = and i32 %x, 65280
  ret i32 %r
}

; DAG-LABEL:   === entering preprocessing: fsub ===
; DAG:         [[NEG:0x[0-9a-f]+]]: f32 = in:NEG
; DAG:         f32 = fadd {{0x[0-9a-f]+}}, [[NEG]]
; DAG-LABEL:   === leaving postprocessing: fsub ===
; CHECK-LABEL: name: fsub
; CHECK:       FMA_FADD_f32_RR %0, 1073741824, %1, 137438953472, 1073741824
; CHECK-NOT:   FMA_XOR
; CHECK:       PSEUDO_RET
define float @fsub(float %a, float %b) {
  %r = fsub float %a, %b
  ret float %r
}

; A subtracted absolute value: neg and abs both set in the second source's
; word (0x2000000000 and 0x800000000); a pair of halves subtracts as one
; addition with its second source negated.
; CHECK-LABEL: name: fsub_fabs
; CHECK:       FMA_FADD_f32_RR %0, 1073741824, %1, 171798691840, 1073741824
; CHECK-NOT:   FMA_AND
define float @fsub_fabs(float %a, float %b) {
  %f = call float @llvm.fabs.f32(float %b)
  %r = fsub float %a, %f
  ret float %r
}
; CHECK-LABEL: name: fsub_v2f16
; CHECK:       FMA_FADD_v2f16_RR %0, 1073741824, %1, 8192, 1073741824
; CHECK-NOT:   FMA_XOR
define <2 x half> @fsub_v2f16(<2 x half> %a, <2 x half> %b) {
  %r = fsub <2 x half> %a, %b
  ret <2 x half> %r
}

; Every other shape subtracts the same way, one addition per 32-bit piece
; with nothing through memory: a half as the packed addition's low lane
; (neg 0x2000); three floats as three additions; four halves as two packed
; ones; a constant subtrahend folds negated into the constant (-2.0 is
; 0xC0000000, 0xC000 as a half); a constant minuend is the second source,
; the first negated (0x80 in the first source's word).
; CHECK-LABEL: name: fsub_f16
; CHECK:       stack: []
; CHECK:       FMA_FADD_v2f16_RR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 8192, 1073741824
; CHECK-NOT:   {{FADD|LOAD|STORE|XOR}}
; CHECK:       PSEUDO_RET
define half @fsub_f16(half %a, half %b) {
  %r = fsub half %a, %b
  ret half %r
}
; CHECK-LABEL: name: fsub_v3f32
; CHECK:       stack: []
; CHECK-COUNT-3: FMA_FADD_f32_RR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 137438953472, 1073741824
; CHECK-NOT:   {{FADD|LOAD|STORE|XOR}}
; CHECK:       PSEUDO_RET
define <3 x float> @fsub_v3f32(<3 x float> %a, <3 x float> %b) {
  %r = fsub <3 x float> %a, %b
  ret <3 x float> %r
}
; CHECK-LABEL: name: fsub_v4f16
; CHECK:       stack: []
; CHECK-COUNT-2: FMA_FADD_v2f16_RR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 8192, 1073741824
; CHECK-NOT:   {{FADD|LOAD|STORE|XOR}}
; CHECK:       PSEUDO_RET
define <4 x half> @fsub_v4f16(<4 x half> %a, <4 x half> %b) {
  %r = fsub <4 x half> %a, %b
  ret <4 x half> %r
}
; CHECK-LABEL: name: fsub_constant
; CHECK:       [[C:%[0-9]+]]:gpregs = FMA_MOV_i32_I -1073741824,
; CHECK:       FMA_FADD_f32_RR %0, 1073741824, killed [[C]], 1073741824, 1073741824
; CHECK-NOT:   {{FADD|LOAD|STORE|XOR}}
; CHECK:       PSEUDO_RET
define float @fsub_constant(float %a) {
  %r = fsub float %a, 2.0
  ret float %r
}
; CHECK-LABEL: name: fsub_f16_constant
; CHECK:       FMA_MOV_i32_I 49152,
; CHECK:       FMA_FADD_v2f16_RR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, 1073741824
; CHECK-NOT:   {{FADD|LOAD|STORE|XOR}}
; CHECK:       PSEUDO_RET
define half @fsub_f16_constant(half %a) {
  %r = fsub half %a, 0xH4000
  ret half %r
}
; CHECK-LABEL: name: fsub_from_constant
; CHECK:       [[C:%[0-9]+]]:gpregs = FMA_MOV_i32_I 1073741824,
; CHECK:       FMA_FADD_f32_RR %0, 128, killed [[C]], 1073741824, 1073741824
; CHECK-NOT:   {{FADD|LOAD|STORE|XOR}}
; CHECK:       PSEUDO_RET
define float @fsub_from_constant(float %a) {
  %r = fsub float 2.0, %a
  ret float %r
}
; A negation on its own flips the sign bit in place; feeding an addition it
; is that source's neg.
; CHECK-LABEL: name: fneg_f32
; CHECK:       stack: []
; CHECK:       FMA_XOR_i32_RI %0, 1073741824, -2147483648, 1073741824, 1073741824
; CHECK-NOT:   {{LOAD|STORE|XOR}}
; CHECK:       PSEUDO_RET
define float @fneg_f32(float %a) {
  %r = fneg float %a
  ret float %r
}
; CHECK-LABEL: name: fneg_fadd
; CHECK:       FMA_FADD_f32_RR %1, 1073741824, %0, 137438953472, 1073741824
; CHECK-NOT:   {{LOAD|STORE|XOR}}
; CHECK:       PSEUDO_RET
define float @fneg_fadd(float %a, float %b) {
  %n = fneg float %a
  %r = fadd float %n, %b
  ret float %r
}

; DAG-LABEL:   === entering preprocessing: clamp_0_1 ===
; DAG:         out:CLAMP[0, 1];
; DAG-LABEL:   === leaving postprocessing: clamp_0_1 ===
; CHECK-LABEL: name: clamp_0_1
; CHECK:       FMA_FMUL_f32_RI %0, 1073741824, 1065353216, 1073741824, 262144
define float @clamp_0_1(float %x) {
  %r = call float @llvm.sarvoth.fclamp.f32.f32.f32(float %x, float 0.0, float 1.0)
  ret float %r
}

; DAG-LABEL:   === entering preprocessing: clamp_negative_zero ===
; DAG-NOT:     CLAMP
; DAG:         llvm.sarvoth.fmax
; DAG:         llvm.sarvoth.fmin
; DAG-LABEL:   === leaving postprocessing: clamp_negative_zero ===
; CHECK-LABEL: name: clamp_negative_zero
; CHECK:       FMA_FMAX_f32_RR
; CHECK:       FMA_FMIN_f32_RR
define float @clamp_negative_zero(float %x) {
  %r = call float @llvm.sarvoth.fclamp.f32.f32.f32(float %x, float -0.0, float 1.0)
  ret float %r
}

; CHECK-LABEL: name: cttz_i32
; CHECK:       %[[R:[0-9]+]]:gpregs = FMA_BITREV_i32_R %0,
; CHECK:       FMA_CLZ_u32_R killed %[[R]],
define i32 @cttz_i32(i32 %a) {
  %r = call i32 @llvm.cttz.i32(i32 %a, i1 false)
  ret i32 %r
}

; DAG-LABEL:   === entering preprocessing: ctpop_i64 ===
; DAG-COUNT-2: i32 = ctpop
; DAG-NOT:     i64 = ctpop
; DAG-LABEL:   === leaving postprocessing: ctpop_i64 ===
; CHECK-LABEL: name: ctpop_i64
; CHECK-COUNT-2: FMA_POPCOUNT_i32_R
; CHECK:       FMA_IADD_i32_RR
define i64 @ctpop_i64(i64 %a) {
  %r = call i64 @llvm.ctpop.i64(i64 %a)
  ret i64 %r
}

; CHECK-LABEL:   name: bitfield_insert
; FIELDS:        FMA_INSERT_i32_RRR
; NOFIELDS-NOT:  FMA_INSERT
; NOFIELDS:      FMA_XOR_i32_RI {{.*}}, -1,
; NOFIELDS:      FMA_MUX_i32_RRR
; CHECK:         PSEUDO_RET
define i32 @bitfield_insert(i32 %b, i32 %x, i32 %o, i32 %n) {
  %r = call i32 @llvm.sarvoth.bitfield.insert.i32.i32(i32 %b, i32 %x, i32 %o, i32 %n)
  ret i32 %r
}

; The GPU rotation is the generic one: an instruction at 32 and 64 bits.
; CHECK-LABEL: name: rotate_i32
; CHECK:       FMA_LROT_i32_RR %0, 1073741824, %1,
; CHECK-LABEL: name: rotate_i64
; CHECK:       FMA_and_ADD_LROT_LONG_CO_i64_RRR
define i32 @rotate_i32(i32 %a, i32 %b) {
  %r = call i32 @llvm.sarvoth.rotate.i32.i32(i32 %a, i32 %b)
  ret i32 %r
}
define i64 @rotate_i64(i64 %a, i64 %b) {
  %r = call i64 @llvm.sarvoth.rotate.i64.i64(i64 %a, i64 %b)
  ret i64 %r
}

declare i32 @llvm.sarvoth.rotate.i32.i32(i32, i32) #0
declare i64 @llvm.sarvoth.rotate.i64.i64(i64, i64) #0
declare float @llvm.sarvoth.fclamp.f32.f32.f32(float, float, float) #0
declare i32 @llvm.sarvoth.bitfield.insert.i32.i32(i32, i32, i32, i32) #0
declare i32 @llvm.cttz.i32(i32, i1)
declare float @llvm.fabs.f32(float)
declare i64 @llvm.ctpop.i64(i64)
attributes #0 = { nounwind readnone }

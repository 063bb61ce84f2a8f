; Shifts, rotations and bitwise operations of every width, 64-bit constants,
; and the operations expanded after selection (division, remainder, the
; 64-bit product, the float quotient), selected as their pseudo-instructions.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s

; A 64-bit value is shifted as its two halves, low first, by the low word of
; the amount; a constant amount is an immediate.
; CHECK-LABEL: name: shl_i64
; CHECK-DAG: %[[N:[0-9]+]]:gpregs = COPY %1.subreg_0
; CHECK-DAG: %[[HI:[0-9]+]]:gpregs = COPY %0.subreg_1
; CHECK-DAG: %[[LO:[0-9]+]]:gpregs = COPY %0.subreg_0
; CHECK: gp64regs = FMA_and_ADD_LSHIFT_LONG_CO_i64_RRR killed %[[LO]], 1073741824, killed %[[HI]], 1073741824, killed %[[N]], 1073741824, 1073741824
define i64 @shl_i64(i64 %a, i64 %n) {
  %r = shl i64 %a, %n
  ret i64 %r
}

; CHECK-LABEL: name: lshr_i64_by_5
; CHECK: FMA_and_ADD_RSHIFT_LONG_CO_i64_RRI killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, 5, 1073741824, 1073741824
define i64 @lshr_i64_by_5(i64 %a) {
  %r = lshr i64 %a, 5
  ret i64 %r
}

; CHECK-LABEL: name: ashr_i64
; CHECK: FMA_and_ADD_ARSHIFT_LONG_CO_i64_RRR
define i64 @ashr_i64(i64 %a, i64 %n) {
  %r = ashr i64 %a, %n
  ret i64 %r
}

; CHECK-LABEL: name: rotl_i64
; CHECK: FMA_and_ADD_LROT_LONG_CO_i64_RRR
define i64 @rotl_i64(i64 %a, i64 %n) {
  %r = call i64 @llvm.fshl.i64(i64 %a, i64 %a, i64 %n)
  ret i64 %r
}
declare i64 @llvm.fshl.i64(i64, i64, i64)

; CHECK-LABEL: name: lshr_i32
; CHECK: FMA_RSHIFT_i32_RR %0, 1073741824, %1, 1073741824, 1073741824
define i32 @lshr_i32(i32 %a, i32 %n) {
  %r = lshr i32 %a, %n
  ret i32 %r
}

; CHECK-LABEL: name: shl_v2i16
; CHECK: FMA_LSHIFT_v2i16_RR
define <2 x i16> @shl_v2i16(<2 x i16> %a, <2 x i16> %n) {
  %r = shl <2 x i16> %a, %n
  ret <2 x i16> %r
}

; A constant second source is an immediate.
; CHECK-LABEL: name: add_imm
; CHECK: FMA_IADD_i32_RI %0, 1073741824, 7, 1073741824, 1073741824
define i32 @add_imm(i32 %a) {
  %r = add i32 %a, 7
  ret i32 %r
}

; CHECK-LABEL: name: or_i64
; CHECK-DAG: %[[H:[0-9]+]]:gpregs = FMA_OR_i32_RR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, 1073741824
; CHECK-DAG: %[[L:[0-9]+]]:gpregs = FMA_OR_i32_RR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, 1073741824
; CHECK: %[[P:[0-9]+]]:gp64regs = INSERT_SUBREG %{{[0-9]+}}, killed %[[L]], %subreg.subreg_0
; CHECK: gp64regs = INSERT_SUBREG %[[P]], killed %[[H]], %subreg.subreg_1
define i64 @or_i64(i64 %a, i64 %b) {
  %r = or i64 %a, %b
  ret i64 %r
}

; 0x0123456789ABCDEF: the low word 0x89ABCDEF, the high word 0x01234567.
; CHECK-LABEL: name: const_i64
; CHECK-DAG: %[[H:[0-9]+]]:gpregs = FMA_MOV_i32_I 19088743, 1073741824, 1073741824
; CHECK-DAG: %[[L:[0-9]+]]:gpregs = FMA_MOV_i32_I -1985229329, 1073741824, 1073741824
; CHECK: REG_SEQUENCE killed %[[L]], %subreg.subreg_0, killed %[[H]], %subreg.subreg_1
define i64 @const_i64() {
  ret i64 81985529216486895
}

; 1.0: the high word 0x3FF00000, the low word 0.
; CHECK-LABEL: name: const_f64
; CHECK-DAG: %[[H:[0-9]+]]:gpregs = FMA_MOV_i32_I 1072693248, 1073741824, 1073741824
; CHECK-DAG: %[[L:[0-9]+]]:gpregs = FMA_MOV_i32_I 0, 1073741824, 1073741824
; CHECK: REG_SEQUENCE killed %[[L]], %subreg.subreg_0, killed %[[H]], %subreg.subreg_1
define double @const_f64() {
  ret double 1.0
}

; CHECK-LABEL: name: udiv_i32
; CHECK: PSEUDO_DIV_u32_RR %0, 1073741824, %1, 1073741824, 1073741824
define i32 @udiv_i32(i32 %a, i32 %b) {
  %r = udiv i32 %a, %b
  ret i32 %r
}

; CHECK-LABEL: name: srem_i64
; CHECK: gp64regs = PSEUDO_REM_s64_RR %0, 1073741824, %1, 1073741824, 1073741824
define i64 @srem_i64(i64 %a, i64 %b) {
  %r = srem i64 %a, %b
  ret i64 %r
}

; CHECK-LABEL: name: mul_i64
; CHECK: gp64regs = PSEUDO_IMUL_i64_RR
define i64 @mul_i64(i64 %a, i64 %b) {
  %r = mul i64 %a, %b
  ret i64 %r
}

; CHECK-LABEL: name: fdiv_f32
; CHECK: PSEUDO_FDIV_f32_RR
define float @fdiv_f32(float %a, float %b) {
  %r = fdiv float %a, %b
  ret float %r
}

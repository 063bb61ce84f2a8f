; Selects. One on a comparison of two 32-bit integers is one conditional
; select of four sources with the condition in its destination word (lt 3,
; shifted left by 16: 196608); any other condition, zero or one, drives the
; multiplexer, which takes its first source where the condition is zero
; (int_zero: 8192). 64-bit values are selected half by half.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: select_slt
; CHECK: FMA_CSEL_s32_RRRR %0, 1073741824, %1, 1073741824, %2, 1073741824, %3, 1073741824, 196608
; CHECK-NOT: FMA_ICMP
define i32 @select_slt(i32 %a, i32 %b, i32 %x, i32 %y) {
  %c = icmp slt i32 %a, %b
  %r = select i1 %c, i32 %x, i32 %y
  ret i32 %r
}

; CHECK-LABEL: name: select_eq_float
; CHECK: FMA_CSEL_i32_RRRR %0, 1073741824, %1, 1073741824, %2, 1073741824, %3, 1073741824, 65536
define float @select_eq_float(i32 %a, i32 %b, float %x, float %y) {
  %c = icmp eq i32 %a, %b
  %r = select i1 %c, float %x, float %y
  ret float %r
}

; CHECK-LABEL: name: select_fcmp
; CHECK: %[[C:[0-9]+]]:gpregs = FMA_FCMP_f32_RR %0, 1073741824, %1, 1073741824, 262144
; CHECK: FMA_MUX_i32_RRR %3, 1073741824, %2, 1073741824, killed %[[C]], 1073741824, 8192
define i32 @select_fcmp(float %a, float %b, i32 %x, i32 %y) {
  %c = fcmp olt float %a, %b
  %r = select i1 %c, i32 %x, i32 %y
  ret i32 %r
}

; CHECK-LABEL: name: select_f64_on_i32
; CHECK: %[[C:[0-9]+]]:gpregs = FMA_ICMP_i32_RR %0, 1073741824, %1, 1073741824, 1024
; CHECK-DAG: %[[H:[0-9]+]]:gpregs = FMA_MUX_i32_RRR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, %[[W:[0-9]+]], 1073741824, 8192
; CHECK-DAG: %[[L:[0-9]+]]:gpregs = FMA_MUX_i32_RRR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, %[[W]], 1073741824, 8192
; CHECK: %[[P:[0-9]+]]:gp64regs = INSERT_SUBREG %{{[0-9]+}}, killed %[[L]], %subreg.subreg_0
; CHECK: gp64regs = INSERT_SUBREG %[[P]], killed %[[H]], %subreg.subreg_1
define double @select_f64_on_i32(i32 %a, i32 %b, double %x, double %y) {
  %c = icmp eq i32 %a, %b
  %r = select i1 %c, double %x, double %y
  ret double %r
}

; A 64-bit comparison is a pseudo-instruction naming the condition and a
; zero-or-one result (gt 5, shifted left by 10: 5120).
; CHECK-LABEL: name: setcc_s64
; CHECK: gp64regs = FMA_PSEUDO_CMP_s64_RR %0, 1073741824, %1, 1073741824, 5120
define i64 @setcc_s64(i64 %a, i64 %b) {
  %c = icmp sgt i64 %a, %b
  %r = zext i1 %c to i64
  ret i64 %r
}

; CHECK-LABEL: name: select_i64
; CHECK: %[[C:[0-9]+]]:gp64regs = FMA_PSEUDO_CMP_u64_RR
; CHECK: %[[W:[0-9]+]]:gpregs = COPY %[[C]].subreg_0
; CHECK: FMA_MUX_i32_RRR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, %[[W]], 1073741824, 8192
; CHECK: FMA_MUX_i32_RRR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, %[[W]], 1073741824, 8192
define i64 @select_i64(i64 %a, i64 %b, i64 %x, i64 %y) {
  %c = icmp ult i64 %a, %b
  %r = select i1 %c, i64 %x, i64 %y
  ret i64 %r
}

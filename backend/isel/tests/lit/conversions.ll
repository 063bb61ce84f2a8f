; Between 32 and 64 bits: truncation keeps the low register; extension pairs
; the value with a high word of zero or of its sign.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: trunc
; CHECK: %[[A:[0-9]+]]:gp64regs = COPY $d0
; CHECK: %[[L:[0-9]+]]:gpregs = COPY %[[A]].subreg_0
; CHECK: $r0 = COPY %[[L]]
define i32 @trunc(i64 %a) {
  %r = trunc i64 %a to i32
  ret i32 %r
}

; CHECK-LABEL: name: zext
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK: %[[H:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK: REG_SEQUENCE %[[A]], %subreg.subreg_0, killed %[[H]], %subreg.subreg_1
define i64 @zext(i32 %a) {
  %r = zext i32 %a to i64
  ret i64 %r
}

; CHECK-LABEL: name: sext
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK: %[[H:[0-9]+]]:gpregs = FMA_ARSHIFT_i32_RI %[[A]], 1073741824, 31,
; CHECK: REG_SEQUENCE %[[A]], %subreg.subreg_0, killed %[[H]], %subreg.subreg_1
define i64 @sext(i32 %a) {
  %r = sext i32 %a to i64
  ret i64 %r
}

; Bytes and half-words widen to 64 bits through their 32-bit extension, the
; high word zero or the low word's sign; a sign extension within a 64-bit
; register does the same on its low word. The signed halving addition is the
; unsigned one with the sign bits flipped before and after.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: sext16
; CHECK: %[[S:[0-9]+]]:gpregs = ADD_S16_TO_S32_R
; CHECK-NEXT: %[[H:[0-9]+]]:gpregs = FMA_ARSHIFT_i32_RI %[[S]], 1073741824, 31, 1073741824, 1073741824
; CHECK-NEXT: REG_SEQUENCE %[[S]], %subreg.subreg_0, killed %[[H]], %subreg.subreg_1
define i64 @sext16(i16 %a) {
  %z = sext i16 %a to i64
  ret i64 %z
}

; CHECK-LABEL: name: sext8
; CHECK: %[[S:[0-9]+]]:gpregs = ADD_S8_TO_S32_R
; CHECK-NEXT: FMA_ARSHIFT_i32_RI %[[S]], 1073741824, 31,
define i64 @sext8(i8 %a) {
  %z = sext i8 %a to i64
  ret i64 %z
}

; CHECK-LABEL: name: zext16
; CHECK: FMA_AND_i32_RI killed %{{[0-9]+}}, 1073741824, 65535,
; CHECK: %[[Z:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK-NEXT: INSERT_SUBREG %{{[0-9]+}}, killed %[[Z]], %subreg.subreg_1
define i64 @zext16(i16 %a) {
  %z = zext i16 %a to i64
  ret i64 %z
}

; A loaded half-word sign-extended to 64 bits.
; CHECK-LABEL: name: sext_loaded
; CHECK: ADD_LOAD_i16_RR
; CHECK: ADD_S16_TO_S32_R
; CHECK: FMA_ARSHIFT_i32_RI %{{[0-9]+}}, 1073741824, 31,
define i64 @sext_loaded(i16 addrspace(1)* %p) {
  %v = load atomic i16, i16 addrspace(1)* %p monotonic, align 2
  %z = sext i16 %v to i64
  ret i64 %z
}

declare i32 @llvm.sarvoth.hadds.i32(i32, i32) #0
; CHECK-LABEL: name: hadds
; CHECK-DAG: %[[B:[0-9]+]]:gpregs = FMA_XOR_i32_RI %{{[0-9]+}}, 1073741824, -2147483648,
; CHECK-DAG: %[[A:[0-9]+]]:gpregs = FMA_XOR_i32_RI %{{[0-9]+}}, 1073741824, -2147483648,
; CHECK: %[[H:[0-9]+]]:gpregs = FMA_HADD_u32_RR killed %[[A]], 1073741824, killed %[[B]], 1073741824, 1073741824
; CHECK-NEXT: FMA_XOR_i32_RI killed %[[H]], 1073741824, -2147483648,
define i32 @hadds(i32 %a, i32 %b) {
  %r = call i32 @llvm.sarvoth.hadds.i32(i32 %a, i32 %b)
  ret i32 %r
}
attributes #0 = { nounwind readnone }

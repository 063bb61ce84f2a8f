; Bytes and half-words widen to 64 bits through their 32-bit extension, the
; high word zero or the low word's sign; a sign extension within a 64-bit
; register does the same on its low word. A halving addition is the common
; bits plus half the differing ones (an arithmetic shift for the signed one),
; unless the core has the unsigned one as an instruction (tQAx); tWOx, without
; the FMA unit's integer additions, takes an absolute value as (x ^ s) - s.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,NOFMA
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,FMA
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,NOFMA
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,FMA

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
declare i32 @llvm.sarvoth.haddu.i32(i32, i32) #0
declare i32 @llvm.sarvoth.abs.i32(i32) #0

; CHECK-LABEL: name: hadds
; CHECK: %[[B:[0-9]+]]:gpregs = COPY $r1
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK-NEXT: %[[C:[0-9]+]]:gpregs = FMA_AND_i32_RR %[[A]], 1073741824, %[[B]], 1073741824, 1073741824
; CHECK-NEXT: %[[D:[0-9]+]]:gpregs = FMA_XOR_i32_RR %[[A]], 1073741824, %[[B]], 1073741824, 1073741824
; CHECK-NEXT: %[[H:[0-9]+]]:gpregs = FMA_ARSHIFT_i32_RI killed %[[D]], 1073741824, 1, 1073741824, 1073741824
; CHECK-NEXT: FMA_IADD_i32_RR killed %[[C]], 1073741824, killed %[[H]], 1073741824, 1073741824
define i32 @hadds(i32 %a, i32 %b) {
  %r = call i32 @llvm.sarvoth.hadds.i32(i32 %a, i32 %b)
  ret i32 %r
}

; CHECK-LABEL: name: haddu
; FMA: FMA_HADD_u32_RR
; NOFMA: FMA_AND_i32_RR
; NOFMA-NEXT: %[[D:[0-9]+]]:gpregs = FMA_XOR_i32_RR
; NOFMA-NEXT: %[[H:[0-9]+]]:gpregs = FMA_RSHIFT_i32_RI killed %[[D]], 1073741824, 1, 1073741824, 1073741824
; NOFMA-NEXT: FMA_IADD_i32_RR
; NOFMA-NOT: FMA_HADD
define i32 @haddu(i32 %a, i32 %b) {
  %r = call i32 @llvm.sarvoth.haddu.i32(i32 %a, i32 %b)
  ret i32 %r
}

; CHECK-LABEL: name: abs
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; FMA-NEXT: FMA_IABS_s32_R %[[A]], 1073741824, 1073741824
; NOFMA-NEXT: %[[S:[0-9]+]]:gpregs = FMA_ARSHIFT_i32_RI %[[A]], 1073741824, 31, 1073741824, 1073741824
; NOFMA-NEXT: %[[X:[0-9]+]]:gpregs = FMA_XOR_i32_RR %[[A]], 1073741824, %[[S]], 1073741824, 1073741824
; NOFMA-NEXT: FMA_ISUB_i32_RR killed %[[X]], 1073741824, %[[S]], 1073741824, 1073741824
define i32 @abs(i32 %a) {
  %r = call i32 @llvm.sarvoth.abs.i32(i32 %a)
  ret i32 %r
}
attributes #0 = { nounwind readnone }

; The target's DAG combines. The print option shows the DAG they leave for
; selection; the selected instructions pass the machine verifier.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o - 2>&1 | FileCheck %s --check-prefix=DAG
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,FOLD
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,NOFOLD

; A select of all ones or zero on a comparison spreads the comparison's bit 0.
; DAG-LABEL: === entering preprocessing: mask_select ===
; DAG: [[C:0x[0-9a-f]+]]: i32 = setcc
; DAG-NEXT: i32 = out:SPLAT_BIT0 [[C]]
; DAG-NOT: select
; DAG: === leaving postprocessing: mask_select ===
; After selection the splat goes into the comparison's own result modifier
; where that core's comparison has one (m1 set in its word: 832 << 4), and is
; selected as instructions of its own where not.
; CHECK-LABEL: name: mask_select
; FOLD: %[[C:[0-9]+]]:gpregs = FMA_ICMP_s32_RR %1, 1073741824, %0, 1073741824, 13312
; FOLD-NEXT: $r0 = COPY %[[C]]
; NOFOLD: %[[C:[0-9]+]]:gpregs = FMA_ICMP_s32_RR %1, 1073741824, %0, 1073741824, 5120
; NOFOLD: %[[B:[0-9]+]]:gpregs = FMA_AND_i32_RI killed %[[C]], 1073741824, 1,
; NOFOLD: %[[Z:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; NOFOLD: FMA_ISUB_i32_RR killed %[[Z]], 1073741824, killed %[[B]],
define i32 @mask_select(i32 %a, i32 %b) {
  %c = icmp slt i32 %a, %b
  %r = sext i1 %c to i32
  ret i32 %r
}

; A comparison with a second user keeps its result, and the splat is
; selected as instructions of its own.
; CHECK-LABEL: name: mask_select_shared
; CHECK: %[[C:[0-9]+]]:gpregs = FMA_ICMP_s32_RR %1, 1073741824, %0, 1073741824, 5120
; CHECK: %[[B:[0-9]+]]:gpregs = FMA_AND_i32_RI %[[C]], 1073741824, 1,
; CHECK: %[[Z:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK: %[[S:[0-9]+]]:gpregs = FMA_ISUB_i32_RR killed %[[Z]], 1073741824, killed %[[B]],
; CHECK: ADD_STORE_i32_RRR killed %[[S]],
; CHECK: ADD_STORE_i32_RRR %[[C]],
define void @mask_select_shared(i32 %a, i32 %b, i32 addrspace(1)* %p) {
  %c = icmp slt i32 %a, %b
  %r = sext i1 %c to i32
  %z = zext i1 %c to i32
  store volatile i32 %r, i32 addrspace(1)* %p
  store volatile i32 %z, i32 addrspace(1)* %p
  ret void
}

; XOR with all ones is a complement; with all ones but the top bit it stays.
; DAG-LABEL: === entering preprocessing: complement ===
; DAG: i32 = NOT
; DAG-LABEL: === entering preprocessing: not_complement ===
; DAG: i32 = xor {{.*}}Constant:i32<2147483647>
; CHECK-LABEL: name: complement
; CHECK: FMA_XOR_i32_RI %0, 1073741824, -1,
; CHECK-LABEL: name: not_complement
; CHECK: FMA_XOR_i32_RI %0, 1073741824, 2147483647,
define i32 @complement(i32 %a) {
  %r = xor i32 %a, -1
  ret i32 %r
}
define i32 @not_complement(i32 %a) {
  %r = xor i32 %a, 2147483647
  ret i32 %r
}

; Constant vectors are one integer: half 1.0 and 2.0 are 0x40003C00, the
; bytes 1, undef, 3, 4 are 0x04030001.
; DAG-LABEL: === entering preprocessing: half_pair ===
; DAG: v2f16 = PROPAGATE_REGISTER Constant:i32<1073757184>
; CHECK-LABEL: name: half_pair
; CHECK: FMA_MOV_i32_I 1073757184,
; CHECK-LABEL: name: byte_quad
; CHECK: FMA_MOV_i32_I 67305473,
define <2 x half> @half_pair() {
  ret <2 x half> <half 1.0, half 2.0>
}
define <4 x i8> @byte_quad() {
  ret <4 x i8> <i8 1, i8 undef, i8 3, i8 4>
}

; A 64-bit negation goes by halves like a subtraction from 0; no 64-bit
; subtraction is left.
; CHECK-LABEL: name: neg_i64
; CHECK-NOT: ISUB_i64
; CHECK: %[[Z:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK: FMA_ISUB_i32_RR %[[Z]],
; CHECK: FMA_ISUB_i32_RR %[[Z]],
; CHECK-NOT: ISUB_i64
; CHECK: PSEUDO_RET
define i64 @neg_i64(i64 %a) {
  %r = sub i64 0, %a
  ret i64 %r
}

; A half widens to f32 from the low half of its register.
; DAG-LABEL: === entering preprocessing: widen ===
; DAG: f32 = in:WIDEN.L
; CHECK-LABEL: name: widen
; CHECK: %[[H:[0-9]+]]:gpregs = ADD_LOAD_i16_RR
; CHECK: FMA_F16_TO_F32_R killed %[[H]], 1073741824, 1073741824
define void @widen(half addrspace(1)* %p, float addrspace(1)* %q) {
  %h = load half, half addrspace(1)* %p
  %r = fpext half %h to float
  store float %r, float addrspace(1)* %q
  ret void
}

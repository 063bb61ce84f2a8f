; Comparisons, selects and scalar subtractions reach selection as they are.
; The framework's own rewrites of them went round without end: a comparison
; expanded to SELECT_CC expanded back to the comparison, and a subtraction
; rewritten as the addition of the negation was folded back by the combiner
; while the DAG grew.
; The functions reach selection as written: at the optimising level the IR
; passes before selection fold the comparisons and subtractions away.
; RUN: %llc -march=sarvoth -mcpu=tWOx -O0 -sarvoth-enable-global-expr -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -O0 -sarvoth-enable-global-expr -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; The comparison sits in the destination word at bit 6 (the word shifted
; left by 4): eq 1, ne 2, gt 5, ge 6. Less-than is greater-than swapped.
; CHECK-LABEL: name: icmp_zext
; CHECK: %[[B:[0-9]+]]:gpregs = COPY $r1
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK: %[[R:[0-9]+]]:gpregs = FMA_ICMP_s32_RR %[[B]], 1073741824, %[[A]], 1073741824, 5120
; CHECK: $r0 = COPY %[[R]]
define i32 @icmp_zext(i32 %a, i32 %b) {
  %c = icmp slt i32 %a, %b
  %z = zext i1 %c to i32
  ret i32 %z
}

; CHECK-LABEL: name: fcmp_zext
; CHECK: FMA_FCMP_f32_RR
define i32 @fcmp_zext(float %a, float %b) {
  %c = fcmp olt float %a, %b
  %z = zext i1 %c to i32
  ret i32 %z
}

; CHECK-LABEL: name: icmp_eq_u32_ge
; CHECK-DAG: FMA_ICMP_i32_RR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 1024
; CHECK-DAG: FMA_ICMP_u32_RR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 6144
define i32 @icmp_eq_u32_ge(i32 %a, i32 %b) {
  %c = icmp eq i32 %a, %b
  %d = icmp uge i32 %a, %b
  %x = zext i1 %c to i32
  %y = zext i1 %d to i32
  %r = xor i32 %x, %y
  ret i32 %r
}

; A 64-bit subtraction goes by halves: the low words, the borrow (the low
; difference above the low minuend, unsigned), the high words less the borrow.
; CHECK-LABEL: name: sub_chain_i64
; CHECK-NOT: FMA_ISUB_i64_RR
; CHECK: %[[B:[0-9]+]]:gp64regs = COPY $d1
; CHECK: %[[A:[0-9]+]]:gp64regs = COPY $d0
; CHECK-DAG: %[[BL:[0-9]+]]:gpregs = COPY %[[B]].subreg_0
; CHECK-DAG: %[[AL:[0-9]+]]:gpregs = COPY %[[A]].subreg_0
; CHECK: %[[XL:[0-9]+]]:gpregs = FMA_ISUB_i32_RR %[[AL]], 1073741824, %[[BL]], 1073741824, 1073741824
; CHECK: %[[YL:[0-9]+]]:gpregs = FMA_ISUB_i32_RR %[[XL]], 1073741824, %[[BL]], 1073741824, 1073741824
; CHECK-DAG: FMA_ICMP_u32_RR %[[YL]], 1073741824, %[[XL]], 1073741824, 5120
; CHECK-DAG: FMA_ICMP_u32_RR %[[XL]], 1073741824, %[[AL]], 1073741824, 5120
; CHECK: INSERT_SUBREG %{{[0-9]+}}, %[[YL]], %subreg.subreg_0
; CHECK-NOT: FMA_ISUB_i64_RR
define i64 @sub_chain_i64(i64 %a, i64 %b) {
  %x = sub i64 %a, %b
  %y = sub i64 %x, %b
  ret i64 %y
}

; CHECK-LABEL: name: sub_i32
; CHECK: FMA_ISUB_i32_RR
define i32 @sub_i32(i32 %a, i32 %b) {
  %r = sub i32 %a, %b
  ret i32 %r
}

; A conditional branch is taken when its zero-or-one condition is not zero;
; the block after it is reached by a jump.
; CHECK-LABEL: name: branch
; CHECK: %[[C:[0-9]+]]:gpregs = FMA_ICMP_s32_RR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 6144
; CHECK: ADD_BRANCHZ_i32_RI killed %[[C]], 1073741824, %bb.2, 1073741824, 2048
; CHECK: ADD_JUMP_I %bb.1, 1073741824, 1073741824
define i32 @branch(i32 %a, i32 %b) {
  %c = icmp slt i32 %a, %b
  br i1 %c, label %t, label %e
t:
  br label %e
e:
  %r = phi i32 [ %a, %t ], [ %b, %0 ]
  ret i32 %r
}

; Narrow integers compare as the words they extend to: by zero for equality
; and the unsigned conditions (masked to their bits), by sign for the signed
; ones (converted), less-than swapped as for words. The result is read as
; the narrow type and masked when widened again.
; CHECK-LABEL: name: icmp_eq_i16
; CHECK: %[[B:[0-9]+]]:gpregs = COPY $r1
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK-DAG: %[[CB:[0-9]+]]:gpregs = COPY %[[B]]
; CHECK-DAG: %[[CA:[0-9]+]]:gpregs = COPY %[[A]]
; CHECK-DAG: %[[MB:[0-9]+]]:gpregs = FMA_AND_i32_RI {{(killed )?}}%[[CB]], 1073741824, 65535,
; CHECK-DAG: %[[MA:[0-9]+]]:gpregs = FMA_AND_i32_RI {{(killed )?}}%[[CA]], 1073741824, 65535,
; CHECK: FMA_ICMP_i32_RR {{(killed )?}}%[[MA]], 1073741824, {{(killed )?}}%[[MB]], 1073741824, 1024
define i32 @icmp_eq_i16(i16 %a, i16 %b) {
  %c = icmp eq i16 %a, %b
  %z = zext i1 %c to i32
  ret i32 %z
}

; CHECK-LABEL: name: icmp_slt_i16
; CHECK: %[[B:[0-9]+]]:gpregs = COPY $r1
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK-DAG: %[[CB:[0-9]+]]:gpregs = COPY %[[B]]
; CHECK-DAG: %[[CA:[0-9]+]]:gpregs = COPY %[[A]]
; CHECK-DAG: %[[SB:[0-9]+]]:gpregs = ADD_S16_TO_S32_R {{(killed )?}}%[[CB]], 1073741824, 1073741824
; CHECK-DAG: %[[SA:[0-9]+]]:gpregs = ADD_S16_TO_S32_R {{(killed )?}}%[[CA]], 1073741824, 1073741824
; CHECK: FMA_ICMP_s32_RR {{(killed )?}}%[[SB]], 1073741824, {{(killed )?}}%[[SA]], 1073741824, 5120
define i32 @icmp_slt_i16(i16 %a, i16 %b) {
  %c = icmp slt i16 %a, %b
  %z = zext i1 %c to i32
  ret i32 %z
}

; CHECK-LABEL: name: icmp_uge_i8
; CHECK: %[[B:[0-9]+]]:gpregs = COPY $r1
; CHECK: %[[A:[0-9]+]]:gpregs = COPY $r0
; CHECK-DAG: %[[CB:[0-9]+]]:gpregs = COPY %[[B]]
; CHECK-DAG: %[[CA:[0-9]+]]:gpregs = COPY %[[A]]
; CHECK-DAG: %[[MB:[0-9]+]]:gpregs = FMA_AND_i32_RI {{(killed )?}}%[[CB]], 1073741824, 255,
; CHECK-DAG: %[[MA:[0-9]+]]:gpregs = FMA_AND_i32_RI {{(killed )?}}%[[CA]], 1073741824, 255,
; CHECK: FMA_ICMP_u32_RR {{(killed )?}}%[[MA]], 1073741824, {{(killed )?}}%[[MB]], 1073741824, 6144
define i32 @icmp_uge_i8(i8 %a, i8 %b) {
  %c = icmp uge i8 %a, %b
  %z = zext i1 %c to i32
  ret i32 %z
}

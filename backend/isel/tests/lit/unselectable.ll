; A node no pattern selects is an error naming its kind and types, and
; selection goes on with an undefined value: llc fails without crashing,
; and every function is still compiled.
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - 2>&1 | FileCheck %s

; CHECK: error: quotient: cannot select udiv (i32 from i32, i32)
; CHECK-NOT: LLVM ERROR
; CHECK-LABEL: name: quotient
; CHECK: IMPLICIT_DEF
; CHECK-LABEL: name: after
; CHECK: FMA_IADD_i32_RR
define i32 @quotient(i32 %a, i32 %b) {
  %r = udiv i32 %a, %b
  ret i32 %r
}

define i32 @after(i32 %a, i32 %b) {
  %r = add i32 %a, %b
  ret i32 %r
}

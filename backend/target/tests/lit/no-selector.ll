; Code generation needs the instruction selector, which this build lacks:
; llc reports it instead of emitting anything.
; RUN: not %llc -march=sarvoth32 -mcpu=tWOx.r0p1 %s -o /dev/null 2>&1 | FileCheck %s

; CHECK: target does not support generation of this file type

define void @f() {
  ret void
}

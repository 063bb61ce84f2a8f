; A core name the processor table lacks stops the subtarget.
; RUN: not --crash %llc -march=sarvoth32 -mcpu=P11 %s -o /dev/null 2>&1 | FileCheck %s
; RUN: not --crash %llc -march=sarvoth -mcpu=tWOx.r9p9 %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=REV

; CHECK: LLVM ERROR: P11: invalid GPU
; REV: LLVM ERROR: tWOx.r9p9: invalid GPU

define void @f() {
  ret void
}

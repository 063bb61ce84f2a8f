; The hidden option prints each block's DAG entering preprocessing, with
; the target's node names, and leaving postprocessing.
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s

; CHECK: === entering preprocessing: f ===
; CHECK: ch = Ret
; CHECK: === leaving postprocessing: f ===
; CHECK: ch = PSEUDO_RET
define void @f() {
  ret void
}

; Instructions are selected, but the target emits no assembly yet: llc stops
; after selection on request, and reports a full assembly run.
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=ISEL
; RUN: not %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -filetype=asm %s -o /dev/null 2>&1 | FileCheck %s

; ISEL: PSEUDO_RET
; CHECK: target does not support generation of this file type

define void @f() {
  ret void
}

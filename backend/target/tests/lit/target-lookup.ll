; The GPU targets are found by name only: a GPU triple alone finds nothing,
; and neither x86 nor spir triples are claimed by the loaded plugin.
; RUN: not %llc -mtriple=sarvoth32 %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=TRIPLE
; RUN: not %llc -mtriple=sarvoth %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=TRIPLE
; RUN: %llc -mtriple=x86_64-unknown-linux-gnu %s -o - | FileCheck %s --check-prefix=X86
; RUN: not %llc -mtriple=spir-unknown-unknown %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=SPIR
; RUN: not %llc -mtriple=spir64-unknown-unknown %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=SPIR

; TRIPLE: unable to get target for 'sarvoth
; X86: f:
; X86: retq
; SPIR: unable to get target for 'spir

define void @f() {
  ret void
}

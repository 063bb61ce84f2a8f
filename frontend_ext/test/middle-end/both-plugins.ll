; The middle end's plugin and the back end's load into one opt-14, in either order: each command-line option is
; registered by one library, and the middle end's passes run in the process that holds the back end.
; RUN: %opt_back_first --help-hidden | FileCheck %s --check-prefix=OPTIONS
; RUN: %opt_middle_first --help-hidden | FileCheck %s --check-prefix=OPTIONS
; RUN: %opt_back_first -vesk-set-triple -noduplicate -S %s | FileCheck %s
; RUN: %opt_middle_first -vesk-set-triple -noduplicate -S %s | FileCheck %s

; OPTIONS-DAG: -bin-format-qvb2
; OPTIONS-DAG: -gather-static-data
; OPTIONS-DAG: -vesk-core-id=<id>
; OPTIONS-DAG: -vesk-triple=<triple>

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK: target triple = "sarvoth32"
; CHECK: define void @kernel() [[MARKED:#[0-9]+]]
; CHECK: attributes [[MARKED]] = { noduplicate }

declare void @barrier(i32) noduplicate

define void @kernel() {
  call void @barrier(i32 1)
  ret void
}

; The middle end's plugin and the back end's load into one opt-14, in either order: each command-line option is
; registered by one library, and a middle-end pass (noduplicate) and a back-end IR pass (SarvothFeaturePresence) run
; in one pipeline.
; RUN: %opt_back_first --help-hidden | FileCheck %s --check-prefix=OPTIONS
; RUN: %opt_middle_first --help-hidden | FileCheck %s --check-prefix=OPTIONS
; RUN: %opt_back_first -vesk-set-triple -noduplicate -SarvothFeaturePresence -S %s | FileCheck %s
; RUN: %opt_middle_first -vesk-set-triple -noduplicate -SarvothFeaturePresence -S %s | FileCheck %s
; RUN: %opt_middle_first -noduplicate -SarvothFeaturePresence -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=PIPELINE

; OPTIONS-DAG: -bin-format-qvb2
; OPTIONS-DAG: -gather-static-data
; OPTIONS-DAG: -vesk-core-id=<id>
; OPTIONS-DAG: -vesk-triple=<triple>

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK: target triple = "sarvoth32"
; PIPELINE: Pass Arguments: {{.*}}-noduplicate -SarvothFeaturePresence
; PIPELINE: Add noduplicate attribute
; PIPELINE: SarvothFeaturePresence

; CHECK: define void @kernel() [[MARKED:#[0-9]+]] !feature_set ![[FEATURES:[0-9]+]]
; CHECK: attributes [[MARKED]] = { noduplicate }
; CHECK: ![[FEATURES]] = !{

declare void @barrier(i32) noduplicate

define void @kernel() {
  call void @barrier(i32 1)
  ret void
}

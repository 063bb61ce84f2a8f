; Callers of noduplicate functions become noduplicate, up every chain of direct calls; a call through a cast or a
; pointer passes nothing on unless the call site itself is marked.
; RUN: %opt_passes -noduplicate -S %s | FileCheck %s

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare void @barrier(i32) noduplicate
declare void @plain()

; CHECK: define void @g() [[MARKED:#[0-9]+]]
define void @g() {
  call void @barrier(i32 1)
  ret void
}

; CHECK: define void @kernel() [[MARKED]]
define void @kernel() {
  call void @g()
  ret void
}

; CHECK: define void @through_cast() {
define void @through_cast() {
  call void bitcast (void (i32)* @barrier to void ()*)()
  ret void
}

; CHECK: define void @through_pointer(void ()* %f) {
define void @through_pointer(void ()* %f) {
  call void %f()
  ret void
}

; CHECK: define void @marked_site() [[MARKED]]
define void @marked_site() {
  call void @plain() noduplicate
  ret void
}

; CHECK: define void @unrelated() {
define void @unrelated() {
  call void @plain()
  ret void
}

; CHECK: attributes [[MARKED]] = { noduplicate }

; The work-item dimensions each function depends on, callees first; the module stays as it was.
; RUN: %opt_passes -analyze -analyze-thread-dependent %s | FileCheck %s
; RUN: %opt_passes -S %s > %t.before
; RUN: %opt_passes -analyze-thread-dependent -S %s > %t.after
; RUN: diff %t.before %t.after

; CHECK-LABEL: Printing analysis 'Analyze thread-dependent instructions':
; The atomic built-in's declaration depends on every dimension, and so does its caller.
; CHECK-NEXT: _Z10atomic_incPU3AS1Vi: 0 1 2
; CHECK-NEXT: global0: 0
; CHECK-NEXT: local1_global2: 1 2
; Callers inherit their callees' dimensions.
; CHECK-NEXT: helper: 0
; CHECK-NEXT: caller: 0
; CHECK-NEXT: atomic: 0 1 2
; A component is judged by its first function alone.
; CHECK-NEXT: recursive_b: 2
; CHECK-NOT: {{.}}

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @_Z13get_global_idj(i32)
declare i32 @_Z12get_local_idj(i32)
declare i32 @_Z14get_local_sizej(i32)
declare i32 @_Z12get_group_idj(i32)
declare i32 @get_local_id(i32)
declare i32 @_Z10atomic_incPU3AS1Vi(i32 addrspace(1)*)
declare float @llvm.fabs.f32(float)

define void @global0() {
  %g = call i32 @_Z13get_global_idj(i32 0)
  ret void
}

define void @local1_global2() {
  %l = call i32 @_Z12get_local_idj(i32 1)
  %g = call i32 @_Z13get_global_idj(i32 2)
  ret void
}

define void @helper() {
  call void @global0()
  ret void
}

define void @caller() {
  call void @helper()
  ret void
}

define void @atomic(i32 addrspace(1)* %p) {
  %old = call i32 @_Z10atomic_incPU3AS1Vi(i32 addrspace(1)* %p)
  ret void
}

; Non-constant and out-of-range dimensions, rows that are no id names and an unmangled id name add nothing.
define void @no_dimension(i32 %d) {
  %a = call i32 @_Z13get_global_idj(i32 %d)
  %b = call i32 @_Z13get_global_idj(i32 3)
  %s = call i32 @_Z14get_local_sizej(i32 0)
  %g = call i32 @_Z12get_group_idj(i32 1)
  %u = call i32 @get_local_id(i32 0)
  ret void
}

; Calls of LLVM intrinsics alone give no entry.
define float @intrinsics_only(float %x) {
  %a = call float @llvm.fabs.f32(float %x)
  ret float %a
}

define void @recursive_a(i32 %n) {
  call void @recursive_b(i32 %n)
  ret void
}

define void @recursive_b(i32 %n) {
  call void @recursive_a(i32 %n)
  %g = call i32 @_Z12get_local_idj(i32 2)
  ret void
}

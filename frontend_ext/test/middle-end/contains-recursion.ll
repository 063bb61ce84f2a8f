; Created by name the recursion check has no build log: it warns through the module's context and changes nothing.
; RUN: %opt_passes -contains-recursion -S %s 2>&1 | FileCheck %s
; RUN: %opt_passes -contains-recursion -S %s 2>&1 | FileCheck %s --check-prefix=ONCE

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; Only the first component the walk meets is reported.
; CHECK: warning: the OpenCL program contains recursion.
; CHECK-NEXT: The following functions can call themselves:
; CHECK-NEXT: {{^  }}b
; CHECK-NEXT: {{^  }}a
; CHECK-NEXT: An OpenCL module cannot contain recursion.
; ONCE-COUNT-1: contains recursion
; ONCE-NOT: contains recursion
; CHECK: define void @a()
; CHECK-NEXT: call void @b()

define void @a() {
  call void @b()
  ret void
}

define void @b() {
  call void @a()
  ret void
}

define void @self() {
  call void @self()
  ret void
}

; Unreachable from outside: never examined.
define internal void @p() {
  call void @q()
  ret void
}

define internal void @q() {
  call void @p()
  ret void
}

; Calls of a declaration and of an intrinsic close no cycle.
declare void @d()
declare float @llvm.fabs.f32(float)

define float @leaf(float %x) {
  call void @d()
  call void @d()
  %y = call float @llvm.fabs.f32(float %x)
  %z = call float @llvm.fabs.f32(float %y)
  ret float %z
}

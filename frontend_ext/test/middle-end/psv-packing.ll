; Global-space variables defined by the program become the members of one block, in module order; each use of a
; variable becomes the address of its member. Extern declarations, function pointers and other address spaces
; stay as they are.
; RUN: %opt_passes -HandleProgramScopeVariables -S %s | FileCheck %s

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK: %__bifl_psv_struct = type { i8, i32, i8 }
; CHECK: @a = addrspace(1) global i8 1
; CHECK: @e = external addrspace(1) global i32
; CHECK: @k = addrspace(2) constant i32 4
; CHECK: @fp = addrspace(1) global void ()* @f
; CHECK: @__bifl_psv_struct_ptr = external addrspace(1) global %__bifl_psv_struct{{$}}
; CHECK: @__bifl_psv_const_init = constant %__bifl_psv_struct { i8 1, i32 2, i8 3 }{{$}}
@a = addrspace(1) global i8 1
@e = external addrspace(1) global i32
@b = addrspace(1) global i32 2
@k = addrspace(2) constant i32 4
@fp = addrspace(1) global void ()* @f
@c = addrspace(1) global i8 3

; CHECK-LABEL: define void @f()
; CHECK-NEXT: load i8, i8 addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 0)
; CHECK-NEXT: load i32, i32 addrspace(1)* @e
; CHECK-NEXT: store i32 %{{.*}}, i32 addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 1)
; CHECK-NEXT: store i8 0, i8 addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 2)
define void @f() {
  %va = load i8, i8 addrspace(1)* @a
  %ve = load i32, i32 addrspace(1)* @e
  store i32 %ve, i32 addrspace(1)* @b
  store i8 0, i8 addrspace(1)* @c
  ret void
}

; The built-in library link copies the library functions a program calls, once each, with the functions and
; tables they reach (through constant expressions too) and the implicit uniforms as declarations; a width-3 call
; of a width-5 template gets a width-3 instance; a call through a cast and a name with two widths keep their
; declarations; the library's "llvm.ident" is appended. The library (the ";LIB " lines) is read lazily from bitcode.
; RUN: sed -n 's/^;LIB //p' %s > %t.lib.ll
; RUN: llvm-as %t.lib.ll -o %t.lib.bc
; RUN: %opt_passes -vesk-link-builtins -vesk-builtin-library=%t.lib.bc -S %s | FileCheck %s

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK-DAG: @__bifl_global_size = external addrspace(999) global <4 x i32>
; CHECK-DAG: @table = internal addrspace(2) constant [4 x float] [float 1.000000e+00, float 2.000000e+00, float 4.000000e+00, float 8.000000e+00], align 16
; CHECK-DAG: @table_second = internal addrspace(2) constant float addrspace(2)* getelementptr inbounds ([4 x float], [4 x float] addrspace(2)* @table, i32 0, i32 1)
; CHECK-NOT: @__bifl_work_dim

declare float @_Z6lookupi(i32)
declare i32 @_Z15get_global_sizej(i32)
declare <3 x float> @_Z7degreesDv3_f(<3 x float>)
declare <3 x float> @_Z3dotDv3_fDv4_f(<3 x float>, <4 x float>)
declare float @_Z7degreesf(float)

define float @first(i32 %i) {
  %a = call float @_Z6lookupi(i32 %i)
  %g = call i32 @_Z15get_global_sizej(i32 0)
  ret float %a
}

define <3 x float> @second(<3 x float> %x, <4 x float> %y, i32 %i) {
  %a = call float @_Z6lookupi(i32 %i)
  %d = call <3 x float> @_Z7degreesDv3_f(<3 x float> %x)
  %m = call <3 x float> @_Z3dotDv3_fDv4_f(<3 x float> %d, <4 x float> %y)
  %c = call float bitcast (float (float)* @_Z7degreesf to float (i32)*)(i32 %i)
  ret <3 x float> %m
}

; CHECK: define float @_Z6lookupi(i32 %i) {
; CHECK-NEXT: %p = getelementptr inbounds [4 x float], [4 x float] addrspace(2)* @table, i32 0, i32 %i
; CHECK: call float @__lookup_scale(float %v)

; CHECK: define i32 @_Z15get_global_sizej(i32 %dim) {
; CHECK-NEXT: load <4 x i32>, <4 x i32> addrspace(999)* @__bifl_global_size

; CHECK: define <3 x float> @_Z7degreesDv3_f(<3 x float> %r) {
; CHECK-NEXT: %d = fmul <3 x float> %r, <float 0x404CA5DC20000000, float 0x404CA5DC20000000, float 0x404CA5DC20000000>
; CHECK-NEXT: ret <3 x float> %d

; CHECK: declare <3 x float> @_Z3dotDv3_fDv4_f(<3 x float>, <4 x float>)
; CHECK: declare float @_Z7degreesf(float)

; CHECK: define internal float @__lookup_scale(float %x) {
; CHECK-NOT: define
; CHECK: !llvm.ident = !{![[PROGRAM:[0-9]+]], ![[LIBRARY:[0-9]+]]}
; CHECK: ![[PROGRAM]] = !{!"the program's compiler"}
; CHECK: ![[LIBRARY]] = !{!"vesk built-in library"}

!llvm.ident = !{!0}
!0 = !{!"the program's compiler"}

;LIB target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"
;LIB target triple = "sarvoth32"
;LIB
;LIB @__bifl_global_size = external addrspace(999) global <4 x i32>
;LIB @__bifl_work_dim = external addrspace(999) global i32
;LIB @table = internal addrspace(2) constant [4 x float] [float 1.0, float 2.0, float 4.0, float 8.0], align 16
;LIB @table_second = internal addrspace(2) constant float addrspace(2)* getelementptr inbounds ([4 x float], [4 x float] addrspace(2)* @table, i32 0, i32 1)
;LIB
;LIB define i32 @_Z12get_work_dimv() {
;LIB   %d = load i32, i32 addrspace(999)* @__bifl_work_dim
;LIB   ret i32 %d
;LIB }
;LIB
;LIB define i32 @_Z15get_global_sizej(i32 %dim) {
;LIB   %all = load <4 x i32>, <4 x i32> addrspace(999)* @__bifl_global_size
;LIB   %one = extractelement <4 x i32> %all, i32 %dim
;LIB   ret i32 %one
;LIB }
;LIB
;LIB define float @_Z6lookupi(i32 %i) {
;LIB   %p = getelementptr inbounds [4 x float], [4 x float] addrspace(2)* @table, i32 0, i32 %i
;LIB   %v = load float, float addrspace(2)* %p
;LIB   %r = call float @__lookup_scale(float %v)
;LIB   ret float %r
;LIB }
;LIB
;LIB define internal float @__lookup_scale(float %x) {
;LIB   %second = load float addrspace(2)*, float addrspace(2)* addrspace(2)* @table_second
;LIB   %s = load float, float addrspace(2)* %second
;LIB   %r = fmul float %x, %s
;LIB   ret float %r
;LIB }
;LIB
;LIB define float @_Z7degreesf(float %r) {
;LIB   %d = fmul float %r, 0x404CA5DC20000000
;LIB   ret float %d
;LIB }
;LIB
;LIB define <5 x float> @_Z7degreesDv5_f(<5 x float> %r) {
;LIB   %d = fmul <5 x float> %r, <float 0x404CA5DC20000000, float 0x404CA5DC20000000, float 0x404CA5DC20000000, float 0x404CA5DC20000000, float 0x404CA5DC20000000>
;LIB   ret <5 x float> %d
;LIB }
;LIB
;LIB define <5 x float> @_Z3dotDv5_fS_(<5 x float> %a, <5 x float> %b) {
;LIB   %m = fmul <5 x float> %a, %b
;LIB   ret <5 x float> %m
;LIB }
;LIB
;LIB !llvm.ident = !{!0}
;LIB !0 = !{!"vesk built-in library"}

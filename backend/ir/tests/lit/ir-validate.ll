; IR validation by name in opt-14: the first invalid call of each function is
; reported with its reason, the call and the function's name; calls that are
; no intrinsic calls are never checked.
; RUN: %opt -enable-new-pm=0 -IRValidate -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --match-full-lines --strict-whitespace --implicit-check-not="In Function: valid"

declare <6 x float> @llvm.sarvoth.sqrt.v6f32(<6 x float>)
declare float @llvm.sarvoth.sqrt.f32(float)
declare half @llvm.sarvoth.fptrunc.tz.f16.f64(double)
declare half @llvm.sarvoth.fptrunc.tz.f16.v4f32(<4 x float>)
declare <12 x i8> @llvm.sarvoth.ld.iuniform.v12i8(i32, i32)
declare <6 x float> @llvm.sarvoth.ld.iuniform.v6f32(i32, i32)
declare i32 @llvm.sarvoth.abs.i32(i32)
declare float @llvm.sarvoth.abs.f32(float)
declare void @llvm.sarvoth.barrier()
declare void @llvm.sarvoth.eureka(i32)
declare i32 @llvm.sarvoth.ld.attr.auto.i32(i32, i32, i32)
declare double @llvm.sarvoth.length.f64.v2f64(<2 x double>)
declare float @llvm.sarvoth.get.sample.position.array.hack(float*)
declare void @ordinary(i32)

; CHECK:Illegal vector size:  Argument 1
; CHECK-NEXT:  %r = call <6 x float> @llvm.sarvoth.sqrt.v6f32(<6 x float> %x)
; CHECK-NEXT:In Function: sqrt_six
define void @sqrt_six(<6 x float> %x) {
  %r = call <6 x float> @llvm.sarvoth.sqrt.v6f32(<6 x float> %x)
  ret void
}

; Only the first invalid call of a function is reported.
; CHECK-NEXT:Integer was expected: Argument 1
; CHECK-NEXT:  %a = call float @llvm.sarvoth.abs.f32(float %x)
; CHECK-NEXT:In Function: first_only
define void @first_only(float %x, <6 x float> %v) {
  %ok = call float @llvm.sarvoth.sqrt.f32(float %x)
  %a = call float @llvm.sarvoth.abs.f32(float %x)
  %b = call <6 x float> @llvm.sarvoth.sqrt.v6f32(<6 x float> %v)
  ret void
}

; CHECK-NEXT:Invalid argument and result type combination:   %r = call half @llvm.sarvoth.fptrunc.tz.f16.f64(double %x)
; CHECK-NEXT:In Function: truncate_double_to_half
define void @truncate_double_to_half(double %x) {
  %r = call half @llvm.sarvoth.fptrunc.tz.f16.f64(double %x)
  ret void
}

; CHECK-NEXT:Argument and result vector width mismatch:   %r = call half @llvm.sarvoth.fptrunc.tz.f16.v4f32(<4 x float> %x)
; CHECK-NEXT:In Function: truncate_vector_to_scalar
define void @truncate_vector_to_scalar(<4 x float> %x) {
  %r = call half @llvm.sarvoth.fptrunc.tz.f16.v4f32(<4 x float> %x)
  ret void
}

define void @valid_bytes() {
  %r = call <12 x i8> @llvm.sarvoth.ld.iuniform.v12i8(i32 0, i32 0)
  ret void
}

; Rejected without a message of its own.
; CHECK-NEXT:  %r = call <6 x float> @llvm.sarvoth.ld.iuniform.v6f32(i32 0, i32 0)
; CHECK-NEXT:In Function: six_floats
define void @six_floats() {
  %r = call <6 x float> @llvm.sarvoth.ld.iuniform.v6f32(i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Illegal bit size: Result
; CHECK-NEXT:  %r = call double @llvm.sarvoth.length.f64.v2f64(<2 x double> %x)
; CHECK-NEXT:In Function: double_length
define void @double_length(<2 x double> %x) {
  %r = call double @llvm.sarvoth.length.f64.v2f64(<2 x double> %x)
  ret void
}

define void @valid_without_calls(i32 %x) {
  %y = add i32 %x, 1
  ret void
}

; Alias-analysis metadata: the barrier, calls with a pointer argument and
; the attribute loads may carry it; other intrinsic calls may not, whatever
; their type rule says.
define void @valid_metadata(float* %p) {
  call void @llvm.sarvoth.barrier(), !tbaa !0
  %f = call float @llvm.sarvoth.get.sample.position.array.hack(float* %p), !noalias !2
  %a = call i32 @llvm.sarvoth.ld.attr.auto.i32(i32 0, i32 0, i32 0), !alias.scope !2
  ret void
}

; CHECK-NEXT:AAMDNodes not supported for:  call void @llvm.sarvoth.eureka(i32 1), !tbaa !{{[0-9]+}}
; CHECK-NEXT:In Function: eureka_metadata
define void @eureka_metadata() {
  call void @llvm.sarvoth.eureka(i32 1), !tbaa !0
  ret void
}

; CHECK-NEXT:Integer was expected: Argument 1
; CHECK-NEXT:AAMDNodes not supported for:  %r = call float @llvm.sarvoth.abs.f32(float %x), !alias.scope !{{[0-9]+}}
; CHECK-NEXT:In Function: both_reasons
define void @both_reasons(float %x) {
  %r = call float @llvm.sarvoth.abs.f32(float %x), !alias.scope !2
  ret void
}

; Indirect calls and calls of ordinary functions are never checked.
define void @valid_not_intrinsic_calls(void (i32)* %f, float %x) {
  call void %f(i32 0), !tbaa !0
  call void @ordinary(i32 0), !tbaa !0
  ret void
}

; CHECK-NOT:{{.}}

!0 = !{!1, !1, i64 0}
!1 = !{!"int", !5}
!2 = !{!3}
!3 = distinct !{!3, !4}
!4 = distinct !{!4}
!5 = !{!"root"}

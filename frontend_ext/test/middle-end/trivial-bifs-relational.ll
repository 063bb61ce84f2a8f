; Relational tests and select on every triple; all, any, mix, step and native_tan on the GPU triples only.
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: %opt_passes -vesk-set-triple -vesk-triple=opencl64 -vesk-rewrite-trivial-bifs -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GENERIC

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; Scalars give 1 or 0, vector elements -1 or 0.
; CHECK-LABEL: @predicates(
; CHECK-NEXT: %isnan = fcmp une <4 x float> %v, %v
; CHECK-NEXT: %sext_after_is = sext <4 x i1> %isnan to <4 x i32>
; CHECK-NEXT: %isnan1 = fcmp une double %d, %d
; CHECK-NEXT: %zext_after_is = zext i1 %isnan1 to i32
; CHECK-NEXT: %isequal = fcmp oeq float %x, %y
; CHECK-NEXT: zext i1 %isequal to i32
; CHECK-NEXT: %isnotequal = fcmp une float %x, %y
; CHECK-NEXT: zext
; CHECK-NEXT: %isgreater = fcmp ogt float %x, %y
; CHECK-NEXT: zext
; CHECK-NEXT: %isgreaterequal = fcmp oge float %x, %y
; CHECK-NEXT: zext
; CHECK-NEXT: %isless = fcmp olt float %x, %y
; CHECK-NEXT: zext
; CHECK-NEXT: %islessequal = fcmp ole float %x, %y
; CHECK-NEXT: zext
; CHECK-NEXT: %islessgreater = fcmp one float %x, %y
; CHECK-NEXT: zext
; CHECK-NEXT: %isordered = fcmp ord <2 x half> %h, %h
; CHECK-NEXT: sext <2 x i1> %isordered to <2 x i16>
; CHECK-NEXT: %isunordered = fcmp uno float %x, %y
; CHECK-NEXT: zext
define void @predicates(float %x, float %y, <4 x float> %v, double %d, <2 x half> %h) {
  %a = call <4 x i32> @_Z5isnanDv4_f(<4 x float> %v)
  %b = call i32 @_Z5isnand(double %d)
  %c = call i32 @_Z7isequalff(float %x, float %y)
  %e = call i32 @_Z10isnotequalff(float %x, float %y)
  %f = call i32 @_Z9isgreaterff(float %x, float %y)
  %g = call i32 @_Z14isgreaterequalff(float %x, float %y)
  %i = call i32 @_Z6islessff(float %x, float %y)
  %j = call i32 @_Z11islessequalff(float %x, float %y)
  %k = call i32 @_Z13islessgreaterff(float %x, float %y)
  %l = call <2 x i16> @_Z9isorderedDv2_DhS_(<2 x half> %h, <2 x half> %h)
  %m = call i32 @_Z11isunorderedff(float %x, float %y)
  ret void
}

; Other names, argument counts and integer operands stay calls.
; CHECK-LABEL: @declined_tests(
; CHECK-NEXT: call i32 @_Z5isinff(
; CHECK-NEXT: call i32 @_Z8isfinitef(
; CHECK-NEXT: call i32 @_Z8isnormalf(
; CHECK-NEXT: call i32 @_Z9isgreaterfff(
; CHECK-NEXT: call i32 @_Z7isequalii(
define void @declined_tests(float %x, i32 %i) {
  %a = call i32 @_Z5isinff(float %x)
  %b = call i32 @_Z8isfinitef(float %x)
  %c = call i32 @_Z8isnormalf(float %x)
  %d = call i32 @_Z9isgreaterfff(float %x, float %x, float %x)
  %e = call i32 @_Z7isequalii(i32 %i, i32 %i)
  ret void
}

; select uses the compare behind its mask; no compare with zero is made.
; CHECK-LABEL: @select_of_test(
; CHECK-NEXT: %isless = fcmp olt <4 x float> %x, %y
; CHECK-NEXT: %sext_after_is = sext <4 x i1> %isless to <4 x i32>
; CHECK-NEXT: %select = select <4 x i1> %isless, <4 x float> %b, <4 x float> %a
; CHECK-NEXT: ret <4 x float> %select
define <4 x float> @select_of_test(<4 x float> %a, <4 x float> %b, <4 x float> %x, <4 x float> %y) {
  %m = call <4 x i32> @_Z6islessDv4_fS_(<4 x float> %x, <4 x float> %y)
  %r = call <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float> %a, <4 x float> %b, <4 x i32> %m)
  ret <4 x float> %r
}

; A scalar char mask that truncates a zero-extended i1 selects by that i1.
; CHECK-LABEL: @select_through_casts(
; CHECK-NEXT: %c = icmp eq i32 %p, %q
; CHECK-NEXT: %z = zext i1 %c to i32
; CHECK-NEXT: %t = trunc i32 %z to i8
; CHECK-NEXT: %select = select i1 %c, i8 %b, i8 %a
define i8 @select_through_casts(i8 %a, i8 %b, i32 %p, i32 %q) {
  %c = icmp eq i32 %p, %q
  %z = zext i1 %c to i32
  %t = trunc i32 %z to i8
  %r = call i8 @_Z6selectccc(i8 %a, i8 %b, i8 %t)
  ret i8 %r
}

; CHECK-LABEL: @select_compares_with_zero(
; CHECK-NEXT: %cmp_zero_for_vector_select = icmp slt <2 x i64> %m, zeroinitializer
; CHECK-NEXT: %select = select <2 x i1> %cmp_zero_for_vector_select, <2 x double> %b, <2 x double> %a
; CHECK-NEXT: %cmp_zero_for_scalar_select = icmp ne i32 %s, 0
; CHECK-NEXT: %select1 = select i1 %cmp_zero_for_scalar_select, i32 %y, i32 %x
define void @select_compares_with_zero(<2 x double> %a, <2 x double> %b, <2 x i64> %m, i32 %x, i32 %y, i32 %s) {
  %r = call <2 x double> @_Z6selectDv2_dS_Dv2_l(<2 x double> %a, <2 x double> %b, <2 x i64> %m)
  %t = call i32 @_Z6selectiii(i32 %x, i32 %y, i32 %s)
  ret void
}

; CHECK-LABEL: @vector_tests(
; GPU-NEXT: [[N:%.*]] = icmp slt <3 x i32> %x, zeroinitializer
; GPU-NEXT: [[S:%.*]] = sext <3 x i1> [[N]] to <3 x i32>
; GPU-NEXT: [[B:%.*]] = bitcast <3 x i32> [[S]] to i96
; GPU-NEXT: [[E:%.*]] = icmp eq i96 [[B]], -1
; GPU-NEXT: zext i1 [[E]] to i32
; GPU-NEXT: [[N2:%.*]] = icmp slt <4 x i8> %c, zeroinitializer
; GPU-NEXT: [[Z:%.*]] = zext <4 x i1> [[N2]] to <4 x i8>
; GPU-NEXT: [[B2:%.*]] = bitcast <4 x i8> [[Z]] to i32
; GPU-NEXT: [[E2:%.*]] = icmp ne i32 [[B2]], 0
; GPU-NEXT: zext i1 [[E2]] to i32
; GPU-NEXT: [[N3:%.*]] = icmp slt i16 %s, 0
; GPU-NEXT: [[Z3:%.*]] = zext i1 [[N3]] to i16
; GPU-NEXT: [[E3:%.*]] = icmp ne i16 [[Z3]], 0
; GPU-NEXT: zext i1 [[E3]] to i32
; GENERIC-NEXT: call i32 @_Z3allDv3_i(
; GENERIC-NEXT: call i32 @_Z3anyDv4_c(
; GENERIC-NEXT: call i32 @_Z3anys(
define void @vector_tests(<3 x i32> %x, <4 x i8> %c, i16 %s) {
  %a = call i32 @_Z3allDv3_i(<3 x i32> %x)
  %b = call i32 @_Z3anyDv4_c(<4 x i8> %c)
  %d = call i32 @_Z3anys(i16 %s)
  ret void
}

; mix keeps one rounding through llvm.fma; step broadcasts a scalar edge.
; CHECK-LABEL: @interpolation(
; GPU-NEXT: [[I:%.*]] = insertelement <4 x float> undef, float %a, i32 0
; GPU-NEXT: [[A:%.*]] = shufflevector <4 x float> [[I]], <4 x float> undef, <4 x i32> zeroinitializer
; GPU-NEXT: [[D:%.*]] = fsub <4 x float> %y, %x
; GPU-NEXT: call <4 x float> @llvm.fma.v4f32(<4 x float> [[D]], <4 x float> [[A]], <4 x float> %x)
; GPU-NEXT: [[I2:%.*]] = insertelement <4 x float> undef, float 5.000000e-01, i32 0
; GPU-NEXT: [[E:%.*]] = shufflevector <4 x float> [[I2]], <4 x float> undef, <4 x i32> zeroinitializer
; GPU-NEXT: [[C:%.*]] = fcmp olt <4 x float> %x, [[E]]
; GPU-NEXT: select <4 x i1> [[C]], <4 x float> zeroinitializer, <4 x float> <float 1.000000e+00, float 1.000000e+00, float 1.000000e+00, float 1.000000e+00>
; GPU-NEXT: [[D2:%.*]] = fsub double %v, %u
; GPU-NEXT: call double @llvm.fma.f64(double [[D2]], double %w, double %u)
; GENERIC-NEXT: call <4 x float> @_Z3mixDv4_fS_f(
; GENERIC-NEXT: call <4 x float> @_Z4stepfDv4_f(
; GENERIC-NEXT: call double @_Z3mixddd(
define void @interpolation(<4 x float> %x, <4 x float> %y, float %a, double %u, double %v, double %w) {
  %m = call <4 x float> @_Z3mixDv4_fS_f(<4 x float> %x, <4 x float> %y, float %a)
  %s = call <4 x float> @_Z4stepfDv4_f(float 5.000000e-01, <4 x float> %x)
  %n = call double @_Z3mixddd(double %u, double %v, double %w)
  ret void
}

; CHECK-LABEL: @tangent(
; GPU-NEXT: [[S:%.*]] = call float @llvm.sarvoth.sin.fast.f32(float %x)
; GPU-NEXT: [[C:%.*]] = call float @llvm.sarvoth.cos.fast.f32(float %x)
; GPU-NEXT: [[T:%.*]] = call float @llvm.sarvoth.divide.f32(float [[S]], float [[C]])
; GPU-NEXT: ret float [[T]]
; GENERIC-NEXT: call float @_Z10native_tanf(
define float @tangent(float %x) {
  %r = call float @_Z10native_tanf(float %x)
  ret float %r
}

declare <4 x i32> @_Z5isnanDv4_f(<4 x float>)
declare i32 @_Z5isnand(double)
declare i32 @_Z7isequalff(float, float)
declare i32 @_Z10isnotequalff(float, float)
declare i32 @_Z9isgreaterff(float, float)
declare i32 @_Z14isgreaterequalff(float, float)
declare i32 @_Z6islessff(float, float)
declare i32 @_Z11islessequalff(float, float)
declare i32 @_Z13islessgreaterff(float, float)
declare <2 x i16> @_Z9isorderedDv2_DhS_(<2 x half>, <2 x half>)
declare i32 @_Z11isunorderedff(float, float)
declare i32 @_Z5isinff(float)
declare i32 @_Z8isfinitef(float)
declare i32 @_Z8isnormalf(float)
declare i32 @_Z9isgreaterfff(float, float, float)
declare i32 @_Z7isequalii(i32, i32)
declare <4 x i32> @_Z6islessDv4_fS_(<4 x float>, <4 x float>)
declare <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float>, <4 x float>, <4 x i32>)
declare i8 @_Z6selectccc(i8, i8, i8)
declare <2 x double> @_Z6selectDv2_dS_Dv2_l(<2 x double>, <2 x double>, <2 x i64>)
declare i32 @_Z6selectiii(i32, i32, i32)
declare i32 @_Z3allDv3_i(<3 x i32>)
declare i32 @_Z3anyDv4_c(<4 x i8>)
declare i32 @_Z3anys(i16)
declare <4 x float> @_Z3mixDv4_fS_f(<4 x float>, <4 x float>, float)
declare <4 x float> @_Z4stepfDv4_f(float, <4 x float>)
declare double @_Z3mixddd(double, double, double)
declare float @_Z10native_tanf(float)

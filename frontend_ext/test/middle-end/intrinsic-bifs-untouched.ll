; Calls the intrinsic replacement leaves alone: through a cast or a pointer, invokes, names that do not demangle,
; built-ins without a row, widths a row does not allow and declarations whose types no declaration of the
; intrinsic has. The module comes out as it went in.
; RUN: %opt_passes -S %s > %t.before
; RUN: %opt_passes -clcc_replace_bifs_sarvoth -S %s | diff %t.before -

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

@llvm.sarvoth.maxs.i16 = external global i8

define float @calls(float %x, i32 %i, float (float)* %fp, i32* %p) personality i32 (...)* @personality {
entry:
  %a = call float bitcast (float (float, float)* @_Z4fmaxff to float (float)*)(float %x)
  %b = call float %fp(float %x)
  %c = call float @sqrt(float %x)
  %d = call float @_Z9sqrtf(float %x)
  ; no rows
  %e = call float @_Z3sinf(float %x)
  %f = call float @_Z5fractfPf(float %x, float* null)
  %g = call float @_Z3mixfff(float %x, float %x, float %x)
  %h = call float @_Z10native_tanf(float %x)
  ; widths
  %j = call half @_Z4acosDh(half 0xH3C00)
  %k = call double @_Z3powdd(double 1.0, double 2.0)
  ; types
  %l = call double @_Z3maxif(i32 %i, float %x)
  %m = call i16 @_Z3maxss(i16 1, i16 2)
  %n = call float @_Z5frexpfPf(float %x, float* null)
  %o = call <5 x i8> @_Z9bitselectDv5_cS_S_(<5 x i8> zeroinitializer, <5 x i8> zeroinitializer, <5 x i8> zeroinitializer)
  %q = call i64 @__sarvoth_get_global_id(i64 0)
  %r = call float @_Z8popcountf(float %x)
  %invoked = invoke float @_Z4sqrtf(float %x) to label %done unwind label %failed
done:
  ret float %invoked
failed:
  %pad = landingpad { i8*, i32 } cleanup
  ret float 0.0
}

declare float @_Z4fmaxff(float, float)
declare float @sqrt(float)
declare float @_Z9sqrtf(float)
declare float @_Z3sinf(float)
declare float @_Z5fractfPf(float, float*)
declare float @_Z3mixfff(float, float, float)
declare float @_Z10native_tanf(float)
declare half @_Z4acosDh(half)
declare double @_Z3powdd(double, double)
declare double @_Z3maxif(i32, float)
declare i16 @_Z3maxss(i16, i16)
declare float @_Z5frexpfPf(float, float*)
declare <5 x i8> @_Z9bitselectDv5_cS_S_(<5 x i8>, <5 x i8>, <5 x i8>)
declare i64 @__sarvoth_get_global_id(i64)
declare float @_Z8popcountf(float)
declare float @_Z4sqrtf(float)
declare i32 @personality(...)

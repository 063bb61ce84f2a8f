; Calls the rewriting leaves alone: through a cast or a pointer, invokes, names that are no complete mangled name,
; and built-ins no family takes. The module comes out as it went in.
; RUN: %opt_passes -vesk-set-triple -S %s > %t.before
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S %s | diff %t.before -
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -vesk-core-id=0xc0000 -S %s | diff %t.before -

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

define i32 @calls(float %x, float %y, i32 %i, i32 (float, float)* %fp) personality i32 (...)* @personality {
entry:
  ; a prototype mismatch: the call goes through a cast
  %a = call i32 bitcast (i32 (float)* @_Z7isequalff to i32 (float, float)*)(float %x, float %y)
  %b = call i32 %fp(float %x, float %y)
  ; names that do not demangle whole, unmangled names and "__" names
  %c = call i32 @_Z20isequalff(float %x, float %y)
  %d = call i32 @isequal(float %x, float %y)
  %e = call i32 @__isequal(float %x, float %y)
  ; built-ins no family takes
  %f = call i32 @_Z5clampiii(i32 %i, i32 %i, i32 %i)
  %g = call float @_Z3sinf(float %x)
  %h = call i32 @_Z5isinff(float %x)
  %invoked = invoke i32 @_Z6islessff(float %x, float %y) to label %done unwind label %failed
done:
  ret i32 %invoked
failed:
  %pad = landingpad { i8*, i32 } cleanup
  ret i32 0
}

declare i32 @_Z7isequalff(float)
declare i32 @_Z20isequalff(float, float)
declare i32 @isequal(float, float)
declare i32 @__isequal(float, float)
declare i32 @_Z5clampiii(i32, i32, i32)
declare float @_Z3sinf(float)
declare i32 @_Z5isinff(float)
declare i32 @_Z6islessff(float, float)
declare i32 @personality(...)

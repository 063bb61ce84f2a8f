; Calls that the rules cannot judge by their shape are invalid without a
; message of their own: a texture lookup whose descriptor is no constant or
; that has no descriptor, and varying loads or modifiers without the
; arguments the rule reads. Only the call and the function are written.
; RUN: %opt -enable-new-pm=0 -IRValidate -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --match-full-lines --strict-whitespace

declare <4 x half> @llvm.sarvoth.texture.v4f16(float, float, i32, i32, i32, ...)
declare <4 x half> @llvm.sarvoth.texture.conv(float, float)
declare float @llvm.sarvoth.ld.varw()
declare i32 @llvm.sarvoth.ldvar.center()
declare float @llvm.sarvoth.ld.varz.f32(i32)
declare i32 @llvm.sarvoth.get.global.id()

; CHECK:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %x, i32 %word, i32 0, i32 0)
; CHECK-NEXT:In Function: variable_descriptor
define void @variable_descriptor(float %x, i32 %word) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %x, i32 %word, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:  %r = call <4 x half> @llvm.sarvoth.texture.conv(float %x, float %x)
; CHECK-NEXT:In Function: no_descriptor
define void @no_descriptor(float %x) {
  %r = call <4 x half> @llvm.sarvoth.texture.conv(float %x, float %x)
  ret void
}

; CHECK-NEXT:  %r = call float @llvm.sarvoth.ld.varw()
; CHECK-NEXT:In Function: load_without_modifier
define void @load_without_modifier() {
  %r = call float @llvm.sarvoth.ld.varw()
  ret void
}

; CHECK-NEXT:  %r = call float @llvm.sarvoth.ld.varz.f32(i32 %c)
; CHECK-NEXT:In Function: modifier_without_argument
define void @modifier_without_argument() {
  %c = call i32 @llvm.sarvoth.ldvar.center()
  %r = call float @llvm.sarvoth.ld.varz.f32(i32 %c)
  ret void
}

; CHECK-NEXT:  %r = call i32 @llvm.sarvoth.get.global.id()
; CHECK-NEXT:In Function: no_dimension
define void @no_dimension() {
  %r = call i32 @llvm.sarvoth.get.global.id()
  ret void
}

; CHECK-NOT:{{.}}

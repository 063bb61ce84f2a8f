; IR validation of the varying loads' modifiers: argument 1 is a modifier
; call, and its own argument either undef (one modifier) or a second
; modifier that fits the first.
; RUN: %opt -enable-new-pm=0 -IRValidate -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --match-full-lines --strict-whitespace --implicit-check-not="In Function: valid"

declare i32 @llvm.sarvoth.ldvar.or()
declare i32 @llvm.sarvoth.ldvar.provoking()
declare i32 @llvm.sarvoth.ldvar.perspective()
declare i32 @llvm.sarvoth.ldvar.noperspective()
declare i32 @llvm.sarvoth.ldvar.center(i32)
declare i32 @llvm.sarvoth.ldvar.flat(i32)
declare i32 @llvm.sarvoth.ldvar.sample(i32, i32)
; A modifier without a second modifier, declared here with an argument.
declare i32 @llvm.sarvoth.ldvar.and(i32)
declare <3 x i32> @llvm.sarvoth.ld.svar.v3i32(i32, i32)
declare <2 x float> @llvm.sarvoth.ld.var.v2f32(i32, i32)
declare float @llvm.sarvoth.ld.varw.f32(i32)
declare float @llvm.sarvoth.ld.varz.f32(i32)

; CHECK:Only the 'flat' modifier is allowed with ld.svar and ld.uvar:   %p = call i32 @llvm.sarvoth.ldvar.perspective()
; CHECK-NEXT:  %r = call <3 x i32> @llvm.sarvoth.ld.svar.v3i32(i32 %c, i32 0)
; CHECK-NEXT:In Function: svar_center
define void @svar_center() {
  %p = call i32 @llvm.sarvoth.ldvar.perspective()
  %c = call i32 @llvm.sarvoth.ldvar.center(i32 %p)
  %r = call <3 x i32> @llvm.sarvoth.ld.svar.v3i32(i32 %c, i32 0)
  ret void
}

define void @valid_svar_flat() {
  %p = call i32 @llvm.sarvoth.ldvar.provoking()
  %f = call i32 @llvm.sarvoth.ldvar.flat(i32 %p)
  %r = call <3 x i32> @llvm.sarvoth.ld.svar.v3i32(i32 %f, i32 0)
  ret void
}

; CHECK-NEXT:Argument 0 is expected to be a modifier intrinsic, but was: i32 %m
; CHECK-NEXT:  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %m, i32 0)
; CHECK-NEXT:In Function: no_modifier
define void @no_modifier(i32 %m) {
  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %m, i32 0)
  ret void
}

; CHECK-NEXT:Argument 0 of argument 0 is expected to be a modifier intrinsic, but was: i32 %m
; CHECK-NEXT:  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %c, i32 0)
; CHECK-NEXT:In Function: no_second_modifier
define void @no_second_modifier(i32 %m) {
  %c = call i32 @llvm.sarvoth.ldvar.center(i32 %m)
  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %c, i32 0)
  ret void
}

; CHECK-NEXT:Second modifier invalid:   %o = call i32 @llvm.sarvoth.ldvar.or()
; CHECK-NEXT:  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %c, i32 0)
; CHECK-NEXT:In Function: center_or
define void @center_or() {
  %o = call i32 @llvm.sarvoth.ldvar.or()
  %c = call i32 @llvm.sarvoth.ldvar.center(i32 %o)
  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %c, i32 0)
  ret void
}

; CHECK-NEXT:Second modifier invalid:   %p = call i32 @llvm.sarvoth.ldvar.perspective()
; CHECK-NEXT:  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %f, i32 0)
; CHECK-NEXT:In Function: flat_perspective
define void @flat_perspective() {
  %p = call i32 @llvm.sarvoth.ldvar.perspective()
  %f = call i32 @llvm.sarvoth.ldvar.flat(i32 %p)
  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %f, i32 0)
  ret void
}

; CHECK-NEXT:First modifier invalid:   %a = call i32 @llvm.sarvoth.ldvar.and(i32 %p)
; CHECK-NEXT:  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %a, i32 0)
; CHECK-NEXT:In Function: and_first
define void @and_first() {
  %p = call i32 @llvm.sarvoth.ldvar.perspective()
  %a = call i32 @llvm.sarvoth.ldvar.and(i32 %p)
  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %a, i32 0)
  ret void
}

define void @valid_sample_noperspective() {
  %n = call i32 @llvm.sarvoth.ldvar.noperspective()
  %s = call i32 @llvm.sarvoth.ldvar.sample(i32 %n, i32 0)
  %r = call <2 x float> @llvm.sarvoth.ld.var.v2f32(i32 %s, i32 0)
  ret void
}

; CHECK-NEXT:Argument 0 of argument 0 is expected to be undef, but was:   %p = call i32 @llvm.sarvoth.ldvar.perspective()
; CHECK-NEXT:  %r = call float @llvm.sarvoth.ld.varw.f32(i32 %c)
; CHECK-NEXT:In Function: varw_two_modifiers
define void @varw_two_modifiers() {
  %p = call i32 @llvm.sarvoth.ldvar.perspective()
  %c = call i32 @llvm.sarvoth.ldvar.center(i32 %p)
  %r = call float @llvm.sarvoth.ld.varw.f32(i32 %c)
  ret void
}

; One modifier: over undef, or flat over anything.
define void @valid_single_modifiers() {
  %c = call i32 @llvm.sarvoth.ldvar.center(i32 undef)
  %z = call float @llvm.sarvoth.ld.varz.f32(i32 %c)
  %p = call i32 @llvm.sarvoth.ldvar.provoking()
  %f = call i32 @llvm.sarvoth.ldvar.flat(i32 %p)
  %w = call float @llvm.sarvoth.ld.varw.f32(i32 %f)
  ret void
}

; CHECK-NOT:{{.}}

; Precision promotion: a web of half arithmetic around float-to-half
; truncations is rebuilt in float when the uses leaving it (u) are no more
; than its truncations (t), u - t < 1; half varyings are loaded as float
; when nothing needs the half value. The half instructions stay for dead-code
; elimination. Plain 2D sample word: 6844416.
; RUN: %opt -enable-new-pm=0 -SarvothPromotePrecision -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -SarvothPromotePrecision -S %s | %opt -enable-new-pm=0 -verify -disable-output
; RUN: %opt -enable-new-pm=0 -SarvothPromotePrecision -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NAME

; NAME: Sarvoth Promote Precision

declare half @llvm.sarvoth.ld.var.t.f16(i64, i32, i32)
declare <2 x half> @llvm.sarvoth.ld.var.t.v2f16(i64, i32, i32)
declare half @llvm.sarvoth.ld.var.center.t.f16(i64, i32)
declare half @llvm.sarvoth.fptrunc.te.f16.f32(float)
declare half @llvm.floor.f16(half)
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare void @use(half)
declare void @usef(float)
declare void @usev(<4 x float>)
@g = global half 0xH3C00

; {u, t}: t counts 1, the store is one use leaving the web: score 0.
; CHECK-LABEL: define void @web_score_zero(
; CHECK-NEXT:    %t = fptrunc float %a to half
; CHECK-NEXT:    [[U:%.*]] = fmul fast float %a, %a
; CHECK-NEXT:    [[T:%.*]] = fptrunc float [[U]] to half
; CHECK-NEXT:    %u = fmul fast half %t, %t
; CHECK-NEXT:    store half [[T]], half addrspace(1)* %p
define void @web_score_zero(float %a, half addrspace(1)* %p) {
  %t = fptrunc float %a to half
  %u = fmul fast half %t, %t
  store half %u, half addrspace(1)* %p
  ret void
}

; Stored twice: 2 - 1 = 1, left alone.
; CHECK-LABEL: define void @web_score_one(
; CHECK-NEXT:    %t = fptrunc float %a to half
; CHECK-NEXT:    %u = fmul half %t, %t
; CHECK-NEXT:    store half %u
; CHECK-NEXT:    store half %u
define void @web_score_one(float %a, half addrspace(1)* %p) {
  %t = fptrunc float %a to half
  %u = fmul half %t, %t
  store half %u, half addrspace(1)* %p
  store half %u, half addrspace(1)* %p
  ret void
}

; Three truncations (one a rounding intrinsic), an outside half operand
; extended once, an intrinsic and a constant; three half users outside get
; a truncation each: 3 - 3 = 0.
; CHECK-LABEL: define void @three_users(
; CHECK-NEXT:    %h = load half, half* @g
; CHECK-NEXT:    [[HX:%.*]] = fpext half %h to float
; CHECK-NEXT:    %t1 = fptrunc float %a to half
; CHECK-NEXT:    %t2 = fptrunc float %b to half
; CHECK-NEXT:    %t3 = call half @llvm.sarvoth.fptrunc.te.f16.f32(float %c)
; CHECK-NEXT:    [[X:%.*]] = fadd float %a, %b
; CHECK-NEXT:    %x = fadd half %t1, %t2
; CHECK-NEXT:    [[F:%.*]] = call float @llvm.floor.f32(float [[X]])
; CHECK-NEXT:    %f = call half @llvm.floor.f16(half %x)
; CHECK-NEXT:    [[Y:%.*]] = fmul float [[F]], %c
; CHECK-NEXT:    %y = fmul half %f, %t3
; CHECK-NEXT:    [[W:%.*]] = fmul float [[Y]], [[HX]]
; CHECK-NEXT:    %w = fmul half %y, %h
; CHECK-NEXT:    [[Z:%.*]] = fsub float [[W]], 1.500000e+00
; CHECK-NEXT:    [[Z1:%.*]] = fptrunc float [[Z]] to half
; CHECK-NEXT:    [[Z2:%.*]] = fptrunc float [[Z]] to half
; CHECK-NEXT:    [[Z3:%.*]] = fptrunc float [[Z]] to half
; CHECK-NEXT:    %z = fsub half %w, 0xH3E00
; CHECK-NEXT:    call void @use(half [[Z3]])
; CHECK-NEXT:    call void @use(half [[Z2]])
; CHECK-NEXT:    call void @use(half [[Z1]])
define void @three_users(float %a, float %b, float %c) {
  %h = load half, half* @g
  %t1 = fptrunc float %a to half
  %t2 = fptrunc float %b to half
  %t3 = call half @llvm.sarvoth.fptrunc.te.f16.f32(float %c)
  %x = fadd half %t1, %t2
  %f = call half @llvm.floor.f16(half %x)
  %y = fmul half %f, %t3
  %w = fmul half %y, %h
  %z = fsub half %w, 0xH3E00
  call void @use(half %z)
  call void @use(half %z)
  call void @use(half %z)
  ret void
}

; A comparison in the web: its users take the float comparison itself (a
; truncation of an i1 would not be IR).
; CHECK-LABEL: define half @compare(
; CHECK:         [[C:%.*]] = fcmp olt float %a, 1.000000e+00
; CHECK:         %c = fcmp olt half %t, 0xH3C00
; CHECK-NEXT:    %s = select i1 [[C]], half %b, half 0xH0000
define half @compare(float %a, half %b) {
  %t = fptrunc float %a to half
  %c = fcmp olt half %t, 0xH3C00
  %s = select i1 %c, half %b, half 0xH0000
  ret half %s
}

; A constant-expression operand keeps an instruction out of every web; a
; truncation from double keeps its web unpromoted; a vector is no candidate.
; CHECK-LABEL: define void @never(
; CHECK-NEXT:    %t = fptrunc float %a to half
; CHECK-NEXT:    %k = fadd half %t, bitcast (i16 ptrtoint (half* @g to i16) to half)
; CHECK-NEXT:    %d = fptrunc double %b to half
; CHECK-NEXT:    %m = fmul half %d, %d
; CHECK-NEXT:    %v = fadd <2 x half> %vh, %vh
; CHECK-NEXT:    store half %k
; CHECK-NEXT:    store half %m
; CHECK-NEXT:    store <2 x half> %v
define void @never(float %a, double %b, <2 x half> %vh, half addrspace(1)* %p, <2 x half> addrspace(1)* %q) {
  %t = fptrunc float %a to half
  %k = fadd half %t, bitcast (i16 ptrtoint (half* @g to i16) to half)
  %d = fptrunc double %b to half
  %m = fmul half %d, %d
  %v = fadd <2 x half> %vh, %vh
  store half %k, half addrspace(1)* %p
  store half %m, half addrspace(1)* %p
  store <2 x half> %v, <2 x half> addrspace(1)* %q
  ret void
}

; The varying loads. Mode word 0x20001: low 1, high 2.
; Extended and multiplied: a promotable use only, not promoted.
; CHECK-LABEL: define void @ldvar_promotable_use(
; CHECK-NEXT:    %l = call half @llvm.sarvoth.ld.var.t.f16(i64 131073, i32 %s, i32 %loc)
; CHECK-NEXT:    %e = fpext half %l to float
define void @ldvar_promotable_use(i32 %s, i32 %loc, float %x) {
  %l = call half @llvm.sarvoth.ld.var.t.f16(i64 131073, i32 %s, i32 %loc)
  %e = fpext half %l to float
  %m = fmul float %e, %x
  call void @usef(float %m)
  ret void
}

; Extended and unused: no flag; promoted only with the mode word 0, as the
; centre load.
; CHECK-LABEL: define void @ldvar_unused(
; CHECK-NEXT:    [[C:%.*]] = call float @llvm.sarvoth.ld.var.center.t.f32(i64 0, i32 %loc)
; CHECK-NEXT:    [[CT:%.*]] = fptrunc float [[C]] to half
; CHECK-NEXT:    %l = call half @llvm.sarvoth.ld.var.t.f16(i64 0, i32 %s, i32 %loc)
; CHECK-NEXT:    %e = fpext half [[CT]] to float
; CHECK-NEXT:    %l2 = call half @llvm.sarvoth.ld.var.t.f16(i64 131073, i32 %s, i32 %loc)
; CHECK-NEXT:    %e2 = fpext half %l2 to float
define void @ldvar_unused(i32 %s, i32 %loc) {
  %l = call half @llvm.sarvoth.ld.var.t.f16(i64 0, i32 %s, i32 %loc)
  %e = fpext half %l to float
  %l2 = call half @llvm.sarvoth.ld.var.t.f16(i64 131073, i32 %s, i32 %loc)
  %e2 = fpext half %l2 to float
  ret void
}

; Extended and stored: another use, promoted as the sampled load.
; CHECK-LABEL: define void @ldvar_stored(
; CHECK-NEXT:    [[V:%.*]] = call float @llvm.sarvoth.ld.var.t.f32(i64 131073, i32 %s, i32 %loc)
; CHECK-NEXT:    [[VT:%.*]] = fptrunc float [[V]] to half
; CHECK-NEXT:    %l = call half
; CHECK-NEXT:    %e = fpext half [[VT]] to float
; CHECK-NEXT:    store float %e
define void @ldvar_stored(i32 %s, i32 %loc, float addrspace(1)* %p) {
  %l = call half @llvm.sarvoth.ld.var.t.f16(i64 131073, i32 %s, i32 %loc)
  %e = fpext half %l to float
  store float %e, float addrspace(1)* %p
  ret void
}

; Used in half: not promoted.
; CHECK-LABEL: define void @ldvar_half_use(
; CHECK-NEXT:    %l = call half @llvm.sarvoth.ld.var.t.f16(i64 0, i32 %s, i32 %loc)
; CHECK-NEXT:    %a = fadd half %l, %l
define void @ldvar_half_use(i32 %s, i32 %loc) {
  %l = call half @llvm.sarvoth.ld.var.t.f16(i64 0, i32 %s, i32 %loc)
  %a = fadd half %l, %l
  call void @use(half %a)
  ret void
}

; Texture coordinates from lanes 0 and 1 of one load are no use at all (the
; mode word is not 0: not promoted); from two loads they are another use:
; both promoted.
; CHECK-LABEL: define void @ldvar_texture(
; CHECK-NEXT:    %l = call <2 x half> @llvm.sarvoth.ld.var.t.v2f16(i64 131073, i32 %s, i32 %loc)
; CHECK:         [[P:%.*]] = call <2 x float> @llvm.sarvoth.ld.var.t.v2f32(i64 131073, i32 %s, i32 %loc)
; CHECK-NEXT:    [[PT:%.*]] = fptrunc <2 x float> [[P]] to <2 x half>
; CHECK-NEXT:    %p = call <2 x half> @llvm.sarvoth.ld.var.t.v2f16(
; CHECK-NEXT:    [[Q:%.*]] = call <2 x float> @llvm.sarvoth.ld.var.t.v2f32(i64 131073, i32 %s, i32 %loc)
; CHECK-NEXT:    [[QT:%.*]] = fptrunc <2 x float> [[Q]] to <2 x half>
; CHECK-NEXT:    %q = call <2 x half> @llvm.sarvoth.ld.var.t.v2f16(
; CHECK-NEXT:    %px = extractelement <2 x half> [[PT]], i32 0
; CHECK-NEXT:    %qy = extractelement <2 x half> [[QT]], i32 1
define void @ldvar_texture(i32 %s, i32 %loc) {
  %l = call <2 x half> @llvm.sarvoth.ld.var.t.v2f16(i64 131073, i32 %s, i32 %loc)
  %x = extractelement <2 x half> %l, i32 0
  %y = extractelement <2 x half> %l, i32 1
  %xf = fpext half %x to float
  %yf = fpext half %y to float
  %t = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %xf, float %yf, i32 6844416, i32 0, i32 0)
  call void @usev(<4 x float> %t)
  %p = call <2 x half> @llvm.sarvoth.ld.var.t.v2f16(i64 131073, i32 %s, i32 %loc)
  %q = call <2 x half> @llvm.sarvoth.ld.var.t.v2f16(i64 131073, i32 %s, i32 %loc)
  %px = extractelement <2 x half> %p, i32 0
  %qy = extractelement <2 x half> %q, i32 1
  %pxf = fpext half %px to float
  %qyf = fpext half %qy to float
  %t2 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %pxf, float %qyf, i32 6844416, i32 0, i32 0)
  call void @usev(<4 x float> %t2)
  ret void
}

; Varying loads whose mode is an expression of llvm.sarvoth.ldvar.* calls
; become one varying load with a packed mode word (sampling kind in the low
; half, non-perspective flag or system selector in the high half), and the
; mode calls go. A mode call something else still reads stays, and a load
; whose mode is not a mode call is left alone. The output verifies.
; RUN: %opt -enable-new-pm=0 -SarvothLDVarTranslator -S %s | FileCheck %s

declare float @llvm.sarvoth.ld.var.f32(i32, i32)
declare <4 x float> @llvm.sarvoth.ld.var.v4f32(i32, i32)
declare i32 @llvm.sarvoth.ld.var.auto.i32(i32, i32)
declare i32 @llvm.sarvoth.ld.svar.i32(i32, i32)
declare <2 x i32> @llvm.sarvoth.ld.uvar.v2i32(i32, i32)
declare float @llvm.sarvoth.ld.varw.f32(i32)
declare float @llvm.sarvoth.ld.varz.f32(i32)
declare <2 x float> @llvm.sarvoth.ld.varpointcoord.v2f32(i32)
declare i32 @llvm.sarvoth.ldvar.and()
declare i32 @llvm.sarvoth.ldvar.or()
declare i32 @llvm.sarvoth.ldvar.perspective()
declare i32 @llvm.sarvoth.ldvar.noperspective()
declare i32 @llvm.sarvoth.ldvar.provoking()
declare i32 @llvm.sarvoth.ldvar.center(i32)
declare i32 @llvm.sarvoth.ldvar.flat(i32)
declare i32 @llvm.sarvoth.ldvar.centroid(i32, i32)
declare i32 @llvm.sarvoth.ldvar.sample(i32, i32)
declare i32 @llvm.sarvoth.ldvar.explicit(i32, i32)
declare void @use(i32)

; A GPU intrinsic call without arguments is no load.
; CHECK-LABEL: define float @untouched(float %x)
; CHECK-NEXT:    %y = fadd float %x, 1.000000e+00
; CHECK-NEXT:    call void @llvm.sarvoth.barrier()
; CHECK-NEXT:    ret float %y
define float @untouched(float %x) {
  %y = fadd float %x, 1.0
  call void @llvm.sarvoth.barrier()
  ret float %y
}
declare void @llvm.sarvoth.barrier()

; CHECK-LABEL: define void @interpolated(i32 %loc, i32 %s)
; CHECK-NEXT:    %1 = call float @llvm.sarvoth.ld.var.t.f32(i64 1, i32 %s, i32 %loc)
; CHECK-NEXT:    call void @sink(float %1)
; CHECK-NEXT:    %2 = call <4 x float> @llvm.sarvoth.ld.var.t.v4f32(i64 65538, i32 7, i32 %loc)
; CHECK-NEXT:    call void @sinkv(<4 x float> %2)
; CHECK-NEXT:    %3 = call float @llvm.sarvoth.ld.var.t.f32(i64 3, i32 %s, i32 2)
; CHECK-NEXT:    call void @sink(float %3)
; CHECK-NEXT:    %4 = call float @llvm.sarvoth.ld.var.center.t.f32(i64 0, i32 %loc)
; CHECK-NEXT:    call void @sink(float %4)
; CHECK-NEXT:    %5 = call float @llvm.sarvoth.ld.var.center.t.f32(i64 65536, i32 %loc)
; CHECK-NEXT:    call void @sink(float %5)
; CHECK-NEXT:    %6 = call i32 @llvm.sarvoth.ld.var.auto.t.i32(i64 65537, i32 %s, i32 %loc)
; CHECK-NEXT:    call void @use(i32 %6)
; CHECK-NEXT:    ret void
define void @interpolated(i32 %loc, i32 %s) {
  %persp = call i32 @llvm.sarvoth.ldvar.perspective()
  %centroid = call i32 @llvm.sarvoth.ldvar.centroid(i32 %persp, i32 %s)
  %a = call float @llvm.sarvoth.ld.var.f32(i32 %centroid, i32 %loc)
  call void @sink(float %a)
  %nopersp = call i32 @llvm.sarvoth.ldvar.noperspective()
  %sample = call i32 @llvm.sarvoth.ldvar.sample(i32 %nopersp, i32 7)
  %b = call <4 x float> @llvm.sarvoth.ld.var.v4f32(i32 %sample, i32 %loc)
  call void @sinkv(<4 x float> %b)
  %persp2 = call i32 @llvm.sarvoth.ldvar.perspective()
  %explicit = call i32 @llvm.sarvoth.ldvar.explicit(i32 %persp2, i32 %s)
  %c = call float @llvm.sarvoth.ld.var.f32(i32 %explicit, i32 2)
  call void @sink(float %c)
  %center = call i32 @llvm.sarvoth.ldvar.center(i32 %persp)
  %d = call float @llvm.sarvoth.ld.var.f32(i32 %center, i32 %loc)
  call void @sink(float %d)
  %provoking = call i32 @llvm.sarvoth.ldvar.provoking()
  %e = call float @llvm.sarvoth.ld.var.f32(i32 %provoking, i32 %loc)
  call void @sink(float %e)
  %centroid2 = call i32 @llvm.sarvoth.ldvar.centroid(i32 %nopersp, i32 %s)
  %f = call i32 @llvm.sarvoth.ld.var.auto.i32(i32 %centroid2, i32 %loc)
  call void @use(i32 %f)
  ret void
}

; Blocks laid out against dominance: the load comes before the mode calls in
; the walk, and all of them still go.
; CHECK-LABEL: define void @layout(i32 %loc)
; CHECK-NEXT:  entry:
; CHECK-NEXT:    br label %modes
; CHECK:       load:
; CHECK-NEXT:    %0 = call i32 @llvm.sarvoth.ld.var.center.auto.t.i32(i64 65536, i32 %loc)
; CHECK-NEXT:    call void @use(i32 %0)
; CHECK-NEXT:    ret void
; CHECK:       modes:
; CHECK-NEXT:    br label %load
define void @layout(i32 %loc) {
entry:
  br label %modes
load:
  %g = call i32 @llvm.sarvoth.ld.var.auto.i32(i32 %center, i32 %loc)
  call void @use(i32 %g)
  ret void
modes:
  %nopersp = call i32 @llvm.sarvoth.ldvar.noperspective()
  %center = call i32 @llvm.sarvoth.ldvar.center(i32 %nopersp)
  br label %load
}

; CHECK-LABEL: define void @flat(i32 %loc)
; CHECK-NEXT:    %1 = call i32 @llvm.sarvoth.ld.var.flat.i32(i64 1, i32 %loc)
; CHECK-NEXT:    call void @use(i32 %1)
; CHECK-NEXT:    %2 = call <2 x i32> @llvm.sarvoth.ld.var.uflat.v2i32(i64 2, i32 %loc)
; CHECK-NEXT:    call void @usev(<2 x i32> %2)
; CHECK-NEXT:    %3 = call i32 @llvm.sarvoth.ld.var.flat.auto.i32(i64 2, i32 5)
; CHECK-NEXT:    call void @use(i32 %3)
; CHECK-NEXT:    %4 = call float @llvm.sarvoth.ld.var.flat.f32(i64 0, i32 %loc)
; CHECK-NEXT:    call void @sink(float %4)
; CHECK-NEXT:    ret void
define void @flat(i32 %loc) {
  %and = call i32 @llvm.sarvoth.ldvar.and()
  %flat.and = call i32 @llvm.sarvoth.ldvar.flat(i32 %and)
  %a = call i32 @llvm.sarvoth.ld.svar.i32(i32 %flat.and, i32 %loc)
  call void @use(i32 %a)
  %or = call i32 @llvm.sarvoth.ldvar.or()
  %flat.or = call i32 @llvm.sarvoth.ldvar.flat(i32 %or)
  %b = call <2 x i32> @llvm.sarvoth.ld.uvar.v2i32(i32 %flat.or, i32 %loc)
  call void @usev(<2 x i32> %b)
  %c = call i32 @llvm.sarvoth.ld.var.auto.i32(i32 %flat.or, i32 5)
  call void @use(i32 %c)
  %persp = call i32 @llvm.sarvoth.ldvar.perspective()
  %flat = call i32 @llvm.sarvoth.ldvar.flat(i32 %persp)
  %d = call float @llvm.sarvoth.ld.var.f32(i32 %flat, i32 %loc)
  call void @sink(float %d)
  ret void
}

; The selector is 0 for z, 1 for w and 2 for the point coordinate; the centre
; form passes no location on.
; CHECK-LABEL: define void @system(i32 %loc, i32 %s)
; CHECK-NEXT:    %1 = call float @llvm.sarvoth.ld.var.sys.center.f32(i64 65536)
; CHECK-NEXT:    call void @sink(float %1)
; CHECK-NEXT:    %2 = call float @llvm.sarvoth.ld.var.sys.f32(i64 3, i32 %s)
; CHECK-NEXT:    call void @sink(float %2)
; CHECK-NEXT:    %3 = call <2 x float> @llvm.sarvoth.ld.var.sys.v2f32(i64 131074, i32 %s)
; CHECK-NEXT:    call void @sink2(<2 x float> %3)
; CHECK-NEXT:    %4 = call float @llvm.sarvoth.ld.var.sys.center.f32(i64 0)
; CHECK-NEXT:    call void @sink(float %4)
; CHECK-NEXT:    ret void
define void @system(i32 %loc, i32 %s) {
  %persp = call i32 @llvm.sarvoth.ldvar.perspective()
  %center = call i32 @llvm.sarvoth.ldvar.center(i32 %persp)
  %w = call float @llvm.sarvoth.ld.varw.f32(i32 %center)
  call void @sink(float %w)
  %explicit = call i32 @llvm.sarvoth.ldvar.explicit(i32 %persp, i32 %s)
  %z = call float @llvm.sarvoth.ld.varz.f32(i32 %explicit)
  call void @sink(float %z)
  %sample = call i32 @llvm.sarvoth.ldvar.sample(i32 %persp, i32 %s)
  %pc = call <2 x float> @llvm.sarvoth.ld.varpointcoord.v2f32(i32 %sample)
  call void @sink2(<2 x float> %pc)
  %z2 = call float @llvm.sarvoth.ld.varz.f32(i32 %center)
  call void @sink(float %z2)
  ret void
}

; Mode calls no load reads are erased as well.
; CHECK-LABEL: define void @unused_modes(i32 %s)
; CHECK-NEXT:    ret void
define void @unused_modes(i32 %s) {
  %and = call i32 @llvm.sarvoth.ldvar.and()
  %flat = call i32 @llvm.sarvoth.ldvar.flat(i32 %and)
  %persp = call i32 @llvm.sarvoth.ldvar.perspective()
  %sample = call i32 @llvm.sarvoth.ldvar.sample(i32 %persp, i32 %s)
  ret void
}

; A mode call with a second user is kept, with its own inner mode; the load
; is still translated. A load whose mode operand is no mode call stays.
; CHECK-LABEL: define void @kept(i32 %loc, i32 %raw)
; CHECK-NEXT:    %persp = call i32 @llvm.sarvoth.ldvar.perspective()
; CHECK-NEXT:    %centroid = call i32 @llvm.sarvoth.ldvar.centroid(i32 %persp, i32 4)
; CHECK-NEXT:    %1 = call float @llvm.sarvoth.ld.var.t.f32(i64 1, i32 4, i32 %loc)
; CHECK-NEXT:    call void @sink(float %1)
; CHECK-NEXT:    call void @use(i32 %centroid)
; CHECK-NEXT:    %b = call float @llvm.sarvoth.ld.var.f32(i32 %raw, i32 %loc)
; CHECK-NEXT:    call void @sink(float %b)
; CHECK-NEXT:    %c = call float @llvm.sarvoth.ld.varw.f32(i32 9)
; CHECK-NEXT:    call void @sink(float %c)
; CHECK-NEXT:    ret void
define void @kept(i32 %loc, i32 %raw) {
  %persp = call i32 @llvm.sarvoth.ldvar.perspective()
  %centroid = call i32 @llvm.sarvoth.ldvar.centroid(i32 %persp, i32 4)
  %a = call float @llvm.sarvoth.ld.var.f32(i32 %centroid, i32 %loc)
  call void @sink(float %a)
  call void @use(i32 %centroid)
  %b = call float @llvm.sarvoth.ld.var.f32(i32 %raw, i32 %loc)
  call void @sink(float %b)
  %c = call float @llvm.sarvoth.ld.varw.f32(i32 9)
  call void @sink(float %c)
  ret void
}

; Declarations whose types do not match their names are not ours to read.
; CHECK-LABEL: define void @misdeclared(i32 %loc)
; CHECK-NEXT:    %m = call i32 @llvm.sarvoth.ldvar.sample.i32(i64 1)
; CHECK-NEXT:    %a = call float @llvm.sarvoth.ld.var.f32(i32 %m, i32 %loc)
declare i32 @llvm.sarvoth.ldvar.sample.i32(i64)
define void @misdeclared(i32 %loc) {
  %m = call i32 @llvm.sarvoth.ldvar.sample.i32(i64 1)
  %a = call float @llvm.sarvoth.ld.var.f32(i32 %m, i32 %loc)
  call void @sink(float %a)
  ret void
}

declare void @sink(float)
declare void @sinkv(<4 x float>)
declare void @sink2(<2 x float>)
declare void @usev(<2 x i32>)

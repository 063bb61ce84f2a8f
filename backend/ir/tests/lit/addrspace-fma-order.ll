; Atomic address spaces, pilot-function order and FMA fusion.
; RUN: %opt -enable-new-pm=0 -SarvothAddrSpaceNormalize -S %s | FileCheck %s --check-prefix=ATOM
; RUN: %opt -enable-new-pm=0 -sarvoth-fuse-fma -S %s | FileCheck %s --check-prefix=FMA
; RUN: %opt -enable-new-pm=0 -SarvothFunctionOrder -S %s | FileCheck %s --check-prefix=ORDER
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

@counter = addrspace(3) global i32 0

; Atomics in spaces 0, 3 and 4 go through space 1: an instruction cast for
; a computed pointer, a constant cast for a global; space 1 is left alone.
; ATOM-LABEL: define i32 @atomics(
; ATOM-NEXT:    %1 = addrspacecast i32* %p0 to i32 addrspace(1)*
; ATOM-NEXT:    %a = atomicrmw add i32 addrspace(1)* %1, i32 1 seq_cst, align 4
; ATOM-NEXT:    %b = atomicrmw xchg i32 addrspace(1)* addrspacecast (i32 addrspace(3)* @counter to i32 addrspace(1)*), i32 2 seq_cst
; ATOM-NEXT:    %2 = addrspacecast i64 addrspace(4)* %p4 to i64 addrspace(1)*
; ATOM-NEXT:    %c = cmpxchg i64 addrspace(1)* %2, i64 0, i64 1 seq_cst seq_cst
; ATOM-NEXT:    %d = atomicrmw sub i32 addrspace(1)* %p1, i32 1 monotonic
; ATOM-NEXT:    %3 = addrspacecast i32 addrspace(3)* %p3 to i32 addrspace(1)*
; ATOM-NEXT:    %e = cmpxchg i32 addrspace(1)* %3, i32 0, i32 1 acq_rel monotonic
define i32 @atomics(i32* %p0, i32 addrspace(1)* %p1, i32 addrspace(3)* %p3, i64 addrspace(4)* %p4) {
  %a = atomicrmw add i32* %p0, i32 1 seq_cst
  %b = atomicrmw xchg i32 addrspace(3)* @counter, i32 2 seq_cst
  %c = cmpxchg i64 addrspace(4)* %p4, i64 0, i64 1 seq_cst seq_cst
  %d = atomicrmw sub i32 addrspace(1)* %p1, i32 1 monotonic
  %e = cmpxchg i32 addrspace(3)* %p3, i32 0, i32 1 acq_rel monotonic
  %s = add i32 %a, %b
  ret i32 %s
}

; Rule A: a relaxed sum with a relaxed single-use product in the block fuses.
; FMA-LABEL: define float @fuse_add(
; FMA-NEXT:    %m = fmul contract float %a, %b
; FMA-NEXT:    %s = call float @llvm.fma.f32(float %a, float %b, float %c)
; FMA-NEXT:    ret float %s
define float @fuse_add(float %a, float %b, float %c) {
  %m = fmul contract float %a, %b
  %s = fadd contract float %c, %m
  ret float %s
}

; Each condition unmet leaves the sum alone: no flag on the sum or on the
; product, a second use of the product, the product in another block.
; FMA-LABEL: define float @no_fuse(
; FMA-NEXT:  entry:
; FMA-NEXT:    %m1 = fmul float %a, %b
; FMA-NEXT:    %s1 = fadd contract float %m1, %c
; FMA-NEXT:    %m2 = fmul contract float %a, %b
; FMA-NEXT:    %s2 = fadd float %m2, %c
; FMA-NEXT:    %m3 = fmul contract float %a, %b
; FMA-NEXT:    %s3 = fadd contract float %m3, %c
; FMA-NEXT:    %u3 = fadd float %s3, %m3
; FMA-NEXT:    %m4 = fmul contract float %a, %b
; FMA-NEXT:    br label %next
; FMA:       next:
; FMA-NEXT:    %s4 = fadd contract float %m4, %c
define float @no_fuse(float %a, float %b, float %c) {
entry:
  %m1 = fmul float %a, %b
  %s1 = fadd contract float %m1, %c
  %m2 = fmul contract float %a, %b
  %s2 = fadd float %m2, %c
  %m3 = fmul contract float %a, %b
  %s3 = fadd contract float %m3, %c
  %u3 = fadd float %s3, %m3
  %m4 = fmul contract float %a, %b
  br label %next
next:
  %s4 = fadd contract float %m4, %c
  %r1 = fadd float %s1, %s2
  %r2 = fadd float %u3, %s4
  %r = fadd float %r1, %r2
  ret float %r
}

; Subtractions negate the subtracted side: c - a*b = fma(a, -b, c) and
; a*b - c = fma(a, b, -c); on vectors the overload follows the type; a
; relaxed fmul.n fuses into the round-to-nearest private fma.
; FMA-LABEL: define <4 x float> @fuse_sub(
; FMA-NEXT:    %m = fmul contract float %a, %b
; FMA-NEXT:    %1 = fneg contract float %b
; FMA-NEXT:    %d = call float @llvm.fma.f32(float %a, float %1, float %c)
; FMA-NEXT:    %v = fmul contract <4 x float> %x, %y
; FMA-NEXT:    %2 = fneg contract <4 x float> %z
; FMA-NEXT:    %e = call <4 x float> @llvm.fma.v4f32(<4 x float> %x, <4 x float> %y, <4 x float> %2)
; FMA-NEXT:    %n = call contract float @llvm.sarvoth.fmul.n.f32(float %a, float %b)
; FMA-NEXT:    %f = call float @llvm.sarvoth.private.fma.n.round.ne.f32(float %a, float %b, float %d)
define <4 x float> @fuse_sub(float %a, float %b, float %c, <4 x float> %x, <4 x float> %y, <4 x float> %z) {
  %m = fmul contract float %a, %b
  %d = fsub contract float %c, %m
  %v = fmul contract <4 x float> %x, %y
  %e = fsub contract <4 x float> %v, %z
  %n = call contract float @llvm.sarvoth.fmul.n.f32(float %a, float %b)
  %f = fadd contract float %n, %d
  %g = insertelement <4 x float> %e, float %f, i32 0
  ret <4 x float> %g
}

; Rule B: negating a single-use product, by fsub from -0.0 (scalar or
; splat) or by fneg, negates its first factor, with no flags needed.
; FMA-LABEL: define <2 x float> @push_negation(
; FMA-NEXT:    %1 = fneg float %a
; FMA-NEXT:    %n = fmul float %1, %b
; FMA-NEXT:    %m = fmul float %a, %b
; FMA-NEXT:    %2 = fneg <2 x float> %x
; FMA-NEXT:    %w = fmul <2 x float> %2, %y
; FMA-NEXT:    %v = fmul <2 x float> %x, %y
; FMA-NEXT:    %3 = fneg nnan float %c
; FMA-NEXT:    %k = fmul nnan float %3, %b
; FMA-NEXT:    %p = fmul nnan float %c, %b
; FMA-NEXT:    %s = fadd float %n, %k
define <2 x float> @push_negation(float %a, float %b, float %c, <2 x float> %x, <2 x float> %y) {
  %m = fmul float %a, %b
  %n = fsub float -0.0, %m
  %v = fmul <2 x float> %x, %y
  %w = fsub <2 x float> <float -0.0, float -0.0>, %v
  %p = fmul nnan float %c, %b
  %k = fneg float %p
  %s = fadd float %n, %k
  %r = insertelement <2 x float> %w, float %s, i32 0
  ret <2 x float> %r
}

; Rule C: x*2.0 is x+x and x*-1.0 a negation on any type; a float product
; of a relaxed sum by 2^k is a scaled addition; the constant must be the
; second operand, and -8.0, 3.0 or a double are left alone.
; FMA-LABEL: define double @scaling(
; FMA-NEXT:    %two = fadd nnan float %x, %x
; FMA-NEXT:    %neg = fneg <2 x half> %h
; FMA-NEXT:    %dtwo = fadd double %d, %d
; FMA-NEXT:    %sum = fadd contract float %a, %b
; FMA-NEXT:    %s8 = call float @llvm.sarvoth.private.fadd.rscale(float %a, float %b, i32 3)
; FMA-NEXT:    %s1 = call float @llvm.sarvoth.private.fadd.rscale(float %a, float %b, i32 0)
; FMA-NEXT:    %sq = call float @llvm.sarvoth.private.fadd.rscale(float %a, float %b, i32 -2)
; FMA-NEXT:    %first = fmul float 2.000000e+00, %x
; FMA-NEXT:    %m8 = fmul float %sum, -8.000000e+00
; FMA-NEXT:    %t3 = fmul float %sum, 3.000000e+00
; FMA-NEXT:    %plain = fadd float %a, %b
; FMA-NEXT:    %p8 = fmul float %plain, 8.000000e+00
; FMA-NEXT:    %dsum = fadd contract double %d, %d
; FMA-NEXT:    %d8 = fmul double %dsum, 8.000000e+00
define double @scaling(float %x, <2 x half> %h, double %d, float %a, float %b) {
  %two = fmul nnan float %x, 2.0
  %neg = fmul <2 x half> %h, <half 0xHBC00, half 0xHBC00>
  %dtwo = fmul double %d, 2.0
  %sum = fadd contract float %a, %b
  %s8 = fmul float %sum, 8.0
  %s1 = fmul float %sum, 1.0
  %sq = fmul float %sum, 0.25
  %first = fmul float 2.0, %x
  %m8 = fmul float %sum, -8.0
  %t3 = fmul float %sum, 3.0
  %plain = fadd float %a, %b
  %p8 = fmul float %plain, 8.0
  %dsum = fadd contract double %d, %d
  %d8 = fmul double %dsum, 8.0
  %f1 = fadd float %two, %s8
  %f2 = fadd float %s1, %sq
  %f3 = fadd float %first, %m8
  %f4 = fadd float %t3, %p8
  %f5 = fadd float %f1, %f2
  %f6 = fadd float %f3, %f4
  %f7 = fadd float %f5, %f6
  %e = extractelement <2 x half> %neg, i32 0
  %ee = fpext half %e to double
  %g = fpext float %f7 to double
  %r1 = fadd double %dtwo, %d8
  %r2 = fadd double %r1, %ee
  %r = fadd double %r2, %g
  ret double %r
}

declare float @llvm.sarvoth.fmul.n.f32(float, float)

; Pilot functions move to the end in their order; the others keep theirs.
; ORDER:     define double @scaling(
; ORDER-NOT: define
; ORDER:     define void @main()
; ORDER-NOT: define
; ORDER:     define void @pilot_a()
; ORDER-NOT: define
; ORDER:     define void @pilot_b()
define void @pilot_a() !gles.is_pilot !0 {
  ret void
}
define void @pilot_b() !gles.is_pilot !0 {
  ret void
}
define void @main() !gles.is_pilot !1 {
  ret void
}
!0 = !{i1 true}
!1 = !{i1 false}

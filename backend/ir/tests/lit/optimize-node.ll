; Node optimisation: each rule on its smallest form. Replaced instructions
; stay for dead-code elimination. Widening after narrowing is removed only
; in graphics modules (shader_lang 1 here, 3 is OpenCL C); integer minima
; and maxima of one pair share a comparison unless the core compares on its
; FMA pipe (tQAx). Rewrites that would change a value's type leave the
; instruction alone.
; RUN: %opt -enable-new-pm=0 -SarvothOptimizeNode -S %s | FileCheck %s --check-prefixes=CHECK,GFX,GROUP
; RUN: sed -e 's/"shader_lang", i32 1/"shader_lang", i32 3/' %s \
; RUN:   | %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothOptimizeNode -S \
; RUN:   | FileCheck %s --check-prefixes=CHECK,CL,NOGROUP
; RUN: %opt -enable-new-pm=0 -SarvothOptimizeNode -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NAME

; NAME: Sarvoth Optimize Node Pass

declare float @llvm.sarvoth.sitofp.te.f32.i32(i32)
declare float @llvm.sarvoth.uitofp.te.f32.i32(i32)
declare half @llvm.sarvoth.fptrunc.te.f16.f32(float)
declare half @llvm.sarvoth.fptrunc.te.f16.f64(double)
declare <4 x half> @llvm.sarvoth.ld.tile.v4f16(i32, i32, i32)
declare <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32, i32)
declare <16 x i16> @llvm.sarvoth.ld.iuniform.v16i16(i32, i32)
declare <4 x float> @llvm.sarvoth.ld.var.t.v4f32(i64, i32, i32)
declare i32 @llvm.sarvoth.maxs.i32(i32, i32)
declare i32 @llvm.sarvoth.mins.i32(i32, i32)
declare i32 @llvm.sarvoth.minu.i32(i32, i32)
declare <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64>, <2 x i64>)

; CHECK-LABEL: define <2 x float> @select_splats(
; CHECK:         [[A:%.*]] = select i1 %c, <2 x float> %x, <2 x float> %y
; CHECK:         [[B:%.*]] = select i1 %d, <2 x float> %x, <2 x float> %y
; CHECK:         [[KEPT:%.*]] = select <2 x i1> %part, <2 x float> %x, <2 x float> %y
; CHECK:         %sum = fadd <2 x float> [[A]], [[B]]
; CHECK:         %all = fadd <2 x float> %sum, [[KEPT]]
define <2 x float> @select_splats(i1 %c, i1 %d, <2 x float> %x, <2 x float> %y, <2 x i1> %v) {
  %i0 = insertelement <2 x i1> undef, i1 %c, i32 1
  %i1 = insertelement <2 x i1> %i0, i1 %c, i32 0
  %s0 = select <2 x i1> %i1, <2 x float> %x, <2 x float> %y
  %j0 = insertelement <2 x i1> undef, i1 %d, i32 0
  %j1 = shufflevector <2 x i1> %j0, <2 x i1> undef, <2 x i32> zeroinitializer
  %s1 = select <2 x i1> %j1, <2 x float> %x, <2 x float> %y
  ; Lane 1 keeps %v's value: no splat.
  %part = insertelement <2 x i1> %v, i1 %c, i32 0
  %s2 = select <2 x i1> %part, <2 x float> %x, <2 x float> %y
  %sum = fadd <2 x float> %s0, %s1
  %all = fadd <2 x float> %sum, %s2
  ret <2 x float> %all
}

; CHECK-LABEL: define <2 x half> @select_mux(
; CHECK:         [[INV:%.*]] = fcmp uge <2 x half> %a, %b
; CHECK-NEXT:    [[EXT:%.*]] = sext <2 x i1> [[INV]] to <2 x i16>
; CHECK-NEXT:    [[MASK:%.*]] = bitcast <2 x i16> [[EXT]] to i32
; CHECK-NEXT:    [[T:%.*]] = bitcast <2 x half> %x to i32
; CHECK-NEXT:    [[F:%.*]] = bitcast <2 x half> %y to i32
; CHECK-NEXT:    [[MUX:%.*]] = call i32 @llvm.sarvoth.private.mux.z.i32(i32 [[T]], i32 [[F]], i32 [[MASK]])
; CHECK-NEXT:    [[R:%.*]] = bitcast i32 [[MUX]] to <2 x half>
; CHECK:         ret <2 x half> [[R]]
define <2 x half> @select_mux(<2 x half> %a, <2 x half> %b, <2 x half> %x, <2 x half> %y) {
  %f = fcmp olt <2 x half> %a, %b
  %l1 = extractelement <2 x i1> %f, i32 1
  %l0 = extractelement <2 x i1> %f, i32 0
  %both = and i1 %l1, %l0
  %s = select i1 %both, <2 x half> %x, <2 x half> %y
  ret <2 x half> %s
}

; The shared value on the left, then on the right (x > a && b < x is
; x > a && x > b); a shared value in neither place and an equality stay.
; CHECK-LABEL: define void @paired_comparisons(
; CHECK:         [[MAX:%.*]] = call float @llvm.sarvoth.fmax.nan.f32(float %a, float %b)
; CHECK-NEXT:    [[GT:%.*]] = fcmp ogt float %x, [[MAX]]
; CHECK:         [[MIN:%.*]] = call <2 x float> @llvm.sarvoth.fmin.nan.v2f32(<2 x float> %va, <2 x float> %vb)
; CHECK-NEXT:    [[LE:%.*]] = fcmp ole <2 x float> %vx, [[MIN]]
; CHECK:         store volatile i1 [[GT]], i1* %p
; CHECK-NEXT:    store volatile <2 x i1> [[LE]], <2 x i1>* %q
; CHECK-NEXT:    store volatile i1 %and3, i1* %p
; CHECK-NEXT:    store volatile i1 %and4, i1* %p
define void @paired_comparisons(float %x, float %a, float %b, <2 x float> %vx, <2 x float> %va, <2 x float> %vb,
                                i1* %p, <2 x i1>* %q) {
  %c1 = fcmp ogt float %x, %a
  %c2 = fcmp olt float %b, %x
  %and1 = and i1 %c1, %c2
  %v1 = fcmp oge <2 x float> %va, %vx
  %v2 = fcmp oge <2 x float> %vb, %vx
  %and2 = and <2 x i1> %v1, %v2
  %c3 = fcmp ogt float %a, %x
  %c4 = fcmp ogt float %x, %b
  %and3 = and i1 %c3, %c4
  %c5 = fcmp oeq float %x, %a
  %c6 = fcmp oeq float %x, %b
  %and4 = and i1 %c5, %c6
  store volatile i1 %and1, i1* %p
  store volatile <2 x i1> %and2, <2 x i1>* %q
  store volatile i1 %and3, i1* %p
  store volatile i1 %and4, i1* %p
  ret void
}

; CHECK-LABEL: define void @conversions_16bit(
; CHECK:         [[S:%.*]] = sitofp i16 %h to float
; CHECK:         [[U:%.*]] = uitofp i16 %h to float
; CHECK:         [[SZ:%.*]] = uitofp i16 %h to float
; CHECK:         store volatile float [[S]], float* %p
; CHECK-NEXT:    store volatile float [[U]], float* %p
; CHECK-NEXT:    store volatile float [[SZ]], float* %p
; CHECK-NEXT:    store volatile float %kept, float* %p
; CHECK-NEXT:    store volatile float %wide, float* %p
define void @conversions_16bit(i16 %h, i32 %w, float* %p) {
  %s = sext i16 %h to i32
  %z = zext i16 %h to i32
  %a = call float @llvm.sarvoth.sitofp.te.f32.i32(i32 %s)
  %b = call float @llvm.sarvoth.uitofp.te.f32.i32(i32 %z)
  %c = call float @llvm.sarvoth.sitofp.te.f32.i32(i32 %z)
  ; An unsigned conversion of a sign-extended value, and a 32-bit source.
  %kept = call float @llvm.sarvoth.uitofp.te.f32.i32(i32 %s)
  %wide = call float @llvm.sarvoth.sitofp.te.f32.i32(i32 %w)
  store volatile float %a, float* %p
  store volatile float %b, float* %p
  store volatile float %c, float* %p
  store volatile float %kept, float* %p
  store volatile float %wide, float* %p
  ret void
}

; Narrowing after widening, for every language. The last one narrows a
; double that was widened from float to half: that needs a narrowing of its
; own and stays.
; CHECK-LABEL: define void @narrow_after_widen(
; CHECK:         %e3 = fpext half %h to double
; CHECK-NEXT:    [[E:%.*]] = fpext half %h to float
; CHECK:         [[L:%.*]] = extractelement <2 x half> %vh, i32 1
; CHECK:         store volatile half %h, half* %p
; CHECK-NEXT:    store volatile half %h, half* %p
; CHECK-NEXT:    store volatile float [[E]], float* %q
; CHECK-NEXT:    store volatile half [[L]], half* %p
; CHECK-NEXT:    store volatile half %t5, half* %p
define void @narrow_after_widen(half %h, <2 x half> %vh, float %f, half* %p, float* %q) {
  %e1 = fpext half %h to float
  %t1 = fptrunc float %e1 to half
  %t2 = call half @llvm.sarvoth.fptrunc.te.f16.f32(float %e1)
  %e3 = fpext half %h to double
  %t3 = fptrunc double %e3 to float
  %ve = fpext <2 x half> %vh to <2 x float>
  %x = extractelement <2 x float> %ve, i32 1
  %t4 = fptrunc float %x to half
  %e5 = fpext float %f to double
  %t5 = fptrunc double %e5 to half
  store volatile half %t1, half* %p
  store volatile half %t2, half* %p
  store volatile float %t3, float* %q
  store volatile half %t4, half* %p
  store volatile half %t5, half* %p
  ret void
}

; Widening after narrowing, graphics only. The double narrowed to half and
; widened to float would change type and stays in both.
; CHECK-LABEL: define void @widen_after_narrow(
; GFX:           [[SI:%.*]] = sitofp i16 %i to float
; GFX:           store volatile float %f, float* %p
; GFX-NEXT:      store volatile float %f, float* %p
; GFX-NEXT:      store volatile float [[SI]], float* %p
; GFX-NEXT:      store volatile float %w4, float* %p
; CL:            store volatile float %w1, float* %p
; CL-NEXT:       store volatile float %w2, float* %p
; CL-NEXT:       store volatile float %w3, float* %p
; CL-NEXT:       store volatile float %w4, float* %p
define void @widen_after_narrow(float %f, double %d, i16 %i, float* %p) {
  %n1 = fptrunc float %f to half
  %w1 = fpext half %n1 to float
  %n2 = call half @llvm.sarvoth.fptrunc.te.f16.f32(float %f)
  %w2 = fpext half %n2 to float
  %n3 = call half @llvm.sarvoth.sitofp.te.f16.i16(i16 %i)
  %w3 = fpext half %n3 to float
  %n4 = call half @llvm.sarvoth.fptrunc.te.f16.f64(double %d)
  %w4 = fpext half %n4 to float
  store volatile float %w1, float* %p
  store volatile float %w2, float* %p
  store volatile float %w3, float* %p
  store volatile float %w4, float* %p
  ret void
}
declare half @llvm.sarvoth.sitofp.te.f16.i16(i16)

; A half tile load only widened becomes a float tile load (format word with
; bit 24) keeping its alias tags; the wrapper is rebuilt on it.
; CHECK-LABEL: define <2 x float> @tile_load(
; GFX:           [[WIDE:%.*]] = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16776701, i32 0, i32 16777218), !tbaa [[TAG:![0-9]+]]
; GFX-NEXT:      %t = call <4 x half> @llvm.sarvoth.ld.tile.v4f16(i32 -16776701, i32 0, i32 2), !tbaa [[TAG]]
; GFX-NEXT:      [[SH:%.*]] = shufflevector <4 x float> [[WIDE]], <4 x float> undef, <2 x i32> <i32 0, i32 1>
; GFX:           ret <2 x float> [[SH]]
; CL:            ret <2 x float> %e
define <2 x float> @tile_load() {
  %t = call <4 x half> @llvm.sarvoth.ld.tile.v4f16(i32 -16776701, i32 0, i32 2), !tbaa !20
  %s = shufflevector <4 x half> %t, <4 x half> undef, <2 x i32> <i32 0, i32 1>
  %e = fpext <2 x half> %s to <2 x float>
  ret <2 x float> %e
}

; Loads whose users read only the first lanes load fewer: lane 1 of four
; floats loads two; lane 4 of sixteen 16-bit uniforms rounds up to six;
; lane 0 of a varying loads a scalar. A user that is neither an extraction
; nor a shuffle keeps the load whole.
; CHECK-LABEL: define void @narrow_loads(
; CHECK:         [[U2:%.*]] = call <2 x float> @llvm.sarvoth.ld.uniform.v2f32(i32 1, i32 2)
; CHECK-NEXT:    [[U2W:%.*]] = shufflevector <2 x float> [[U2]], <2 x float> undef, <4 x i32> <i32 0, i32 1, i32 undef, i32 undef>
; CHECK:         extractelement <4 x float> [[U2W]], i32 1
; CHECK:         [[I6:%.*]] = call <6 x i16> @llvm.sarvoth.ld.iuniform.v6i16(i32 1, i32 2)
; CHECK-NEXT:    shufflevector <6 x i16> [[I6]], <6 x i16> undef, <16 x i32> <i32 0, i32 1, i32 2, i32 3, i32 4, i32 5, i32 undef,
; CHECK:         [[V1:%.*]] = call float @llvm.sarvoth.ld.var.t.f32(i64 7, i32 1, i32 2)
; CHECK-NEXT:    insertelement <4 x float> undef, float [[V1]], i32 0
; CHECK:         %whole = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 3, i32 4)
; CHECK-NOT:     call {{.*}}ld.uniform
; CHECK:         ret void
define void @narrow_loads(float* %p, i16* %q, <4 x float>* %r) {
  %u = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 1, i32 2)
  %u1 = extractelement <4 x float> %u, i32 1
  store volatile float %u1, float* %p
  %i = call <16 x i16> @llvm.sarvoth.ld.iuniform.v16i16(i32 1, i32 2)
  %i4 = extractelement <16 x i16> %i, i32 4
  store volatile i16 %i4, i16* %q
  %v = call <4 x float> @llvm.sarvoth.ld.var.t.v4f32(i64 7, i32 1, i32 2)
  %v0 = shufflevector <4 x float> %v, <4 x float> undef, <2 x i32> <i32 0, i32 0>
  %v00 = extractelement <2 x float> %v0, i32 1
  store volatile float %v00, float* %p
  %whole = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 3, i32 4)
  store volatile <4 x float> %whole, <4 x float>* %r
  ret void
}

; Minima and maxima of one pair, in either operand order, share one
; comparison; a pair seen once is left alone.
; CHECK-LABEL: define void @min_max(
; GROUP:         [[GT:%.*]] = icmp sgt i32 %a, %b
; GROUP-NEXT:    [[MAX:%.*]] = select i1 [[GT]], i32 %a, i32 %b
; GROUP-NEXT:    [[MIN:%.*]] = select i1 [[GT]], i32 %b, i32 %a
; GROUP-NEXT:    %max = call i32 @llvm.sarvoth.maxs.i32(i32 %a, i32 %b)
; GROUP:         store volatile i32 [[MAX]], i32* %p
; GROUP-NEXT:    store volatile i32 [[MIN]], i32* %p
; GROUP-NEXT:    store volatile i32 %umin, i32* %p
; NOGROUP-NOT:   icmp
; NOGROUP:       store volatile i32 %max, i32* %p
; NOGROUP-NEXT:  store volatile i32 %min, i32* %p
define void @min_max(i32 %a, i32 %b, i32* %p) {
  %max = call i32 @llvm.sarvoth.maxs.i32(i32 %a, i32 %b)
  %min = call i32 @llvm.sarvoth.mins.i32(i32 %b, i32 %a)
  %umin = call i32 @llvm.sarvoth.minu.i32(i32 %a, i32 %b)
  store volatile i32 %max, i32* %p
  store volatile i32 %min, i32* %p
  store volatile i32 %umin, i32* %p
  ret void
}

; Later rounds group the calls whose operands an earlier round replaced; a
; group's comparison and selects still go before its first call in the block,
; so that every select dominates the users of the call it replaces (the
; verifier run by opt checks it).
; CHECK-LABEL: define void @min_max_chains(
; GROUP:         icmp ugt <2 x i64> %a, %a
; GROUP:         store volatile <2 x i64>
define void @min_max_chains(<2 x i64> %x, <2 x i64>* %p) {
  %a = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %x, <2 x i64> %x)
  %b = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %a, <2 x i64> %a)
  %c = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %b, <2 x i64> %b)
  %d = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %b, <2 x i64> %b)
  %e = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %d, <2 x i64> %d)
  %f = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %a, <2 x i64> %a)
  %g = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %b, <2 x i64> %b)
  %h = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %d, <2 x i64> %d)
  %i = call <2 x i64> @llvm.sarvoth.minu.v2i64(<2 x i64> %b, <2 x i64> <i64 14458, i64 14458>)
  store volatile <2 x i64> %c, <2 x i64>* %p
  store volatile <2 x i64> %e, <2 x i64>* %p
  store volatile <2 x i64> %f, <2 x i64>* %p
  store volatile <2 x i64> %g, <2 x i64>* %p
  store volatile <2 x i64> %h, <2 x i64>* %p
  store volatile <2 x i64> %i, <2 x i64>* %p
  ret void
}

!tu.attribs = !{!0}
!0 = !{!"hwver", i32 0, !"shader_lang", i32 1}
!20 = !{!21, !21, i64 0}
!21 = !{!"tile 0x203", !22}
!22 = !{!"TBAA Tiles"}

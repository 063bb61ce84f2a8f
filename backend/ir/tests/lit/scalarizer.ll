; Vector operations cut into 32-bit pieces: 16- and 8-bit elements stay
; packed, 32-bit elements one a piece, divisions and transcendental
; functions element by element, uniform loads in 128-bit pieces. Split
; users take the recorded pieces; the vector instructions stay in place.
; RUN: %opt -enable-new-pm=0 -SarvothScalarizer -verify -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare <4 x half> @llvm.sarvoth.sqrt.v4f16(<4 x half>)
declare <8 x float> @llvm.sarvoth.ld.uniform.v8f32(i32, i32)
declare <4 x i16> @llvm.sarvoth.maxs.v4i16(<4 x i16>, <4 x i16>)
declare void @llvm.lifetime.start.p0i8(i64, i8*)

; CHECK-LABEL: define <4 x half> @arith(
;   Operands are extracted once, packed as their users need them.
; CHECK-DAG:     %[[E01:.*]] = insertelement <2 x i16> %{{.*}}, i16 %{{.*}}, i32 1
; CHECK-DAG:     %[[A0:.*]] = extractelement <4 x half> %a, i32 0
; CHECK-DAG:     %[[A3:.*]] = extractelement <4 x half> %a, i32 3
; CHECK:         %[[S0:.*]] = fadd fast <2 x half> %[[APAIR0:.*]], %[[BPAIR0:.*]]
; CHECK-NEXT:    %[[S1:.*]] = fadd fast <2 x half> %[[APAIR1:.*]], %[[BPAIR1:.*]]
; CHECK-NEXT:    %s = fadd fast <4 x half> %a, %b
; CHECK-COUNT-4: fadd float
; CHECK-NEXT:    %t = fadd <4 x float> %c, %c
; CHECK-NEXT:    fadd <2 x half>
; CHECK-NEXT:    fadd half
; CHECK-NEXT:    %u = fadd <3 x half> %d, %d
; CHECK-COUNT-4: udiv i16
; CHECK-NEXT:    %q = udiv <4 x i16> %e, %f
; CHECK-NEXT:    %[[R0:.*]] = urem <2 x i16>
; CHECK-NEXT:    %[[R1:.*]] = urem <2 x i16>
; CHECK-NEXT:    %r = urem <4 x i16> %e, %f
;   The product takes the sum's pieces, not elements of %s.
; CHECK-NEXT:    %[[M0:.*]] = fmul <2 x half> %[[S0]], %[[APAIR0]]
; CHECK-NEXT:    %[[M1:.*]] = fmul <2 x half> %[[S1]], %[[APAIR1]]
; CHECK-NEXT:    %m = fmul <4 x half> %s, %a
; CHECK-NEXT:    %[[C0:.*]] = fcmp olt <2 x half> %[[M0]], %[[BPAIR0]]
; CHECK-NEXT:    %[[C1:.*]] = fcmp olt <2 x half> %[[M1]], %[[BPAIR1]]
; CHECK-NEXT:    %cmp = fcmp olt <4 x half> %m, %b
; CHECK-NEXT:    %[[L0:.*]] = select <2 x i1> %[[C0]], <2 x half> %[[M0]], <2 x half> %[[S0]]
; CHECK-NEXT:    %[[L1:.*]] = select <2 x i1> %[[C1]], <2 x half> %[[M1]], <2 x half> %[[S1]]
; CHECK-NEXT:    %sel = select
; CHECK-COUNT-4: extractelement <2 x half>
; CHECK-COUNT-4: call half @llvm.sarvoth.sqrt.f16(half
; CHECK-NEXT:    %sq = call <4 x half> @llvm.sarvoth.sqrt.v4f16(<4 x half> %sel)
; CHECK-COUNT-4: insertelement <2 x i16>
; CHECK-NEXT:    %[[X0:.*]] = call <2 x i16> @llvm.sarvoth.maxs.v2i16(<2 x i16> %{{.*}}, <2 x i16> %[[R0]])
; CHECK-NEXT:    %[[X1:.*]] = call <2 x i16> @llvm.sarvoth.maxs.v2i16(<2 x i16> %{{.*}}, <2 x i16> %[[R1]])
; CHECK-NEXT:    %mx = call
;   Narrowing float to half pairs two sources; an odd last one narrows alone.
; CHECK-NEXT:    call <2 x half> @llvm.sarvoth.private.fptrunc.te.v2f16.f32(float %{{.*}}, float %{{.*}})
; CHECK-NEXT:    call <2 x half> @llvm.sarvoth.private.fptrunc.te.v2f16.f32(float %{{.*}}, float %{{.*}})
; CHECK-NEXT:    %tr = fptrunc <4 x float> %t to <4 x half>
; CHECK-NEXT:    call <2 x half> @llvm.sarvoth.private.fptrunc.te.v2f16.f32(float 1.000000e+00, float 2.000000e+00)
; CHECK-NEXT:    call half @llvm.sarvoth.fptrunc.te.f16.f32(float 3.000000e+00)
; CHECK-NEXT:    %tr3 = fptrunc
;   16-bit integer to half through the rounding intrinsic, in pairs.
; CHECK-NEXT:    call <2 x half> @llvm.sarvoth.uitofp.te.v2f16.v2i16(<2 x i16> %[[X0]])
; CHECK-NEXT:    call <2 x half> @llvm.sarvoth.uitofp.te.v2f16.v2i16(<2 x i16> %[[X1]])
; CHECK-NEXT:    %cv = uitofp
; CHECK:         %x = fadd <4 x half> %sq, %tr
; CHECK-NEXT:    %[[Y0:.*]] = fadd <2 x half>
; CHECK-NEXT:    %[[Y1:.*]] = fadd <2 x half>
; CHECK-NEXT:    %y = fadd <4 x half> %x, %cv
;   Element 3 is element 1 of the second piece; inserting it at 0 makes a
;   new first piece.
; CHECK-NEXT:    %[[E3:.*]] = extractelement <2 x half> %[[Y1]], i32 1
; CHECK-NEXT:    %e2 = extractelement <4 x half> %y, i32 3
; CHECK-NEXT:    insertelement <2 x half> %[[Y0]], half %[[E3]], i32 0
; CHECK-NEXT:    %ins = insertelement
;   The shuffle's elements come from the pieces (<a3, ins0, undef, ins2>),
;   and the return gathers them.
; CHECK-NEXT:    %[[E2:.*]] = extractelement <2 x half> %[[Y1]], i32 0
; CHECK-NEXT:    %[[P0:.*]] = insertelement <2 x half> undef, half %[[A3]], i32 0
; CHECK-NEXT:    insertelement <2 x half> %[[P0]], half %[[E3]], i32 1
; CHECK-NEXT:    insertelement <2 x half> undef, half %[[E2]], i32 1
; CHECK-NEXT:    %sh = shufflevector
; CHECK:         %[[G0:.*]] = insertelement <4 x half> undef, half %[[A3]], i32 0
; CHECK-NEXT:    %[[G1:.*]] = insertelement <4 x half> %[[G0]], half %[[E3]], i32 1
; CHECK-NEXT:    %[[G2:.*]] = insertelement <4 x half> %[[G1]], half %{{.*}}, i32 2
; CHECK-NEXT:    %[[G3:.*]] = insertelement <4 x half> %[[G2]], half %[[E2]], i32 3
; CHECK-NEXT:    ret <4 x half> %[[G3]]
define <4 x half> @arith(<4 x half> %a, <4 x half> %b, <4 x float> %c, <3 x half> %d, <4 x i16> %e, <4 x i16> %f) {
  %s = fadd fast <4 x half> %a, %b
  %t = fadd <4 x float> %c, %c
  %u = fadd <3 x half> %d, %d
  %q = udiv <4 x i16> %e, %f
  %r = urem <4 x i16> %e, %f
  %m = fmul <4 x half> %s, %a
  %cmp = fcmp olt <4 x half> %m, %b
  %sel = select <4 x i1> %cmp, <4 x half> %m, <4 x half> %s
  %sq = call <4 x half> @llvm.sarvoth.sqrt.v4f16(<4 x half> %sel)
  %mx = call <4 x i16> @llvm.sarvoth.maxs.v4i16(<4 x i16> %q, <4 x i16> %r)
  %tr = fptrunc <4 x float> %t to <4 x half>
  %tr3 = fptrunc <3 x float> <float 1.0, float 2.0, float 3.0> to <3 x half>
  %cv = uitofp <4 x i16> %mx to <4 x half>
  %x = fadd <4 x half> %sq, %tr
  %y = fadd <4 x half> %x, %cv
  %e2 = extractelement <4 x half> %y, i32 3
  %ins = insertelement <4 x half> %y, half %e2, i32 0
  %sh = shufflevector <4 x half> %ins, <4 x half> %a, <4 x i32> <i32 7, i32 0, i32 undef, i32 2>
  ret <4 x half> %sh
}

; A 256-bit uniform load is two 128-bit loads, 16 bytes apart.
; CHECK-LABEL: define <8 x float> @uniform(
; CHECK-NEXT:    %[[U0:.*]] = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 0, i32 %o)
; CHECK-NEXT:    %[[O1:.*]] = add i32 %o, 16
; CHECK-NEXT:    %[[U1:.*]] = call <4 x float> @llvm.sarvoth.ld.uniform.v4f32(i32 0, i32 %[[O1]])
define <8 x float> @uniform(i32 %o) {
  %l = call <8 x float> @llvm.sarvoth.ld.uniform.v8f32(i32 0, i32 %o)
  ret <8 x float> %l
}

; A PHI of split values becomes one PHI per piece; the vector is gathered
; after the PHIs for the users that are not split.
; CHECK-LABEL: define <4 x i32> @loop(
; CHECK:       head:
; CHECK-NEXT:    %[[H0:.*]] = phi i32 [ %{{.*}}, %entry ], [ %[[N0:.*]], %head ]
; CHECK-NEXT:    phi i32
; CHECK-NEXT:    phi i32
; CHECK-NEXT:    %[[H3:.*]] = phi i32 [ %{{.*}}, %entry ], [ %[[N3:.*]], %head ]
; CHECK-NEXT:    %v = phi <4 x i32>
; CHECK-NEXT:    %i = phi i32
; CHECK-NEXT:    %[[G0:.*]] = insertelement <4 x i32> undef, i32 %[[H0]], i32 0
; CHECK:         %[[N0]] = add i32 %{{.*}}, 1
; CHECK:         %[[N3]] = add i32 %{{.*}}, 4
; CHECK:       exit:
; CHECK-NEXT:    %[[R0:.*]] = insertelement <4 x i32> undef, i32 %[[N0]], i32 0
; CHECK:         %[[R3:.*]] = insertelement <4 x i32> %{{.*}}, i32 %[[N3]], i32 3
; CHECK-NEXT:    ret <4 x i32> %[[R3]]
define <4 x i32> @loop(<4 x i32> %init, i32 %n) {
entry:
  br label %head
head:
  %v = phi <4 x i32> [ %init, %entry ], [ %next, %head ]
  %i = phi i32 [ 0, %entry ], [ %i1, %head ]
  %next = add <4 x i32> %v, <i32 1, i32 2, i32 3, i32 4>
  %i1 = add i32 %i, 1
  %c = icmp ult i32 %i1, %n
  br i1 %c, label %head, label %exit
exit:
  ret <4 x i32> %next
}

; 24-bit elements are never cut, nor the operands of their operations.
; CHECK-LABEL: define <2 x i24> @odd(
; CHECK-NEXT:    %t = trunc <2 x i32> %b to <2 x i24>
; CHECK-NEXT:    %s = add <2 x i24> %a, %t
; CHECK-NEXT:    ret <2 x i24> %s
define <2 x i24> @odd(<2 x i24> %a, <2 x i32> %b) {
  %t = trunc <2 x i32> %b to <2 x i24>
  %s = add <2 x i24> %a, %t
  ret <2 x i24> %s
}

; Conversions between 16-bit and 8/16-bit elements always take the
; rounding intrinsics, scalar or not; a lone float-to-half narrowing stays.
; CHECK-LABEL: define half @scalar_conv(
; CHECK-NEXT:    %[[U:.*]] = call i16 @llvm.sarvoth.fptoui.tz.i16.f16(half %h)
; CHECK-NEXT:    %u = fptoui half %h to i16
; CHECK-NEXT:    %[[W:.*]] = call <2 x half> @llvm.sarvoth.sitofp.te.v2f16.v2i16(<2 x i16> %v)
; CHECK-NEXT:    %w = sitofp <2 x i16> %v to <2 x half>
; CHECK-NEXT:    %t = fptrunc float %f to half
; CHECK-NEXT:    %e = extractelement <2 x half> %[[W]], i32 1
; CHECK-NEXT:    %[[Z:.*]] = call half @llvm.sarvoth.uitofp.te.f16.i16(i16 %[[U]])
; CHECK-NEXT:    %z = uitofp i16 %u to half
; CHECK-NEXT:    %a = fadd half %e, %t
; CHECK-NEXT:    %b = fadd half %a, %[[Z]]
define half @scalar_conv(half %h, <2 x i16> %v, float %f) {
  %u = fptoui half %h to i16
  %w = sitofp <2 x i16> %v to <2 x half>
  %t = fptrunc float %f to half
  %e = extractelement <2 x half> %w, i32 1
  %z = uitofp i16 %u to half
  %a = fadd half %e, %t
  %b = fadd half %a, %z
  ret half %b
}

; Lifetime markers are never rewritten; an i64 compare gives one i1 a
; piece, and an extract from the whole <2 x i1> reads the gathered pieces.
; CHECK-LABEL: define i1 @misc(
; CHECK:         call void @llvm.lifetime.start.p0i8(i64 4, i8* %p)
; CHECK:         %[[C0:.*]] = icmp eq i64 %{{.*}}, %{{.*}}
; CHECK-NEXT:    %[[C1:.*]] = icmp eq i64 %{{.*}}, %{{.*}}
; CHECK-NEXT:    %c = icmp eq <2 x i64> %x, %y
; CHECK-NEXT:    %[[G0:.*]] = insertelement <2 x i1> undef, i1 %[[C0]], i32 0
; CHECK-NEXT:    %[[G1:.*]] = insertelement <2 x i1> %[[G0]], i1 %[[C1]], i32 1
; CHECK-NEXT:    %c1 = extractelement <2 x i1> %[[G1]], i32 1
; CHECK-NEXT:    br i1 %c1, label %yes, label %no
define i1 @misc(i8* %p, <2 x i64> %x, <2 x i64> %y) {
  call void @llvm.lifetime.start.p0i8(i64 4, i8* %p)
  %c = icmp eq <2 x i64> %x, %y
  %c1 = extractelement <2 x i1> %c, i32 1
  br i1 %c1, label %yes, label %no
yes:
  ret i1 true
no:
  ret i1 false
}

; vloadn, vstoren and the half loads on every triple; the half stores, with their rounding conversions, on the GPU
; triples only.
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S %s | FileCheck %s --check-prefixes=CHECK,GPU
; RUN: %opt_passes -vesk-set-triple -vesk-triple=opencl64 -vesk-rewrite-trivial-bifs -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,GENERIC

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; Whole vectors: the address advances in units of the vector.
; CHECK-LABEL: @load4(
; CHECK-NEXT: %bitcast = bitcast float addrspace(1)* %p to <4 x float> addrspace(1)*
; CHECK-NEXT: %gep = getelementptr inbounds <4 x float>, <4 x float> addrspace(1)* %bitcast, i32 %i
; CHECK-NEXT: %vload4 = load <4 x float>, <4 x float> addrspace(1)* %gep, align 4
; CHECK-NEXT: ret <4 x float> %vload4
define <4 x float> @load4(i32 %i, float addrspace(1)* %p) {
  %r = call <4 x float> @_Z6vload4jPU3AS1Kf(i32 %i, float addrspace(1)* %p)
  ret <4 x float> %r
}

; Three elements read 12 bytes at element 3i.
; CHECK-LABEL: @load3(
; CHECK-NEXT: %mul = mul i32 %i, 3
; CHECK-NEXT: %gep = getelementptr inbounds float, float addrspace(1)* %p, i32 %mul
; CHECK-NEXT: %bitcast = bitcast float addrspace(1)* %gep to <3 x float> addrspace(1)*
; CHECK-NEXT: %vload3 = load <3 x float>, <3 x float> addrspace(1)* %bitcast, align 4
define <3 x float> @load3(i32 %i, float addrspace(1)* %p) {
  %r = call <3 x float> @_Z6vload3jPU3AS1Kf(i32 %i, float addrspace(1)* %p)
  ret <3 x float> %r
}

; The placeholder width 5 takes the element path with stride 5.
; CHECK-LABEL: @load5(
; CHECK-NEXT: %mul = mul i32 %i, 5
; CHECK-NEXT: %gep = getelementptr inbounds i16, i16 addrspace(2)* %p, i32 %mul
; CHECK-NEXT: %bitcast = bitcast i16 addrspace(2)* %gep to <5 x i16> addrspace(2)*
; CHECK-NEXT: %vload5 = load <5 x i16>, <5 x i16> addrspace(2)* %bitcast, align 2
define <5 x i16> @load5(i32 %i, i16 addrspace(2)* %p) {
  %r = call <5 x i16> @_Z6vload5jPU3AS2Ks(i32 %i, i16 addrspace(2)* %p)
  ret <5 x i16> %r
}

; CHECK-LABEL: @load_halves(
; CHECK-NEXT: %mul = mul i32 %i, 4
; CHECK-NEXT: %gep = getelementptr inbounds half, half addrspace(1)* %p, i32 %mul
; CHECK-NEXT: %bitcast = bitcast half addrspace(1)* %gep to <3 x half> addrspace(1)*
; CHECK-NEXT: %vloada_half3 = load <3 x half>, <3 x half> addrspace(1)* %bitcast, align 2
; CHECK-NEXT: %fpext = fpext <3 x half> %vloada_half3 to <3 x float>
; CHECK-NEXT: %mul1 = mul i32 %i, 3
; CHECK-NEXT: %gep2 = getelementptr inbounds half, half addrspace(1)* %p, i32 %mul1
; CHECK-NEXT: %bitcast3 = bitcast half addrspace(1)* %gep2 to <3 x half> addrspace(1)*
; CHECK-NEXT: %vload_half3 = load <3 x half>, <3 x half> addrspace(1)* %bitcast3, align 2
; CHECK-NEXT: %fpext4 = fpext <3 x half> %vload_half3 to <3 x float>
; CHECK-NEXT: %gep5 = getelementptr inbounds half, half addrspace(1)* %p, i32 %i
; CHECK-NEXT: %vload_half = load half, half addrspace(1)* %gep5, align 2
; CHECK-NEXT: %fpext6 = fpext half %vload_half to float
define void @load_halves(i32 %i, half addrspace(1)* %p) {
  %a = call <3 x float> @_Z12vloada_half3jPU3AS1KDh(i32 %i, half addrspace(1)* %p)
  %b = call <3 x float> @_Z11vload_half3jPU3AS1KDh(i32 %i, half addrspace(1)* %p)
  %c = call float @_Z10vload_halfjPU3AS1KDh(i32 %i, half addrspace(1)* %p)
  ret void
}

; A generic pointer made from a local one loads from local memory.
; CHECK-LABEL: @load_through_generic(
; CHECK-NEXT: %g = addrspacecast i32 addrspace(3)* %l to i32 addrspace(4)*
; CHECK-NEXT: %bitcast = bitcast i32 addrspace(3)* %l to <4 x i32> addrspace(3)*
; CHECK-NEXT: %gep = getelementptr inbounds <4 x i32>, <4 x i32> addrspace(3)* %bitcast, i32 %i
; CHECK-NEXT: %vload4 = load <4 x i32>, <4 x i32> addrspace(3)* %gep, align 4
define <4 x i32> @load_through_generic(i32 %i, i32 addrspace(3)* %l) {
  %g = addrspacecast i32 addrspace(3)* %l to i32 addrspace(4)*
  %r = call <4 x i32> @_Z6vload4jPU3AS4Ki(i32 %i, i32 addrspace(4)* %g)
  ret <4 x i32> %r
}

; Stores use the pointer as it is.
; CHECK-LABEL: @stores(
; CHECK-NEXT: %mul = mul i32 %i, 3
; CHECK-NEXT: %gep = getelementptr inbounds float, float addrspace(1)* %p, i32 %mul
; CHECK-NEXT: %bitcast = bitcast float addrspace(1)* %gep to <3 x float> addrspace(1)*
; CHECK-NEXT: store <3 x float> %v, <3 x float> addrspace(1)* %bitcast, align 4
; CHECK-NEXT: %g = addrspacecast i8 addrspace(3)* %l to i8 addrspace(4)*
; CHECK-NEXT: %bitcast1 = bitcast i8 addrspace(4)* %g to <2 x i8> addrspace(4)*
; CHECK-NEXT: %gep2 = getelementptr inbounds <2 x i8>, <2 x i8> addrspace(4)* %bitcast1, i32 %i
; CHECK-NEXT: store <2 x i8> %c, <2 x i8> addrspace(4)* %gep2, align 1
; CHECK-NEXT: ret void
define void @stores(<3 x float> %v, <2 x i8> %c, i32 %i, float addrspace(1)* %p, i8 addrspace(3)* %l) {
  call void @_Z7vstore3Dv3_fjPU3AS1f(<3 x float> %v, i32 %i, float addrspace(1)* %p)
  %g = addrspacecast i8 addrspace(3)* %l to i8 addrspace(4)*
  call void @_Z7vstore2Dv2_cjPU3AS4c(<2 x i8> %c, i32 %i, i8 addrspace(4)* %g)
  ret void
}

; Doubles are rounded to odd first unless a directed mode is named.
; CHECK-LABEL: @half_stores(
; GPU-NEXT: [[A:%.*]] = call float @llvm.sarvoth.fptrunc.tz.f32.f64(double %d)
; GPU-NEXT: [[B:%.*]] = call half @llvm.sarvoth.fptrunc.tz.f16.f32(float [[A]])
; GPU-NEXT: %gep = getelementptr inbounds half, half addrspace(1)* %p, i32 %i
; GPU-NEXT: store half [[B]], half addrspace(1)* %gep, align 2
; GPU-NEXT: [[C:%.*]] = call float @llvm.sarvoth.fptrunc.sticky.f32.f64(double %d)
; GPU-NEXT: [[D:%.*]] = call half @llvm.sarvoth.fptrunc.te.f16.f32(float [[C]])
; GPU-NEXT: %gep1 = getelementptr inbounds half, half addrspace(1)* %p, i32 %i
; GPU-NEXT: store half [[D]], half addrspace(1)* %gep1, align 2
; GPU-NEXT: [[E:%.*]] = call <3 x half> @llvm.sarvoth.fptrunc.up.v3f16.v3f32(<3 x float> %v)
; GPU-NEXT: %mul = mul i32 %i, 4
; GPU-NEXT: %gep2 = getelementptr inbounds half, half addrspace(1)* %p, i32 %mul
; GPU-NEXT: %bitcast = bitcast half addrspace(1)* %gep2 to <3 x half> addrspace(1)*
; GPU-NEXT: store <3 x half> [[E]], <3 x half> addrspace(1)* %bitcast, align 2
; GPU-NEXT: [[F:%.*]] = call <3 x half> @llvm.sarvoth.fptrunc.te.v3f16.v3f32(<3 x float> %v)
; GPU-NEXT: %mul3 = mul i32 %i, 3
; GENERIC-NEXT: call void @_Z15vstore_half_rtzdjPU3AS1Dh(
; GENERIC-NEXT: call void @_Z11vstore_halfdjPU3AS1Dh(
; GENERIC-NEXT: call void @_Z17vstorea_half3_rtpDv3_fjPU3AS1Dh(
; GENERIC-NEXT: call void @_Z12vstore_half3Dv3_fjPU3AS1Dh(
define void @half_stores(double %d, <3 x float> %v, i32 %i, half addrspace(1)* %p) {
  call void @_Z15vstore_half_rtzdjPU3AS1Dh(double %d, i32 %i, half addrspace(1)* %p)
  call void @_Z11vstore_halfdjPU3AS1Dh(double %d, i32 %i, half addrspace(1)* %p)
  call void @_Z17vstorea_half3_rtpDv3_fjPU3AS1Dh(<3 x float> %v, i32 %i, half addrspace(1)* %p)
  call void @_Z12vstore_half3Dv3_fjPU3AS1Dh(<3 x float> %v, i32 %i, half addrspace(1)* %p)
  ret void
}

; Pointers of another element type, a wrong argument count or a value result stay calls.
; CHECK-LABEL: @declined(
; CHECK-NEXT: call <4 x float> @_Z6vload4jPU3AS1Ki(
; CHECK-NEXT: call <4 x float> @_Z6vload4j(
; CHECK-NEXT: call i32 @_Z7vstore4Dv4_fjPU3AS1f(
define void @declined(i32 %i, i32 addrspace(1)* %p, <4 x float> %v, float addrspace(1)* %f) {
  %a = call <4 x float> @_Z6vload4jPU3AS1Ki(i32 %i, i32 addrspace(1)* %p)
  %b = call <4 x float> @_Z6vload4j(i32 %i)
  %c = call i32 @_Z7vstore4Dv4_fjPU3AS1f(<4 x float> %v, i32 %i, float addrspace(1)* %f)
  ret void
}

declare <4 x float> @_Z6vload4jPU3AS1Kf(i32, float addrspace(1)*)
declare <3 x float> @_Z6vload3jPU3AS1Kf(i32, float addrspace(1)*)
declare <5 x i16> @_Z6vload5jPU3AS2Ks(i32, i16 addrspace(2)*)
declare <3 x float> @_Z12vloada_half3jPU3AS1KDh(i32, half addrspace(1)*)
declare <3 x float> @_Z11vload_half3jPU3AS1KDh(i32, half addrspace(1)*)
declare float @_Z10vload_halfjPU3AS1KDh(i32, half addrspace(1)*)
declare <4 x i32> @_Z6vload4jPU3AS4Ki(i32, i32 addrspace(4)*)
declare void @_Z7vstore3Dv3_fjPU3AS1f(<3 x float>, i32, float addrspace(1)*)
declare void @_Z7vstore2Dv2_cjPU3AS4c(<2 x i8>, i32, i8 addrspace(4)*)
declare void @_Z15vstore_half_rtzdjPU3AS1Dh(double, i32, half addrspace(1)*)
declare void @_Z11vstore_halfdjPU3AS1Dh(double, i32, half addrspace(1)*)
declare void @_Z17vstorea_half3_rtpDv3_fjPU3AS1Dh(<3 x float>, i32, half addrspace(1)*)
declare void @_Z12vstore_half3Dv3_fjPU3AS1Dh(<3 x float>, i32, half addrspace(1)*)
declare <4 x float> @_Z6vload4jPU3AS1Ki(i32, i32 addrspace(1)*)
declare <4 x float> @_Z6vload4j(i32)
declare i32 @_Z7vstore4Dv4_fjPU3AS1f(<4 x float>, i32, float addrspace(1)*)

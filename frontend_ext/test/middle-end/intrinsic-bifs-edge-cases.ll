; Built-in calls the table turns into intrinsic calls, with the types each kind admits.
; RUN: %opt_passes -vesk-set-triple -clcc_replace_bifs_sarvoth -S %s | FileCheck %s

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK-LABEL: @widths(
; CHECK-NEXT: call double @llvm.sarvoth.sqrt.f64(double %d)
; CHECK-NEXT: call half @_Z4sqrtDh(half %h)
; CHECK-NEXT: call double @_Z4acosd(double %d)
; CHECK-NEXT: call float @llvm.sarvoth.acos.f32(float %f)
; CHECK-NEXT: call double @_Z11native_sqrtd(double %d)
; CHECK-NEXT: call <2 x half> @llvm.fabs.v2f16(<2 x half> %h2)
; CHECK-NEXT: call double @llvm.fma.f64(double %d, double %d, double %d)
; CHECK-NEXT: call float @llvm.sarvoth.length.f32.f32(float %f)
; CHECK-NEXT: call half @llvm.sarvoth.length.f16.v4f16(<4 x half> %h4)
; CHECK-NEXT: ret void
define void @widths(float %f, double %d, half %h, <2 x half> %h2, <4 x half> %h4) {
  %1 = call double @_Z4sqrtd(double %d)
  %2 = call half @_Z4sqrtDh(half %h)
  %3 = call double @_Z4acosd(double %d)
  %4 = call float @_Z4acosf(float %f)
  %5 = call double @_Z11native_sqrtd(double %d)
  %6 = call <2 x half> @_Z4fabsDv2_Dh(<2 x half> %h2)
  %7 = call double @_Z3madddd(double %d, double %d, double %d)
  %8 = call float @__sarvoth_length(float %f)
  %9 = call half @_Z16__sarvoth_lengthDv4_Dh(<4 x half> %h4)
  ret void
}

; CHECK-LABEL: @frexp_widths(
; CHECK-NEXT: [[M:%.*]] = call double @llvm.sarvoth.frexpm.f64(double %d)
; CHECK-NEXT: [[E:%.*]] = call i64 @llvm.sarvoth.frexpe.i64.f64(double %d)
; CHECK-NEXT: [[T:%.*]] = trunc i64 [[E]] to i32
; CHECK-NEXT: store i32 [[T]], i32 addrspace(4)* %p, align 4
; CHECK-NEXT: call half @llvm.sarvoth.frexpm.f16(half %h)
; CHECK-NEXT: [[HE:%.*]] = call i16 @llvm.sarvoth.frexpe.i16.f16(half %h)
; CHECK-NEXT: [[X:%.*]] = sext i16 [[HE]] to i32
; CHECK-NEXT: store i32 [[X]], i32 addrspace(4)* %p, align 4
; CHECK-NEXT: ret double [[M]]
define double @frexp_widths(double %d, half %h, i32 addrspace(4)* %p) {
  %1 = call double @_Z5frexpdPU3AS4i(double %d, i32 addrspace(4)* %p)
  %2 = call half @_Z5frexpDhPU3AS4i(half %h, i32 addrspace(4)* %p)
  ret double %1
}

; CHECK-LABEL: @system(
; CHECK-NEXT: [[G:%.*]] = call i32 @llvm.sarvoth.get.global.id(i32 %dim)
; CHECK-NEXT: call <2 x i16> @llvm.sarvoth.get.local.id.01()
; CHECK-NEXT: call i32 @llvm.sarvoth.get.lane.id()
; CHECK-NEXT: call i64 @llvm.sarvoth.private.segment.base.address()
; CHECK-NEXT: call float @llvm.sarvoth.cos.lookup(float %x, <4 x i32> %t)
; CHECK-NEXT: call i32 @llvm.sarvoth.idpadd.v4u8(<4 x i8> %a, <4 x i8> %a, i32 %dim)
; CHECK-NEXT: call void @llvm.sarvoth.barrier()
; CHECK-NEXT: ret i32 [[G]]
define i32 @system(i32 %dim, float %x, <4 x i32> %t, <4 x i8> %a) {
  %1 = call i32 @__sarvoth_get_global_id(i32 %dim)
  %2 = call <2 x i16> @__sarvoth_get_local_id_01()
  %3 = call i32 @_Z26zov_get_sub_group_local_idv()
  %4 = call i64 @__sarvoth_private_segment_base_address()
  %5 = call float @__sarvoth_cos_lookup(float %x, <4 x i32> %t)
  %6 = call i32 @__sarvoth_idpadd_v4u8(<4 x i8> %a, <4 x i8> %a, i32 %dim)
  call void @__sarvoth_barrier()
  ret i32 %1
}

; The signature's overload types where the distinct types are too few: rotate's two equal operands.
; CHECK-LABEL: @integers(
; CHECK-NEXT: call i32 @llvm.sarvoth.rotate.i32.i32(i32 %a, i32 %a)
; CHECK-NEXT: call <2 x i64> @llvm.sarvoth.rotate.v2i64.v2i64(<2 x i64> %v, <2 x i64> %v)
; CHECK-NEXT: call <2 x i64> @llvm.ctpop.v2i64(<2 x i64> %v)
; CHECK-NEXT: call i32 @llvm.sarvoth.abs.diffu.i32(i32 %a, i32 %a)
; CHECK-NEXT: call <2 x i64> @llvm.sarvoth.add.sats.v2i64(<2 x i64> %v, <2 x i64> %v)
; CHECK-NEXT: call i32 @llvm.sarvoth.clamps.i32.i32.i32(i32 %a, i32 %a, i32 %a)
; CHECK-NEXT: ret void
define void @integers(i32 %a, <2 x i64> %v) {
  %1 = call i32 @__sarvoth_rotate(i32 %a, i32 %a)
  %2 = call <2 x i64> @_Z16__sarvoth_rotateDv2_lS_(<2 x i64> %v, <2 x i64> %v)
  %3 = call <2 x i64> @_Z8popcountDv2_l(<2 x i64> %v)
  %4 = call i32 @_Z8abs_diffjj(i32 %a, i32 %a)
  %5 = call <2 x i64> @_Z7add_satDv2_lS_(<2 x i64> %v, <2 x i64> %v)
  %6 = call i32 @_Z5clampiii(i32 %a, i32 %a, i32 %a)
  ret void
}

; CHECK-NOT: declare {{.*}}@llvm.sarvoth.rotate.i32(
; CHECK-NOT: declare {{.*}}@llvm.sarvoth.length.f32(

declare double @_Z4sqrtd(double)
declare half @_Z4sqrtDh(half)
declare double @_Z4acosd(double)
declare float @_Z4acosf(float)
declare double @_Z11native_sqrtd(double)
declare <2 x half> @_Z4fabsDv2_Dh(<2 x half>)
declare double @_Z3madddd(double, double, double)
declare float @__sarvoth_length(float)
declare half @_Z16__sarvoth_lengthDv4_Dh(<4 x half>)
declare double @_Z5frexpdPU3AS4i(double, i32 addrspace(4)*)
declare half @_Z5frexpDhPU3AS4i(half, i32 addrspace(4)*)
declare i32 @__sarvoth_get_global_id(i32)
declare <2 x i16> @__sarvoth_get_local_id_01()
declare i32 @_Z26zov_get_sub_group_local_idv()
declare i64 @__sarvoth_private_segment_base_address()
declare float @__sarvoth_cos_lookup(float, <4 x i32>)
declare i32 @__sarvoth_idpadd_v4u8(<4 x i8>, <4 x i8>, i32)
declare void @__sarvoth_barrier()
declare i32 @__sarvoth_rotate(i32, i32)
declare <2 x i64> @_Z16__sarvoth_rotateDv2_lS_(<2 x i64>, <2 x i64>)
declare <2 x i64> @_Z8popcountDv2_l(<2 x i64>)
declare i32 @_Z8abs_diffjj(i32, i32)
declare <2 x i64> @_Z7add_satDv2_lS_(<2 x i64>, <2 x i64>)
declare i32 @_Z5clampiii(i32, i32, i32)

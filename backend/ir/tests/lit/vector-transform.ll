; Accesses of six or twelve narrow elements become accesses of three wider
; ones; other vector types and other intrinsics stay.
; RUN: %opt -enable-new-pm=0 -SarvothVectorTransform -verify -S %s | FileCheck %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare <6 x i16> @llvm.sarvoth.ld.iuniform.v6i16(i32, i32)
declare <6 x half> @llvm.sarvoth.ld.uniform.dtsel.v6f16(i32, i32, i32)
declare <6 x i16> @llvm.sarvoth.ld.attr.v6i16(i32, i32, i32)

@table = addrspace(2) constant <12 x i8> zeroinitializer

; CHECK-LABEL: define void @accesses(
; CHECK-NEXT:    %[[P:.*]] = bitcast <6 x i16>* %p to <3 x i32>*
; CHECK-NEXT:    %[[A:.*]] = load volatile <3 x i32>, <3 x i32>* %[[P]], align 4
; CHECK-NEXT:    %a = bitcast <3 x i32> %[[A]] to <6 x i16>
; CHECK-NEXT:    %[[B:.*]] = load <3 x i32>, <3 x i32> addrspace(2)* bitcast (<12 x i8> addrspace(2)* @table to <3 x i32> addrspace(2)*), align 16
; CHECK-NEXT:    %b = bitcast <3 x i32> %[[B]] to <12 x i8>
; CHECK-NEXT:    %[[BV:.*]] = bitcast <12 x i8> %b to <3 x i32>
; CHECK-NEXT:    %[[Q:.*]] = bitcast <12 x i8> addrspace(3)* %q to <3 x i32> addrspace(3)*
; CHECK-NEXT:    store <3 x i32> %[[BV]], <3 x i32> addrspace(3)* %[[Q]], align 8
; CHECK-NEXT:    %[[R:.*]] = bitcast <6 x i8> addrspace(1)* %r to <3 x i16> addrspace(1)*
; CHECK-NEXT:    %[[C:.*]] = load <3 x i16>, <3 x i16> addrspace(1)* %[[R]], align 2
; CHECK-NEXT:    %c = bitcast <3 x i16> %[[C]] to <6 x i8>
; CHECK-NEXT:    %[[CV:.*]] = bitcast <6 x i8> %c to <3 x i16>
; CHECK-NEXT:    %[[R2:.*]] = bitcast <6 x i8> addrspace(1)* %r to <3 x i16> addrspace(1)*
; CHECK-NEXT:    store volatile <3 x i16> %[[CV]], <3 x i16> addrspace(1)* %[[R2]], align 2
; CHECK-NEXT:    %[[AV:.*]] = bitcast <6 x i16> %a to <3 x i32>
; CHECK-NEXT:    %[[P2:.*]] = bitcast <6 x i16>* %p to <3 x i32>*
; CHECK-NEXT:    store <3 x i32> %[[AV]], <3 x i32>* %[[P2]], align 4
; CHECK-NEXT:    %[[H:.*]] = bitcast <6 x half>* %h to <3 x float>*
; CHECK-NEXT:    store <3 x float> bitcast (<6 x half> <half 0xH3C00, {{.*}}> to <3 x float>), <3 x float>* %[[H]], align 4
; CHECK-NEXT:    %d = load <6 x i32>, <6 x i32>* %w, align 4
; CHECK-NEXT:    store <6 x i32> %d, <6 x i32>* %w, align 4
; CHECK-NEXT:    %e = load <12 x i16>, <12 x i16>* %x, align 4
; CHECK-NEXT:    store <12 x i16> %e, <12 x i16>* %x, align 4
define void @accesses(<6 x i16>* %p, <12 x i8> addrspace(3)* %q, <6 x i8> addrspace(1)* %r, <6 x half>* %h, <6 x i32>* %w, <12 x i16>* %x) {
  %a = load volatile <6 x i16>, <6 x i16>* %p, align 4
  %b = load <12 x i8>, <12 x i8> addrspace(2)* @table, align 16
  store <12 x i8> %b, <12 x i8> addrspace(3)* %q, align 8
  %c = load <6 x i8>, <6 x i8> addrspace(1)* %r, align 2
  store volatile <6 x i8> %c, <6 x i8> addrspace(1)* %r, align 2
  store <6 x i16> %a, <6 x i16>* %p, align 4
  store <6 x half> <half 1.0, half 1.0, half 1.0, half 1.0, half 1.0, half 1.0>, <6 x half>* %h, align 4
  %d = load <6 x i32>, <6 x i32>* %w, align 4
  store <6 x i32> %d, <6 x i32>* %w, align 4
  %e = load <12 x i16>, <12 x i16>* %x, align 4
  store <12 x i16> %e, <12 x i16>* %x, align 4
  ret void
}

; Uniform loads take the three-element overload with the same arguments.
; CHECK-LABEL: define <6 x half> @uniforms(
; CHECK-NEXT:    %[[A:.*]] = call <3 x i32> @llvm.sarvoth.ld.iuniform.v3i32(i32 1, i32 2)
; CHECK-NEXT:    %a = bitcast <3 x i32> %[[A]] to <6 x i16>
; CHECK-NEXT:    %[[B:.*]] = call <3 x float> @llvm.sarvoth.ld.uniform.dtsel.v3f32(i32 1, i32 2, i32 3)
; CHECK-NEXT:    %b = bitcast <3 x float> %[[B]] to <6 x half>
; CHECK-NEXT:    %c = call <6 x i16> @llvm.sarvoth.ld.attr.v6i16(i32 1, i32 2, i32 3)
define <6 x half> @uniforms(<6 x i16>* %p) {
  %a = call <6 x i16> @llvm.sarvoth.ld.iuniform.v6i16(i32 1, i32 2)
  %b = call <6 x half> @llvm.sarvoth.ld.uniform.dtsel.v6f16(i32 1, i32 2, i32 3)
  %c = call <6 x i16> @llvm.sarvoth.ld.attr.v6i16(i32 1, i32 2, i32 3)
  %s = add <6 x i16> %a, %c
  store <6 x i16> %s, <6 x i16>* %p, align 4
  ret <6 x half> %b
}


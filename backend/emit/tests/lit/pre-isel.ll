; Shifts use their amount unmasked when the mask is the bit width less one;
; the mask itself stays for its other uses.
; RUN: %opt -enable-new-pm=0 -SarvothPreISel -S %s | FileCheck %s

; CHECK-LABEL: @scalar(
; CHECK: %m = and i32 %n, 31
; CHECK: shl i32 %x, %n
; CHECK: lshr i32 %a, %m15
define i32 @scalar(i32 %x, i32 %n) {
  %m = and i32 %n, 31
  %a = shl i32 %x, %m
  %m15 = and i32 %n, 15
  %b = lshr i32 %a, %m15
  ret i32 %b
}

; CHECK-LABEL: @vector(
; CHECK: lshr <4 x i16> %v, %n
define <4 x i16> @vector(<4 x i16> %v, <4 x i16> %n) {
  %m = and <4 x i16> %n, <i16 15, i16 15, i16 15, i16 15>
  %r = lshr <4 x i16> %v, %m
  ret <4 x i16> %r
}

; A mask that is not a constant, or that stands on the left, is kept.
; CHECK-LABEL: @kept(
; CHECK: ashr i64 %x, %m
; CHECK: ashr i64 %x, %l
define i64 @kept(i64 %x, i64 %n, i64 %k) {
  %m = and i64 %n, %k
  %a = ashr i64 %x, %m
  %l = and i64 63, %n
  %b = ashr i64 %x, %l
  %r = add i64 %a, %b
  ret i64 %r
}

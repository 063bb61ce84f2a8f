; IR validation of texture lookups: the convergent form, the operations
; that are not supported, the operations and modes that need extra
; arguments, the argument count and the result format, in this order.
; RUN: %opt -enable-new-pm=0 -IRValidate -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --match-full-lines --strict-whitespace --implicit-check-not="In Function: valid"

declare <2 x half> @llvm.sarvoth.texture.v2f16(float, float, i32, i32, i32, ...)
declare <3 x half> @llvm.sarvoth.texture.v3f16(float, float, i32, i32, i32, ...)
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare <4 x half> @llvm.sarvoth.texture.conv.v4f16(float, float, i32, i32, i32, ...)
declare <4 x half> @llvm.sarvoth.texture.v4f16(float, float, i32, i32, i32, ...)

; A plain two-dimensional sample with exactly five arguments.
; Word 0x687410: operation 7, dimension 2, lod 6, format 0.
define void @valid_sample(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6845456, i32 0, i32 0)
  ret void
}

; CHECK:Argument 7 has invalid input:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 23622672, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 23622672, i32 0, i32 0)
; CHECK-NEXT:In Function: wrong_format
; Word 0x1687410: operation 7, dimension 2, lod 6, format 1.
define void @wrong_format(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 23622672, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Tex is convergent but shouldn't be!
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f16(float %x, float %y, i32 6845456, i32 0, i32 0)
; CHECK-NEXT:In Function: convergent_but_should_not_be
; Word 0x687410: operation 7, dimension 2, lod 6, format 0.
define void @convergent_but_should_not_be(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f16(float %x, float %y, i32 6845456, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Tex isn't convergent but should be!
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 545808, i32 0, i32 0)
; CHECK-NEXT:In Function: not_convergent_but_should_be
; Word 0x85410: operation 5, dimension 2, lod 0, format 0.
define void @not_convergent_but_should_be(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 545808, i32 0, i32 0)
  ret void
}

; Word 0x85410: operation 5, dimension 2, lod 0, format 0.
define void @valid_convergent_operation_5(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f16(float %x, float %y, i32 545808, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:TextureSp operation is not supported yet!
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6824976, i32 0, i32 0)
; CHECK-NEXT:In Function: texture_sp
; Word 0x682410: operation 2, dimension 2, lod 6, format 0.
define void @texture_sp(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6824976, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:FetchSp operation is not supported yet!
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6829072, i32 0, i32 0)
; CHECK-NEXT:In Function: fetch_sp
; Word 0x683410: operation 3, dimension 2, lod 6, format 0.
define void @fetch_sp(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6829072, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:FetchSp operation is not supported yet!
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f16(float %x, float %y, i32 7877648, i32 0, i32 0)
; CHECK-NEXT:In Function: fetch_sp_convergent
; Word 0x783410: operation 3, dimension 2, lod 7, format 0.
define void @fetch_sp_convergent(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f16(float %x, float %y, i32 7877648, i32 0, i32 0)
  ret void
}

; Without extra arguments each of these is illegal; the message is followed by the call.
; CHECK-NEXT:Operation is illegal in:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6833168, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6833168, i32 0, i32 0)
; CHECK-NEXT:In Function: operation_4_alone
; Word 0x684410: operation 4, dimension 2, lod 6, format 0.
define void @operation_4_alone(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6833168, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Operation is illegal in:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6841360, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6841360, i32 0, i32 0)
; CHECK-NEXT:In Function: operation_6_alone
; Word 0x686410: operation 6, dimension 2, lod 6, format 0.
define void @operation_6_alone(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6841360, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Texel offset requires at least one argument:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6878224, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6878224, i32 0, i32 0)
; CHECK-NEXT:In Function: texel_offset_alone
; Word 0x68f410: operation 7, dimension 2, lod 6, format 0, texel offset.
define void @texel_offset_alone(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6878224, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Shadow mapping requires at least one extra argument:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6910992, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6910992, i32 0, i32 0)
; CHECK-NEXT:In Function: shadow_alone
; Word 0x697410: operation 7, dimension 2, lod 6, format 0, shadow.
define void @shadow_alone(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6910992, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Array enable requries at least one extra argument:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6947856, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6947856, i32 0, i32 0)
; CHECK-NEXT:In Function: array_alone
; Word 0x6a0410: operation 0, dimension 2, lod 6, format 0, array.
define void @array_alone(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6947856, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:3D texturing requires an extra argument:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 7107600, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 7107600, i32 0, i32 0)
; CHECK-NEXT:In Function: three_d_alone
; Word 0x6c7410: operation 7, dimension 3, lod 6, format 0.
define void @three_d_alone(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 7107600, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Lod mode is illegal in:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 2651152, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 2651152, i32 0, i32 0)
; CHECK-NEXT:In Function: lod_below_3
; Word 0x287410: operation 7, dimension 2, lod 2, format 0.
define void @lod_below_3(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 2651152, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Lod mode is illegal in:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 5768208, i32 0, i32 0)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 5768208, i32 0, i32 0)
; CHECK-NEXT:In Function: lod_below_6
; Word 0x580410: operation 0, dimension 2, lod 5, format 0.
define void @lod_below_6(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 5768208, i32 0, i32 0)
  ret void
}

; Operation 4 takes 1, 2 or 4 extra arguments by dimension.
; CHECK-NEXT:Should use tex4 according to the modifiers:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 7095312, i32 0, i32 0, i32 1, i32 2)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 7095312, i32 0, i32 0, i32 1, i32 2)
; CHECK-NEXT:In Function: operation_4_three_d
; Word 0x6c4410: operation 4, dimension 3, lod 6, format 0.
define void @operation_4_three_d(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 7095312, i32 0, i32 0, i32 1, i32 2)
  ret void
}

; Word 0x6c4410: operation 4, dimension 3, lod 6, format 0.
define void @valid_operation_4_three_d(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 7095312, i32 0, i32 0, i32 1, i32 2, i32 3, i32 4)
  ret void
}

; Word 0x644410: operation 4, dimension 1, lod 6, format 0.
define void @valid_operation_4_one_d(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6571024, i32 0, i32 0, i32 1)
  ret void
}

; Level-of-detail mode 3 takes two extra arguments, mode 4 and 5 one, and each flag one.
; CHECK-NEXT:Should use tex2 according to the modifier:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 3699728, i32 0, i32 0, i32 1)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 3699728, i32 0, i32 0, i32 1)
; CHECK-NEXT:In Function: lod_3_one_extra
; Word 0x387410: operation 7, dimension 2, lod 3, format 0.
define void @lod_3_one_extra(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 3699728, i32 0, i32 0, i32 1)
  ret void
}

; Word 0x387410: operation 7, dimension 2, lod 3, format 0.
define void @valid_lod_3(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 3699728, i32 0, i32 0, i32 1, i32 2)
  ret void
}

; Word 0x4bf410: operation 7, dimension 2, lod 4, format 0, texel offset, shadow, array.
define void @valid_flags(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 4977680, i32 0, i32 0, i32 1, i32 2, i32 3, i32 4)
  ret void
}

; Word 0xc6410: operation 6, dimension 3, lod 0, format 0.
define void @valid_operation_6_three_d(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 812048, i32 0, i32 0, i32 1, i32 2)
  ret void
}

; CHECK-NEXT:Should use tex2 according to the modifier:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 812048, i32 0, i32 0, i32 1)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 812048, i32 0, i32 0, i32 1)
; CHECK-NEXT:In Function: operation_6_three_d_short
; Word 0xc6410: operation 6, dimension 3, lod 0, format 0.
define void @operation_6_three_d_short(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 812048, i32 0, i32 0, i32 1)
  ret void
}

; A cube map needs one argument more than the count gives.
; CHECK-NEXT:Cube-map dimension expects one extra operand
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6321168, i32 0, i32 0)
; CHECK-NEXT:In Function: cube_without_extra
; Word 0x607410: operation 7, dimension 0, lod 6, format 0.
define void @cube_without_extra(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6321168, i32 0, i32 0)
  ret void
}

; Word 0x4607410: operation 7, dimension 0, lod 6, format 4.
define void @valid_cube(float %x, float %y) {
  %r = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 73430032, i32 0, i32 0, i32 1)
  ret void
}

; CHECK-NEXT:Should use tex0 according to the modifier:
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6321168, i32 0, i32 0, i32 1, i32 2)
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6321168, i32 0, i32 0, i32 1, i32 2)
; CHECK-NEXT:In Function: cube_two_more
; Word 0x607410: operation 7, dimension 0, lod 6, format 0.
define void @cube_two_more(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 6321168, i32 0, i32 0, i32 1, i32 2)
  ret void
}

; Formats 0, 12 and 13 return halves, 4, 14 and 15 floats, as scalars or vectors of 2 or 4.
; CHECK-NEXT:Illegal bit size: Result
; CHECK-NEXT:  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 73954320, i32 0, i32 0)
; CHECK-NEXT:In Function: half_format_float_result
; Word 0x4687410: operation 7, dimension 2, lod 6, format 4.
define void @half_format_float_result(float %x, float %y) {
  %r = call <4 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f16(float %x, float %y, i32 73954320, i32 0, i32 0)
  ret void
}

; CHECK-NEXT:Illegal vector size:  Result
; CHECK-NEXT:  %r = call <3 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v3f16(float %x, float %y, i32 6845456, i32 0, i32 0)
; CHECK-NEXT:In Function: three_halves
; Word 0x687410: operation 7, dimension 2, lod 6, format 0.
define void @three_halves(float %x, float %y) {
  %r = call <3 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v3f16(float %x, float %y, i32 6845456, i32 0, i32 0)
  ret void
}

; Word 0xc687410: operation 7, dimension 2, lod 6, format 12.
define void @valid_format_12(float %x, float %y) {
  %r = call <2 x half> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v2f16(float %x, float %y, i32 208172048, i32 0, i32 0)
  ret void
}

; CHECK-NOT:{{.}}

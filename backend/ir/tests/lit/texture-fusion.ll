; Texture fusions after index allocation. Without any index intrinsic the
; slots are constants already: two plain 2D lookups of one block at the same
; coordinates with small slots become one dual lookup whose two results
; replace them (dual.tex.frag for the convergent form), and a lookup whose
; coordinates are lanes 0 and 1 of a varying load used nowhere else, with
; equal sampler and texture slots at most 3, becomes a varying-fed lookup.
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -S %s | FileCheck %s
;
; The same module in two processes gives the same text.
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -S %s -o %t.first
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -S %s -o %t.second
; RUN: diff %t.first %t.second

declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare <4 x float> @llvm.sarvoth.texture.conv.v4f32(float, float, i32, i32, i32, ...)
declare <4 x float> @llvm.sarvoth.ld.var.t.v4f32(i64, i32, i32)
declare void @llvm.sarvoth.discard(i1)
declare void @use(<4 x float>)

; Descriptor 6845456: a plain 2D sample at level-of-detail mode 6.
; The first lookup pairs with the newest partner at its coordinate; the one
; left over stays single.
; CHECK-LABEL: define void @pair(float %x, float %y)
; CHECK-NEXT:    [[D:%.*]] = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %y, i32 -101711868, i64 1040)
; CHECK-NEXT:    [[A:%.*]] = extractvalue { <4 x float>, <4 x float> } [[D]], 0
; CHECK-NEXT:    [[C:%.*]] = extractvalue { <4 x float>, <4 x float> } [[D]], 1
; CHECK-NEXT:    %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 1, i32 1)
; CHECK-NEXT:    call void @use(<4 x float> [[A]])
; CHECK-NEXT:    call void @use(<4 x float> %b)
; CHECK-NEXT:    call void @use(<4 x float> [[C]])
define void @pair(float %x, float %y) {
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 0, i32 0)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 1, i32 1)
  %c = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 0, i32 0)
  call void @use(<4 x float> %a)
  call void @use(<4 x float> %b)
  call void @use(<4 x float> %c)
  ret void
}

; Two pairs share x and differ in y: each dual lookup keeps the coordinates
; and slots of its own pair (a and b at y1, c and d at y2).
; CHECK-LABEL: define void @two_pairs_sharing_x(float %x, float %y1, float %y2)
; CHECK-NEXT:    [[P:%.*]] = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %y1, i32 -101711548, i64 1040)
; CHECK-NEXT:    [[PA:%.*]] = extractvalue { <4 x float>, <4 x float> } [[P]], 0
; CHECK-NEXT:    [[PB:%.*]] = extractvalue { <4 x float>, <4 x float> } [[P]], 1
; CHECK-NEXT:    [[Q:%.*]] = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %y2, i32 -101710874, i64 1040)
; CHECK-NEXT:    [[QC:%.*]] = extractvalue { <4 x float>, <4 x float> } [[Q]], 0
; CHECK-NEXT:    [[QD:%.*]] = extractvalue { <4 x float>, <4 x float> } [[Q]], 1
; CHECK-NEXT:    call void @use(<4 x float> [[PA]])
; CHECK-NEXT:    call void @use(<4 x float> [[PB]])
; CHECK-NEXT:    call void @use(<4 x float> [[QC]])
; CHECK-NEXT:    call void @use(<4 x float> [[QD]])
; CHECK-NEXT:    ret void
define void @two_pairs_sharing_x(float %x, float %y1, float %y2) {
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y1, i32 6845456, i32 0, i32 0)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y1, i32 6845456, i32 1, i32 1)
  %c = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y2, i32 6845456, i32 2, i32 2)
  %d = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y2, i32 6845456, i32 3, i32 3)
  call void @use(<4 x float> %a)
  call void @use(<4 x float> %b)
  call void @use(<4 x float> %c)
  call void @use(<4 x float> %d)
  ret void
}

; A lookup feeding a discard pairs only with one feeding the same discard;
; lookups of different blocks never pair; a slot of 4 has no pair form.
; CHECK-LABEL: define void @not_paired(float %x, float %y)
; CHECK-NOT:     dual.tex
; CHECK:         ret void
define void @not_paired(float %x, float %y) {
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 0, i32 0)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 1, i32 1)
  %a0 = extractelement <4 x float> %a, i32 0
  %kill = fcmp olt float %a0, 0.0
  call void @llvm.sarvoth.discard(i1 %kill)
  call void @use(<4 x float> %b)
  %e = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 4, i32 4)
  call void @use(<4 x float> %e)
  br label %next
next:
  %c = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 2, i32 2)
  call void @use(<4 x float> %c)
  ret void
}

; Two lookups feeding the same discard pair; bit 28 in both descriptors
; stays in the packed descriptor (268436496 = 0x10000410).
; CHECK-LABEL: define void @same_discard(float %x, float %y)
; CHECK-NEXT:    call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %y, i32 -101711548, i64 268436496)
define void @same_discard(float %x, float %y) {
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 275280912, i32 0, i32 0)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 275280912, i32 1, i32 1)
  %a0 = extractelement <4 x float> %a, i32 0
  %b0 = extractelement <4 x float> %b, i32 0
  %s = fadd float %a0, %b0
  %kill = fcmp olt float %s, 0.0
  call void @llvm.sarvoth.discard(i1 %kill)
  ret void
}

; Bit 28 in the first descriptor only: the packed descriptor is its low 12
; bits alone.
; CHECK-LABEL: define void @flag_in_first_only(float %x, float %y)
; CHECK-NEXT:    call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %y, i32 -101711548, i64 1040)
define void @flag_in_first_only(float %x, float %y) {
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 275280912, i32 0, i32 0)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 1, i32 1)
  call void @use(<4 x float> %a)
  call void @use(<4 x float> %b)
  ret void
}

; In a fragment shader (level-of-detail mode 7) the lookups are convergent
; and so is their dual form.
; CHECK-LABEL: define void @fragment(float %x, float %y)
; CHECK-NEXT:    call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.frag.v4f32.v4f32(float %x, float %y, i32 -101711548, i64 1040)
define void @fragment(float %x, float %y) {
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f32(float %x, float %y, i32 7894032, i32 0, i32 0)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f32(float %x, float %y, i32 7894032, i32 1, i32 1)
  call void @use(<4 x float> %a)
  call void @use(<4 x float> %b)
  ret void
}

; Varying-fed lookups: slots 1 and 1 become llvm.sarvoth.var.tex at the
; varying's location; texture 2 with sampler 1, or a varying with a third
; use, keep the plain lookup.
; CHECK-LABEL: define void @varying()
; CHECK:         [[VT:%.*]] = call <4 x float> @llvm.sarvoth.var.tex.v4f32(i32 1, i32 2, i64 6845456)
; CHECK-NEXT:    %t1 = call <4 x float> {{.*}}@llvm.sarvoth.texture.v4f32(float %u1, float %v1, i32 6845456, i32 1, i32 1)
; CHECK-NEXT:    call void @use(<4 x float> [[VT]])
; CHECK:         %t2 = call <4 x float> {{.*}}@llvm.sarvoth.texture.v4f32(float %u2, float %v2, i32 6845456, i32 1, i32 2)
; CHECK-NEXT:    call void @use(<4 x float> %t2)
; CHECK:         %t3 = call <4 x float> {{.*}}@llvm.sarvoth.texture.v4f32(float %u3, float %v3, i32 6845456, i32 1, i32 1)
; CHECK-NEXT:    call void @use(<4 x float> %t3)
; CHECK-NOT:     var.tex
; CHECK:         ret void
define void @varying() {
  %l1 = call <4 x float> @llvm.sarvoth.ld.var.t.v4f32(i64 0, i32 2, i32 2)
  %u1 = extractelement <4 x float> %l1, i32 0
  %v1 = extractelement <4 x float> %l1, i32 1
  %t1 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u1, float %v1, i32 6845456, i32 1, i32 1)
  call void @use(<4 x float> %t1)
  %l2 = call <4 x float> @llvm.sarvoth.ld.var.t.v4f32(i64 0, i32 2, i32 2)
  %u2 = extractelement <4 x float> %l2, i32 0
  %v2 = extractelement <4 x float> %l2, i32 1
  %t2 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u2, float %v2, i32 6845456, i32 1, i32 2)
  call void @use(<4 x float> %t2)
  %l3 = call <4 x float> @llvm.sarvoth.ld.var.t.v4f32(i64 0, i32 2, i32 2)
  %u3 = extractelement <4 x float> %l3, i32 0
  %v3 = extractelement <4 x float> %l3, i32 1
  %t3 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u3, float %v3, i32 6845456, i32 1, i32 1)
  call void @use(<4 x float> %t3)
  call void @use(<4 x float> %l3)
  ret void
}

!fragment.shaders = !{!0}
!0 = !{void (float, float)* @fragment}

; Index allocation for texture lookups. Samplers of lookups with small
; slots gain weight; the two samplers of a dual lookup become partners and
; take neighbouring slots ahead of a sampler of the same weight registered
; between them; a varying-fed lookup's sampler wants a slot at most 3, its
; image takes the sampler's slot and its attribute a slot at most 3. Images
; of small-index lookups then follow their samplers' lookups. Once every slot
; is a constant the lookups fuse into dual and varying-fed forms.
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -S %s | FileCheck %s
;
; The same module in two processes gives the same text.
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -S %s -o %t.first
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -S %s -o %t.second
; RUN: diff %t.first %t.second

declare i32 @llvm.sarvoth.get.sampler.index(metadata)
declare i32 @llvm.sarvoth.get.image.index(metadata)
declare i32 @llvm.sarvoth.get.attribute.index(metadata)
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare <4 x float> @llvm.sarvoth.ld.var.center.t.v4f32(i64, i32)
declare <3 x float> @llvm.sarvoth.cubemap(float, float, float)
declare void @use(<4 x float>)
declare void @usei(i32)


; Space 0. Registration runs newest call first: s, s0, s2, s1. Weights:
; s1 1+2+2 and s2 1+4 (the dual pair), s 1+2+3 (varying), s0 1. So s 0,
; s2 1 and s1 2 (partners), s0 3. The images of a and b follow in lookup
; order (i1 1, i2 2) after i took its sampler's slot 0; i0 3.
; CHECK-LABEL: define void @dual(float %x, float %y)
; CHECK-NEXT:    [[D:%.*]] = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %y, i32 -101711274, i64 1040)
; CHECK-NEXT:    [[A:%.*]] = extractvalue { <4 x float>, <4 x float> } [[D]], 0
; CHECK-NEXT:    [[B:%.*]] = extractvalue { <4 x float>, <4 x float> } [[D]], 1
; CHECK-NEXT:    call void @use(<4 x float> [[A]])
; CHECK-NEXT:    call void @use(<4 x float> [[B]])
; CHECK-NEXT:    call void @usei(i32 3)
; CHECK-NEXT:    call void @usei(i32 3)
; CHECK-NEXT:    ret void
define void @dual(float %x, float %y) {
  %s1 = call i32 @llvm.sarvoth.get.sampler.index(metadata !1)
  %s2 = call i32 @llvm.sarvoth.get.sampler.index(metadata !2)
  %i1 = call i32 @llvm.sarvoth.get.image.index(metadata !11)
  %i2 = call i32 @llvm.sarvoth.get.image.index(metadata !12)
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 %s1, i32 %i1)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 %s2, i32 %i2)
  call void @use(<4 x float> %a)
  call void @use(<4 x float> %b)
  %s0 = call i32 @llvm.sarvoth.get.sampler.index(metadata !3)
  %i0 = call i32 @llvm.sarvoth.get.image.index(metadata !13)
  call void @usei(i32 %s0)
  call void @usei(i32 %i0)
  ret void
}

; CHECK-LABEL: define void @varying()
; CHECK-NEXT:    %l = call <4 x float> @llvm.sarvoth.ld.var.center.t.v4f32(i64 0, i32 0)
; CHECK-NEXT:    %u = extractelement <4 x float> %l, i32 0
; CHECK-NEXT:    %v = extractelement <4 x float> %l, i32 1
; CHECK-NEXT:    [[T:%.*]] = call <4 x float> @llvm.sarvoth.var.tex.v4f32(i32 0, i32 0, i64 6845456)
; CHECK-NEXT:    %t = call <4 x float> {{.*}}@llvm.sarvoth.texture.v4f32(float %u, float %v, i32 6845456, i32 0, i32 0)
; CHECK-NEXT:    call void @use(<4 x float> [[T]])
; CHECK-NEXT:    call void @usei(i32 1)
define void @varying() {
  %s = call i32 @llvm.sarvoth.get.sampler.index(metadata !4)
  %i = call i32 @llvm.sarvoth.get.image.index(metadata !14)
  %at = call i32 @llvm.sarvoth.get.attribute.index(metadata !21)
  %l = call <4 x float> @llvm.sarvoth.ld.var.center.t.v4f32(i64 0, i32 %at)
  %u = extractelement <4 x float> %l, i32 0
  %v = extractelement <4 x float> %l, i32 1
  %t = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 6845456, i32 %s, i32 %i)
  call void @use(<4 x float> %t)
  %at0 = call i32 @llvm.sarvoth.get.attribute.index(metadata !20)
  call void @usei(i32 %at0)
  ret void
}

; Space 1: the preset p holds 0 to 3, so the varying lookup's sampler s
; (weight 6) loses its constraint and three weight; r (weight 3, registered
; first) then takes 4 and s 5, and the lookup stays plain.
; CHECK-LABEL: define void @varying_loses()
; CHECK:         %t = call <4 x float> {{.*}}@llvm.sarvoth.texture.v4f32(float %u, float %v, i32 6845456, i32 5, i32 0)
; CHECK:         %w = call <4 x float> {{.*}}@llvm.sarvoth.texture.v4f32(float 5.000000e-01, float 1.000000e+00, i32 6845456, i32 4, i32 1)
; CHECK-NOT:     var.tex
; CHECK:         ret void
define void @varying_loses() {
  %p = call i32 @llvm.sarvoth.get.sampler.index(metadata !30)
  call void @usei(i32 %p)
  %s = call i32 @llvm.sarvoth.get.sampler.index(metadata !31)
  %at = call i32 @llvm.sarvoth.get.attribute.index(metadata !21)
  %l = call <4 x float> @llvm.sarvoth.ld.var.center.t.v4f32(i64 0, i32 %at)
  %u = extractelement <4 x float> %l, i32 0
  %v = extractelement <4 x float> %l, i32 1
  %t = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 6845456, i32 %s, i32 0)
  call void @use(<4 x float> %t)
  %r = call i32 @llvm.sarvoth.get.sampler.index(metadata !32)
  %w = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float 0.5, float 1.0, i32 6845456, i32 %r, i32 1)
  call void @use(<4 x float> %w)
  ret void
}

; Space 2: s1, z and s2 all weigh 5; registered s2, z, s1. s2 and s1 pair
; (0 and 1); z's group has no other sampler entry, so z loses its pairing
; and comes last (2). Both pairs fuse.
; CHECK-LABEL: define void @paired(float %x, float %y, float %z)
; CHECK-NEXT:    call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %x, float %y, i32 -101711611, i64 1040)
; CHECK:         call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %z, float %y, i32 -101710874, i64 1040)
define void @paired(float %x, float %y, float %z) {
  %s1 = call i32 @llvm.sarvoth.get.sampler.index(metadata !41)
  %z1 = call i32 @llvm.sarvoth.get.sampler.index(metadata !43)
  %s2 = call i32 @llvm.sarvoth.get.sampler.index(metadata !42)
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 %s1, i32 0)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 %s2, i32 1)
  %c = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %z, float %y, i32 6845456, i32 %z1, i32 2)
  %d = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %z, float %y, i32 6845456, i32 3, i32 3)
  call void @use(<4 x float> %a)
  call void @use(<4 x float> %b)
  call void @use(<4 x float> %c)
  call void @use(<4 x float> %d)
  ret void
}

; Space 3: images of small-index lookups come first, in lookup order: j8,
; read by the plain lookup, takes 0 although j7 (read first, by a lookup of
; another operation) registered earlier; j7 takes 1.
; CHECK-LABEL: define void @images_by_sampler(float %x)
; CHECK-NEXT:    %w7 = call <4 x float> {{.*}}(float %x, float %x, i32 12288, i32 0, i32 1)
; CHECK-NEXT:    %w8 = call <4 x float> {{.*}}(float %x, float 2.000000e+00, i32 6845456, i32 0, i32 0)
define void @images_by_sampler(float %x) {
  %j8 = call i32 @llvm.sarvoth.get.image.index(metadata !58)
  %j7 = call i32 @llvm.sarvoth.get.image.index(metadata !57)
  %w7 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %x, i32 12288, i32 0, i32 %j7)
  %w8 = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float 2.0, i32 6845456, i32 0, i32 %j8)
  call void @use(<4 x float> %w7)
  call void @use(<4 x float> %w8)
  ret void
}
!57 = !{!"j7", i32 1, i32 3}
!58 = !{!"j8", i32 1, i32 3}

; Space 4: a cube-map lookup (descriptor 6321168: a plain sample of a cube,
; coordinates from llvm.sarvoth.cubemap) weighs its sampler c up by 3 and
; holds it to a slot at most 3, so c (4) takes 0 before n (3, a plain
; lookup's, registered first); the cube lookup's image kc is given first
; (0), then kn (1).
; CHECK-LABEL: define void @cube_map(float %x, float %y, float %z)
; CHECK:         %cl = call <4 x float> {{.*}}(float %cx, float %cy, i32 6321168, i32 0, i32 0)
; CHECK-NEXT:    %nl = call <4 x float> {{.*}}(float %x, float %y, i32 6845456, i32 1, i32 1)
define void @cube_map(float %x, float %y, float %z) {
  %c = call i32 @llvm.sarvoth.get.sampler.index(metadata !61)
  %kc = call i32 @llvm.sarvoth.get.image.index(metadata !63)
  %n = call i32 @llvm.sarvoth.get.sampler.index(metadata !62)
  %kn = call i32 @llvm.sarvoth.get.image.index(metadata !64)
  %cube = call <3 x float> @llvm.sarvoth.cubemap(float %x, float %y, float %z)
  %cx = extractelement <3 x float> %cube, i32 0
  %cy = extractelement <3 x float> %cube, i32 1
  %cl = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %cx, float %cy, i32 6321168, i32 %c, i32 %kc)
  %nl = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %x, float %y, i32 6845456, i32 %n, i32 %kn)
  call void @use(<4 x float> %cl)
  call void @use(<4 x float> %nl)
  ret void
}
!61 = !{!"c", i32 1, i32 4}
!62 = !{!"n", i32 1, i32 4}
!63 = !{!"kc", i32 1, i32 4}
!64 = !{!"kn", i32 1, i32 4}

; CHECK-DAG: [[SS:![0-9]+]] = !{!"s", i32 1, i32 0}
; CHECK-DAG: !{[[SS]], i32 0}
; CHECK-DAG: [[SS2:![0-9]+]] = !{!"s2", i32 1, i32 0}
; CHECK-DAG: !{[[SS2]], i32 1}
; CHECK-DAG: [[SS1:![0-9]+]] = !{!"s1", i32 1, i32 0}
; CHECK-DAG: !{[[SS1]], i32 2}
; CHECK-DAG: [[SS0:![0-9]+]] = !{!"s0", i32 1, i32 0}
; CHECK-DAG: !{[[SS0]], i32 3}
; CHECK-DAG: [[SI1:![0-9]+]] = !{!"i1", i32 1, i32 0}
; CHECK-DAG: !{[[SI1]], i32 1}
; CHECK-DAG: [[SI2:![0-9]+]] = !{!"i2", i32 1, i32 0}
; CHECK-DAG: !{[[SI2]], i32 2}
; CHECK-DAG: [[SAT:![0-9]+]] = !{!"at", i32 1, i32 0}
; CHECK-DAG: !{[[SAT]], i32 0}
; CHECK-DAG: [[SZ:![0-9]+]] = !{!"z", i32 1, i32 2}
; CHECK-DAG: !{[[SZ]], i32 2}
; CHECK-DAG: [[SP1:![0-9]+]] = !{!"s1", i32 1, i32 2}
; CHECK-DAG: !{[[SP1]], i32 1}

!1 = !{!"s1", i32 1, i32 0}
!2 = !{!"s2", i32 1, i32 0}
!3 = !{!"s0", i32 1, i32 0}
!4 = !{!"s", i32 1, i32 0}
!11 = !{!"i1", i32 1, i32 0}
!12 = !{!"i2", i32 1, i32 0}
!13 = !{!"i0", i32 1, i32 0}
!14 = !{!"i", i32 1, i32 0}
!20 = !{!"at0", i32 1, i32 0}
!21 = !{!"at", i32 1, i32 0}
!30 = !{!"p", i32 4, i32 1}
!31 = !{!"s", i32 1, i32 1}
!32 = !{!"r", i32 1, i32 1}
!sarvoth.set.sampler.index = !{!33}
!33 = !{!30, i32 0}
!41 = !{!"s1", i32 1, i32 2}
!42 = !{!"s2", i32 1, i32 2}
!43 = !{!"z", i32 1, i32 2}

; Tile, attribute and blend accesses get one type-based alias tag per
; location, under a root of their own; the other side effects get the scope
; "Scope SideEffects" and those accesses !noalias of it. Locations the
; tables cannot hold get no tag. The attribute tags of this graphics module
; (shader_lang 1) are constant in vertex shaders, never in compute shaders,
; and in tessellation control shaders only in record 0 unless the core has
; shader resource tables. opt verifies every output.
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothMemDeps -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,NOSRT
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tXEx.r0p0 -SarvothMemDeps -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,SRT
; RUN: %opt -enable-new-pm=0 -SarvothMemDeps -S %s | FileCheck %s --check-prefixes=CHECK,NOSRT

declare <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32, i32, i32) #0
declare void @llvm.sarvoth.st.tile.v4f32(<4 x float>, i32, i32, i32) #1
declare void @llvm.sarvoth.blend.v4f32(<4 x float>, i32) #1
declare void @llvm.sarvoth.z.emit(float) #1
declare void @llvm.sarvoth.discard(i1) #1
declare void @llvm.sarvoth.barrier() #2
declare float @llvm.sarvoth.ld.attr.f32(i32, i32, i32) #0
declare i32 @llvm.sarvoth.get.attribute.index(metadata) #3
declare <3 x i32> @llvm.sarvoth.lea.attr.f32(i32, i32, i32) #3
declare void @llvm.sarvoth.st.cvt.f32(float, <3 x i32>) #1

attributes #0 = { nounwind readonly }
attributes #1 = { nounwind argmemonly }
attributes #2 = { nounwind noduplicate }
attributes #3 = { nounwind readnone }

; Tile location 0xff000203 is tile 0x203; byte 0 = 16 (0xff000210), byte 1
; = 8 (0xff000803), a top byte other than 0xff and a non-constant location
; get no tag. Blend 3, the emit at 8; blend 9 and a non-constant index get
; no tag. The global store is the one side effect; the discard, the barrier
; and the atomic stay out of every group.
; CHECK-LABEL: define void @fragment(i32 %any, float addrspace(1)* %out, <4 x float> %c)
; CHECK-NEXT:    %t0 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16776701, i32 0, i32 0), !tbaa [[TILE203:![0-9]+]], !noalias [[SCOPES:![0-9]+]]
; CHECK-NEXT:    call void @llvm.sarvoth.st.tile.v4f32(<4 x float> %t0, i32 -16776701, i32 0, i32 0), !tbaa [[TILE203]], !noalias [[SCOPES]]
; CHECK-NEXT:    call void @llvm.sarvoth.st.tile.v4f32(<4 x float> %t0, i32 -16776700, i32 0, i32 0), !tbaa [[TILE204:![0-9]+]], !noalias [[SCOPES]]
; CHECK-NEXT:    %t1 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16776688, i32 0, i32 0), !noalias [[SCOPES]]
; CHECK-NEXT:    %t2 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16775165, i32 0, i32 0), !noalias [[SCOPES]]
; CHECK-NEXT:    %t3 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 515, i32 0, i32 0), !noalias [[SCOPES]]
; CHECK-NEXT:    %t4 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 %any, i32 0, i32 0), !noalias [[SCOPES]]
; CHECK-NEXT:    call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 3), !tbaa [[BLEND3:![0-9]+]], !noalias [[SCOPES]]
; CHECK-NEXT:    call void @llvm.sarvoth.z.emit(float 1.000000e+00), !tbaa [[BLEND8:![0-9]+]], !noalias [[SCOPES]]
; CHECK-NEXT:    call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 9), !noalias [[SCOPES]]
; CHECK-NEXT:    call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 %any), !noalias [[SCOPES]]
; CHECK-NEXT:    store float 1.000000e+00, float addrspace(1)* %out, align 4, !alias.scope [[SCOPES]]
; CHECK-NEXT:    call void @llvm.sarvoth.discard(i1 false)
; CHECK-NEXT:    call void @llvm.sarvoth.barrier()
; CHECK-NEXT:    store atomic float 2.000000e+00, float addrspace(1)* %out seq_cst, align 4
; CHECK-NEXT:    ret void
define void @fragment(i32 %any, float addrspace(1)* %out, <4 x float> %c) {
  %t0 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16776701, i32 0, i32 0)
  call void @llvm.sarvoth.st.tile.v4f32(<4 x float> %t0, i32 -16776701, i32 0, i32 0)
  call void @llvm.sarvoth.st.tile.v4f32(<4 x float> %t0, i32 -16776700, i32 0, i32 0)
  %t1 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16776688, i32 0, i32 0)
  %t2 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 -16775165, i32 0, i32 0)
  %t3 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 515, i32 0, i32 0)
  %t4 = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 %any, i32 0, i32 0)
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 3)
  call void @llvm.sarvoth.z.emit(float 1.0)
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 9)
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 %any)
  store float 1.0, float addrspace(1)* %out
  call void @llvm.sarvoth.discard(i1 false)
  call void @llvm.sarvoth.barrier()
  store atomic float 2.0, float addrspace(1)* %out seq_cst, align 4
  ret void
}

; !2 has 2 slots in record 0 (slots 0-1), !3 3 slots in record 0 (slots
; 2-4), !4 2 slots in record 1 (locations 24-25). Offsets 0 and 1 of one
; symbol differ, one offset twice shares its tag. Offset 2 of a 2-slot
; symbol, and a symbol that does not fit (!5, 23 slots, after 5 are taken)
; get no tag. The attribute store through an address intrinsic is an
; attribute access too, never constant: output !9, record 1, slot 2.
; CHECK-LABEL: define void @vertex(i32 %any)
; CHECK-NEXT:    %i = call i32 @llvm.sarvoth.get.attribute.index(metadata !{{[0-9]+}})
; CHECK-NEXT:    %a0 = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i), !tbaa [[A0C:![0-9]+]]
; CHECK-NEXT:    %i1 = add i32 %i, 1
; CHECK-NEXT:    %a1 = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i1), !tbaa [[A1C:![0-9]+]]
; CHECK-NEXT:    %a1b = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i1), !tbaa [[A1C]]
; CHECK-NEXT:    %j = call i32 @llvm.sarvoth.get.attribute.index(metadata !{{[0-9]+}})
; CHECK-NEXT:    %j2 = add i32 %j, 2
; CHECK-NEXT:    %b2 = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %j2), !tbaa [[A4C:![0-9]+]]
; CHECK-NEXT:    %k = call i32 @llvm.sarvoth.get.attribute.index(metadata !{{[0-9]+}})
; CHECK-NEXT:    %kt = trunc i32 %k to i16
; CHECK-NEXT:    %kz = zext i16 %kt to i32
; CHECK-NEXT:    %c0 = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %kz), !tbaa [[A24C:![0-9]+]]
; CHECK-NEXT:    %i2 = add i32 %i, 2
; CHECK-NEXT:    %bad = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i2), !noalias [[SCOPES]]{{$}}
; CHECK-NEXT:    %l = call i32 @llvm.sarvoth.get.attribute.index(metadata !{{[0-9]+}})
; CHECK-NEXT:    %big = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %l), !noalias [[SCOPES]]{{$}}
; CHECK-NEXT:    %d = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %any), !noalias [[SCOPES]]{{$}}
; CHECK-NEXT:    %o = call i32 @llvm.sarvoth.get.attribute.index(metadata !{{[0-9]+}})
; CHECK-NEXT:    %addr = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %o)
; CHECK-NEXT:    call void @llvm.sarvoth.st.cvt.f32(float %a0, <3 x i32> %addr), !tbaa [[A26:![0-9]+]]
; CHECK-NEXT:    ret void
define void @vertex(i32 %any) {
  %i = call i32 @llvm.sarvoth.get.attribute.index(metadata !2)
  %a0 = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i)
  %i1 = add i32 %i, 1
  %a1 = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i1)
  %a1b = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i1)
  %j = call i32 @llvm.sarvoth.get.attribute.index(metadata !3)
  %j2 = add i32 %j, 2
  %b2 = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %j2)
  %k = call i32 @llvm.sarvoth.get.attribute.index(metadata !4)
  %kt = trunc i32 %k to i16
  %kz = zext i16 %kt to i32
  %c0 = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %kz)
  %i2 = add i32 %i, 2
  %bad = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i2)
  %l = call i32 @llvm.sarvoth.get.attribute.index(metadata !5)
  %big = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %l)
  %d = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %any)
  %o = call i32 @llvm.sarvoth.get.attribute.index(metadata !9)
  %addr = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %o)
  call void @llvm.sarvoth.st.cvt.f32(float %a0, <3 x i32> %addr)
  ret void
}

; A compute shader's attribute tags are never constant; !6 is a new symbol
; of record 0, slot 5.
; CHECK-LABEL: define void @compute()
; CHECK-NEXT:    %i = call i32 @llvm.sarvoth.get.attribute.index(metadata !{{[0-9]+}})
; CHECK-NEXT:    %a = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i), !tbaa [[A5:![0-9]+]]
define void @compute() {
  %i = call i32 @llvm.sarvoth.get.attribute.index(metadata !6)
  %a = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i)
  ret void
}

; Tessellation control: record 0 constant without shader resource tables,
; record 1 never; with them, never constant. !7: record 0, slot 6; !8:
; record 1, slot 3 (location 27).
; CHECK-LABEL: define void @tess_control()
; NOSRT:         %a = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i), !tbaa [[A6C:![0-9]+]]
; SRT:           %a = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i), !tbaa [[A6:![0-9]+]]
; CHECK:         %b = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %j), !tbaa [[A27:![0-9]+]]
define void @tess_control() {
  %i = call i32 @llvm.sarvoth.get.attribute.index(metadata !7)
  %a = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i)
  %j = call i32 @llvm.sarvoth.get.attribute.index(metadata !8)
  %b = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %j)
  ret void
}

!tu.attribs = !{!0}
!vertex.shaders = !{!10}
!fragment.shaders = !{!11}
!compute.shaders = !{!12}
!tessellationControl.shaders = !{!13}
!0 = !{!"hwver", i32 0, !"shader_lang", i32 1}
!2 = !{!"a", i32 2, i32 0}
!3 = !{!"b", i32 3, i32 0}
!4 = !{!"c", i32 2, i32 1}
!5 = !{!"d", i32 23, i32 0}
!6 = !{!"e", i32 1, i32 0}
!7 = !{!"f", i32 1, i32 0}
!8 = !{!"g", i32 1, i32 1}
!9 = !{!"out", i32 1, i32 1}
!10 = !{void (i32)* @vertex}
!11 = !{void (i32, float addrspace(1)*, <4 x float>)* @fragment}
!12 = !{void ()* @compute}
!13 = !{void ()* @tess_control}

; CHECK-DAG: [[SCOPES]] = !{[[SCOPE:![0-9]+]]}
; CHECK-DAG: [[SCOPE]] = !{!"Scope SideEffects", [[DOMAIN:![0-9]+]]}
; CHECK-DAG: [[DOMAIN]] = !{!"Sarvoth Dependency Domain"}
; CHECK-DAG: [[TILE203]] = !{[[T203:![0-9]+]], [[T203]], i64 0}
; CHECK-DAG: [[T203]] = !{!"tile 0x203", [[TILES:![0-9]+]], i64 0}
; CHECK-DAG: [[TILE204]] = !{[[T204:![0-9]+]], [[T204]], i64 0}
; CHECK-DAG: [[T204]] = !{!"tile 0x204", [[TILES]], i64 0}
; CHECK-DAG: [[TILES]] = !{!"TBAA Tiles"}
; CHECK-DAG: [[BLEND3]] = !{[[B3:![0-9]+]], [[B3]], i64 0}
; CHECK-DAG: [[B3]] = !{!"blend 3", [[BLENDS:![0-9]+]], i64 0}
; CHECK-DAG: [[BLEND8]] = !{[[B8:![0-9]+]], [[B8]], i64 0}
; CHECK-DAG: [[B8]] = !{!"blend 8", [[BLENDS]], i64 0}
; CHECK-DAG: [[BLENDS]] = !{!"TBAA Blend"}
; CHECK-DAG: [[A0C]] = !{[[N0:![0-9]+]], [[N0]], i64 0, i64 1}
; CHECK-DAG: [[N0]] = !{!"attribute 0", [[ATTRS:![0-9]+]], i64 0}
; CHECK-DAG: [[A1C]] = !{[[N1:![0-9]+]], [[N1]], i64 0, i64 1}
; CHECK-DAG: [[N1]] = !{!"attribute 1", [[ATTRS]], i64 0}
; CHECK-DAG: [[A4C]] = !{[[N4:![0-9]+]], [[N4]], i64 0, i64 1}
; CHECK-DAG: [[N4]] = !{!"attribute 4", [[ATTRS]], i64 0}
; CHECK-DAG: [[A24C]] = !{[[N24:![0-9]+]], [[N24]], i64 0, i64 1}
; CHECK-DAG: [[N24]] = !{!"attribute 24", [[ATTRS]], i64 0}
; CHECK-DAG: [[A5]] = !{[[N5:![0-9]+]], [[N5]], i64 0}
; CHECK-DAG: [[N5]] = !{!"attribute 5", [[ATTRS]], i64 0}
; NOSRT-DAG: [[A6C]] = !{[[N6:![0-9]+]], [[N6]], i64 0, i64 1}
; SRT-DAG: [[A6]] = !{[[N6:![0-9]+]], [[N6]], i64 0}
; CHECK-DAG: [[N6]] = !{!"attribute 6", [[ATTRS]], i64 0}
; CHECK-DAG: [[A26]] = !{[[N26:![0-9]+]], [[N26]], i64 0}
; CHECK-DAG: [[N26]] = !{!"attribute 26", [[ATTRS]], i64 0}
; CHECK-DAG: [[A27]] = !{[[N27:![0-9]+]], [[N27]], i64 0}
; CHECK-DAG: [[N27]] = !{!"attribute 27", [[ATTRS]], i64 0}
; CHECK-DAG: [[ATTRS]] = !{!"TBAA Attributes"}

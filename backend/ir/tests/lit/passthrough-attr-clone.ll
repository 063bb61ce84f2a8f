; Vertex attribute pass-through in clone mode (shader language 6): each
; vertex shader with a store whose lanes all come from attribute components
; or constants gets a clone "<name>_epta" without those stores, marked
; "gles.is_epta", listed in "vertex.shaders" and carrying one record per
; store as "gles.xpta": (destination, offset, groups, then per group the
; source ("" for constants), its offset and four lane entries).
; RUN: %opt -enable-new-pm=0 -SarvothPassthroughAttr -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -SarvothPassthroughAttr -S %s | %opt -enable-new-pm=0 -verify -disable-output
; RUN: %opt -enable-new-pm=0 -SarvothPassthroughAttr -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NAME

; NAME: Vertex Shader Pass Through Attribute Optimization

declare i32 @llvm.sarvoth.get.attribute.index(metadata)
declare <3 x i32> @llvm.sarvoth.lea.attr.f32(i32, i32, i32)
declare <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32, i32, i32)
declare <5 x float> @llvm.sarvoth.ld.attr.v5f32(i32, i32, i32)
declare void @llvm.sarvoth.st.cvt.v4f32(<4 x float>, <3 x i32>)
declare void @llvm.sarvoth.st.cvt.v5f32(<5 x float>, <3 x i32>)

; The source keeps every store; the clones are appended after it.
; CHECK-LABEL: define void @copy(
; CHECK-NEXT:    %ia = call i32 @llvm.sarvoth.get.attribute.index(metadata !
; CHECK:       mid:
; CHECK-NEXT:    call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %ob)
; CHECK:       end:
; CHECK-NEXT:    call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %ob)
; CHECK:         call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %mix, <3 x i32> %oc)
; CHECK:         call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %op)
; CHECK:         call void @llvm.sarvoth.st.cvt.v5f32(
define void @copy() {
  %ia = call i32 @llvm.sarvoth.get.attribute.index(metadata !10)
  %ib = call i32 @llvm.sarvoth.get.attribute.index(metadata !11)
  %iob = call i32 @llvm.sarvoth.get.attribute.index(metadata !12)
  %ioc = call i32 @llvm.sarvoth.get.attribute.index(metadata !13)
  %iop = call i32 @llvm.sarvoth.get.attribute.index(metadata !14)
  %a = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ia)
  %b = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ib)
  %ob = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %iob)
  %oc = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %ioc)
  %op = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %iop)
  br i1 undef, label %mid, label %end
mid:
  ; Not in a returning block: ignored.
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %ob)
  br label %end
end:
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %ob)
  ; (A.x, B.y, A.z, B.w)
  %mix = shufflevector <4 x float> %a, <4 x float> %b, <4 x i32> <i32 0, i32 5, i32 2, i32 7>
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %mix, <3 x i32> %oc)
  ; Semantics 70: removed from the clone without a record.
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %op)
  ; Five lanes: ignored.
  %wide = call <5 x float> @llvm.sarvoth.ld.attr.v5f32(i32 0, i32 0, i32 %ia)
  call void @llvm.sarvoth.st.cvt.v5f32(<5 x float> %wide, <3 x i32> %ob)
  ret void
}

; Constants and undef lanes: x and z the constant group, y from A, w undef
; joins the first group.
; CHECK-LABEL: define void @constants(
define void @constants() {
  %ia = call i32 @llvm.sarvoth.get.attribute.index(metadata !10)
  %iob = call i32 @llvm.sarvoth.get.attribute.index(metadata !12)
  %a = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ia)
  %ob = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %iob)
  %y = extractelement <4 x float> %a, i32 1
  %v = insertelement <4 x float> <float 1.0, float 0.0, float 2.0, float undef>, float %y, i32 1
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %v, <3 x i32> %ob)
  ret void
}

; Only a store to a semantics-70 output: not cloned at all.
; CHECK-LABEL: define void @only_position(
define void @only_position() {
  %ia = call i32 @llvm.sarvoth.get.attribute.index(metadata !10)
  %iop = call i32 @llvm.sarvoth.get.attribute.index(metadata !14)
  %a = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ia)
  %op = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %iop)
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %op)
  ret void
}

; Not a vertex shader: left alone.
; CHECK-LABEL: define void @not_listed(
define void @not_listed() {
  %ia = call i32 @llvm.sarvoth.get.attribute.index(metadata !10)
  %iob = call i32 @llvm.sarvoth.get.attribute.index(metadata !12)
  %a = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ia)
  %ob = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %iob)
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %ob)
  ret void
}

; The clone of @copy keeps the stores that are not recorded.
; CHECK:       define void @copy_epta() !gles.is_epta [[TRUE:![0-9]+]] !gles.xpta [[COPYREC:![0-9]+]] {
; CHECK:       mid:
; CHECK-NEXT:    call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %ob)
; CHECK:       end:
; CHECK-NEXT:    %mix = shufflevector
; CHECK-NEXT:    %wide = call <5 x float>
; CHECK-NEXT:    call void @llvm.sarvoth.st.cvt.v5f32(
; CHECK-NEXT:    ret void
; CHECK:       define void @constants_epta() !gles.is_epta [[TRUE]] !gles.xpta [[CONSTREC:![0-9]+]] {
; CHECK-NOT:     st.cvt
; CHECK:         ret void
; CHECK-NOT: define void @only_position_epta
; CHECK-NOT: define void @not_listed_epta

; CHECK: !vertex.shaders = !{{{![0-9]+}}, {{![0-9]+}}, {{![0-9]+}}, [[CLONE1:![0-9]+]], [[CLONE2:![0-9]+]]}
; CHECK-DAG: [[CLONE1]] = !{void ()* @copy_epta}
; CHECK-DAG: [[CLONE2]] = !{void ()* @constants_epta}
; CHECK-DAG: [[TRUE]] = !{i1 true}
; CHECK-DAG: [[COPYREC]] = !{[[R1:![0-9]+]], [[R2:![0-9]+]]}
; CHECK-DAG: [[R1]] = !{[[B:![0-9]+]], i32 0, i32 1, [[A:![0-9]+]], i32 0, i32 0, i32 1, i32 2, i32 3}
; CHECK-DAG: [[R2]] = !{[[C:![0-9]+]], i32 0, i32 2, [[A]], i32 0, i32 0, i32 undef, i32 2, i32 undef, [[BB:![0-9]+]], i32 0, i32 undef, i32 1, i32 undef, i32 3}
; CHECK-DAG: [[CONSTREC]] = !{[[R3:![0-9]+]]}
; CHECK-DAG: [[R3]] = !{[[B]], i32 0, i32 2, !"", i32 0, i32 1065353216, i32 undef, i32 1073741824, i32 undef, [[A]], i32 0, i32 undef, i32 1, i32 undef, i32 undef}
; CHECK-DAG: [[A]] = !{!"A", !"semantics", i32 1}
; CHECK-DAG: [[BB]] = !{!"B", !"semantics", i32 2}
; CHECK-DAG: [[B]] = !{!"outB", !"semantics", i32 3}
; CHECK-DAG: [[C]] = !{!"outC", !"semantics", i32 4}

!tu.attribs = !{!30}
!vertex.shaders = !{!0, !1, !2}
!symbols = !{!20, !21, !22, !23, !24}
!30 = !{!"hwver", i32 0, !"shader_lang", i32 6}
!0 = !{void ()* @copy}
!1 = !{void ()* @constants}
!2 = !{void ()* @only_position}
!20 = !{!"A", !"semantics", i32 1}
!21 = !{!"B", !"semantics", i32 2}
!22 = !{!"outB", !"semantics", i32 3}
!23 = !{!"outC", !"semantics", i32 4}
!24 = !{!"pos", !"semantics", i32 70}
!10 = !{!20, i32 0, i32 0}
!11 = !{!21, i32 0, i32 0}
!12 = !{!22, i32 0, i32 1}
!13 = !{!23, i32 0, i32 1}
!14 = !{!24, i32 0, i32 1}

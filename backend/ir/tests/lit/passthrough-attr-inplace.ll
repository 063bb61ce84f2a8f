; Vertex attribute pass-through in place (any shader language but 6): only
; vertex shaders whose target variants ask for the late pass-through
; variant (bit 1) are analysed; an output store qualifies when all its lanes
; come from one attribute (an index plus a constant is allowed), and the
; records go, last found first, as (destination, offset, source, offset)
; into "eptaMD". Nothing else changes.
; RUN: %opt -enable-new-pm=0 -SarvothPassthroughAttr -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -SarvothPassthroughAttr -S %s | %opt -enable-new-pm=0 -verify -disable-output

declare i32 @llvm.sarvoth.get.attribute.index(metadata)
declare <3 x i32> @llvm.sarvoth.lea.attr.f32(i32, i32, i32)
declare <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32, i32, i32)
declare void @llvm.sarvoth.st.cvt.v4f32(<4 x float>, <3 x i32>)

; CHECK: define void @asks() !target_variants_flags !{{[0-9]+}} !eptaMD [[EPTA:![0-9]+]] {
; CHECK-COUNT-4: call void @llvm.sarvoth.st.cvt.v4f32(
; CHECK-NEXT:    ret void
define void @asks() !target_variants_flags !40 {
  %ia = call i32 @llvm.sarvoth.get.attribute.index(metadata !10)
  %ib = call i32 @llvm.sarvoth.get.attribute.index(metadata !11)
  %iob = call i32 @llvm.sarvoth.get.attribute.index(metadata !12)
  %ioc = call i32 @llvm.sarvoth.get.attribute.index(metadata !13)
  %ia2 = add i32 %ia, 2
  %ioc1 = add i32 %ioc, 1
  %a = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ia2)
  %b = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ib)
  %ob = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %iob)
  %oc = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %ioc1)
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %ob)
  %same = shufflevector <4 x float> %b, <4 x float> %a, <4 x i32> <i32 0, i32 1, i32 2, i32 3>
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %same, <3 x i32> %oc)
  ; Two sources and a constant lane: no record in place.
  %mix = shufflevector <4 x float> %a, <4 x float> %b, <4 x i32> <i32 0, i32 5, i32 2, i32 7>
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %mix, <3 x i32> %ob)
  %k = insertelement <4 x float> %a, float 1.0, i32 3
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %k, <3 x i32> %ob)
  ret void
}

; Bit 1 clear: not analysed.
; CHECK: define void @does_not_ask() !target_variants_flags !{{[0-9]+}} {
define void @does_not_ask() !target_variants_flags !41 {
  %ia = call i32 @llvm.sarvoth.get.attribute.index(metadata !10)
  %iob = call i32 @llvm.sarvoth.get.attribute.index(metadata !12)
  %a = call <4 x float> @llvm.sarvoth.ld.attr.v4f32(i32 0, i32 0, i32 %ia)
  %ob = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 %iob)
  call void @llvm.sarvoth.st.cvt.v4f32(<4 x float> %a, <3 x i32> %ob)
  ret void
}

; CHECK-NOT: _epta
; Last record first: (outC, 1, B, 0), then (outB, 0, A, 2).
; CHECK-DAG: [[EPTA]] = !{[[C:![0-9]+]], i32 1, [[B:![0-9]+]], i32 0, [[OB:![0-9]+]], i32 0, [[A:![0-9]+]], i32 2}
; CHECK-DAG: [[A]] = !{!"A", !"semantics", i32 1}
; CHECK-DAG: [[B]] = !{!"B", !"semantics", i32 2}
; CHECK-DAG: [[OB]] = !{!"outB", !"semantics", i32 3}
; CHECK-DAG: [[C]] = !{!"outC", !"semantics", i32 4}

!tu.attribs = !{!30}
!vertex.shaders = !{!0, !1}
!30 = !{!"hwver", i32 0, !"shader_lang", i32 1}
!0 = !{void ()* @asks}
!1 = !{void ()* @does_not_ask}
!20 = !{!"A", !"semantics", i32 1}
!21 = !{!"B", !"semantics", i32 2}
!22 = !{!"outB", !"semantics", i32 3}
!23 = !{!"outC", !"semantics", i32 4}
!10 = !{!20, i32 0, i32 0}
!11 = !{!21, i32 0, i32 0}
!12 = !{!22, i32 0, i32 1}
!13 = !{!23, i32 0, i32 1}
!40 = !{!"$0x0$0x2"}
!41 = !{!"$0x101"}

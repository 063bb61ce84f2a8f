; Index allocation: every attribute symbol of a space gets the first free
; range, the smaller size first and then the earlier registration: A (size
; 1) 0, C (size 1) 1, B (size 3) 2 to 4. Every index call of a symbol reads
; its slot and what computes on it folds. The viewport epilogue's varying
; (space 1) is fixed at slot 1 minus the offset it adds. With vertex shader
; pieces every defined function gets the masks of the attribute slots it
; reads in spaces 0 and 1, after allocation too.
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NAME

; NAME: Sarvoth Index Allocation

declare i32 @llvm.sarvoth.get.attribute.index(metadata)
declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)
declare void @use(i32)

; CHECK-LABEL: define void @vertex(<4 x float> %p)
; CHECK-NEXT:    call void @use(i32 0)
; CHECK-NEXT:    call void @use(i32 0)
; CHECK-NEXT:    call void @use(i32 6)
; CHECK-NEXT:    call void @use(i32 1)
; CHECK-NEXT:    call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 1)
; CHECK-NEXT:    call void @use(i32 0)
; CHECK-NEXT:    ret void
define void @vertex(<4 x float> %p) {
  %a = call i32 @llvm.sarvoth.get.attribute.index(metadata !10)
  %b = call i32 @llvm.sarvoth.get.attribute.index(metadata !11)
  %c = call i32 @llvm.sarvoth.get.attribute.index(metadata !12)
  %a2 = call i32 @llvm.sarvoth.get.attribute.index(metadata !10)
  %b1 = add i32 %b, 1
  %b2 = mul i32 %b1, 2
  call void @use(i32 %a)
  call void @use(i32 %a2)
  call void @use(i32 %b2)
  call void @use(i32 %c)
  %pos = call i32 @llvm.sarvoth.get.attribute.index(metadata !13)
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 %pos)
  %s = call i32 @llvm.sarvoth.get.attribute.index(metadata !14)
  call void @use(i32 %s)
  ret void
}

define void @piece_without_attributes() {
  ret void
}

; Symbols register in the use-list order of the index declaration, the
; newest call first; each record lists its slots in that order.
; CHECK: !sarvoth.set.attribute.index = !{[[A:![0-9]+]], [[C:![0-9]+]], [[B:![0-9]+]], [[S:![0-9]+]], [[P:![0-9]+]]}
; CHECK: !sarvoth.attribute.masks = !{[[MV:![0-9]+]], [[MP:![0-9]+]]}
; CHECK-DAG: [[A]] = !{[[SA:![0-9]+]], i32 0}
; CHECK-DAG: [[SA]] = !{!"a", i32 1, i32 0}
; CHECK-DAG: [[B]] = !{[[SB:![0-9]+]], i32 2}
; CHECK-DAG: [[SB]] = !{!"b", i32 3, i32 0}
; CHECK-DAG: [[C]] = !{[[SC:![0-9]+]], i32 1}
; CHECK-DAG: [[SC]] = !{!"c", i32 1, i32 0}
; CHECK-DAG: [[P]] = !{[[SP:![0-9]+]], i32 1}
; CHECK-DAG: [[SP]] = !{!"pos", i32 1, i32 1}
; CHECK-DAG: [[S]] = !{[[SS:![0-9]+]], i32 0}
; CHECK-DAG: [[SS]] = !{!"s", i32 1, i32 1}
; CHECK-DAG: [[MV]] = !{void (<4 x float>)* @vertex, i32 7, i32 3}
; CHECK-DAG: [[MP]] = !{void ()* @piece_without_attributes, i32 0, i32 0}

!vertex.shader.pieces = !{!0}
!0 = !{void (<4 x float>)* @vertex}
!10 = !{!"a", i32 1, i32 0}
!11 = !{!"b", i32 3, i32 0}
!12 = !{!"c", i32 1, i32 0}
!13 = !{!"pos", i32 1, i32 1}
!14 = !{!"s", i32 1, i32 1}

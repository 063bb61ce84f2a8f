; Preset slots: attribute presets are given even where they overlap (X 4-5,
; Y 5-6); a sampler preset on a taken slot is dropped and the sampler takes
; the first free one. A preset of a symbol nothing asks for any more leaves
; the list. A symbol of 0xffffffff slots fills its whole space and one that
; no free interval can hold stays unassigned with its index call, without
; harm to the intervals of the other symbols. Malformed symbols and tuples
; are skipped.
; RUN: %opt -enable-new-pm=0 -SarvothIndexAllocation -S %s | FileCheck %s

declare i32 @llvm.sarvoth.get.attribute.index(metadata)
declare i32 @llvm.sarvoth.get.sampler.index(metadata)
declare void @use(i32)

; CHECK-LABEL: define void @f()
; CHECK-NEXT:    call void @use(i32 4)
; CHECK-NEXT:    call void @use(i32 5)
; CHECK-NEXT:    call void @use(i32 0)
; CHECK-NEXT:    call void @use(i32 0)
; CHECK-NEXT:    call void @use(i32 1)
; CHECK-NEXT:    %h = call i32 @llvm.sarvoth.get.sampler.index(metadata [[SH:![0-9]+]])
; CHECK-NEXT:    call void @use(i32 %h)
; CHECK-NEXT:    call void @use(i32 0)
; CHECK-NEXT:    call void @use(i32 0)
; CHECK-NEXT:    %bad = call i32 @llvm.sarvoth.get.sampler.index(metadata [[SBAD:![0-9]+]])
; CHECK-NEXT:    call void @use(i32 %bad)
; CHECK-NEXT:    ret void
define void @f() {
  %x = call i32 @llvm.sarvoth.get.attribute.index(metadata !1)
  call void @use(i32 %x)
  %y = call i32 @llvm.sarvoth.get.attribute.index(metadata !2)
  call void @use(i32 %y)
  %z = call i32 @llvm.sarvoth.get.attribute.index(metadata !3)
  call void @use(i32 %z)
  %s = call i32 @llvm.sarvoth.get.sampler.index(metadata !4)
  call void @use(i32 %s)
  %t = call i32 @llvm.sarvoth.get.sampler.index(metadata !5)
  call void @use(i32 %t)
  %h = call i32 @llvm.sarvoth.get.sampler.index(metadata !6)
  call void @use(i32 %h)
  %g = call i32 @llvm.sarvoth.get.sampler.index(metadata !7)
  call void @use(i32 %g)
  %whole = call i32 @llvm.sarvoth.get.sampler.index(metadata !9)
  call void @use(i32 %whole)
  %bad = call i32 @llvm.sarvoth.get.sampler.index(metadata !16)
  call void @use(i32 %bad)
  ret void
}

; CHECK: !sarvoth.set.attribute.index = !{[[Z:![0-9]+]], [[Y:![0-9]+]], [[X:![0-9]+]]}
; CHECK: !sarvoth.set.sampler.index = !{[[T:![0-9]+]], [[S:![0-9]+]], [[G:![0-9]+]], [[WHOLE:![0-9]+]]}
; CHECK-DAG: [[X]] = !{!{{[0-9]+}}, i32 4}
; CHECK-DAG: [[Y]] = !{!{{[0-9]+}}, i32 5}
; CHECK-DAG: [[Z]] = !{!{{[0-9]+}}, i32 0}
; CHECK-DAG: [[S]] = !{!{{[0-9]+}}, i32 0}
; CHECK-DAG: [[T]] = !{!{{[0-9]+}}, i32 1}
; CHECK-DAG: [[G]] = !{!{{[0-9]+}}, i32 0}
; CHECK-DAG: [[WHOLE]] = !{!{{[0-9]+}}, i32 0}
; CHECK-DAG: [[SH]] = !{!"h", i32 -1, i32 1}

!sarvoth.set.attribute.index = !{!20, !21, !22, !25}
!sarvoth.set.sampler.index = !{!23, !24}
!1 = !{!"x", i32 2, i32 0}
!2 = !{!"y", i32 2, i32 0}
!3 = !{!"z", i32 1, i32 0}
!4 = !{!"s", i32 1, i32 0}
!5 = !{!"t", i32 1, i32 0}
; Space 1: g (size 1) comes first and takes slot 0; h (all slots) no longer fits.
!6 = !{!"h", i32 -1, i32 1}
!7 = !{!"g", i32 1, i32 1}
!8 = !{!"stale", i32 1, i32 0}
; Space 2: a lone symbol of all slots takes them from 0.
!9 = !{!"whole", i32 -1, i32 2}
!16 = !{!"bad", !"size", i32 0}
!20 = !{!1, i32 4}
!21 = !{!2, i32 5}
!22 = !{!8, i32 9}
!23 = !{!4, i32 0}
!24 = !{!5, i32 0}
!25 = !{!3}

; Entry points that call functions take the features of every subroutine,
; and subroutines end with none. Any function in a stage list or named
; "__entry..." is an entry point, blend shaders included; the rest are
; subroutines, whose callers get program_counter (bit 11), as do compute
; shaders that call indirectly.
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothFeaturePresence -S %s \
; RUN:   | FileCheck %s
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tXEx.r0p0 -SarvothFeaturePresence -S %s \
; RUN:   | FileCheck %s

declare <2 x i16> @llvm.sarvoth.get.local.id.01()
declare <2 x i16> @llvm.sarvoth.get.local.id.2f()
declare void @llvm.sarvoth.discard(i1)

; CHECK: define void @sub() !feature_set ![[NONE:[0-9]+]]
define void @sub() {
  %id = call <2 x i16> @llvm.sarvoth.get.local.id.01()
  ret void
}

; A name of six characters is no entry point's.
; CHECK: define void @__entr() !feature_set ![[NONE]]
define void @__entr() {
  call void @llvm.sarvoth.discard(i1 true)
  ret void
}

; 11, 5 from @sub and 14 from @__entr.
; CHECK: define void @kernel() !feature_set ![[UNION:[0-9]+]]
define void @kernel() {
  call void @sub()
  ret void
}

; CHECK: define void @__entry() !feature_set ![[UNION]]
define void @__entry() {
  call void @__entr()
  ret void
}

; CHECK: define void @vertex() !feature_set ![[UNION]]
define void @vertex() {
  call void @sub()
  ret void
}

; CHECK: define void @blend() !feature_set ![[BLEND:[0-9]+]]
define void @blend() {
  %id = call <2 x i16> @llvm.sarvoth.get.local.id.2f()
  call void @sub()
  ret void
}

; CHECK: define void @compute(void ()* %f) !feature_set ![[UNION]]
define void @compute(void ()* %f) {
  call void %f()
  ret void
}

; Makes no call: keeps its own bits only.
; CHECK: define void @fragment() !feature_set ![[DISCARD:[0-9]+]]
define void @fragment() {
  call void @llvm.sarvoth.discard(i1 false)
  ret void
}

!opencl.kernels = !{!0}
!vertex.shaders = !{!1}
!blend.shaders = !{!2}
!compute.shaders = !{!3}
!fragment.shaders = !{!4}
!0 = !{void ()* @kernel}
!1 = !{void ()* @vertex}
!2 = !{void ()* @blend}
!3 = !{void (void ()*)* @compute}
!4 = !{void ()* @fragment}

; CHECK-DAG: ![[NONE]] = !{i32 0}
; CHECK-DAG: ![[UNION]] = !{i32 18464}
; CHECK-DAG: ![[BLEND]] = !{i32 18528}
; CHECK-DAG: ![[DISCARD]] = !{i32 16384}

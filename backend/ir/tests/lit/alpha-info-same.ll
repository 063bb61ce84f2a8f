; Alpha information: targets 0 and 2 blend the same unrecognised colour, so
; target 2 is "the same as target 0" (6) and target 1, without a blend,
; holds kind 0. A function without "current_variant_flags" is never the
; shader: a module with no other gets no "sarvoth.alpha_info".
; RUN: %opt -enable-new-pm=0 -SarvothAlphaInfo -S %s | FileCheck %s
; RUN: sed -e 's/!current_variant_flags !41//' %s | %opt -enable-new-pm=0 -SarvothAlphaInfo -S \
; RUN:   | FileCheck %s --check-prefix=NONE

declare void @llvm.sarvoth.blend.v4f32(<4 x float>, i32)

define void @main(<4 x float> %c) !current_variant_flags !41 {
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 0)
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 2)
  ret void
}

; CHECK: !sarvoth.alpha_info = !{[[K0:![0-9]+]], [[K0]], [[K6:![0-9]+]]}
; CHECK-DAG: [[K0]] = !{i8 0}
; CHECK-DAG: [[K6]] = !{i8 6}
; NONE-NOT: sarvoth.alpha_info

!41 = !{i32 0}

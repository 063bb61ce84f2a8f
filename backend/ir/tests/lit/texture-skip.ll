; Texture skip flags: in fragment shaders, bit 28 of a lookup's descriptor
; (268435456) is set unless a derivative lookup (operation 3 or 7 with a
; level of detail other than 4 and 6) or a convergent call depends on its
; result through data, memory or a branch deciding whether it runs. Words
; used: operation 6 = 24576, operation 7 = 28672, operation 3 with level of
; detail 4 = 4206592; with bit 28 added, 268460032, 268464128 and 272642048.
; RUN: %opt -enable-new-pm=0 -SarvothTextureSkip -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -SarvothTextureSkip -sarvoth-texture-skip-dump -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=DUMP
; RUN: %opt -enable-new-pm=0 -SarvothTextureSkip -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --allow-empty --check-prefix=QUIET
; RUN: %opt -enable-new-pm=0 -SarvothTextureSkip -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NAME

; NAME: SarvothTextureSkip
; Without the option nothing is printed.
; QUIET-NOT: {{.}}

declare float @llvm.sarvoth.texture.f32(float, float, i32, i32, i32, ...)
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare void @conv(float) convergent
declare void @plain(float)

; Nothing needs derivatives: every lookup is flagged, one already was.
; CHECK-LABEL: define float @no_derivatives(
; CHECK-NEXT:    %a = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 268460032, i32 0, i32 0)
; CHECK-NEXT:    %b = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %a, float %v, i32 272642048, i32 0, i32 0)
; CHECK-NEXT:    %c = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %b, float %v, i32 268460032, i32 0, i32 0)
; CHECK-NEXT:    call void @plain(float %c)
; CHECK-NEXT:    call void %fp(float %c)
define float @no_derivatives(float %u, float %v, void (float)* %fp) {
  %a = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  %b = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %a, float %v, i32 4206592, i32 0, i32 0)
  %c = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %b, float %v, i32 268460032, i32 0, i32 0)
  call void @plain(float %c)
  call void %fp(float %c)
  ret float %c
}

; %a feeds a derivative lookup's coordinate, %b a convergent call, %c
; reaches a derivative lookup through the memory the lookup's coordinate is
; loaded from; %d is stored before %c overwrote nothing of it on the way and
; %e is unused: both flagged. The
; derivative lookup itself is needed by nothing.
; CHECK-LABEL: define void @dependences(
; CHECK-NEXT:    %a = call float {{.*}}(float %u, float %v, i32 24576, i32 0, i32 0)
; CHECK-NEXT:    %b = call float {{.*}}(float %u, float %v, i32 24576, i32 0, i32 0)
; CHECK-NEXT:    %c = call float {{.*}}(float %u, float %v, i32 24576, i32 0, i32 0)
; CHECK-NEXT:    %d = call float {{.*}}(float %u, float %v, i32 268460032, i32 0, i32 0)
; CHECK-NEXT:    %e = call float {{.*}}(float %u, float %v, i32 268460032, i32 0, i32 0)
; CHECK-NEXT:    store float %d, float addrspace(3)* %q
; CHECK-NEXT:    store float %c, float addrspace(1)* %p
; CHECK-NEXT:    %l = load float, float addrspace(1)* %p
; CHECK-NEXT:    %dv = call <4 x float> {{.*}}(float %a, float %l, i32 268464128, i32 0, i32 0)
define void @dependences(float %u, float %v, float addrspace(1)* %p, float addrspace(3)* %q) {
  %a = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  %b = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  %c = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  %d = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  %e = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  store float %d, float addrspace(3)* %q
  store float %c, float addrspace(1)* %p
  %l = load float, float addrspace(1)* %p
  %dv = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %a, float %l, i32 28672, i32 0, i32 0)
  call void @conv(float %b)
  ret void
}

; %a decides whether a derivative lookup runs: kept. %b decides a branch
; whose derivative lookup lies in the block after the join, which runs
; either way: flagged.
; CHECK-LABEL: define void @control(
; CHECK-NEXT:  entry:
; CHECK-NEXT:    %a = call float {{.*}}(float %u, float %v, i32 24576, i32 0, i32 0)
; CHECK-NEXT:    %b = call float {{.*}}(float %u, float %v, i32 268460032, i32 0, i32 0)
define void @control(float %u, float %v, <4 x float>* %out) {
entry:
  %a = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  %b = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  %ca = fcmp ogt float %a, 0.0
  br i1 %ca, label %sample, label %join
sample:
  %s = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 28672, i32 0, i32 0)
  store <4 x float> %s, <4 x float>* %out
  br label %join
join:
  %cb = fcmp ogt float %b, 0.0
  br i1 %cb, label %skip, label %after
skip:
  store <4 x float> zeroinitializer, <4 x float>* %out
  br label %after
after:
  %t = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %v, float %u, i32 28672, i32 0, i32 0)
  store <4 x float> %t, <4 x float>* %out
  ret void
}

; Vertex and compute shaders and kernels are left alone.
; CHECK-LABEL: define float @vertex(
; CHECK-NEXT:    call float {{.*}}(float %u, float %v, i32 24576, i32 0, i32 0)
define float @vertex(float %u, float %v) {
  %a = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  ret float %a
}
; CHECK-LABEL: define float @compute(
; CHECK-NEXT:    call float {{.*}}(float %u, float %v, i32 24576, i32 0, i32 0)
define float @compute(float %u, float %v) {
  %a = call float (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.f32(float %u, float %v, i32 24576, i32 0, i32 0)
  ret float %a
}

; The dumps: the sets of each fragment shader, then one pair of headers per
; block ending in a branch, its terminator and slice indented by a tab.
; DUMP:      ==== Initial Set =====
; DUMP-NEXT: ==== Reachable Set =====
; DUMP-NEXT: ==== Initial Set =====
; DUMP-NEXT:   %dv = call <4 x float>
; DUMP-NEXT:   call void @conv(float %b)
; DUMP-NEXT: ==== Reachable Set =====
; DUMP:      ==== Initial Set =====
; DUMP:      ==== Reachable Set =====
; DUMP:      ==== Initial Set =====
; DUMP-NEXT: {{^}}	  br i1 %ca, label %sample, label %join
; DUMP-NEXT: ==== Reachable Set =====
; DUMP-NEXT: {{^}}	  %ca = fcmp ogt float %a, 0.000000e+00
; DUMP-NEXT: {{^}}	  %a = call float

!fragment.shaders = !{!0, !1, !2}
!vertex.shaders = !{!3}
!compute.shaders = !{!4}
!0 = !{float (float, float, void (float)*)* @no_derivatives}
!1 = !{void (float, float, float addrspace(1)*, float addrspace(3)*)* @dependences}
!2 = !{void (float, float, <4 x float>*)* @control}
!3 = !{float (float, float)* @vertex}
!4 = !{float (float, float)* @compute}

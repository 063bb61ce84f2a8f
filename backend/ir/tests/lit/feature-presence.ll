; Feature presence by name in opt-14, with the target machine of a GPU
; without mallocedidvs (tQAx), with it (tXEx), and without a target
; machine, where every subtarget feature reads as absent. Each function here
; is an entry point that calls no function of its own, so it keeps exactly
; the bits its own calls give.
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothFeaturePresence -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,NOMALLOC
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tXEx.r0p0 -SarvothFeaturePresence -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,MALLOC
; RUN: %opt -enable-new-pm=0 -SarvothFeaturePresence -S %s | FileCheck %s --check-prefixes=CHECK,NOMALLOC

declare i32 @llvm.sarvoth.get.global.id(i32)
declare i32 @llvm.sarvoth.get.workgroup.id(i32)
declare <2 x i16> @llvm.sarvoth.get.fragment.xy()
declare i32 @llvm.sarvoth.get.vertex.index()
declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)
declare void @llvm.sarvoth.st.cvt.f32(float, <3 x i32>)
declare <3 x i32> @llvm.sarvoth.lea.attr.f32(i32, i32, i32)
declare <3 x i32> @llvm.sarvoth.lea.attr.pri.f32(i32, i32, i32)
declare <4 x float> @llvm.sarvoth.texture.conv.v4f32(float, float, i32, i32, i32, ...)
declare <4 x half> @llvm.sarvoth.var.tex.conv.v4f16(i32, i32, i64)
declare { <4 x half>, <4 x float> } @llvm.sarvoth.dual.tex.frag.v4f16.v4f32(float, float, i32, i64)
declare float @llvm.sarvoth.delta.x.fine.f32(float)
declare <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32, i32, i32)
declare <8 x i32> @llvm.sarvoth.ld.tile.v8i32(i32, i32, i32)
declare void @llvm.sarvoth.st.tile.depth.f32(float, i32, i32, i32)
declare void @llvm.sarvoth.zs.emit(float, i8)
declare void @llvm.sarvoth.discard(i1)
declare i32 @_Z6printfPU3AS2Kcz(i8 addrspace(2)*, ...)

; CHECK: declare i32 @llvm.sarvoth.get.global.id(i32){{$}}

; CHECK: define void @id_1() !feature_set ![[ID_1:[0-9]+]]
define void @id_1() {
  %i = call i32 @llvm.sarvoth.get.global.id(i32 1)
  ret void
}

; CHECK: define void @id_variable(i32 %d) !feature_set ![[ID_ALL:[0-9]+]]
define void @id_variable(i32 %d) {
  %i = call i32 @llvm.sarvoth.get.global.id(i32 %d)
  ret void
}

; CHECK: define void @id_5() !feature_set ![[NONE:[0-9]+]]
define void @id_5() {
  %i = call i32 @llvm.sarvoth.get.global.id(i32 5)
  ret void
}

; CHECK: define void @workgroup_2() !feature_set ![[WG_2:[0-9]+]]
define void @workgroup_2() {
  %i = call i32 @llvm.sarvoth.get.workgroup.id(i32 2)
  ret void
}

; A store to private memory is no side effect; an atomic update is, unless
; the function claims to only read.
; CHECK: define void @private_store(i32* %p) !feature_set ![[NONE]]
define void @private_store(i32* %p) {
  store i32 1, i32* %p
  ret void
}

; CHECK: define void @atomic_add(i32 addrspace(1)* %p) !feature_set ![[SIDE:[0-9]+]]
define void @atomic_add(i32 addrspace(1)* %p) {
  %old = atomicrmw add i32 addrspace(1)* %p, i32 1 seq_cst
  ret void
}

; CHECK: define void @read_only_store(i32 addrspace(1)* %p) #0 !feature_set ![[NONE]]
define void @read_only_store(i32 addrspace(1)* %p) #0 {
  store i32 1, i32 addrspace(1)* %p
  ret void
}

; CHECK: define void @attribute_store(float %v) !feature_set ![[NONE]]
define void @attribute_store(float %v) {
  %a = call <3 x i32> @llvm.sarvoth.lea.attr.f32(i32 0, i32 0, i32 0)
  call void @llvm.sarvoth.st.cvt.f32(float %v, <3 x i32> %a)
  ret void
}

; CHECK: define void @primary_attribute_store(float %v) !feature_set ![[SIDE]]
define void @primary_attribute_store(float %v) {
  %a = call <3 x i32> @llvm.sarvoth.lea.attr.pri.f32(i32 0, i32 0, i32 0)
  call void @llvm.sarvoth.st.cvt.f32(float %v, <3 x i32> %a)
  ret void
}

; The viewport-transform epilogue counts as instance and vertex index
; without mallocedidvs, as internal vertex id with it.
; NOMALLOC: define void @epilogue(<4 x float> %p) !feature_set ![[EPILOGUE:[0-9]+]]
; MALLOC: define void @epilogue(<4 x float> %p) !feature_set ![[EPILOGUE_M:[0-9]+]]
define void @epilogue(<4 x float> %p) {
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
  ret void
}

; CHECK: define void @vertex_index() !feature_set ![[VERTEX:[0-9]+]]
define void @vertex_index() {
  %i = call i32 @llvm.sarvoth.get.vertex.index()
  ret void
}

; Derivatives and convergent texture lookups count as barriers.
; CHECK: define void @texture_conv(float %x) !feature_set ![[BARRIER:[0-9]+]]
define void @texture_conv(float %x) {
  %t = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.conv.v4f32(float %x, float %x, i32 21520, i32 0, i32 0)
  ret void
}

; CHECK: define void @var_tex_conv() !feature_set ![[BARRIER]]
define void @var_tex_conv() {
  %t = call <4 x half> @llvm.sarvoth.var.tex.conv.v4f16(i32 0, i32 0, i64 21520)
  ret void
}

; CHECK: define void @dual_tex(float %x) !feature_set ![[BARRIER]]
define void @dual_tex(float %x) {
  %t = call { <4 x half>, <4 x float> } @llvm.sarvoth.dual.tex.frag.v4f16.v4f32(float %x, float %x, i32 0, i64 0)
  ret void
}

; CHECK: define void @derivative(float %x) !feature_set ![[BARRIER]]
define void @derivative(float %x) {
  %d = call float @llvm.sarvoth.delta.x.fine.f32(float %x)
  ret void
}

; A tile load on a type outside the overload lists is not looked at.
; CHECK: define void @tile_loads() !feature_set ![[TILE:[0-9]+]]
define void @tile_loads() {
  %a = call <4 x float> @llvm.sarvoth.ld.tile.v4f32(i32 0, i32 0, i32 0)
  %b = call <8 x i32> @llvm.sarvoth.ld.tile.v8i32(i32 0, i32 0, i32 0)
  ret void
}

; CHECK: define void @only_wide_tile_load() !feature_set ![[NONE]]
define void @only_wide_tile_load() {
  %b = call <8 x i32> @llvm.sarvoth.ld.tile.v8i32(i32 0, i32 0, i32 0)
  ret void
}

; CHECK: define void @depth_and_stencil(float %z) !feature_set ![[DEPTH:[0-9]+]]
define void @depth_and_stencil(float %z) {
  call void @llvm.sarvoth.st.tile.depth.f32(float %z, i32 0, i32 0, i32 0)
  call void @llvm.sarvoth.zs.emit(float %z, i8 0)
  call void @llvm.sarvoth.discard(i1 true)
  %xy = call <2 x i16> @llvm.sarvoth.get.fragment.xy()
  ret void
}

; CHECK: define void @prints(i8 addrspace(2)* %f) !feature_set ![[PRINTF:[0-9]+]]
define void @prints(i8 addrspace(2)* %f) {
  %n = call i32 (i8 addrspace(2)*, ...) @_Z6printfPU3AS2Kcz(i8 addrspace(2)* %f)
  ret void
}

; Bits written before are recomputed from zero.
; CHECK: define void @stale() !feature_set ![[NONE]]
define void @stale() !feature_set !100 {
  ret void
}

attributes #0 = { readonly }

!opencl.kernels = !{!0, !1, !2, !3, !4, !5, !6, !7, !8, !9}
!vertex.shaders = !{!10, !11}
!fragment.shaders = !{!20, !21, !22, !23, !24, !25, !26, !27}
!0 = !{void ()* @id_1}
!1 = !{void (i32)* @id_variable}
!2 = !{void ()* @id_5}
!3 = !{void ()* @workgroup_2}
!4 = !{void (i32*)* @private_store}
!5 = !{void (i32 addrspace(1)*)* @atomic_add}
!6 = !{void (i32 addrspace(1)*)* @read_only_store}
!7 = !{void (i8 addrspace(2)*)* @prints}
!8 = !{void ()* @stale}
!9 = !{void ()* @only_wide_tile_load}
!10 = !{void (<4 x float>)* @epilogue}
!11 = !{void ()* @vertex_index}
!20 = !{void (float)* @attribute_store}
!21 = !{void (float)* @primary_attribute_store}
!22 = !{void (float)* @texture_conv}
!23 = !{void ()* @var_tex_conv}
!24 = !{void (float)* @dual_tex}
!25 = !{void (float)* @derivative}
!26 = !{void ()* @tile_loads}
!27 = !{void (float)* @depth_and_stencil}
!100 = !{i32 255}

; CHECK-DAG: ![[ID_1]] = !{i32 4}
; CHECK-DAG: ![[ID_ALL]] = !{i32 14}
; CHECK-DAG: ![[NONE]] = !{i32 0}
; CHECK-DAG: ![[WG_2]] = !{i32 33554432}
; CHECK-DAG: ![[SIDE]] = !{i32 32768}
; NOMALLOC-DAG: ![[EPILOGUE]] = !{i32 4194320}
; MALLOC-DAG: ![[EPILOGUE_M]] = !{i32 134217728}
; CHECK-DAG: ![[VERTEX]] = !{i32 4194304}
; CHECK-DAG: ![[BARRIER]] = !{i32 8192}
; CHECK-DAG: ![[TILE]] = !{i32 65536}
; CHECK-DAG: ![[DEPTH]] = !{i32 3162113}
; CHECK-DAG: ![[PRINTF]] = !{i32 67108864}

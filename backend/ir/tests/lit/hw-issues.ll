; Hardware workarounds on a core with all four (tQAx: 4 lanes) and on one
; with none but 8 lanes (tLUx), where only loads with a lane-varying index
; are serialised.
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tQAx.r0p0 -SarvothHWIssues -verify -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,QAX
; RUN: %opt -enable-new-pm=0 -sarvoth-test-target -sarvoth-test-cpu=tLUx.r0p0 -SarvothHWIssues -verify -S %s \
; RUN:   | FileCheck %s --check-prefixes=CHECK,LUX
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare float @llvm.sarvoth.ld.attr.f32(i32, i32, i32)
declare i32 @llvm.sarvoth.ld.var.flat.i32(i64, i32)
declare i32 @llvm.sarvoth.get.attribute.index(metadata)
declare i32 @llvm.sarvoth.ld.uattr.i32(i32, i32, i32)
declare <2 x i32> @llvm.sarvoth.ld.uattr.v2i32(i32, i32, i32)
declare i32 @llvm.sarvoth.ld.tile.i32(i32, i32, i32)
declare void @llvm.sarvoth.discard(i1)
declare <4 x float> @llvm.sarvoth.texture.v4f32(float, float, i32, i32, i32, ...)
declare i32 @_Z6printfPU3AS2Kcz(i8 addrspace(2)*, ...)
declare void @__commit_read_pipe_lock(i8 addrspace(1)*)
declare i32 @__reserve_write_pipe_lock(i8 addrspace(1)*)

@fmt = addrspace(2) constant [3 x i8] c"%d\00"

; An index from an argument or a load varies: one guarded copy per lane,
; results chained through phis that start from zero.
; CHECK-LABEL: define float @varying_index(
; CHECK-NEXT:    %[[LANE:.*]] = call i32 @llvm.sarvoth.get.lane.id()
; CHECK-NEXT:    %[[C0:.*]] = icmp eq i32 %[[LANE]], 0
; CHECK-NEXT:    br i1 %[[C0]], label %[[T0:.*]], label %[[J0:[0-9]+]]
; CHECK:       [[T0]]:
; CHECK-NEXT:    %[[R0:.*]] = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i)
; CHECK:       [[J0]]:
; CHECK-NEXT:    %[[P0:.*]] = phi float [ %[[R0]], %[[T0]] ], [ 0.000000e+00, %0 ]
; CHECK-NEXT:    %[[C1:.*]] = icmp eq i32 %[[LANE]], 1
; CHECK:         %[[R1:.*]] = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i)
; CHECK:         phi float [ %[[R1]], %{{.*}} ], [ %[[P0]], %[[J0]] ]
; CHECK:         icmp eq i32 %[[LANE]], 3
; LUX:           icmp eq i32 %[[LANE]], 7
; CHECK:         %[[LAST:.*]] = phi float
; CHECK-NEXT:    %l = load i32
; CHECK-NEXT:    %[[LANE2:.*]] = call i32 @llvm.sarvoth.get.lane.id()
; CHECK-NEXT:    icmp eq i32 %[[LANE2]], 0
; CHECK:         call i32 @llvm.sarvoth.ld.var.flat.i32(i64 0, i32 %l)
; CHECK:         icmp eq i32 %[[LANE2]], 3
; QAX-NOT:       icmp eq i32 %[[LANE2]], 4
; LUX:           icmp eq i32 %[[LANE2]], 7
; CHECK:         %[[FLAT:.*]] = phi i32
; CHECK-NEXT:    %f = sitofp i32 %[[FLAT]] to float
; CHECK-NEXT:    %s = fadd float %[[LAST]], %f
define float @varying_index(i32 %i, i32 addrspace(1)* %p) {
  %a = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %i)
  %l = load i32, i32 addrspace(1)* %p
  %b = call i32 @llvm.sarvoth.ld.var.flat.i32(i64 0, i32 %l)
  %f = sitofp i32 %b to float
  %s = fadd float %a, %f
  ret float %s
}

; Constant indices and indices computed from uniform calls stay.
; CHECK-LABEL: define float @uniform_index(
; CHECK-NOT:     get.lane.id
; CHECK:         ret float
define float @uniform_index() {
  %a = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 3)
  %x = call i32 @llvm.sarvoth.get.attribute.index(metadata !0)
  %y = add i32 %x, 1
  %z = zext i32 %y to i64
  %w = trunc i64 %z to i32
  %b = call float @llvm.sarvoth.ld.attr.f32(i32 0, i32 0, i32 %w)
  %s = fadd float %a, %b
  ret float %s
}

; printf and the pipe locks run lane by lane; an unused result is kept in a
; stack slot, a void call needs none.
; CHECK-LABEL: define void @prints(
; QAX-NEXT:      %[[SLOT:.*]] = alloca i32, align 4
; QAX-NOT:       alloca
; QAX-COUNT-4:   call i32 {{.*}} @_Z6printfPU3AS2Kcz(
; QAX:           %[[PRINTED:.*]] = phi i32 {{.*}}
; QAX-NEXT:      store volatile i32 %[[PRINTED]], i32* %[[SLOT]], align 4
; QAX-NEXT:      %[[LANE:.*]] = call i32 @llvm.sarvoth.get.lane.id()
; QAX-COUNT-4:   call void @__commit_read_pipe_lock(
; QAX:           call i32 @llvm.sarvoth.get.lane.id()
; QAX-COUNT-4:   call i32 @__reserve_write_pipe_lock(
; QAX:           %[[K:.*]] = phi i32
; QAX-NEXT:      %u = add i32 %[[K]], 1
; LUX-NEXT:      %r = call i32 {{.*}} @_Z6printfPU3AS2Kcz(
; LUX-NEXT:      call void @__commit_read_pipe_lock(
; LUX-NEXT:      %k = call i32 @__reserve_write_pipe_lock(
; CHECK-NOT:     call
; CHECK:         ret void
define void @prints(i8 addrspace(1)* %pipe) {
  %r = call i32 (i8 addrspace(2)*, ...) @_Z6printfPU3AS2Kcz(i8 addrspace(2)* getelementptr ([3 x i8], [3 x i8] addrspace(2)* @fmt, i32 0, i32 0), i32 1)
  call void @__commit_read_pipe_lock(i8 addrspace(1)* %pipe)
  %k = call i32 @__reserve_write_pipe_lock(i8 addrspace(1)* %pipe)
  %u = add i32 %k, 1
  ret void
}

; In a discarding function, stores outside space 103 and atomics run lane by
; lane in mask mode. A compare-exchange read only through field 0 chains
; that field, of its own type; one read otherwise chains the whole result.
; CHECK-LABEL: define i64 @discards(
; QAX:           %[[LANE:.*]] = call i32 @llvm.sarvoth.get.lane.id()
; QAX-NEXT:      %[[M0:.*]] = and i32 %[[LANE]], 81923
; QAX-NEXT:      icmp eq i32 %[[M0]], 0
; QAX:           store i32 1, i32 addrspace(1)* %p
; QAX:           %[[M3:.*]] = and i32 %[[LANE]], 82691
; QAX-NEXT:      icmp eq i32 %[[M3]], 3
; QAX:           store i32 1, i32 addrspace(1)* %p
; QAX-NOT:       get.lane.id
; QAX:           store i32 2, i32 addrspace(103)* %q, align 4
; QAX-NEXT:      call i32 @llvm.sarvoth.get.lane.id()
; QAX:           %[[X0:.*]] = cmpxchg i64 addrspace(1)* %c, i64 0, i64 1 seq_cst seq_cst
; QAX-NEXT:      %[[V0:.*]] = extractvalue { i64, i1 } %[[X0]], 0
; QAX:           phi i64 [ %[[V0]], %{{.*}} ], [ 0, %{{.*}} ]
; QAX-COUNT-3:   phi i64
; QAX:           %[[Y0:.*]] = cmpxchg i32 addrspace(1)* %c32, i32 0, i32 1 seq_cst seq_cst
; QAX:           phi { i32, i1 } [ %[[Y0]], %{{.*}} ], [ zeroinitializer, %{{.*}} ]
; QAX-COUNT-2:   phi { i32, i1 }
; QAX:           %[[Y:.*]] = phi { i32, i1 }
; QAX-NEXT:      %y0 = extractvalue { i32, i1 } %[[Y]], 0
; QAX-NEXT:      %y1 = extractvalue { i32, i1 } %[[Y]], 1
; LUX-NEXT:      call void @llvm.sarvoth.discard(i1 %kill)
; LUX-NEXT:      store i32 1
; LUX-NEXT:      store i32 2
; LUX-NEXT:      %x = cmpxchg
define i64 @discards(i32 addrspace(1)* %p, i32 addrspace(103)* %q, i64 addrspace(1)* %c, i32 addrspace(1)* %c32, i1 %kill) {
  call void @llvm.sarvoth.discard(i1 %kill)
  store i32 1, i32 addrspace(1)* %p
  store i32 2, i32 addrspace(103)* %q
  %x = cmpxchg i64 addrspace(1)* %c, i64 0, i64 1 seq_cst seq_cst
  %v = extractvalue { i64, i1 } %x, 0
  %y = cmpxchg i32 addrspace(1)* %c32, i32 0, i32 1 seq_cst seq_cst
  %y0 = extractvalue { i32, i1 } %y, 0
  %y1 = extractvalue { i32, i1 } %y, 1
  %y1w = zext i1 %y1 to i64
  %y0w = zext i32 %y0 to i64
  %s = add i64 %v, %y1w
  %t = add i64 %s, %y0w
  ret i64 %t
}

; 32-bit forms of the listed loads read two elements and keep the first.
; CHECK-LABEL: define i32 @narrow_loads(
; QAX-NEXT:      %[[A:.*]] = call <2 x i32> @llvm.sarvoth.ld.uattr.v2i32(i32 0, i32 1, i32 2)
; QAX-NEXT:      %a = extractelement <2 x i32> %[[A]], i32 0
; QAX-NEXT:      %[[B:.*]] = call <2 x i32> @llvm.sarvoth.ld.tile.v2i32(i32 0, i32 1, i32 2)
; QAX-NEXT:      %b = extractelement <2 x i32> %[[B]], i32 0
; LUX-NEXT:      %a = call i32 @llvm.sarvoth.ld.uattr.i32(
; LUX-NEXT:      %b = call i32 @llvm.sarvoth.ld.tile.i32(
define i32 @narrow_loads() {
  %a = call i32 @llvm.sarvoth.ld.uattr.i32(i32 0, i32 1, i32 2)
  %b = call i32 @llvm.sarvoth.ld.tile.i32(i32 0, i32 1, i32 2)
  %s = add i32 %a, %b
  ret i32 %s
}

; Texel offsets move into the coordinates' bits (and a 3D access's third
; coordinate); the offset word keeps its top byte. A 64-bit offset word, a
; descriptor without the offset bit, and a 3D descriptor without the third
; coordinate are left alone.
; CHECK-LABEL: define <4 x float> @offsets(
; QAX-NEXT:      %[[O:.*]] = bitcast i32 %off to <4 x i8>
; QAX-NEXT:      %[[B0:.*]] = extractelement <4 x i8> %[[O]], i64 0
; QAX-NEXT:      %[[D0:.*]] = sext i8 %[[B0]] to i32
; QAX-NEXT:      %[[U:.*]] = bitcast float %u to i32
; QAX-NEXT:      %[[U1:.*]] = add i32 %[[U]], %[[D0]]
; QAX-NEXT:      %[[UF:.*]] = bitcast i32 %[[U1]] to float
; QAX-NEXT:      %[[B1:.*]] = extractelement <4 x i8> %[[O]], i64 1
; QAX-NEXT:      %[[D1:.*]] = sext i8 %[[B1]] to i32
; QAX-NEXT:      %[[V:.*]] = bitcast float %v to i32
; QAX-NEXT:      %[[V1:.*]] = add i32 %[[V]], %[[D1]]
; QAX-NEXT:      %[[VF:.*]] = bitcast i32 %[[V1]] to float
; QAX-NEXT:      %[[REST:.*]] = and i32 %off, -16777216
; QAX-NEXT:      %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %[[UF]], float %[[VF]], i32 1105920, i32 0, i32 0, i32 %[[REST]])
; QAX:           %[[B2:.*]] = extractelement <4 x i8> %{{.*}}, i64 2
; QAX-NEXT:      %[[D2:.*]] = sext i8 %[[B2]] to i32
; QAX-NEXT:      %[[W:.*]] = bitcast float %w to i32
; QAX-NEXT:      %[[W1:.*]] = add i32 %[[W]], %[[D2]]
; QAX-NEXT:      %[[REST3:.*]] = and i32 %off, -16777216
; QAX-NEXT:      %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %{{.*}}, float %{{.*}}, i32 1892352, i32 0, i32 0, i32 %[[W1]], i32 %[[REST3]])
; LUX-NEXT:      %a = call <4 x float> {{.*}}(float %u, float %v, i32 1105920, i32 0, i32 0, i32 %off)
; LUX-NEXT:      %b = call <4 x float> {{.*}}(float %u, float %v, i32 1892352, i32 0, i32 0, float %w, i32 %off)
; CHECK-NEXT:    %c = call <4 x float> {{.*}}(float %u, float %v, i32 1105920, i32 0, i32 0, i64 %wide)
; CHECK-NEXT:    %d = call <4 x float> {{.*}}(float %u, float %v, i32 1073152, i32 0, i32 0, i32 %off)
; CHECK-NEXT:    %e = call <4 x float> {{.*}}(float %u, float %v, i32 1892352, i32 0, i32 0, i32 %off)
define <4 x float> @offsets(float %u, float %v, float %w, i32 %off, i64 %wide, double %dv) {
  %a = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 1105920, i32 0, i32 0, i32 %off)
  %b = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 1892352, i32 0, i32 0, float %w, i32 %off)
  %c = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 1105920, i32 0, i32 0, i64 %wide)
  %d = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 1073152, i32 0, i32 0, i32 %off)
  %e = call <4 x float> (float, float, i32, i32, i32, ...) @llvm.sarvoth.texture.v4f32(float %u, float %v, i32 1892352, i32 0, i32 0, i32 %off)
  %s1 = fadd <4 x float> %a, %b
  %s2 = fadd <4 x float> %c, %d
  %s3 = fadd <4 x float> %s1, %s2
  %s = fadd <4 x float> %s3, %e
  ret <4 x float> %s
}

!0 = !{!"attr", i32 1, i32 0}

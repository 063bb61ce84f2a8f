; Blends become blend memory nodes on their descriptor's two uniform words,
; the viewport transform drops the components it may assume, and the
; cumulative coverage is a special-register read. The selected blend reads
; the colour from its fixed registers, the coverage and the descriptor's
; low and high words, and writes r48; the viewport store reads r61 and r62,
; which the shader starts with and no instruction defines. Every function
; passes the machine verifier.
; RUN: not %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s
; RUN: not %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - 2>/dev/null | FileCheck %s --check-prefix=MIR
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - 2>/dev/null | FileCheck %s --check-prefix=MIR

; Descriptor 5 is read from the uniform words "blend_descriptor_5", never a
; decorated name: the low word, then the high word, then the index. Blend
; nodes print without a name.
; CHECK-LABEL: === entering preprocessing: blend5 ===
; CHECK: [[C:0x[0-9a-f]+]]: v4f32,ch = CopyFromReg {{.*}}, Register:v4f32 %0
; CHECK: [[LO:0x[0-9a-f]+]]: i32 = FAU_RAM_ARG TargetExternalSymbol:i32'blend_descriptor_5', Constant:i32<1>
; CHECK: [[HI:0x[0-9a-f]+]]: i32 = FAU_RAM_ARG TargetExternalSymbol:i32'blend_descriptor_5', Constant:i32<2>
; CHECK: ch = UNKNOWN TARGET NODE<("" store (s8){{.*}})> {{0x[0-9a-f]+}}, [[C]], [[LO]], [[HI]], Constant:i32<5>{{$}}
; CHECK-LABEL: === leaving postprocessing: blend5 ===
; CHECK: PSEUDO_BLEND_v4f32_RRRR
; MIR-LABEL: name: blend5
; MIR-DAG: [[HI:%[0-9]+]]:gpregs = FMA_MOV_i32_I target-flags(.w1) &blend_descriptor_5,
; MIR-DAG: [[LO:%[0-9]+]]:gpregs = FMA_MOV_i32_I target-flags(.w0) &blend_descriptor_5,
; MIR: $q0 = COPY %0
; MIR-NEXT: ADD_BLEND_FRAG_v4f32_RRRR $q0, 0, $r60, 0, [[LO]], 0, [[HI]], 0, 0, implicit-def $r48 :: ("" store (s8)
; MIR-NOT: PSEUDO_BLEND
define void @blend5(<4 x float> %c) {
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 5)
  ret void
}

; CHECK-LABEL: === entering preprocessing: blend_d3d ===
; CHECK: [[C:0x[0-9a-f]+]]: v4f16,ch = CopyFromReg {{.*}}, Register:v4f16 %0
; CHECK: [[D:0x[0-9a-f]+]]: v4f16,ch = CopyFromReg {{.*}}, Register:v4f16 %1
; CHECK: [[LO:0x[0-9a-f]+]]: i32 = FAU_RAM_ARG TargetExternalSymbol:i32'blend_descriptor_0', Constant:i32<1>
; CHECK: [[HI:0x[0-9a-f]+]]: i32 = FAU_RAM_ARG TargetExternalSymbol:i32'blend_descriptor_0', Constant:i32<2>
; CHECK: ch = UNKNOWN TARGET NODE<{{.*}}> {{0x[0-9a-f]+}}, [[C]], [[D]], [[LO]], [[HI]], Constant:i32<0>{{$}}
; CHECK-LABEL: === leaving postprocessing: blend_d3d ===
; CHECK: PSEUDO_BLEND_D3D_v4f16_RRRRR
; MIR-LABEL: name: blend_d3d
; MIR-DAG: [[HI:%[0-9]+]]:gpregs = FMA_MOV_i32_I target-flags(.w1) &blend_descriptor_0,
; MIR-DAG: [[LO:%[0-9]+]]:gpregs = FMA_MOV_i32_I target-flags(.w0) &blend_descriptor_0,
; MIR: $d0 = COPY %0
; MIR-NEXT: $d1 = COPY %1
; MIR-NEXT: ADD_BLEND_D1_D3D_v4f16_RRRR $d0, 0, $r60, 0, [[LO]], 0, [[HI]], 0, 0, implicit-def $r48
define void @blend_d3d(<4 x half> %c, <4 x half> %d) {
  call void @llvm.sarvoth.blend.d3d.v4f16(<4 x half> %c, <4 x half> %d, i32 0)
  ret void
}

; CHECK-LABEL: === entering preprocessing: blend_d3d_3 ===
; CHECK: i32 = FAU_RAM_ARG TargetExternalSymbol:i32'blend_descriptor_7', Constant:i32<1>
; CHECK: i32 = FAU_RAM_ARG TargetExternalSymbol:i32'blend_descriptor_7', Constant:i32<2>
; CHECK: ch = UNKNOWN TARGET NODE<{{.*}}> {{(0x[0-9a-f]+, )+}}Constant:i32<7>{{$}}
; CHECK-LABEL: === leaving postprocessing: blend_d3d_3 ===
; CHECK: PSEUDO_BLEND_D3D_3_v4f32_RRRRRR
; MIR-LABEL: name: blend_d3d_3
; MIR-DAG: [[HI:%[0-9]+]]:gpregs = FMA_MOV_i32_I target-flags(.w1) &blend_descriptor_7,
; MIR-DAG: [[LO:%[0-9]+]]:gpregs = FMA_MOV_i32_I target-flags(.w0) &blend_descriptor_7,
; MIR: $q0 = COPY %0
; MIR-NEXT: $q1 = COPY %1
; MIR-NEXT: $q2 = COPY %2
; MIR-NEXT: ADD_BLEND_Q1_Q2_D3D_v4f32_RRRR $q0, 0, $r60, 0, [[LO]], 0, [[HI]], 0, 0, implicit-def $r48
define void @blend_d3d_3(<4 x float> %c, <4 x float> %d, <4 x float> %e) {
  call void @llvm.sarvoth.blend.d3d.3.v4f32(<4 x float> %c, <4 x float> %d, <4 x float> %e, i32 7)
  ret void
}

; An index outside the eight descriptors, or one that is not a constant, is
; refused and the blend dropped.
; CHECK: error: blend8: llvm.sarvoth.blend: blend descriptor 8 outside 0 to 7
; CHECK-LABEL: === entering preprocessing: blend8 ===
; CHECK-NOT: FAU_RAM_ARG
; CHECK: ch = Ret
define void @blend8(<4 x float> %c) {
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 8)
  ret void
}

; CHECK: error: blendvar: llvm.sarvoth.blend: operand 3 must be a constant
; CHECK-LABEL: === entering preprocessing: blendvar ===
define void @blendvar(<4 x float> %c, i32 %i) {
  call void @llvm.sarvoth.blend.v4f32(<4 x float> %c, i32 %i)
  ret void
}

; The position (x, y, 0.0, 1.0): only x and y, the two-element form.
; CHECK-LABEL: === entering preprocessing: viewport_xy ===
; CHECK: v2f32 = INSERT_REGISTER undef:v2f32, {{0x[0-9a-f]+}}, TargetConstant:i32<1>
; CHECK: [[P:0x[0-9a-f]+]]: v2f32 = INSERT_REGISTER {{0x[0-9a-f]+}}, {{0x[0-9a-f]+}}, TargetConstant:i32<3>
; CHECK: ch = VIEWPORT_TRANSFORM_NORMAL {{0x[0-9a-f]+}}, [[P]]{{$}}
; CHECK-LABEL: === leaving postprocessing: viewport_xy ===
; CHECK: ch = PSEUDO_VIEWPORT_TRANSFORM_STCVT_Z0W1_R
; MIR-LABEL: name: viewport_xy
; MIR-NOT: liveins: {{.*}}$r6{{[12]}}
; MIR: $d0 = COPY
; MIR-NEXT: FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R $r0, 0, 0, implicit $d0, implicit killed $r61, implicit killed $r62
define void @viewport_xy(float %x, float %y) {
  %a = insertelement <4 x float> undef, float %x, i32 0
  %b = insertelement <4 x float> %a, float %y, i32 1
  %c = insertelement <4 x float> %b, float 0.0, i32 2
  %d = insertelement <4 x float> %c, float 1.0, i32 3
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %d, i32 0)
  ret void
}

; (x, y, z, 1.0) with z not the constant 0.0: three elements as register
; parts 0 to 2.
; CHECK-LABEL: === entering preprocessing: viewport_xyz ===
; CHECK: v3f32 = INSERT_REGISTER undef:v3f32, {{0x[0-9a-f]+}}, TargetConstant:i32<1>
; CHECK: v3f32 = INSERT_REGISTER {{0x[0-9a-f]+}}, {{0x[0-9a-f]+}}, TargetConstant:i32<3>
; CHECK: [[P:0x[0-9a-f]+]]: v3f32 = INSERT_REGISTER {{0x[0-9a-f]+}}, {{0x[0-9a-f]+}}, TargetConstant:i32<4>
; CHECK: ch = VIEWPORT_TRANSFORM_NORMAL {{0x[0-9a-f]+}}, [[P]]{{$}}
; CHECK-LABEL: === leaving postprocessing: viewport_xyz ===
; CHECK: ch = PSEUDO_VIEWPORT_TRANSFORM_STCVT_W1_R
; MIR-LABEL: name: viewport_xyz
; MIR: $p0 = COPY
; MIR-NEXT: FMA_VIEWPORT_TRANSFORM_STCVT_W1_R $r0, 0, 0, implicit $p0, implicit killed $r61, implicit killed $r62
define void @viewport_xyz(float %x, float %y, float %z) {
  %a = insertelement <4 x float> undef, float %x, i32 0
  %b = insertelement <4 x float> %a, float %y, i32 1
  %c = insertelement <4 x float> %b, float %z, i32 2
  %d = insertelement <4 x float> %c, float 1.0, i32 3
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %d, i32 0)
  ret void
}

; w held in a register keeps all four elements, z = 0.0 among them.
; CHECK-LABEL: === entering preprocessing: viewport_w ===
; CHECK: [[P:0x[0-9a-f]+]]: v4f32 = INSERT_REGISTER {{0x[0-9a-f]+}}, {{0x[0-9a-f]+}}, TargetConstant:i32<6>
; CHECK: ch = VIEWPORT_TRANSFORM_NORMAL {{0x[0-9a-f]+}}, [[P]]{{$}}
; CHECK-LABEL: === leaving postprocessing: viewport_w ===
; CHECK: ch = PSEUDO_VIEWPORT_TRANSFORM_STCVT_R
; MIR-LABEL: name: viewport_w
; MIR: $q0 = COPY
; MIR-NEXT: FMA_VIEWPORT_TRANSFORM_STCVT_R $r0, 0, 0, implicit $q0, implicit killed $r61, implicit killed $r62
define void @viewport_w(float %x, float %y, float %w) {
  %a = insertelement <4 x float> undef, float %x, i32 0
  %b = insertelement <4 x float> %a, float %y, i32 1
  %c = insertelement <4 x float> %b, float 0.0, i32 2
  %d = insertelement <4 x float> %c, float %w, i32 3
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %d, i32 0)
  ret void
}

; CHECK-LABEL: === entering preprocessing: viewport_vector ===
; CHECK: [[P:0x[0-9a-f]+]]: v4f32,ch = CopyFromReg
; CHECK: ch = VIEWPORT_TRANSFORM_NORMAL {{0x[0-9a-f]+}}, [[P]]{{$}}
define void @viewport_vector(<4 x float> %p) {
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
  ret void
}

; A store in a later block reads r61 and r62 there as well: nothing brings
; them in as live-ins, and the function still verifies.
; MIR-LABEL: name: viewport_later
; MIR: bb.1.store:
; MIR-NOT: liveins: {{.*}}$r6{{[12]}}
; MIR: FMA_VIEWPORT_TRANSFORM_STCVT_R $r0, 0, 0, implicit $q0, implicit killed $r61, implicit killed $r62
define void @viewport_later(<4 x float> %p, i1 %c) {
  br i1 %c, label %store, label %done
store:
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
  br label %done
done:
  ret void
}

; The cumulative coverage with no fragment test before it: the special
; register of kind 3 (r60) as a live-in.
; MIR-LABEL: name: coverage
; MIR: COPY $r60
define void @coverage(i32 addrspace(1)* %p) {
  %c = call i32 @llvm.sarvoth.get.cumulative.coverage()
  store i32 %c, i32 addrspace(1)* %p
  ret void
}

declare void @llvm.sarvoth.blend.v4f32(<4 x float>, i32)
declare void @llvm.sarvoth.blend.d3d.v4f16(<4 x half>, <4 x half>, i32)
declare void @llvm.sarvoth.blend.d3d.3.v4f32(<4 x float>, <4 x float>, <4 x float>, i32)
declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)
declare i32 @llvm.sarvoth.get.cumulative.coverage() readonly

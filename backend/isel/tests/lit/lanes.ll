; Cross-lane operations. With the derivative instructions (tQAx) a
; derivative stays the intrinsic; without them it is the difference of two
; cross-lane reads: CLPER on tWOx, the subgroup form with {zero, subgroup4}
; on tXEx, whose lane-mask instructions also give the lane permute and the
; write mask their subgroup words. The operand is the dst_mod word shifted
; left by 4; in the word, the subgroup size (1 subgroup2, 2 subgroup4,
; 3 subgroup8) is bits 6-7, the lane operation (1 xor, 2 rotate, 3 shift)
; bits 8-9 and the inactive-lane result (0 zero, 2 i1, ...) bits 10-13.
; RUN: not %llc -march=sarvoth -mcpu=tQAx -stop-after=finalize-isel -verify-machineinstrs -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s --check-prefixes=CHECK,QA
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -stop-after=finalize-isel -verify-machineinstrs -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s --check-prefixes=CHECK,WO
; RUN: not %llc -march=sarvoth -mcpu=tXEx -stop-after=finalize-isel -verify-machineinstrs -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s --check-prefixes=CHECK,XE
; The selected instructions:
; RUN: not %llc -march=sarvoth -mcpu=tQAx -stop-after=finalize-isel -verify-machineinstrs %s -o - 2>/dev/null | FileCheck %s --check-prefixes=MIR,MIR-QA
; RUN: not %llc -march=sarvoth -mcpu=tWOx.r0p1 -stop-after=finalize-isel -verify-machineinstrs %s -o - 2>/dev/null | FileCheck %s --check-prefixes=MIR,MIR-WO
; RUN: not %llc -march=sarvoth -mcpu=tXEx -stop-after=finalize-isel -verify-machineinstrs %s -o - 2>/dev/null | FileCheck %s --check-prefixes=MIR,MIR-XE

; A coarse x-derivative reads lanes 1 and 0.
; CHECK-LABEL: === entering preprocessing: coarse_x ===
; CHECK: [[X:0x[0-9a-f]+]]: f32,ch = CopyFromReg {{.*}}, Register:f32 %0
; QA: f32 = llvm.sarvoth.delta.x.coarse {{.*}}, [[X]]{{$}}
; QA-NOT: CLPER
; WO-DAG: f32 = CLPER [[X]], Constant:i32<1>{{$}}
; WO-DAG: f32 = CLPER [[X]], Constant:i32<0>{{$}}
; XE-DAG: f32 = CLPER_SUBGROUP [[X]], Constant:i32<1>, Constant:i64<2048>{{$}}
; XE-DAG: f32 = CLPER_SUBGROUP [[X]], Constant:i32<0>, Constant:i64<2048>{{$}}
; CHECK-LABEL: === leaving postprocessing: coarse_x ===
define void @coarse_x(float %x, float addrspace(1)* %p) {
  %r = call float @llvm.sarvoth.delta.x.coarse.f32(float %x)
  store float %r, float addrspace(1)* %p
  ret void
}

; A fine x-derivative reads lane OR 1 and lane AND NOT 1 of the quad: in
; quad lane 3, lanes 3 and 2. With wide warps the lane is taken within its
; quad first (the two ANDs fold into one).
; CHECK-LABEL: === entering preprocessing: fine_x ===
; WO: [[L:0x[0-9a-f]+]]: i32 = FAU_RAM_ARG TargetExternalSymbol:i32'lane_id', Constant:i32<1>
; WO-DAG: [[HI:0x[0-9a-f]+]]: i32 = or [[L]], Constant:i32<1>
; WO-DAG: [[LO:0x[0-9a-f]+]]: i32 = and [[L]], Constant:i32<-2>
; WO-DAG: f32 = CLPER {{0x[0-9a-f]+}}, [[HI]]
; WO-DAG: f32 = CLPER {{0x[0-9a-f]+}}, [[LO]]
; XE: [[L:0x[0-9a-f]+]]: i32 = FAU_RAM_ARG TargetExternalSymbol:i32'lane_id', Constant:i32<1>
; XE-DAG: [[Q:0x[0-9a-f]+]]: i32 = and [[L]], Constant:i32<3>
; XE-DAG: [[HI:0x[0-9a-f]+]]: i32 = or [[Q]], Constant:i32<1>
; XE-DAG: [[LO:0x[0-9a-f]+]]: i32 = and [[L]], Constant:i32<2>
; XE-DAG: f32 = CLPER_SUBGROUP {{0x[0-9a-f]+}}, [[HI]], Constant:i64<2048>
; XE-DAG: f32 = CLPER_SUBGROUP {{0x[0-9a-f]+}}, [[LO]], Constant:i64<2048>
; CHECK-LABEL: === leaving postprocessing: fine_x ===
define void @fine_x(float %x, float addrspace(1)* %p) {
  %r = call float @llvm.sarvoth.delta.x.fine.f32(float %x)
  store float %r, float addrspace(1)* %p
  ret void
}

; A half-float y-derivative reads its operand as f32 bits, lanes OR 2 and
; AND NOT 2, and views both reads as half floats before the subtraction.
; CHECK-LABEL: === entering preprocessing: fine_y_half ===
; WO: [[X:0x[0-9a-f]+]]: f32 = PROPAGATE_REGISTER
; WO-DAG: [[HI:0x[0-9a-f]+]]: i32 = or {{0x[0-9a-f]+}}, Constant:i32<2>
; WO-DAG: [[LO:0x[0-9a-f]+]]: i32 = and {{0x[0-9a-f]+}}, Constant:i32<-3>
; WO-DAG: [[V1:0x[0-9a-f]+]]: f32 = CLPER [[X]], [[HI]]
; WO-DAG: [[V0:0x[0-9a-f]+]]: f32 = CLPER [[X]], [[LO]]
; WO-DAG: f16 = PROPAGATE_REGISTER [[V1]]
; WO-DAG: f16 = PROPAGATE_REGISTER [[V0]]
; CHECK-LABEL: === leaving postprocessing: fine_y_half ===
define void @fine_y_half(half %x, half addrspace(1)* %p) {
  %r = call half @llvm.sarvoth.delta.y.fine.f16(half %x)
  store half %r, half addrspace(1)* %p
  ret void
}

; Flags 0x23: lane operation shift (bits 0-1 = 3), subgroup2 (bits 2-3 = 0),
; inactive lanes i1 (bits 4-7 = 2): 46080 is (1 << 6 | 3 << 8 | 2 << 10) << 4.
; Without the lane-mask instructions the flags are not used.
; CHECK-LABEL: === entering preprocessing: clper ===
; CHECK: [[X:0x[0-9a-f]+]]: i32,ch = CopyFromReg {{.*}}, Register:i32 %0
; CHECK: [[L:0x[0-9a-f]+]]: i32,ch = CopyFromReg {{.*}}, Register:i32 %1
; QA: i32 = CLPER [[X]], [[L]]{{$}}
; WO: i32 = CLPER [[X]], [[L]]{{$}}
; XE: i32 = CLPER_SUBGROUP [[X]], [[L]], Constant:i64<46080>{{$}}
; MIR-LABEL: name: clper
; MIR-QA: ADD_CLPER_i32_RR %0, {{[0-9]+}}, %1, {{[0-9]+}}, {{[0-9]+$}}
; MIR-WO: ADD_CLPER_i32_RR %0, {{[0-9]+}}, %1, {{[0-9]+}}, {{[0-9]+$}}
; MIR-XE: ADD_CLPER_SUBGROUP_i32_RR %0, {{[0-9]+}}, %1, {{[0-9]+}}, 46080{{$}}
define void @clper(i32 %x, i32 %l, i32 addrspace(1)* %p) {
  %r = call i32 @llvm.sarvoth.clper.i32(i32 %x, i32 %l, i32 35)
  store i32 %r, i32 addrspace(1)* %p
  ret void
}

; Flags 6: the mask value 1 (bit 2) and subgroup8 (bits 0-1 = 2): 3 << 6 << 4.
; CHECK-LABEL: === entering preprocessing: wmask ===
; QA: i32 = WMASK {{0x[0-9a-f]+}}, Constant:i32<1>{{$}}
; WO: i32 = WMASK {{0x[0-9a-f]+}}, Constant:i32<1>{{$}}
; XE: i32 = WMASK_SUBGROUP {{0x[0-9a-f]+}}, Constant:i32<1>, Constant:i64<3072>{{$}}
; MIR-LABEL: name: wmask
; MIR-QA: ADD_WMASK_RI %0, {{[0-9]+}}, 1, {{[0-9]+}}, {{[0-9]+$}}
; MIR-WO: ADD_WMASK_RI %0, {{[0-9]+}}, 1, {{[0-9]+}}, {{[0-9]+$}}
; MIR-XE: ADD_WMASK_SUBGROUP_RI %0, {{[0-9]+}}, 1, {{[0-9]+}}, 3072{{$}}
define void @wmask(i32 %x, i32 addrspace(1)* %p) {
  %r = call i32 @llvm.sarvoth.wmask(i32 %x, i32 6)
  store i32 %r, i32 addrspace(1)* %p
  ret void
}

; Flag bit 2 clear: the mask value 0; subgroup2.
; CHECK-LABEL: === entering preprocessing: wmask_clear ===
; WO: i32 = WMASK {{0x[0-9a-f]+}}, Constant:i32<0>{{$}}
; XE: i32 = WMASK_SUBGROUP {{0x[0-9a-f]+}}, Constant:i32<0>, Constant:i64<1024>{{$}}
define void @wmask_clear(i32 %x, i32 addrspace(1)* %p) {
  %r = call i32 @llvm.sarvoth.wmask(i32 %x, i32 0)
  store i32 %r, i32 addrspace(1)* %p
  ret void
}

; The YUV transform at byte offset 0 (the uniform allocation's) reads the
; low and high words of slots 0 and 1 as half-float pairs.
; MIR-LABEL: name: yuv
; MIR-DAG: FMA_MOV_i32_I target-flags(.w0) &u0,
; MIR-DAG: FMA_MOV_i32_I target-flags(.w1) &u0,
; MIR-DAG: FMA_MOV_i32_I target-flags(.w0) &u1,
; MIR-DAG: FMA_MOV_i32_I target-flags(.w1) &u1,
; MIR: gp64regs = SEQ_YUV_FAST_TRANSFORM_RRRRR %0,
define void @yuv(<4 x half> %x, <4 x half> addrspace(1)* %p) {
  %s = call i32 @llvm.sarvoth.get.sampler.index(metadata !1)
  %r = call <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half> %x, i32 %s)
  store <4 x half> %r, <4 x half> addrspace(1)* %p
  ret void
}

; Bad operands name the intrinsic.
; CHECK-DAG: error: flags: llvm.sarvoth.wmask: operand 2 must be a constant
; CHECK-DAG: error: flags: llvm.sarvoth.wmask: flags 8 outside 0 to 7
; XE-DAG: error: flags: llvm.sarvoth.clper: operand 3 must be a constant
; XE-DAG: error: flags: llvm.sarvoth.clper: flags 256 outside 0 to 255
; WO: error: wide: llvm.sarvoth.delta.x.fine: takes and gives a value of at most 32 bits
; XE: error: wide: llvm.sarvoth.delta.x.fine: takes and gives a value of at most 32 bits
define void @flags(i32 %x, i32 %f, i32 addrspace(1)* %p) {
  %a = call i32 @llvm.sarvoth.wmask(i32 %x, i32 %f)
  store volatile i32 %a, i32 addrspace(1)* %p
  %b = call i32 @llvm.sarvoth.wmask(i32 %x, i32 8)
  store volatile i32 %b, i32 addrspace(1)* %p
  %c = call i32 @llvm.sarvoth.clper.i32(i32 %x, i32 %x, i32 %f)
  store volatile i32 %c, i32 addrspace(1)* %p
  %d = call i32 @llvm.sarvoth.clper.i32(i32 %x, i32 %x, i32 256)
  store volatile i32 %d, i32 addrspace(1)* %p
  ret void
}
define void @wide(double %x, double addrspace(1)* %p) {
  %r = call double @llvm.sarvoth.delta.x.fine.f64(double %x)
  store double %r, double addrspace(1)* %p
  ret void
}

declare float @llvm.sarvoth.delta.x.coarse.f32(float) convergent readnone
declare float @llvm.sarvoth.delta.x.fine.f32(float) convergent readnone
declare double @llvm.sarvoth.delta.x.fine.f64(double) convergent readnone
declare half @llvm.sarvoth.delta.y.fine.f16(half) convergent readnone
declare i32 @llvm.sarvoth.clper.i32(i32, i32, i32) convergent readnone
declare i32 @llvm.sarvoth.wmask(i32, i32) convergent readnone
declare <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half>, i32) readnone
declare i32 @llvm.sarvoth.get.sampler.index(metadata) readnone

!symbols = !{!1}
!1 = !{!"yuv0"}

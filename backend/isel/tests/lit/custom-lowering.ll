; The custom lowering of generic nodes: integer vectors of several registers
; are added register by register, each 32-bit result inserted at its part; a
; 32-bit multiply-high is the high register of the 64-bit product; the
; absolute value of four halves is two absolute values of a pair; a compare
; of 16-bit values into a 32-bit result compares in 16 bits and widens. The
; DAG entering selection shows the nodes (sub-register indices by number),
; the selected functions their parts by name.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2>&1 \
; RUN:   | FileCheck --check-prefix=DAG %s

; DAG-LABEL:    === entering preprocessing: add_v8i16 ===
; DAG-COUNT-4:  v2i16 = add
; DAG-NOT:      i16 = add
; DAG-LABEL:    === leaving postprocessing: add_v8i16 ===
; CHECK-LABEL:  name: add_v8i16
; CHECK-DAG:    %[[X0:[0-9]+]]:gpregs = COPY %0.subreg_0
; CHECK-DAG:    %[[A0:[0-9]+]]:gpregs = FMA_IADD_v2i16_RR killed %[[X0]],
; CHECK-DAG:    INSERT_SUBREG %{{[0-9]+}}, killed %[[A0]], %subreg.subreg_0
; CHECK-DAG:    %[[X1:[0-9]+]]:gpregs = COPY %0.subreg_1
; CHECK-DAG:    %[[A1:[0-9]+]]:gpregs = FMA_IADD_v2i16_RR killed %[[X1]],
; CHECK-DAG:    INSERT_SUBREG %{{[0-9]+}}, killed %[[A1]], %subreg.subreg_1
; CHECK-DAG:    %[[X2:[0-9]+]]:gpregs = COPY %0.subreg_2
; CHECK-DAG:    %[[A2:[0-9]+]]:gpregs = FMA_IADD_v2i16_RR killed %[[X2]],
; CHECK-DAG:    INSERT_SUBREG %{{[0-9]+}}, killed %[[A2]], %subreg.subreg_2
; CHECK-DAG:    %[[X3:[0-9]+]]:gpregs = COPY %0.subreg_3
; CHECK-DAG:    %[[A3:[0-9]+]]:gpregs = FMA_IADD_v2i16_RR killed %[[X3]],
; CHECK-DAG:    INSERT_SUBREG %{{[0-9]+}}, killed %[[A3]], %subreg.subreg_3
; CHECK:        PSEUDO_RET
define <8 x i16> @add_v8i16(<8 x i16> %a, <8 x i16> %b) {
  %r = add <8 x i16> %a, %b
  ret <8 x i16> %r
}

; The third element of a three-element vector is a piece of its own.
; DAG-LABEL:    === entering preprocessing: add_v3i16 ===
; DAG-DAG:      v2i16 = add
; DAG-DAG:      i16 = add
; DAG-LABEL:    === leaving postprocessing: add_v3i16 ===
; CHECK-LABEL:  name: add_v3i16
; CHECK-COUNT-2: FMA_IADD_v2i16_RR
; CHECK:        PSEUDO_RET
define <3 x i16> @add_v3i16(<3 x i16> %a, <3 x i16> %b) {
  %r = add <3 x i16> %a, %b
  ret <3 x i16> %r
}

; DAG-LABEL:    === entering preprocessing: mulhu_i32 ===
; DAG:          [[P:0x[0-9a-f]+]]: i64 = mul
; DAG:          i32 = EXTRACT_REGISTER [[P]], TargetConstant:i32<[[#SUB1:]]>
; DAG-LABEL:    === leaving postprocessing: mulhu_i32 ===
; CHECK-LABEL:  name: mulhu_i32
; CHECK:        %[[PRODUCT:[0-9]+]]:gp64regs = {{FMA|PSEUDO}}_IMUL_i64_RR
; CHECK:        COPY %[[PRODUCT]].subreg_1
define i32 @mulhu_i32(i32 %a, i32 %b) {
  %x = zext i32 %a to i64
  %y = zext i32 %b to i64
  %p = mul i64 %x, %y
  %h = lshr i64 %p, 32
  %r = trunc i64 %h to i32
  ret i32 %r
}

; DAG-LABEL:    === entering preprocessing: fabs_v4f16 ===
; DAG-COUNT-2:  v2f16 = in:ABS
; DAG-LABEL:    === leaving postprocessing: fabs_v4f16 ===
; CHECK-LABEL:  name: fabs_v4f16
; CHECK:        COPY %0.subreg_0
; CHECK:        FMA_AND_i32_RI killed %{{[0-9]+}}, {{[0-9]+}}, 2147450879,
; CHECK:        COPY %0.subreg_1
; CHECK:        FMA_AND_i32_RI killed %{{[0-9]+}}, {{[0-9]+}}, 2147450879,
; CHECK-NOT:    FMA_AND
; CHECK:        PSEUDO_RET
define <4 x half> @fabs_v4f16(<4 x half> %a) {
  %r = call <4 x half> @llvm.fabs.v4f16(<4 x half> %a)
  ret <4 x half> %r
}

; A pair of halves keeps one absolute value.
; DAG-LABEL:    === entering preprocessing: fabs_v2f16 ===
; DAG-COUNT-1:  v2f16 = in:ABS
; DAG-NOT:      in:ABS
; DAG-LABEL:    === leaving postprocessing: fabs_v2f16 ===
define <2 x half> @fabs_v2f16(<2 x half> %a) {
  %r = call <2 x half> @llvm.fabs.v2f16(<2 x half> %a)
  ret <2 x half> %r
}

; A double on its own: the sign bit of its high register, cleared or
; flipped (its modifier node has no instruction of its own).
; CHECK-LABEL:  name: fabs_f64
; CHECK:        %[[HIGH:[0-9]+]]:gpregs = COPY %0.subreg_1
; CHECK:        %[[CLEARED:[0-9]+]]:gpregs = FMA_AND_i32_RI killed %[[HIGH]], {{[0-9]+}}, 2147483647,
; CHECK:        INSERT_SUBREG %0, killed %[[CLEARED]], %subreg.subreg_1
define double @fabs_f64(double %a) {
  %r = call double @llvm.fabs.f64(double %a)
  ret double %r
}
; CHECK-LABEL:  name: fneg_f64
; CHECK:        %[[HIGH:[0-9]+]]:gpregs = COPY %0.subreg_1
; CHECK:        %[[FLIPPED:[0-9]+]]:gpregs = FMA_XOR_i32_RI killed %[[HIGH]], {{[0-9]+}}, -2147483648,
; CHECK:        INSERT_SUBREG %0, killed %[[FLIPPED]], %subreg.subreg_1
define double @fneg_f64(double %a) {
  %r = fneg double %a
  ret double %r
}

; DAG-LABEL:    === entering preprocessing: setcc_i16 ===
; DAG:          [[C:0x[0-9a-f]+]]: i16 = setcc {{.*}}, setult:ch
; DAG:          i32 = zero_extend [[C]]
; DAG-LABEL:    === leaving postprocessing: setcc_i16 ===
; CHECK-LABEL:  name: setcc_i16
; CHECK:        FMA_ICMP_u32_RR
; CHECK:        PSEUDO_RET
define i32 @setcc_i16(i16 %a, i16 %b) {
  %c = icmp ult i16 %a, %b
  %r = zext i1 %c to i32
  ret i32 %r
}

; A compare of 32-bit values into a 32-bit result stays as it is.
; DAG-LABEL:    === entering preprocessing: setcc_i32 ===
; DAG:          i32 = setcc {{.*}}, setult:ch
; DAG-NOT:      zero_extend
; DAG-LABEL:    === leaving postprocessing: setcc_i32 ===
define i32 @setcc_i32(i32 %a, i32 %b) {
  %c = icmp ult i32 %a, %b
  %r = zext i1 %c to i32
  ret i32 %r
}

; A stack allocation of a run-time size in an ordinary function: the stack
; (aligned to 128) is rounded up to 256 before the size is added.
; CHECK-LABEL:  name: dynamic_alloca
; CHECK:        C_CALL_SETUP_i32 0, 0
; CHECK:        %[[SP:[0-9]+]]:gpregs = COPY $r52
; CHECK:        %[[UP:[0-9]+]]:gpregs = FMA_IADD_i32_RI %[[SP]], {{[0-9]+}}, 255,
; CHECK:        %[[ADDRESS:[0-9]+]]:gpregs = FMA_AND_i32_RI killed %[[UP]], {{[0-9]+}}, -256,
; CHECK:        %[[NEW:[0-9]+]]:gpregs = FMA_IADD_i32_RR %[[ADDRESS]],
; CHECK:        $r52 = COPY %[[NEW]]
; CHECK:        C_CALL_DESTROY_i32 0, 0
; CHECK:        ADD_STORE_i32_RRR %[[ADDRESS]],
define void @dynamic_alloca(i32 %n, i32 addrspace(1)* %q) {
  %p = alloca i32, i32 %n, align 256
  %i = ptrtoint i32* %p to i32
  store i32 %i, i32 addrspace(1)* %q
  ret void
}

declare <4 x half> @llvm.fabs.v4f16(<4 x half>)
declare <2 x half> @llvm.fabs.v2f16(<2 x half>)
declare double @llvm.fabs.f64(double)

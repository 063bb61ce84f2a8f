; Arithmetic of two registers selects the FMA unit's instruction of the type,
; every modifier operand the defaults placeholder (0x40000000).
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx.r0p0 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: fadd_f32
; CHECK: %[[R:[0-9]+]]:gpregs = FMA_FADD_f32_RR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 1073741824
; CHECK: PSEUDO_RET 1073741824
define float @fadd_f32(float %a, float %b) {
  %r = fadd float %a, %b
  ret float %r
}

; No core adds a lone half float: it is the low lane of the packed
; addition, both from registers (the halves of the float arguments) and
; from memory.
; CHECK-LABEL: name: fadd_f16
; CHECK-DAG: [[A:%[0-9]+]]:gpregs = FMA_V2F32_TO_V2F16_RR %0, 1073741824, %0,
; CHECK-DAG: [[B:%[0-9]+]]:gpregs = FMA_V2F32_TO_V2F16_RR %1, 1073741824, %1,
; CHECK: FMA_FADD_v2f16_RR killed [[A]], 1073741824, killed [[B]], 1073741824, 1073741824
define half @fadd_f16(half %a, half %b) {
  %r = fadd half %a, %b
  ret half %r
}
; CHECK-LABEL: name: fadd_f16_memory
; CHECK: [[B:%[0-9]+]]:gpregs = ADD_LOAD_i16_RR {{.*}} :: (load (s16) from %ir.q
; CHECK: [[A:%[0-9]+]]:gpregs = ADD_LOAD_i16_RR {{.*}} :: (load (s16) from %ir.p
; CHECK-NEXT: [[S:%[0-9]+]]:gpregs = FMA_FADD_v2f16_RR killed [[A]], 1073741824, killed [[B]], 1073741824, 1073741824
; CHECK-NEXT: ADD_STORE_i16_RRR killed [[S]],
define void @fadd_f16_memory(half addrspace(1)* %p) {
  %q = getelementptr half, half addrspace(1)* %p, i64 1
  %a = load half, half addrspace(1)* %p
  %b = load half, half addrspace(1)* %q
  %r = fadd half %a, %b
  store half %r, half addrspace(1)* %p
  ret void
}

; CHECK-LABEL: name: add_i32
; CHECK: FMA_IADD_i32_RR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 1073741824
define i32 @add_i32(i32 %a, i32 %b) {
  %r = add i32 %a, %b
  ret i32 %r
}

; CHECK-LABEL: name: add_v2i16
; CHECK: FMA_IADD_v2i16_RR
define <2 x i16> @add_v2i16(<2 x i16> %a, <2 x i16> %b) {
  %r = add <2 x i16> %a, %b
  ret <2 x i16> %r
}

; CHECK-LABEL: name: fma_f64
; CHECK: gp64regs = FMA_FMA_f64_RRR %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 1073741824
define double @fma_f64(double %a, double %b, double %c) {
  %r = call double @llvm.fma.f64(double %a, double %b, double %c)
  ret double %r
}
declare double @llvm.fma.f64(double, double, double)

; An extending load of a half vector into a float vector loads the halves
; and widens them; the load keeps its memory operand. An address-space cast
; between spaces without a segment base (0 and 103) is the pointer itself; a
; cast from 0 to 1 adds the base of space 0 and takes away that of 1.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2>&1 \
; RUN:   | FileCheck --check-prefix=DAG %s

; DAG-LABEL:   === entering preprocessing: extending_load ===
; DAG:         v4f16,ch = load<(volatile load (s64) from %ir.p, addrspace 1)>
; DAG-COUNT-2: f32 = in:WIDEN.L
; DAG-LABEL:   === leaving postprocessing: extending_load ===
; CHECK-LABEL: name: extending_load
; CHECK:       ADD_LOAD_i64_RR {{.*}} :: (volatile load (s64) from %ir.p, addrspace 1)
; CHECK-COUNT-4: FMA_F16_TO_F32_R
define <4 x float> @extending_load(<4 x half> addrspace(1)* %p) {
  %v = load volatile <4 x half>, <4 x half> addrspace(1)* %p
  %r = fpext <4 x half> %v to <4 x float>
  ret <4 x float> %r
}

; DAG-LABEL:   === entering preprocessing: casts ===
; DAG:         [[P:0x[0-9a-f]+]]: i32,ch = CopyFromReg {{.*}}, Register:i32 %0
; DAG:         ch = store<(store (s32) into %ir.q1, addrspace 1)> {{0x[0-9a-f]+}}, [[P]],
; DAG:         [[ADDED:0x[0-9a-f]+]]: i32 = ADD_SEG_BASE [[P]], Constant:i32<0>
; DAG:         i32 = SUB_SEG_BASE [[ADDED]], Constant:i32<1>
; DAG-LABEL:   === leaving postprocessing: casts ===
; CHECK-LABEL: name: casts
; CHECK:       ADD_STORE_i32_RRR %0, {{.*}} :: (store (s32) into %ir.q1, addrspace 1)
define void @casts(i32* %p, i32 addrspace(103)* addrspace(1)* %q1, i32 addrspace(1)* addrspace(1)* %q2) {
  %a = addrspacecast i32* %p to i32 addrspace(103)*
  store i32 addrspace(103)* %a, i32 addrspace(103)* addrspace(1)* %q1
  %c = addrspacecast i32* %p to i32 addrspace(1)*
  store i32 addrspace(1)* %c, i32 addrspace(1)* addrspace(1)* %q2
  ret void
}

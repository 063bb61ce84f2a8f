; An atomic subtraction is the atomic addition of the negated value: of 1 the
; constant -1, without a negation. The negation of an extended value is
; pushed through the extension only when the value is as wide as the memory:
; 0 - zext(1) on an int is -1, zext(0 - 1) would be 255, so a byte extended
; to an int is negated at 32 bits. The DAG entering selection shows the
; rewrite.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2> %t
; RUN: FileCheck %s --input-file=%t
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2> %t
; RUN: FileCheck %s --input-file=%t

; CHECK-LABEL: === entering preprocessing: sub_one ===
; CHECK-NOT:   in:NEG
; CHECK:       i32,ch = AtomicLoadAdd<(load store seq_cst (s32) on %ir.p, addrspace 1)> {{.*}}, Constant:i32<-1>
; CHECK-NOT:   in:NEG
; CHECK-LABEL: === entering preprocessing: sub_minus_one ===
; CHECK:       AtomicLoadAdd<(load store monotonic (s32) on %ir.p, addrspace 1)> {{.*}}, Constant:i32<1>
define i32 @sub_one(i32 addrspace(1)* %p) {
  %r = atomicrmw sub i32 addrspace(1)* %p, i32 1 seq_cst
  ret i32 %r
}
define i32 @sub_minus_one(i32 addrspace(1)* %p) {
  %r = atomicrmw sub i32 addrspace(1)* %p, i32 -1 monotonic
  ret i32 %r
}

; CHECK-LABEL: === entering preprocessing: sub_zero_extended_byte ===
; CHECK:       [[WIDE:0x[0-9a-f]+]]: i32 = zero_extend
; CHECK:       [[NEG:0x[0-9a-f]+]]: i32 = in:NEG [[WIDE]]
; CHECK:       AtomicLoadAdd<(load store monotonic (s32) on %ir.p, addrspace 1)> {{.*}}, [[NEG]]
define i32 @sub_zero_extended_byte(i32 addrspace(1)* %p, i8 %c) {
  %x = zext i8 %c to i32
  %r = atomicrmw sub i32 addrspace(1)* %p, i32 %x monotonic
  ret i32 %r
}

; CHECK-LABEL: === entering preprocessing: sub_value ===
; CHECK:       [[NEG:0x[0-9a-f]+]]: i32 = in:NEG
; CHECK:       AtomicLoadAdd<{{.*}}> {{.*}}, [[NEG]]
; CHECK-NOT:   AtomicLoadSub
define i32 @sub_value(i32 addrspace(3)* %p, i32 %x) {
  %r = atomicrmw sub i32 addrspace(3)* %p, i32 %x acq_rel
  ret i32 %r
}

; Bytes and half-words are stored by rows of their own, from a narrow value or
; the low bits of a wider one; a load that widens 8, 16 or 32 bits names the
; extension in its destination word: sext is 8192 (1 at bit 9, shifted left
; by 4), zext the zero word.
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=PTR32

; CHECK-LABEL: name: store_i8
; CHECK: ADD_STORE_i8_RRR %1, 1073741824, killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, 1073741824 :: (store (s8) into %ir.p, addrspace 1)
; PTR32-LABEL: name: store_i8
; PTR32: ADD_STORE_i8_RRR
define void @store_i8(i8 addrspace(1)* %p, i8 %v) {
  store i8 %v, i8 addrspace(1)* %p
  ret void
}

; CHECK-LABEL: name: store_i16
; CHECK: ADD_STORE_i16_RRR {{.*}} :: (store (s16) into %ir.p, addrspace 1)
define void @store_i16(i16 addrspace(1)* %p, i16 %v) {
  store i16 %v, i16 addrspace(1)* %p
  ret void
}

; CHECK-LABEL: name: store_half
; CHECK: ADD_STORE_i16_RRR {{.*}} :: (store (s16) into %ir.p, addrspace 1)
define void @store_half(half addrspace(1)* %p, half %v) {
  store half %v, half addrspace(1)* %p
  ret void
}

; The low word of an i64 is what a byte store reads.
; CHECK-LABEL: name: trunc_store
; CHECK: %[[V:[0-9]+]]:gp64regs = COPY $d1
; CHECK: %[[LOW:[0-9]+]]:gpregs = COPY %[[V]].subreg_0
; CHECK: ADD_STORE_i8_RRR killed %[[LOW]], {{.*}} :: (store (s8) into %ir.p, addrspace 1)
define void @trunc_store(i8 addrspace(1)* %p, i64 %v) {
  %t = trunc i64 %v to i8
  store i8 %t, i8 addrspace(1)* %p
  ret void
}

; CHECK-LABEL: name: sext_i8
; CHECK: gpregs = ADD_LOAD_WIDEN_8_i32_RR killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, 8192 :: (load (s8) from %ir.p, addrspace 1)
; PTR32-LABEL: name: sext_i8
; PTR32: ADD_LOAD_WIDEN_8_i32_RR {{.*}}, 8192 :: (load (s8) from %ir.p, addrspace 1)
define i32 @sext_i8(i8 addrspace(1)* %p) {
  %v = load i8, i8 addrspace(1)* %p
  %e = sext i8 %v to i32
  ret i32 %e
}

; CHECK-LABEL: name: zext_i16
; CHECK: gp64regs = ADD_LOAD_WIDEN_16_i64_RR {{.*}}, 1073741824, 0 :: (load (s16) from %ir.p, addrspace 1)
define i64 @zext_i16(i16 addrspace(1)* %p) {
  %v = load i16, i16 addrspace(1)* %p
  %e = zext i16 %v to i64
  ret i64 %e
}

; CHECK-LABEL: name: sext_i32
; CHECK: gp64regs = ADD_LOAD_WIDEN_32_i64_RR {{.*}}, 1073741824, 8192 :: (load (s32) from %ir.p, addrspace 1)
define i64 @sext_i32(i32 addrspace(1)* %p) {
  %v = load i32, i32 addrspace(1)* %p
  %e = sext i32 %v to i64
  ret i64 %e
}

; Two bytes move as one half-word (a three-byte vector's first two lanes
; among them).
; CHECK-LABEL: name: copy_v2i8
; CHECK: %[[V:[0-9]+]]:gpregs = ADD_LOAD_i16_RR {{.*}} :: (load (s16) from %ir.p, addrspace 1)
; CHECK: ADD_STORE_i16_RRR killed %[[V]], {{.*}} :: (store (s16) into %ir.q, addrspace 1)
; PTR32-LABEL: name: copy_v2i8
; PTR32: ADD_LOAD_i16_RR
; PTR32: ADD_STORE_i16_RRR
define void @copy_v2i8(<2 x i8> addrspace(1)* %p, <2 x i8> addrspace(1)* %q) {
  %x = load <2 x i8>, <2 x i8> addrspace(1)* %p, align 2
  store <2 x i8> %x, <2 x i8> addrspace(1)* %q, align 2
  ret void
}

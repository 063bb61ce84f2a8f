; After selection, a load gets the segment of its address space in its
; destination modifiers (the word shifted left by 4): private (0) tl = 4,
; local (3) wgl = 5, the constant table (100) pka = 1, which reads invariant
; constant-pool memory; the segment field sits at bit 6 of the word. A global
; access (1) keeps the defaults, and so does a store, whose destination
; modifiers have no segment field.
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: private
; CHECK: ADD_LOAD_i32_RR {{.*}}, 1073741824, 4096 :: (volatile load (s32) from %ir.p)
; CHECK: ADD_STORE_i32_RRR {{.*}}, 1073741824, 1073741824 :: (volatile store (s32) into %ir.p)
define void @private(i32* %p) {
  %v = load volatile i32, i32* %p
  store volatile i32 %v, i32* %p
  ret void
}

; CHECK-LABEL: name: local
; CHECK: ADD_LOAD_i32_RR {{.*}}, 1073741824, 5120 :: (load (s32) from %ir.p, addrspace 3)
define i32 @local(i32 addrspace(3)* %p) {
  %v = load i32, i32 addrspace(3)* %p
  ret i32 %v
}

; CHECK-LABEL: name: table
; CHECK: ADD_LOAD_i32_RR {{.*}}, 1073741824, 1024 :: (invariant load (s0) from constant-pool)
define i32 @table(i32 addrspace(100)* %p) {
  %v = load i32, i32 addrspace(100)* %p
  ret i32 %v
}

; CHECK-LABEL: name: global
; CHECK: ADD_LOAD_i32_RR {{.*}}, 1073741824, 1073741824 :: (load (s32) from %ir.p, addrspace 1)
define i32 @global(i32 addrspace(1)* %p) {
  %v = load i32, i32 addrspace(1)* %p
  ret i32 %v
}

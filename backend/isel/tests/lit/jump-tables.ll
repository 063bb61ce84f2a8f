; A switch the framework would lower through a jump table: with 64-bit
; pointers the table's address is a 64-bit move of the table and the target a
; load from it; with 32-bit pointers, which no move of a table takes, the
; switch is a tree of compares and branches.
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=P64
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=P64
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=P32
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=P32

; P64: jumpTable:
; P64-NEXT: kind: block-address
; P64: %[[T:[0-9]+]]:gp64regs = FMA_MOV_i64_I %jump-table.0, 1073741824, 1073741824
; P64: ADD_LOAD_i64_RR {{.*}} :: (load (s64) from jump-table)
; P64: ADD_JUMP_IND_R
; P32-NOT: jumpTable:
; P32-NOT: %jump-table
; P32-NOT: ADD_JUMP_IND
; P32-COUNT-5: FMA_ICMP_{{[isu]}}32_RR
; P32-NOT: ADD_JUMP_IND
define i32 @sw(i32 %x, i32 addrspace(1)* %p) {
entry:
  switch i32 %x, label %def [
    i32 0, label %a
    i32 1, label %b
    i32 2, label %c
    i32 3, label %d
    i32 4, label %e
  ]
a:
  store i32 10, i32 addrspace(1)* %p
  br label %def
b:
  store i32 11, i32 addrspace(1)* %p
  br label %def
c:
  store i32 12, i32 addrspace(1)* %p
  br label %def
d:
  store i32 13, i32 addrspace(1)* %p
  br label %def
e:
  store i32 14, i32 addrspace(1)* %p
  br label %def
def:
  %r = phi i32 [0, %entry], [1, %a], [2, %b], [3, %c], [4, %d], [5, %e]
  ret i32 %r
}

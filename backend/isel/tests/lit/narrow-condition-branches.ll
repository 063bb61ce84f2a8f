; A comparison of i8 or i16 values has the type of its operands, so the
; branch on it tests a narrow condition: its register's upper bits are
; cleared, then the zero branch tests the whole word.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: byte_range
; CHECK:       [[C:%[0-9]+]]:gpregs = FMA_ICMP_u32_RR
; CHECK-NEXT:  [[M:%[0-9]+]]:gpregs = FMA_AND_i32_RI killed [[C]], {{[0-9]+}}, 255,
; CHECK-NEXT:  ADD_BRANCHZ_i32_RI killed [[M]], {{[0-9]+}}, %bb.2, {{[0-9]+}}, 2048
define void @byte_range(i8 addrspace(1)* %p, i32 addrspace(1)* %o) {
entry:
  %b = load i8, i8 addrspace(1)* %p
  %a = add i8 %b, -100
  %c = icmp ugt i8 %a, 20
  br i1 %c, label %t, label %e
t:
  store i32 1, i32 addrspace(1)* %o
  br label %e
e:
  ret void
}

; CHECK-LABEL: name: byte_bits
; CHECK:       [[C:%[0-9]+]]:gpregs = FMA_ICMP_i32_RR
; CHECK-NEXT:  [[M:%[0-9]+]]:gpregs = FMA_AND_i32_RI killed [[C]], {{[0-9]+}}, 255,
; CHECK-NEXT:  ADD_BRANCHZ_i32_RI killed [[M]], {{[0-9]+}}, %bb.2, {{[0-9]+}}, 2048
define void @byte_bits(i8 addrspace(1)* %p, i32 addrspace(1)* %o) {
entry:
  %b = load i8, i8 addrspace(1)* %p
  %a = and i8 %b, 113
  %c = icmp ne i8 %a, 0
  br i1 %c, label %t, label %e
t:
  store i32 1, i32 addrspace(1)* %o
  br label %e
e:
  ret void
}

; A word condition is tested as it is.
; CHECK-LABEL: name: word
; CHECK:       [[C:%[0-9]+]]:gpregs = FMA_ICMP_
; CHECK-NOT:   FMA_AND_i32_RI
; CHECK:       ADD_BRANCHZ_i32_RI killed [[C]], {{[0-9]+}}, %bb.2, {{[0-9]+}}, 2048
define void @word(i32 %x, i32 addrspace(1)* %o) {
entry:
  %c = icmp slt i32 %x, 20
  br i1 %c, label %t, label %e
t:
  store i32 1, i32 addrspace(1)* %o
  br label %e
e:
  ret void
}

; Read-modify-write atomics select one of the atomic pseudo-instructions: the
; address's low and high words (a 32-bit pointer's high word is zero), each in
; the first word of a pair (32-bit operations) or a quad (64-bit ones), then
; the data value, then the operation's code. An operation on the constant 1
; (-1 for the decrement) takes the form without data, whose second source's
; word holds the code of the operation its post step extracts with. A
; subtraction is the addition of the negated value.
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P64
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P64
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P32
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-before=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P32
; The expansion after selection: a result nobody reads takes the form without
; a result and no post step.
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=EXPANDED
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=EXPANDED

; The address halves: a 64-bit pointer's two sub-registers, or the 32-bit
; pointer and a zero.
; CHECK-LABEL: name: add32
; CHECK: %[[V:[0-9]+]]:gpregs = COPY $r{{[12]}}
; P64-DAG: %[[HI:[0-9]+]]:gpregs = COPY %{{[0-9]+}}.subreg_1
; P64-DAG: %[[LO:[0-9]+]]:gpregs = COPY %{{[0-9]+}}.subreg_0
; P32-DAG: %[[LO:[0-9]+]]:gpregs = COPY $r0
; P32-DAG: %[[HI:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK-DAG: %[[X:[0-9]+]]:gp64regs = INSERT_SUBREG %{{[0-9]+}}, {{(killed )?}}%[[LO]], %subreg.subreg_0
; CHECK-DAG: %[[Y:[0-9]+]]:gp64regs = INSERT_SUBREG %{{[0-9]+}}, {{(killed )?}}%[[HI]], %subreg.subreg_0
; CHECK: %[[R:[0-9]+]]:gpregs = PSEUDO_ATOM_C_32_RRR killed %[[X]], 1073741824, killed %[[Y]], 1073741824, %[[V]], 1073741824, 1 :: (load store monotonic (s32) on %ir.p, addrspace 1)
; CHECK-NEXT: $r0 = COPY %[[R]]
; EXPANDED-LABEL: name: add32
; EXPANDED: %[[T:[0-9]+]]:gp64regs = FMA_and_ADD_ATOM_COMP_RET_v2i32_RRR
; EXPANDED-NEXT: FMA_ATOM_POST_i32_RR %[[T]].subreg_0, 0, %[[T]].subreg_1, 0,
define i32 @add32(i32 addrspace(1)* %p, i32 %v) {
  %o = atomicrmw add i32 addrspace(1)* %p, i32 %v monotonic
  ret i32 %o
}

; The operations with a data value, by code: and 5, or 16, xor 25, signed
; minimum 20 and maximum 18, unsigned minimum 23 and maximum 21.
; CHECK-LABEL: name: data32
; CHECK: PSEUDO_ATOM_C_32_RRR {{.*}}, 5 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_C_32_RRR {{.*}}, 16 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_C_32_RRR {{.*}}, 25 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_C_32_RRR {{.*}}, 20 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_C_32_RRR {{.*}}, 18 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_C_32_RRR {{.*}}, 23 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_C_32_RRR {{.*}}, 21 :: (load store monotonic (s32)
; The unused results take the forms without a result.
; EXPANDED-LABEL: name: data32
; EXPANDED-COUNT-7: FMA_and_ADD_ATOM_COMP_NORET_v2i32_RRR
; EXPANDED-NOT: FMA_ATOM_POST
; EXPANDED: PSEUDO_RET
define void @data32(i32 addrspace(1)* %p, i32 %v) {
  %1 = atomicrmw and i32 addrspace(1)* %p, i32 %v monotonic
  %2 = atomicrmw or i32 addrspace(1)* %p, i32 %v monotonic
  %3 = atomicrmw xor i32 addrspace(1)* %p, i32 %v monotonic
  %4 = atomicrmw min i32 addrspace(1)* %p, i32 %v monotonic
  %5 = atomicrmw max i32 addrspace(1)* %p, i32 %v monotonic
  %6 = atomicrmw umin i32 addrspace(1)* %p, i32 %v monotonic
  %7 = atomicrmw umax i32 addrspace(1)* %p, i32 %v monotonic
  ret void
}

; On the constant 1: increment 11, or 17, signed maximum 19 and unsigned
; maximum 22, each with the plain operation's code (add 1, or 16, maximum 18
; and 21) for its post step; the subtraction of 1 is the decrement 7. A local
; atomic addresses the global segment.
; CHECK-LABEL: name: one32
; CHECK: PSEUDO_ATOM_CMUX_32_RR {{.*}}, 1, 11 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_CMUX_32_RR {{.*}}, 16, 17 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_CMUX_32_RR {{.*}}, 18, 19 :: (load store monotonic (s32)
; CHECK: PSEUDO_ATOM_CMUX_32_RR {{.*}}, 21, 22 :: (load store monotonic (s32)
; CHECK: FMA_and_ADD_SEG_ADD_i{{32|64}}_RR
; CHECK: PSEUDO_ATOM_CMUX_32_RR {{.*}}, 1, 7 :: (load store monotonic (s32)
; EXPANDED-LABEL: name: one32
; EXPANDED-COUNT-4: FMA_and_ADD_ATOM_CMUX_NORET_v2i32_RR
; EXPANDED: %[[T:[0-9]+]]:gp64regs = FMA_and_ADD_ATOM_CMUX_RET_v2i32_RR
; EXPANDED-NEXT: FMA_ATOM_POST_i32_RR %[[T]].subreg_0, 0, %[[T]].subreg_1, 0,
define i32 @one32(i32 addrspace(1)* %p, i32 addrspace(3)* %l) {
  %1 = atomicrmw add i32 addrspace(1)* %p, i32 1 monotonic
  %2 = atomicrmw or i32 addrspace(1)* %p, i32 1 monotonic
  %3 = atomicrmw max i32 addrspace(1)* %p, i32 1 monotonic
  %4 = atomicrmw umax i32 addrspace(1)* %p, i32 1 monotonic
  %5 = atomicrmw sub i32 addrspace(3)* %l, i32 1 monotonic
  ret i32 %5
}

; A subtraction of a register adds its negation; of -1, the increment.
; CHECK-LABEL: name: sub32
; CHECK: %[[Z:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK: %[[N:[0-9]+]]:gpregs = FMA_ISUB_i32_RR {{(killed )?}}%[[Z]], 1073741824, %{{[0-9]+}}, 1073741824, 1073741824
; CHECK: PSEUDO_ATOM_C_32_RRR {{.*}}, killed %[[N]], 1073741824, 1 ::
; CHECK: PSEUDO_ATOM_CMUX_32_RR {{.*}}, 1, 11 ::
define void @sub32(i32 addrspace(1)* %p, i32 %v) {
  %1 = atomicrmw sub i32 addrspace(1)* %p, i32 %v monotonic
  %2 = atomicrmw sub i32 addrspace(1)* %p, i32 -1 monotonic
  ret void
}

; 64 bits: quads, the 64-bit data value; the constant forms as for 32 bits.
; CHECK-LABEL: name: ops64
; CHECK: gp128regs = INSERT_SUBREG %{{[0-9]+}}, {{(killed )?}}%{{[0-9]+}}, %subreg.subreg_0
; CHECK: PSEUDO_ATOM_C_64_RRR {{(killed )?}}%{{[0-9]+}}, 1073741824, {{(killed )?}}%{{[0-9]+}}, 1073741824, %{{[0-9]+}}, 1073741824, 21 :: (load store monotonic (s64)
; CHECK: PSEUDO_ATOM_C_64_RRR {{.*}}, 1 :: (load store monotonic (s64)
; CHECK: PSEUDO_ATOM_CMUX_64_RR {{.*}}, 1, 7 :: (load store monotonic (s64)
; CHECK: PSEUDO_ATOM_CMUX_64_RR {{.*}}, 18, 19 :: (load store monotonic (s64)
; EXPANDED-LABEL: name: ops64
; EXPANDED: PSEUDO_ATOM_PRE_C_RRRR
; EXPANDED: PSEUDO_ATOM_PRE_C_RRRR
; EXPANDED: %[[T:[0-9]+]]:gp128regs = FMA_and_ADD_ATOM_CMUX_RET_v2i64_RR
; EXPANDED-NEXT: FMA_and_ADD_ATOM_POST_HL_RIRR %[[T]].subreg_1, 0, 0, 0, %[[T]].subreg_0, 0, %[[T]].subreg_2, 0,
; EXPANDED: FMA_and_ADD_ATOM_CMUX_NORET_v2i64_RR
define i64 @ops64(i64 addrspace(1)* %p, i64 %v) {
  %1 = atomicrmw umax i64 addrspace(1)* %p, i64 %v monotonic
  %2 = atomicrmw add i64 addrspace(1)* %p, i64 %v monotonic
  %3 = atomicrmw sub i64 addrspace(1)* %p, i64 1 monotonic
  %4 = atomicrmw max i64 addrspace(1)* %p, i64 1 monotonic
  ret i64 %3
}

; A 64-bit addition of an extended word adds the word, sign- or
; zero-extended by its code (2 or 3): one instruction, no pre-step.
; CHECK-LABEL: name: extended64
; CHECK: PSEUDO_ATOM_C_64_32_RRR {{.*}}, %{{[0-9]+}}, 1073741824, 2 :: (load store monotonic (s64)
; CHECK: PSEUDO_ATOM_C_64_32_RRR {{.*}}, %{{[0-9]+}}, 1073741824, 3 :: (load store monotonic (s64)
; EXPANDED-LABEL: name: extended64
; EXPANDED-NOT: PSEUDO_ATOM_PRE_C
; EXPANDED: FMA_and_ADD_ATOM_COMP_RET_v2i64_RRR
; EXPANDED: FMA_and_ADD_ATOM_COMP_NORET_v2i64_RRR
; EXPANDED-NOT: PSEUDO_ATOM_PRE_C
; EXPANDED: PSEUDO_RET
define i64 @extended64(i64 addrspace(1)* %p, i32 %v) {
  %s = sext i32 %v to i64
  %z = zext i32 %v to i64
  %1 = atomicrmw add i64 addrspace(1)* %p, i64 %s monotonic
  %2 = atomicrmw add i64 addrspace(1)* %p, i64 %z monotonic
  ret i64 %1
}

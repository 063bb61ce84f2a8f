; Atomic exchanges read the data, then the address as two 32-bit halves (a
; 32-bit pointer's high half is zero). A 32-bit exchange is the base-plus-index
; form with a zero index shifted by nothing; the compare-exchange takes the
; compared and the new word as one pair and returns the old word in the low
; half of its result.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P64
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P64
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P32
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P32

; CHECK-LABEL: name: xchg32
; CHECK: %[[V:[0-9]+]]:gpregs = COPY $r{{[12]}}
; P64: %[[P:[0-9]+]]:gp64regs = COPY $d0
; P64-DAG: %[[HI:[0-9]+]]:gpregs = COPY %[[P]].subreg_1
; P64-DAG: %[[LO:[0-9]+]]:gpregs = COPY %[[P]].subreg_0
; P32: %[[LO:[0-9]+]]:gpregs = COPY $r0
; P32: %[[HI:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; P64: %[[IDX:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; P64-NEXT: %[[O:[0-9]+]]:gpregs = FMA_and_ADD_AXCHG_CO_sBI_i32_RRRRI %[[V]], 1073741824, killed %[[LO]], 1073741824, killed %[[HI]], 1073741824, killed %[[IDX]], 1073741824, 0, 1073741824, 1073741824 :: (load store seq_cst (s32) on %ir.p, addrspace 1)
; The zero high half and the zero index are one register.
; P32-NEXT: %[[O:[0-9]+]]:gpregs = FMA_and_ADD_AXCHG_CO_sBI_i32_RRRRI %[[V]], 1073741824, %[[LO]], 1073741824, %[[HI]], 1073741824, %[[HI]], 1073741824, 0, 1073741824, 1073741824 :: (load store seq_cst (s32) on %ir.p, addrspace 1)
; CHECK-NEXT: $r0 = COPY %[[O]]
define i32 @xchg32(i32 addrspace(1)* %p, i32 %v) {
  %o = atomicrmw xchg i32 addrspace(1)* %p, i32 %v seq_cst
  ret i32 %o
}

; A float exchange is the 32-bit one on its bits.
; CHECK-LABEL: name: xchg_float
; CHECK: FMA_and_ADD_AXCHG_CO_sBI_i32_RRRRI
define float @xchg_float(float addrspace(1)* %p, float %v) {
  %ip = bitcast float addrspace(1)* %p to i32 addrspace(1)*
  %iv = bitcast float %v to i32
  %o = atomicrmw xchg i32 addrspace(1)* %ip, i32 %iv seq_cst
  %f = bitcast i32 %o to float
  ret float %f
}

; CHECK-LABEL: name: xchg64
; CHECK: %[[V:[0-9]+]]:gp64regs = COPY $d{{[01]}}
; P64-DAG: %[[HI:[0-9]+]]:gpregs = COPY %{{[0-9]+}}.subreg_1
; P64-DAG: %[[LO:[0-9]+]]:gpregs = COPY %{{[0-9]+}}.subreg_0
; P32-DAG: %[[LO:[0-9]+]]:gpregs = COPY $r0
; P32-DAG: %[[HI:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK: %[[O:[0-9]+]]:gp64regs = ADD_AXCHG_i64_RRR %[[V]], 1073741824, {{(killed )?}}%[[LO]], 1073741824, {{(killed )?}}%[[HI]], 1073741824, 1073741824 :: (load store seq_cst (s64) on %ir.p, addrspace 1)
; CHECK-NEXT: $d0 = COPY %[[O]]
define i64 @xchg64(i64 addrspace(1)* %p, i64 %v) {
  %o = atomicrmw xchg i64 addrspace(1)* %p, i64 %v seq_cst
  ret i64 %o
}

; A local compare-exchange is a global one after address normalisation; the
; success flag is a comparison of the old word with the compared one.
; CHECK-LABEL: name: cmpxchg32
; P64: %[[N:[0-9]+]]:gpregs = COPY $r3
; P64: %[[C:[0-9]+]]:gpregs = COPY $r2
; P32: %[[N:[0-9]+]]:gpregs = COPY $r2
; P32: %[[C:[0-9]+]]:gpregs = COPY $r1
; CHECK: %[[PAIR:[0-9]+]]:gp64regs = REG_SEQUENCE %[[C]], %subreg.subreg_0, %[[N]], %subreg.subreg_1
; CHECK: %[[R:[0-9]+]]:gp64regs = ADD_ACMPXCHG_i64_RRR killed %[[PAIR]], 1073741824, killed %{{[0-9]+}}, 1073741824, {{(killed )?}}%{{[0-9]+}}, 1073741824, 1073741824 :: (load store seq_cst seq_cst (s32) on %ir.{{[0-9]+}}, addrspace 1)
; CHECK: %[[O:[0-9]+]]:gpregs = COPY %[[R]].subreg_0
; CHECK: FMA_ICMP_i32_RR %[[O]], 1073741824, %[[C]],
define i32 @cmpxchg32(i32 addrspace(3)* %p, i32 %c, i32 %n, i32 addrspace(1)* %ok) {
  %x = cmpxchg i32 addrspace(3)* %p, i32 %c, i32 %n seq_cst seq_cst
  %o = extractvalue { i32, i1 } %x, 0
  %s = extractvalue { i32, i1 } %x, 1
  %z = zext i1 %s to i32
  store i32 %z, i32 addrspace(1)* %ok
  ret i32 %o
}

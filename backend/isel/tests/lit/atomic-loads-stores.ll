; An atomic load or store is the plain access of its width, its ordering kept
; on the memory operand; a float access goes through the integer row of its
; width. The address is read as the plain accesses read it: two halves of a
; 64-bit pointer, or a 32-bit pointer with a zero high half.
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P64
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P64
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P32
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefixes=CHECK,P32

; CHECK-LABEL: name: load32
; P64: %[[P:[0-9]+]]:gp64regs = COPY $d0
; P64-DAG: %[[HI:[0-9]+]]:gpregs = COPY %[[P]].subreg_1
; P64-DAG: %[[LO:[0-9]+]]:gpregs = COPY %[[P]].subreg_0
; P32: %[[LO:[0-9]+]]:gpregs = COPY $r0
; P32: %[[HI:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK: %[[V:[0-9]+]]:gpregs = ADD_LOAD_i32_RR {{(killed )?}}%[[LO]], 1073741824, killed %[[HI]], 1073741824, 1073741824 :: (load seq_cst (s32) from %ir.p, addrspace 1)
; CHECK-NEXT: $r0 = COPY %[[V]]
define i32 @load32(i32 addrspace(1)* %p) {
  %v = load atomic i32, i32 addrspace(1)* %p seq_cst, align 4
  ret i32 %v
}

; CHECK-LABEL: name: load_widths
; CHECK-DAG: ADD_LOAD_i64_RR {{.*}} :: (load acquire (s64) from %ir.p64, addrspace 1)
; CHECK-DAG: ADD_LOAD_i8_RR {{.*}} :: (load monotonic (s8) from %ir.p8, addrspace 1)
; A local half-word keeps its segment in the destination word.
; CHECK-DAG: ADD_LOAD_i16_RR {{.*}}, 5120 :: (load monotonic (s16) from %ir.p16, addrspace 3)
; CHECK-DAG: ADD_LOAD_i32_RR {{.*}} :: (load seq_cst (s32) from %ir.pf, addrspace 1)
; CHECK-DAG: ADD_LOAD_i64_RR {{.*}} :: (load seq_cst (s64) from %ir.pd, addrspace 1)
define void @load_widths(i64 addrspace(1)* %p64, i8 addrspace(1)* %p8, i16 addrspace(3)* %p16,
                         float addrspace(1)* %pf, double addrspace(1)* %pd, i64 addrspace(1)* %out) {
  %a = load atomic i64, i64 addrspace(1)* %p64 acquire, align 8
  %b = load atomic i8, i8 addrspace(1)* %p8 monotonic, align 1
  %c = load atomic i16, i16 addrspace(3)* %p16 monotonic, align 2
  %f = load atomic float, float addrspace(1)* %pf seq_cst, align 4
  %d = load atomic double, double addrspace(1)* %pd seq_cst, align 8
  %bz = zext i8 %b to i32
  %cz = sext i16 %c to i32
  %fi = bitcast float %f to i32
  %w1 = add i32 %bz, %cz
  %w2 = add i32 %w1, %fi
  %wz = zext i32 %w2 to i64
  %di = bitcast double %d to i64
  %s1 = add i64 %a, %wz
  %s2 = add i64 %s1, %di
  store i64 %s2, i64 addrspace(1)* %out, align 8
  ret void
}

; CHECK-LABEL: name: store32
; CHECK: %[[V:[0-9]+]]:gpregs = COPY $r{{[12]}}
; P32: %[[LO:[0-9]+]]:gpregs = COPY $r0
; P32: %[[HI:[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; P32-NEXT: ADD_STORE_i32_RRR %[[V]], 1073741824, %[[LO]], 1073741824, killed %[[HI]], 1073741824, 1073741824 :: (store seq_cst (s32) into %ir.p, addrspace 1)
; P64: ADD_STORE_i32_RRR %[[V]], 1073741824, killed %{{[0-9]+}}, 1073741824, killed %{{[0-9]+}}, 1073741824, 1073741824 :: (store seq_cst (s32) into %ir.p, addrspace 1)
define void @store32(i32 addrspace(1)* %p, i32 %v) {
  store atomic i32 %v, i32 addrspace(1)* %p seq_cst, align 4
  ret void
}

; CHECK-LABEL: name: store_widths
; CHECK-DAG: ADD_STORE_i64_RRR {{.*}} :: (store release (s64) into %ir.p64, addrspace 1)
; CHECK-DAG: ADD_STORE_i8_RRR {{.*}} :: (store monotonic (s8) into %ir.p8, addrspace 1)
; CHECK-DAG: ADD_STORE_i16_RRR {{.*}} :: (store monotonic (s16) into %ir.p16, addrspace 1)
; CHECK-DAG: ADD_STORE_i32_RRR {{.*}} :: (store seq_cst (s32) into %ir.pf, addrspace 1)
; CHECK-DAG: ADD_STORE_i64_RRR {{.*}} :: (store seq_cst (s64) into %ir.pd, addrspace 1)
define void @store_widths(i64 addrspace(1)* %p64, i8 addrspace(1)* %p8, i16 addrspace(1)* %p16,
                          float addrspace(1)* %pf, double addrspace(1)* %pd, i64 %v, float %f, double %d) {
  store atomic i64 %v, i64 addrspace(1)* %p64 release, align 8
  %b = trunc i64 %v to i8
  store atomic i8 %b, i8 addrspace(1)* %p8 monotonic, align 1
  %h = trunc i64 %v to i16
  store atomic i16 %h, i16 addrspace(1)* %p16 monotonic, align 2
  store atomic float %f, float addrspace(1)* %pf seq_cst, align 4
  store atomic double %d, double addrspace(1)* %pd seq_cst, align 8
  ret void
}

; The compare-exchange loop of a float atomic addition reads the word with an
; atomic load first.
; CHECK-LABEL: name: float_add_loop
; CHECK: ADD_LOAD_i32_RR {{.*}} :: (load monotonic (s32) from %ir.ip, addrspace 1)
; CHECK: ADD_ACMPXCHG_i64_RRR
define void @float_add_loop(float addrspace(1)* %p, float %x) {
entry:
  %ip = bitcast float addrspace(1)* %p to i32 addrspace(1)*
  %old0 = load atomic i32, i32 addrspace(1)* %ip monotonic, align 4
  br label %loop
loop:
  %old = phi i32 [ %old0, %entry ], [ %seen, %loop ]
  %of = bitcast i32 %old to float
  %nf = fadd float %of, %x
  %new = bitcast float %nf to i32
  %pair = cmpxchg i32 addrspace(1)* %ip, i32 %old, i32 %new seq_cst seq_cst
  %seen = extractvalue { i32, i1 } %pair, 0
  %ok = extractvalue { i32, i1 } %pair, 1
  br i1 %ok, label %done, label %loop
done:
  ret void
}

; At -O2 instruction selection orders the nodes with LLVM's hybrid list
; scheduler: the kernel below comes out exactly as with
; -pre-RA-sched=list-hybrid, and not as with the register-reduction
; scheduler list-burr, which orders its first product's loads the other way.
;
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -O2 -stop-after=finalize-isel %s -o %t.default
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -O2 -pre-RA-sched=list-hybrid -stop-after=finalize-isel %s -o %t.hybrid
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -O2 -pre-RA-sched=list-burr -stop-after=finalize-isel %s -o %t.burr
; RUN: diff %t.default %t.hybrid
; RUN: FileCheck %s --check-prefix=HYBRID < %t.default
; RUN: FileCheck %s --check-prefix=BURR < %t.burr

; HYBRID:      ADD_LOAD_i32_RR {{.*}} from %ir.p5,
; HYBRID-NEXT: ADD_LOAD_i32_RR {{.*}} from %ir.a,
; HYBRID-NEXT: FMA_IMUL_i32_RR

; BURR:        ADD_LOAD_i32_RR {{.*}} from %ir.a,
; BURR-NEXT:   FMA_IADD_i32_RI {{.*}}, 20,
; BURR-NEXT:   ADD_LOAD_i32_RR {{.*}} from %ir.p5,
; BURR-NEXT:   FMA_IMUL_i32_RR

target triple = "sarvoth32---qvb2"

define void @k.entry(i32 addrspace(1)* %a, i32 addrspace(1)* %out) {
  %p0 = getelementptr i32, i32 addrspace(1)* %a, i32 0
  %x0 = load i32, i32 addrspace(1)* %p0
  %p1 = getelementptr i32, i32 addrspace(1)* %a, i32 1
  %x1 = load i32, i32 addrspace(1)* %p1
  %p2 = getelementptr i32, i32 addrspace(1)* %a, i32 2
  %x2 = load i32, i32 addrspace(1)* %p2
  %p3 = getelementptr i32, i32 addrspace(1)* %a, i32 3
  %x3 = load i32, i32 addrspace(1)* %p3
  %p4 = getelementptr i32, i32 addrspace(1)* %a, i32 4
  %x4 = load i32, i32 addrspace(1)* %p4
  %p5 = getelementptr i32, i32 addrspace(1)* %a, i32 5
  %x5 = load i32, i32 addrspace(1)* %p5
  %m0 = mul i32 %x0, %x5
  %m1 = mul i32 %x1, %x4
  %m2 = mul i32 %x2, %x3
  %s1 = add i32 %m0, %m1
  %s2 = add i32 %s1, %m2
  store i32 %s2, i32 addrspace(1)* %out
  ret void
}

!tu.attribs = !{!0}
!opencl.kernels = !{!1}
!compute.shaders = !{!1}
!0 = distinct !{!"hwver", i32 851968, !"shader_lang", i32 3}
!1 = !{void (i32 addrspace(1)*, i32 addrspace(1)*)* @k.entry}

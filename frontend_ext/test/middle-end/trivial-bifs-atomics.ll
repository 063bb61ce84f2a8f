; The OpenCL 1.x atomics become relaxed atomic instructions and every fence one sequentially consistent fence, on
; the GPU triples only.
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S %s | FileCheck %s
; RUN: %opt_passes -vesk-set-triple -vesk-triple=opencl64 -vesk-rewrite-trivial-bifs -S %s \
; RUN:   | FileCheck %s --check-prefix=GENERIC
; GENERIC-NOT: atomicrmw
; GENERIC-NOT: = cmpxchg
; GENERIC-NOT: fence seq_cst

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; A local pointer is cast to the global space first.
; CHECK-LABEL: @local_add(
; CHECK-NEXT: [[G:%.*]] = addrspacecast i32 addrspace(3)* %p to i32 addrspace(1)*
; CHECK-NEXT: [[O:%.*]] = atomicrmw add i32 addrspace(1)* [[G]], i32 %v monotonic, align 4
; CHECK-NEXT: ret i32 [[O]]
define i32 @local_add(i32 addrspace(3)* %p, i32 %v) {
  %r = call i32 @_Z10atomic_addPU3AS3Vii(i32 addrspace(3)* %p, i32 %v)
  ret i32 %r
}

; CHECK-LABEL: @operations(
; CHECK-NEXT: atomicrmw umax i32 addrspace(1)* %u, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw max i32 addrspace(1)* %s, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw umin i32 addrspace(1)* %u, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw min i32 addrspace(1)* %s, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw add i32 addrspace(1)* %s, i32 1 monotonic, align 4
; CHECK-NEXT: atomicrmw sub i32 addrspace(1)* %s, i32 1 monotonic, align 4
; CHECK-NEXT: atomicrmw sub i32 addrspace(1)* %s, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw and i32 addrspace(1)* %s, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw or i32 addrspace(1)* %s, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw xor i32 addrspace(1)* %s, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw xchg i32 addrspace(1)* %s, i32 %v monotonic, align 4
; CHECK-NEXT: atomicrmw add i64 addrspace(1)* %l, i64 %w monotonic, align 8
; CHECK-NEXT: atomicrmw add i64 addrspace(1)* %l, i64 1 monotonic, align 8
; CHECK-NEXT: atomicrmw umax i64 addrspace(1)* %l, i64 %w monotonic, align 8
define void @operations(i32 addrspace(1)* %s, i32 addrspace(1)* %u, i32 %v, i64 addrspace(1)* %l, i64 %w) {
  %a = call i32 @_Z10atomic_maxPU3AS1Vjj(i32 addrspace(1)* %u, i32 %v)
  %b = call i32 @_Z10atomic_maxPU3AS1Vii(i32 addrspace(1)* %s, i32 %v)
  %c = call i32 @_Z10atomic_minPU3AS1Vjj(i32 addrspace(1)* %u, i32 %v)
  %d = call i32 @_Z10atomic_minPU3AS1Vii(i32 addrspace(1)* %s, i32 %v)
  %e = call i32 @_Z10atomic_incPU3AS1Vi(i32 addrspace(1)* %s)
  %f = call i32 @_Z10atomic_decPU3AS1Vi(i32 addrspace(1)* %s)
  %g = call i32 @_Z10atomic_subPU3AS1Vii(i32 addrspace(1)* %s, i32 %v)
  %h = call i32 @_Z10atomic_andPU3AS1Vii(i32 addrspace(1)* %s, i32 %v)
  %i = call i32 @_Z9atomic_orPU3AS1Vii(i32 addrspace(1)* %s, i32 %v)
  %j = call i32 @_Z10atomic_xorPU3AS1Vii(i32 addrspace(1)* %s, i32 %v)
  %k = call i32 @_Z11atomic_xchgPU3AS1Vii(i32 addrspace(1)* %s, i32 %v)
  %m = call i64 @_Z8atom_addPU3AS1Vll(i64 addrspace(1)* %l, i64 %w)
  %n = call i64 @_Z8atom_incPU3AS1Vl(i64 addrspace(1)* %l)
  %o = call i64 @_Z8atom_maxPU3AS1Vmm(i64 addrspace(1)* %l, i64 %w)
  ret void
}

; Floats are exchanged as integers of their width.
; CHECK-LABEL: @float_exchange(
; CHECK-NEXT: [[P:%.*]] = bitcast float addrspace(1)* %p to i32 addrspace(1)*
; CHECK-NEXT: [[V:%.*]] = bitcast float %v to i32
; CHECK-NEXT: [[O:%.*]] = atomicrmw xchg i32 addrspace(1)* [[P]], i32 [[V]] monotonic, align 4
; CHECK-NEXT: [[F:%.*]] = bitcast i32 [[O]] to float
; CHECK-NEXT: ret float [[F]]
define float @float_exchange(float addrspace(1)* %p, float %v) {
  %r = call float @_Z11atomic_xchgPU3AS1Vff(float addrspace(1)* %p, float %v)
  ret float %r
}

; compare-exchange gives the old value, also when it fails.
; CHECK-LABEL: @compare_exchange(
; CHECK-NEXT: [[G:%.*]] = addrspacecast i32 addrspace(3)* %p to i32 addrspace(1)*
; CHECK-NEXT: [[X:%.*]] = cmpxchg i32 addrspace(1)* [[G]], i32 %e, i32 %n monotonic monotonic, align 4
; CHECK-NEXT: [[O:%.*]] = extractvalue { i32, i1 } [[X]], 0
; CHECK-NEXT: ret i32 [[O]]
define i32 @compare_exchange(i32 addrspace(3)* %p, i32 %e, i32 %n) {
  %r = call i32 @_Z14atomic_cmpxchgPU3AS3Viii(i32 addrspace(3)* %p, i32 %e, i32 %n)
  ret i32 %r
}

; The flags are not read: every fence orders all memory.
; CHECK-LABEL: @fences(
; CHECK-NEXT: fence seq_cst
; CHECK-NEXT: fence seq_cst
; CHECK-NEXT: fence seq_cst
; CHECK-NEXT: ret void
define void @fences() {
  call void @_Z14read_mem_fencej(i32 1)
  call void @_Z15write_mem_fencej(i32 2)
  call void @_Z9mem_fencej(i32 3)
  ret void
}

; A pointer argument that is none, a value of another type, or a missing value stays a call.
; CHECK-LABEL: @declined(
; CHECK-NEXT: call i32 @_Z10atomic_addii(
; CHECK-NEXT: call i32 @_Z10atomic_addPU3AS1Vis(
; CHECK-NEXT: call i32 @_Z10atomic_addPU3AS1Vi(
; CHECK-NEXT: call float @_Z10atomic_addPU3AS1Vff(
define void @declined(i32 %x, i32 addrspace(1)* %p, i16 %h, float addrspace(1)* %f, float %v) {
  %a = call i32 @_Z10atomic_addii(i32 %x, i32 %x)
  %b = call i32 @_Z10atomic_addPU3AS1Vis(i32 addrspace(1)* %p, i16 %h)
  %c = call i32 @_Z10atomic_addPU3AS1Vi(i32 addrspace(1)* %p)
  %d = call float @_Z10atomic_addPU3AS1Vff(float addrspace(1)* %f, float %v)
  ret void
}

declare i32 @_Z10atomic_addPU3AS3Vii(i32 addrspace(3)*, i32)
declare i32 @_Z10atomic_maxPU3AS1Vjj(i32 addrspace(1)*, i32)
declare i32 @_Z10atomic_maxPU3AS1Vii(i32 addrspace(1)*, i32)
declare i32 @_Z10atomic_minPU3AS1Vjj(i32 addrspace(1)*, i32)
declare i32 @_Z10atomic_minPU3AS1Vii(i32 addrspace(1)*, i32)
declare i32 @_Z10atomic_incPU3AS1Vi(i32 addrspace(1)*)
declare i32 @_Z10atomic_decPU3AS1Vi(i32 addrspace(1)*)
declare i32 @_Z10atomic_subPU3AS1Vii(i32 addrspace(1)*, i32)
declare i32 @_Z10atomic_andPU3AS1Vii(i32 addrspace(1)*, i32)
declare i32 @_Z9atomic_orPU3AS1Vii(i32 addrspace(1)*, i32)
declare i32 @_Z10atomic_xorPU3AS1Vii(i32 addrspace(1)*, i32)
declare i32 @_Z11atomic_xchgPU3AS1Vii(i32 addrspace(1)*, i32)
declare i64 @_Z8atom_addPU3AS1Vll(i64 addrspace(1)*, i64)
declare i64 @_Z8atom_incPU3AS1Vl(i64 addrspace(1)*)
declare i64 @_Z8atom_maxPU3AS1Vmm(i64 addrspace(1)*, i64)
declare float @_Z11atomic_xchgPU3AS1Vff(float addrspace(1)*, float)
declare i32 @_Z14atomic_cmpxchgPU3AS3Viii(i32 addrspace(3)*, i32, i32)
declare void @_Z14read_mem_fencej(i32)
declare void @_Z15write_mem_fencej(i32)
declare void @_Z9mem_fencej(i32)
declare i32 @_Z10atomic_addii(i32, i32)
declare i32 @_Z10atomic_addPU3AS1Vis(i32 addrspace(1)*, i16)
declare i32 @_Z10atomic_addPU3AS1Vi(i32 addrspace(1)*)
declare float @_Z10atomic_addPU3AS1Vff(float addrspace(1)*, float)

; Per kernel and dimension, the instructions whose values may differ between work-items; the module stays as it was.
; RUN: %opt_passes -analyze -uniform-variable-analysis %s | FileCheck %s
; RUN: %opt_passes -S %s > %t.before
; RUN: %opt_passes -uniform-variable-analysis -S %s > %t.after
; RUN: diff %t.before %t.after

; CHECK-LABEL: Printing analysis 'Uniform variable analysis':
; Kernel arguments and constants are uniform; get_global_id(0) and what it feeds differ in dimension 0 only;
; a dimension that is no constant 0, 1 or 2 adds nothing; allocas, what touches them and atomics differ everywhere.
; CHECK-NEXT: Uniformity in dimensions 0, 1, 2 of 'straight':
; CHECK-NEXT: UUU  %u = add i32 %n, 1
; CHECK-NEXT: NUU  %g = call i32 @_Z13get_global_idj(i32 0)
; CHECK-NEXT: NUU  %v = mul i32 %g, %u
; CHECK-NEXT: UUU  %any = call i32 @_Z13get_global_idj(i32 %d)
; CHECK-NEXT: UUU  %out = call i32 @_Z12get_local_idj(i32 7)
; CHECK-NEXT: NNN  %slot = alloca i32, align 4
; CHECK-NEXT: NNN  store i32 %u, i32* %slot, align 4
; CHECK-NEXT: NNN  %x = load i32, i32* %slot, align 4
; CHECK-NEXT: NNN  %old = call i32 @_Z10atomic_incPU3AS1Vi(i32 addrspace(1)* %p)
; CHECK-NEXT: UUU  ret void
; A PHI merging the two edges of a divergent branch differs; one whose arms share one condition does not.
; CHECK-NEXT: Uniformity in dimensions 0, 1, 2 of 'branches':
; CHECK-NEXT: UNU  %l = call i32 @_Z12get_local_idj(i32 1)
; CHECK-NEXT: UNU  %c = icmp eq i32 %l, 0
; CHECK-NEXT: UNU  br i1 %c, label %then, label %else
; CHECK-NEXT: UUU  br label %join
; CHECK-NEXT: UUU  br label %join
; CHECK-NEXT: UNU  %two = phi i32 [ 1, %then ], [ 2, %else ]
; CHECK-NEXT: UUU  %u = icmp eq i32 %n, 0
; CHECK-NEXT: UUU  br i1 %u, label %a, label %b
; CHECK-NEXT: UUU  br label %merge
; CHECK-NEXT: UUU  br label %merge
; CHECK-NEXT: UUU  %one = phi i32 [ 1, %a ], [ 2, %b ]
; CHECK-NEXT: UUU  ret void
; Blocks holding a barrier start afresh: the divergence before them reaches no PHI after them.
; CHECK-NEXT: Uniformity in dimensions 0, 1, 2 of 'barrier_resets':
; CHECK-NEXT: NUU  %l = call i32 @_Z12get_local_idj(i32 0)
; CHECK-NEXT: NUU  %c = icmp eq i32 %l, 0
; CHECK-NEXT: NUU  br i1 %c, label %a, label %b
; CHECK-NEXT: UUU  %cu = icmp eq i32 %u, 0
; CHECK-NEXT: UUU  br i1 %cu, label %c1, label %d
; CHECK-NEXT: UUU  br label %d
; CHECK-NEXT: UUU  call void @_Z7barrierj(i32 1)
; CHECK-NEXT: UUU  br label %m
; CHECK-NEXT: UUU  call void @_Z7barrierj(i32 1)
; CHECK-NEXT: UUU  br label %m
; CHECK-NEXT: UUU  %after = phi i32 [ 1, %c1 ], [ 2, %d ]
; CHECK-NEXT: UUU  ret void
; The same shape without the barriers.
; CHECK-NEXT: Uniformity in dimensions 0, 1, 2 of 'without_barrier':
; CHECK-NEXT: NUU  %l = call i32 @_Z12get_local_idj(i32 0)
; CHECK-NEXT: NUU  %c = icmp eq i32 %l, 0
; CHECK-NEXT: NUU  br i1 %c, label %a, label %b
; CHECK-NEXT: UUU  %cu = icmp eq i32 %u, 0
; CHECK-NEXT: UUU  br i1 %cu, label %c1, label %d
; CHECK-NEXT: UUU  br label %d
; CHECK-NEXT: UUU  br label %m
; CHECK-NEXT: UUU  br label %m
; CHECK-NEXT: NUU  %merged = phi i32 [ 1, %c1 ], [ 2, %d ]
; CHECK-NEXT: UUU  ret void
; An irreducible loop without an exit ends.
; CHECK-NEXT: Uniformity in dimensions 0, 1, 2 of 'irreducible':
; CHECK-NEXT: UUN  %l = call i32 @_Z12get_local_idj(i32 2)
; CHECK-NEXT: UUN  %c = icmp eq i32 %l, 0
; CHECK-NEXT: UUN  br i1 %c, label %x, label %y
; CHECK-NEXT: UUN  %px = phi i32 [ 0, %entry ], [ %py, %y ]
; CHECK-NEXT: UUU  br label %y
; CHECK-NEXT: UUN  %py = phi i32 [ 1, %entry ], [ %px, %x ]
; CHECK-NEXT: UUU  br label %x
; An indirect call differs in every dimension.
; CHECK-NEXT: Uniformity in dimensions 0, 1, 2 of 'indirect':
; CHECK-NEXT: NNN  call void %f()
; CHECK-NEXT: UUU  %s = add i32 %n, 1
; CHECK-NEXT: UUU  ret void
; Functions of the "transform" list are analysed too.
; CHECK-NEXT: Uniformity in dimensions 0, 1, 2 of 'transform_listed':
; CHECK-NEXT: UUN  %g = call i32 @_Z13get_global_idj(i32 2)
; CHECK-NEXT: UUU  ret void
; Repeated switch successors, a self-loop and an unreachable block.
; CHECK-NEXT: Uniformity in dimensions 0, 1, 2 of 'shapes':
; CHECK-NEXT: NUU  %l = call i32 @_Z12get_local_idj(i32 0)
; CHECK-NEXT: NUU  switch i32 %l, label %exit [
; CHECK-NEXT: i32 0, label %loop
; CHECK-NEXT: i32 1, label %loop
; CHECK-NEXT: ]
; CHECK-NEXT: UUU  %i = phi i32 [ 0, %entry ], [ 0, %entry ], [ %i.next, %loop ]
; CHECK-NEXT: UUU  %i.next = add i32 %i, 1
; CHECK-NEXT: UUU  %done = icmp eq i32 %i.next, %n
; CHECK-NEXT: UUU  br i1 %done, label %exit, label %loop
; CHECK-NEXT: UUU  ret void
; CHECK-NEXT: UUU  %z = add i32 %n, 2
; CHECK-NEXT: UUU  br label %dead
; CHECK-NOT: unlisted

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @_Z13get_global_idj(i32)
declare i32 @_Z12get_local_idj(i32)
declare void @_Z7barrierj(i32)
declare i32 @_Z10atomic_incPU3AS1Vi(i32 addrspace(1)*)

define void @straight(i32 addrspace(1)* %p, i32 %n, i32 %d) {
entry:
  %u = add i32 %n, 1
  %g = call i32 @_Z13get_global_idj(i32 0)
  %v = mul i32 %g, %u
  %any = call i32 @_Z13get_global_idj(i32 %d)
  %out = call i32 @_Z12get_local_idj(i32 7)
  %slot = alloca i32
  store i32 %u, i32* %slot
  %x = load i32, i32* %slot
  %old = call i32 @_Z10atomic_incPU3AS1Vi(i32 addrspace(1)* %p)
  ret void
}

define void @branches(i32 %n) {
entry:
  %l = call i32 @_Z12get_local_idj(i32 1)
  %c = icmp eq i32 %l, 0
  br i1 %c, label %then, label %else
then:
  br label %join
else:
  br label %join
join:
  %two = phi i32 [ 1, %then ], [ 2, %else ]
  %u = icmp eq i32 %n, 0
  br i1 %u, label %a, label %b
a:
  br label %merge
b:
  br label %merge
merge:
  %one = phi i32 [ 1, %a ], [ 2, %b ]
  ret void
}

define void @barrier_resets(i32 %n, i32 %u) {
entry:
  %l = call i32 @_Z12get_local_idj(i32 0)
  %c = icmp eq i32 %l, 0
  br i1 %c, label %a, label %b
a:
  %cu = icmp eq i32 %u, 0
  br i1 %cu, label %c1, label %d
b:
  br label %d
c1:
  call void @_Z7barrierj(i32 1)
  br label %m
d:
  call void @_Z7barrierj(i32 1)
  br label %m
m:
  %after = phi i32 [ 1, %c1 ], [ 2, %d ]
  ret void
}

define void @without_barrier(i32 %n, i32 %u) {
entry:
  %l = call i32 @_Z12get_local_idj(i32 0)
  %c = icmp eq i32 %l, 0
  br i1 %c, label %a, label %b
a:
  %cu = icmp eq i32 %u, 0
  br i1 %cu, label %c1, label %d
b:
  br label %d
c1:
  br label %m
d:
  br label %m
m:
  %merged = phi i32 [ 1, %c1 ], [ 2, %d ]
  ret void
}

define void @irreducible(i32 %n) {
entry:
  %l = call i32 @_Z12get_local_idj(i32 2)
  %c = icmp eq i32 %l, 0
  br i1 %c, label %x, label %y
x:
  %px = phi i32 [ 0, %entry ], [ %py, %y ]
  br label %y
y:
  %py = phi i32 [ 1, %entry ], [ %px, %x ]
  br label %x
}

define void @indirect(void ()* %f, i32 %n) {
entry:
  call void %f()
  %s = add i32 %n, 1
  ret void
}

define void @transform_listed(i32 %n) {
  %g = call i32 @_Z13get_global_idj(i32 2)
  ret void
}

; A function in neither list is not analysed.
define void @unlisted() {
  %g = call i32 @_Z13get_global_idj(i32 0)
  ret void
}

define void @shapes(i32 %n, i1 %c) {
entry:
  %l = call i32 @_Z12get_local_idj(i32 0)
  switch i32 %l, label %exit [ i32 0, label %loop
                               i32 1, label %loop ]
loop:
  %i = phi i32 [ 0, %entry ], [ 0, %entry ], [ %i.next, %loop ]
  %i.next = add i32 %i, 1
  %done = icmp eq i32 %i.next, %n
  br i1 %done, label %exit, label %loop
exit:
  ret void
dead:
  %z = add i32 %n, 2
  br label %dead
}

!kernel = !{!0, !1, !2, !3, !4, !6, !7, !8}
!transform = !{!5}
!0 = !{void (i32 addrspace(1)*, i32, i32)* @straight}
!1 = !{void (i32)* @branches}
!2 = !{void (i32, i32)* @barrier_resets}
!3 = !{void (void ()*, i32)* @indirect}
!4 = !{i32 7}
!5 = !{void (i32)* @transform_listed}
!6 = !{void (i32, i1)* @shapes}
!7 = !{void (i32, i32)* @without_barrier}
!8 = !{void (i32)* @irreducible}

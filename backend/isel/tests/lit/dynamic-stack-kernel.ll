; A stack allocation of a run-time size in a kernel, whose frame is fixed:
; the IR may come from a program binary, so the build fails with an error and
; the compiler does not stop the process.
; RUN: not %llc -march=sarvoth -mcpu=tQAx -stop-after=finalize-isel %s -o /dev/null 2>&1 | FileCheck --check-prefix=ERROR %s
; RUN: sh -c '%llc -march=sarvoth32 -mcpu=tQAx -stop-after=finalize-isel %s -o /dev/null 2>&1; echo "exit status $?"' \
; RUN:   | FileCheck --implicit-check-not="LLVM ERROR" %s
; RUN: sh -c '%llc -march=sarvoth -mcpu=tWOx.r0p1 -stop-after=finalize-isel %s -o /dev/null 2>&1; echo "exit status $?"' \
; RUN:   | FileCheck --implicit-check-not="LLVM ERROR" %s

; ERROR: error: k: DYNAMIC_STACKALLOC not supported for this type of MachineFunction
; CHECK: error: k: DYNAMIC_STACKALLOC not supported for this type of MachineFunction
; CHECK: exit status 1
define void @k(i32 %n, i32 addrspace(1)* %q) {
  %p = alloca i32, i32 %n, align 4
  %i = ptrtoint i32* %p to i32
  store i32 %i, i32 addrspace(1)* %q
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void (i32, i32 addrspace(1)*)* @k}

; Address-space casts: between spaces without a segment base (0, 103) and to
; or from a space whose base the selector leaves out (the global space 1) the
; pointer stays as it is; a cast from the local space goes through the
; segment instructions. Their segment words do not encode yet on these cores:
; an error naming the instruction, not a crash in selection.
; RUN: not %llc -march=sarvoth32 -mcpu=tQAx -stop-after=finalize-isel %s -o - 2>/dev/null | FileCheck %s
; RUN: not %llc -march=sarvoth32 -mcpu=tQAx -stop-after=finalize-isel %s -o /dev/null 2>&1 | FileCheck --check-prefix=ERR %s

; ERR: error: local_to_generic: the segment of FMA_and_ADD_SEG_ADD_i32_RR does not encode on this core
; ERR-NOT: error:

; CHECK-LABEL: name: private_to_103
; CHECK-NOT:   SEG_
; CHECK:       ADD_STORE_i32_RRR %0,
define void @private_to_103(i32* %p, i32 addrspace(1)* %q) {
  %g = addrspacecast i32* %p to i32 addrspace(103)*
  %i = ptrtoint i32 addrspace(103)* %g to i32
  store i32 %i, i32 addrspace(1)* %q
  ret void
}

; CHECK-LABEL: name: global_to_generic
; CHECK-NOT:   SEG_
; CHECK:       ADD_STORE_i32_RRR %0,
define void @global_to_generic(i32 addrspace(1)* %p, i32 addrspace(1)* %q) {
  %g = addrspacecast i32 addrspace(1)* %p to i32 addrspace(4)*
  %i = ptrtoint i32 addrspace(4)* %g to i32
  store i32 %i, i32 addrspace(1)* %q
  ret void
}

; CHECK-LABEL: name: local_to_generic
; CHECK:       FMA_and_ADD_SEG_ADD_i32_RR %0,
define void @local_to_generic(i32 addrspace(3)* %p, i32 addrspace(1)* %q) {
  %g = addrspacecast i32 addrspace(3)* %p to i32 addrspace(4)*
  %i = ptrtoint i32 addrspace(4)* %g to i32
  store i32 %i, i32 addrspace(1)* %q
  ret void
}

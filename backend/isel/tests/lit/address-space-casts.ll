; Address-space casts: between spaces without a segment base (0, 103) and to
; or from a space whose base the selector leaves out (the global space 1) the
; pointer stays as it is; a cast from or to the local or private space goes
; through the segment instructions, whose destination word (shifted left by 4)
; names the segment at bit 6 (tl 2, wgl 3) and, in a module with an ordinary
; function, preserve_null at bit 8: wgl 7168, tl 6144 (segment-bases.ll has
; the 64-bit forms and a module without preserve_null).
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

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
; CHECK:       FMA_and_ADD_SEG_ADD_i32_RR %0, 0, 0, 0, 7168
; CHECK-NOT:   SEG_
define void @local_to_generic(i32 addrspace(3)* %p, i32 addrspace(1)* %q) {
  %g = addrspacecast i32 addrspace(3)* %p to i32 addrspace(4)*
  %i = ptrtoint i32 addrspace(4)* %g to i32
  store i32 %i, i32 addrspace(1)* %q
  ret void
}

; CHECK-LABEL: name: generic_to_private
; CHECK:       FMA_and_ADD_SEG_SUB_i32_RR %0, 0, 0, 0, 6144
; CHECK-NOT:   SEG_
define void @generic_to_private(i32 addrspace(4)* %p, i32 addrspace(1)* %q) {
  %g = addrspacecast i32 addrspace(4)* %p to i32*
  %i = ptrtoint i32* %g to i32
  store i32 %i, i32 addrspace(1)* %q
  ret void
}


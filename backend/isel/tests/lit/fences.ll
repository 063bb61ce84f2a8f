; A memory fence of any ordering and scope is one FMA_FENCE; no library
; routine is called for it.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: fences
; CHECK-NOT:   PSEUDO_CALL
; CHECK:       FMA_FENCE
; CHECK-NEXT:  ADD_BARRIER
; CHECK-NEXT:  FMA_FENCE
; CHECK-NEXT:  FMA_FENCE
; CHECK-NOT:   PSEUDO_CALL
; CHECK:       PSEUDO_RET
define void @fences() {
  fence acq_rel
  call void @llvm.sarvoth.barrier()
  fence syncscope("workgroup") acquire
  fence seq_cst
  ret void
}
declare void @llvm.sarvoth.barrier()

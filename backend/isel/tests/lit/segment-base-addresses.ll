; The base addresses of the local and private segments are the segment
; addition applied to address 0: wgl (3072) for the local segment, tl (2048)
; for the private one, never with preserve_null, which would keep the result
; 0 in a module with a kernel.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: local_base
; CHECK:       [[Z:%[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK-NEXT:  {{%[0-9]+}}:gp64regs = FMA_and_ADD_SEG_ADD_i64_RR [[Z]], {{[0-9]+}}, [[Z]], {{[0-9]+}}, 3072
define i64 @local_base() {
  %r = call i64 @llvm.sarvoth.local.segment.base.address()
  ret i64 %r
}

; CHECK-LABEL: name: private_base
; CHECK:       [[Z:%[0-9]+]]:gpregs = FMA_MOV_i32_I 0,
; CHECK-NEXT:  {{%[0-9]+}}:gp64regs = FMA_and_ADD_SEG_ADD_i64_RR [[Z]], {{[0-9]+}}, [[Z]], {{[0-9]+}}, 2048
define i64 @private_base() {
  %r = call i64 @llvm.sarvoth.private.segment.base.address()
  ret i64 %r
}

define void @k() {
  ret void
}

!opencl.kernels = !{!0}
!0 = !{void ()* @k}

declare i64 @llvm.sarvoth.local.segment.base.address() readnone
declare i64 @llvm.sarvoth.private.segment.base.address() readnone

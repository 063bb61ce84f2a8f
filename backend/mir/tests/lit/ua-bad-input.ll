; What a program brings that the layout cannot use is a build error, with
; the module left as it was: a size or count that is not a constant, a call
; without a symbol, a viewport symbol without its size, a YUV call whose
; second argument has no symbol behind it, malformed layout entries.
; RUN: sed 's/^;SIZE //' %s | not %opt -enable-new-pm=0 -SarvothUniformAllocation -S 2>&1 | FileCheck %s --check-prefix=SIZE
; RUN: sed 's/^;COUNT //' %s | not %opt -enable-new-pm=0 -SarvothUniformAllocation -S 2>&1 | FileCheck %s --check-prefix=COUNT
; RUN: sed 's/^;NOSYM //' %s | not %opt -enable-new-pm=0 -SarvothUniformAllocation -S 2>&1 | FileCheck %s --check-prefix=SIZE
; RUN: sed 's/^;VIEWPORT //' %s | not %opt -enable-new-pm=0 -SarvothUniformAllocation -S 2>&1 | FileCheck %s --check-prefix=VIEWPORT
; RUN: sed 's/^;YUV //' %s | not %opt -enable-new-pm=0 -SarvothUniformAllocation -S 2>&1 | FileCheck %s --check-prefix=YUV
; RUN: sed 's/^;UBLIST //' %s | not %opt -enable-new-pm=0 -SarvothUniformAllocation -S 2>&1 | FileCheck %s --check-prefix=UBLIST
; RUN: sed 's/^;FAULIST //' %s | not %opt -enable-new-pm=0 -SarvothUniformAllocation -S 2>&1 | FileCheck %s --check-prefix=FAULIST
; SIZE: error: uniform allocation: a uniform offset call needs a symbol and a constant size
; COUNT: error: uniform allocation: a buffer-of call needs a symbol and a constant count
; VIEWPORT: error: uniform allocation: the symbol "gl_vesk_ViewportTransform" has no size
; YUV: error: uniform allocation: a YUV transform call needs a symbol behind its second argument
; UBLIST: error: uniform allocation: malformed entry in "sarvoth.set.uniform.buffer.offset"
; FAULIST: error: uniform allocation: malformed entry in "sarvoth.set.fau.ram.offset"
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata, i32)
declare i32 @llvm.sarvoth.get.buffer.of(metadata, i32)
declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)
declare <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half>, i32)
declare void @use(i32)

define void @k(i32 %n, <4 x float> %p, <4 x half> %x) {
;SIZE %o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !0, i32 %n)
;COUNT %o = call i32 @llvm.sarvoth.get.buffer.of(metadata !0, i32 %n)
;NOSYM %o = call i32 @llvm.sarvoth.get.uniform.buffer.offset.i32(metadata !"name", i32 4)
;VIEWPORT call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
;YUV %y = call <4 x half> @llvm.sarvoth.yuv.fast.transform(<4 x half> %x, i32 %n)
  ret void
}

!symbols = !{!0, !1}
!0 = !{!"u"}
!1 = !{!"gl_vesk_ViewportTransform", !"a", i32 0}
;UBLIST !sarvoth.set.uniform.buffer.offset = !{!2}
;FAULIST !sarvoth.set.fau.ram.offset = !{!3}
!2 = !{!0, i32 0}
!3 = !{!0, i32 0, !"size", i32 0}

; Every viewport-transform epilogue call moves to just before its block's
; terminator, never to another block; two calls in one block keep their
; order, so the later one still runs last.
; RUN: %opt -enable-new-pm=0 -sarvoth-sink-epilogue -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -sarvoth-sink-epilogue -debug-pass=Structure -disable-output %s 2>&1 \
; RUN:   | FileCheck %s --check-prefix=NAME

; NAME: Sarvoth Sink Epilogue

declare void @llvm.sarvoth.viewport.transform.stcvt(<4 x float>, i32)
declare void @work(i32)

; CHECK-LABEL: define void @two_blocks(<4 x float> %p, i1 %c)
; CHECK-NEXT:  entry:
; CHECK-NEXT:    call void @work(i32 1)
; CHECK-NEXT:    call void @work(i32 2)
; CHECK-NEXT:    call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
; CHECK-NEXT:    call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 1)
; CHECK-NEXT:    br i1 %c, label %then, label %done
; CHECK:       then:
; CHECK-NEXT:    call void @work(i32 3)
; CHECK-NEXT:    call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 2)
; CHECK-NEXT:    br label %done
; CHECK:       done:
; CHECK-NEXT:    call void @work(i32 4)
; CHECK-NEXT:    call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 3)
; CHECK-NEXT:    ret void
define void @two_blocks(<4 x float> %p, i1 %c) {
entry:
  call void @work(i32 1)
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 0)
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 1)
  call void @work(i32 2)
  br i1 %c, label %then, label %done
then:
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 2)
  call void @work(i32 3)
  br label %done
done:
  call void @work(i32 4)
  call void @llvm.sarvoth.viewport.transform.stcvt(<4 x float> %p, i32 3)
  ret void
}

; memcpy, memmove and memset become byte loops.
; RUN: %opt -enable-new-pm=0 -sarvoth-epxand-lib-calls -S %s | FileCheck %s
; RUN: %opt -enable-new-pm=0 -sarvoth-epxand-lib-calls -verify -disable-output %s
target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

declare void @llvm.memcpy.p0i8.p1i8.i32(i8*, i8 addrspace(1)*, i32, i1)
declare void @llvm.memmove.p4i8.p1i8.i32(i8 addrspace(4)*, i8 addrspace(1)*, i32, i1)
declare void @llvm.memmove.p1i8.p3i8.i64(i8 addrspace(1)*, i8 addrspace(3)*, i64, i1)
declare void @llvm.memmove.p0i8.p0i8.i32(i8*, i8*, i32, i1)
declare void @llvm.memset.p1i8.i64(i8 addrspace(1)*, i8, i64, i1)
declare void @llvm.memcpy.inline.p0i8.p0i8.i32(i8*, i8*, i32, i1)
declare i8* @memcpy(i8*, i8*, i32)

; A forward copy: the pointers walk up until the destination reaches its
; end; two calls in one block give two loops, the second after the first.
; CHECK-LABEL: define void @copy_twice(
; CHECK:         %[[END:.*]] = getelementptr i8, i8* %d, i32 %n
; CHECK-NEXT:    br label %[[HEAD:copy.loop[0-9]*]]
; CHECK:       [[HEAD]]:
; CHECK-NEXT:    %[[PD:.*]] = phi i8* [ %d, %{{.*}} ], [ %[[ND:.*]], %[[BODY:copy.body[0-9]*]] ]
; CHECK-NEXT:    %[[PS:.*]] = phi i8 addrspace(1)* [ %s, %{{.*}} ], [ %[[NS:.*]], %[[BODY]] ]
; CHECK-NEXT:    %[[C:.*]] = icmp ne i8* %[[PD]], %[[END]]
; CHECK-NEXT:    br i1 %[[C]], label %[[BODY]], label %[[DONE:copy.done[0-9]*]]
; CHECK:       [[BODY]]:
; CHECK-NEXT:    %[[ND]] = getelementptr i8, i8* %[[PD]], i32 1
; CHECK-NEXT:    %[[NS]] = getelementptr i8, i8 addrspace(1)* %[[PS]], i32 1
; CHECK-NEXT:    %[[V:.*]] = load volatile i8, i8 addrspace(1)* %[[PS]], align 1
; CHECK-NEXT:    store volatile i8 %[[V]], i8* %[[PD]], align 1
; CHECK-NEXT:    br label %[[HEAD]]
; CHECK:       [[DONE]]:
; CHECK-NEXT:    %after = add i32 %n, 1
; CHECK-NEXT:    %[[END2:.*]] = getelementptr i8, i8* %d, i32 %after
; CHECK:         load i8, i8 addrspace(1)*
; CHECK-NOT:     call
; CHECK:         ret void
define void @copy_twice(i8* %d, i8 addrspace(1)* %s, i32 %n) {
  call void @llvm.memcpy.p0i8.p1i8.i32(i8* %d, i8 addrspace(1)* %s, i32 %n, i1 true)
  %after = add i32 %n, 1
  call void @llvm.memcpy.p0i8.p1i8.i32(i8* %d, i8 addrspace(1)* %s, i32 %after, i1 false)
  ret void
}

; memmove between spaces compares in the generic space; the source below
; the destination copies from the end down, stepping before each byte.
; CHECK-LABEL: define void @move_generic_global(
; CHECK:         %[[SG:.*]] = addrspacecast i8 addrspace(1)* %s to i8 addrspace(4)*
; CHECK-NEXT:    %[[DG:.*]] = icmp ult i8 addrspace(4)* %[[SG]], %d
; CHECK-NEXT:    br i1 %[[DG]], label %[[THEN:.*]], label %[[ELSE:[^,]*]]
; CHECK:       [[THEN]]:
; CHECK-NEXT:    %[[DEND:.*]] = getelementptr i8, i8 addrspace(4)* %d, i32 %n
; CHECK-NEXT:    %[[SEND:.*]] = getelementptr i8, i8 addrspace(1)* %s, i32 %n
; CHECK-NEXT:    br label %[[BHEAD:.*]]
; CHECK:       [[BHEAD]]:
; CHECK-NEXT:    %[[PD:.*]] = phi i8 addrspace(4)* [ %[[DEND]], %[[THEN]] ], [ %[[ND:.*]], %[[BBODY:.*]] ]
; CHECK-NEXT:    %[[PS:.*]] = phi i8 addrspace(1)* [ %[[SEND]], %[[THEN]] ], [ %[[NS:.*]], %[[BBODY]] ]
; CHECK-NEXT:    %[[C:.*]] = icmp ne i8 addrspace(4)* %[[PD]], %d
; CHECK-NEXT:    br i1 %[[C]], label %[[BBODY]], label
; CHECK:       [[BBODY]]:
; CHECK-NEXT:    %[[ND]] = getelementptr i8, i8 addrspace(4)* %[[PD]], i32 -1
; CHECK-NEXT:    %[[NS]] = getelementptr i8, i8 addrspace(1)* %[[PS]], i32 -1
; CHECK-NEXT:    %[[V:.*]] = load i8, i8 addrspace(1)* %[[NS]], align 1
; CHECK-NEXT:    store i8 %[[V]], i8 addrspace(4)* %[[ND]], align 1
; CHECK:       [[ELSE]]:
; CHECK:         icmp ne i8 addrspace(4)*
; CHECK-NOT:     call
; CHECK:         ret void
define void @move_generic_global(i8 addrspace(4)* %d, i8 addrspace(1)* %s, i32 %n) {
  call void @llvm.memmove.p4i8.p1i8.i32(i8 addrspace(4)* %d, i8 addrspace(1)* %s, i32 %n, i1 false)
  ret void
}

; Global and local pointers both become generic for the comparison; a
; 64-bit length stays 64-bit as the index of 32-bit pointers.
; CHECK-LABEL: define void @move_global_local(
; CHECK:         %[[SG:.*]] = addrspacecast i8 addrspace(3)* %s to i8 addrspace(4)*
; CHECK-NEXT:    %[[DG:.*]] = addrspacecast i8 addrspace(1)* %d to i8 addrspace(4)*
; CHECK-NEXT:    icmp ult i8 addrspace(4)* %[[SG]], %[[DG]]
; CHECK:         getelementptr i8, i8 addrspace(1)* %d, i64 %n
; CHECK-NOT:     call
; CHECK:         ret void
define void @move_global_local(i8 addrspace(1)* %d, i8 addrspace(3)* %s, i64 %n) {
  call void @llvm.memmove.p1i8.p3i8.i64(i8 addrspace(1)* %d, i8 addrspace(3)* %s, i64 %n, i1 false)
  ret void
}

; Pointers of one space compare as they are.
; CHECK-LABEL: define void @move_same_space(
; CHECK-NEXT:    %[[C:.*]] = icmp ult i8* %s, %d
; CHECK-NEXT:    br i1 %[[C]]
define void @move_same_space(i8* %d, i8* %s, i32 %n) {
  call void @llvm.memmove.p0i8.p0i8.i32(i8* %d, i8* %s, i32 %n, i1 false)
  ret void
}

; memset counts the bytes left down to zero.
; CHECK-LABEL: define void @set(
; CHECK-NEXT:    br label %[[HEAD:.*]]
; CHECK:       [[DONE:set.done]]:
; CHECK-NEXT:    ret void
; CHECK:       [[HEAD]]:
; CHECK-NEXT:    %[[P:.*]] = phi i8 addrspace(1)* [ %d, %0 ], [ %[[NP:.*]], %[[BODY:.*]] ]
; CHECK-NEXT:    %[[K:.*]] = phi i64 [ %n, %0 ], [ %[[NK:.*]], %[[BODY]] ]
; CHECK-NEXT:    %[[Z:.*]] = icmp eq i64 %[[K]], 0
; CHECK-NEXT:    br i1 %[[Z]], label %[[DONE]], label %[[BODY]]
; CHECK:       [[BODY]]:
; CHECK-NEXT:    store volatile i8 %v, i8 addrspace(1)* %[[P]], align 1
; CHECK-NEXT:    %[[NP]] = getelementptr i8, i8 addrspace(1)* %[[P]], i32 1
; CHECK-NEXT:    %[[NK]] = sub i64 %[[K]], 1
; CHECK-NEXT:    br label %[[HEAD]]
define void @set(i8 addrspace(1)* %d, i8 %v, i64 %n) {
  call void @llvm.memset.p1i8.i64(i8 addrspace(1)* %d, i8 %v, i64 %n, i1 true)
  ret void
}

; The inline copy and a C function named memcpy stay.
; CHECK-LABEL: define void @untouched(
; CHECK-NEXT:    call void @llvm.memcpy.inline.p0i8.p0i8.i32(i8* %d, i8* %s, i32 4, i1 false)
; CHECK-NEXT:    %r = call i8* @memcpy(i8* %d, i8* %s, i32 %n)
; CHECK-NEXT:    ret void
define void @untouched(i8* %d, i8* %s, i32 %n) {
  call void @llvm.memcpy.inline.p0i8.p0i8.i32(i8* %d, i8* %s, i32 4, i1 false)
  %r = call i8* @memcpy(i8* %d, i8* %s, i32 %n)
  ret void
}

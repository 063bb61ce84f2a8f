; A global-space pointer to constant data rebuilds the module without the constant address space: constant-space
; variables move into the block, every function and type is recreated, overloaded intrinsics are declared anew
; from their new types (reusing a declaration that exists), samplers keep their type, and the kernel list names
; the new kernels.
; RUN: %opt_passes -HandleProgramScopeVariables -S %s | FileCheck %s

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

%opencl.sampler_t = type opaque
%struct.node = type { %struct.node addrspace(1)*, i32 addrspace(2)* }

; The aligned table gets padding in front of it; the function pointer, the local array and the sampler are no
; members.
; CHECK: %__bifl_psv_struct = type { i32, [28 x i8], [8 x i32], i32 addrspace(1)*, %struct.node }
; CHECK: %struct.node = type { %struct.node addrspace(1)*, i32 addrspace(1)* }
; CHECK: @smp = addrspace(2) constant %opencl.sampler_t addrspace(2)* null
; CHECK: @handler = internal addrspace(1) global void (i32 addrspace(1)*)* @kernel
; CHECK: @kernel.scratch = internal addrspace(3) global [4 x i32 addrspace(1)*] undef, align 4
; CHECK: @__bifl_psv_const_init = constant %__bifl_psv_struct { i32 7, [28 x i8] zeroinitializer, [8 x i32] zeroinitializer,
@seven = addrspace(1) global i32 7
@handler = addrspace(1) global void (i32 addrspace(2)*)* @kernel
@smp = addrspace(2) constant %opencl.sampler_t addrspace(2)* null
@table = addrspace(2) constant [8 x i32] zeroinitializer, align 32
@p = addrspace(1) global i32 addrspace(2)* getelementptr ([8 x i32], [8 x i32] addrspace(2)* @table, i32 0, i32 3)
@n = addrspace(1) global %struct.node { %struct.node addrspace(1)* @n, i32 addrspace(2)* null }
@kernel.scratch = internal addrspace(3) global [4 x i32 addrspace(2)*] undef, align 4

declare void @llvm.memcpy.p1i8.p2i8.i32(i8 addrspace(1)* nocapture writeonly, i8 addrspace(2)* nocapture readonly, i32, i1 immarg)
declare void @llvm.memcpy.p1i8.p1i8.i32(i8 addrspace(1)* nocapture writeonly, i8 addrspace(1)* nocapture readonly, i32, i1 immarg)
declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32)

; CHECK-NOT: addrspace(2)
; CHECK: declare void @llvm.memcpy.p1i8.p1i8.i32(
; CHECK-NOT: declare void @llvm.memcpy
; CHECK-LABEL: define void @kernel(i32 addrspace(1)* %c)
; CHECK: call void @llvm.memcpy.p1i8.p1i8.i32(i8 addrspace(1)* align 4 bitcast (%struct.node addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 4) to i8 addrspace(1)*), i8 addrspace(1)* align 32 bitcast ([8 x i32] addrspace(1)* getelementptr inbounds (%__bifl_psv_struct, %__bifl_psv_struct addrspace(1)* @__bifl_psv_struct_ptr, i32 0, i32 2) to i8 addrspace(1)*), i32 8, i1 false)
; CHECK: call void @llvm.memcpy.p1i8.p1i8.i32(
; CHECK: store i32 addrspace(1)* %c, i32 addrspace(1)* addrspace(3)* getelementptr inbounds ([4 x i32 addrspace(1)*], [4 x i32 addrspace(1)*] addrspace(3)* @kernel.scratch, i32 0, i32 1)
; CHECK: call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)
; CHECK: load %opencl.sampler_t addrspace(2)*, %opencl.sampler_t addrspace(2)* addrspace(1)* addrspacecast (%opencl.sampler_t addrspace(2)* addrspace(2)* @smp to %opencl.sampler_t addrspace(2)* addrspace(1)*)
define void @kernel(i32 addrspace(2)* %c) {
  call void @llvm.memcpy.p1i8.p2i8.i32(i8 addrspace(1)* align 4 bitcast (%struct.node addrspace(1)* @n to i8 addrspace(1)*), i8 addrspace(2)* align 32 bitcast ([8 x i32] addrspace(2)* @table to i8 addrspace(2)*), i32 8, i1 false)
  call void @llvm.memcpy.p1i8.p1i8.i32(i8 addrspace(1)* bitcast (i32 addrspace(1)* @seven to i8 addrspace(1)*), i8 addrspace(1)* bitcast (i32 addrspace(2)* addrspace(1)* @p to i8 addrspace(1)*), i32 4, i1 false)
  store i32 addrspace(2)* %c, i32 addrspace(2)* addrspace(3)* getelementptr ([4 x i32 addrspace(2)*], [4 x i32 addrspace(2)*] addrspace(3)* @kernel.scratch, i32 0, i32 1)
  %s = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)
  %t = load %opencl.sampler_t addrspace(2)*, %opencl.sampler_t addrspace(2)* addrspace(2)* @smp
  ret void
}

; CHECK: !opencl.kernels = !{![[KERNEL:[0-9]+]]}
; CHECK: ![[KERNEL]] = !{void (i32 addrspace(1)*)* @kernel}
!opencl.kernels = !{!0}
!0 = !{void (i32 addrspace(2)*)* @kernel}

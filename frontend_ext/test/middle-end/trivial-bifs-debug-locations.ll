; Which created instructions carry the call's debug location: the GPU conversions, the half stores' conversions,
; shuffles, the sub-group shuffle, native_tan and fences do; casts, clamps, address computations, the generic
; families, the integer family, all, any, mix, step and atomics do not.
; RUN: %opt_passes -vesk-set-triple -vesk-rewrite-trivial-bifs -S %s | FileCheck %s

target datalayout = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64"

; CHECK-LABEL: @k(
; CHECK-NEXT: call i32 @llvm.sarvoth.fptosi.tz.i32.f32(float %f), !dbg [[L1:![0-9]+]]
; CHECK-NEXT: call i32 @llvm.sarvoth.clamps.i32.i32.i32({{[^!]*}}){{$}}
; CHECK-NEXT: trunc i32 {{[^!]*}}{{$}}
; CHECK-NEXT: fcmp olt float %f, %f{{$}}
; CHECK-NEXT: zext i1 {{[^!]*}}{{$}}
; CHECK-NEXT: call float @llvm.sarvoth.sin.fast.f32(float %f), !dbg [[L3:![0-9]+]]
; CHECK-NEXT: call float @llvm.sarvoth.cos.fast.f32(float %f), !dbg [[L3]]
; CHECK-NEXT: call float @llvm.sarvoth.divide.f32({{.*}}), !dbg [[L3]]
; CHECK-NEXT: mul i32 %i, %i{{$}}
; CHECK-NEXT: call half @llvm.sarvoth.fptrunc.te.f16.f32(float %f), !dbg [[L5:![0-9]+]]
; CHECK-NEXT: %gep = getelementptr inbounds half, half addrspace(1)* %h, i32 %i{{$}}
; CHECK-NEXT: store half {{[^!]*}}{{$}}
; CHECK-NEXT: and <2 x i32> %m, <i32 1, i32 1>, !dbg [[L6:![0-9]+]]
; CHECK-NEXT: extractelement {{.*}}, !dbg [[L6]]
; CHECK-NEXT: extractelement {{.*}}, !dbg [[L6]]
; CHECK-NEXT: insertelement {{.*}}, !dbg [[L6]]
; CHECK-NEXT: extractelement {{.*}}, !dbg [[L6]]
; CHECK-NEXT: extractelement {{.*}}, !dbg [[L6]]
; CHECK-NEXT: insertelement {{.*}}, !dbg [[L6]]
; CHECK-NEXT: atomicrmw add i32 addrspace(1)* %p, i32 %i monotonic, align 4{{$}}
; CHECK-NEXT: fence seq_cst, !dbg [[L8:![0-9]+]]
; CHECK-NEXT: icmp slt <2 x i32> %m, zeroinitializer{{$}}
; CHECK-NEXT: sext{{[^!]*}}{{$}}
; CHECK-NEXT: bitcast{{[^!]*}}{{$}}
; CHECK-NEXT: icmp eq i64{{[^!]*}}{{$}}
; CHECK-NEXT: zext{{[^!]*}}{{$}}
; CHECK-NEXT: call float @llvm.sarvoth.clper.f32(float %f, i32 %i, i32 4), !dbg [[L10:![0-9]+]]
; CHECK-NEXT: ret void
; CHECK: [[L1]] = !DILocation(line: 1,
; CHECK: [[L3]] = !DILocation(line: 3,
; CHECK: [[L5]] = !DILocation(line: 5,
; CHECK: [[L6]] = !DILocation(line: 6,
; CHECK: [[L8]] = !DILocation(line: 8,
; CHECK: [[L10]] = !DILocation(line: 10,
define void @k(float %f, i32 %i, half addrspace(1)* %h, <2 x i32> %x, <2 x i32> %m, i32 addrspace(1)* %p) !dbg !5 {
  %a = call i8 @_Z12convert_charf(float %f), !dbg !8
  %b = call i32 @_Z6islessff(float %f, float %f), !dbg !9
  %c = call float @_Z10native_tanf(float %f), !dbg !10
  %d = call i32 @_Z5mul24ii(i32 %i, i32 %i), !dbg !11
  call void @_Z11vstore_halffjPU3AS1Dh(float %f, i32 %i, half addrspace(1)* %h), !dbg !12
  %e = call <2 x i32> @_Z7shuffleDv2_iDv2_j(<2 x i32> %x, <2 x i32> %m), !dbg !13
  %g = call i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)* %p, i32 %i), !dbg !14
  call void @_Z9mem_fencej(i32 1), !dbg !15
  %j = call i32 @_Z3allDv2_i(<2 x i32> %m), !dbg !16
  %l = call float @_Z21zov_sub_group_shufflefi(float %f, i32 %i), !dbg !17
  ret void, !dbg !18
}

declare i8 @_Z12convert_charf(float)
declare i32 @_Z6islessff(float, float)
declare float @_Z10native_tanf(float)
declare i32 @_Z5mul24ii(i32, i32)
declare void @_Z11vstore_halffjPU3AS1Dh(float, i32, half addrspace(1)*)
declare <2 x i32> @_Z7shuffleDv2_iDv2_j(<2 x i32>, <2 x i32>)
declare i32 @_Z10atomic_addPU3AS1Vii(i32 addrspace(1)*, i32)
declare void @_Z9mem_fencej(i32)
declare i32 @_Z3allDv2_i(<2 x i32>)
declare float @_Z21zov_sub_group_shufflefi(float, i32)

!llvm.dbg.cu = !{!0}
!llvm.module.flags = !{!3, !4}

!0 = distinct !DICompileUnit(language: DW_LANG_OpenCL, file: !1, producer: "test", isOptimized: false, runtimeVersion: 0, emissionKind: FullDebug)
!1 = !DIFile(filename: "k.cl", directory: "/")
!3 = !{i32 2, !"Debug Info Version", i32 3}
!4 = !{i32 7, !"Dwarf Version", i32 4}
!5 = distinct !DISubprogram(name: "k", scope: !1, file: !1, line: 1, type: !6, scopeLine: 1, spFlags: DISPFlagDefinition, unit: !0)
!6 = !DISubroutineType(types: !7)
!7 = !{null}
!8 = !DILocation(line: 1, column: 1, scope: !5)
!9 = !DILocation(line: 2, column: 1, scope: !5)
!10 = !DILocation(line: 3, column: 1, scope: !5)
!11 = !DILocation(line: 4, column: 1, scope: !5)
!12 = !DILocation(line: 5, column: 1, scope: !5)
!13 = !DILocation(line: 6, column: 1, scope: !5)
!14 = !DILocation(line: 7, column: 1, scope: !5)
!15 = !DILocation(line: 8, column: 1, scope: !5)
!16 = !DILocation(line: 9, column: 1, scope: !5)
!17 = !DILocation(line: 10, column: 1, scope: !5)
!18 = !DILocation(line: 11, column: 1, scope: !5)

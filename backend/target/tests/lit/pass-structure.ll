; The kernel pipeline as llc-14 builds it through the plugin: the order of the
; target's passes among LLVM's at the default level and at level 0, where the
; machine verifier runs, and a trivial kernel through to an object file.
;
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -debug-pass=Structure %s -o /dev/null 2>&1 \
; RUN:   | FileCheck %s --check-prefix=L2 --implicit-check-not="Post RA top-down list latency scheduler" \
; RUN:       --implicit-check-not="Fast Register Allocator" --implicit-check-not=SarvothInitializeRegisterValues
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -O0 -sarvoth-enable-global-expr -debug-pass=Structure %s -o /dev/null 2>&1 \
; RUN:   | FileCheck %s --check-prefix=O0 --implicit-check-not="Global Value Numbering" \
; RUN:       --implicit-check-not="Control Flow Optimizer" --implicit-check-not="Greedy Register Allocator" \
; RUN:       --implicit-check-not="RegAlloc Placeholder" --implicit-check-not="Machine Instruction Scheduler" \
; RUN:       --implicit-check-not="Machine Instruction Cluster Scheduler" \
; RUN:       --implicit-check-not="Sarvoth FP Branch Fixup" --implicit-check-not=SarvothUpdateMode
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -mattr=+initialize-register-values -verify-machineinstrs \
; RUN:   -debug-pass=Structure %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=VERIFY
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -filetype=obj %s -o %t.o
; RUN: od -A n -c -N 4 %t.o | FileCheck %s --check-prefix=OBJ

; The IR passes run twice: LLVM's, then again at every level.
; L2:      Translate old ldvar to new api
; L2:      SarvothMemDeps Pass
; L2:      Loop Strength Reduction
; L2:      Constant Hoisting
; L2:      Delete dead loops
; L2:      Loop Strength Reduction
; L2:      Constant Hoisting
; L2:      CodeGen Prepare
; Two value numberings; a fold of GPU intrinsics right after every combining
; and simplifying pass.
; L2:      Global Value Numbering
; L2:      Sarvoth Optimize Node Pass
; L2:      Combine redundant instructions
; L2-NEXT:   Fold GPU intrinsic calls
; L2:      Global Value Numbering
; L2:      Code sinking
; L2:      Sarvoth Sink Epilogue
; L2:      SarvothTextureSkip
; L2:      Sarvoth Scalarizer
; L2:      Fuse relaxed FAdd and FMul into FMA instructions
; L2:      Remove redundant instructions
; L2-NEXT:   Fold GPU intrinsic calls
; L2:      Sarvoth Index Allocation
; L2:      SarvothSRTOpt Pass
; L2:      Uniform Allocation
; Instruction-selection preparation, the selector and its placeholder.
; L2:      Sarvoth workaround pass
; L2:      Sarvoth Scalarizer
; L2:      Sarvoth Expand Library Calls
; L2:      Sarvoth Pre-ISelect
; L2:      Sarvoth Global Variable Allocation
; L2:      SarvothFeaturePresence
; L2:      Legalize V3 types before LLVM's lowering
; L2:      SarvothAllocaChecker
; L2:      Sarvoth DAG-to-DAG Pattern Instruction Selection
; L2-NEXT:   Sarvoth ISel Placeholder
; L2-NEXT:   Sarvoth Selection Order
; L2-NEXT:   Finalize ISel and expand pseudo-instructions
; Before register allocation.
; L2:      Peephole Optimizations
; L2:      SarvothModifiers
; L2:      Sarvoth Propagate Input Modifiers
; L2:      Sarvoth Pre-RegAlloc
; L2:      Sarvoth Global Constant Propagation
; L2-NEXT:   SarvothUpdateMode
; L2:      Branch Probability Basic Block Placement
; L2-NEXT:   Sarvoth FP Branch Fixup
; L2:      SplitPhiUses
; The cluster scheduler follows LLVM's machine scheduler, the allocation
; placeholder sits between the allocator and the rewriter.
; L2:      Machine Instruction Scheduler
; L2-NEXT:   Machine Instruction Cluster Scheduler
; L2:      Greedy Register Allocator
; L2-NEXT:   Sarvoth RegAlloc Placeholder
; L2-NEXT:   Virtual Register Rewriter
; L2:      Prologue/Epilogue Insertion & Frame Finalization
; L2:      Post-RA pseudo instruction expansion pass
; L2:      Control Flow Optimizer
; L2-NEXT:   Sarvoth Convergence
; Clauses are formed by the target's own scheduler, not LLVM's list scheduler.
; L2:      Sarvoth Custom Post-RA Scheduler
; L2:      Sarvoth ClauseDep Analysis
; L2:      Sarvoth Finalize
; L2:      Sarvoth Late Instruction Patcher
; L2:      StaticInstrCount
; L2:      Sarvoth Assembly Printer

; Level 0: no value numbering, branch folding or optimised allocation; the
; scalarizer only before selection.
; O0-NOT:  Sarvoth Scalarizer
; O0:      Delete dead loops
; O0:      Sarvoth Index Allocation
; O0:      Uniform Allocation
; O0-NOT:  Sarvoth Scalarizer
; O0:      Sarvoth workaround pass
; O0:      Sarvoth Scalarizer
; O0-NOT:  Sarvoth Scalarizer
; O0:      Sarvoth DAG-to-DAG Pattern Instruction Selection
; O0:      Sarvoth Pre-RegAlloc
; O0:      Fast Register Allocator
; O0:      Sarvoth Convergence
; O0:      Sarvoth Custom Post-RA Scheduler

; The clause passes leave bundles the machine verifier does not take: no
; verification follows them, while LLVM's passes around them are verified.
; VERIFY:       Post-RA pseudo instruction expansion pass
; VERIFY-NEXT:    Verify generated machine code
; VERIFY:       Sarvoth Custom Post-RA Scheduler
; VERIFY-NEXT:    SarvothInitializeRegisterValues
; VERIFY-NEXT:    Sarvoth ClauseDep Analysis
; VERIFY-NEXT:    Sarvoth Finalize
; VERIFY-NEXT:    Sarvoth Late Instruction Patcher
; VERIFY-NEXT:    StaticInstrCount
; VERIFY-NEXT:    Contiguously Lay Out Funclets
; VERIFY-NEXT:    Verify generated machine code

; The object file is a QVB2 container.
; OBJ: Q V B 2

target triple = "sarvoth32---qvb2"

define void @k.entry() {
  ret void
}

!tu.attribs = !{!0}
!opencl.kernels = !{!1}
!compute.shaders = !{!1}
!0 = distinct !{!"hwver", i32 851968, !"shader_lang", i32 3}
!1 = !{void ()* @k.entry}

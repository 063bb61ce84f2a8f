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
; RUN:       --implicit-check-not="Sarvoth FP Branch Fixup" --implicit-check-not=SarvothUpdateMode \
; RUN:       --implicit-check-not="Sarvoth SSA Block Placement"
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -mattr=+initialize-register-values -verify-machineinstrs \
; RUN:   -debug-pass=Structure %s -o /dev/null 2>&1 | FileCheck %s --check-prefix=VERIFY
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -filetype=obj %s -o %t.o
; RUN: od -A n -c -N 4 %t.o | FileCheck %s --check-prefix=OBJ

; Every pass of the kernel pipeline that LLVM 14 has, in order, among the
; analyses LLVM schedules. The IR passes run twice: LLVM's, then again at
; every level.
; L2:      Type-Based Alias Analysis
; L2:      Scoped NoAlias Alias Analysis
; L2:      Translate old ldvar to new api
; L2:      SarvothMemDeps Pass
; L2:      Module Verifier
; L2:      Loop Strength Reduction
; L2:      Remove unreachable blocks from the CFG
; L2:      Constant Hoisting
; L2:      Delete dead loops
; L2:      Loop Strength Reduction
; L2:      Remove unreachable blocks from the CFG
; L2:      Constant Hoisting
; Code-generation preparation: two value numberings, a fold of GPU
; intrinsics right after every combining and simplifying pass.
; L2:      CodeGen Prepare
; L2:      Global Value Numbering
; L2:      Sarvoth Optimize Node Pass
; L2:      Combine redundant instructions
; L2-NEXT:   Fold GPU intrinsic calls
; L2:      Global Value Numbering
; L2:      Simplify the CFG
; L2:      Promote Memory to Register
; L2:      Code sinking
; L2:      Sarvoth Sink Epilogue
; L2:      Post-Dominator Tree Construction
; L2:      SarvothTextureSkip
; L2:      Sarvoth Scalarizer
; L2:      Sarvoth vector element constant prop
; L2:      Fuse relaxed FAdd and FMul into FMA instructions
; L2:      Aggressive Dead Code Elimination
; L2:      Remove redundant instructions
; L2-NEXT:   Fold GPU intrinsic calls
; L2:      Sarvoth Index Allocation
; L2:      SarvothSRTOpt Pass
; L2:      Uniform Allocation
; Instruction-selection preparation, the selector and its placeholder.
; L2:      Sarvoth workaround pass
; L2:      Sarvoth Scalarizer
; L2:      Aggressive Dead Code Elimination
; L2:      Sarvoth normalize address space
; L2:      Sarvoth Expand Library Calls
; L2:      Sarvoth Pre-ISelect
; L2:      Sarvoth Global Variable Allocation
; L2:      SarvothFeaturePresence
; L2:      Sarvoth Vector Transform Pass
; L2:      Legalize V3 types before LLVM's lowering
; L2:      SarvothAllocaChecker
; L2:      Insert stack protectors
; L2:      Module Verifier
; L2:      Sarvoth DAG-to-DAG Pattern Instruction Selection
; L2-NEXT:   Sarvoth ISel Placeholder
; L2-NEXT:   Sarvoth Selection Order
; L2-NEXT:   Finalize ISel and expand pseudo-instructions
; Machine SSA optimisation.
; L2:      Early Tail Duplication
; L2:      Optimize machine instruction PHIs
; L2:      Merge disjoint stack slots
; L2:      Local Stack Slot Allocation
; L2:      Remove dead machine instructions
; L2:      Early Machine Loop Invariant Code Motion
; L2:      Machine Common Subexpression Elimination
; L2:      Machine code sinking
; L2:      Peephole Optimizations
; L2:      Remove dead machine instructions
; Before register allocation.
; L2:      SarvothModifiers
; L2:      Sarvoth Propagate Input Modifiers
; L2:      Sarvoth Pre-RegAlloc
; L2:      Sarvoth Global Constant Propagation
; L2-NEXT:   SarvothUpdateMode
; L2:      Remove dead machine instructions
; Block placement duplicates no tails while the code is in SSA form.
; L2:      Sarvoth SSA Block Placement Begin
; L2:      Branch Probability Basic Block Placement
; L2-NEXT:   Sarvoth SSA Block Placement End
; L2-NEXT:   Sarvoth FP Branch Fixup
; L2:      SplitPhiUses
; Register allocation: the cluster scheduler follows LLVM's machine
; scheduler, the allocation placeholder sits between the allocator and the
; rewriter.
; L2:      Detect Dead Lanes
; L2:      Process Implicit Definitions
; L2:      Live Variable Analysis
; L2:      Machine Natural Loop Construction
; L2:      Eliminate PHI nodes for register allocation
; L2:      Two-Address instruction pass
; L2:      Simple Register Coalescing
; L2:      Machine Instruction Scheduler
; L2-NEXT:   Machine Instruction Cluster Scheduler
; L2:      Greedy Register Allocator
; L2-NEXT:   Sarvoth RegAlloc Placeholder
; L2-NEXT:   Virtual Register Rewriter
; L2:      Stack Slot Coloring
; L2:      Machine Loop Invariant Code Motion
; After it: the second branch folder before the convergence layout.
; L2:      Shrink Wrapping analysis
; L2:      Prologue/Epilogue Insertion & Frame Finalization
; L2:      Control Flow Optimizer
; L2:      Tail Duplication
; L2:      Machine Copy Propagation Pass
; L2:      Post-RA pseudo instruction expansion pass
; L2:      Control Flow Optimizer
; L2-NEXT:   Sarvoth Convergence
; L2:      Implement the 'patchable-function' attribute
; Clauses are formed by the target's own scheduler, not LLVM's list scheduler.
; L2:      Sarvoth Instruction Patcher
; L2:      Sarvoth Custom Post-RA Scheduler
; L2-NEXT:   Sarvoth ClauseDep Analysis
; L2-NEXT:   Sarvoth Finalize
; L2-NEXT:   Sarvoth Late Instruction Patcher
; L2-NEXT:   StaticInstrCount
; L2:      Contiguously Lay Out Funclets
; L2:      StackMap Liveness Analysis
; L2:      Live DEBUG_VALUE analysis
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

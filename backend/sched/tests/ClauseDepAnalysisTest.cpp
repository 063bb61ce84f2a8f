//===- ClauseDepAnalysisTest.cpp - Waits between message clauses -----------===//
//
// Hand-written clause bundles through the analysis; its results are printed
// as "W <waiting clause> <- <carrier> {<sources>}" (waits), "B ..." (staging
// barriers) and "R <clause>" (return waits), clauses named bBLOCK.INDEX.
//
//===----------------------------------------------------------------------===//

#include "MIRFixture.h"

#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothClauseDepAnalysis.h"
#include "SarvothFinalize.h"
#include "SarvothOptions.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/ScopedNoAliasAA.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/CodeGen/MachineMemOperand.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace llvm;
using namespace sarvoth_test;

namespace {

/// Sets the two options of the analysis for one test.
struct AnalysisOptions {
  AnalysisOptions(unsigned Mode, bool Local) : SavedMode(OptSarvothClauseDepAnalysis),
                                               SavedLocal(OptSarvothClauseDepLocalAnalysis) {
    OptSarvothClauseDepAnalysis = Mode;
    OptSarvothClauseDepLocalAnalysis = Local;
  }
  ~AnalysisOptions() {
    OptSarvothClauseDepAnalysis = SavedMode;
    OptSarvothClauseDepLocalAnalysis = SavedLocal;
  }
  unsigned SavedMode;
  bool SavedLocal;
};

std::string clauseName(const MachineInstr *MI) {
  if (!MI)
    return "none";
  unsigned Index = 0;
  for (const MachineInstr &Head : *MI->getParent()) {
    if (&Head == MI)
      break;
    ++Index;
  }
  return "b" + std::to_string(MI->getParent()->getNumber()) + "." + std::to_string(Index);
}

std::string sources(const BitVector &Bits) {
  std::string S;
  for (unsigned N : Bits.set_bits())
    S += (S.empty() ? "" : ",") + std::to_string(N);
  return "{" + S + "}";
}

/// Every result of the analysis, in function order of the waiting clause.
std::vector<std::string> describe(const SarvothClauseDepAnalysis &A, MachineFunction &MF) {
  std::vector<std::string> Out;
  for (MachineBasicBlock &MBB : MF)
    for (MachineInstr &V : MBB) {
      for (const ClauseWaitEntry &E : A.getWaits(&V))
        Out.push_back("W " + clauseName(&V) + " <- " + clauseName(E.Carrier) + " " + sources(E.Sources));
      for (const ClauseWaitEntry &E : A.getStagingBarriers(&V))
        Out.push_back("B " + clauseName(&V) + " <- " + clauseName(E.Carrier) + " " + sources(E.Sources));
    }
  for (const MachineInstr *R : A.getReturnWaitList())
    Out.push_back("R " + clauseName(R));
  return Out;
}

/// The alias analysis of the tests: scoped no-alias metadata only.
struct TestAA {
  TestAA() : TLII(Triple("sarvoth32")), TLI(TLII), AA(TLI) { AA.addAAResult(Scoped); }
  TargetLibraryInfoImpl TLII;
  TargetLibraryInfo TLI;
  ScopedNoAliasAAResult Scoped;
  AAResults AA;
};

std::vector<std::string> run(MIRFixture &F, StringRef Name, unsigned Mode, bool Local = false) {
  AnalysisOptions Options(Mode, Local);
  TestAA AA;
  SarvothClauseDepAnalysis Analysis;
  Analysis.analyze(F.mf(Name), &AA.AA);
  return describe(Analysis, F.mf(Name));
}

using Results = std::vector<std::string>;

/// One clause of a test function: the FMA slot's instruction, then the ADD
/// slot's; Nop keeps a slot empty.
struct TestClause {
  const char *Fma;
  const char *Add;
};
const char *const Nop = nullptr;

/// A MIR module of one-block functions, each a sequence of clauses.
std::string singleBlockClauses(ArrayRef<std::pair<const char *, std::vector<TestClause>>> Functions) {
  std::string Header = "--- |\n", Bodies;
  for (const auto &[Name, Clauses] : Functions) {
    Header += std::string("  define void @") + Name + "() { ret void }\n";
    Bodies += std::string("---\nname: ") + Name + "\nbody: |\n  bb.0:\n";
    for (const TestClause &C : Clauses)
      Bodies += std::string("    BUNDLE {\n      CLAUSE_BEGIN 6144\n      ") + (C.Fma ? C.Fma : "FMA_NOP_i32 0") +
                "\n      " + (C.Add ? C.Add : "ADD_NOP_i32 0") + "\n    }\n";
    Bodies += "...\n";
  }
  return Header + "...\n" + Bodies;
}

// Private memory (address space 103) at immediate addresses: loads are
// ADD_LOAD_i32_II (address in src0, src1), stores ADD_STORE_i32_RII (data in
// src0, address in src1, src2).
const std::string MemoryMIR = singleBlockClauses({
    {"load_load",
     {{Nop, "$r2 = ADD_LOAD_i32_II 8, 0, 0, 0, 0 :: (load (s32), addrspace 103)"},
      {Nop, "$r3 = ADD_LOAD_i32_II 8, 0, 0, 0, 0 :: (load (s32), addrspace 103)"}}},
    {"store_load",
     {{Nop, "ADD_STORE_i32_RII $r1, 0, 8, 0, 0, 0, 0 :: (store (s32), addrspace 103)"},
      {Nop, "$r3 = ADD_LOAD_i32_II 8, 0, 0, 0, 0 :: (load (s32), addrspace 103)"}}},
    {"load_store",
     {{Nop, "$r3 = ADD_LOAD_i32_II 8, 0, 0, 0, 0 :: (load (s32), addrspace 103)"},
      {Nop, "ADD_STORE_i32_RII $r1, 0, 8, 0, 0, 0, 0 :: (store (s32), addrspace 103)"}}},
    {"stores_32_apart",
     {{Nop, "ADD_STORE_i32_RII $r1, 0, 4, 0, 0, 0, 0 :: (store (s32), addrspace 103)"},
      {Nop, "ADD_STORE_i32_RII $r1, 0, 36, 0, 0, 0, 0 :: (store (s32), addrspace 103)"}}},
    {"stores_4_apart",
     {{Nop, "ADD_STORE_i32_RII $r1, 0, 4, 0, 0, 0, 0 :: (store (s32), addrspace 103)"},
      {Nop, "ADD_STORE_i32_RII $r1, 0, 8, 0, 0, 0, 0 :: (store (s32), addrspace 103)"}}},
    {"unknown_size",
     {{Nop, "ADD_STORE_i32_RII $r1, 0, -4, 0, 2147483647, 0, 0 :: (store unknown-size, addrspace 103)"}}},
});

TEST(ClauseDepAnalysisTest, MemoryWords) {
  MIRFixture F(MemoryMIR);
  struct Case {
    const char *Function;
    Results Expected;
  } Cases[] = {
      {"load_load", {}},
      {"store_load", {"W b0.1 <- b0.0 {0}"}},
      {"load_store", {"W b0.1 <- b0.0 {0}"}},
      // Word slots repeat every 32 bytes.
      {"stores_32_apart", {"W b0.1 <- b0.0 {0}"}},
      {"stores_4_apart", {}},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(run(F, C.Function, 0), C.Expected) << C.Function;
}

TEST(ClauseDepAnalysisTest, WordModelBounds) {
  MIRFixture F(MemoryMIR);
  // An access of unknown size near the top of the address space marks the
  // eight word slots, nothing beyond them.
  MachineInstr &Store = *std::next(F.mf("unknown_size").front().instr_begin(), 3);
  ClauseResourceSet A, W;
  Sarvoth::computeMemoryWordResources(Store, A, W);
  EXPECT_EQ(A, ClauseResourceSet::ordinaryAccessed());
  EXPECT_EQ(W, ClauseResourceSet::ordinaryWritten());
  ClauseResourceSet Q, M;
  Sarvoth::computeEntryResources(Store, 10, nullptr, Q, M);
  EXPECT_EQ(Q, ClauseResourceSet::ordinaryAccessed());
  ClauseResourceSet Both = ClauseResourceSet::ordinaryAccessed();
  Both |= ClauseResourceSet::ordinaryWritten();
  EXPECT_EQ(M, Both);

  // A four-byte access at a negative address: word -1 is slot 7.
  MachineFunction &MF = F.mf("store_load");
  MachineInstr &Load = *std::next(std::next(MF.front().begin())->getIterator(), 3);
  MachineMemOperand *MMO = MF.getMachineMemOperand(MachinePointerInfo(103u), MachineMemOperand::MOLoad, 4, Align(4));
  Load.setMemRefs(MF, {MMO});
  Load.getOperand(1).setImm(-4);
  Load.getOperand(3).setImm(-1);
  Sarvoth::computeMemoryWordResources(Load, A, W);
  ClauseResourceSet Slot7;
  Slot7.set(ClauseResourceSet::OrdinaryAccessedBase + 7);
  EXPECT_EQ(A, Slot7);
}

const std::string RegisterMIR = singleBlockClauses({
    {"hidden",
     {{Nop, "$r2 = ADD_LOAD_i32_RR $r0, 0, $r0, 0, 0, implicit $hiddenreg :: (load (s32), addrspace 1)"},
      {Nop, "ADD_STORE_i32_RRR $r1, 0, $r0, 0, $r0, 0, 0 :: (store (s32), addrspace 1)"},
      {"$r4 = FMA_MOV_i32_I 0, 0, 0, implicit-def $hiddenreg", Nop}}},
    {"staging_write_read",
     {{Nop, "$r2 = ADD_LOAD_i32_RR $r0, 0, $r0, 0, 0 :: (load (s32), addrspace 1)"},
      {"$r3 = FMA_FADD_f32_RR $r2, 0, $r2, 0, 0", Nop}}},
    {"staging_read_redefine",
     {{Nop, "ADD_STORE_i32_RRR $r2, 0, $r0, 0, $r1, 0, 0 :: (store (s32), addrspace 1)"},
      {"$r2 = FMA_FADD_f32_RR $r5, 0, $r5, 0, 0", Nop}}},
    {"staging_read_read",
     {{Nop, "ADD_STORE_i32_RRR $r2, 0, $r0, 0, $r1, 0, 0 :: (store (s32), addrspace 1)"},
      {"$r5 = FMA_FADD_f32_RR $r2, 0, $r2, 0, 0", Nop}}},
    {"null_staging",
     {{Nop, "ADD_STORE_i32_RRR $rn, 0, $r0, 0, $r1, 0, 0 :: (store (s32), addrspace 1)"},
      {"$rn = FMA_FADD_f32_RR $r5, 0, $rn, 0, 0", Nop}}},
});

TEST(ClauseDepAnalysisTest, RegisterDependenciesByMode) {
  MIRFixture F(RegisterMIR);
  struct Case {
    const char *Function;
    unsigned Mode;
    Results Expected;
  } Cases[] = {
      // Mode 1: only the load with the implicit HiddenReg is a source, and only
      // the definition of HiddenReg resolves it; the store after the load is
      // no memory conflict in this mode.
      {"hidden", 1, {"W b0.2 <- b0.1 {0}"}},
      // Mode 0 sees the store after the load (both ordinary global memory).
      {"hidden", 0, {"W b0.1 <- b0.0 {0}"}},
      // A staging write then a read: a wait in the data modes only.
      {"staging_write_read", 0, {}},
      {"staging_write_read", 1, {}},
      {"staging_write_read", 2, {"W b0.1 <- b0.0 {0}"}},
      {"staging_write_read", 3, {"W b0.1 <- b0.0 {0}"}},
      // A staging read then a redefinition: a barrier in every mode; a later
      // read only: none.
      {"staging_read_redefine", 0, {"B b0.1 <- b0.0 {0}"}},
      {"staging_read_redefine", 1, {"B b0.1 <- b0.0 {0}"}},
      {"staging_read_redefine", 2, {"B b0.1 <- b0.0 {0}"}},
      {"staging_read_redefine", 3, {"B b0.1 <- b0.0 {0}"}},
      {"staging_read_read", 3, {}},
      // Null registers take part in no register conflict.
      {"null_staging", 3, {}},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(run(F, C.Function, C.Mode), C.Expected) << C.Function << " mode " << C.Mode;
}

const char *const FlowMIR = R"(
--- |
  define void @local(i32 addrspace(103)* %a, i32 addrspace(103)* %b) { ret void }
  define void @to_block_end(i32 addrspace(103)* %a, i32 addrspace(103)* %b) { ret void }
  define void @join() { ret void }
  define void @two_blocks_on() { ret void }
  define void @return_wait() { ret void }
  !0 = distinct !{!0, !"domain"}
  !1 = distinct !{!1, !0, !"a"}
  !2 = distinct !{!2, !0, !"b"}
  !3 = !{!1}
  !4 = !{!2}
...
---
name: local
body: |
  bb.0:
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_STORE_i64_RII $d1, 0, 0, 0, 0, 0, 0 :: (store (s64) into %ir.a, !alias.scope !3, !noalias !4, addrspace 103)
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r6 = ADD_LOAD_i32_II 32, 0, 0, 0, 0 :: (load (s32) from %ir.b, !alias.scope !4, !noalias !3, addrspace 103)
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r7 = ADD_LOAD_i32_II 4, 0, 0, 0, 0 :: (load (s32) from %ir.a, !alias.scope !3, addrspace 103)
    }
...
---
name: to_block_end
body: |
  bb.0:
    successors: %bb.1, %bb.2
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_STORE_i32_RII $r1, 0, 0, 0, 0, 0, 0 :: (store (s32) into %ir.a, !alias.scope !3, !noalias !4, addrspace 103)
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r6 = ADD_LOAD_i32_II 32, 0, 0, 0, 0 :: (load (s32) from %ir.b, !alias.scope !4, !noalias !3, addrspace 103)
    }
  bb.1:
    successors: %bb.2
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r7 = ADD_LOAD_i32_II 0, 0, 0, 0, 0 :: (load (s32) from %ir.a, addrspace 103)
    }
  bb.2:
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r8 = ADD_LOAD_i32_II 0, 0, 0, 0, 0 :: (load (s32) from %ir.a, addrspace 103)
    }
...
---
name: join
body: |
  bb.0:
    successors: %bb.1, %bb.2
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r2 = ADD_LOAD_i32_RR $r0, 0, $r0, 0, 0 :: (load (s32), addrspace 1)
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_BRANCHZ_i32_RI $r0, 0, %bb.2, 0, 0
    }
  bb.1:
    successors: %bb.2
    BUNDLE {
      CLAUSE_BEGIN 6144
      $r5 = FMA_FADD_f32_RR $r0, 0, $r0, 0, 0
      ADD_NOP_i32 0
    }
  bb.2:
    BUNDLE {
      CLAUSE_BEGIN 6144
      $r3 = FMA_FADD_f32_RR $r2, 0, $r2, 0, 0
      ADD_NOP_i32 0
    }
...
---
name: two_blocks_on
body: |
  bb.0:
    successors: %bb.1
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r2 = ADD_LOAD_i32_RR $r0, 0, $r0, 0, 0 :: (load (s32), addrspace 1)
    }
  bb.1:
    successors: %bb.2
    BUNDLE {
      CLAUSE_BEGIN 6144
      $r5 = FMA_FADD_f32_RR $r0, 0, $r0, 0, 0
      ADD_NOP_i32 0
    }
  bb.2:
    BUNDLE {
      CLAUSE_BEGIN 6144
      $r5 = FMA_FADD_f32_RR $r0, 0, $r0, 0, 0
      ADD_NOP_i32 0
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      $r3 = FMA_FADD_f32_RR $r2, 0, $r2, 0, 0
      ADD_NOP_i32 0
    }
...
---
name: return_wait
fixedStack:
  - { id: 0, type: spill-slot, offset: 0, size: 4, alignment: 4, callee-saved-register: '$r20' }
body: |
  bb.0:
    successors: %bb.1
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      $r20 = ADD_LOAD_i32_RR $r0, 0, $r0, 0, 0 :: (load (s32) from %fixed-stack.0)
    }
  bb.1:
    BUNDLE {
      CLAUSE_BEGIN 6144
      $r5 = FMA_FADD_f32_RR $r0, 0, $r0, 0, 0
      ADD_NOP_i32 0
    }
...
)";

TEST(ClauseDepAnalysisTest, DataFlow) {
  MIRFixture F(FlowMIR);
  struct Case {
    const char *Function;
    unsigned Mode;
    bool Local;
    Results Expected;
  } Cases[] = {
      // The 64-bit store shares a word slot with the load of b (no alias) and
      // a word with the later load of a: the alias test moves the wait past
      // the first load; without it the wait stays at the first load.
      {"local", 0, true, {"W b0.2 <- b0.1 {0}"}},
      {"local", 0, false, {"W b0.1 <- b0.0 {0}"}},
      // With local analysis a store whose only conflict in its block does not
      // alias reaches the block's end: both successors' first clauses wait,
      // carried by the block's last clause, and it goes no further (bb.2 does
      // not wait again through bb.1).
      {"to_block_end", 0, true, {"W b1.0 <- b0.1 {0}", "W b2.0 <- b0.1 {0}"}},
      {"to_block_end", 0, false, {"W b0.1 <- b0.0 {0}"}},
      // A clause at the top of a block with two predecessors: one entry per
      // predecessor's entering clause.
      {"join", 3, false, {"W b2.0 <- b0.1 {0}", "W b2.0 <- b1.0 {0}"}},
      // Resolved two blocks on, through a block that does not touch r2.
      {"two_blocks_on", 3, false, {"W b2.1 <- b2.0 {0}"}},
      // A reload of a callee-saved register still outstanding at the end.
      {"return_wait", 3, false, {"R b0.0"}},
  };
  for (const Case &C : Cases)
    EXPECT_EQ(run(F, C.Function, C.Mode, C.Local), C.Expected) << C.Function << " local " << C.Local;
}

const char *const CursorMIR = R"(
--- |
  define void @cursor() { ret void }
...
---
name: cursor
body: |
  bb.0:
    successors: %bb.3, %bb.1
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_NOP_i32 0
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_BRANCHZ_i32_RI $r0, 0, %bb.3, 0, 0
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_JUMP_I %bb.1, 0, 0
    }
  bb.1:
    successors: %bb.3
    BUNDLE {
      CLAUSE_BEGIN 6144
      $r1 = FMA_and_ADD_CALL_i32_RI $r0, 0, 0, 0, 0
    }
  bb.2:
    successors: %bb.3, %bb.4
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_JUMP_I %bb.4, 0, 0
    }
  bb.3:
    successors: %bb.4, %bb.5
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_NOP_i32 0
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_JUMP_I %bb.5, 0, 0
    }
  bb.4:
    successors: %bb.5
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_NOP_i32 0
    }
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_JUMP_R $r0, 0, 0
    }
  bb.5:
    BUNDLE {
      CLAUSE_BEGIN 6144
      FMA_NOP_i32 0
      ADD_NOP_i32 0
    }
...
)";

TEST(ClauseDepAnalysisTest, IncomingClauseCursor) {
  MIRFixture F(CursorMIR);
  MachineFunction &MF = F.mf("cursor");
  auto clauseAt = [&](unsigned Block, unsigned Index) { return &*std::next(MF.getBlockNumbered(Block)->begin(), Index); };
  struct Case {
    const char *What;
    unsigned Block, Index;
    std::vector<std::string> Expected;
  } Cases[] = {
      {"a clause after another yields only the clause before it", 3, 1, {"b3.0"}},
      {"the entry block's first clause yields none", 0, 0, {}},
      // bb.3's predecessors in order: bb.0 (its last clause jumps elsewhere,
      // the branch clause before it leads here), bb.1 (a call clause), bb.2
      // (its only clause jumps elsewhere).
      {"one clause per predecessor, in order", 3, 0, {"b0.1", "b1.0", "b2.0"}},
      // bb.4: bb.2 jumps here; bb.3 jumps elsewhere and the clause before
      // has no branch.
      {"a last clause branching here, or without a branch before it", 4, 0, {"b2.0", "b3.1"}},
      // bb.5: bb.3 jumps here; bb.4 ends in a jump without a block operand,
      // which counts as leading elsewhere, and its clause before has no
      // branch.
      {"a branch without a block operand", 5, 0, {"b3.1", "b4.1"}},
      {"a fall-through predecessor yields its last clause", 1, 0, {"b0.2"}},
  };
  for (const Case &C : Cases) {
    std::vector<std::string> Got;
    for (IncomingClauseCursor Cursor(*clauseAt(C.Block, C.Index)); !Cursor.atEnd(); Cursor.advance())
      Got.push_back(clauseName(Cursor.Current));
    EXPECT_EQ(Got, C.Expected) << C.What;
  }
}

TEST(ClauseDepAnalysisTest, ResourceSetBounds) {
  ClauseResourceSet S;
  S.set(139);
  EXPECT_TRUE(S.test(139));
  EXPECT_FALSE(S.test(138));
  EXPECT_DEATH(S.set(140), "clause resource out of range");
  EXPECT_EQ(ClauseResourceSet::allMemory(), [] {
    ClauseResourceSet M = ClauseResourceSet::allAccessed();
    M |= ClauseResourceSet::allWritten();
    return M;
  }());
}

} // namespace

//===- GpuMemoryIntrinsicsTest.cpp - GPU intrinsics in memory analyses ----===//

#include "frontend_ext/GpuMemoryIntrinsics.h"

#include "llvm/Analysis/AliasAnalysis.h"
#include "llvm/Analysis/AssumptionCache.h"
#include "llvm/Analysis/BasicAliasAnalysis.h"
#include "llvm/Analysis/ScopedNoAliasAA.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/Analysis/TypeBasedAliasAnalysis.h"
#include "llvm/AsmParser/Parser.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/Scalar.h"
#include "llvm/Transforms/Scalar/GVN.h"
#include "llvm/Transforms/Utils.h"
#include "llvm/Transforms/Utils/SimplifyCFGOptions.h"

#include "gtest/gtest.h"

#include <set>

using namespace llvm;
using namespace fext::gpuintr;
namespace gi = fext::gpuintr;

namespace {

/// The module of Text, its GPU intrinsic declarations given the catalogue's
/// attributes, as getDeclaration makes them.
std::unique_ptr<Module> parse(LLVMContext &Ctx, StringRef Text) {
  // The data layout goes in front of Text, so pointers are 32 bits wide with 32-bit alignment in
  // each test module. It also shifts the parser's line numbers by one against the text in the
  // test.
  SMDiagnostic Error;
  std::unique_ptr<Module> M = parseAssemblyString(
      ("target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n" + Text).str(), Error, Ctx);
  // A parse error is recorded as a test failure and gives a null module. Callers check with
  // ASSERT_TRUE(M) before they touch it.
  if (!M) {
    ADD_FAILURE() << Error.getMessage().str();
    return nullptr;
  }
  // The parser gives a declaration only the attributes its text spells out. The alias and
  // transform tests depend on the catalogue's attributes, so they are added here. A function with
  // identifier zero is not a GPU intrinsic and stays as parsed.
  for (Function &F : *M)
    if (ID Id = getIntrinsicID(F))
      applyAttributes(F, Id);
  return M;
}

// Gives the textual IR of F, used both for searching after a pass has run and as the message of a
// failed expectation.
std::string print(const Function &F) {
  std::string Text;
  raw_string_ostream OS(Text);
  F.print(OS);
  return OS.str();
}

// Runs Passes in the order given and then verifies the module, so a transform that leaves broken
// IR fails the test even if the counts come out right. The pass manager takes ownership of the
// passes, so callers hand over freshly created ones and must not reuse them.
void run(Module &M, std::initializer_list<Pass *> Passes) {
  legacy::PassManager PM;
  for (Pass *P : Passes)
    PM.add(P);
  PM.run(M);
  std::string Errors;
  raw_string_ostream OS(Errors);
  // verifyModule returns true when the module is broken and writes its findings to OS, hence
  // EXPECT_FALSE.
  EXPECT_FALSE(verifyModule(M, &OS)) << OS.str();
}

// Counts direct calls whose callee name begins with Prefix, which lets a caller leave out the
// overload suffix: "llvm.sarvoth.ld.attr" matches "llvm.sarvoth.ld.attr.f32". It also matches
// longer intrinsic names with the same beginning. Invokes and indirect calls add nothing.
unsigned countCalls(const Function &F, StringRef Prefix) {
  unsigned Count = 0;
  for (const Instruction &I : instructions(F))
    if (const auto *Call = dyn_cast<CallInst>(&I))
      if (const Function *Callee = Call->getCalledFunction())
        Count += Callee->getName().startswith(Prefix);
  return Count;
}

//===----------------------------------------------------------------------===//
// Predicates
//===----------------------------------------------------------------------===//

/// A call of every intrinsic of the catalogue, with overloads that fit.
struct EveryIntrinsic {
  // The context must stay declared before the module: M is built in it and has to be destroyed
  // first.
  LLVMContext Ctx;
  Module M{"every", Ctx};
  // The calls belong to the block in M, so these pointers are valid only as long as this object
  // lives.
  std::vector<std::pair<ID, CallInst *>> Calls;

  EveryIntrinsic() {
    Function *F = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), GlobalValue::ExternalLinkage,
                                   "f", M);
    BasicBlock *BB = BasicBlock::Create(Ctx, "entry", F);
    // Types tried in each overload slot. Their number, five, is the base of the counting below and
    // must change together with it.
    Type *Candidates[] = {Type::getFloatTy(Ctx), Type::getInt32Ty(Ctx), FixedVectorType::get(Type::getFloatTy(Ctx), 4),
                          FixedVectorType::get(Type::getInt32Ty(Ctx), 4), Type::getInt8PtrTy(Ctx)};
    for (unsigned Id = FirstGpuIntrinsic; Id != EndGpuIntrinsic; ++Id) {
      Function *Callee = nullptr;
      const unsigned Count = getNumOverloads(ID(Id));
      // Choice is read as a base-5 number whose digits pick the candidates, lowest digit first.
      // For two slots, Choice 7 gives digit 2, the vector of four floats, and then 7 / 5 = 1, i32.
      // The limit 125 is 5 * 5 * 5, which covers all combinations of up to three slots. The first
      // combination for which getDeclaration returns a function wins, so it has to return null for
      // overloads that do not fit.
      for (unsigned Choice = 0; !Callee && Choice != 125; ++Choice) {
        SmallVector<Type *, 3> Overloads;
        for (unsigned Slot = 0, Rest = Choice; Slot != Count; ++Slot, Rest /= 5)
          Overloads.push_back(Candidates[Rest % 5]);
        Callee = getDeclaration(M, ID(Id), Overloads);
      }
      // An intrinsic that no combination fits is reported and left out of Calls, and the loop goes
      // on so that the others are still checked.
      if (!Callee) {
        ADD_FAILURE() << "no overloads fit " << getBaseName(ID(Id)).str();
        continue;
      }
      // The calls are only inspected and never run, so undefined values of the parameter types
      // serve as arguments.
      SmallVector<Value *, 8> Args;
      for (Type *Param : Callee->getFunctionType()->params())
        Args.push_back(UndefValue::get(Param));
      Calls.emplace_back(ID(Id), CallInst::Create(Callee, Args, "", BB));
    }
    // The return is created after the loop because each call is appended to the end of the block,
    // and a terminator has to come last.
    ReturnInst::Create(Ctx, BB);
  }
};

// Strips the common prefix from the base name, so "llvm.sarvoth.ld.tile" becomes "ld.tile".
// drop_front requires a name at least as long as the prefix, which holds for the catalogue's
// names.
std::string suffixOf(ID Id) { return getBaseName(Id).drop_front(strlen("llvm.sarvoth.")).str(); }

TEST(GpuMemoryIntrinsicsTest, MemoryIntrinsicsAreTheSixtyNamedOnes) {
  // Comparing whole sets makes the test fail in both directions: when a listed intrinsic is not
  // recognised, and when one outside the list is.
  const std::set<std::string> Expected = {
      "atest", "atest.mask", "atest.mask.override", "blend", "blend.d3d", "blend.d3d.3", "blendshader.blend",
      "discard", "ld.attr", "ld.attr.auto", "ld.attr.auto.dtsel", "ld.attr.auto.sec", "ld.attr.dtsel",
      "ld.attr.sec", "ld.attr.tex", "ld.attr.tex.dtsel", "ld.attr.tex.sec", "ld.cvt", "ld.itile.stencil",
      "ld.tile", "ld.tile.depth", "ld.uattr", "ld.uattr.dtsel", "ld.uattr.sec", "ld.uattr.tex",
      "ld.uattr.tex.dtsel", "ld.uattr.tex.sec", "private.ld.attr.auto.dtselV3", "private.ld.attr.auto.secV3",
      "private.ld.attr.autoV3", "private.ld.attr.dtselV3", "private.ld.attr.secV3", "private.ld.attr.tex.dtselV3",
      "private.ld.attr.tex.secV3", "private.ld.attr.texV3", "private.ld.attrV3", "private.ld.cvtV3",
      "private.ld.cvtV3V3", "private.ld.itile.stencilV3", "private.ld.tile.depthV3", "private.ld.tileV3",
      "private.ld.uattr.dtselV3", "private.ld.uattr.secV3", "private.ld.uattr.tex.dtselV3",
      "private.ld.uattr.tex.secV3", "private.ld.uattr.texV3", "private.ld.uattrV3", "private.st.cvtV3",
      "private.st.cvtV3V3", "private.st.itile.stencilV3", "private.st.tile.depthV3", "private.st.tileV3", "s.emit",
      "sib.ld.uattr", "st.cvt", "st.itile.stencil", "st.tile", "st.tile.depth", "z.emit", "zs.emit"};
  // A set silently drops duplicates, so a name entered twice would show up here as a smaller size.
  ASSERT_EQ(Expected.size(), 60u);
  EveryIntrinsic Every;
  std::set<std::string> Found;
  for (const auto &[Id, Call] : Every.Calls)
    if (isGPUMemoryIntrinsic(*Call))
      Found.insert(suffixOf(Id));
  EXPECT_EQ(Found, Expected);
}

TEST(GpuMemoryIntrinsicsTest, FixedOperandsFollowTheirRows) {
  // Per intrinsic with fixed operands, which of the operand numbers 0 to 5
  // and "no particular operand" are fixed.
  enum Shape { Every, Operand1, Operand2, Operands3And4 };
  const std::map<std::string, Shape> Rows = {
      {"ld.iuniform", Every}, {"ld.uniform", Every}, {"ld.uniform.dtsel", Every},
      {"ld.attr", Operand2}, {"ld.attr.auto", Operand2}, {"ld.attr.auto.sec", Operand2},
      {"ld.attr.dtsel", Operand2}, {"ld.attr.sec", Operand2}, {"ld.attr.tex", Operand2},
      {"ld.attr.tex.dtsel", Operand2}, {"ld.attr.tex.sec", Operand2}, {"ld.uattr", Operand2},
      {"ld.uattr.dtsel", Operand2}, {"ld.uattr.sec", Operand2}, {"ld.uattr.tex", Operand2},
      {"ld.uattr.tex.dtsel", Operand2}, {"ld.uattr.tex.sec", Operand2}, {"ld.var.auto.t", Operand2},
      {"ld.var.t", Operand2}, {"lea.attr.auto", Operand2}, {"lea.attr.auto.pri", Operand2},
      {"lea.attr.dtsel.f16", Operand2}, {"lea.attr.dtsel.f32", Operand2}, {"lea.attr.dtsel.f64", Operand2},
      {"lea.attr.f16", Operand2}, {"lea.attr.f32", Operand2}, {"lea.attr.f64", Operand2},
      {"lea.attr.pri.f16", Operand2}, {"lea.attr.pri.f32", Operand2}, {"lea.attr.pri.f64", Operand2},
      {"lea.attr.tex.f16", Operand2}, {"lea.attr.tex.f32", Operand2}, {"lea.attr.tex.f64", Operand2},
      {"lea.attr.tex.pri.f16", Operand2}, {"lea.attr.tex.pri.f32", Operand2}, {"lea.attr.tex.pri.f64", Operand2},
      {"lea.sattr.dtsel.i16", Operand2}, {"lea.sattr.dtsel.i32", Operand2}, {"lea.sattr.dtsel.i64", Operand2},
      {"lea.sattr.i16", Operand2}, {"lea.sattr.i32", Operand2}, {"lea.sattr.i64", Operand2},
      {"lea.sattr.pri.i16", Operand2}, {"lea.sattr.pri.i32", Operand2}, {"lea.sattr.pri.i64", Operand2},
      {"lea.uattr.dtsel.i16", Operand2}, {"lea.uattr.dtsel.i32", Operand2}, {"lea.uattr.i16", Operand2},
      {"lea.uattr.i32", Operand2}, {"lea.uattr.pri.i16", Operand2}, {"lea.uattr.pri.i32", Operand2},
      {"sib.ld.uattr", Operand2}, {"ld.var.center.auto.t", Operand1}, {"ld.var.center.t", Operand1},
      {"ld.var.flat", Operand1}, {"ld.var.flat.auto", Operand1}, {"ld.var.uflat", Operand1},
      {"texture", Operands3And4}, {"texture.conv", Operands3And4},
  };
  // As a map keeps one entry per key, this catches a name that was entered twice, possibly with
  // two different shapes.
  ASSERT_EQ(Rows.size(), 59u);
  // The numbers are asked of each call whatever its argument count. A row of shape Every must
  // therefore answer true even for numbers past the call's last operand, and intrinsics without a
  // row must answer false throughout.
  const unsigned OperandNumbers[] = {0, 1, 2, 3, 4, 5, NoParticularOperand};
  EveryIntrinsic Catalogue;
  unsigned Seen = 0;
  for (const auto &[Id, Call] : Catalogue.Calls) {
    SCOPED_TRACE(suffixOf(Id));
    auto Row = Rows.find(suffixOf(Id));
    // Counts the rows that met a catalogue entry. A misspelled row would otherwise never be looked
    // at, and the final comparison with 59 exposes it.
    Seen += Row != Rows.end();
    // This predicate asks whether the call has fixed operands at all. For ld.attr it is true,
    // while isFixedGPUOperand is true for operand 2 alone and false for NoParticularOperand.
    EXPECT_EQ(hasFixedGPUOperands(*Call), Row != Rows.end());
    for (unsigned N : OperandNumbers) {
      bool Expected = false;
      if (Row != Rows.end())
        switch (Row->second) {
        case Every: Expected = true; break;
        case Operand1: Expected = N == 1; break;
        case Operand2: Expected = N == 2; break;
        case Operands3And4: Expected = N == 3 || N == 4; break;
        }
      EXPECT_EQ(isFixedGPUOperand(*Call, N), Expected) << "operand " << N;
    }
  }
  EXPECT_EQ(Seen, 59u);
}

TEST(GpuMemoryIntrinsicsTest, OnlyDirectCallsAreRecognised) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, R"(
declare void @llvm.sarvoth.st.tile.f32(float, i32, i32, i32)
declare float @llvm.sarvoth.ld.var.flat.f32(i64, i32)
declare void @sarvoth.st.tile.f32(float, i32, i32, i32)
declare i32 @__gxx_personality_v0(...)

define void @f() personality i32 (...)* @__gxx_personality_v0 {
entry:
  call void @llvm.sarvoth.st.tile.f32(float 0.0, i32 0, i32 0, i32 0)
  call void bitcast (void (float, i32, i32, i32)* @llvm.sarvoth.st.tile.f32 to void (i32, i32, i32, i32)*)(i32 0, i32 0, i32 0, i32 0)
  call void @sarvoth.st.tile.f32(float 0.0, i32 0, i32 0, i32 0)
  %v = invoke float @llvm.sarvoth.ld.var.flat.f32(i64 0, i32 1) to label %next unwind label %lp
next:
  ret void
lp:
  %x = landingpad { i8*, i32 } cleanup
  ret void
}
)");
  ASSERT_TRUE(M);
  std::vector<bool> Memory, Fixed;
  for (Instruction &I : instructions(*M->getFunction("f"))) {
    // CallBase takes in the invoke as well as the three calls; the landing pad and the returns are
    // skipped.
    if (!isa<CallBase>(I))
      continue;
    Memory.push_back(isGPUMemoryIntrinsic(I));
    Fixed.push_back(isFixedGPUOperand(I, 1));
  }
  // In order: the direct call counts, the call through a bitcast has no called function of
  // matching type, the third callee lacks the "llvm." prefix, and the last is an invoke.
  EXPECT_EQ(Memory, (std::vector<bool>{true, false, false, false}));
  // Operand 1 of ld.var.flat is fixed in a plain call, but here the call is an invoke, so the
  // answer is false. The st.tile calls have no fixed operands to begin with.
  EXPECT_EQ(Fixed, (std::vector<bool>{false, false, false, false}));
}

TEST(GpuMemoryIntrinsicsTest, TriviallyVectorizableIntrinsics) {
  EXPECT_TRUE(isTriviallyVectorizable(gi::sqrt));
  EXPECT_TRUE(isTriviallyVectorizable(fma_round_tz));
  EXPECT_FALSE(isTriviallyVectorizable(ld_tile));
  EXPECT_FALSE(isTriviallyVectorizable(clz));
  EXPECT_FALSE(isTriviallyVectorizable(ID(Intrinsic::sqrt))) << "upstream identifiers answer upstream";
  // The total pins the whole catalogue range, so a change to the set of vectorizable intrinsics
  // has to be reflected here too.
  unsigned Count = 0;
  for (unsigned Id = FirstGpuIntrinsic; Id != EndGpuIntrinsic; ++Id)
    Count += isTriviallyVectorizable(ID(Id));
  EXPECT_EQ(Count, 76u);

  // Every scalar overload maps to its vector overloads of 2, 4, 8 and 16 lanes.
  std::map<std::string, std::set<unsigned>> Widths;
  // Collects the vectorization factors under each scalar name, so that a lane count absent from
  // the table shows up as a gap in the set.
  for (const VecDesc &D : getVectorizableFunctions())
    Widths[D.ScalarFnName.str()].insert(D.VectorizationFactor.getFixedValue());
  const std::set<unsigned> All = {2, 4, 8, 16};
  // Indexing creates an empty set for a name that is not in the table, which then differs from All
  // and fails the expectation. The check for clz uses count instead and so inserts nothing.
  EXPECT_EQ(Widths["llvm.sarvoth.sqrt.f32"], All);
  EXPECT_EQ(Widths["llvm.sarvoth.maxs.i16"], All);
  EXPECT_EQ(Widths["llvm.sarvoth.fma.round.tz.f64"], All);
  EXPECT_EQ(Widths.count("llvm.sarvoth.clz.i32"), 0u);
  // A scalar name and its vector name must resolve to the same identifier, since both are
  // overloads of one intrinsic.
  for (const VecDesc &D : getVectorizableFunctions())
    EXPECT_EQ(lookupName(D.ScalarFnName), lookupName(D.VectorFnName)) << D.VectorFnName.str();
}

//===----------------------------------------------------------------------===//
// Alias answers
//===----------------------------------------------------------------------===//

/// Basic, type-based and scoped no-alias analysis over one function.
struct AliasAnalyses {
  // Declaration order is construction order here: TLI refers to Impl, and Basic is built from TLI,
  // AC and DT. Moving a member above one it depends on would hand out a reference to an object not
  // yet constructed.
  TargetLibraryInfoImpl Impl;
  TargetLibraryInfo TLI{Impl};
  AssumptionCache AC;
  DominatorTree DT;
  BasicAAResult Basic;
  TypeBasedAAResult TBAA;
  ScopedNoAliasAAResult Scoped;
  // Keeps references to the three results above, so it is declared last and destroyed first.
  AAResults AA{TLI};

  explicit AliasAnalyses(Function &F)
      : AC(F), DT(F), Basic(F.getParent()->getDataLayout(), F, TLI, AC, &DT) {
    // AAResults intersects the answers of the results added to it, so each one can only narrow
    // what the others say. Type tags and scopes count only because TBAA and Scoped are registered.
    AA.addAAResult(Basic);
    AA.addAAResult(TBAA);
    AA.addAAResult(Scoped);
  }
};

TEST(GpuMemoryIntrinsicsTest, AliasAnswersComeFromAttributesAndMetadata) {
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, R"(
declare void @llvm.sarvoth.st.tile.f32(float, i32, i32, i32)
declare float @llvm.sarvoth.ld.tile.f32(i32, i32, i32)
declare void @llvm.sarvoth.discard(i1)

define void @f(float* %p, float* %q) {
  store float 1.0, float* %p, !tbaa !10, !alias.scope !3
  call void @llvm.sarvoth.st.tile.f32(float 0.0, i32 0, i32 0, i32 0)
  call void @llvm.sarvoth.st.tile.f32(float 0.0, i32 0, i32 0, i32 0), !noalias !3
  call void @llvm.sarvoth.st.tile.f32(float 0.0, i32 0, i32 0, i32 0), !tbaa !11
  call void @llvm.sarvoth.st.tile.f32(float 0.0, i32 0, i32 0, i32 0), !tbaa !10
  %r1 = call float @llvm.sarvoth.ld.tile.f32(i32 0, i32 0, i32 0), !tbaa !10
  %r2 = call float @llvm.sarvoth.ld.tile.f32(i32 0, i32 0, i32 0), !tbaa !10
  call void @llvm.sarvoth.discard(i1 true)
  ret void
}

!0 = !{!"root"}
!1 = !{!"float", !0, i64 0}
!2 = !{!"int", !0, i64 0}
!10 = !{!1, !1, i64 0}
!11 = !{!2, !2, i64 0}
!4 = distinct !{!4, !"domain"}
!5 = distinct !{!5, !4, !"tile"}
!3 = !{!5}
)");
  ASSERT_TRUE(M);
  Function &F = *M->getFunction("f");
  std::vector<Instruction *> I;
  for (Instruction &Inst : instructions(F))
    I.push_back(&Inst);
  // The indices follow the order of instructions in the text above, so inserting a line there
  // means renumbering here. The casts catch a mix-up of the store with a call, but not of one call
  // with another.
  auto *Store = cast<StoreInst>(I[0]);
  auto *Plain = cast<CallInst>(I[1]), *OutOfScope = cast<CallInst>(I[2]), *OtherType = cast<CallInst>(I[3]),
       *SameType = cast<CallInst>(I[4]), *Reader = cast<CallInst>(I[5]), *Reader2 = cast<CallInst>(I[6]),
       *Discard = cast<CallInst>(I[7]);
  AliasAnalyses A(F);
  // The location carries the store's TBAA tag and alias scope along with its pointer and size.
  // Without them the two cases that expect NoModRef could not be decided from the metadata.
  const MemoryLocation Stored = MemoryLocation::get(Store);

  // What each call may do to the stored float. The tag !10 is a float access and !11 an int
  // access; both types hang directly below the same root, so neither contains the other and they
  // do not alias. Scope !3 is on the store as alias.scope and on the second call as noalias, which
  // excludes the pair.
  struct CallLocationCase {
    const char *Name;
    CallInst *Call;
    ModRefInfo Expected;
  } CallLocation[] = {
      {"a writer without metadata, though no argument points anywhere", Plain, ModRefInfo::ModRef},
      {"a discard without metadata", Discard, ModRefInfo::ModRef},
      {"a writer whose noalias rules out the store's scope", OutOfScope, ModRefInfo::NoModRef},
      {"a writer whose TBAA tag does not alias the store's", OtherType, ModRefInfo::NoModRef},
      {"a writer whose TBAA tag may alias", SameType, ModRefInfo::ModRef},
      // The reader only reads: Ref, where a GPU-specific rule would widen to ModRef.
      {"a reader whose TBAA tag may alias", Reader, ModRefInfo::Ref},
  };
  for (const CallLocationCase &C : CallLocation) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(A.AA.getModRefInfo(C.Call, Stored), C.Expected);
  }

  // The answer describes what First may do to memory that Second accesses, so it is not symmetric.
  // The reader against the writer gives Ref, and the same pair swapped gives ModRef. Two readers
  // give NoModRef because neither can change what the other sees.
  struct CallCallCase {
    const char *Name;
    CallInst *First, *Second;
    ModRefInfo Expected;
  } CallCall[] = {
      {"two readers", Reader, Reader2, ModRefInfo::NoModRef},
      {"a reader against a may-alias writer", Reader, SameType, ModRefInfo::Ref},
      {"a writer against a reader", SameType, Reader, ModRefInfo::ModRef},
      {"two writers without metadata", Plain, Discard, ModRefInfo::ModRef},
  };
  for (const CallCallCase &C : CallCall) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(A.AA.getModRefInfo(C.First, C.Second), C.Expected);
  }
}

TEST(GpuMemoryIntrinsicsTest, StoresAndLoadsStayAroundATileStore) {
  const char *Text = R"(
declare void @llvm.sarvoth.st.tile.f32(float, i32, i32, i32)
declare float @llvm.sarvoth.sqrt.f32(float)

define float @tile(float* %p) {
  store float 1.0, float* %p
  call void @llvm.sarvoth.st.tile.f32(float 0.0, i32 0, i32 0, i32 0)
  %v = load float, float* %p
  store float 2.0, float* %p
  ret float %v
}

define float @math(float* %p) {
  store float 1.0, float* %p
  %s = call float @llvm.sarvoth.sqrt.f32(float 4.0)
  %v = load float, float* %p
  store float 2.0, float* %p
  %r = fadd float %v, %s
  ret float %r
}
)";
  // Counts the instructions of F that have the given opcode.
  auto Count = [](const Function &F, unsigned Opcode) {
    unsigned N = 0;
    for (const Instruction &I : instructions(F))
      N += I.getOpcode() == Opcode;
    return N;
  };
  {
    // Each half parses the text again, because the passes and the load removal change the module
    // in place.
    LLVMContext Ctx;
    std::unique_ptr<Module> M = parse(Ctx, Text);
    ASSERT_TRUE(M);
    run(*M, {createGVNPass()});
    // In @math the 1.0 stored first is forwarded to the load, which then disappears. In @tile the
    // call lies between the store and the load and may have overwritten the value, so the load has
    // to stay.
    EXPECT_EQ(Count(*M->getFunction("tile"), Instruction::Load), 1u) << "the tile store may write any memory";
    EXPECT_EQ(Count(*M->getFunction("math"), Instruction::Load), 0u) << "a math call touches none";
  }
  {
    LLVMContext Ctx;
    std::unique_ptr<Module> M = parse(Ctx, Text);
    ASSERT_TRUE(M);
    // Without the load between them, the first store would be dead but for the tile store.
    for (Function &F : *M)
      for (Instruction &I : make_early_inc_range(instructions(F)))
        if (auto *Load = dyn_cast<LoadInst>(&I)) {
          // The uses have to be replaced before the load is erased, since an instruction that
          // still has uses must not be deleted. The early-increment range has already moved past
          // the load by then, so erasing it does not disturb the loop.
          Load->replaceAllUsesWith(ConstantFP::get(Load->getType(), 0.0));
          Load->eraseFromParent();
        }
    run(*M, {createDeadStoreEliminationPass()});
    // With the loads gone, the second store overwrites the first in both functions. The first
    // store is removed from @math, leaving one, but in @tile the call may still read it, so both
    // remain.
    EXPECT_EQ(Count(*M->getFunction("tile"), Instruction::Store), 2u) << "the tile store may read any memory";
    EXPECT_EQ(Count(*M->getFunction("math"), Instruction::Store), 1u);
  }
}

//===----------------------------------------------------------------------===//
// Fixed operands in the CFG and redundancy transforms
//===----------------------------------------------------------------------===//

TEST(GpuMemoryIntrinsicsTest, UniformLoadsAreNotSunkAndOtherCallsAre) {
  // The calls of @side may have effects, so neither arm can be run speculatively in the entry
  // block, and sinking into %join is what could merge the two loads. The uniform loads have
  // identical operands and still must stay apart. The ld.attr calls differ only in operand 0,
  // which is not fixed; their fixed operand 2 is the constant 5 in both arms.
  LLVMContext Ctx;
  std::unique_ptr<Module> M = parse(Ctx, R"(
declare float @llvm.sarvoth.ld.uniform.f32(i32, i32)
declare float @llvm.sarvoth.ld.attr.f32(i32, i32, i32)
declare void @side(i32)

define float @uniform(i1 %c) {
entry:
  br i1 %c, label %then, label %else
then:
  call void @side(i32 1)
  %a = call float @llvm.sarvoth.ld.uniform.f32(i32 3, i32 4)
  br label %join
else:
  call void @side(i32 2)
  %b = call float @llvm.sarvoth.ld.uniform.f32(i32 3, i32 4)
  br label %join
join:
  %v = phi float [ %a, %then ], [ %b, %else ]
  ret float %v
}

define float @attr(i1 %c, i32 %x, i32 %y) {
entry:
  br i1 %c, label %then, label %else
then:
  call void @side(i32 1)
  %a = call float @llvm.sarvoth.ld.attr.f32(i32 %x, i32 4, i32 5)
  br label %join
else:
  call void @side(i32 2)
  %b = call float @llvm.sarvoth.ld.attr.f32(i32 %y, i32 4, i32 5)
  br label %join
join:
  %v = phi float [ %a, %then ], [ %b, %else ]
  ret float %v
}
)");
  ASSERT_TRUE(M);
  // Sinking is off by default in SimplifyCFGOptions, so it has to be requested for the test to
  // exercise it.
  run(*M, {createCFGSimplificationPass(SimplifyCFGOptions().sinkCommonInsts(true))});
  // Two calls mean that each arm kept its own load. One call of ld.attr means that the pair was
  // merged, with %x and %y joined ahead of it.
  EXPECT_EQ(countCalls(*M->getFunction("uniform"), "llvm.sarvoth.ld.uniform"), 2u) << print(*M->getFunction("uniform"));
  EXPECT_EQ(countCalls(*M->getFunction("attr"), "llvm.sarvoth.ld.attr"), 1u) << print(*M->getFunction("attr"));
}

TEST(GpuMemoryIntrinsicsTest, GuardedGVNKeepsFixedOperandsOutOfScalarPRE) {
  LLVMContext Ctx;
  // The add in %join is redundant along %then only: scalar PRE would put a
  // copy in %else and a PHI node in %join. NAME's add feeds USE.
  const std::string Shape = R"(
define void @NAME(i1 %c, i32 %x, i32 %y) {
entry:
  br i1 %c, label %then, label %else
then:
  %a = add i32 %x, %y
  call void @use(i32 %a)
  br label %join
else:
  br label %join
join:
  %b = add i32 %x, %y
  USE
  ret void
}
)";
  // Fills in a copy of Shape by replacing the first occurrence of each placeholder. The search is
  // case-sensitive, so the lower-case @use calls are left alone. Name must not contain "USE", or
  // the second replacement would land in it.
  auto Variant = [&](StringRef Name, StringRef Use) {
    std::string Text = Shape;
    Text.replace(Text.find("NAME"), 4, Name.str());
    Text.replace(Text.find("USE"), 3, Use.str());
    return Text;
  };
  // Both variants go into one module and differ only in the user of %b: in @fixed it is operand 1
  // of ld.var.flat, which is fixed, and in @plain it is an ordinary call.
  std::unique_ptr<Module> M =
      parse(Ctx, "declare float @llvm.sarvoth.ld.var.flat.f32(i64, i32)\ndeclare void @use(i32)\n" +
                     Variant("fixed", "%v = call float @llvm.sarvoth.ld.var.flat.f32(i64 0, i32 %b)") +
                     Variant("plain", "call void @use(i32 %b)"));
  ASSERT_TRUE(M);
  run(*M, {fext::createGuardedGVNPass()});
  const std::string Fixed = print(*M->getFunction("fixed")), Plain = print(*M->getFunction("plain"));
  // GVN puts "pre-phi" in the name of the PHI node that scalar PRE creates. Finding it in @fixed
  // would mean that the fixed operand had become a PHI instead of the add.
  EXPECT_EQ(Fixed.find("pre-phi"), std::string::npos) << Fixed;
  EXPECT_NE(Fixed.find("%b = add i32 %x, %y"), std::string::npos) << Fixed;
  // The counterpart shows that PRE does fire on this shape, so its absence in @fixed comes from
  // the fixed operand and not from a CFG that PRE would pass over anyway.
  EXPECT_NE(Plain.find("pre-phi"), std::string::npos) << Plain;
}

} // namespace

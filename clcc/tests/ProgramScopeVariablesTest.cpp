//===- ProgramScopeVariablesTest.cpp - The program-scope variable block ---===//

#include "CompilerTestSupport.h"

#include "clcc/HandleProgramScopeVariables.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Operator.h"
#include "llvm/IR/Verifier.h"
#include "llvm/PassInfo.h"
#include "llvm/PassRegistry.h"

#include "gtest/gtest.h"

#include <string>
#include <vector>

using namespace clcc;
using namespace llvm;

namespace {

// Checks the pass that gathers defined variables of address space 1 into one structure: initial
// values go into a constant, and uses become element addresses off one external pointer. Each test
// parses textual IR, sends it through runPass, which verifies the module on both sides, and looks
// up the results by name. Several tests cover promotion, where a variable holding a pointer into
// address space 2 makes the pass move constant variables to space 1 and rewrite the types and
// functions that mention them. The expected offsets and sizes rest on the 32-bit pointers of this
// layout.
const char *const Layout32 = "target datalayout = \"e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64\"\n";

/// Runs the pass alone; whether it reported a change. The module must verify
/// before and after.
bool runPass(Module &M) {
  // verifyModule returns true for a broken module, hence the inverted check. Testing the input
  // separately tells a mistake in a test's IR from a mistake of the pass.
  EXPECT_FALSE(verifyModule(M, &errs())) << "input";
  legacy::PassManager Manager;
  // The pass manager takes ownership of the pass, so nothing here deletes it.
  Manager.add(new HandleProgramScopeVariables());
  const bool Changed = Manager.run(M);
  std::string Problems;
  raw_string_ostream OS(Problems);
  EXPECT_FALSE(verifyModule(M, &OS)) << OS.str() << printedModule(M);
  return Changed;
}

std::unique_ptr<Module> parse(LLVMContext &Context, const std::string &Body) {
  // Without the layout line LLVM would assume 64-bit pointers, and sizes that include a pointer
  // would come out differently: an i32 followed by a pointer takes 8 bytes here, but would take
  // 16.
  return parseModule(Context, Layout32 + Body);
}

/// Tiny matcher: an integer constant of the value.
bool isInt(const Value *V, uint64_t Expected) {
  const auto *C = dyn_cast<ConstantInt>(V);
  // Anything but an integer constant leaves C null and gives false. The comparison uses the
  // zero-extended bits, so an i32 of -1 matches 0xFFFFFFFF and not a 64-bit -1.
  return C && C->getZExtValue() == Expected;
}

/// The member index of the block that the use of a variable's address names:
/// element (0, index) of "__bifl_psv_struct_ptr".
int blockMemberOf(const Value *Address) {
  // GEPOperator matches both the instruction and the constant expression, so addresses inside
  // initializers can be tested as well as those in function bodies.
  const auto *GEP = dyn_cast<GEPOperator>(Address);
  // The index count is tested before the operands are read, because operands 1 and 2 exist only
  // with two indices. Every mismatch gives -1, which equals no member index; an address with
  // indices 0 and 2 gives 2.
  if (!GEP || GEP->getPointerOperand()->getName() != "__bifl_psv_struct_ptr" || GEP->getNumIndices() != 2 ||
      !isInt(GEP->getOperand(1), 0))
    return -1;
  // An index that selects a structure member has to be a constant in LLVM IR, so the cast holds.
  return int(cast<ConstantInt>(GEP->getOperand(2))->getZExtValue());
}

/// Byte offset of member Index in the block under the module's layout.
uint64_t memberOffset(const Module &M, unsigned Index) {
  // Structure names belong to the context, not to the module. Tests therefore use a context of
  // their own for each module, or a block from an earlier one could be found here.
  StructType *Block = StructType::getTypeByName(M.getContext(), "__bifl_psv_struct");
  if (!Block || Index >= Block->getNumElements()) {
    ADD_FAILURE() << "no member " << Index;
    // All bits set is no multiple of 32, so a caller that tests the alignment of the offset fails
    // too instead of passing by accident.
    return ~uint64_t(0);
  }
  return M.getDataLayout().getStructLayout(Block)->getElementOffset(Index);
}

/// The program-scope size the compiler object records for M's text.
uint32_t programScopeSize(const std::string &Text) {
  CompilerFixture Fixture;
  ClccCompiler &Compiler = Fixture.compiler();
  // The text is parsed again in the compiler's own context, so the size comes from a separate
  // module and not from the one the calling test inspects.
  Compiler.setModule(parse(Compiler.getContext().getLLVMContext(), Text));
  runPass(*Compiler.getModule());
  uint32_t Size = 0;
  EXPECT_EQ(Compiler.getProgramScopeSize(Size), 0);
  return Size;
}

TEST(ProgramScopeVariablesTest, OneVariableBecomesTheBlock) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parse(Context, R"(
@x = addrspace(1) global i32 5, align 4
define void @k(i32 addrspace(1)* %out) {
  %v = load i32, i32 addrspace(1)* @x, align 4
  store i32 %v, i32 addrspace(1)* %out
  store i32 1, i32 addrspace(1)* @x, align 4
  ret void
}
)");
  ASSERT_TRUE(runPass(*M));
  GlobalVariable *Init = M->getNamedGlobal("__bifl_psv_const_init");
  ASSERT_TRUE(Init);
  EXPECT_TRUE(Init->isConstant());
  // The initial data and the run-time pointer are separate globals: the data is a constant in
  // space 0, whereas the pointer is a mere declaration in space 1, so its storage has to be
  // supplied from outside the module.
  EXPECT_EQ(Init->getAddressSpace(), 0u);
  EXPECT_EQ(Init->getLinkage(), GlobalValue::ExternalLinkage);
  EXPECT_EQ(Init->getValueType()->getStructName(), "__bifl_psv_struct");
  auto *Members = cast<ConstantStruct>(Init->getInitializer());
  ASSERT_EQ(Members->getNumOperands(), 1u);
  EXPECT_TRUE(isInt(Members->getOperand(0), 5));

  GlobalVariable *Pointer = M->getNamedGlobal("__bifl_psv_struct_ptr");
  ASSERT_TRUE(Pointer);
  EXPECT_TRUE(Pointer->isDeclaration());
  EXPECT_FALSE(Pointer->isConstant());
  EXPECT_FALSE(Pointer->isExternallyInitialized());
  EXPECT_EQ(Pointer->getAddressSpace(), 1u);
  EXPECT_EQ(Pointer->getLinkage(), GlobalValue::ExternalLinkage);

  // The pass leaves the old variable in the module but takes away all its uses.
  EXPECT_TRUE(M->getNamedGlobal("x")->use_empty());
  // The store to out goes through a kernel argument and not through the block, so it is left out
  // by name. The load and the other store must both address member 0.
  for (Instruction &I : instructions(*M->getFunction("k")))
    if (auto *Load = dyn_cast<LoadInst>(&I))
      EXPECT_EQ(blockMemberOf(Load->getPointerOperand()), 0);
    else if (auto *Store = dyn_cast<StoreInst>(&I); Store && Store->getPointerOperand()->getName() != "out")
      EXPECT_EQ(blockMemberOf(Store->getPointerOperand()), 0);
}

TEST(ProgramScopeVariablesTest, MembersFollowTheLayoutAndTheSizeIsRecorded) {
  const std::string Text = R"(
@a = addrspace(1) global i8 1
@b = addrspace(1) global i32 2
@c = addrspace(1) global i8 3
)";
  LLVMContext Context;
  std::unique_ptr<Module> M = parse(Context, Text);
  ASSERT_TRUE(runPass(*M));
  auto *Block = StructType::getTypeByName(Context, "__bifl_psv_struct");
  ASSERT_TRUE(Block);
  // The structure is not packed and has just the three variables as elements, so the gaps between
  // them come from the data layout and not from filler members.
  EXPECT_FALSE(Block->isPacked());
  ASSERT_EQ(Block->getNumElements(), 3u);
  EXPECT_TRUE(Block->getElementType(0)->isIntegerTy(8));
  EXPECT_TRUE(Block->getElementType(1)->isIntegerTy(32));
  EXPECT_TRUE(Block->getElementType(2)->isIntegerTy(8));
  EXPECT_EQ(memberOffset(*M, 0), 0u);
  // The i8 ends at byte 1 and the i32 needs a multiple of 4, so b starts at 4 and c follows at 8.
  // The end at 9 is rounded up to the structure's alignment of 4, which gives the size of 12
  // checked below.
  EXPECT_EQ(memberOffset(*M, 1), 4u);
  EXPECT_EQ(memberOffset(*M, 2), 8u);
  EXPECT_EQ(programScopeSize(Text), 12u);
}

TEST(ProgramScopeVariablesTest, WhatIsNoMember) {
  // Being in address space 1 is not enough: e has no initial value and fp holds the address of a
  // function. In the last row k stays out as well, because x holds no pointer into space 2 that
  // would promote it.
  struct Case {
    const char *What;
    const char *Module;
    unsigned Members; // 0: no block at all
  } Cases[] = {
      {"an extern declaration", "@e = external addrspace(1) global i32\n", 0},
      {"a function pointer", "define void @f() {\n ret void\n}\n@fp = addrspace(1) global void ()* @f\n", 0},
      {"a constant-space variable alone", "@k = addrspace(2) constant i32 1\n", 0},
      {"a local-space variable", "@l = internal addrspace(3) global i32 undef\n", 0},
      {"a private variable", "@p = global i32 0\n", 0},
      {"only the definition among them",
       "@e = external addrspace(1) global i32\n@x = addrspace(1) global i32 1\n@k = addrspace(2) constant i32 1\n",
       1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    LLVMContext Context;
    std::unique_ptr<Module> M = parse(Context, C.Module);
    // Comparing the printed text before and after catches an edit that the pass made without
    // reporting a change.
    const std::string Before = printedModule(*M);
    const bool Changed = runPass(*M);
    GlobalVariable *Init = M->getNamedGlobal("__bifl_psv_const_init");
    if (!C.Members) {
      EXPECT_FALSE(Changed);
      EXPECT_EQ(printedModule(*M), Before);
      EXPECT_FALSE(Init);
      EXPECT_FALSE(M->getNamedGlobal("__bifl_psv_struct_ptr"));
      // A named structure stays in the context even when nothing uses it, so a block type created
      // too early would show up here and not in the printed module.
      EXPECT_FALSE(StructType::getTypeByName(Context, "__bifl_psv_struct"));
      continue;
    }
    ASSERT_TRUE(Init);
    EXPECT_EQ(cast<StructType>(Init->getValueType())->getNumElements(), C.Members);
  }
}

TEST(ProgramScopeVariablesTest, AConstantPointerPromotesTheModule) {
  LLVMContext Context;
  // p is what sets off the promotion: it lives in space 1 and its value is a pointer into space 2.
  // helper receives one pointer loaded from p and one from a kernel argument, so the parameter
  // types have to change together with the variables.
  std::unique_ptr<Module> M = parse(Context, R"(
@k = addrspace(2) constant i32 1, align 4
@p = addrspace(1) global i32 addrspace(2)* @k, align 4
define internal i32 @helper(i32 addrspace(2)* %q) {
  %v = load i32, i32 addrspace(2)* %q, align 4
  ret i32 %v
}
define void @kern(i32 addrspace(1)* %out, i32 addrspace(2)* %c) {
  %q = load i32 addrspace(2)*, i32 addrspace(2)* addrspace(1)* @p, align 4
  %a = call i32 @helper(i32 addrspace(2)* %q)
  %b = call i32 @helper(i32 addrspace(2)* %c)
  %s = add i32 %a, %b
  store i32 %s, i32 addrspace(1)* %out
  ret void
}
define void @other(i32 addrspace(1)* %out) {
  %v = load i32, i32 addrspace(2)* @k
  store i32 %v, i32 addrspace(1)* %out
  ret void
}
!opencl.kernels = !{!0, !1}
!0 = !{void (i32 addrspace(1)*, i32 addrspace(2)*)* @kern}
!1 = !{void (i32 addrspace(1)*)* @other}
)");
  ASSERT_TRUE(runPass(*M));

  // k and p are recreated at the end of the list, k first, both members.
  GlobalVariable *K = M->getNamedGlobal("k");
  GlobalVariable *P = M->getNamedGlobal("p");
  ASSERT_TRUE(K && P);
  // Once k has moved to space 1 it is an ordinary member of the block, so it loses its constant
  // flag, and like p it goes from external to internal linkage.
  for (GlobalVariable *G : {K, P}) {
    EXPECT_EQ(G->getAddressSpace(), 1u);
    EXPECT_FALSE(G->isConstant());
    EXPECT_EQ(G->getLinkage(), GlobalValue::InternalLinkage);
    EXPECT_TRUE(G->use_empty());
  }
  std::vector<std::string> Globals;
  for (GlobalVariable &G : M->globals())
    Globals.push_back(G.getName().str());
  // The order counts, because members are numbered in the order of this list: k becomes member 0
  // and p member 1.
  EXPECT_EQ(Globals, (std::vector<std::string>{"k", "p", "__bifl_psv_struct_ptr", "__bifl_psv_const_init"}));
  auto *Members = cast<ConstantStruct>(M->getNamedGlobal("__bifl_psv_const_init")->getInitializer());
  ASSERT_EQ(Members->getNumOperands(), 2u);
  EXPECT_TRUE(isInt(Members->getOperand(0), 1));
  // p's initial value is the new k, now member 0 of the block.
  EXPECT_EQ(blockMemberOf(Members->getOperand(1)), 0);

  // Every function is new, with no constant-space type left, and the kernel
  // list names the new kernels.
  for (Function &F : *M) {
    EXPECT_FALSE(containsConstantPointer(F.getFunctionType())) << F.getName().str();
    // containsConstantPointer answers false for a pointer to a function with such a parameter, as
    // v6 in ConstantPointerQueries shows, so the parameters are looked at one by one.
    // getPointerAddressSpace accepts pointers only, which holds because each function in this
    // module takes nothing else.
    for (Type *Parameter : F.getFunctionType()->params())
      EXPECT_NE(Parameter->getPointerAddressSpace(), 2u) << F.getName().str();
    for (Instruction &I : instructions(F))
      for (Value *Operand : I.operands())
        if (Operand->getType()->isPointerTy())
          EXPECT_NE(Operand->getType()->getPointerAddressSpace(), 2u) << F.getName().str();
  }
  // helper, kern and other, once each: the functions they replace must be gone and not left beside
  // them.
  EXPECT_EQ(M->getFunctionList().size(), 3u);
  NamedMDNode *Kernels = M->getNamedMetadata("opencl.kernels");
  ASSERT_EQ(Kernels->getNumOperands(), 2u);
  // The list refers to functions through metadata, so a replacement that missed it would leave an
  // entry that no longer leads to the function now called kern.
  EXPECT_EQ(mdconst::dyn_extract<Function>(Kernels->getOperand(0)->getOperand(0)), M->getFunction("kern"));
  EXPECT_EQ(mdconst::dyn_extract<Function>(Kernels->getOperand(1)->getOperand(0)), M->getFunction("other"));
}

TEST(ProgramScopeVariablesTest, OverloadedIntrinsicsFollowTheirRemappedTypes) {
  LLVMContext Context;
  // An overloaded intrinsic carries its pointer spaces in its name. Moving space 2 to space 1
  // turns the p1i8.p2i8 copy into p1i8.p1i8, which the module already declares, so the two have to
  // end up as one declaration and not as a second one under a changed name.
  std::unique_ptr<Module> M = parse(Context, R"(
@table = addrspace(2) constant [4 x i32] [i32 1, i32 2, i32 3, i32 4], align 4
@p = addrspace(1) global i32 addrspace(2)* getelementptr ([4 x i32], [4 x i32] addrspace(2)* @table, i32 0, i32 1)
@copy = addrspace(1) global [4 x i32] zeroinitializer, align 4
declare void @llvm.memcpy.p1i8.p2i8.i32(i8 addrspace(1)* nocapture writeonly, i8 addrspace(2)* nocapture readonly, i32, i1 immarg)
declare void @llvm.memcpy.p1i8.p1i8.i32(i8 addrspace(1)* nocapture writeonly, i8 addrspace(1)* nocapture readonly, i32, i1 immarg)
declare i8 addrspace(2)* @llvm.ptrmask.p2i8.i32(i8 addrspace(2)*, i32)
define void @k(i8 addrspace(1)* %out, i8 addrspace(2)* %in) {
  call void @llvm.memcpy.p1i8.p2i8.i32(i8 addrspace(1)* align 4 bitcast ([4 x i32] addrspace(1)* @copy to i8 addrspace(1)*), i8 addrspace(2)* align 4 bitcast ([4 x i32] addrspace(2)* @table to i8 addrspace(2)*), i32 16, i1 false)
  call void @llvm.memcpy.p1i8.p1i8.i32(i8 addrspace(1)* %out, i8 addrspace(1)* bitcast ([4 x i32] addrspace(1)* @copy to i8 addrspace(1)*), i32 16, i1 false)
  %m = call i8 addrspace(2)* @llvm.ptrmask.p2i8.i32(i8 addrspace(2)* %in, i32 -4)
  call void @llvm.memcpy.p1i8.p2i8.i32(i8 addrspace(1)* %out, i8 addrspace(2)* %m, i32 4, i1 false)
  ret void
}
)");
  ASSERT_TRUE(runPass(*M));
  std::vector<std::string> Declared;
  for (Function &F : *M)
    if (F.isDeclaration())
      Declared.push_back(F.getName().str());
  // ptrmask had no counterpart in space 1, so its new declaration has to be made; the exact list
  // also shows that neither old declaration is left.
  EXPECT_EQ(Declared, (std::vector<std::string>{"llvm.memcpy.p1i8.p1i8.i32", "llvm.ptrmask.p1i8.i32"}));
  unsigned Copies = 0;
  for (Instruction &I : instructions(*M->getFunction("k")))
    if (auto *Copy = dyn_cast<MemCpyInst>(&I)) {
      ++Copies;
      EXPECT_EQ(Copy->getCalledFunction(), M->getFunction("llvm.memcpy.p1i8.p1i8.i32"));
    }
  // Two copies read from space 2 and one from space 1 before the pass; all three must now call the
  // same function.
  EXPECT_EQ(Copies, 3u);
}

TEST(ProgramScopeVariablesTest, SelfReferentialStructuresAreRebuiltOnce) {
  LLVMContext Context;
  // node reaches itself directly and again through pair, so a rebuild that followed pointers
  // without remembering finished types would never end. plain refers to itself too, but holds
  // nothing from space 2.
  std::unique_ptr<Module> M = parse(Context, R"(
%struct.node = type { %struct.node addrspace(1)*, i32 addrspace(2)*, %struct.pair }
%struct.pair = type { %struct.node addrspace(1)*, i32 }
%struct.plain = type { %struct.plain addrspace(1)*, i32 }
@k = addrspace(2) constant i32 1
@n = addrspace(1) global %struct.node { %struct.node addrspace(1)* @n, i32 addrspace(2)* @k, %struct.pair zeroinitializer }, align 4
@plain = addrspace(1) global %struct.plain zeroinitializer, align 4
define i32 @walk() {
  %next = load %struct.node addrspace(1)*, %struct.node addrspace(1)* addrspace(1)* getelementptr (%struct.node, %struct.node addrspace(1)* @n, i32 0, i32 0)
  %vp = getelementptr %struct.node, %struct.node addrspace(1)* %next, i32 0, i32 1
  %v = load i32 addrspace(2)*, i32 addrspace(2)* addrspace(1)* %vp
  %r = load i32, i32 addrspace(2)* %v
  ret i32 %r
}
)");
  // Both types are fetched before the pass runs, because afterwards the name struct.node leads to
  // the new type.
  StructType *OldNode = StructType::getTypeByName(Context, "struct.node");
  StructType *Plain = StructType::getTypeByName(Context, "struct.plain");
  EXPECT_TRUE(containsConstantPointer(OldNode));
  EXPECT_FALSE(containsConstantPointer(Plain));
  ASSERT_TRUE(runPass(*M));

  StructType *Node = StructType::getTypeByName(Context, "struct.node");
  ASSERT_TRUE(Node);
  EXPECT_NE(Node, OldNode);
  // A context allows a structure name only once, so the old type has to give up its name before
  // the new one can carry it without a suffix.
  EXPECT_FALSE(OldNode->hasName());
  // LLVM keeps one pointer type for each pointee and space, so comparing addresses is enough to
  // show that the member points to the new node and not to the old one.
  EXPECT_EQ(Node->getElementType(0), PointerType::get(Node, 1));
  EXPECT_EQ(Node->getElementType(1), PointerType::get(Type::getInt32Ty(Context), 1));
  // pair has no constant-space pointer of its own and is rebuilt only because it leads back to
  // node. Its pointer must reach the same new node, or the cycle would have been copied twice.
  auto *Pair = cast<StructType>(Node->getElementType(2));
  EXPECT_EQ(Pair->getName(), "struct.pair");
  EXPECT_EQ(Pair->getElementType(0), PointerType::get(Node, 1));
  // The old variables are gone, the one that named itself too.
  std::vector<std::string> Globals;
  for (GlobalVariable &G : M->globals())
    Globals.push_back(G.getName().str());
  EXPECT_EQ(Globals, (std::vector<std::string>{"k", "n", "plain", "__bifl_psv_struct_ptr", "__bifl_psv_const_init"}));
  // A structure nothing changes keeps its identity.
  EXPECT_EQ(StructType::getTypeByName(Context, "struct.plain"), Plain);

  auto *Block = StructType::getTypeByName(Context, "__bifl_psv_struct");
  ASSERT_TRUE(Block);
  // k was promoted and takes member 0, which leaves 1 for n and 2 for plain.
  EXPECT_EQ(Block->getElementType(1), Node);
  EXPECT_EQ(Block->getElementType(2), Plain);
}

TEST(ProgramScopeVariablesTest, SamplersStayAsTheyAre) {
  LLVMContext Context;
  // Sampler pointers are in space 2 as well, so the space alone cannot decide what moves; the
  // pointee does. p forces a promotion here, which gives smp and the functions that take or return
  // samplers a chance to be changed by mistake.
  std::unique_ptr<Module> M = parse(Context, R"(
%opencl.sampler_t = type opaque
%opencl.image2d_ro_t = type opaque
@smp = addrspace(2) constant %opencl.sampler_t addrspace(2)* null
@k = addrspace(2) constant i32 1
@p = addrspace(1) global i32 addrspace(2)* @k
declare %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32)
declare <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)*, %opencl.sampler_t addrspace(2)*, <2 x i32>)
define <4 x float> @kern(%opencl.image2d_ro_t addrspace(1)* %img) {
  %s = call %opencl.sampler_t addrspace(2)* @__translate_sampler_initializer(i32 16)
  %a = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %s, <2 x i32> zeroinitializer)
  %v = load %opencl.sampler_t addrspace(2)*, %opencl.sampler_t addrspace(2)* addrspace(2)* @smp
  %b = call <4 x float> @_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i(%opencl.image2d_ro_t addrspace(1)* %img, %opencl.sampler_t addrspace(2)* %v, <2 x i32> zeroinitializer)
  %c = fadd <4 x float> %a, %b
  ret <4 x float> %c
}
)");
  GlobalVariable *Sampler = M->getNamedGlobal("smp");
  Type *SamplerType = Sampler->getValueType();
  EXPECT_FALSE(containsConstantPointer(SamplerType));
  ASSERT_TRUE(runPass(*M));
  // The same object is expected, not just a variable of the same name, so a sampler must not even
  // be recreated with equal properties.
  EXPECT_EQ(M->getNamedGlobal("smp"), Sampler);
  EXPECT_EQ(Sampler->getAddressSpace(), 2u);
  EXPECT_EQ(Sampler->getValueType(), SamplerType);
  EXPECT_TRUE(Sampler->isConstant());
  EXPECT_EQ(M->getFunction("__translate_sampler_initializer")->getReturnType(), SamplerType);
  EXPECT_EQ(M->getFunction("_Z11read_imagef14ocl_image2d_ro11ocl_samplerDv2_i")->getArg(1)->getType(), SamplerType);
}

TEST(ProgramScopeVariablesTest, ExternDeclarationsStayExternalThroughAPromotion) {
  const std::string Text = R"(
@e = external addrspace(1) global i32, align 4
@k = addrspace(2) constant i32 1, align 4
@p = addrspace(1) global i32 addrspace(2)* @k, align 4
define i32 @f() {
  %v = load i32, i32 addrspace(1)* @e
  ret i32 %v
}
)";
  LLVMContext Context;
  std::unique_ptr<Module> M = parse(Context, Text);
  ASSERT_TRUE(runPass(*M));
  GlobalVariable *E = M->getNamedGlobal("e");
  ASSERT_TRUE(E);
  EXPECT_TRUE(E->isDeclaration());
  EXPECT_EQ(E->getLinkage(), GlobalValue::ExternalLinkage);
  // e has no member to redirect to, so the load in f has to keep naming the declaration itself.
  EXPECT_FALSE(E->use_empty());
  auto *Block = StructType::getTypeByName(Context, "__bifl_psv_struct");
  ASSERT_TRUE(Block);
  EXPECT_EQ(Block->getNumElements(), 2u);
  // Only k and p count: an i32 and a 32-bit pointer, 4 bytes each.
  EXPECT_EQ(programScopeSize(Text), 8u);
}

TEST(ProgramScopeVariablesTest, DeclaredAlignmentAboveTheTypesIsKept) {
  // The load states an alignment of 32, which would become untrue if x landed at an offset that is
  // not a multiple of 32.
  const char *const ReadX = "define i32 @f() {\n %v = load i32, i32 addrspace(1)* @x, align 32\n ret i32 %v\n}\n";
  struct Case {
    const char *What;
    std::string Module;
    unsigned Member; // the aligned variable's member
    // After a byte, x moves to offset 32 behind a filler member, which makes it member 2, and ends
    // at 36. Placed first it takes bytes 0 to 3, and the byte after it rounds the size up to 8.
    // Eight i32 fill 32 bytes, so x follows as member 1 without filler. In the promoted row p adds
    // 4 bytes after x, giving 40.
    uint64_t Size;
  } Cases[] = {
      {"after a byte", std::string("@a = addrspace(1) global i8 1\n@x = addrspace(1) global i32 7, align 32\n") + ReadX,
       2, 36},
      {"first", std::string("@x = addrspace(1) global i32 7, align 32\n@a = addrspace(1) global i8 1\n") + ReadX, 0,
       8},
      {"already placed",
       std::string("@a = addrspace(1) global [8 x i32] zeroinitializer\n@x = addrspace(1) global i32 7, align 32\n") +
           ReadX,
       1, 36},
      {"through a promotion",
       "@a = addrspace(1) global i8 1\n@x = addrspace(2) constant i32 7, align 32\n"
       "@p = addrspace(1) global i32 addrspace(2)* @x\n"
       "define i32 @f() {\n %v = load i32, i32 addrspace(2)* @x, align 32\n ret i32 %v\n}\n",
       2, 40},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    LLVMContext Context;
    std::unique_ptr<Module> M = parse(Context, C.Module);
    ASSERT_TRUE(runPass(*M));
    auto *Block = StructType::getTypeByName(Context, "__bifl_psv_struct");
    ASSERT_TRUE(Block);
    EXPECT_EQ(memberOffset(*M, C.Member) % 32, 0u);
    // The size is rounded to the structure's own alignment of 4 and not to the declared 32, so 36
    // stays 36 and does not grow to 64.
    EXPECT_EQ(M->getDataLayout().getTypeAllocSize(Block), C.Size);
    // The initial data holds the value in the aligned member.
    auto *Members = cast<ConstantStruct>(M->getNamedGlobal("__bifl_psv_const_init")->getInitializer());
    // Stops the test before getOperand would be asked for a member that does not exist.
    ASSERT_LT(C.Member, Members->getNumOperands());
    EXPECT_TRUE(isInt(Members->getOperand(C.Member), 7));
    for (Instruction &I : instructions(*M->getFunction("f")))
      if (auto *Load = dyn_cast<LoadInst>(&I))
        EXPECT_EQ(blockMemberOf(Load->getPointerOperand()), int(C.Member));
  }
}

TEST(ProgramScopeVariablesTest, CastsStayValidWhenTheirSpacesMeet) {
  LLVMContext Context;
  // Promotion brings the two sides of some casts into one space, and LLVM rejects an addrspacecast
  // between equal spaces; g does this in an initializer and f in an instruction. The sampler cast
  // goes the other way: its source stays in space 2 while the result moves to space 1, which a
  // bitcast may not do. The verifier call in runPass is the main check here.
  std::unique_ptr<Module> M = parse(Context, R"(
%opencl.sampler_t = type opaque
@k = addrspace(2) constant [2 x i32] [i32 1, i32 2]
@p = addrspace(1) global i32 addrspace(2)* null
@g = addrspace(1) global i32 addrspace(1)* addrspacecast (i32 addrspace(2)* getelementptr ([2 x i32], [2 x i32] addrspace(2)* @k, i32 0, i32 1) to i32 addrspace(1)*)
@kl.arr = internal addrspace(3) global [4 x i32 addrspace(2)*] undef
define i32 @f(i32 addrspace(2)* %c, %opencl.sampler_t addrspace(2)* %s) {
  %g = addrspacecast i32 addrspace(2)* %c to i32 addrspace(1)*
  %v = load i32, i32 addrspace(1)* %g
  %b = bitcast %opencl.sampler_t addrspace(2)* %s to i32 addrspace(2)*
  store i32 addrspace(2)* %b, i32 addrspace(2)* addrspace(3)* getelementptr ([4 x i32 addrspace(2)*], [4 x i32 addrspace(2)*] addrspace(3)* @kl.arr, i32 0, i32 1)
  %w = load i32, i32 addrspace(2)* %b
  %r = add i32 %v, %w
  ret i32 %r
}
)");
  ASSERT_TRUE(runPass(*M));
  // The array holds pointers into space 2, so its type has to change, yet it must remain an
  // internal variable of local space and not join the block.
  GlobalVariable *Local = M->getNamedGlobal("kl.arr");
  ASSERT_TRUE(Local);
  EXPECT_EQ(Local->getAddressSpace(), 3u);
  EXPECT_EQ(Local->getLinkage(), GlobalValue::InternalLinkage);
  EXPECT_FALSE(containsConstantPointer(Local->getValueType()));
}

TEST(ProgramScopeVariablesTest, KeptListsNameOnlyWhatIsNotPacked) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parse(Context, R"(
@a = addrspace(1) global i32 1
@b = addrspace(1) global i32 2
@c = addrspace(2) constant i32 3
@llvm.compiler.used = appending global [2 x i8*] [i8* addrspacecast (i8 addrspace(1)* bitcast (i32 addrspace(1)* @b to i8 addrspace(1)*) to i8*), i8* addrspacecast (i8 addrspace(2)* bitcast (i32 addrspace(2)* @c to i8 addrspace(2)*) to i8*)], section "llvm.metadata"
@llvm.used = appending global [1 x i8*] [i8* addrspacecast (i8 addrspace(1)* bitcast (i32 addrspace(1)* @b to i8 addrspace(1)*) to i8*)], section "llvm.metadata"
)");
  ASSERT_TRUE(runPass(*M));
  // b was the only entry of this list. It is packed into the block, and a list left without
  // entries is removed altogether.
  EXPECT_FALSE(M->getNamedGlobal("llvm.used"));
  GlobalVariable *Kept = M->getNamedGlobal("llvm.compiler.used");
  ASSERT_TRUE(Kept);
  EXPECT_EQ(Kept->getSection(), "llvm.metadata");
  auto *Entries = cast<ConstantArray>(Kept->getInitializer());
  // The entry for b goes and the one for c stays, since a and b hold plain integers and nothing
  // promotes c out of space 2.
  ASSERT_EQ(Entries->getNumOperands(), 1u);
  EXPECT_EQ(Entries->getOperand(0)->stripPointerCasts(), M->getNamedGlobal("c"));
  // A list entry is itself a use, so one left behind would keep b referenced.
  EXPECT_TRUE(M->getNamedGlobal("b")->use_empty());
}

TEST(ProgramScopeVariablesTest, ABuiltBlockIsNotBuiltAgain) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parse(Context, "@x = addrspace(1) global i32 5\n@y = addrspace(1) global i32 6\n");
  ASSERT_TRUE(runPass(*M));
  const std::string Once = printedModule(*M);
  // The replaced variables stay in the module with their initial values, so a second run meets x
  // and y again. It has to recognise the finished block and report no change.
  EXPECT_FALSE(runPass(*M));
  EXPECT_EQ(printedModule(*M), Once);
}

TEST(ProgramScopeVariablesTest, ConstantPointerQueries) {
  LLVMContext Context;
  std::unique_ptr<Module> M = parse(Context, R"(
%opencl.sampler_t = type opaque
%self = type { %self addrspace(1)*, i32 }
%holder = type { i32, [2 x i32 addrspace(2)*] }
@v0 = external global i32 addrspace(2)*
@v1 = external global i32 addrspace(1)*
@v2 = external global i32 addrspace(2)* addrspace(1)*
@v3 = external global [3 x i8 addrspace(2)*]
@v4 = external global %holder
@v5 = external global %self
@v6 = external global void (i32 addrspace(2)*)*
@v7 = external global %opencl.sampler_t addrspace(2)*
@v8 = external global <2 x i32 addrspace(2)*>
)");
  // v2 to v4 are found through a pointer, an array and a nested structure. v5 leads back to
  // itself, so the query has to end without finding anything. v6 to v8 answer false: a function's
  // parameter, a sampler and a vector of constant-space pointers do not count.
  const bool Expected[] = {true, false, true, true, true, false, false, false, false};
  for (unsigned I = 0; I < 9; ++I) {
    SCOPED_TRACE(I);
    GlobalVariable *G = M->getNamedGlobal("v" + std::to_string(I));
    EXPECT_EQ(containsConstantPointer(G->getValueType()), Expected[I]);
  }
  ConstantPointerTypeMap TypeMap;
  // Remapping reaches further than the query: v6 and v8 answered false above, yet their types are
  // rewritten once a map is applied. In v6 only the parameter moves to space 1, while the function
  // pointer itself stays in space 0.
  Type *Remapped = remapConstantPointerType(M->getNamedGlobal("v6")->getValueType(), TypeMap);
  EXPECT_EQ(Remapped, PointerType::get(FunctionType::get(Type::getVoidTy(Context),
                                                         {PointerType::get(Type::getInt32Ty(Context), 1)}, false),
                                       0));
  Type *Vector = remapConstantPointerType(M->getNamedGlobal("v8")->getValueType(), TypeMap);
  EXPECT_EQ(Vector, FixedVectorType::get(PointerType::get(Type::getInt32Ty(Context), 1), 2));
  Type *Sampler = M->getNamedGlobal("v7")->getValueType();
  // The identical type comes back, so code that handles samplers sees no difference after a
  // promotion.
  EXPECT_EQ(remapConstantPointerType(Sampler, TypeMap), Sampler);
}

TEST(ProgramScopeVariablesTest, RegisteredUnderItsArgument) {
  // Registration has to come first, because the lookup by the address of ID finds only passes
  // already in the registry.
  initializeHandleProgramScopeVariablesPass(*PassRegistry::getPassRegistry());
  const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(&HandleProgramScopeVariables::ID);
  ASSERT_TRUE(Info);
  EXPECT_EQ(Info->getPassArgument(), "HandleProgramScopeVariables");
  EXPECT_EQ(Info->getPassName(), "Replace global program scope variables with struct accesses");
  EXPECT_FALSE(Info->isCFGOnlyPass());
  EXPECT_FALSE(Info->isAnalysis());
  // createPass hands over a new object, which the unique_ptr frees at the end of the test.
  std::unique_ptr<Pass> Made(Info->createPass());
  EXPECT_EQ(Made->getPassName(), "Replace global program scope variables with struct accesses");
}

} // namespace

//===- UniformityFuzzer.cpp - Work-item analyses over any CFG -------------===//
//
// Application IR reaches the thread-dependence and uniform variable analyses
// when a pass sequence names them. The bytes build a kernel with a random
// CFG (conditional branches, switches with repeated successors, self-loops,
// irreducible loops, unreachable blocks, blocks without an exit), PHI nodes,
// calls of the work-item functions with any dimension, atomic, barrier,
// helper and indirect calls, and named lists "kernel" and "transform" of any
// shape. Both analyses must end, leave the module unchanged, and a second
// run must give the same answers.
//
//===----------------------------------------------------------------------===//

#include "clcc/ThreadDependentAnalysis.h"
#include "clcc/UniformVariableAnalysis.h"

#include "BuiltinCallFuzzing.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Builds one or two functions with random control flow, analyses the module twice, and aborts if
// its text changes or the two results differ. LLVMFuzzerTestOneInput makes an optional helper,
// lets a KernelBuilder fill each function, adds the metadata lists and verifies the module before
// any analysis sees it. printed() and answers() flatten the module and the results into strings,
// so both checks are plain string comparisons. The built code is analysed but never executed, so
// null pointers and endless loops in it do not matter.
const char *const Callees[] = {"_Z13get_global_idj", "_Z12get_local_idj", "_Z14get_local_sizej",
                               "_Z12get_group_idj",  "get_local_id",      "_Z20__get_first_local_idj"};
// Every one of these is declared as taking an i32 pointer in space 1 and returning i32, so a
// mangled name may disagree with its declaration.
const char *const Atomics[] = {"_Z8atom_addPU3AS1Vii", "_Z10atomic_incPU3AS3Vi", "_Z8atom_addPU3AS1Vll"};

std::string printed(const Module &M) {
  std::string Text;
  raw_string_ostream OS(Text);
  M.print(OS, nullptr);
  return OS.str();
}

/// The answers of one run: per analysed instruction, three marks.
std::string answers(Module &M) {
  // A new pass object per call keeps results of one run out of the next. Passes owns it, so it
  // must be queried before Passes goes out of scope.
  auto *Analysis = new clcc::UniformVariableAnalysis();
  legacy::PassManager Passes;
  Passes.add(Analysis);
  Passes.run(M);
  std::string Marks;
  for (Function &F : M)
    for (Instruction &I : instructions(F))
      for (unsigned Dim = 0; Dim != 3; ++Dim)
        Marks += Analysis->isUniform(I, Dim) ? 'U' : 'N';
  // The stream appends to Marks, so the analysis's own printout follows the marks and is compared
  // along with them.
  raw_string_ostream OS(Marks);
  Analysis->print(OS, &M);
  return OS.str();
}

// Fills one function at a time, in three steps: create the blocks, give each its instructions and
// terminator, then add PHI nodes. Only i32 values are collected as operands, so any of them fits
// wherever an operand is picked.
class KernelBuilder {
public:
  KernelBuilder(FuzzedDataProvider &Input, Module &M) : Input(Input), M(M), Ctx(M.getContext()), B(Ctx) {}

  Function *build(StringRef Name, Function *Helper) {
    Type *I32 = B.getInt32Ty();
    Type *Indirect = FunctionType::get(I32, {I32}, false)->getPointerTo();
    Function *F = Function::Create(FunctionType::get(B.getVoidTy(), {I32, I32, Indirect}, false),
                                   GlobalValue::ExternalLinkage, Name, M);
    const unsigned NumBlocks = Input.ConsumeIntegralInRange(1, 12);
    std::vector<BasicBlock *> Blocks;
    // All blocks exist before any terminator is made, so a branch can go forward, backward or to
    // its own block.
    for (unsigned I = 0; I != NumBlocks; ++I)
      Blocks.push_back(BasicBlock::Create(Ctx, "b" + std::to_string(I), F));

    // Values of the entry block dominate every other block.
    B.SetInsertPoint(Blocks[0]);
    // The third argument is left out because it is a function pointer, not an i32. Starting with
    // two values also means pick() never meets an empty list.
    Entry = {F->getArg(0), F->getArg(1)};
    for (unsigned I = 0, N = Input.ConsumeIntegralInRange(1, 4); I != N; ++I)
      Entry.push_back(instruction(F, Helper, Entry));
    // One entry per edge, repeats included, so that the PHI step can count the edges into a block.
    std::vector<std::vector<BasicBlock *>> Successors(NumBlocks);
    for (unsigned I = 0; I != NumBlocks; ++I) {
      B.SetInsertPoint(Blocks[I]);
      // Each block works on its own copy: its values need not dominate other blocks and must not
      // be offered to them.
      std::vector<Value *> Local = Entry;
      if (I != 0)
        for (unsigned J = 0, N = Input.ConsumeIntegralInRange(0, 3); J != N; ++J)
          Local.push_back(instruction(F, Helper, Local));
      // The entry block has no predecessors.
      auto Target = [&] { return Blocks[Input.ConsumeIntegralInRange<size_t>(1, NumBlocks - 1)]; };
      // With a single block there is no legal target, as Target() would draw from the empty range
      // 1 to 0, so a return is forced.
      switch (NumBlocks == 1 ? 0 : Input.ConsumeIntegralInRange(0, 4)) {
      case 0:
        B.CreateRetVoid();
        break;
      case 1:
        Successors[I] = {Target()};
        B.CreateBr(Successors[I][0]);
        break;
      case 2: {
        Successors[I] = {Target()};
        SwitchInst *Switch = B.CreateSwitch(pick(Local), Successors[I][0]);
        for (unsigned C = 0, N = Input.ConsumeIntegralInRange(1, 3); C != N; ++C) {
          Successors[I].push_back(Target());
          // The loop counter keeps the case values distinct, which the verifier demands, while
          // several cases may share a target with each other or with the default.
          Switch->addCase(B.getInt32(C), Successors[I].back());
        }
        break;
      }
      case 3:
        B.CreateUnreachable();
        break;
      default:
        Successors[I] = {Target(), Target()};
        B.CreateCondBr(B.CreateICmpEQ(pick(Local), B.getInt32(0)), Successors[I][0], Successors[I][1]);
        break;
      }
    }
    // A PHI node per block with predecessors, one incoming pair per edge.
    for (unsigned I = 1; I != NumBlocks; ++I) {
      // A switch in b2 whose default and case 0 both go to b3 lists b2 twice here, and the PHI
      // node in b3 then needs two incoming pairs for b2.
      std::vector<BasicBlock *> Predecessors;
      for (unsigned P = 0; P != NumBlocks; ++P)
        for (BasicBlock *S : Successors[P])
          if (S == Blocks[I])
            Predecessors.push_back(Blocks[P]);
      if (Predecessors.empty() || !Input.ConsumeBool())
        continue;
      // PHI nodes must precede all other instructions, and the block has already been filled by
      // now.
      B.SetInsertPoint(Blocks[I], Blocks[I]->begin());
      PHINode *Phi = B.CreatePHI(I32, unsigned(Predecessors.size()));
      // Repeated edges from one block carry one value.
      std::vector<std::pair<BasicBlock *, Value *>> Chosen;
      for (BasicBlock *P : Predecessors) {
        Value *V = nullptr;
        for (auto &Pair : Chosen)
          if (Pair.first == P)
            V = Pair.second;
        // Null means that P has no value yet. Later edges from P reuse the first choice, since the
        // verifier rejects different values for the same incoming block.
        if (!V) {
          // Only entry block values qualify, because they are available at the end of every
          // predecessor.
          V = Input.ConsumeBool() ? static_cast<Value *>(B.getInt32(Input.ConsumeIntegral<uint8_t>())) : pick(Entry);
          Chosen.emplace_back(P, V);
        }
        Phi->addIncoming(V, P);
      }
    }
    return F;
  }

private:
  Value *pick(const std::vector<Value *> &Values) {
    return Values[Input.ConsumeIntegralInRange<size_t>(0, Values.size() - 1)];
  }

  /// One i32 instruction of the current block.
  Value *instruction(Function *F, Function *Helper, const std::vector<Value *> &Values) {
    Type *I32 = B.getInt32Ty();
    switch (Input.ConsumeIntegralInRange(0, 7)) {
    case 0:
    case 1: {
      FunctionCallee Callee = M.getOrInsertFunction(Input.PickValueInArray(Callees), I32, I32);
      // The constants run past the valid dimensions 0 to 2, and the other choice is a dimension
      // not known before run time.
      Value *Dim = Input.ConsumeBool() ? static_cast<Value *>(B.getInt32(Input.ConsumeIntegralInRange(0, 4)))
                                        : pick(Values);
      return B.CreateCall(Callee, {Dim});
    }
    case 2: {
      Type *Global = I32->getPointerTo(1);
      FunctionCallee Callee = M.getOrInsertFunction(Input.PickValueInArray(Atomics), I32, Global);
      return B.CreateCall(Callee, {ConstantPointerNull::get(cast<PointerType>(Global))});
    }
    case 3:
      B.CreateCall(M.getOrInsertFunction("_Z7barrierj", B.getVoidTy(), I32), {B.getInt32(1)});
      return pick(Values);
    case 4:
      return B.CreateCall(FunctionType::get(I32, {I32}, false), F->getArg(2), {pick(Values)});
    case 5:
      return Helper ? B.CreateCall(Helper, {pick(Values)}) : pick(Values);
    case 6: {
      // Sends the value through memory, so its link to the result is a store and a load rather
      // than a direct operand.
      Value *Slot = B.CreateAlloca(I32);
      B.CreateStore(pick(Values), Slot);
      return B.CreateLoad(I32, Slot);
    }
    default:
      return B.CreateAdd(pick(Values), pick(Values));
    }
  }

  FuzzedDataProvider &Input;
  Module &M;
  LLVMContext &Ctx;
  IRBuilder<> B;
  std::vector<Value *> Entry;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  LLVMContext Ctx;
  Module M("fuzz", Ctx);
  M.setDataLayout(clcc::fuzzing::GpuDataLayout32);

  Function *Helper = nullptr;
  if (Input.ConsumeBool()) {
    Type *I32 = Type::getInt32Ty(Ctx);
    Helper = Function::Create(FunctionType::get(I32, {I32}, false), GlobalValue::ExternalLinkage, "helper", M);
    IRBuilder<> B(BasicBlock::Create(Ctx, "entry", Helper));
    FunctionCallee Id = M.getOrInsertFunction("_Z12get_local_idj", I32, I32);
    // The result mixes the caller's argument with a local id, so it depends on the work-item even
    // when the argument does not.
    B.CreateRet(B.CreateAdd(Helper->getArg(0), B.CreateCall(Id, {B.getInt32(Input.ConsumeIntegralInRange(0, 3))})));
  }
  Function *Kernel = KernelBuilder(Input, M).build("k", Helper);
  Function *Other = Input.ConsumeBool() ? KernelBuilder(Input, M).build("t", Helper) : nullptr;

  // Lists of any shape: entries naming the functions, empty nodes, numbers.
  for (const char *ListName : {"kernel", "transform"}) {
    // The list is created even when no entry follows, so an empty list is among the shapes tried.
    NamedMDNode *List = M.getOrInsertNamedMetadata(ListName);
    for (unsigned I = 0, N = Input.ConsumeIntegralInRange(0, 3); I != N; ++I) {
      switch (Input.ConsumeIntegralInRange(0, 3)) {
      case 0: List->addOperand(MDNode::get(Ctx, {})); break;
      case 1:
        List->addOperand(MDNode::get(Ctx, ConstantAsMetadata::get(ConstantInt::get(Type::getInt32Ty(Ctx), 7))));
        break;
      default:
        List->addOperand(MDNode::get(Ctx, ValueAsMetadata::get(Other && Input.ConsumeBool() ? Other : Kernel)));
        break;
      }
    }
  }
  if (verifyModule(M, nullptr))
    return 0;

  // Taken before the first run, as the reference for the check that the analyses left the module
  // alone.
  const std::string Before = printed(M);
  const std::string First = answers(M);
  if (printed(M) != Before)
    abort();
  if (answers(M) != First)
    abort();
  return 0;
}

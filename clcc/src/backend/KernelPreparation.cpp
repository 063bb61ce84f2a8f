//===- KernelPreparation.cpp - One kernel's module for the back end -------===//
//
// Code generation is lazy: when the runtime first asks for a kernel, a fresh
// module holding only what the kernel needs is built from a copy of the
// program module. The OpenCL images and samplers become 32-bit handles, a
// parameterless entry fetches the kernel's arguments, the image built-ins
// become GPU intrinsics, symbols and resources go to the shader metadata,
// and calls through function pointers are resolved where the program says
// where they lead. The back end then compiles the result into the kernel's
// binary. The program module itself never changes.
//
//===----------------------------------------------------------------------===//

#include "clcc/KernelCodeGen.h"

#include "clcc/BuildLog.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccKernel.h"
#include "clcc/ClccOptions.h"
#include "clcc/ClccStatus.h"
#include "clcc/KernelInfo.h"
#include "clcc/OpenCLTypes.h"

#include "frontend_ext/GpuIntrinsicFolding.h"
#include "frontend_ext/GpuTriple.h"

#include "ShaderMDWriter.h"

#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallString.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/LegacyPassManager.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/raw_ostream.h"
#include "llvm/Transforms/IPO.h"
#include "llvm/Transforms/IPO/AlwaysInliner.h"
#include "llvm/Transforms/InstCombine/InstCombine.h"
#include "llvm/Transforms/Scalar.h"
#include "llvm/Transforms/Utils/Cloning.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

#include <atomic>

using namespace llvm;

namespace clcc {

namespace {

std::atomic<uint64_t> PreparedKernels{0};

/// Images and samplers become 32-bit handles in the kernel module.
class OpenCLTypeRemapper : public ValueMapTypeRemapper {
public:
  Type *remapType(Type *Ty) override {
    if (isOpenCLImageType(Ty) || isSamplerType(Ty))
      return Type::getInt32Ty(Ty->getContext());
    if (auto *Pointer = dyn_cast<PointerType>(Ty); Pointer && !Pointer->isOpaque()) {
      Type *Pointee = Pointer->getNonOpaquePointerElementType();
      if (isOpenCLImageType(Pointee) || isSamplerType(Pointee))
        return Type::getInt32PtrTy(Ty->getContext(), 0);
    }
    return Ty;
  }
};

/// Whether a constant of the program is an image or sampler value other
/// than a global or undef: such a constant has no 32-bit handle form.
bool isUnmappableConstant(Constant *C, OpenCLTypeRemapper &Remapper, SmallPtrSetImpl<Constant *> &Seen) {
  if (isa<GlobalValue>(C) || !Seen.insert(C).second)
    return false;
  Type *Mapped = Remapper.remapType(C->getType());
  if (Mapped != C->getType() && !isa<UndefValue>(C) && !(isa<ConstantPointerNull>(C) && Mapped->isPointerTy()))
    return true;
  for (Value *Operand : C->operands())
    if (auto *Inner = dyn_cast<Constant>(Operand); Inner && isUnmappableConstant(Inner, Remapper, Seen))
      return true;
  return false;
}

bool hasUnmappableConstants(Module &M, OpenCLTypeRemapper &Remapper) {
  SmallPtrSet<Constant *, 32> Seen;
  for (GlobalVariable &G : M.globals())
    if (G.hasInitializer() && isUnmappableConstant(G.getInitializer(), Remapper, Seen))
      return true;
  for (Function &F : M)
    for (Instruction &I : instructions(F))
      for (Value *Operand : I.operands())
        if (auto *C = dyn_cast<Constant>(Operand); C && isUnmappableConstant(C, Remapper, Seen))
          return true;
  return false;
}

/// Drops the attributes a parameter or result no longer admits after its
/// type became a handle.
void dropIncompatibleAttributes(Function &F) {
  for (Argument &A : F.args())
    F.removeParamAttrs(A.getArgNo(), AttributeFuncs::typeIncompatible(A.getType()));
  F.removeRetAttrs(AttributeFuncs::typeIncompatible(F.getReturnType()));
}

/// Verifies M; a report goes to the build log as an error.
bool verifyKernelModule(const Module &M, BuildLogDiagnosticConsumer &Log) {
  std::string Report;
  raw_string_ostream OS(Report);
  if (!verifyModule(M, &OS))
    return true;
  BuildLog::open(Log) << "The kernel module is not valid:\n" << OS.str();
  return false;
}

/// Replaces the calls of "__translate_sampler_initializer" in F by sampler
/// index reads of new "opencl.samplers" entries.
struct SamplerList {
  std::vector<std::pair<std::string, Constant *>> Entries;

  int lower(Function &F) {
    Module &M = *F.getParent();
    SmallVector<CallInst *, 4> Calls;
    for (Instruction &I : instructions(F))
      if (auto *Call = dyn_cast<CallInst>(&I))
        if (Function *Callee = Call->getCalledFunction();
            Callee && Callee->getName() == "__translate_sampler_initializer")
          Calls.push_back(Call);
    for (CallInst *Call : Calls) {
      if (!Call->getType()->isIntegerTy(32))
        continue;
      std::string Name = "__sampler" + std::to_string(Entries.size());
      Constant *Initial = Call->arg_size() ? dyn_cast<Constant>(Call->getArgOperand(0)) : nullptr;
      Entries.emplace_back(Name, Initial);
      MDNode *Resource = addResourceEntry(*M.getOrInsertNamedMetadata("opencl.samplers"), Name, 0, 1);
      Function *IndexOf = getGpuIntrinsic(M, "get.sampler.index");
      if (!IndexOf)
        return StatusCodeGenerationFailed;
      CallInst *Index =
          CallInst::Create(IndexOf, {MetadataAsValue::get(M.getContext(), Resource)}, "", Call);
      Index->setDebugLoc(Call->getDebugLoc());
      Index->takeName(Call);
      Call->replaceAllUsesWith(Index);
      Call->eraseFromParent();
    }
    return 0;
  }
};

/// The enqueue functions of the device-side enqueue, with the operand of
/// their block and whether they carry events.
struct EnqueueForm {
  const char *Name;
  unsigned BlockOperand;
  bool Events;
  bool LocalSizes;
};

constexpr EnqueueForm EnqueueForms[] = {
    {"__enqueue_kernel_basic", 3, false, false},
    {"__enqueue_kernel_vaargs", 3, false, true},
    {"__enqueue_kernel_basic_events", 6, true, false},
    {"__enqueue_kernel_events_vaargs", 6, true, true},
};

/// V as a value of type Ty: pointers through casts, integers by extension
/// or truncation; null for any other pair.
Value *convertOperand(IRBuilderBase &B, Value *V, Type *Ty) {
  if (V->getType() == Ty)
    return V;
  if (V->getType()->isPointerTy() && Ty->isPointerTy())
    return B.CreatePointerBitCastOrAddrSpaceCast(V, Ty);
  if (V->getType()->isIntegerTy() && Ty->isIntegerTy())
    return B.CreateZExtOrTrunc(V, Ty);
  return nullptr;
}

/// The block's name as a private NUL-terminated constant of the constant
/// address space.
Constant *blockNameConstant(Module &M, StringRef Name, Type *Ty) {
  Constant *Text = ConstantDataArray::getString(M.getContext(), Name);
  auto *Global = new GlobalVariable(M, Text->getType(), true, GlobalValue::PrivateLinkage, Text, ".block.name",
                                    nullptr, GlobalValue::NotThreadLocal, 2);
  Global->setUnnamedAddr(GlobalValue::UnnamedAddr::Global);
  Constant *Zero = ConstantInt::get(Type::getInt32Ty(M.getContext()), 0);
  Constant *First = ConstantExpr::getInBoundsGetElementPtr(Text->getType(), Global, ArrayRef<Constant *>{Zero, Zero});
  return ConstantExpr::getPointerBitCastOrAddrSpaceCast(First, Ty);
}

/// Rewrites one enqueue call into a call of the library's entry that also
/// passes the block's name; false when the call has another shape.
bool rewriteEnqueueCall(CallInst &Call, const EnqueueForm &Form, Function &Entry, StringRef BlockName) {
  FunctionType *Type = Entry.getFunctionType();
  if (Type->getNumParams() != 10 || Call.arg_size() < Form.BlockOperand + 1 + (Form.LocalSizes ? 1 : 0))
    return false;
  Module &M = *Call.getModule();
  IRBuilder<> B(&Call);
  auto Param = [&](unsigned I) { return Type->getParamType(I); };
  SmallVector<Value *, 10> Args(3);
  for (unsigned I = 0; I < 3; ++I)
    Args[I] = Call.getArgOperand(I);
  if (Form.Events) {
    Args.append({Call.getArgOperand(3), Call.getArgOperand(4), Call.getArgOperand(5)});
  } else {
    if (!Param(3)->isIntegerTy() || !Param(4)->isPointerTy() || !Param(5)->isPointerTy())
      return false;
    Args.append({ConstantInt::get(Param(3), 0), ConstantPointerNull::get(cast<PointerType>(Param(4))),
                 ConstantPointerNull::get(cast<PointerType>(Param(5)))});
  }
  Args.push_back(Call.getArgOperand(Form.BlockOperand));
  if (!Param(7)->isPointerTy() || !Param(8)->isIntegerTy() || !Param(9)->isPointerTy())
    return false;
  Args.push_back(blockNameConstant(M, BlockName, Param(7)));
  if (Form.LocalSizes) {
    // The sizes follow their count; they go into a private array.
    unsigned First = Form.BlockOperand + 2;
    unsigned Count = Call.arg_size() > First ? Call.arg_size() - First : 0;
    Args.push_back(ConstantInt::get(Param(8), Count));
    if (Count == 0) {
      Args.push_back(ConstantPointerNull::get(cast<PointerType>(Param(9))));
    } else {
      IRBuilder<> AtEntry(&*Call.getFunction()->getEntryBlock().getFirstInsertionPt());
      auto *ArrayTy = ArrayType::get(B.getInt32Ty(), Count);
      AllocaInst *Locals = AtEntry.CreateAlloca(ArrayTy, M.getDataLayout().getAllocaAddrSpace(), nullptr,
                                                "block.locals");
      for (unsigned I = 0; I < Count; ++I) {
        Value *Size = Call.getArgOperand(First + I);
        if (!Size->getType()->isIntegerTy())
          return false;
        B.CreateStore(B.CreateZExtOrTrunc(Size, B.getInt32Ty()), B.CreateConstInBoundsGEP2_32(ArrayTy, Locals, 0, I));
      }
      Args.push_back(B.CreateConstInBoundsGEP2_32(ArrayTy, Locals, 0, 0));
    }
  } else {
    Args.push_back(ConstantInt::get(Param(8), 0));
    Args.push_back(ConstantPointerNull::get(cast<PointerType>(Param(9))));
  }
  for (unsigned I = 0; I < Args.size(); ++I)
    if (!(Args[I] = convertOperand(B, Args[I], Param(I))))
      return false;
  Value *Result = B.CreateCall(&Entry, Args);
  if (!Call.use_empty()) {
    Result = convertOperand(B, Result, Call.getType());
    if (!Result)
      return false;
    Call.replaceAllUsesWith(Result);
  }
  Call.eraseFromParent();
  return true;
}

/// The runtime launches an enqueued block by its name, which the enqueue
/// call knows only from its "blc" node: calls that carry one go to the
/// library's entry with the name. Without the node, or without the entry's
/// body, the call stays and the library answers it with a failure.
void nameEnqueuedBlocks(Module &M) {
  Function *Entry = M.getFunction("__bifl_enqueue_kernel");
  if (!Entry || Entry->isDeclaration())
    return;
  for (const EnqueueForm &Form : EnqueueForms) {
    Function *Enqueue = M.getFunction(Form.Name);
    if (!Enqueue)
      continue;
    SmallVector<CallInst *, 4> Calls;
    for (User *U : Enqueue->users())
      if (auto *Call = dyn_cast<CallInst>(U); Call && Call->getCalledOperand() == Enqueue)
        Calls.push_back(Call);
    for (CallInst *Call : Calls) {
      MDNode *Block = Call->getMetadata("blc");
      auto *Name = Block && Block->getNumOperands() == 1 ? dyn_cast_or_null<MDString>(Block->getOperand(0)) : nullptr;
      if (Name)
        rewriteEnqueueCall(*Call, Form, *Entry, Name->getString());
    }
  }
}

/// The kernel module's declarations and bodies, copied from the clone with
/// images and samplers as handles.
int copyIntoKernelModule(Module &Clone, Module &KM, ValueToValueMapTy &VMap, OpenCLTypeRemapper &Remapper,
                         SamplerList &Samplers) {
  for (GlobalVariable &G : Clone.globals()) {
    auto *New = new GlobalVariable(KM, Remapper.remapType(G.getValueType()), G.isConstant(), G.getLinkage(),
                                   nullptr, G.getName(), nullptr, G.getThreadLocalMode(), G.getAddressSpace());
    New->copyAttributesFrom(&G);
    VMap[&G] = New;
  }
  for (Function &F : Clone) {
    FunctionType *Type = F.getFunctionType();
    SmallVector<llvm::Type *, 8> Params;
    for (llvm::Type *Param : Type->params())
      Params.push_back(Remapper.remapType(Param));
    auto *NewType = FunctionType::get(Remapper.remapType(Type->getReturnType()), Params, Type->isVarArg());
    Function *New = Function::Create(NewType, F.getLinkage(), F.getAddressSpace(), F.getName(), &KM);
    New->copyAttributesFrom(&F);
    dropIncompatibleAttributes(*New);
    VMap[&F] = New;
  }
  for (GlobalVariable &G : Clone.globals()) {
    if (!G.hasInitializer())
      continue;
    auto *New = cast<GlobalVariable>(VMap[&G]);
    New->setInitializer(MapValue(G.getInitializer(), VMap, RF_None, &Remapper));
  }
  for (NamedMDNode &List : Clone.named_metadata()) {
    NamedMDNode *NewList = KM.getOrInsertNamedMetadata(List.getName());
    for (MDNode *Node : List.operands())
      NewList->addOperand(MapMetadata(Node, VMap, RF_None, &Remapper));
  }
  for (Function &F : Clone) {
    if (F.isDeclaration())
      continue;
    auto *New = cast<Function>(VMap[&F]);
    for (Argument &A : F.args())
      VMap[&A] = New->getArg(A.getArgNo());
    SmallVector<ReturnInst *, 4> Returns;
    CloneFunctionInto(New, &F, VMap, CloneFunctionChangeType::DifferentModule, Returns, "", nullptr, &Remapper);
    New->setLinkage(F.getLinkage());
    dropIncompatibleAttributes(*New);
    if (int Status = Samplers.lower(*New))
      return Status;
  }
  return 0;
}

/// The program's value behind a function pointer loaded from the
/// program-scope constant block, or null.
Function *resolveFromConstantBlock(Module &M, Value *Callee, FunctionType *Type) {
  auto *Load = dyn_cast<LoadInst>(Callee->stripPointerCasts());
  Value *Address = Load ? Load->getPointerOperand() : nullptr;
  auto *Expr = Address ? dyn_cast<ConstantExpr>(Address->stripPointerCasts()) : nullptr;
  if (!Expr)
    return nullptr;
  SmallVector<Value *, 8> Indices;
  auto *Block = dyn_cast<GlobalVariable>(collectConstantGEPIndices(Expr, Indices)->stripPointerCasts());
  if (!Block || Block->getName() != "__bifl_psv_const_init" || !Block->hasInitializer())
    return nullptr;
  Constant *Reached = Block->getInitializer();
  for (Value *Index : reverse(Indices)) {
    auto *Constant = dyn_cast<ConstantInt>(Index);
    if (!Constant || !Reached)
      return nullptr;
    uint64_t I = Constant->getLimitedValue();
    unsigned Count = isa<StructType>(Reached->getType())  ? Reached->getType()->getStructNumElements()
                     : isa<ArrayType>(Reached->getType()) ? Reached->getType()->getArrayNumElements()
                                                          : 0;
    if (I >= Count)
      return nullptr;
    Reached = Reached->getAggregateElement(static_cast<unsigned>(I));
  }
  auto *Target = Reached ? dyn_cast<Function>(Reached->stripPointerCasts()) : nullptr;
  return Target && Target->getFunctionType() == Type ? Target : nullptr;
}

/// Makes calls through function pointers direct where a "blc" node or the
/// program-scope constant block names the target, and inlines them.
void resolveIndirectCalls(Module &M, Function &Entry, uint32_t PointerWidth) {
  SetVector<Function *> Named;
  // Every round makes calls direct; a program whose targets keep making
  // indirect calls after inlining stops after a bounded number of rounds.
  for (unsigned Round = 0; Round < 64; ++Round) {
    bool Changed = false;
    for (Instruction &I : instructions(Entry)) {
      auto *Call = dyn_cast<CallInst>(&I);
      if (!Call || isa<Function>(Call->getCalledOperand()))
        continue;
      Function *Target = nullptr;
      MDNode *Block = Call->getMetadata("blc");
      if (Block && Block->getNumOperands() == 1) {
        auto *Name = dyn_cast_or_null<MDString>(Block->getOperand(0).get());
        Target = Name ? M.getFunction(Name->getString()) : nullptr;
        if (Target && Target->getFunctionType() != Call->getFunctionType())
          Target = nullptr;
        if (Target)
          Named.insert(Target);
      } else {
        Target = resolveFromConstantBlock(M, Call->getCalledOperand(), Call->getFunctionType());
      }
      if (!Target)
        continue;
      Call->setCalledFunction(Target);
      Changed = true;
    }
    if (!Changed)
      break;
    legacy::PassManager PM;
    addPreparationLibraryInfo(PM, PointerWidth);
    PM.add(createAlwaysInlinerLegacyPass());
    PM.add(createSROAPass());
    PM.add(createInstructionCombiningPass());
    PM.add(fext::createGpuIntrinsicFoldPass());
    PM.run(M);
    for (Function *F : Named)
      if (!F->use_empty())
        F->replaceAllUsesWith(UndefValue::get(F->getType()));
  }
}

/// The program's globals a kernel module can keep: the kernel, the given
/// roots and the program-scope constant block, and what their bodies and
/// initialisers name, transitively. Everything else the clean-up of the copy
/// would erase, so the copy need not carry its definition.
SmallPtrSet<const GlobalValue *, 32> collectReachableGlobals(const Module &M, const Function &Kernel,
                                                            ArrayRef<StringRef> Roots) {
  SmallPtrSet<const GlobalValue *, 32> Reached;
  SmallVector<const GlobalValue *, 32> Work;
  SmallPtrSet<const Constant *, 32> SeenConstants;
  SmallVector<const Constant *, 32> Constants;
  auto Reach = [&](const GlobalValue *G) {
    if (G && Reached.insert(G).second)
      Work.push_back(G);
  };
  // The globals a constant names, through expressions and aggregates.
  auto ReachConstant = [&](const Constant *C) {
    Constants.push_back(C);
    while (!Constants.empty()) {
      const Constant *Next = Constants.pop_back_val();
      if (!SeenConstants.insert(Next).second)
        continue;
      if (const auto *G = dyn_cast<GlobalValue>(Next)) {
        Reach(G);
        continue;
      }
      for (const Use &Operand : Next->operands())
        if (const auto *Inner = dyn_cast<Constant>(Operand.get()))
          Constants.push_back(Inner);
    }
  };
  Reach(&Kernel);
  for (StringRef Root : Roots)
    Reach(M.getNamedValue(Root));
  Reach(M.getNamedValue("__bifl_psv_const_init"));
  while (!Work.empty()) {
    const GlobalValue *G = Work.pop_back_val();
    if (const auto *F = dyn_cast<Function>(G)) {
      for (const Constant *Data : {F->hasPersonalityFn() ? F->getPersonalityFn() : nullptr,
                                   F->hasPrefixData() ? F->getPrefixData() : nullptr,
                                   F->hasPrologueData() ? F->getPrologueData() : nullptr})
        if (Data)
          ReachConstant(Data);
      for (const Instruction &I : instructions(*F))
        for (const Use &Operand : I.operands())
          if (const auto *C = dyn_cast<Constant>(Operand.get()))
            ReachConstant(C);
    } else if (const auto *V = dyn_cast<GlobalVariable>(G)) {
      if (V->hasInitializer())
        ReachConstant(V->getInitializer());
    } else if (const auto *Alias = dyn_cast<GlobalAlias>(G)) {
      if (const Constant *Aliasee = Alias->getAliasee())
        ReachConstant(Aliasee);
    } else if (const auto *IFunc = dyn_cast<GlobalIFunc>(G)) {
      if (const Constant *Resolver = IFunc->getResolver())
        ReachConstant(Resolver);
    }
  }
  return Reached;
}

/// Erases the instructions of a deferred argument's old reads, each once
/// and only when nothing uses it any more.
void eraseDeadReads(ArrayRef<Instruction *> Dead) {
  SmallSetVector<Instruction *, 16> Pending(Dead.begin(), Dead.end());
  bool Erased = true;
  while (Erased) {
    Erased = false;
    for (Instruction *I : Pending.takeVector()) {
      if (I->use_empty()) {
        I->eraseFromParent();
        Erased = true;
      } else {
        Pending.insert(I);
      }
    }
  }
}

} // namespace

void eraseDeadGlobals(Module &M, Function *Kernel, ArrayRef<StringRef> Keep) {
  if (GlobalVariable *Annotations = M.getGlobalVariable("llvm.global.annotations", /*AllowInternal=*/true)) {
    if (auto *Array = dyn_cast_or_null<ConstantArray>(
            Annotations->hasInitializer() ? Annotations->getInitializer() : nullptr)) {
      SmallSetVector<Constant *, 8> Casts;
      for (Value *Element : Array->operands())
        if (auto *Record = dyn_cast<Constant>(Element); Record && Record->getNumOperands() &&
                                                         isa<Function>(Record->getOperand(0)->stripPointerCasts()))
          Casts.insert(cast<Constant>(Record->getOperand(0)));
      Annotations->removeDeadConstantUsers();
      if (Annotations->use_empty()) {
        Annotations->eraseFromParent();
        for (Constant *Cast : Casts)
          if (!isa<GlobalValue>(Cast))
            Cast->removeDeadConstantUsers();
      }
    }
  }
  bool Erased = true;
  while (Erased) {
    Erased = false;
    for (Function &F : make_early_inc_range(M)) {
      F.removeDeadConstantUsers();
      if (F.use_empty() && &F != Kernel && !is_contained(Keep, F.getName())) {
        F.eraseFromParent();
        Erased = true;
      }
    }
    for (GlobalVariable &G : make_early_inc_range(M.globals())) {
      if (G.getName() == "__bifl_psv_const_init")
        continue;
      G.removeDeadConstantUsers();
      if (G.use_empty()) {
        G.eraseFromParent();
        Erased = true;
      }
    }
  }
}

void runInlineAndSROA(Module &M, uint32_t PointerWidth) {
  legacy::PassManager PM;
  addPreparationLibraryInfo(PM, PointerWidth);
  PM.add(createAlwaysInlinerLegacyPass());
  PM.add(createSROAPass());
  PM.run(M);
}

uint64_t getPreparedKernelCount() { return PreparedKernels.load(std::memory_order_relaxed); }

int prepareKernelModule(ClccCompiler &Compiler, StringRef Name, PreparedKernel &Result) {
  PreparedKernels.fetch_add(1, std::memory_order_relaxed);
  ClccOptions &Options = Compiler.getOptions();
  BuildLogDiagnosticConsumer &Log = Options.diagnostics();
  Module *Program = Compiler.getModule();
  if (!Program)
    return StatusCodeGenerationFailed;
  const uint32_t PointerWidth = Options.target().PointerWidth;

  // Steps 1 to 4: the copy, the kernel module and its metadata writer. The
  // copy defines only what the kernel reaches; the rest would be erased
  // right after copying.
  const Function *ProgramKernel = Program->getFunction(Name);
  if (!ProgramKernel || ProgramKernel->isDeclaration()) {
    BuildLog::open(Log) << "The kernel '" << Name << "' is not part of the program's module";
    return StatusCodeGenerationFailed;
  }
  const SmallPtrSet<const GlobalValue *, 32> Reached =
      collectReachableGlobals(*Program, *ProgramKernel, {"__bifl_enqueue_kernel"});
  ValueToValueMapTy CloneMap;
  std::unique_ptr<Module> Clone =
      CloneModule(*Program, CloneMap, [&](const GlobalValue *G) { return Reached.count(G) != 0; });
  Function *SourceKernel = Clone->getFunction(Name);
  if (!SourceKernel || SourceKernel->isDeclaration()) {
    BuildLog::open(Log) << "The kernel '" << Name << "' is not part of the program's module";
    return StatusCodeGenerationFailed;
  }
  auto KM = std::make_unique<Module>("bfr", Program->getContext());
  ShaderMDWriter Writer(*KM, Compiler.getCoreId(), 3);
  SymbolArena Arena;
  // The library's enqueue entry has no caller before the enqueue calls are
  // rewritten.
  eraseDeadGlobals(*Clone, SourceKernel, {"__bifl_enqueue_kernel"});
  KM->setDataLayout(Clone->getDataLayout());
  KM->setTargetTriple(Clone->getTargetTriple());
  const DataLayout &DL = KM->getDataLayout();

  // Steps 5 to 7: declarations, bodies, samplers.
  OpenCLTypeRemapper Remapper;
  if (hasUnmappableConstants(*Clone, Remapper)) {
    BuildLog::open(Log) << "The kernel '" << Name << "' uses an image or sampler constant";
    return StatusCodeGenerationFailed;
  }
  ValueToValueMapTy VMap;
  SamplerList Samplers;
  if (int Status = copyIntoKernelModule(*Clone, *KM, VMap, Remapper, Samplers))
    return Status;
  nameEnqueuedBlocks(*KM);
  if (!verifyKernelModule(*KM, Log))
    return StatusCodeGenerationFailed;
  runInlineAndSROA(*KM, PointerWidth);

  // Steps 9 and 10: the entry.
  Function *Kernel = KM->getFunction(Name);
  if (!Kernel || Kernel->isDeclaration())
    return StatusCodeGenerationFailed;
  Function *Entry = nullptr;
  DeferredArguments Deferred;
  if (int Status = createKernelEntry(*Kernel, Entry, *SourceKernel, Writer, Arena, Deferred))
    return Status;
  if (!Entry)
    return StatusCodeGenerationFailed;
  SmallVector<std::pair<unsigned, MDNode *>, 8> Attachments;
  SourceKernel->getAllMetadata(Attachments);
  for (const auto &Attachment : Attachments) {
    // A subprogram describes one function only.
    if (Attachment.first == LLVMContext::MD_dbg)
      continue;
    auto *Mapped = cast<MDNode>(MapMetadata(Attachment.second, VMap, RF_None, &Remapper));
    SmallVector<Metadata *, 8> Operands(Mapped->op_begin(), Mapped->op_end());
    Entry->setMetadata(Attachment.first, MDNode::get(KM->getContext(), Operands));
  }

  // Steps 11 and 12: image built-ins.
  lowerImageIndexConversions(*Kernel);
  for (Function &F : *KM)
    if (!F.isDeclaration())
      if (int Status = lowerImageBuiltins(F))
        return Status;
  if (!verifyKernelModule(*KM, Log))
    return StatusCodeGenerationFailed;
  eraseDeadGlobals(*KM, Entry);

  // Steps 13 to 17: symbols of the program-scope data, the implicit
  // uniforms and the samplers.
  if (Options.clVersion() == 200)
    for (GlobalVariable &G : KM->globals())
      if (G.getName() == "__bifl_psv_const_init")
        addSymbolEntry(Writer, G.getName(), G.getValueType(), DL, G.hasInitializer(),
                       G.hasInitializer() ? G.getInitializer() : nullptr, Arena);
  SmallVector<GlobalVariable *, 8> Uniforms;
  for (GlobalVariable &G : KM->globals())
    if (G.getAddressSpace() == 999 && G.getName() != "__bifl_psv_const_init")
      Uniforms.push_back(&G);
  for (GlobalVariable *G : Uniforms)
    if (int Status = lowerUniformGlobal(*G, DL, Writer, Arena)) {
      BuildLog::open(Log) << "The implicit uniform '" << G->getName() << "' is written or its address taken";
      return Status;
    }
  fext::GpuTriple TT(KM->getTargetTriple());
  TT.setObjectFormat(fext::GpuObjectFormat::QVB2);
  KM->setTargetTriple(TT.str());
  if (!Samplers.Entries.empty()) {
    Function *Translate = Clone->getFunction("__translate_sampler_initializer");
    Type *SamplerType = Translate ? Translate->getReturnType() : Type::getInt32Ty(KM->getContext());
    for (const auto &Sampler : Samplers.Entries)
      addSymbolEntry(Writer, Sampler.first + "0", SamplerType, DL, Sampler.second != nullptr, Sampler.second, Arena);
  }
  for (GlobalVariable &G : Clone->globals())
    if (G.getName() == "__bifl_psv_struct_ptr")
      addSymbolEntry(Writer, G.getName(), G.getValueType(), DL, false, nullptr, Arena);

  // Steps 18 to 20: the entry stands for the kernel.
  replaceKernelFunction(*KM, Kernel, Entry);
  if (Compiler.hasKernelEntry(Name)) {
    const ClccKernelAttributes &Attributes = Compiler.findKernelAttributes(Name);
    if (Attributes.HasReqdWorkGroupSize) {
      Writer.addInt("workgroup_size.x", static_cast<uint32_t>(Attributes.ReqdWorkGroupSize[0]));
      Writer.addInt("workgroup_size.y", static_cast<uint32_t>(Attributes.ReqdWorkGroupSize[1]));
      Writer.addInt("workgroup_size.z", static_cast<uint32_t>(Attributes.ReqdWorkGroupSize[2]));
    }
  }
  Writer.addComputeShader(*Entry);
  Writer.finish();

  // Steps 21 to 24: reads of by-value arguments in place, calls through
  // pointers, and the last clean-up.
  for (const auto &Argument : Deferred) {
    SmallVector<Instruction *, 16> Dead;
    Type *Pointee = cast<PointerType>(Argument.first->getType())->getNonOpaquePointerElementType();
    if (!replaceByValReads(Argument.first, Argument.second, Dead, Pointee))
      return StatusCodeGenerationFailed;
    eraseDeadReads(Dead);
  }
  runInlineAndSROA(*KM, PointerWidth);
  resolveIndirectCalls(*KM, *Entry, PointerWidth);
  eraseDeadGlobals(*KM, Entry);
  if (!verifyKernelModule(*KM, Log))
    return StatusCodeGenerationFailed;

  Result.Module = std::move(KM);
  Result.Entry = Entry;
  return 0;
}

int ClccKernel::generateCode() {
  PreparedKernel Prepared;
  if (int Status = prepareKernelModule(Compiler, Name, Prepared))
    return Status;
  ClccOptions &Options = Compiler.getOptions();
  SmallString<0> Object;
  raw_svector_ostream Stream(Object);
  if (int Status = runCodeGeneration(*Prepared.Module, Stream, Options))
    return Status;
  std::unique_ptr<ClccBinaryInfo> Binary =
      ClccBinaryInfo::create(Name, reinterpret_cast<const uint8_t *>(Object.data()), Object.size());
  if (Options.collectStatistics()) {
    Binary->readStaticStatistics(*Prepared.Module);
    if (Options.toolFlags() & ToolVerbose) {
      std::string Text;
      raw_string_ostream OS(Text);
      Binary->statisticsText(OS);
      BuildLog::openNote(Options.diagnostics()) << OS.str();
    }
  }
  Binaries.push_back(std::move(Binary));
  Current = Main = Binaries.back().get();
  return 0;
}

} // namespace clcc

//===- DeviceEnqueue.cpp - Device-side enqueue calls for the runtime ------===//

#include "frontend_ext/DeviceEnqueue.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace fext {

namespace {

/// One of clang's functions and the runtime function it becomes. Clang's
/// operands are those of the runtime function, with the wrapper kernel
/// inserted before the block and, for the forms with local sizes, the sizes
/// passed as a count and the address of an array.
struct EnqueueForm {
  const char *ClangName;
  const char *RuntimeName;
  unsigned KernelOperand; ///< where clang passes the wrapper kernel
  bool LocalSizes;
  bool Enqueue; ///< an enqueue call (named in "blc"), not a kernel query
};

const EnqueueForm EnqueueForms[] = {
    {"__enqueue_kernel_basic", "__enqueue_kernel_basic", 3, false, true},
    {"__enqueue_kernel_varargs", "__enqueue_kernel_vaargs", 3, true, true},
    {"__enqueue_kernel_basic_events", "__enqueue_kernel_basic_events", 6, false, true},
    {"__enqueue_kernel_events_varargs", "__enqueue_kernel_events_vaargs", 6, true, true},
    {"__get_kernel_work_group_size_impl", "__get_kernel_work_group_size_impl", 0, false, false},
    {"__get_kernel_preferred_work_group_size_multiple_impl", "__get_kernel_preferred_work_group_multiple_impl", 0,
     false, false},
};

/// The operand of the ndrange in the basic form, passed by value.
constexpr unsigned BasicNDRangeOperand = 2;
constexpr unsigned FlagsOperand = 1;

unsigned clangOperandCount(const EnqueueForm &Form) { return Form.KernelOperand + (Form.LocalSizes ? 4 : 2); }

/// The calls of F, directly or through a cast of F.
SmallVector<CallInst *, 4> callsOf(Function &F) {
  SmallVector<CallInst *, 4> Calls;
  SmallVector<User *, 8> Work(F.users());
  while (!Work.empty()) {
    User *U = Work.pop_back_val();
    if (auto *Cast = dyn_cast<ConstantExpr>(U)) {
      if (Cast->isCast())
        Work.append(Cast->user_begin(), Cast->user_end());
    } else if (auto *Call = dyn_cast<CallInst>(U)) {
      if (Call->getCalledOperand()->stripPointerCasts() == &F)
        Calls.push_back(Call);
    }
  }
  return Calls;
}

/// The value clang stored into element Index of the local-size array Sizes
/// right before Call, or null.
Value *storedSize(AllocaInst &Sizes, uint64_t Index, const CallInst &Call) {
  for (User *U : Sizes.users()) {
    auto *Element = dyn_cast<GetElementPtrInst>(U);
    if (!Element || Element->getPointerOperand() != &Sizes || Element->getNumIndices() != 2)
      continue;
    auto *First = dyn_cast<ConstantInt>(Element->getOperand(1));
    auto *Second = dyn_cast<ConstantInt>(Element->getOperand(2));
    if (!First || !Second || !First->isZero() || Second->getZExtValue() != Index)
      continue;
    for (User *ElementUser : Element->users())
      if (auto *Store = dyn_cast<StoreInst>(ElementUser))
        if (Store->getPointerOperand() == Element && Store->getParent() == Call.getParent() &&
            Store->comesBefore(&Call))
          return Store->getValueOperand();
  }
  return nullptr;
}

/// The local sizes of a call as separate size_t values: those clang stored
/// into its array, else loads of the array's elements.
bool collectLocalSizes(CallInst &Call, Value *Count, Value *Array, SmallVectorImpl<Value *> &Sizes) {
  auto *CountValue = dyn_cast<ConstantInt>(Count);
  auto *ElementPointer = dyn_cast<PointerType>(Array->getType());
  if (!CountValue || !ElementPointer || CountValue->getValue().ugt(1024))
    return false;
  Type *SizeT = ElementPointer->getPointerElementType();
  if (!SizeT->isIntegerTy())
    return false;
  auto *Storage = dyn_cast<AllocaInst>(Array->stripPointerCasts());
  uint64_t N = CountValue->getZExtValue();
  IRBuilder<> Builder(&Call);
  for (uint64_t I = 0; I < N; ++I) {
    Value *Size = Storage ? storedSize(*Storage, I, Call) : nullptr;
    if (!Size || Size->getType() != SizeT)
      Size = Builder.CreateLoad(SizeT, Builder.CreateConstGEP1_64(SizeT, Array, I));
    Sizes.push_back(Size);
  }
  return true;
}

/// Removes clang's local-size array once nothing reads it.
void eraseDeadSizeArray(Value *Array) {
  auto *Storage = dyn_cast<AllocaInst>(Array->stripPointerCasts());
  if (!Storage)
    return;
  SmallVector<Instruction *, 8> Dead;
  for (User *U : Storage->users()) {
    auto *Element = dyn_cast<GetElementPtrInst>(U);
    if (!Element)
      return;
    for (User *ElementUser : Element->users()) {
      auto *Store = dyn_cast<StoreInst>(ElementUser);
      if (!Store || Store->getPointerOperand() != Element)
        return;
      Dead.push_back(Store);
    }
    Dead.push_back(Element);
  }
  for (Instruction *I : Dead)
    I->eraseFromParent();
  Storage->eraseFromParent();
}

/// Rewrites one call of clang's function of Form; false when the call has
/// another shape and stays as it is.
bool rewriteCall(Module &M, CallInst &Call, const EnqueueForm &Form) {
  if (Call.arg_size() != clangOperandCount(Form))
    return false;
  LLVMContext &Ctx = M.getContext();
  IRBuilder<> Builder(&Call);

  SmallVector<Value *, 12> Args(Call.arg_begin(), Call.arg_begin() + Form.KernelOperand);
  if (Form.Enqueue) {
    // The flags arrive as uint; another width is only possible in IR that
    // did not come from the front end.
    Value *&Flags = Args[FlagsOperand];
    if (!Flags->getType()->isIntegerTy())
      return false;
    Flags = Builder.CreateZExtOrTrunc(Flags, Builder.getInt32Ty());
  }
  Value *Kernel = Call.getArgOperand(Form.KernelOperand);
  Args.push_back(Call.getArgOperand(Form.KernelOperand + 1));
  Value *SizeArray = nullptr;
  SmallVector<Value *, 4> Sizes;
  if (Form.LocalSizes) {
    Value *Count = Call.getArgOperand(Form.KernelOperand + 2);
    SizeArray = Call.getArgOperand(Form.KernelOperand + 3);
    if (!collectLocalSizes(Call, Count, SizeArray, Sizes))
      return false;
    Args.push_back(Builder.CreateZExtOrTrunc(Count, Builder.getInt32Ty()));
  }

  SmallVector<Type *, 8> Params;
  for (Value *Arg : Args)
    Params.push_back(Arg->getType());
  auto *Type = FunctionType::get(Builder.getInt32Ty(), Params, Form.LocalSizes);

  AttributeList Attributes;
  bool ByVal = Form.Enqueue && !Form.LocalSizes && Form.KernelOperand == 3;
  if (ByVal) {
    auto *NDRange = dyn_cast<PointerType>(Args[BasicNDRangeOperand]->getType());
    if (!NDRange)
      return false;
    Attributes = Attributes.addParamAttribute(
        Ctx, BasicNDRangeOperand, Attribute::getWithByValType(Ctx, NDRange->getPointerElementType()));
  }
  FunctionCallee Runtime = M.getOrInsertFunction(Form.RuntimeName, Type, Attributes);
  if (auto *Declaration = dyn_cast<Function>(Runtime.getCallee()))
    if (ByVal && Declaration->getFunctionType() == Type)
      Declaration->setAttributes(Attributes);

  Args.append(Sizes.begin(), Sizes.end());
  CallInst *Replacement = Builder.CreateCall(Runtime, Args);
  Replacement->setAttributes(Attributes);
  Replacement->setDebugLoc(Call.getDebugLoc());
  if (Form.Enqueue)
    if (auto *WrapperKernel = dyn_cast<Function>(Kernel->stripPointerCasts()))
      Replacement->setMetadata("blc", MDNode::get(Ctx, MDString::get(Ctx, WrapperKernel->getName())));
  Replacement->takeName(&Call);
  Call.replaceAllUsesWith(Replacement);
  Call.eraseFromParent();
  if (SizeArray)
    eraseDeadSizeArray(SizeArray);
  return true;
}

} // namespace

void lowerDeviceEnqueueCalls(Module &M) {
  for (const EnqueueForm &Form : EnqueueForms) {
    Function *Clang = M.getFunction(Form.ClangName);
    if (!Clang || !Clang->isDeclaration())
      continue;
    SmallVector<CallInst *, 4> Calls = callsOf(*Clang);
    // Clang's declaration gives way to the runtime function's, which may
    // have the same name.
    std::string ClangName = Clang->getName().str();
    Clang->setName(ClangName + ".clang");
    for (CallInst *Call : Calls)
      rewriteCall(M, *Call, Form);
    Clang->removeDeadConstantUsers();
    if (Clang->use_empty())
      Clang->eraseFromParent();
    else if (!M.getFunction(ClangName))
      Clang->setName(ClangName);
  }
}

} // namespace fext

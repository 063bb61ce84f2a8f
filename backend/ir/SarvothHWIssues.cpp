//===- SarvothHWIssues.cpp - Rewrites around defects of GPU cores ---------===//
//
// Each workaround is switched on by the subtarget feature named after the
// hardware issue; one, the serialisation of attribute and varying loads
// whose index differs between lanes, runs on every core:
//
//   hw_issue_tqax_7789  texture calls with texel offsets get the offsets
//                       added to their coordinates;
//   (always)            loads whose index varies across lanes run one lane
//                       at a time;
//   hw_issue_tqax_8301  printf and the pipe lock functions run one lane at a
//                       time;
//   hw_issue_tqax_8296  in a function that discards, atomics and stores run
//                       one lane at a time, in mask mode;
//   hw_issue_tqax_8467  the 32-bit forms of some attribute and tile loads
//                       become their two-element forms.
//
// Serialising an instruction across lanes gives it one guarded copy per
// lane of the warp (8 lanes with widewarps, else 4), run one after the
// other, each only in the lane whose lane number the guard matches; phis
// bring the result of the lane that ran to the instruction's users.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothSubtarget.h"
#include "SarvothTargetMachine.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/Pass.h"
#include "llvm/Transforms/Utils/BasicBlockUtils.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// Loads whose lane-varying index is their operand 2.
const gpuintr::ID IndexInOperand2[] = {
    gpuintr::ld_attr,               gpuintr::ld_attr_auto,          gpuintr::ld_attr_auto_sec,
    gpuintr::ld_attr_sec,           gpuintr::ld_attr_tex,           gpuintr::ld_attr_tex_sec,
    gpuintr::ld_uattr,              gpuintr::ld_uattr_sec,          gpuintr::ld_uattr_tex,
    gpuintr::ld_uattr_tex_sec,      gpuintr::ld_var_auto_t,         gpuintr::ld_var_t,
    gpuintr::lea_attr_auto,         gpuintr::lea_attr_auto_pri,     gpuintr::lea_attr_f16,
    gpuintr::lea_attr_f32,          gpuintr::lea_attr_f64,          gpuintr::lea_attr_pri_f16,
    gpuintr::lea_attr_pri_f32,      gpuintr::lea_attr_pri_f64,      gpuintr::lea_attr_tex_f16,
    gpuintr::lea_attr_tex_f32,      gpuintr::lea_attr_tex_f64,      gpuintr::lea_attr_tex_pri_f16,
    gpuintr::lea_attr_tex_pri_f32,  gpuintr::lea_attr_tex_pri_f64,  gpuintr::lea_sattr_i16,
    gpuintr::lea_sattr_i32,         gpuintr::lea_sattr_i64,         gpuintr::lea_sattr_pri_i16,
    gpuintr::lea_sattr_pri_i32,     gpuintr::lea_sattr_pri_i64,     gpuintr::lea_sattr_tex_i16,
    gpuintr::lea_sattr_tex_i32,     gpuintr::lea_sattr_tex_i64,     gpuintr::lea_sattr_tex_pri_i16,
    gpuintr::lea_sattr_tex_pri_i32, gpuintr::lea_sattr_tex_pri_i64, gpuintr::lea_uattr_i16,
    gpuintr::lea_uattr_i32,         gpuintr::lea_uattr_pri_i16,     gpuintr::lea_uattr_pri_i32,
    gpuintr::lea_uattr_tex_i16,     gpuintr::lea_uattr_tex_i32,     gpuintr::lea_uattr_tex_pri_i16,
    gpuintr::lea_uattr_tex_pri_i32,
};

/// Loads whose lane-varying index is their operand 1.
const gpuintr::ID IndexInOperand1[] = {gpuintr::ld_var_center_auto_t, gpuintr::ld_var_center_t,
                                       gpuintr::ld_var_flat, gpuintr::ld_var_flat_auto, gpuintr::ld_var_uflat};

/// Calls whose result is the same in every lane.
const gpuintr::ID UniformCalls[] = {gpuintr::get_attribute_index,        gpuintr::ld_uniform,
                                    gpuintr::legacy_get_uniform_high,    gpuintr::legacy_get_uniform_low,
                                    gpuintr::get_image_index,            gpuintr::get_imagesampler_index,
                                    gpuintr::get_sampler_index,          gpuintr::ld_iuniform};

/// The 32-bit loads that hw_issue_tqax_8467 replaces by two-element ones.
const gpuintr::ID WidenedLoads[] = {gpuintr::ld_attr_auto,  gpuintr::ld_attr_auto_sec, gpuintr::ld_cvt,
                                    gpuintr::ld_itile_stencil, gpuintr::ld_tile,      gpuintr::ld_uattr,
                                    gpuintr::ld_uattr_sec,  gpuintr::ld_uattr_tex,     gpuintr::ld_uattr_tex_sec};

/// The functions hw_issue_tqax_8301 serialises, in this order.
const char *const SerializedFunctions[] = {"_Z6printfPU3AS2Kcz", "__commit_read_pipe_lock",
                                           "__commit_write_pipe_lock", "__reserve_read_pipe_lock",
                                           "__reserve_write_pipe_lock"};

/// The address space hw_issue_tqax_8296 leaves alone.
constexpr unsigned UnserializedStoreSpace = 103;

class SarvothHWIssues : public ModulePass {
public:
  static char ID;

  explicit SarvothHWIssues(const SarvothTargetMachine *TM = nullptr)
      : ModulePass(ID), Subtarget(TM ? TM->getSubtargetImpl() : nullptr) {
    initializeSarvothHWIssuesPass(*PassRegistry::getPassRegistry());
  }

  bool runOnModule(Module &M) override;

private:
  bool rewriteOffsetTextureCalls(Module &M);
  bool serializeVaryingIndexLoads(Module &M);
  bool serializeCallsTo(Module &M, StringRef Name);
  bool serializeDiscardSideEffects(Module &M);
  bool widenI32LoadIntrinsics(Module &M);

  /// Whether V may differ between the lanes of a warp. Uniform holds the
  /// values found the same in every lane so far, which stay in the IR.
  bool isLaneVarying(const Value *V, SmallPtrSetImpl<const Value *> &Uniform);

  /// The direct calls of F.
  static SmallVector<CallInst *, 8> collectCalls(Function &F);

  const SarvothSubtarget *Subtarget;
  unsigned Lanes = 4;
  IntrinsicIDCache IntrinsicIDs;
};

} // namespace

/// Whether an instruction can be copied into guarded blocks with a phi of
/// its result: not a terminator, phi or pad, not a call that must stay in
/// tail position, and not of token type.
static bool canSerialize(const Instruction &I) {
  if (I.isTerminator() || isa<PHINode>(I) || I.isEHPad() || I.getType()->isTokenTy())
    return false;
  const auto *Call = dyn_cast<CallInst>(&I);
  return !Call || !Call->isMustTailCall();
}

/// Replaces I by one guarded copy per lane, run one lane after the other:
/// lane i's copy runs where the lane number (in mask mode the lane number
/// AND 0x14003 + 256 i) equals i. A used result reaches I's users through a
/// chain of phis that start from zero.
static void serializeAcrossLanes(Instruction *I, unsigned Lanes, bool MaskMode) {
  Function *LaneId = gpuintr::getDeclaration(*I->getModule(), gpuintr::get_lane_id);
  IRBuilder<> B(I);
  Value *Lane = B.CreateCall(LaneId);
  BasicBlock *Head = I->getParent();
  const bool HasUses = !I->use_empty();

  // A compare-exchange read only through field 0 hands on the loaded value
  // alone; any other use takes the whole result.
  ExtractValueInst *LoadedUse = nullptr;
  if (isa<AtomicCmpXchgInst>(I) && I->hasOneUse()) {
    auto *Extract = dyn_cast<ExtractValueInst>(I->user_back());
    if (Extract && Extract->getNumIndices() == 1 && Extract->getIndices()[0] == 0)
      LoadedUse = Extract;
  }
  Type *ResultTy = LoadedUse ? LoadedUse->getType() : I->getType();

  SmallVector<PHINode *, 8> Phis;
  SmallVector<std::pair<Value *, BasicBlock *>, 8> LaneResults;
  for (unsigned L = 0; L < Lanes; ++L) {
    B.SetInsertPoint(I);
    Value *Tested = MaskMode ? B.CreateAnd(Lane, B.getInt32(0x14003 + 256 * L)) : Lane;
    Instruction *ThenTerm = SplitBlockAndInsertIfThen(B.CreateICmpEQ(Tested, B.getInt32(L)), I, false);
    if (HasUses)
      Phis.push_back(PHINode::Create(ResultTy, 2, "", I));
    Instruction *Copy = I->clone();
    Copy->insertBefore(ThenTerm);
    Value *Result = LoadedUse ? ExtractValueInst::Create(Copy, {0}, "", ThenTerm) : Copy;
    LaneResults.emplace_back(Result, ThenTerm->getParent());
  }
  if (!HasUses) {
    I->eraseFromParent();
    return;
  }
  Value *Previous = Constant::getNullValue(ResultTy);
  BasicBlock *PreviousBlock = Head;
  for (unsigned L = 0; L < Lanes; ++L) {
    Phis[L]->addIncoming(LaneResults[L].first, LaneResults[L].second);
    Phis[L]->addIncoming(Previous, PreviousBlock);
    Previous = Phis[L];
    PreviousBlock = Phis[L]->getParent();
  }
  if (LoadedUse) {
    LoadedUse->replaceAllUsesWith(Previous);
    LoadedUse->eraseFromParent();
  } else {
    I->replaceAllUsesWith(Previous);
  }
  I->eraseFromParent();
}

char SarvothHWIssues::ID = 0;
INITIALIZE_PASS(SarvothHWIssues, "SarvothHWIssues", "Sarvoth workaround pass", /*cfg=*/true, /*analysis=*/false)

SmallVector<CallInst *, 8> SarvothHWIssues::collectCalls(Function &F) {
  SmallVector<CallInst *, 8> Calls;
  for (Use &U : F.uses())
    if (auto *Call = dyn_cast<CallInst>(U.getUser()))
      if (Call->isCallee(&U))
        Calls.push_back(Call);
  return Calls;
}

bool SarvothHWIssues::isLaneVarying(const Value *Root, SmallPtrSetImpl<const Value *> &Uniform) {
  // V varies when anything it is computed from through casts, arithmetic,
  // compares, selects and vector element operations varies.
  SmallVector<const Value *, 16> Pending{Root};
  SmallPtrSet<const Value *, 16> Seen{Root};
  while (!Pending.empty()) {
    const Value *V = Pending.pop_back_val();
    if (Uniform.count(V) || isa<ConstantInt>(V) || isa<UndefValue>(V))
      continue;
    if (const auto *Call = dyn_cast<CallInst>(V)) {
      if (is_contained(UniformCalls, IntrinsicIDs.get(*Call)))
        continue;
      return true;
    }
    const auto *I = dyn_cast<Instruction>(V);
    if (!I || !(isa<CastInst>(I) || isa<BinaryOperator>(I) || isa<CmpInst>(I) || isa<SelectInst>(I) ||
                isa<ExtractElementInst>(I) || isa<InsertElementInst>(I) || isa<ShuffleVectorInst>(I)))
      return true;
    for (const Value *Operand : I->operands())
      if (Seen.insert(Operand).second)
        Pending.push_back(Operand);
  }
  // Everything the root is computed from is uniform.
  Uniform.insert(Seen.begin(), Seen.end());
  return false;
}

/// Gives the arguments of a texture call whose descriptor asks for texel
/// offsets the offsets, and clears them from its packed last argument:
/// bytes 0 and 1 move the coordinates, byte 2 the third coordinate of a 3D
/// access (argument 5), as signed texel counts added to the bits of the
/// coordinates.
static bool rewriteOffsetTextureCall(CallInst &C) {
  const unsigned NumArgs = C.arg_size();
  auto *Word = NumArgs > 2 ? dyn_cast<ConstantInt>(C.getArgOperand(2)) : nullptr;
  if (!Word)
    return false;
  TextureDescriptorWord D{uint32_t(getLow64Bits(*Word))};
  if (!D.texelOffset() || D.operation() != 6 || D.lodMode() != 1)
    return false;
  // The offset word follows the sampler and texture slots, and the third
  // coordinate of a 3D access.
  const bool ThreeD = D.dimension() == 3;
  if (NumArgs < (ThreeD ? 7u : 6u))
    return false;
  auto IsWord = [](const Value *V) {
    Type *T = V->getType();
    return (T->isIntOrIntVectorTy() || T->isFPOrFPVectorTy()) && T->getPrimitiveSizeInBits() == 32;
  };
  Value *Offsets = C.getArgOperand(NumArgs - 1);
  if (!IsWord(Offsets) || !C.getArgOperand(0)->getType()->isFloatTy() ||
      !C.getArgOperand(1)->getType()->isFloatTy() || (ThreeD && !IsWord(C.getArgOperand(5))))
    return false;

  IRBuilder<> B(&C);
  Type *I32 = B.getInt32Ty();
  Value *Bytes = B.CreateBitCast(Offsets, FixedVectorType::get(B.getInt8Ty(), 4));
  auto ApplyTexelOffset = [&](Value *Coordinate, uint64_t Byte) {
    Value *Delta = B.CreateSExt(B.CreateExtractElement(Bytes, Byte), I32);
    return B.CreateAdd(B.CreateBitCast(Coordinate, I32), Delta);
  };
  SmallVector<Value *, 8> Args(C.args());
  Args[0] = B.CreateBitCast(ApplyTexelOffset(Args[0], 0), B.getFloatTy());
  Args[1] = B.CreateBitCast(ApplyTexelOffset(Args[1], 1), B.getFloatTy());
  if (ThreeD)
    Args[5] = ApplyTexelOffset(Args[5], 2);
  Value *Rest = B.CreateAnd(B.CreateBitCast(Offsets, I32), B.getInt32(0xff000000));
  Args[NumArgs - 1] = B.CreateBitCast(Rest, Offsets->getType());

  CallInst *New = B.CreateCall(C.getFunctionType(), C.getCalledOperand(), Args);
  New->setCallingConv(C.getCallingConv());
  New->setAttributes(AttributeList::get(C.getContext(), AttributeList::FunctionIndex,
                                        C.getAttributes().getFnAttrs()));
  if (isa<FPMathOperator>(New))
    New->copyFastMathFlags(&C);
  New->takeName(&C);
  C.replaceAllUsesWith(New);
  C.eraseFromParent();
  return true;
}

bool SarvothHWIssues::rewriteOffsetTextureCalls(Module &M) {
  bool Changed = false;
  for (gpuintr::ID Id : {gpuintr::texture, gpuintr::texture_conv}) {
    SmallVector<CallInst *, 8> Calls;
    LLVMContext &Context = M.getContext();
    Type *Half = Type::getHalfTy(Context), *Float = Type::getFloatTy(Context);
    for (Type *Overload : {FixedVectorType::get(Half, 2), FixedVectorType::get(Float, 2),
                           FixedVectorType::get(Half, 4), FixedVectorType::get(Float, 4)}) {
      Function *F = M.getFunction(gpuintr::getName(Id, {Overload}));
      if (F && F->getFunctionType() == gpuintr::getType(Context, Id, {Overload}))
        Calls.append(collectCalls(*F));
    }
    for (CallInst *Call : Calls)
      Changed |= rewriteOffsetTextureCall(*Call);
  }
  return Changed;
}

bool SarvothHWIssues::serializeVaryingIndexLoads(Module &M) {
  SmallVector<CallInst *, 8> Varying;
  SmallPtrSet<const Value *, 32> Uniform;
  for (Function &F : M) {
    unsigned Id = IntrinsicIDs.get(F);
    unsigned Index = is_contained(IndexInOperand2, Id) ? 2 : is_contained(IndexInOperand1, Id) ? 1 : 0;
    if (!Index)
      continue;
    for (CallInst *Call : collectCalls(F))
      if (Index < Call->arg_size() && canSerialize(*Call) && isLaneVarying(Call->getArgOperand(Index), Uniform))
        Varying.push_back(Call);
  }
  for (CallInst *Call : Varying)
    serializeAcrossLanes(Call, Lanes, /*MaskMode=*/false);
  return !Varying.empty();
}

bool SarvothHWIssues::serializeCallsTo(Module &M, StringRef Name) {
  Function *F = M.getFunction(Name);
  if (!F)
    return false;
  SmallVector<CallInst *, 8> Calls = collectCalls(*F);
  erase_if(Calls, [](CallInst *Call) { return !canSerialize(*Call); });
  for (CallInst *Call : Calls) {
    // A result nothing reads is kept alive through a stack slot, so that
    // every lane's call stays; a call without a result needs none.
    Type *Ty = Call->getType();
    if (!Call->use_empty() || Ty->isVoidTy() || !Ty->isSized())
      continue;
    Function &Caller = *Call->getFunction();
    const DataLayout &DL = M.getDataLayout();
    IRBuilder<> B(&Caller.getEntryBlock().front());
    AllocaInst *Slot = B.CreateAlloca(Ty, DL.getAllocaAddrSpace());
    B.SetInsertPoint(Call->getNextNode());
    B.CreateAlignedStore(Call, Slot, Slot->getAlign(), /*isVolatile=*/true);
  }
  for (CallInst *Call : Calls)
    serializeAcrossLanes(Call, Lanes, /*MaskMode=*/false);
  return true;
}

bool SarvothHWIssues::serializeDiscardSideEffects(Module &M) {
  Function *Discard = M.getFunction(gpuintr::getBaseName(gpuintr::discard));
  if (!Discard)
    return false;
  SmallSetVector<Function *, 4> Discarding;
  for (CallInst *Call : collectCalls(*Discard))
    Discarding.insert(Call->getFunction());
  SmallVector<Instruction *, 16> SideEffects;
  for (Function *F : Discarding) {
    for (Instruction &I : instructions(*F)) {
      unsigned Space;
      if (auto *Store = dyn_cast<StoreInst>(&I))
        Space = Store->getPointerAddressSpace();
      else if (auto *RMW = dyn_cast<AtomicRMWInst>(&I))
        Space = RMW->getPointerAddressSpace();
      else if (auto *CmpXchg = dyn_cast<AtomicCmpXchgInst>(&I))
        Space = CmpXchg->getPointerAddressSpace();
      else
        continue;
      if (Space != UnserializedStoreSpace)
        SideEffects.push_back(&I);
    }
  }
  for (Instruction *I : SideEffects)
    serializeAcrossLanes(I, Lanes, /*MaskMode=*/true);
  return !SideEffects.empty();
}

bool SarvothHWIssues::widenI32LoadIntrinsics(Module &M) {
  Type *I32 = Type::getInt32Ty(M.getContext());
  Type *V2I32 = FixedVectorType::get(I32, 2);
  SmallVector<Function *, 8> Narrow;
  for (Function &F : M)
    if (is_contained(WidenedLoads, IntrinsicIDs.get(F)) && F.getReturnType() == I32 && !F.use_empty())
      Narrow.push_back(&F);
  bool Changed = false;
  for (Function *F : Narrow) {
    Function *Wide = gpuintr::getDeclaration(M, gpuintr::ID(IntrinsicIDs.get(*F)), {V2I32});
    if (!Wide)
      continue;
    SmallVector<std::pair<CallInst *, Value *>, 8> Replaced;
    for (CallInst *Call : collectCalls(*F)) {
      IRBuilder<> B(Call);
      SmallVector<Value *, 4> Args(Call->args());
      Replaced.emplace_back(Call, B.CreateExtractElement(B.CreateCall(Wide, Args), B.getInt32(0)));
    }
    for (auto &Pair : Replaced) {
      Pair.second->takeName(Pair.first);
      Pair.first->replaceAllUsesWith(Pair.second);
      Pair.first->eraseFromParent();
    }
    Changed |= !Replaced.empty();
  }
  return Changed;
}

bool SarvothHWIssues::runOnModule(Module &M) {
  IntrinsicIDs.clear();
  const SarvothSubtarget *ST = Subtarget ? Subtarget : findSarvothSubtarget(*this, nullptr);
  Lanes = ST && ST->hasWidewarps() ? 8 : 4;
  bool Changed = false;
  if (ST && ST->hasHwIssueTqax7789())
    Changed |= rewriteOffsetTextureCalls(M);
  Changed |= serializeVaryingIndexLoads(M);
  if (ST && ST->hasHwIssueTqax8301())
    for (const char *Name : SerializedFunctions)
      Changed |= serializeCallsTo(M, Name);
  if (ST && ST->hasHwIssueTqax8296())
    Changed |= serializeDiscardSideEffects(M);
  if (ST && ST->hasHwIssueTqax8467())
    Changed |= widenI32LoadIntrinsics(M);
  return Changed;
}

ModulePass *llvm::createSarvothHWIssuesPass(const SarvothTargetMachine *TM) { return new SarvothHWIssues(TM); }

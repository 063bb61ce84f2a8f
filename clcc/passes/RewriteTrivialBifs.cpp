//===- RewriteTrivialBifs.cpp - Built-ins that plain IR expresses ---------===//
//
// The walk over a function's direct built-in calls, the dispatch to the
// rewriting families and what the families share. On the GPU triples the
// target's families are offered a call first; what they decline, and every
// call on other triples, goes to the generic families.
//
//===----------------------------------------------------------------------===//

#include "clcc/RewriteTrivialBifsPass.h"

#include "TrivialBifs.h"

#include "clcc/ClccOptions.h"
#include "clcc/KernelInfo.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace clcc {
namespace trivialbifs {

CallRewrite::CallRewrite(CallInst &Call)
    : Call(Call), Builder(Call.getContext(), ConstantFolder(),
                          IRBuilderCallbackInserter([this](Instruction *I) { Created.push_back(I); })) {
  Builder.SetInsertPoint(&Call);
  Builder.SetCurrentDebugLocation(DebugLoc());
}

CallRewrite::~CallRewrite() {
  if (!Done)
    abandon();
}

void CallRewrite::useCallLocation(bool Use) {
  Builder.SetCurrentDebugLocation(Use ? Call.getDebugLoc() : DebugLoc());
}

Function *CallRewrite::intrinsic(gpuintr::ID Id, ArrayRef<Type *> Overloads) {
  return gpuintr::getDeclaration(module(), Id, Overloads);
}

Value *CallRewrite::callIntrinsic(gpuintr::ID Id, ArrayRef<Type *> Overloads, ArrayRef<Value *> Args,
                                  const Twine &Name) {
  Function *Declaration = intrinsic(Id, Overloads);
  if (!Declaration || Declaration->getFunctionType()->getNumParams() != Args.size())
    return nullptr;
  for (unsigned I = 0; I < Args.size(); ++I)
    if (Declaration->getFunctionType()->getParamType(I) != Args[I]->getType())
      return nullptr;
  return Builder.CreateCall(Declaration, Args, Name);
}

bool CallRewrite::finish(Value *Result) {
  if (Result ? Result->getType() != Call.getType() : !Call.getType()->isVoidTy())
    return abandon();
  if (Result)
    Call.replaceAllUsesWith(Result);
  Call.eraseFromParent();
  Done = true;
  return true;
}

bool CallRewrite::abandon() {
  // Later instructions use earlier ones, never the other way round.
  for (Instruction *I : reverse(Created))
    I->eraseFromParent();
  Created.clear();
  Done = true;
  return false;
}

namespace {

// The name sets of the target dispatcher: constant data, only ever searched.
constexpr StringLiteral AtomicNames[] = {
    "atomic_add", "atomic_sub", "atomic_xchg", "atomic_inc", "atomic_dec", "atomic_cmpxchg",
    "atomic_min", "atomic_max", "atomic_and",  "atomic_or",  "atomic_xor", "atom_add",
    "atom_sub",   "atom_xchg",  "atom_inc",    "atom_dec",   "atom_cmpxchg", "atom_min",
    "atom_max",   "atom_and",   "atom_or",     "atom_xor",
};
constexpr StringLiteral IntegerNames[] = {"abs",    "clamp",  "max", "min", "mad24",
                                          "mad_hi", "mul24", "mul_hi", "upsample"};
constexpr StringLiteral InterpolationNames[] = {"mix", "step"};
constexpr StringLiteral ShuffleNames[] = {"shuffle", "shuffle2"};
constexpr StringLiteral VectorTestNames[] = {"all", "any"};
constexpr StringLiteral NativeNames[] = {"native_tan"};
constexpr StringLiteral FenceNames[] = {"mem_fence", "read_mem_fence", "write_mem_fence"};

template <size_t N> bool isMember(const StringLiteral (&Set)[N], StringRef Name) {
  return is_contained(Set, Name);
}

bool isGpuTriple(const Module &M) {
  const std::string &Triple = M.getTargetTriple();
  return Triple == "sarvoth" || Triple == "sarvoth32";
}

} // namespace

/// The target dispatcher: true when a family of the GPU replaced the call.
static bool rewriteTargetBuiltin(Function &F, CallInst &Call, const BuiltinName &Name, const DataLayout &Layout,
                                 const TrivialBifsOptions &Options) {
  StringRef Plain = Name.Name;
  if (isMember(AtomicNames, Plain))
    return rewriteAtomic(Call, Name, Layout);
  if (isMember(IntegerNames, Plain))
    return rewriteIntegerBuiltin(F, Call, Name);
  if (isMember(InterpolationNames, Plain))
    return rewriteInterpolation(F, Call, Name);
  if (isMember(ShuffleNames, Plain))
    return rewriteShuffle(F, Call, Name, Options.CoreId);
  if (isMember(VectorTestNames, Plain))
    return rewriteVectorTest(F, Call, Name);
  if (Plain.size() >= 8 && Plain.startswith("convert_"))
    return rewriteTargetConvert(F, Call, Name, Options);
  if (Plain.startswith("vstore") && Plain.contains("half"))
    return rewriteHalfStore(F, Call, Name, Layout);
  if (isMember(NativeNames, Plain))
    return rewriteNativeTan(F, Call, Name);
  if (isMember(FenceNames, Plain))
    return rewriteFence(Call, Name);
  if (Plain.size() > 3 && Plain.startswith("zov_"))
    return rewriteSubGroupShuffle(F, Call, Name);
  return false;
}

/// The generic families, for every triple: the first whose name test holds
/// decides.
static bool rewriteGenericBuiltin(CallInst &Call, const BuiltinName &Name, const DataLayout &Layout) {
  StringRef Plain = Name.Name;
  if (Plain.size() >= 8 && Plain.startswith("convert_"))
    return rewriteGenericConvert(Call, Name);
  if (Plain.startswith("as_"))
    return rewriteReinterpret(Call, Name);
  if (Plain.startswith("is"))
    return rewriteRelational(Call, Name);
  if (Plain.size() >= 5 && Plain.startswith("vload"))
    return rewriteVectorLoad(Call, Name, Layout);
  if (Plain.size() >= 6 && Plain.startswith("vstore") && !Plain.contains("half"))
    return rewriteVectorStore(Call, Name, Layout);
  if (Plain == "select")
    return rewriteSelect(Call, Name);
  return false;
}

} // namespace trivialbifs

using namespace trivialbifs;

char RewriteTrivialBifsPass::ID = 0;

TrivialBifsOptions getTrivialBifsOptions(const ClccOptions &Options) {
  const ClccTargetDesc &Target = Options.target();
  TrivialBifsOptions Words;
  Words.Language = Target.Language;
  Words.OptionWord = uint32_t(Target.LittleEndian) | uint32_t(Target.ImageSupport) << 8;
  Words.PointerWidth = Target.PointerWidth;
  Words.CoreId = Target.CoreId;
  return Words;
}

RewriteTrivialBifsPass::RewriteTrivialBifsPass(const ClccOptions &Options)
    : RewriteTrivialBifsPass(getTrivialBifsOptions(Options)) {}

RewriteTrivialBifsPass::RewriteTrivialBifsPass(const TrivialBifsOptions &Options)
    : FunctionPass(ID), Options(Options) {}

void RewriteTrivialBifsPass::getAnalysisUsage(AnalysisUsage &AU) const { AU.setPreservesCFG(); }

bool RewriteTrivialBifsPass::runOnFunction(Function &F) {
  const DataLayout Layout = F.getParent()->getDataLayout();
  const bool OnGpu = isGpuTriple(*F.getParent());
  bool Changed = false;
  for (BasicBlock &Block : F) {
    // The next instruction is taken before a call is handled: a rewrite
    // erases the call and inserts before it, so new instructions are not
    // visited.
    for (auto It = Block.begin(); It != Block.end();) {
      Instruction &I = *It++;
      // Direct calls only: a call through a cast (a prototype mismatch) or a
      // pointer is left alone.
      BuiltinName Name;
      if (!getBuiltinCallee(I, Name))
        continue;
      auto *Call = cast<CallInst>(&I);
      if (OnGpu && rewriteTargetBuiltin(F, *Call, Name, Layout, Options)) {
        Changed = true;
        continue;
      }
      Changed |= rewriteGenericBuiltin(*Call, Name, Layout);
    }
  }
  return Changed;
}

} // namespace clcc

//===- SarvothAlphaInfo.cpp - Where each render target's alpha comes from -===//
//
// The main fragment shader hands a colour to the blend intrinsic for each of
// its eight render targets. This pass works out, where it can, where the
// alpha channel of each colour comes from: a constant 0 or 1, a texture
// sample, a uniform, the product of a texture sample and a uniform, or the
// colour of render target 0. The code emission reads the result back from
// "sarvoth.alpha_info": one tuple of i8 kinds, names and components per
// render target, up to the highest one recognised.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothTypePool.h"
#include "ShaderMetadata.h"

#include "cmpbe_chunk.h"
#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/APFloat.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

#include <array>

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

enum AlphaSourceKind : uint32_t {
  Unrecognised = 0,
  ConstantZero = 1,
  ConstantOne = 2,
  Texture = 3,
  Uniform = 4,
  TextureTimesUniform = 5,
  SameAsTarget0 = 6,
};

struct AlphaRecord {
  uint32_t kind = Unrecognised;
  StringRef uniformName;
  StringRef textureName;
  const Value *blendedValue = nullptr;
  uint32_t uniformComponent = 0;
  uint32_t textureComponent = 0;
};

constexpr unsigned NumRenderTargets = 8;
using AlphaRecords = std::array<AlphaRecord, NumRenderTargets>;

/// Bounds the walk through conversions and vector plumbing.
constexpr unsigned MaxTraceSteps = 1024;

unsigned intrinsicOf(const Value *V) {
  const auto *Call = dyn_cast<CallBase>(V);
  const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
  return Callee ? getIntrinsicIDOfCallee(*Callee) : 0;
}

/// The metadata node a call passes as its argument Index, or null.
const MDNode *metadataArgument(const CallBase &Call, unsigned Index) {
  if (Call.arg_size() <= Index)
    return nullptr;
  const auto *Arg = dyn_cast<MetadataAsValue>(Call.getArgOperand(Index));
  return Arg ? dyn_cast<MDNode>(Arg->getMetadata()) : nullptr;
}

/// The type description of a symbol entry, with the symbol's name; null
/// for no entry, no pool or no readable type.
const cmpbe_chunk_TYPE *readSymbolType(const MDNode *Entry, cmpbe_mempool *Pool, StringRef &Name) {
  if (!Entry || !Pool)
    return nullptr;
  SymbolMD Symbol(Entry);
  Name = Symbol.getName();
  return Symbol.getType(*Pool);
}

/// Follows component C of V back through conversions and vector plumbing.
std::pair<const Value *, uint64_t> traceVectorComponent(const Value *V, uint64_t C) {
  for (unsigned Step = 0; Step < MaxTraceSteps; ++Step) {
    if (isa<FPExtInst>(V) || isa<FPTruncInst>(V)) {
      V = cast<Instruction>(V)->getOperand(0);
    } else if (const auto *Extract = dyn_cast<ExtractElementInst>(V)) {
      const auto *Index = dyn_cast<ConstantInt>(Extract->getIndexOperand());
      if (!Index || Index->getValue().getActiveBits() > 64)
        break;
      V = Extract->getVectorOperand();
      C = Index->getZExtValue();
    } else if (const auto *Insert = dyn_cast<InsertElementInst>(V)) {
      const auto *Index = dyn_cast<ConstantInt>(Insert->getOperand(2));
      if (!Index)
        break;
      if (Index->getValue().getActiveBits() <= 64 && Index->getZExtValue() == C) {
        V = Insert->getOperand(1);
        C = 0;
      } else {
        V = Insert->getOperand(0);
      }
    } else if (const auto *Shuffle = dyn_cast<ShuffleVectorInst>(V)) {
      ArrayRef<int> Mask = Shuffle->getShuffleMask();
      const auto *OperandType = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
      if (!OperandType || C >= Mask.size() || Mask[C] < 0)
        break;
      unsigned N = OperandType->getNumElements();
      V = Shuffle->getOperand(unsigned(Mask[C]) / N);
      C = unsigned(Mask[C]) % N;
    } else {
      break;
    }
  }
  return {V, C};
}

class SarvothAlphaInfo : public ModulePass {
public:
  static char ID;
  SarvothAlphaInfo() : ModulePass(ID) {}

  bool runOnModule(Module &M) override;

private:
  AlphaRecords Records;

  void analyse(Module &M);
  void analyseBlendCall(const CallBase &Blend, AlphaRecords &Working, cmpbe_mempool *Pool);
  uint32_t classifyAlphaSource(const Value *V, uint64_t C, AlphaRecord &Record, cmpbe_mempool *Pool);
  void writeMetadata(Module &M) const;
};

} // namespace

char SarvothAlphaInfo::ID = 0;
static RegisterPass<SarvothAlphaInfo> Registration("SarvothAlphaInfo", "Sarvoth Alpha Channel Information Pass",
                                                   /*CFGOnly=*/false, /*is_analysis=*/false);

ModulePass *llvm::createSarvothAlphaInfoPass() { return new SarvothAlphaInfo(); }

bool SarvothAlphaInfo::runOnModule(Module &M) {
  // Each run describes its own module only: a reused pass object must not
  // write the records of the module it ran on before.
  Records = AlphaRecords();
  analyse(M);
  writeMetadata(M);
  return true;
}

void SarvothAlphaInfo::analyse(Module &M) {
  Function *Shader = nullptr;
  for (Function &F : M) {
    if (F.isDeclaration())
      continue;
    GlobalShaderMD MD(F);
    if (!MD.getBool("gles.is_pilot") && MD.getInt("current_variant_flags") == 0) {
      Shader = &F;
      break;
    }
  }
  if (!Shader)
    return;

  SarvothTypePool Pool;
  AlphaRecords Working;
  for (Instruction &I : instructions(*Shader))
    if (intrinsicOf(&I) == gpuintr::blend)
      analyseBlendCall(cast<CallBase>(I), Working, Pool.get());

  if (Working[0].kind == Unrecognised && Working[0].blendedValue)
    for (unsigned Target = 1; Target < NumRenderTargets; ++Target)
      if (Working[Target].kind == Unrecognised && Working[Target].blendedValue == Working[0].blendedValue)
        Working[Target].kind = SameAsTarget0;
  Records = Working;
}

void SarvothAlphaInfo::analyseBlendCall(const CallBase &Blend, AlphaRecords &Working, cmpbe_mempool *Pool) {
  // A render target that is no constant below 8 names no record.
  const auto *Index = dyn_cast<ConstantInt>(Blend.getArgOperand(1));
  if (!Index || Index->getValue().uge(NumRenderTargets))
    return;
  AlphaRecord &Record = Working[Index->getZExtValue()];
  Record.blendedValue = Blend.getArgOperand(0);

  auto [V, C] = traceVectorComponent(Blend.getArgOperand(0), 3);
  if (const auto *Mul = dyn_cast<BinaryOperator>(V); Mul && Mul->getOpcode() == Instruction::FMul) {
    auto [A, CA] = traceVectorComponent(Mul->getOperand(0), C);
    auto [B, CB] = traceVectorComponent(Mul->getOperand(1), C);
    uint32_t KindA = classifyAlphaSource(A, CA, Record, Pool);
    uint32_t KindB = classifyAlphaSource(B, CB, Record, Pool);
    if ((KindA == Texture && KindB == Uniform) || (KindA == Uniform && KindB == Texture)) {
      Record.kind = TextureTimesUniform;
    } else {
      // Whatever an earlier blend to this target found no longer describes
      // the colour it blends now.
      Record.kind = Unrecognised;
      Record.uniformName = Record.textureName = StringRef();
    }
    return;
  }
  Record.kind = classifyAlphaSource(V, C, Record, Pool);
}

uint32_t SarvothAlphaInfo::classifyAlphaSource(const Value *V, uint64_t C, AlphaRecord &Record,
                                               cmpbe_mempool *Pool) {
  if (const auto *K = dyn_cast<Constant>(V)) {
    const auto *FP = dyn_cast<ConstantFP>(K);
    if (!FP) {
      const Constant *Element = C <= UINT32_MAX ? K->getAggregateElement(unsigned(C)) : nullptr;
      FP = dyn_cast_or_null<ConstantFP>(Element);
    }
    if (!FP)
      return Unrecognised;
    if (FP->isZero())
      return ConstantZero;
    APFloat One(1.0);
    bool LosesInfo = false;
    One.convert(FP->getValueAPF().getSemantics(), APFloat::rmNearestTiesToEven, &LosesInfo);
    return FP->getValueAPF().compare(One) == APFloat::cmpEqual ? ConstantOne : Unrecognised;
  }
  unsigned Id = intrinsicOf(V);
  if (Id == gpuintr::ld_uniform) {
    const auto *Load = cast<CallBase>(V);
    const Value *Buffer = Load->getArgOperand(0);
    if (intrinsicOf(Buffer) != gpuintr::default_uniform_buffer ||
        intrinsicOf(Load->getArgOperand(1)) != gpuintr::get_uniform_buffer_offset)
      return Unrecognised;
    StringRef Name;
    const cmpbe_chunk_TYPE *Type = readSymbolType(metadataArgument(*cast<CallBase>(Buffer), 0), Pool, Name);
    if (!Type || !Type->tpge)
      return Unrecognised;
    Record.uniformName = Name;
    Record.uniformComponent = uint32_t(C);
    return Uniform;
  }
  if (Id == gpuintr::texture || Id == gpuintr::texture_conv) {
    const auto *Call = cast<CallBase>(V);
    if (Call->arg_size() < 5)
      return Unrecognised;
    const Value *Index = Call->getArgOperand(4);
    for (unsigned Step = 0; Step < MaxTraceSteps; ++Step) {
      if (isa<ZExtInst>(Index) || isa<TruncInst>(Index)) {
        Index = cast<Instruction>(Index)->getOperand(0);
        continue;
      }
      if (const auto *And = dyn_cast<BinaryOperator>(Index); And && And->getOpcode() == Instruction::And)
        if (const auto *Mask = dyn_cast<ConstantInt>(And->getOperand(1)); Mask && Mask->getValue() == 0xffff) {
          Index = And->getOperand(0);
          continue;
        }
      break;
    }
    if (intrinsicOf(Index) != gpuintr::get_imagesampler_index)
      return Unrecognised;
    const MDNode *Node = metadataArgument(*cast<CallBase>(Index), 0);
    const MDNode *Entry =
        Node && Node->getNumOperands() ? dyn_cast_or_null<MDNode>(Node->getOperand(0).get()) : nullptr;
    StringRef Name;
    const cmpbe_chunk_TYPE *Type = readSymbolType(Entry, Pool, Name);
    if (!Type || !Type->tpsa)
      return Unrecognised;
    Record.textureName = Name;
    Record.textureComponent = uint32_t(C);
    return Texture;
  }
  return Unrecognised;
}

void SarvothAlphaInfo::writeMetadata(Module &M) const {
  unsigned Count = 0;
  for (unsigned Target = 0; Target < NumRenderTargets; ++Target)
    if (Records[Target].kind != Unrecognised)
      Count = Target + 1;
  if (!Count)
    return;
  LLVMContext &Ctx = M.getContext();
  auto i8MD = [&](uint32_t Value) { return ConstantAsMetadata::get(ConstantInt::get(Type::getInt8Ty(Ctx), Value)); };
  NamedMDNode *List = M.getOrInsertNamedMetadata("sarvoth.alpha_info");
  for (unsigned Target = 0; Target < Count; ++Target) {
    const AlphaRecord &R = Records[Target];
    SmallVector<Metadata *, 5> Operands = {i8MD(R.kind)};
    if (R.kind == Uniform || R.kind == TextureTimesUniform) {
      Operands.push_back(MDString::get(Ctx, R.uniformName));
      Operands.push_back(i8MD(R.uniformComponent));
    }
    if (R.kind == Texture || R.kind == TextureTimesUniform) {
      Operands.push_back(MDString::get(Ctx, R.textureName));
      Operands.push_back(i8MD(R.textureComponent));
    }
    List->addOperand(MDTuple::get(Ctx, Operands));
  }
}

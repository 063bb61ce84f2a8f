//===- SarvothTexelFetchYUV.cpp - Texel fetches from YUV images -----------===//
//
// Cores with hw_issue_tqax_8343 fetch texels (texture operation 6) from
// images whose sampler is of a YUV kind wrongly. Such fetches become plain
// two-dimensional samples (operation 7, level of detail 4) at the texel's
// centre scaled to the unit range, (x + 0.5) / (width + 1), with the image's
// stored size (s0, s1) read from the stage's texture-size uniform block.
// The image is addressed after the samplers: its index is the fetch's image
// index plus N, the number of sampler slots. A module where a fetch was
// rewritten gets the named metadata "sarvoth.tqax.8343.yuv.texel.fetch".
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"
#include "SarvothSubtarget.h"
#include "ShaderMetadata.h"
#include "SarvothTypePool.h"

#include "cmpbe_chunk.h"
#include "frontend_ext/GpuIntrinsics.h"
#include "frontend_ext/TypeMetadata.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// Texture-size symbols by the first stage list a module has.
const struct {
  const char *List;
  const char *Symbol;
} TextureSizeSymbols[] = {
    {"vertex.shaders", "gl_vesk_TextureSizesVertex"},
    {"fragment.shaders", "gl_vesk_TextureSizesFragment"},
    {"compute.shaders", "gl_vesk_TextureSizesCompute"},
    {"tessellationControl.shaders", "gl_vesk_TextureSizesTessCtrl"},
    {"tessellationEvaluation.shaders", "gl_vesk_TextureSizesTessEval"},
};
constexpr const char *GeometryTextureSizes = "gl_vesk_TextureSizesGeometry";

constexpr unsigned TexelFetch = 6;
/// Bytes per image in the texture-size block.
constexpr uint32_t TextureSizeStride = 16;
/// Bounds the walks through instruction operands and nested types.
constexpr unsigned MaxSteps = 256;
constexpr unsigned MaxTypeDepth = 64;

class SarvothTexelFetchYUV : public ModulePass {
public:
  static char ID;
  explicit SarvothTexelFetchYUV(const SarvothTargetMachine *TM = nullptr) : ModulePass(ID), TM(TM) {
    initializeSarvothTexelFetchYUVPass(*PassRegistry::getPassRegistry());
  }

  StringRef getPassName() const override { return "Sarvoth TexelFetchYUV workaround pass"; }
  bool runOnModule(Module &M) override;

private:
  const SarvothTargetMachine *TM;

  bool rewrite(Module &M, CallInst &C, cmpbe_mempool *Pool);
};

/// The unsigned 32-bit integer of a metadata operand.
Optional<uint32_t> constantOperand(const MDNode &Node, unsigned Index) {
  if (Index >= Node.getNumOperands())
    return None;
  const auto *K = mdconst::dyn_extract_or_null<ConstantInt>(Node.getOperand(Index).get());
  if (!K)
    return None;
  return uint32_t(getLow64Bits(*K));
}

/// One entry of an index list: the resource's symbol node, its first index
/// and the number of indices.
struct IndexEntry {
  const MDNode *Symbol = nullptr;
  uint32_t First = 0;
  uint32_t Count = 0;
};

Optional<IndexEntry> readIndexEntry(const MDNode *Entry) {
  if (!Entry || Entry->getNumOperands() < 2)
    return None;
  const auto *Resource = dyn_cast_or_null<MDNode>(Entry->getOperand(0).get());
  Optional<uint32_t> First = constantOperand(*Entry, 1);
  if (!Resource || !First || Resource->getNumOperands() < 2)
    return None;
  Optional<uint32_t> Count = constantOperand(*Resource, 1);
  if (!Count)
    return None;
  return IndexEntry{dyn_cast_or_null<MDNode>(Resource->getOperand(0).get()), *First, *Count};
}

bool isYUVSampler(const cmpbe_chunk_TYPE &Type, unsigned Depth) {
  if (Depth > MaxTypeDepth)
    return false;
  if (Type.tpsa)
    return Type.tpsa->kind == 9 || Type.tpsa->kind == 89;
  if (Type.tpar)
    return isYUVSampler(Type.tpar->element_type, Depth + 1);
  if (Type.tpst && Type.tpst->tpse)
    for (uint32_t Member = 0; Member < Type.tpst->nof_members; ++Member)
      if (isYUVSampler(Type.tpst->tpse[Member].type, Depth + 1))
        return true;
  return false;
}

/// Whether the image at Index is of a YUV kind, by the entry of the
/// image-sampler list (or, without it, the image list) that covers it.
bool isYUVImage(const Module &M, uint64_t Index, cmpbe_mempool *Pool) {
  const NamedMDNode *List = M.getNamedMetadata("sarvoth.set.imagesampler.index");
  if (!List)
    List = M.getNamedMetadata("sarvoth.set.image.index");
  if (!List || !Pool)
    return false;
  for (const MDNode *Node : List->operands()) {
    Optional<IndexEntry> Entry = readIndexEntry(Node);
    if (!Entry || Index < Entry->First || Index >= uint64_t(Entry->First) + Entry->Count)
      continue;
    // The symbol node's ninth operand is the resource's type description.
    if (!Entry->Symbol || Entry->Symbol->getNumOperands() < 9)
      return false;
    const auto *TypeNode = dyn_cast_or_null<MDString>(Entry->Symbol->getOperand(8).get());
    if (!TypeNode)
      return false;
    Expected<const cmpbe_chunk_TYPE *> Type = fext::TypeMetadata::getChunk(*TypeNode, *Pool);
    if (!Type) {
      consumeError(Type.takeError());
      return false;
    }
    return *Type && isYUVSampler(**Type, 0);
  }
  return false;
}

/// One more than the highest sampler slot in use; 1 without samplers.
uint32_t countSamplerSlots(const Module &M) {
  const NamedMDNode *List = M.getNamedMetadata("sarvoth.set.imagesampler.index");
  if (!List)
    List = M.getNamedMetadata("sarvoth.set.sampler.index");
  uint32_t Highest = 0;
  if (List)
    for (const MDNode *Node : List->operands())
      if (Optional<IndexEntry> Entry = readIndexEntry(Node))
        Highest = std::max(Highest, Entry->First + Entry->Count - 1);
  return Highest + 1;
}

const MDNode *findTextureSizeSymbol(const Module &M) {
  StringRef Name = GeometryTextureSizes;
  for (const auto &Row : TextureSizeSymbols)
    if (M.getNamedMetadata(Row.List)) {
      Name = Row.Symbol;
      break;
    }
  const NamedMDNode *Symbols = M.getNamedMetadata("symbols");
  if (!Symbols)
    return nullptr;
  for (const MDNode *Entry : Symbols->operands())
    if (Entry && Entry->getNumOperands())
      if (const auto *Symbol = dyn_cast_or_null<MDString>(Entry->getOperand(0).get());
          Symbol && Symbol->getString() == Name)
        return Entry;
  return nullptr;
}

/// The value a texture coordinate was converted from: the last argument of
/// a call, the last operand of any other instruction; null when the
/// coordinate is no instruction with operands, or the value is neither a
/// float nor a scalar integer.
Value *coordinateSource(Value *Coordinate) {
  auto *I = dyn_cast<Instruction>(Coordinate);
  if (!I)
    return nullptr;
  Value *Source = nullptr;
  if (auto *Call = dyn_cast<CallBase>(I))
    Source = Call->arg_size() ? Call->getArgOperand(Call->arg_size() - 1) : nullptr;
  else if (I->getNumOperands())
    Source = I->getOperand(I->getNumOperands() - 1);
  if (!Source || !(Source->getType()->isFloatTy() || Source->getType()->isIntegerTy()))
    return nullptr;
  return Source;
}

/// The image index of a fetch: a3 when it is a constant, else the constant a4
/// is computed from through the first operands of instructions.
const ConstantInt *findImageIndex(const CallInst &C) {
  if (const auto *K = dyn_cast<ConstantInt>(C.getArgOperand(3)))
    return K;
  const Value *V = C.getArgOperand(4);
  for (unsigned Step = 0; Step < MaxSteps; ++Step) {
    const auto *I = dyn_cast<Instruction>(V);
    if (!I)
      return dyn_cast<ConstantInt>(V);
    if (!I->getNumOperands())
      return nullptr;
    V = I->getOperand(0);
  }
  return nullptr;
}

} // namespace

char SarvothTexelFetchYUV::ID = 0;
INITIALIZE_PASS(SarvothTexelFetchYUV, "SarvothTexelFetchYUV", "Sarvoth TexelFetchYUV workaround pass",
                /*cfg=*/true, /*analysis=*/false)

ModulePass *llvm::createSarvothTexelFetchYUVPass(const SarvothTargetMachine *TM) {
  return new SarvothTexelFetchYUV(TM);
}

bool SarvothTexelFetchYUV::runOnModule(Module &M) {
  const SarvothSubtarget *ST = findSarvothSubtarget(*this, TM);
  if (!ST || !ST->hasHwIssueTqax8343())
    return false;
  // The translation-unit attributes begin "hwver", its value, "shader_lang",
  // its value; a module without a readable language is left alone.
  const MDNode *Attributes = getTranslationUnitAttributes(M);
  if (!Attributes || Attributes->getNumOperands() < 4)
    return false;
  const auto *Language = mdconst::dyn_extract_or_null<ConstantInt>(Attributes->getOperand(3).get());
  if (!Language || getLow64Bits(*Language) == 7)
    return false;

  LLVMContext &Ctx = M.getContext();
  Type *Overloads[] = {FixedVectorType::get(Type::getHalfTy(Ctx), 2), FixedVectorType::get(Type::getFloatTy(Ctx), 2),
                       FixedVectorType::get(Type::getHalfTy(Ctx), 4), FixedVectorType::get(Type::getFloatTy(Ctx), 4)};
  SarvothTypePool Pool;
  bool Changed = false;
  for (gpuintr::ID Id : {gpuintr::texture, gpuintr::texture_conv}) {
    SmallVector<CallInst *, 8> Calls;
    for (Type *Overload : Overloads) {
      Function *F = M.getFunction(gpuintr::getName(Id, {Overload}));
      if (!F || F->getFunctionType() != gpuintr::getType(Ctx, Id, {Overload}))
        continue;
      for (User *U : F->users())
        if (auto *Call = dyn_cast<CallInst>(U); Call && Call->getCalledOperand() == F && Call->arg_size() == 6)
          Calls.push_back(Call);
    }
    for (CallInst *Call : Calls)
      Changed |= rewrite(M, *Call, Pool.get());
  }
  if (Changed)
    M.getOrInsertNamedMetadata("sarvoth.tqax.8343.yuv.texel.fetch");
  return Changed;
}

bool SarvothTexelFetchYUV::rewrite(Module &M, CallInst &C, cmpbe_mempool *Pool) {
  Optional<TextureDescriptorWord> Word = getTextureDescriptorWord(C);
  if (!Word || Word->operation() != TexelFetch)
    return false;
  const ConstantInt *Image = findImageIndex(C);
  if (!Image || Image->getValue().getActiveBits() > 64 || !isYUVImage(M, Image->getZExtValue(), Pool))
    return false;
  const MDNode *SizeSymbol = findTextureSizeSymbol(M);
  Value *XSource = coordinateSource(C.getArgOperand(0));
  Value *YSource = coordinateSource(C.getArgOperand(1));
  Value *A3 = C.getArgOperand(3);
  if (!SizeSymbol || !XSource || !YSource || !A3->getType()->isIntegerTy(32))
    return false;

  LLVMContext &Ctx = M.getContext();
  Type *I32 = Type::getInt32Ty(Ctx), *F32 = Type::getFloatTy(Ctx);
  auto *V2I16 = FixedVectorType::get(Type::getInt16Ty(Ctx), 2);
  auto *V2I32 = FixedVectorType::get(I32, 2), *V2F32 = FixedVectorType::get(F32, 2);
  Value *Symbol = MetadataAsValue::get(Ctx, const_cast<MDNode *>(SizeSymbol));
  uint32_t N = countSamplerSlots(M);

  IRBuilder<> B(&C);
  Value *Index = B.CreateAdd(A3, B.getInt32(N));
  Value *Base = B.CreateCall(gpuintr::getDeclaration(M, gpuintr::get_uniform_buffer_offset, {I32}),
                             {Symbol, B.getInt32(N * TextureSizeStride)});
  Value *Offset = B.CreateAdd(Base, B.CreateMul(A3, B.getInt32(TextureSizeStride)));
  Value *Buffer = B.CreateCall(gpuintr::getDeclaration(M, gpuintr::default_uniform_buffer), {Symbol});
  Value *Size = B.CreateCall(gpuintr::getDeclaration(M, gpuintr::ld_iuniform, {V2I16}), {Buffer, Offset});
  Size = B.CreateZExt(Size, V2I32);
  Size = B.CreateAdd(Size, B.CreateVectorSplat(2, B.getInt32(1)));
  Value *Reciprocal = B.CreateCall(gpuintr::getDeclaration(M, gpuintr::recip_fast, {V2F32}),
                                   {B.CreateSIToFP(Size, V2F32)});
  auto normalise = [&](Value *Source, unsigned Lane) {
    if (!Source->getType()->isFloatTy())
      Source = B.CreateSIToFP(Source, F32);
    return B.CreateFMul(B.CreateFAdd(Source, ConstantFP::get(F32, 0.5)), B.CreateExtractElement(Reciprocal, Lane));
  };
  Value *U = normalise(XSource, 0);
  Value *V = normalise(YSource, 1);

  TextureDescriptorFields Fields;
  Fields.ResultType = C.getType();
  Fields.Operation = 7;
  Fields.Dimension = 2;
  Fields.LodMode = 4;
  Fields.ResultFormat = Word->resultFormat();
  Fields.Flag28 = Word->flag28();
  CallInst *Sample =
      createTextureIntrinsicCall(B, M, {U, V, Index, C.getArgOperand(4), C.getArgOperand(5)}, "", Fields);
  C.replaceAllUsesWith(Sample);
  C.eraseFromParent();
  return true;
}

//===- SarvothTextureFusion.cpp - Short texture forms and fusions ---------===//
//
// The tests run while slots may still be index expressions; the fusions run
// after index allocation has folded every slot to a constant. Walks over
// operands use explicit worklists: a discard's condition may be computed
// through arbitrarily long chains of application IR.
//
//===----------------------------------------------------------------------===//

#include "SarvothTextureFusion.h"

#include "SarvothIRHelpers.h"
#include "SarvothIntrinsicBuilder.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/PatternMatch.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

/// The catalogue identifier of the function V calls directly through a
/// declaration of the catalogue's type; 0 when V is no such call.
static unsigned getCalledIntrinsic(const Value *V) {
  const auto *Call = dyn_cast<CallInst>(V);
  // getCalledFunction gives null for a call through a pointer, so such a call ends up as 0 just
  // like a value that is no call.
  const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
  return Callee ? getIntrinsicIDOfCallee(*Callee) : 0;
}

bool llvm::isTextureLookup(const Value *V) {
  unsigned Id = getCalledIntrinsic(V);
  return Id == gpuintr::texture || Id == gpuintr::texture_conv;
}

CallInst *llvm::matchIndexExpression(Value *V, unsigned Intrinsic, uint32_t &Offset) {
  using namespace PatternMatch;
  // Cleared before any test, so that a caller sees 0 for a bare call, a masked call and a failed
  // match alike.
  Offset = 0;
  auto AsIndexCall = [Intrinsic](Value *Candidate) -> CallInst * {
    return getCalledIntrinsic(Candidate) == Intrinsic ? cast<CallInst>(Candidate) : nullptr;
  };
  Value *X;
  ConstantInt *C = nullptr;
  CallInst *Call = nullptr;
  if ((Call = AsIndexCall(V)))
    return Call;
  // These patterns are not commutative: the constant has to be the right operand. They come before
  // the forms without an offset because and(X, 0xffff) also matches and(add(call, 5), 0xffff),
  // with the add as X, and the call beneath it would be missed.
  if (match(V, m_Add(m_Value(X), m_ConstantInt(C))) ||
      match(V, m_ZExt(m_Add(m_Trunc(m_Value(X)), m_ConstantInt(C)))) ||
      match(V, m_And(m_Add(m_Value(X), m_ConstantInt(C)), m_SpecificInt(0xffff))))
    Call = AsIndexCall(X);
  else if (match(V, m_And(m_Value(X), m_SpecificInt(0xffff))) || match(V, m_ZExt(m_Trunc(m_Value(X)))))
    Call = AsIndexCall(X);
  // C can be bound by an alternative that failed later on, so Offset is written only once a call
  // was found. An i32 offset of -1 becomes 0xffffffff and therefore fails the small limits the
  // callers apply.
  if (Call && C)
    Offset = uint32_t(getLow64Bits(*C));
  return Call;
}

/// Whether V is an integer constant whose low 64 bits are at most Limit.
static bool isConstantAtMost(const Value *V, uint64_t Limit) {
  const auto *C = dyn_cast<ConstantInt>(V);
  return C && getLow64Bits(*C) <= Limit;
}

/// Whether V is an index expression of First, or else of Second, whose
/// offset is at most Limit.
static bool isIndexExpressionAtMost(Value *V, unsigned First, unsigned Second, uint32_t Limit) {
  // Just the constant offset is compared. The value of the index call itself is unknown at this
  // point, so passing means the slot may become small, not that it is. The second match resets
  // Offset, so the value tested belongs to the match that succeeded.
  uint32_t Offset;
  if (!matchIndexExpression(V, First, Offset) && !matchIndexExpression(V, Second, Offset))
    return false;
  return Offset <= Limit;
}

// The combined image-sampler index is accepted here and in isSmallTextureSlot, since one such
// index can serve as either slot.
static bool isSmallSamplerSlot(Value *V, uint32_t Limit) {
  return isConstantAtMost(V, Limit) ||
         isIndexExpressionAtMost(V, gpuintr::get_sampler_index, gpuintr::get_imagesampler_index, Limit);
}

static bool isSmallTextureSlot(Value *V, uint32_t Limit) {
  return isConstantAtMost(V, Limit) ||
         isIndexExpressionAtMost(V, gpuintr::get_image_index, gpuintr::get_imagesampler_index, Limit);
}

bool llvm::hasSmallTextureIndices(const CallInst &Call) {
  // The order matters: operands 3 and 4 are read as slots only after the call is known to be a
  // texture lookup.
  return isTextureLookup(&Call) && isPlain2DTextureCall(Call) && isSmallSamplerSlot(Call.getArgOperand(3), 7) &&
         isSmallTextureSlot(Call.getArgOperand(4), 7);
}

/// The vector V is lane Lane of, taken by an extractelement at a constant.
static Value *getExtractedVector(Value *V, uint64_t Lane) {
  auto *Extract = dyn_cast<ExtractElementInst>(V);
  if (!Extract || !isa<ConstantInt>(Extract->getIndexOperand()) ||
      getLow64Bits(*cast<ConstantInt>(Extract->getIndexOperand())) != Lane)
    return nullptr;
  return Extract->getVectorOperand();
}

bool llvm::isVaryingTextureCandidate(const CallInst &Call, VaryingTextureSource &Source) {
  // Nothing fails after the fields are filled in below, so a false result leaves both of them
  // null.
  Source = {};
  if (!hasSmallTextureIndices(Call))
    return false;
  Value *Sampler = Call.getArgOperand(3), *Texture = Call.getArgOperand(4);
  if (!isSmallSamplerSlot(Sampler, 3) || !isSmallTextureSlot(Texture, 3))
    return false;
  // Constants such as sampler 2 with texture 3 are turned down at once. If either slot is still an
  // index expression, equality cannot be decided yet and is left to fuseVaryingTextures.
  if (isa<ConstantInt>(Sampler) && isa<ConstantInt>(Texture) &&
      getLow64Bits(*cast<ConstantInt>(Sampler)) != getLow64Bits(*cast<ConstantInt>(Texture)))
    return false;

  Value *Lane0 = Call.getArgOperand(0), *Lane1 = Call.getArgOperand(1);
  Value *Vector = getExtractedVector(Lane0, 0);
  unsigned Id = Vector ? getCalledIntrinsic(Vector) : 0;
  if (Id != gpuintr::ld_var_center_auto_t && Id != gpuintr::ld_var_center_t && Id != gpuintr::ld_var_t)
    return false;
  // The load may feed just the two extracts, and each extract just this lookup. A coordinate
  // shared with a second lookup, as dual partners share theirs, therefore disqualifies the call.
  if (!Vector->hasNUses(2) || getExtractedVector(Lane1, 1) != Vector || !Lane0->hasOneUse() ||
      !Lane1->hasOneUse())
    return false;
  auto *Varying = cast<CallInst>(Vector);
  const auto *Mode = dyn_cast<ConstantInt>(Varying->getArgOperand(0));
  if (!Mode || uint32_t(getLow64Bits(*Mode)) != 0)
    return false;

  Value *Location = Varying->getArgOperand(1);
  uint32_t Offset;
  // As with the slots, the limit applies to the constant offset from the attribute index;
  // fuseVaryingTextures tests the final location again.
  if (CallInst *Index = matchIndexExpression(Location, gpuintr::get_attribute_index, Offset)) {
    if (Offset > 7)
      return false;
    const auto *Symbol = dyn_cast<MetadataAsValue>(Index->getArgOperand(0));
    Source.AttributeSymbol = Symbol ? dyn_cast<MDNode>(Symbol->getMetadata()) : nullptr;
  } else if (!isConstantAtMost(Location, 7)) {
    return false;
  }
  Source.Varying = Varying;
  return true;
}

bool llvm::isCubeMapLookup(const CallInst &Call) {
  if (!isTextureLookup(&Call))
    return false;
  Optional<TextureDescriptorWord> W = getTextureDescriptorWord(Call);
  if (!W)
    return false;
  // A plain sample (operation 7, no offset, shadow or array) of a cube
  // (dimension 0) at level-of-detail mode 6 or 7 in result format 0 or 4.
  const uint32_t D = W->Word;
  // Of bits 24 to 27 only bit 26 may be set, so read as a four-bit number they are 0 or 4. A
  // format of 5 would also set bit 24 and be refused.
  if (W->operation() != 7 || W->texelOffset() || W->shadow() || W->arrayEnable() || W->dimension() != 0 ||
      (W->lodMode() != 6 && W->lodMode() != 7) || (D & (1u << 24 | 1u << 25 | 1u << 27)))
    return false;
  // Both coordinates must come from the same cubemap call; lanes 0 and 1 of two separate calls do
  // not qualify.
  Value *Cube = getExtractedVector(Call.getArgOperand(0), 0);
  return Cube && getCalledIntrinsic(Cube) == gpuintr::cubemap && getExtractedVector(Call.getArgOperand(1), 1) == Cube;
}

bool llvm::isDualTexturePartner(const CallInst &Call, const CallInst &Partner, const TextureDiscardMap &Discards) {
  // The shared block is what later lets fuseDualTextures order the two calls with comesBefore.
  if (&Partner == &Call || !isTextureLookup(&Partner) || Partner.getParent() != Call.getParent())
    return false;
  // Both feed no discard, or both feed the same one.
  if (Discards.lookup(&Call) != Discards.lookup(&Partner))
    return false;
  return hasSmallTextureIndices(Partner) && areTextureCallsCompatible(Partner, Call);
}

bool llvm::collectDualTexturePartners(const CallInst &Call, SmallVectorImpl<CallInst *> &Partners,
                                      const TextureDiscardMap &Discards) {
  // Found reports additions: if Partners already holds the sole partner from an earlier call,
  // nothing is appended and the result is false.
  bool Found = false;
  for (User *U : Call.getArgOperand(0)->users()) {
    auto *R = dyn_cast<CallInst>(U);
    // A lookup using the coordinate twice is one user listed twice.
    if (R && isDualTexturePartner(Call, *R, Discards) && !is_contained(Partners, R)) {
      Partners.push_back(R);
      Found = true;
    }
  }
  return Found;
}

// Walks backwards from each discard through instruction operands, across blocks and through phis.
// It does not follow memory or control flow: a load leads to its pointer, not to the stores that
// wrote the value. Entries already in Discards are kept unless overwritten.
void llvm::mapTexturesToDiscards(Module &M, TextureDiscardMap &Discards) {
  Function *Discard = M.getFunction(gpuintr::getBaseName(gpuintr::discard));
  if (!Discard || !gpuintr::isValidDeclaration(*Discard))
    return;
  SmallPtrSet<const Value *, 32> Visited;
  SmallVector<const Instruction *, 32> Worklist;
  IntrinsicIDCache Callees;
  for (const User *U : Discard->users()) {
    const auto *D = dyn_cast<CallInst>(U);
    if (!D || D->getCalledOperand() != Discard)
      continue;
    // Reset for each discard, so that a lookup feeding two of them is reached again and remapped.
    // Within one walk the set ends cycles through loop phis.
    Visited.clear();
    Visited.insert(D);
    Worklist.push_back(D);
    while (!Worklist.empty()) {
      const Instruction *I = Worklist.pop_back_val();
      if (const auto *Call = dyn_cast<CallInst>(I)) {
        unsigned Id = Callees.get(*Call);
        if ((Id == gpuintr::texture || Id == gpuintr::texture_conv) && Call->arg_size() == 5)
          Discards[Call] = D;
      }
      // The walk goes on through a texture call's own operands, so a lookup that supplies another
      // lookup's coordinates is mapped too.
      for (const Value *Op : I->operands())
        if (const auto *OpI = dyn_cast<Instruction>(Op); OpI && Visited.insert(OpI).second)
          Worklist.push_back(OpI);
    }
  }
}

// The result depends on argument order, since bits 0-11 of G are dropped. With words 0x10000abc
// for F and 0x10000123 for G it is 0x10000abc; if G lacked bit 28 it would be 0xabc. A descriptor
// that cannot be read counts as a default word.
uint64_t llvm::packDualTextureDescriptor(const CallBase &F, const CallBase &G) {
  uint32_t DF = getTextureDescriptorWord(F).getValueOr(TextureDescriptorWord{}).Word;
  uint32_t DG = getTextureDescriptorWord(G).getValueOr(TextureDescriptorWord{}).Word;
  return (DF & 0xfff) | (DF & DG & (1u << 28));
}

bool llvm::fuseDualTextures(Module &M, const TextureFusionCandidates &Candidates,
                            SmallPtrSetImpl<CallInst *> &Erased) {
  bool Changed = false;
  for (CallInst *F : Candidates.DualTextures) {
    // Candidates still lists calls erased in earlier rounds, so F may point to a deleted
    // instruction. It must be looked up by address here before anything dereferences it.
    if (Erased.count(F))
      continue;
    CallInst *G = nullptr;
    // The search ends before any rewriting starts, so the use list is not changed while it is
    // being walked.
    for (User *U : F->getArgOperand(0)->users()) {
      auto *R = dyn_cast<CallInst>(U);
      // The partner must pass the pairing test against F itself: a
      // candidate of another pair at the same first coordinate may differ
      // in the second coordinate, level of detail or slots.
      if (R && !Erased.count(R) && Candidates.DualTextures.count(R) &&
          isDualTexturePartner(*F, *R, Candidates.Discards) && canPairTextureCalls(*F, *R)) {
        G = R;
        break;
      }
    }
    if (!G)
      continue;
    Function *Dual = gpuintr::getDeclaration(
        M, getCalledIntrinsic(F) == gpuintr::texture_conv ? gpuintr::dual_tex_frag : gpuintr::dual_tex_no_frag,
        {F->getType(), G->getType()});
    // Neither call has been touched or recorded yet, so both remain ordinary lookups.
    if (!Dual)
      continue;
    Erased.insert(F);
    Erased.insert(G);
    // The pair goes where the earlier call stands, so that its results are defined ahead of the
    // uses of both. This decides the position alone: F remains element 0 even when G comes first
    // in the block.
    Instruction *First = F->comesBefore(G) ? F : G;
    IRBuilder<> B(First);
    B.SetCurrentDebugLocation(First->getDebugLoc());
    Value *Args[] = {F->getArgOperand(0), F->getArgOperand(1), B.getInt32(packTexturePairWord(*F, *G)),
                     B.getInt64(packDualTextureDescriptor(*F, *G))};
    CallInst *Pair = B.CreateCall(Dual->getFunctionType(), Dual, Args);
    // Both extracts must be created before the erasures, because the builder inserts in front of
    // First, which is one of the two calls deleted below.
    F->replaceAllUsesWith(B.CreateExtractValue(Pair, 0));
    G->replaceAllUsesWith(B.CreateExtractValue(Pair, 1));
    F->eraseFromParent();
    G->eraseFromParent();
    Changed = true;
  }
  return Changed;
}

// Expects to run after fuseDualTextures with the set that function filled, since a lookup can be a
// candidate of both kinds and may already be deleted.
bool llvm::fuseVaryingTextures(Module &M, const TextureFusionCandidates &Candidates,
                               const SmallPtrSetImpl<CallInst *> &Erased) {
  bool Changed = false;
  for (CallInst *T : Candidates.VaryingTextures) {
    if (Erased.count(T))
      continue;
    // Whoever adds a call to VaryingTextures must also add its entry to VaryingSources; without
    // assertions a missing one would be dereferenced as the end iterator.
    auto Source = Candidates.VaryingSources.find(T);
    assert(Source != Candidates.VaryingSources.end() && "every varying-texture candidate has its source");
    CallInst *V = Source->second.Varying;
    const auto *Location = dyn_cast<ConstantInt>(V->getArgOperand(V->arg_size() - 1));
    const auto *Sampler = dyn_cast<ConstantInt>(T->getArgOperand(3));
    const auto *Texture = dyn_cast<ConstantInt>(T->getArgOperand(4));
    // The candidate test saw only offsets, so the final numbers are tested here. An index
    // expression with offset 1 that was allocated slot 5 passed then and is skipped now. Texture
    // needs no limit of its own, as it must equal Sampler.
    if (!Location || getLow64Bits(*Location) > 7 || !Sampler || getLow64Bits(*Sampler) > 3 || !Texture ||
        getLow64Bits(*Texture) != getLow64Bits(*Sampler))
      continue;
    Optional<TextureDescriptorWord> Word = getTextureDescriptorWord(*T);
    if (!Word)
      continue;
    SarvothIntrinsicBuilder B(T);
    B.SetCurrentDebugLocation(T->getDebugLoc());
    // A single slot number is passed for sampler and texture together, which is why the two had to
    // be equal.
    CallInst *Fused = B.createVarTex(M, T->getType(), uint32_t(getLow64Bits(*Sampler)),
                                     uint32_t(getLow64Bits(*Location)), B.getInt64(Word->Word));
    // T is left in its block without uses and is not added to Erased, which is read-only here.
    T->replaceAllUsesWith(Fused);
    Changed = true;
  }
  return Changed;
}

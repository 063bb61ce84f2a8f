//===- TrivialBifsShuffles.cpp - shuffle, shuffle2, the sub-group shuffle -===//
//
// On the GPU triples a shuffle becomes element extracts and inserts for any
// mask, constant or not; OpenCL keeps only the low bits of each mask
// element. The P21 core permutes bytes and half-words of an 8-byte window
// with one instruction, so its char and short shuffles use that instead.
// Every instruction made here carries the call's debug location.
//
//===----------------------------------------------------------------------===//

#include "TrivialBifs.h"

#include "llvm/IR/Constants.h"

using namespace llvm;

namespace clcc {
namespace trivialbifs {

namespace {

/// The mask bits OpenCL keeps for an input of Count elements.
unsigned indexMask(unsigned Count, bool TwoInputs) {
  // A mask is one less than the number of selectable elements: two inputs of four give 7, so index
  // 13 becomes 13 & 7 = 5. Any other count gives 0, which turns every index into 0.
  switch (Count) {
  case 2:
    return TwoInputs ? 3 : 1;
  case 3:
  case 4:
    return TwoInputs ? 7 : 3;
  case 8:
    return TwoInputs ? 15 : 7;
  case 16:
    return TwoInputs ? 31 : 15;
  default:
    return 0;
  }
}

/// The permute selector's base by lanes per word, input count and the
/// (widened) element count of x.
unsigned selectorBase(unsigned LanesPerWord, bool TwoInputs, unsigned Count) {
  struct Row {
    unsigned Lanes;
    bool TwoInputs;
    unsigned Base1, Base4, Base8, Base16;
  };
  // Where inputs are not widened, the base equals the number of windows permuteShuffle visits, and
  // window W uses selector base + W. Two inputs of 16 chars make 4 windows with selectors 4 to 7;
  // one input of 8 chars makes a single window with selector 1.
  static const Row Rows[] = {
      {4, false, 0, 0, 1, 2},
      {4, true, 0, 1, 2, 4},
      {2, false, 0, 1, 2, 4},
      {2, true, 1, 2, 4, 4},
  };
  for (const Row &R : Rows) {
    if (R.Lanes != LanesPerWord || R.TwoInputs != TwoInputs)
      continue;
    switch (Count) {
    case 1:
      return R.Base1;
    case 4:
      return R.Base4;
    case 8:
      return R.Base8;
    case 16:
      return R.Base16;
    default:
      return 0;
    }
  }
  return 0;
}

// Consecutive shuffle indices from First: lanes(4, 4) is 4, 5, 6, 7. In a two-operand shuffle,
// indices past the first operand's length pick from the second.
SmallVector<int, 32> lanes(unsigned First, unsigned Count) {
  SmallVector<int, 32> Mask;
  for (unsigned I = 0; I < Count; ++I)
    Mask.push_back(First + I);
  return Mask;
}

bool isPermuteCount(unsigned Count) { return Count == 2 || Count == 4 || Count == 8 || Count == 16; }

// Works lane by lane with variable extracts, so the mask need not be constant. Y is read only for
// two inputs.
Value *genericShuffle(IRBuilderBase &B, Value *X, Value *Y, Value *Mask, bool TwoInputs) {
  auto *InputType = cast<FixedVectorType>(X->getType());
  const unsigned Count = InputType->getNumElements();
  // Joining the inputs lets one index reach both: with four elements each, index 6 is element 2 of
  // Y.
  if (TwoInputs)
    X = B.CreateShuffleVector(X, Y, lanes(0, 2 * Count));
  // The AND must come before the extracts, because extractelement with an index past the vector's
  // end yields poison.
  Mask = B.CreateAnd(Mask, ConstantInt::get(Mask->getType(), indexMask(Count, TwoInputs)));
  const unsigned Lanes = elementCount(Mask->getType());
  Value *Result = UndefValue::get(FixedVectorType::get(InputType->getElementType(), Lanes));
  for (unsigned I = 0; I < Lanes; ++I) {
    Value *Index = B.CreateExtractElement(Mask, B.getInt32(I));
    Result = B.CreateInsertElement(Result, B.CreateExtractElement(X, Index), B.getInt32(I));
  }
  return Result;
}

/// The P21 permutes; null when an intrinsic cannot be declared.
Value *permuteShuffle(CallRewrite &Rewrite, Value *X, Value *Y, Value *Mask, bool TwoInputs) {
  IRBuilderBase &B = Rewrite.builder();
  auto *InputType = cast<FixedVectorType>(X->getType());
  Type *Element = InputType->getElementType();
  // A word is four chars or two shorts, the amount one permute produces. A window is the two words
  // it reads, so 8 chars or 4 shorts.
  const unsigned LanesPerWord = Element->isIntegerTy(8) ? 4 : 2, Window = 2 * LanesPerWord;
  const gpuintr::ID Permute = LanesPerWord == 4 ? gpuintr::permute_v4i8 : gpuintr::permute_v2i16;

  bool Narrow = false;
  // Only a two-element char mask is shorter than a word. The zeros added in lanes 2 and 3 merely
  // select element 0, and those lanes are cut off again at the end.
  if (elementCount(Mask->getType()) < LanesPerWord) {
    Mask = B.CreateShuffleVector(Mask, Constant::getNullValue(Mask->getType()), lanes(0, 4));
    Narrow = true;
  }
  const unsigned CountBefore = InputType->getNumElements();
  const bool Widened = CountBefore < Window;
  // Inputs smaller than a window are brought to four elements. Two-element inputs become X = x0 x1
  // y0 y1, so the two-input indices 0 to 3 all fall in the new X. Four-element chars pass through
  // unchanged. X must be rebuilt before Y, since it takes Y's original elements.
  if (Widened) {
    X = B.CreateShuffleVector(X, Y, lanes(0, 4));
    Y = B.CreateShuffleVector(Y, Constant::getNullValue(Y->getType()), lanes(0, 4));
  }
  const unsigned Count = elementCount(X->getType());
  const unsigned MaskCount = elementCount(Mask->getType());
  const unsigned Groups = MaskCount / LanesPerWord;
  // The division gives 0 for one input of four chars (4 / 8), which still needs one permute, hence
  // the lower bound of 1.
  const unsigned Windows = std::max(1u, (TwoInputs ? 2 : 1) * Count / Window);
  const unsigned Base = selectorBase(LanesPerWord, TwoInputs, Count);

  SmallVector<Value *, 8> Accumulators;
  for (unsigned Group = 0; Group < Groups; ++Group) {
    Value *SubMask =
        B.CreateShuffleVector(Mask, UndefValue::get(Mask->getType()), lanes(Group * LanesPerWord, LanesPerWord));
    // Uses the count from before widening, as the added lanes must not be selectable: for one
    // input of two elements, index 5 becomes 5 & 1 = 1, not a lane past x1.
    if (Widened)
      SubMask = B.CreateAnd(SubMask, ConstantInt::get(SubMask->getType(), indexMask(CountBefore, TwoInputs)));
    // The accumulator starts at zero and ORs in each window's result. This relies on a permute
    // leaving zero in lanes whose index belongs to another window.
    Value *Accumulator = Constant::getNullValue(FixedVectorType::get(Element, LanesPerWord));
    for (unsigned W = 0; W < Windows; ++W) {
      Value *Low = B.CreateShuffleVector(X, Y, lanes(W * Window, LanesPerWord));
      Value *High = B.CreateShuffleVector(X, Y, lanes(W * Window + LanesPerWord, LanesPerWord));
      Value *Permuted = Rewrite.callIntrinsic(Permute, {}, {B.getInt32(Base + W), SubMask, Low, High});
      if (!Permuted)
        return nullptr;
      Accumulator = B.CreateOr(Accumulator, Permuted);
    }
    Accumulators.push_back(Accumulator);
  }
  // Each step halves the number of words until one vector is left. Sixteen shorts go from 8 words
  // to 4, 2 and 1 through all three steps; sixteen chars go from 4 to 2 and 1 through the first
  // two.
  if (MaskCount == 16)
    concatenateVectors(B, Accumulators);
  if (MaskCount > 7)
    concatenateVectors(B, Accumulators);
  if (MaskCount > 3 && LanesPerWord == 2)
    concatenateVectors(B, Accumulators);
  if (Accumulators.size() != 1)
    return nullptr;
  Value *Result = Accumulators.front();
  return Narrow ? B.CreateShuffleVector(Result, UndefValue::get(Result->getType()), lanes(0, 2)) : Result;
}

} // namespace

// Replaces the list with its neighbouring pairs joined, in order. All vectors must share the first
// one's type, and their number must be even: an unpaired last vector is dropped, so a list of one
// comes back empty.
void concatenateVectors(IRBuilderBase &Builder, SmallVectorImpl<Value *> &Vectors) {
  if (Vectors.empty())
    return;
  const SmallVector<int, 32> Mask = lanes(0, 2 * elementCount(Vectors.front()->getType()));
  SmallVector<Value *, 8> Pairs;
  for (unsigned I = 0; I + 1 < Vectors.size(); I += 2)
    Pairs.push_back(Builder.CreateShuffleVector(Vectors[I], Vectors[I + 1], Mask));
  Vectors.assign(Pairs.begin(), Pairs.end());
}

bool rewriteShuffle(Function &, CallInst &Call, const BuiltinName &Name, uint32_t CoreId) {
  const bool TwoInputs = Name.Name == "shuffle2";
  if (Call.arg_size() != (TwoInputs ? 3u : 2u))
    return false;
  Value *X = Call.getArgOperand(0);
  Value *Mask = Call.getArgOperand(TwoInputs ? 2 : 1);
  auto *InputType = dyn_cast<FixedVectorType>(X->getType());
  if (!InputType || !isNumberType(InputType, [](Type *E) { return E->isIntegerTy() || E->isFloatingPointTy(); }) ||
      !isa<FixedVectorType>(Mask->getType()) || !Mask->getType()->isIntOrIntVectorTy())
    return false;
  // With one input Y is undefined but has X's type, so both paths can take it as a second shuffle
  // operand.
  Value *Y = TwoInputs ? Call.getArgOperand(1) : UndefValue::get(InputType);
  Type *Element = InputType->getElementType();
  const unsigned Count = InputType->getNumElements(), MaskCount = elementCount(Mask->getType());
  if (Y->getType() != InputType || Call.getType() != FixedVectorType::get(Element, MaskCount))
    return false;

  CallRewrite Rewrite(Call);
  Rewrite.useCallLocation(true);
  // Two inputs of 16 shorts would need eight windows and take the generic path, as do
  // three-element vectors and masks whose element type differs from x's.
  const bool Permutes = CoreId == P21CoreId && (Element->isIntegerTy(8) || Element->isIntegerTy(16)) &&
                        Count != 3 && !(TwoInputs && Count == 16 && Element->isIntegerTy(16)) &&
                        // The permutes take masks of x's element type and OpenCL's counts.
                        Mask->getType()->getScalarType() == Element && isPermuteCount(Count) &&
                        isPermuteCount(MaskCount);
  if (Permutes)
    return Rewrite.finish(permuteShuffle(Rewrite, X, Y, Mask, TwoInputs));
  return Rewrite.finish(genericShuffle(Rewrite.builder(), X, Y, Mask, TwoInputs));
}

bool rewriteSubGroupShuffle(Function &, CallInst &Call, const BuiltinName &Name) {
  if (Name.Name != "zov_sub_group_shuffle" || Call.arg_size() != 2)
    return false;
  Value *X = Call.getArgOperand(0), *Lane = Call.getArgOperand(1);
  Type *Ty = X->getType();
  // The limit is 32 bits for the whole value, not per element. The value travels as a float
  // through bitcasts, which keep its bits whatever its type.
  if (!(isIntegerNumber(Ty) || isFloatNumber(Ty)) || Ty->getPrimitiveSizeInBits() != 32 || Call.getType() != Ty ||
      !Lane->getType()->isIntegerTy(32))
    return false;

  CallRewrite Rewrite(Call);
  Rewrite.useCallLocation(true);
  IRBuilderBase &B = Rewrite.builder();
  Type *Float = B.getFloatTy();
  Value *Moved = Rewrite.callIntrinsic(gpuintr::clper, {Float}, {B.CreateBitCast(X, Float), Lane, B.getInt32(4)});
  return Moved ? Rewrite.finish(B.CreateBitCast(Moved, Ty)) : Rewrite.abandon();
}

} // namespace trivialbifs
} // namespace clcc

//===- SarvothScalarizer.cpp - Vector operations in 32-bit pieces ---------===//
//
// Cuts vector operations into pieces that fit the GPU's 32-bit registers.
// 8- and 16-bit elements stay packed (an fadd of <4 x half> becomes two of
// <2 x half>, an operation on <8 x i8> two on <4 x i8>); 32-bit and wider
// elements are split one per piece. Operations the GPU runs element by
// element (division, transcendental functions, width-changing conversions)
// are split element by element, and uniform loads into 128-bit pieces.
//
// The pieces of every value cut are recorded, so that a later cut user
// takes them directly instead of extracting elements again; a user that is
// not cut receives the vector gathered from the pieces. The vector
// instructions stay in place, dead once their users are rewritten: removing
// them, and extraction code left unused, is the work of the passes after
// this one. Blocks are visited in reverse post-order, every instruction but
// the leading PHI nodes first, then the PHI nodes.
//
//===----------------------------------------------------------------------===//

#include "SarvothIRHelpers.h"
#include "SarvothIRPasses.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/Pass.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

using PieceList = SmallVector<Value *, 4>;

/// How a value of one type is cut at a piece width.
struct PieceLayout {
  // Counts the full pieces, those of type PieceTy. A shorter last piece is counted by HasRemainder
  // instead, so loops over a value's pieces must run to size().
  unsigned NumPieces = 1;
  Type *PieceTy = nullptr;
  // Set when the total size is no multiple of the piece width. <3 x half> at 32 bits has one <2 x
  // half> piece and a half as remainder.
  bool HasRemainder = false;
  Type *RemainderTy = nullptr;

  unsigned size() const { return NumPieces + HasRemainder; }
  Type *typeOf(unsigned K) const { return K < NumPieces ? PieceTy : RemainderTy; }
};

// Scalars and scalable vectors count as one element, because the cast accepts fixed vectors only.
unsigned getElementCount(Type *T) {
  auto *VT = dyn_cast<FixedVectorType>(T);
  return VT ? VT->getNumElements() : 1;
}

/// The total size in bits; 0 for pointers and vectors of pointers, which
/// are never cut.
uint64_t getTotalBits(Type *T) {
  return isa<ScalableVectorType>(T) ? 0 : T->getPrimitiveSizeInBits().getFixedSize();
}

// T is cut into pieces of P bits, where E is the element size and B the total size. <3 x i16> at
// 32 has E = 16 and B = 48: one <2 x i16>, and the 16 bits left over become a plain i16. <2 x i64>
// at 32 gives two i64 pieces, since an element is never cut itself.
PieceLayout getPieceLayout(Type *T, uint64_t P) {
  PieceLayout L;
  const uint64_t E = T->getScalarSizeInBits(), B = getTotalBits(T);
  // A value that fits is its own single piece. Pointers have E = 0 and B = 0 and must leave here,
  // before the division by E.
  if (B <= P || E == 0) {
    L.PieceTy = T;
    return L;
  }
  Type *Element = T->getScalarType();
  if (E < P) {
    L.PieceTy = FixedVectorType::get(Element, unsigned(P / E));
    L.NumPieces = unsigned(B / P);
    if (uint64_t Rest = B % P) {
      L.HasRemainder = true;
      L.RemainderTy = Rest == E ? Element : FixedVectorType::get(Element, unsigned(Rest / E));
    }
    return L;
  }
  // Elements as wide as the piece or wider go one to a piece, so a piece can exceed P bits and
  // there is never a remainder.
  L.PieceTy = Element;
  L.NumPieces = getElementCount(T);
  return L;
}

/// The elements of a vector found so far along its insert chain.
struct ElementCache {
  explicit ElementCache(Value *V) : Slots(getElementCount(V->getType()), nullptr), Head(V) {}
  // Indexed by element number; null means that the element has not been met on the chain yet.
  SmallVector<Value *, 16> Slots;
  // The point on the insert chain where the next lookup resumes, so that several lookups in one
  // vector walk the chain once.
  Value *Head;
};

/// One instruction being cut: its result's layout and its operands' pieces.
struct SplitPlan {
  Instruction *I = nullptr;
  PieceLayout Result;
  // One list per operand, filled by scatterOperand. An empty list marks an operand that was not
  // scattered and keeps its original value.
  SmallVector<PieceList, 8> Operands;
  // True when the result is a vector wider than its piece width, or when some operand is cut or
  // has recorded pieces. It can therefore hold for an instruction with a scalar result.
  bool NeedsSplit = false;
  // Set for results whose element size is not 1, 8, 16, 32 or 64 bits, pointers included.
  // scatterOperand then asks for the operands whole.
  bool OddElementSize = false;

  /// Whether every scattered vector operand comes in as many pieces as the
  /// result, so piece k of each is element-for-element piece k of the
  /// result; a scalar operand is shared by all pieces.
  bool operandsMatchResult() const {
    for (unsigned Op = 0; Op < Operands.size(); ++Op) {
      const PieceList &Pieces = Operands[Op];
      // Unscattered operands set no condition, and a lone scalar piece is reused for each result
      // piece, as with the i1 condition of a vector select.
      if (Pieces.empty() || (Pieces.size() == 1 && !I->getOperand(Op)->getType()->isVectorTy()))
        continue;
      if (Pieces.size() != Result.size())
        return false;
      // Equal numbers of pieces are not enough: a bitcast can pair <2 x i16> pieces with i32 ones,
      // and then piece k would not hold the same elements on both sides.
      for (unsigned K = 0; K < Pieces.size(); ++K)
        if (getElementCount(Pieces[K]->getType()) != getElementCount(Result.typeOf(K)))
          return false;
    }
    return true;
  }
  /// Piece K of operand Op, or its only piece when it is shared.
  Value *piece(unsigned Op, unsigned K) const {
    // The operand must have been scattered, since an empty list has no front piece to fall back
    // on.
    const PieceList &Pieces = Operands[Op];
    return Pieces.size() > K ? Pieces[K] : Pieces.front();
  }
};

/// How a group of intrinsics is cut.
enum class IntrinsicGroup : uint8_t {
  // No entry of IntrinsicRules has this group, and visitIntrinsicCall treats it as unreachable.
  None,
  ElementWise,       ///< result and arguments one element a piece
  Packed,            ///< 32-bit pieces
  Clamp,             ///< packed; overloads: result, arguments 1 and 2
  BitField,          ///< packed; overloads: result, argument 2
  FrExpE,            ///< packed; overloads: result, argument 0
  LdExp,             ///< packed; overloads: result, argument 1
  Rotate,            ///< element-wise; overloads: result, argument 1
  Conversion,        ///< element-wise, 16-bit pairs kept; result, argument 0
  RoundingNarrowing, ///< pairs of sources into 16-bit pairs
  UniformLoad,       ///< 128-bit pieces at consecutive offsets
  Lifetime,          ///< never touched
};

// Ties one identifier, from the GPU catalogue or from LLVM, to the way its calls are cut.
struct IntrinsicRule {
  unsigned Id;
  IntrinsicGroup Group;
};

constexpr IntrinsicRule R(unsigned Id, IntrinsicGroup G) { return {Id, G}; }
using G = IntrinsicGroup;

// findRule searches this table from the top and takes the first match. An intrinsic without an
// entry is not cut: its call receives gathered vectors, like a call of an ordinary function. A new
// entry needs a group whose overload list fits the intrinsic's declaration, or getDeclaration
// refuses the pieces.
const IntrinsicRule IntrinsicRules[] = {
    // Element-wise, one argument.
    R(gpuintr::acos, G::ElementWise), R(gpuintr::acosh, G::ElementWise), R(gpuintr::asin, G::ElementWise),
    R(gpuintr::asinh, G::ElementWise), R(gpuintr::atan, G::ElementWise), R(gpuintr::atanh, G::ElementWise),
    R(gpuintr::bitfield_reverse, G::ElementWise), R(gpuintr::cos_fast, G::ElementWise),
    R(gpuintr::cos_gles, G::ElementWise), R(gpuintr::cosh, G::ElementWise), R(gpuintr::cospi, G::ElementWise),
    R(gpuintr::exp, G::ElementWise), R(gpuintr::exp_fast, G::ElementWise), R(gpuintr::exp10, G::ElementWise),
    R(gpuintr::exp2, G::ElementWise), R(gpuintr::exp2_fast, G::ElementWise), R(gpuintr::expm1, G::ElementWise),
    R(gpuintr::half_exp, G::ElementWise), R(gpuintr::half_exp10, G::ElementWise),
    R(gpuintr::half_exp2, G::ElementWise), R(gpuintr::half_log, G::ElementWise),
    R(gpuintr::half_log10, G::ElementWise), R(gpuintr::half_log2, G::ElementWise),
    R(gpuintr::half_recip, G::ElementWise), R(gpuintr::half_rsqrt, G::ElementWise),
    R(gpuintr::half_sqrt, G::ElementWise), R(gpuintr::log_fast, G::ElementWise), R(gpuintr::log10, G::ElementWise),
    R(gpuintr::log1p, G::ElementWise), R(gpuintr::log2, G::ElementWise), R(gpuintr::log2_fast, G::ElementWise),
    R(gpuintr::recip, G::ElementWise), R(gpuintr::recip_fast, G::ElementWise), R(gpuintr::rsqrt, G::ElementWise),
    R(gpuintr::rsqrt_fast, G::ElementWise), R(gpuintr::sin_fast, G::ElementWise),
    R(gpuintr::sin_gles, G::ElementWise), R(gpuintr::sinh, G::ElementWise), R(gpuintr::sinpi, G::ElementWise),
    R(gpuintr::sqrt, G::ElementWise), R(gpuintr::sqrt_fast, G::ElementWise),
    R(gpuintr::sqrt_round_ne, G::ElementWise), R(gpuintr::tanh, G::ElementWise),
    R(Intrinsic::ctpop, G::ElementWise),
    // Element-wise, two arguments.
    R(gpuintr::atan2, G::ElementWise), R(gpuintr::copysign, G::ElementWise), R(gpuintr::divide, G::ElementWise),
    R(gpuintr::divide_round_ne, G::ElementWise), R(gpuintr::half_divide, G::ElementWise),
    R(gpuintr::half_exp2_mul, G::ElementWise), R(gpuintr::pow, G::ElementWise), R(gpuintr::powr, G::ElementWise),
    // Packed.
    R(gpuintr::abs, G::Packed), R(gpuintr::abs_diffs, G::Packed), R(gpuintr::abs_diffu, G::Packed),
    R(gpuintr::add_sats, G::Packed), R(gpuintr::add_satu, G::Packed), R(gpuintr::bitselect, G::Packed),
    R(gpuintr::cbrt, G::Packed), R(gpuintr::clper, G::Packed), R(gpuintr::clz, G::Packed),
    R(gpuintr::clz_m1, G::Packed), R(gpuintr::delta_x_coarse, G::Packed), R(gpuintr::delta_x_fine, G::Packed),
    R(gpuintr::delta_y_coarse, G::Packed), R(gpuintr::delta_y_fine, G::Packed),
    R(gpuintr::fma_round_down, G::Packed), R(gpuintr::fma_round_ne, G::Packed),
    R(gpuintr::fma_round_tz, G::Packed), R(gpuintr::fma_round_up, G::Packed), R(gpuintr::fmax, G::Packed),
    R(gpuintr::fmax_nan, G::Packed), R(gpuintr::fmin, G::Packed), R(gpuintr::fmin_nan, G::Packed),
    R(gpuintr::fmul_n, G::Packed), R(gpuintr::frexpm, G::Packed), R(gpuintr::fround_even, G::Packed),
    R(gpuintr::hadds, G::Packed), R(gpuintr::haddu, G::Packed), R(gpuintr::log, G::Packed),
    R(gpuintr::logb, G::Packed), R(gpuintr::maxs, G::Packed), R(gpuintr::maxu, G::Packed),
    R(gpuintr::mins, G::Packed), R(gpuintr::minu, G::Packed), R(gpuintr::private_fadd_rscale, G::Packed),
    R(gpuintr::rhadds, G::Packed), R(gpuintr::rhaddu, G::Packed), R(gpuintr::sub_sats, G::Packed),
    R(gpuintr::sub_satu, G::Packed), R(Intrinsic::ceil, G::Packed), R(Intrinsic::fabs, G::Packed),
    R(Intrinsic::floor, G::Packed), R(Intrinsic::fma, G::Packed), R(Intrinsic::fmuladd, G::Packed),
    R(Intrinsic::round, G::Packed), R(Intrinsic::trunc, G::Packed),
    // Packed, with more overloaded types.
    R(gpuintr::clamps, G::Clamp), R(gpuintr::clampu, G::Clamp), R(gpuintr::fclamp, G::Clamp),
    R(gpuintr::bitfield_extracts, G::BitField), R(gpuintr::bitfield_extractu, G::BitField),
    R(gpuintr::bitfield_insert, G::BitField), R(gpuintr::frexpe, G::FrExpE), R(gpuintr::ldexp, G::LdExp),
    R(gpuintr::rotate, G::Rotate),
    // Conversions.
    R(gpuintr::fptosi_down, G::Conversion), R(gpuintr::fptosi_te, G::Conversion),
    R(gpuintr::fptosi_tz, G::Conversion), R(gpuintr::fptosi_up, G::Conversion),
    R(gpuintr::fptoui_down, G::Conversion), R(gpuintr::fptoui_te, G::Conversion),
    R(gpuintr::fptoui_tz, G::Conversion), R(gpuintr::fptoui_up, G::Conversion), R(gpuintr::ilogb, G::Conversion),
    R(gpuintr::sitofp_down, G::Conversion), R(gpuintr::sitofp_sticky, G::Conversion),
    R(gpuintr::sitofp_te, G::Conversion), R(gpuintr::sitofp_tz, G::Conversion),
    R(gpuintr::sitofp_up, G::Conversion), R(gpuintr::uitofp_down, G::Conversion),
    R(gpuintr::uitofp_sticky, G::Conversion), R(gpuintr::uitofp_te, G::Conversion),
    R(gpuintr::uitofp_tz, G::Conversion), R(gpuintr::uitofp_up, G::Conversion),
    R(gpuintr::fptrunc_down, G::RoundingNarrowing), R(gpuintr::fptrunc_sticky, G::RoundingNarrowing),
    R(gpuintr::fptrunc_te, G::RoundingNarrowing), R(gpuintr::fptrunc_tz, G::RoundingNarrowing),
    R(gpuintr::fptrunc_up, G::RoundingNarrowing),
    R(gpuintr::ld_uniform, G::UniformLoad), R(gpuintr::ld_iuniform, G::UniformLoad),
    R(gpuintr::ld_uniform_dtsel, G::UniformLoad),
    R(Intrinsic::lifetime_start, G::Lifetime), R(Intrinsic::lifetime_end, G::Lifetime),
};

/// The two-source private form of each one-source rounding narrowing.
unsigned getPairedNarrowing(unsigned Id) {
  // The five cases are the five identifiers of the RoundingNarrowing group. An identifier added to
  // that group needs a case here too, or emitPairedConversion is handed 0.
  switch (Id) {
  case gpuintr::fptrunc_down:
    return gpuintr::private_fptrunc_down;
  case gpuintr::fptrunc_sticky:
    return gpuintr::private_fptrunc_sticky;
  case gpuintr::fptrunc_te:
    return gpuintr::private_fptrunc_te;
  case gpuintr::fptrunc_tz:
    return gpuintr::private_fptrunc_tz;
  case gpuintr::fptrunc_up:
    return gpuintr::private_fptrunc_up;
  default:
    return 0;
  }
}

// Each visit method builds a SplitPlan, scatters the operands into it, and then either emits
// pieces and records them or falls back to gatherSplitOperands. PieceMap links the visits: what
// one instruction records, its users pick up in scatterOperand or findPieces. The maps are keyed
// by plain pointers, which is a further reason why cut instructions stay in place while the pass
// runs.
class SarvothScalarizer : public FunctionPass {
public:
  static char ID;

  SarvothScalarizer() : FunctionPass(ID) {}

  StringRef getPassName() const override { return "Sarvoth Scalarizer"; }
  bool doInitialization(Module &M) override;
  bool runOnFunction(Function &F) override;

private:
  ConstantInt *getIndexConstant(uint64_t I);
  Value *extractElementAt(IRBuilderBase &B, Value *V, unsigned I, ElementCache *Cache);
  /// Elements First onward of V, as many as T holds, as a value of type T.
  Value *extractRange(IRBuilderBase &B, Value *V, unsigned First, Type *T);
  Value *extractPiece(IRBuilderBase &B, Value *V, unsigned K, const PieceLayout &L);
  Value *gatherPieces(IRBuilderBase &B, Type *T, ArrayRef<Value *> Values);
  /// Elements First onward of the value cut into Pieces, as a value of T.
  Value *gatherRange(IRBuilderBase &B, ArrayRef<Value *> Pieces, unsigned First, Type *T);
  // Pieces must cover V's elements in order and without gaps, because gatherRange finds an element
  // by adding up the piece sizes.
  void record(Value *V, ArrayRef<Value *> Pieces);
  const PieceList *findPieces(Value *V) const;

  /// A plan for I whose result is cut at ResultWidth bits.
  SplitPlan makePlan(Instruction &I, uint64_t ResultWidth);
  // Returns the instruction before which code that takes Operand apart is inserted.
  Instruction *getExtractionPoint(const SplitPlan &Plan, Value *Operand) const;
  // Fills Plan.Operands[Op] with the operand's pieces of Width bits; a negative width leaves the
  // operand alone.
  void scatterOperand(SplitPlan &Plan, unsigned Op, int64_t Width);
  void scatterOperands(SplitPlan &Plan, ArrayRef<int64_t> Widths);
  /// Applies the single-piece rule when it holds: the scattered operands
  /// take their single pieces in place.
  bool replaceSinglePieceOperands(SplitPlan &Plan);
  /// The common end of the element-wise handlers: nothing when nothing is
  /// cut, the single-piece rule when it holds, else one instruction a piece
  /// from MakePiece (builder, piece number), recorded for the instruction;
  /// floating-point pieces carry its fast-math flags.
  template <typename MakePieceFn> void emitPieces(SplitPlan &Plan, MakePieceFn MakePiece);

  void visitInstruction(Instruction &I);
  void visitPHINode(PHINode &P);
  void visitBinaryOperator(Instruction &I);
  void splitCompare(CmpInst &I);
  void splitSelect(SelectInst &I);
  void visitCast(CastInst &I);
  void visitIntrinsicCall(CallInst &Call, unsigned Id, IntrinsicGroup Group);
  void visitExtractElement(ExtractElementInst &I);
  void visitInsertElement(InsertElementInst &I);
  void visitShuffleVector(ShuffleVectorInst &I);
  void rebuildReturn(ReturnInst &Ret);
  void rebuildBranch(BranchInst &Br);
  // The fallback for an instruction that stays whole: operands with recorded pieces are replaced
  // by the value gathered from them.
  void gatherSplitOperands(Instruction &I);

  /// One call of Id per piece; Overloads lists the arguments whose piece
  /// types follow the result piece's among the overloaded types. False
  /// when the pieces cannot be called (nothing was emitted).
  bool emitSplitIntrinsic(SplitPlan &Plan, CallInst *Call, unsigned Id, ArrayRef<unsigned> Overloads);
  bool emitSplitUniformLoad(SplitPlan &Plan, CallInst &Call, unsigned Id);
  /// Narrowings into 16-bit pairs from two sources each through Paired,
  /// the other pieces through Single (one source).
  bool emitPairedConversion(SplitPlan &Plan, unsigned Paired, unsigned Single);
  /// A declaration of Id of type FT; null when FT does not fit.
  Function *getDeclaration(unsigned Id, Type *Result, ArrayRef<Value *> Args, ArrayRef<Type *> Overloads);

  // Maps a value to its pieces in element order. It also holds scalars, such as the result of an
  // extractelement, with a single piece that users take instead.
  DenseMap<Value *, PieceList> PieceMap;
  /// Pieces extracted from values that were not cut, by value, piece type
  /// and whether they sit in the value's own block before the user. Each
  /// value has one extraction point of each kind, which dominates every
  /// later user of that kind.
  DenseMap<std::tuple<Value *, Type *, unsigned>, PieceList> Extracted;
  // Set at the start of runOnFunction from the function's context; getIndexConstant relies on it.
  Type *I32 = nullptr;
  Module *M = nullptr;
  // The i32 constants 0 to 15, created on first use.
  ConstantInt *IndexConstantCache[16] = {};
  IntrinsicIDCache IntrinsicIDs;
};

// Null means that the intrinsic has no rule, and its call then stays whole.
const IntrinsicRule *findRule(unsigned Id) {
  for (const IntrinsicRule &Rule : IntrinsicRules)
    if (Rule.Id == Id)
      return &Rule;
  return nullptr;
}

/// The first instruction of BB that is neither a PHI node nor a debug
/// intrinsic.
Instruction *getFirstBodyInstruction(BasicBlock &BB) { return BB.getFirstNonPHIOrDbg(); }

} // namespace

// LLVM identifies the pass by the address of this variable, not by its value.
char SarvothScalarizer::ID = 0;
static RegisterPass<SarvothScalarizer> Registration("SarvothScalarizer", "Sarvoth Scalarization Pass", false,
                                                    false);

// The cached constants belong to an LLVMContext. Dropping them here keeps a pointer from an
// earlier module's context from being read by getIndexConstant, which looks at the type of a
// filled slot.
bool SarvothScalarizer::doInitialization(Module &) {
  std::fill(std::begin(IndexConstantCache), std::end(IndexConstantCache), nullptr);
  return false;
}

ConstantInt *SarvothScalarizer::getIndexConstant(uint64_t I) {
  if (I >= 16)
    return cast<ConstantInt>(ConstantInt::get(I32, I));
  ConstantInt *&Slot = IndexConstantCache[I];
  // Types are unique within a context, so a slot of another i32 type comes from a different
  // context and is replaced.
  if (!Slot || Slot->getType() != I32)
    Slot = cast<ConstantInt>(ConstantInt::get(I32, I));
  return Slot;
}

Value *SarvothScalarizer::extractElementAt(IRBuilderBase &B, Value *V, unsigned I, ElementCache *Cache) {
  if (!V->getType()->isVectorTy())
    return V;
  if (Cache && I < Cache->Slots.size() && Cache->Slots[I])
    return Cache->Slots[I];
  // Elements inserted at constant indices are taken from the insert chain.
  Value *Head = Cache ? Cache->Head : V;
  while (auto *Insert = dyn_cast<InsertElementInst>(Head)) {
    auto *Index = dyn_cast<ConstantInt>(Insert->getOperand(2));
    // An insert at a variable index may have overwritten any element, so nothing further down the
    // chain can be relied on.
    if (!Index)
      break;
    uint64_t J = Index->getLimitedValue();
    if (J == I)
      return Insert->getOperand(1);
    // The walk goes from the newest insert to the oldest, so the first value seen for an index is
    // the current one. A filled slot must not be overwritten: with b inserted at 0 over an earlier
    // a at 0, slot 0 keeps b.
    if (Cache && J < Cache->Slots.size() && !Cache->Slots[J])
      Cache->Slots[J] = Insert->getOperand(1);
    // Passing an insert at another index is harmless for element I, and Head remembers the
    // position for the next lookup.
    Head = Insert->getOperand(0);
    if (Cache)
      Cache->Head = Head;
  }
  // The extract reads V itself rather than the end of the walk, so it is correct even when the
  // walk stopped at a variable index.
  return B.CreateExtractElement(V, getIndexConstant(I));
}

// For V of type <4 x half>, First = 2 and T = <2 x half>, elements 2 and 3 are looked up and built
// into a new vector. When T is V's own type and First is 0, V is returned and no code is made.
Value *SarvothScalarizer::extractRange(IRBuilderBase &B, Value *V, unsigned First, Type *T) {
  if (V->getType() == T && First == 0)
    return V;
  // One cache serves the whole range, so the insert chain is not walked again for each element.
  ElementCache Cache(V);
  SmallVector<Value *, 16> Elements;
  for (unsigned E = 0, N = getElementCount(T); E < N; ++E)
    Elements.push_back(extractElementAt(B, V, First + E, &Cache));
  return gatherPieces(B, T, Elements);
}

// The remainder comes after all full pieces, so its start also follows from the full piece size.
// For <3 x half> cut at 32 bits, piece 1 starts at element 1 * 2 = 2 and typeOf(1) is half.
Value *SarvothScalarizer::extractPiece(IRBuilderBase &B, Value *V, unsigned K, const PieceLayout &L) {
  return extractRange(B, V, K * getElementCount(L.PieceTy), L.typeOf(K));
}

// Concatenates Values, which may mix scalars and vectors, into one value of type T. Elements
// beyond the size of T are ignored, which lets gatherRange pass more than is needed; if there are
// too few, the tail stays undefined. Values must not be empty.
Value *SarvothScalarizer::gatherPieces(IRBuilderBase &B, Type *T, ArrayRef<Value *> Values) {
  // A scalar T takes the first value as it is, and a single value that already has type T needs no
  // rebuilding.
  if (!T->isVectorTy() || (Values.size() == 1 && Values.front()->getType() == T))
    return Values.front();
  const unsigned N = getElementCount(T);
  SmallVector<Value *, 16> Elements;
  for (Value *V : Values) {
    if (Elements.size() == N)
      break;
    if (!V->getType()->isVectorTy()) {
      Elements.push_back(V);
      continue;
    }
    ElementCache Cache(V);
    for (unsigned E = 0, Count = getElementCount(V->getType()); E < Count && Elements.size() < N; ++E)
      Elements.push_back(extractElementAt(B, V, E, &Cache));
  }
  // The vector is built by inserts at constant indices on top of undef. That is the chain
  // extractElementAt can read back, so taking the vector apart again costs no extracts.
  Value *Result = UndefValue::get(T);
  for (unsigned E = 0; E < Elements.size(); ++E)
    Result = B.CreateInsertElement(Result, Elements[E], getIndexConstant(E));
  return Result;
}

Value *SarvothScalarizer::gatherRange(IRBuilderBase &B, ArrayRef<Value *> Pieces, unsigned First, Type *T) {
  // Find the piece holding element First, then take elements onward.
  unsigned Start = 0, P = 0;
  // Skips the pieces that end at or before First. With two <2 x half> pieces and First = 2, the
  // first one ends at 2 and is passed, leaving Start = 2, P = 1 and an offset of 0.
  while (P < Pieces.size() && Start + getElementCount(Pieces[P]->getType()) <= First)
    Start += getElementCount(Pieces[P++]->getType());
  // First lies behind the last element, so there is nothing to read.
  if (P == Pieces.size())
    return UndefValue::get(T);
  const unsigned Offset = First - Start;
  // The recorded piece is exactly what was asked for and is reused without new code. This is the
  // usual case when the user is cut at the same width.
  if (Offset == 0 && Pieces[P]->getType() == T)
    return Pieces[P];
  if (Offset + getElementCount(T) <= getElementCount(Pieces[P]->getType()))
    return extractRange(B, Pieces[P], Offset, T);
  // The range runs over the end of this piece. The rest of the piece goes in element by element,
  // later pieces follow whole, and gatherPieces stops once T is full. With <2 x i16> pieces, First
  // = 1 and T = <2 x i16>, that is element 1 of the first piece and element 0 of the next.
  SmallVector<Value *, 8> Values;
  if (Offset) {
    ElementCache Cache(Pieces[P]);
    for (unsigned E = Offset, N = getElementCount(Pieces[P]->getType()); E < N; ++E)
      Values.push_back(extractElementAt(B, Pieces[P], E, &Cache));
    ++P;
  }
  Values.append(Pieces.begin() + P, Pieces.end());
  return gatherPieces(B, T, Values);
}

void SarvothScalarizer::record(Value *V, ArrayRef<Value *> Pieces) {
  // The first pieces recorded for a value are kept.
  PieceMap.try_emplace(V, PieceList(Pieces.begin(), Pieces.end()));
}

// The pointer leads into PieceMap, and the next record() may move the map's storage. Finish with
// the result, or copy it, before recording anything.
const PieceList *SarvothScalarizer::findPieces(Value *V) const {
  auto It = PieceMap.find(V);
  return It == PieceMap.end() ? nullptr : &It->second;
}

// Starts the plan with the result side only. The operand lists are empty until scatterOperand
// fills them, and that may still turn NeedsSplit on.
SplitPlan SarvothScalarizer::makePlan(Instruction &I, uint64_t ResultWidth) {
  SplitPlan Plan;
  Plan.I = &I;
  Type *T = I.getType();
  if (!T->isVoidTy()) {
    switch (T->getScalarSizeInBits()) {
    case 1:
    case 8:
    case 16:
    case 32:
    case 64:
      break;
    // Pointer results also land here, with a total size of 0. The width is set to the full size,
    // so the result stays in one piece. Operands with recorded pieces are still gathered whole and
    // swapped in by the single-piece rule.
    default:
      // Odd elements are never cut; neither are the operands.
      ResultWidth = getTotalBits(T);
      Plan.OddElementSize = true;
      break;
    }
  }
  Plan.Result = getPieceLayout(T, ResultWidth);
  // A scalar result never asks for a cut, even an i64 at a width of 32 bits.
  Plan.NeedsSplit = T->isVectorTy() && getTotalBits(T) > ResultWidth;
  Plan.Operands.resize(I.getNumOperands());
  return Plan;
}

// The point must follow the definition of Operand and dominate the user in Plan.I. Later users may
// share the extracted pieces, so where possible it depends on the operand and not on the user.
Instruction *SarvothScalarizer::getExtractionPoint(const SplitPlan &Plan, Value *Operand) const {
  // No other code may stand between PHI nodes, so the pieces of a PHI are taken after the last one
  // of its block.
  if (auto *Phi = dyn_cast<PHINode>(Operand))
    return getFirstBodyInstruction(*Phi->getParent());
  if (auto *Arg = dyn_cast<Argument>(Operand))
    return getFirstBodyInstruction(Arg->getParent()->getEntryBlock());
  auto *Def = dyn_cast<Instruction>(Operand);
  // Constants have no defining place; any code needed for them goes in front of the user.
  if (!Def)
    return Plan.I;
  // A PHI node is excluded because its incoming value may be defined further down in the same
  // block, as in a loop, and code in front of the PHI would come too early.
  if (Def->getParent() == Plan.I->getParent() && !isa<PHINode>(Plan.I))
    return Plan.I;
  // The end of the defining block follows the definition and dominates the users in other blocks.
  // This needs a terminator that does not define the operand itself, which is why runOnFunction
  // leaves functions with invoke or callbr alone.
  return Def->getParent()->getTerminator();
}

void SarvothScalarizer::scatterOperand(SplitPlan &Plan, unsigned Op, int64_t Width) {
  if (Width < 0)
    return;
  Value *V = Plan.I->getOperand(Op);
  Type *T = V->getType();
  // With odd result elements the width becomes the operand's full size, which yields one whole
  // piece.
  const uint64_t W = Plan.OddElementSize ? getTotalBits(T) : uint64_t(Width);
  const PieceLayout L = getPieceLayout(T, W);
  PieceList &Pieces = Plan.Operands[Op];
  Pieces.assign(L.size(), nullptr);

  const PieceList *Recorded = findPieces(V);
  const bool Wide = T->isVectorTy() && getTotalBits(T) > W;
  // A value that was never cut and fits the width is its own piece, and it does not make the
  // instruction need a split.
  if (!Recorded && !Wide) {
    Pieces.assign(1, V);
    return;
  }
  // Recorded pieces count even if the value is narrow. A scalar fadd that uses an extractelement
  // must still be pointed at the recorded element, which the single-piece rule then does.
  Plan.NeedsSplit = true;
  IRBuilder<> B(getExtractionPoint(Plan, V));
  if (Recorded) {
    // Recorded pieces are re-cut to the requested pieces.
    unsigned First = 0;
    // First counts elements, not pieces, so old and new pieces may differ in size. An sdiv of <4 x
    // i16> records four i16 pieces; a following add asks for two <2 x i16>, built from elements 0
    // and 1 and then from 2 and 3.
    for (unsigned K = 0; K < L.size(); ++K) {
      Pieces[K] = gatherRange(B, *Recorded, First, L.typeOf(K));
      First += getElementCount(L.typeOf(K));
    }
    return;
  }
  // A value is extracted once per piece type and kind of point: before its
  // own block's users, which are visited in order, or at its one point for
  // users elsewhere; either dominates every later user of its kind.
  const bool BeforeUser = isa<Instruction>(V) && getExtractionPoint(Plan, V) == Plan.I;
  // The reference stays valid below because extractPiece adds nothing to this map. A new entry is
  // empty, so its size differs from the layout's and the pieces are extracted.
  PieceList &Known = Extracted[std::make_tuple(V, L.PieceTy, unsigned(BeforeUser))];
  if (Known.size() == L.size()) {
    Pieces = Known;
    return;
  }
  for (unsigned K = 0; K < L.size(); ++K)
    Pieces[K] = extractPiece(B, V, K, L);
  Known = Pieces;
}

// Stops at the shorter of the two lists, so operands beyond Widths stay unscattered.
void SarvothScalarizer::scatterOperands(SplitPlan &Plan, ArrayRef<int64_t> Widths) {
  for (unsigned Op = 0; Op < Widths.size() && Op < Plan.I->getNumOperands(); ++Op)
    scatterOperand(Plan, Op, Widths[Op]);
}

// Handles an instruction whose result is not cut although operands have pieces. It is kept and
// gets new operands; nothing is recorded for it, so its users go on using the instruction itself.
bool SarvothScalarizer::replaceSinglePieceOperands(SplitPlan &Plan) {
  if (Plan.Result.size() != 1 || !Plan.NeedsSplit)
    return false;
  Instruction &I = *Plan.I;
  for (unsigned Op = 0; Op < Plan.Operands.size(); ++Op) {
    const PieceList &Pieces = Plan.Operands[Op];
    if (Pieces.empty())
      continue;
    Value *Old = I.getOperand(Op);
    Value *New = Pieces.front();
    // The operand may come in several pieces, or in one of another type. It is then gathered back
    // to its old type, because the instruction itself does not change.
    if (Pieces.size() != 1 || New->getType() != Old->getType()) {
      IRBuilder<> B(&I);
      New = gatherPieces(B, Old->getType(), Pieces);
    }
    if (New != Old)
      I.setOperand(Op, New);
  }
  return true;
}

template <typename MakePieceFn> void SarvothScalarizer::emitPieces(SplitPlan &Plan, MakePieceFn MakePiece) {
  if (!Plan.NeedsSplit || replaceSinglePieceOperands(Plan))
    return;
  Instruction &I = *Plan.I;
  // Result and operands do not line up piece by piece, so the instruction stays a vector operation
  // on gathered operands.
  if (!Plan.operandsMatchResult())
    return gatherSplitOperands(I);
  IRBuilder<> B(&I);
  PieceList Pieces;
  for (unsigned K = 0; K < Plan.Result.size(); ++K) {
    Value *Piece = MakePiece(B, K);
    // The builder folds operations on constants, so a piece need not be an instruction, and
    // fast-math flags exist on floating-point operations alone.
    if (auto *New = dyn_cast<Instruction>(Piece))
      if (isa<FPMathOperator>(New))
        New->copyFastMathFlags(&I);
    Pieces.push_back(Piece);
  }
  record(&I, Pieces);
}

// udiv and sdiv are cut at their element size, every other opcode at 32 bits: sdiv of <4 x i8>
// becomes four i8 divisions, while add of <8 x i8> becomes two adds of <4 x i8>. fneg comes here
// as well, hence the checks for a single operand.
void SarvothScalarizer::visitBinaryOperator(Instruction &I) {
  const bool Division = I.getOpcode() == Instruction::UDiv || I.getOpcode() == Instruction::SDiv;
  const int64_t Width = Division ? I.getOperand(0)->getType()->getScalarSizeInBits() : 32;
  SplitPlan Plan = makePlan(I, Width);
  SmallVector<int64_t, 2> Widths(I.getNumOperands(), Width);
  scatterOperands(Plan, Widths);
  emitPieces(Plan, [&](IRBuilderBase &B, unsigned K) {
    return I.getNumOperands() == 1
               ? B.CreateUnOp(Instruction::UnaryOps(I.getOpcode()), Plan.piece(0, K))
               : B.CreateBinOp(Instruction::BinaryOps(I.getOpcode()), Plan.piece(0, K), Plan.piece(1, K));
  });
}

void SarvothScalarizer::splitCompare(CmpInst &I) {
  Type *Operand = I.getOperand(0)->getType();
  const unsigned E = Operand->getScalarSizeInBits();
  // Pointer elements have a size of 0, which must be turned away before the division below.
  if (!E || Operand->isPtrOrPtrVectorTy())
    return gatherSplitOperands(I);
  // The result has one bit per element, so its width is the number of elements in a 32-bit operand
  // piece. For <4 x i16> that is 32 / 16 = 2, giving <2 x i1> to go with <2 x i16>. For i64 the
  // quotient is 0 and is raised to 1, one element a piece.
  SplitPlan Plan = makePlan(I, std::max(1u, 32 / E));
  scatterOperands(Plan, {32, 32});
  emitPieces(Plan, [&](IRBuilderBase &B, unsigned K) {
    return CmpInst::isIntPredicate(I.getPredicate()) ? B.CreateICmp(I.getPredicate(), Plan.piece(0, K), Plan.piece(1, K))
                                                     : B.CreateFCmp(I.getPredicate(), Plan.piece(0, K), Plan.piece(1, K));
  });
}

void SarvothScalarizer::splitSelect(SelectInst &I) {
  const unsigned E = I.getTrueValue()->getType()->getScalarSizeInBits();
  if (!E || I.getType()->isPtrOrPtrVectorTy())
    return gatherSplitOperands(I);
  SplitPlan Plan = makePlan(I, 32);
  // The condition is cut by the number of selected elements per piece: with <4 x half> values, <4
  // x i1> is cut at 2 bits. A scalar i1 condition fits that width and is shared by all pieces.
  scatterOperands(Plan, {std::max<int64_t>(1, 32 / E), 32, 32});
  emitPieces(Plan, [&](IRBuilderBase &B, unsigned K) {
    return B.CreateSelect(Plan.piece(0, K), Plan.piece(1, K), Plan.piece(2, K));
  });
}

void SarvothScalarizer::visitCast(CastInst &I) {
  Type *Source = I.getSrcTy(), *Dest = I.getDestTy();
  const unsigned Es = Source->getScalarSizeInBits(), Ed = Dest->getScalarSizeInBits();
  const bool SmallSource = Es == 8 || Es == 16;
  // By default a cast is split element by element; the cases below widen the pieces where 16-bit
  // results can stay in pairs.
  int64_t ResultWidth = Ed, SourceWidth = Es;
  unsigned Rounding = 0;
  switch (I.getOpcode()) {
  case Instruction::ZExt:
  case Instruction::SExt:
    // Two 16-bit results fill a 32-bit piece, so the source is cut at two elements too: zext of <4
    // x i8> to <4 x i16> becomes two casts from <2 x i8> to <2 x i16>.
    if (Ed == 16 && (SmallSource || Es == 1)) {
      ResultWidth = 32;
      SourceWidth = 2 * Es;
    }
    break;
  case Instruction::FPToUI:
  case Instruction::FPToSI:
  case Instruction::UIToFP:
  case Instruction::SIToFP:
    // These pairs go through rounding intrinsics instead of plain casts. The float-to-integer
    // casts take the _tz forms because LLVM IR rounds them toward zero.
    if (Ed == 16 && SmallSource) {
      ResultWidth = 32;
      SourceWidth = 2 * Es;
      Rounding = I.getOpcode() == Instruction::FPToUI   ? gpuintr::fptoui_tz
                 : I.getOpcode() == Instruction::FPToSI ? gpuintr::fptosi_tz
                 : I.getOpcode() == Instruction::UIToFP ? gpuintr::uitofp_te
                                                        : gpuintr::sitofp_te;
    }
    break;
  case Instruction::FPTrunc:
    // Result and source are both cut at 32 bits, so there are two float pieces for each <2 x
    // half>. The counts differ on purpose, and emitPairedConversion does the matching instead of
    // emitPieces.
    if (Es == 32 && Ed == 16) {
      SplitPlan Plan = makePlan(I, 32);
      scatterOperand(Plan, 0, 32);
      if (!Plan.NeedsSplit || !emitPairedConversion(Plan, gpuintr::private_fptrunc_te, gpuintr::fptrunc_te))
        gatherSplitOperands(I);
      return;
    }
    break;
  case Instruction::BitCast:
    // Both sides need one width for the pieces to hold the same bits. <4 x i16> to <4 x half> is
    // cut into pairs. <4 x i16> to <2 x i32> sets two elements against one, fails the match in
    // emitPieces and stays whole.
    ResultWidth = SourceWidth = Es <= 32 && Ed <= 32 ? 32 : std::max(Es, Ed);
    break;
  default:
    break;
  }
  SplitPlan Plan = makePlan(I, ResultWidth);
  scatterOperand(Plan, 0, SourceWidth);
  // This path does not look at NeedsSplit: even a scalar sitofp from i8 to half is emitted as the
  // intrinsic and recorded, and the users take that call instead of the cast.
  if (Rounding) {
    // The conversion is the rounding intrinsic's, cut or not.
    if (!emitSplitIntrinsic(Plan, nullptr, Rounding, {0}))
      gatherSplitOperands(I);
    return;
  }
  emitPieces(Plan, [&](IRBuilderBase &B, unsigned K) {
    Value *From = Plan.piece(0, K);
    Type *To = Plan.Result.typeOf(K);
    return From->getType() == To ? From : B.CreateCast(I.getOpcode(), From, To);
  });
}

// Builds the function type from the piece types first. LLVM's own intrinsics are looked up by that
// type; a catalogue intrinsic is declared from the overload list, and the declaration must then
// have exactly the expected type.
Function *SarvothScalarizer::getDeclaration(unsigned Id, Type *Result, ArrayRef<Value *> Args,
                                            ArrayRef<Type *> Overloads) {
  SmallVector<Type *, 4> Params;
  for (Value *Arg : Args)
    Params.push_back(Arg->getType());
  auto *FT = FunctionType::get(Result, Params, false);
  if (!gpuintr::isGpuIntrinsic(Id))
    return getIntrinsicDeclarationOfType(*M, Id, FT);
  Function *F = gpuintr::getDeclaration(*M, gpuintr::ID(Id), Overloads);
  return F && F->getFunctionType() == FT ? F : nullptr;
}

// Call is null when the pieces replace a cast instead of a call; the operands of the cast then
// serve as the arguments.
bool SarvothScalarizer::emitSplitIntrinsic(SplitPlan &Plan, CallInst *Call, unsigned Id,
                                           ArrayRef<unsigned> Overloads) {
  if (!Plan.operandsMatchResult())
    return false;
  Instruction &I = *Plan.I;
  const unsigned NumArgs = Call ? Call->arg_size() : I.getNumOperands();
  // Every declaration first, so that nothing is emitted unless all fit.
  SmallVector<std::pair<Function *, SmallVector<Value *, 4>>, 4> Calls;
  for (unsigned K = 0; K < Plan.Result.size(); ++K) {
    SmallVector<Value *, 4> Args;
    for (unsigned A = 0; A < NumArgs; ++A)
      Args.push_back(Plan.piece(A, K));
    // The result piece comes first among the overloaded types, then the listed arguments in order.
    // A clamp of <4 x i16>, with overloads {1, 2}, passes <2 x i16> three times for each piece.
    SmallVector<Type *, 4> Types{Plan.Result.typeOf(K)};
    for (unsigned A : Overloads)
      Types.push_back(Args[A]->getType());
    Function *F = getDeclaration(Id, Plan.Result.typeOf(K), Args, Types);
    if (!F)
      return false;
    Calls.emplace_back(F, std::move(Args));
  }
  IRBuilder<> B(&I);
  PieceList Pieces;
  for (auto &C : Calls) {
    CallInst *New = B.CreateCall(C.first, C.second);
    if (isa<FPMathOperator>(New) && isa<FPMathOperator>(I))
      New->copyFastMathFlags(&I);
    Pieces.push_back(New);
  }
  record(&I, Pieces);
  return true;
}

// Splits a load into loads at rising offsets, with argument 1 as the offset. <6 x i32> becomes a
// <4 x i32> at the given offset and a <2 x i32> 16 bytes further on.
bool SarvothScalarizer::emitSplitUniformLoad(SplitPlan &Plan, CallInst &Call, unsigned Id) {
  if (Call.arg_size() < 2)
    return false;
  // The size of a full piece is the right step for the remainder too, since full pieces alone come
  // before it.
  const uint64_t PieceBytes = getTotalBits(Plan.Result.PieceTy) / 8;
  SmallVector<Function *, 4> Declarations;
  for (unsigned K = 0; K < Plan.Result.size(); ++K) {
    Function *F = gpuintr::getDeclaration(*M, gpuintr::ID(Id), {Plan.Result.typeOf(K)});
    if (!F || F->getFunctionType()->getNumParams() != Call.arg_size())
      return false;
    Declarations.push_back(F);
  }
  IRBuilder<> B(&Call);
  SmallVector<Value *, 3> Args;
  for (unsigned A = 0; A < Call.arg_size(); ++A)
    Args.push_back(Plan.Operands[A].empty() ? Call.getArgOperand(A) : Plan.Operands[A].front());
  // The arguments are passed on as i32, and the offset is added to as such. The check comes before
  // the first add or call, so a refusal leaves no partial load behind.
  for (Value *Arg : Args)
    if (!Arg->getType()->isIntegerTy(32))
      return false;
  PieceList Pieces;
  for (unsigned K = 0; K < Declarations.size(); ++K) {
    // The sum is stored back into Args, so the steps add up: piece 2 is loaded at the original
    // offset plus twice PieceBytes.
    if (K)
      Args[1] = B.CreateAdd(Args[1], ConstantInt::get(Args[1]->getType(), PieceBytes));
    Pieces.push_back(B.CreateCall(Declarations[K], Args));
  }
  record(&Call, Pieces);
  return true;
}

// Walks the sources with Next while going through the result pieces. For <3 x float> to <3 x
// half>, the <2 x half> piece takes sources 0 and 1 through Paired, and the remaining half takes
// source 2 through Single. All declarations are found before a call is emitted.
bool SarvothScalarizer::emitPairedConversion(SplitPlan &Plan, unsigned Paired, unsigned Single) {
  Instruction &I = *Plan.I;
  const PieceList &Sources = Plan.Operands[0];
  const bool Pairs = I.getType()->isVectorTy() && I.getType()->getScalarSizeInBits() == 16;
  SmallVector<std::pair<Function *, SmallVector<Value *, 2>>, 4> Calls;
  unsigned Next = 0;
  for (unsigned K = 0; K < Plan.Result.size(); ++K) {
    Type *Piece = Plan.Result.typeOf(K);
    // A piece of two elements narrows two sources; any other one.
    const unsigned Count = Pairs && getElementCount(Piece) == 2 ? 2 : 1;
    if (Next + Count > Sources.size())
      return false;
    SmallVector<Value *, 2> Args(Sources.begin() + Next, Sources.begin() + Next + Count);
    Next += Count;
    // The sources of a piece must hold as many elements as the piece: two scalars for a pair, one
    // source of equal length otherwise.
    for (Value *Arg : Args)
      if (getElementCount(Arg->getType()) * Count != getElementCount(Piece))
        return false;
    Function *F = getDeclaration(Count == 2 ? Paired : Single, Piece, Args, {Piece, Args[0]->getType()});
    if (!F)
      return false;
    Calls.emplace_back(F, std::move(Args));
  }
  // Sources left over would mean elements missing from the result, so the split is refused.
  if (Next != Sources.size())
    return false;
  IRBuilder<> B(&I);
  PieceList Pieces;
  for (auto &C : Calls)
    Pieces.push_back(B.CreateCall(C.first, C.second));
  record(&I, Pieces);
  return true;
}

// The group decides the piece widths of result and arguments and which arguments belong to the
// overloaded types. The rest is common: plan, scatter, emit, and gather the operands when emission
// is refused.
void SarvothScalarizer::visitIntrinsicCall(CallInst &Call, unsigned Id, IntrinsicGroup Group) {
  Type *Result = Call.getType();
  const unsigned NumArgs = Call.arg_size();
  auto ElementOf = [&](unsigned A) -> int64_t { return Call.getArgOperand(A)->getType()->getScalarSizeInBits(); };
  // 32-bit pieces are the default for the result and for each argument; the packed groups change
  // nothing but the overload list.
  SmallVector<int64_t, 4> Widths(NumArgs, 32);
  int64_t ResultWidth = 32;
  SmallVector<unsigned, 2> Overloads;
  switch (Group) {
  case G::None:
  case G::Lifetime:
    llvm_unreachable("handled by the caller");
  case G::ElementWise:
  case G::Rotate:
    ResultWidth = Result->getScalarSizeInBits();
    for (unsigned A = 0; A < NumArgs; ++A)
      Widths[A] = ElementOf(A);
    if (Group == G::Rotate)
      Overloads = {1};
    break;
  case G::Packed:
    break;
  case G::Clamp:
    Overloads = {1, 2};
    break;
  case G::BitField:
    Overloads = {2};
    break;
  case G::FrExpE:
    Overloads = {0};
    break;
  case G::LdExp:
    Overloads = {1};
    break;
  case G::Conversion: {
    const unsigned Er = Result->getScalarSizeInBits(), Ea = NumArgs ? unsigned(ElementOf(0)) : 0;
    // A 16-bit result from an 8- or 16-bit source is kept in pairs, as in visitCast: <4 x i8> to
    // <4 x half> cuts the argument at 2 * 8 = 16 bits and the result at 32.
    const bool Pairs = Er == 16 && (Ea == 8 || Ea == 16);
    ResultWidth = Pairs ? 32 : Er;
    for (unsigned A = 0; A < NumArgs; ++A)
      Widths[A] = Pairs ? 2 * ElementOf(A) : ElementOf(A);
    Overloads = {0};
    break;
  }
  // The default widths already give what emitPairedConversion expects: one float per source piece
  // and a pair of halves per result piece.
  case G::RoundingNarrowing:
    break;
  case G::UniformLoad:
    ResultWidth = 128;
    break;
  }
  // A call with fewer arguments than its group expects is left whole, as emitSplitIntrinsic would
  // otherwise read a piece type that does not exist.
  for (unsigned A : Overloads)
    if (A >= NumArgs)
      return gatherSplitOperands(Call);

  SplitPlan Plan = makePlan(Call, uint64_t(ResultWidth));
  // The callee and bundle operands are not arguments.
  scatterOperands(Plan, Widths);
  bool Done = false;
  switch (Group) {
  case G::RoundingNarrowing:
    Done = !Plan.NeedsSplit || (NumArgs == 1 && emitPairedConversion(Plan, getPairedNarrowing(Id), Id));
    break;
  case G::UniformLoad:
    // A load of at most 128 bits is not rebuilt. If its arguments have recorded pieces, Done stays
    // false and they are gathered in place below.
    Done = !Plan.NeedsSplit || (Plan.Result.size() > 1 && emitSplitUniformLoad(Plan, Call, Id));
    break;
  default:
    // The order matters: the single-piece rule must come before the split, so that a call with an
    // uncut result is kept and only gets new operands.
    Done = !Plan.NeedsSplit || replaceSinglePieceOperands(Plan) || emitSplitIntrinsic(Plan, &Call, Id, Overloads);
    break;
  }
  if (!Done)
    gatherSplitOperands(Call);
}

void SarvothScalarizer::visitExtractElement(ExtractElementInst &I) {
  SplitPlan Plan = makePlan(I, 32);
  // The index is not scattered; it selects a piece and is not cut with the vector.
  scatterOperands(Plan, {32, -1});
  const PieceList &Vector = Plan.Operands[0];
  // The vector was not cut at this width, so the extract stays and at most reads the vector
  // gathered from recorded pieces.
  if (Vector.size() == 1 && Vector.front()->getType() == I.getVectorOperandType()) {
    if (Vector.front() != I.getVectorOperand())
      I.setOperand(0, Vector.front());
    return;
  }
  auto *Index = dyn_cast<ConstantInt>(I.getIndexOperand());
  // The piece must be known here, so a variable index needs the whole vector, and an index out of
  // range must not reach the piece lookup.
  if (!Index || Index->getValue().uge(getElementCount(I.getVectorOperandType())))
    return gatherSplitOperands(I);
  const uint64_t C = Index->getZExtValue();
  const unsigned N = getElementCount(Vector.front()->getType());
  // C / N selects the piece and C % N the element in it: index 5 of <8 x i8> is element 1 of piece
  // 1. Just the last piece can be shorter than N, so the division holds for it as well.
  Value *Piece = Vector[C / N];
  IRBuilder<> B(&I);
  Value *Element = Piece->getType()->isVectorTy() ? extractElementAt(B, Piece, unsigned(C % N), nullptr) : Piece;
  // The extract stays behind, and users that look up its pieces get the element directly.
  record(&I, {Element});
}

void SarvothScalarizer::visitInsertElement(InsertElementInst &I) {
  SplitPlan Plan = makePlan(I, 32);
  scatterOperands(Plan, {32, 32, -1});
  const PieceList &Vector = Plan.Operands[0];
  // The vector fits one piece of the result's type, so there is nothing to insert into piece by
  // piece.
  const bool VectorWhole = Vector.size() == 1 && Vector.front()->getType() == I.getType();
  if (Plan.Result.size() == 1 && VectorWhole) {
    if (Plan.NeedsSplit)
      replaceSinglePieceOperands(Plan);
    return;
  }
  auto *Index = dyn_cast<ConstantInt>(I.getOperand(2));
  if (!Index || Index->getValue().uge(getElementCount(I.getType())) ||
      Plan.Operands[1].size() != 1 || VectorWhole)
    return gatherSplitOperands(I);
  const uint64_t C = Index->getZExtValue();
  const unsigned N = getElementCount(Vector.front()->getType());
  // Works on a copy: the input vector keeps its own pieces, and the result shares all of them but
  // the one replaced below.
  PieceList Pieces(Vector.begin(), Vector.end());
  Value *&Piece = Pieces[C / N];
  Value *Scalar = Plan.Operands[1].front();
  IRBuilder<> B(&I);
  // For 32-bit elements each piece is a scalar, so the insert costs no instruction and the new
  // scalar just takes the place of piece C. In <4 x half>, index 3 goes to element 1 of piece 1.
  Piece = Piece->getType()->isVectorTy() ? B.CreateInsertElement(Piece, Scalar, getIndexConstant(C % N)) : Scalar;
  record(&I, Pieces);
}

// Looks up each element of the result in the pieces of the two sources and then packs the elements
// into result pieces.
void SarvothScalarizer::visitShuffleVector(ShuffleVectorInst &I) {
  SplitPlan Plan = makePlan(I, 32);
  scatterOperands(Plan, {32, 32});
  // A wide source is enough to go on: picking <2 x half> out of <4 x half> has a one-piece result
  // and is still built from the source's pieces.
  if (!Plan.NeedsSplit)
    return;
  const unsigned Count = cast<FixedVectorType>(I.getOperand(0)->getType())->getNumElements();
  const unsigned N = getElementCount(Plan.Operands[0].front()->getType());
  Type *Element = I.getType()->getScalarType();
  IRBuilder<> B(&I);
  SmallVector<Value *, 16> Elements;
  for (int M : I.getShuffleMask()) {
    // A negative mask entry leaves the element undefined.
    if (M < 0) {
      Elements.push_back(UndefValue::get(Element));
      continue;
    }
    // Mask entries from Count on address the second source. With <4 x half> sources, entry 6 means
    // element 2 of the second one, which is element 0 of its piece 1.
    const PieceList &Source = Plan.Operands[unsigned(M) < Count ? 0 : 1];
    const unsigned E = unsigned(M) % Count;
    if (E / N >= Source.size())
      return gatherSplitOperands(I);
    Value *Piece = Source[E / N];
    Elements.push_back(Piece->getType()->isVectorTy() ? extractElementAt(B, Piece, E % N, nullptr) : Piece);
  }
  PieceList Pieces;
  unsigned Next = 0;
  for (unsigned K = 0; K < Plan.Result.size(); ++K) {
    Type *T = Plan.Result.typeOf(K);
    const unsigned Take = getElementCount(T);
    Pieces.push_back(gatherPieces(B, T, makeArrayRef(Elements).slice(Next, Take)));
    Next += Take;
  }
  record(&I, Pieces);
}

// The return needs the whole value again, so the pieces are gathered in front of it and a new
// return replaces the old one.
void SarvothScalarizer::rebuildReturn(ReturnInst &Ret) {
  Value *V = Ret.getReturnValue();
  const PieceList *Pieces = V ? findPieces(V) : nullptr;
  if (!Pieces)
    return;
  IRBuilder<> B(&Ret);
  Value *Gathered = gatherPieces(B, V->getType(), *Pieces);
  B.SetInsertPoint(Ret.getParent());
  ReturnInst *New = B.CreateRet(Gathered);
  New->setDebugLoc(Ret.getDebugLoc());
  Ret.replaceAllUsesWith(New);
  Ret.eraseFromParent();
}

// Makes the branch test the recorded condition piece directly, provided it has the condition's own
// type. The new branch takes over debug location and metadata, such as branch weights, before the
// old one is erased.
void SarvothScalarizer::rebuildBranch(BranchInst &Br) {
  const PieceList *Pieces = findPieces(Br.getCondition());
  if (!Pieces || Pieces->front()->getType() != Br.getCondition()->getType())
    return;
  BranchInst *New = BranchInst::Create(Br.getSuccessor(0), Br.getSuccessor(1), Pieces->front(), &Br);
  New->setDebugLoc(Br.getDebugLoc());
  New->copyMetadata(Br);
  Br.eraseFromParent();
}

void SarvothScalarizer::gatherSplitOperands(Instruction &I) {
  for (Use &U : I.operands()) {
    const PieceList *Pieces = findPieces(U.get());
    if (!Pieces)
      continue;
    IRBuilder<> B(&I);
    U.set(gatherPieces(B, U->getType(), *Pieces));
  }
}

void SarvothScalarizer::visitInstruction(Instruction &I) {
  if (I.isBinaryOp() || I.getOpcode() == Instruction::FNeg)
    return visitBinaryOperator(I);
  if (auto *Cmp = dyn_cast<CmpInst>(&I))
    return splitCompare(*Cmp);
  if (auto *Select = dyn_cast<SelectInst>(&I))
    return splitSelect(*Select);
  if (auto *Cast = dyn_cast<CastInst>(&I))
    return visitCast(*Cast);
  if (auto *Extract = dyn_cast<ExtractElementInst>(&I))
    return visitExtractElement(*Extract);
  if (auto *Insert = dyn_cast<InsertElementInst>(&I))
    return visitInsertElement(*Insert);
  if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(&I))
    return visitShuffleVector(*Shuffle);
  if (auto *Ret = dyn_cast<ReturnInst>(&I))
    return rebuildReturn(*Ret);
  if (auto *Br = dyn_cast<BranchInst>(&I)) {
    if (Br->isConditional())
      rebuildBranch(*Br);
    return;
  }
  if (auto *Call = dyn_cast<CallInst>(&I)) {
    // The split calls are created from arguments alone and would lose operand bundles, so such
    // calls stay whole.
    if (!Call->hasOperandBundles()) {
      const unsigned Id = IntrinsicIDs.get(*Call);
      if (const IntrinsicRule *Rule = Id ? findRule(Id) : nullptr) {
        // Returning here leaves even the operands of a lifetime marker as they are, unlike the
        // fallback at the end.
        if (Rule->Group == G::Lifetime)
          return;
        return visitIntrinsicCall(*Call, Id, Rule->Group);
      }
    }
  }
  // Whatever has no handler, such as a store or a call of an ordinary function, gets its cut
  // operands back as whole values.
  gatherSplitOperands(I);
}

// Runs after the bodies of all visited blocks, when values arriving over loop back edges have
// their pieces recorded as well. It replaces P by one PHI node per piece.
void SarvothScalarizer::visitPHINode(PHINode &P) {
  uint64_t Width = 32;
  for (Use &In : P.incoming_values()) {
    auto It = PieceMap.find(In.get());
    if (It == PieceMap.end())
      continue;
    // The PHI is cut like its inputs: <4 x i32> pieces of a uniform load give a width of 128, and
    // no width goes below 32. Where several inputs have pieces, the last one sets the width.
    Width = std::max<uint64_t>(32, getTotalBits(It->second.front()->getType()));
    // A piece that was cut in turn stands for its first piece.
    for (Value *&Piece : It->second)
      if (const PieceList *Inner = findPieces(Piece))
        if (Inner->front()->getType() == Piece->getType())
          Piece = Inner->front();
  }
  SplitPlan Plan = makePlan(P, Width);
  SmallVector<int64_t, 4> Widths(P.getNumIncomingValues(), int64_t(Width));
  scatterOperands(Plan, Widths);
  if (!Plan.NeedsSplit)
    return;
  // Each new PHI needs a piece from every incoming value, so on a mismatch the original PHI stays
  // as it is.
  for (const PieceList &Pieces : Plan.Operands)
    if (Pieces.size() != Plan.Result.size())
      return;
  PieceList Pieces;
  for (unsigned K = 0; K < Plan.Result.size(); ++K) {
    // Inserted in front of P, which keeps the new nodes within the block's leading group of PHI
    // nodes.
    PHINode *Piece = PHINode::Create(Plan.Result.typeOf(K), P.getNumIncomingValues(), "", &P);
    Piece->setDebugLoc(P.getDebugLoc());
    for (unsigned In = 0; In < P.getNumIncomingValues(); ++In)
      Piece->addIncoming(Plan.Operands[In][K], P.getIncomingBlock(In));
    Pieces.push_back(Piece);
  }
  // The gathering code must follow all PHI nodes. It lands in front of extracts placed at this
  // point earlier, so those that read P can read the gathered value after the replacement.
  IRBuilder<> B(getFirstBodyInstruction(*P.getParent()));
  Value *Gathered = gatherPieces(B, P.getType(), Pieces);
  P.replaceAllUsesWith(Gathered);
  record(&P, Pieces);
}

bool SarvothScalarizer::runOnFunction(Function &F) {
  // The keys are plain pointers, and an address from an earlier function could come back for a
  // different value, so nothing may be carried over.
  PieceMap.clear();
  Extracted.clear();
  IntrinsicIDs.clear();
  I32 = Type::getInt32Ty(F.getContext());
  M = F.getParent();
  // Exception edges would need extraction code after their terminators.
  for (BasicBlock &BB : F)
    if (isa<InvokeInst>(BB.getTerminator()) || isa<CallBrInst>(BB.getTerminator()))
      return true;

  ReversePostOrderTraversal<Function *> RPOT(&F);
  // In reverse post-order a definition is visited before its users outside PHI nodes, so its
  // pieces are recorded by the time they are asked for. Blocks that cannot be reached from the
  // entry are not visited.
  SmallVector<BasicBlock *, 16> Blocks(RPOT.begin(), RPOT.end());
  for (BasicBlock *BB : Blocks) {
    for (auto It = getFirstBodyInstruction(*BB)->getIterator(); It != BB->end();) {
      // The iterator moves on before the visit because returns and branches may erase I. New code
      // in this block goes in front of I, or is the return put at the block's end, so the walk
      // does not meet it.
      Instruction &I = *It++;
      visitInstruction(I);
    }
  }
  for (BasicBlock *BB : Blocks) {
    // The nodes are listed first because visitPHINode adds PHI nodes to the block, which must not
    // be visited in turn.
    SmallVector<PHINode *, 8> Phis;
    for (PHINode &P : BB->phis())
      Phis.push_back(&P);
    for (PHINode *P : Phis)
      visitPHINode(*P);
  }
  // Reports a change without checking whether anything was cut, which costs no more than
  // recomputed analyses.
  return true;
}

FunctionPass *llvm::createSarvothScalarizerPass() { return new SarvothScalarizer(); }

//===- TrivialBifsAtomics.cpp - OpenCL 1.x atomics and memory fences ------===//
//
// The atomic_ and atom_ built-ins become one relaxed atomic instruction of
// the whole system's scope; every memory fence becomes one sequentially
// consistent fence, whatever memory its flags name. The GPU has no local
// atomics of their own: a local pointer is cast to the global space.
//
//===----------------------------------------------------------------------===//

#include "TrivialBifs.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"

using namespace llvm;

namespace clcc {
namespace trivialbifs {

namespace {

constexpr unsigned GlobalAddressSpace = 1;
constexpr unsigned LocalAddressSpace = 3;

struct AtomicOperation {
  StringLiteral Name;
  AtomicRMWInst::BinOp Signed;
  AtomicRMWInst::BinOp Unsigned;
};

constexpr AtomicOperation AtomicOperations[] = {
    {"atomic_add", AtomicRMWInst::Add, AtomicRMWInst::Add},
    {"atom_add", AtomicRMWInst::Add, AtomicRMWInst::Add},
    {"atomic_inc", AtomicRMWInst::Add, AtomicRMWInst::Add},
    {"atom_inc", AtomicRMWInst::Add, AtomicRMWInst::Add},
    {"atomic_sub", AtomicRMWInst::Sub, AtomicRMWInst::Sub},
    {"atom_sub", AtomicRMWInst::Sub, AtomicRMWInst::Sub},
    {"atomic_dec", AtomicRMWInst::Sub, AtomicRMWInst::Sub},
    {"atom_dec", AtomicRMWInst::Sub, AtomicRMWInst::Sub},
    {"atomic_xchg", AtomicRMWInst::Xchg, AtomicRMWInst::Xchg},
    {"atom_xchg", AtomicRMWInst::Xchg, AtomicRMWInst::Xchg},
    {"atomic_and", AtomicRMWInst::And, AtomicRMWInst::And},
    {"atom_and", AtomicRMWInst::And, AtomicRMWInst::And},
    {"atomic_or", AtomicRMWInst::Or, AtomicRMWInst::Or},
    {"atom_or", AtomicRMWInst::Or, AtomicRMWInst::Or},
    {"atomic_xor", AtomicRMWInst::Xor, AtomicRMWInst::Xor},
    {"atom_xor", AtomicRMWInst::Xor, AtomicRMWInst::Xor},
    {"atomic_max", AtomicRMWInst::Max, AtomicRMWInst::UMax},
    {"atom_max", AtomicRMWInst::Max, AtomicRMWInst::UMax},
    {"atomic_min", AtomicRMWInst::Min, AtomicRMWInst::UMin},
    {"atom_min", AtomicRMWInst::Min, AtomicRMWInst::UMin},
};

/// The operation's name without its "atomic_" or "atom_" prefix.
StringRef operationOf(StringRef Name) {
  if (Name.consume_front("atomic_") || Name.consume_front("atom_"))
    return Name;
  return StringRef();
}

/// An integer the atomic instructions take: at least a byte, a power of two.
bool isAtomicInteger(Type *Ty) {
  const unsigned Width = Ty->isIntegerTy() ? Ty->getIntegerBitWidth() : 0;
  return Width >= 8 && isPowerOf2_32(Width);
}

} // namespace

bool lookupAtomicOperation(StringRef Name, AtomicRMWInst::BinOp &Signed, AtomicRMWInst::BinOp &Unsigned) {
  for (const AtomicOperation &Row : AtomicOperations) {
    if (Row.Name != Name)
      continue;
    Signed = Row.Signed;
    Unsigned = Row.Unsigned;
    return true;
  }
  return false;
}

bool rewriteAtomic(CallInst &Call, const BuiltinName &Name, const DataLayout &Layout) {
  StringRef Operation = operationOf(Name.Name);
  if (Call.arg_size() < 1)
    return false;
  Value *Pointer = Call.getArgOperand(0);
  auto *PointerTy = dyn_cast<PointerType>(Pointer->getType());
  if (!PointerTy || PointerTy->isOpaque())
    return false;
  Type *Ty = PointerTy->getNonOpaquePointerElementType();
  if (Call.getType() != Ty)
    return false;
  const bool Exchange = Operation == "xchg";
  const bool FloatExchange = Exchange && (Ty->isHalfTy() || Ty->isFloatTy() || Ty->isDoubleTy());
  if (!isAtomicInteger(Ty) && !FloatExchange)
    return false;
  // inc and dec take the pointer alone, cmpxchg two values, the others one
  // of the pointee's type.
  const bool Step = Operation == "inc" || Operation == "dec";
  const bool CompareExchange = Operation == "cmpxchg";
  const unsigned Values = Step ? 0 : CompareExchange ? 2 : 1;
  if (Call.arg_size() != 1 + Values)
    return false;
  for (unsigned I = 1; I <= Values; ++I)
    if (Call.getArgOperand(I)->getType() != Ty)
      return false;
  AtomicRMWInst::BinOp Signed = AtomicRMWInst::BAD_BINOP, Unsigned = AtomicRMWInst::BAD_BINOP;
  if (!CompareExchange && !lookupAtomicOperation(Name.Name, Signed, Unsigned))
    return false;

  CallRewrite Rewrite(Call);
  IRBuilderBase &B = Rewrite.builder();
  if (PointerTy->getAddressSpace() == LocalAddressSpace)
    Pointer = B.CreateAddrSpaceCast(Pointer, PointerType::get(Ty, GlobalAddressSpace));
  const MaybeAlign Natural(Layout.getTypeStoreSize(Ty).getFixedSize());
  const AtomicOrdering Relaxed = AtomicOrdering::Monotonic;

  if (CompareExchange) {
    Value *Pair = B.CreateAtomicCmpXchg(Pointer, Call.getArgOperand(1), Call.getArgOperand(2), Natural, Relaxed,
                                        Relaxed, SyncScope::System);
    // The old value, also when the exchange failed.
    return Rewrite.finish(B.CreateExtractValue(Pair, 0));
  }
  if (Step)
    return Rewrite.finish(B.CreateAtomicRMW(Signed, Pointer, ConstantInt::get(Ty, 1), Natural, Relaxed));
  Value *Operand = Call.getArgOperand(1);
  if (FloatExchange) {
    Type *Integer = B.getIntNTy(Ty->getPrimitiveSizeInBits());
    Value *AsInteger = B.CreateBitCast(Pointer, PointerType::get(Integer, Pointer->getType()->getPointerAddressSpace()));
    Value *Old = B.CreateAtomicRMW(AtomicRMWInst::Xchg, AsInteger, B.CreateBitCast(Operand, Integer), Natural,
                                   Relaxed);
    return Rewrite.finish(B.CreateBitCast(Old, Ty));
  }
  const bool UnsignedValue = parameterKind(Name, 1) == 1;
  return Rewrite.finish(B.CreateAtomicRMW(UnsignedValue ? Unsigned : Signed, Pointer, Operand, Natural, Relaxed));
}

bool rewriteFence(CallInst &Call, const BuiltinName &) {
  if (!Call.getType()->isVoidTy())
    return false;
  CallRewrite Rewrite(Call);
  Rewrite.useCallLocation(true);
  Rewrite.builder().CreateFence(AtomicOrdering::SequentiallyConsistent, SyncScope::System);
  return Rewrite.finish(nullptr);
}

} // namespace trivialbifs
} // namespace clcc

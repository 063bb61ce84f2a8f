//===- TrivialBifs.h - Families of the trivial built-in rewriting -*- C++ -*-===//
//
// The rewriting pass hands each built-in call to one family by its plain
// name. Every family checks the call's argument count and types before it
// creates anything; a family that declines leaves the call and the IR as they
// were. A rewrite inserts its instructions right before the call, replaces
// the call's uses by its final value and erases the call.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_PASSES_TRIVIALBIFS_H
#define CLCC_PASSES_TRIVIALBIFS_H

#include "clcc/KernelInfo.h"
#include "clcc/RewriteTrivialBifsPass.h"
#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"

namespace llvm {
class DataLayout;
class Function;
} // namespace llvm

namespace clcc {
namespace trivialbifs {

namespace gpuintr = fext::gpuintr;

/// A built-in call's plain name and one parameter kind per parameter of its
/// name: 1 unsigned integers and their vectors, 0 other numbers and
/// pointers, higher codes the opaque types.
using BuiltinName = ClccDemangledName;

/// The kind of parameter Index; a name may demangle to fewer parameters than
/// the call has arguments, and those count as 0.
inline int32_t parameterKind(const BuiltinName &Name, unsigned Index) {
  return Index < Name.ParameterCodes.size() ? Name.ParameterCodes[Index] : 0;
}

/// Element count of a fixed vector, 1 for anything else.
inline unsigned elementCount(const llvm::Type *Ty) {
  if (const auto *Vector = llvm::dyn_cast<llvm::FixedVectorType>(Ty))
    return Vector->getNumElements();
  return 1;
}

/// Element of Shape's count (a scalar for a scalar Shape).
inline llvm::Type *withElement(const llvm::Type *Shape, llvm::Type *Element) {
  if (const auto *Vector = llvm::dyn_cast<llvm::FixedVectorType>(Shape))
    return llvm::FixedVectorType::get(Element, Vector->getNumElements());
  return Element;
}

/// Both scalars, or fixed vectors of one element count.
inline bool sameShape(const llvm::Type *A, const llvm::Type *B) {
  const bool VectorA = A->isVectorTy(), VectorB = B->isVectorTy();
  if (VectorA != VectorB)
    return false;
  return !VectorA || (llvm::isa<llvm::FixedVectorType>(A) && llvm::isa<llvm::FixedVectorType>(B) &&
                      elementCount(A) == elementCount(B));
}

/// A scalar or fixed vector whose elements satisfy the test.
template <typename Test> bool isNumberType(const llvm::Type *Ty, Test ElementTest) {
  if (Ty->isVectorTy() && !llvm::isa<llvm::FixedVectorType>(Ty))
    return false;
  return ElementTest(Ty->getScalarType());
}
inline bool isIntegerNumber(const llvm::Type *Ty) {
  return isNumberType(Ty, [](const llvm::Type *E) { return E->isIntegerTy(); });
}
/// Elements half, float or double: the OpenCL floating types.
inline bool isFloatNumber(const llvm::Type *Ty) {
  return isNumberType(Ty, [](const llvm::Type *E) { return E->isHalfTy() || E->isFloatTy() || E->isDoubleTy(); });
}

/// One rewrite of one call. New instructions go right before the call and
/// are remembered, so that a rewrite that finds it cannot finish takes them
/// out again; they carry no debug location unless asked.
class CallRewrite {
public:
  explicit CallRewrite(llvm::CallInst &Call);
  ~CallRewrite();
  CallRewrite(const CallRewrite &) = delete;
  CallRewrite &operator=(const CallRewrite &) = delete;

  llvm::IRBuilderBase &builder() { return Builder; }
  llvm::CallInst &call() { return Call; }
  llvm::Module &module() { return *Call.getModule(); }
  llvm::Value *arg(unsigned I) { return Call.getArgOperand(I); }

  /// Whether the instructions made from now on carry the call's location.
  void useCallLocation(bool Use);

  /// The GPU intrinsic's declaration for the overload types; null when the
  /// types do not fit it or the module holds another global of its name.
  llvm::Function *intrinsic(gpuintr::ID Id, llvm::ArrayRef<llvm::Type *> Overloads);
  /// A call of the intrinsic; null when it cannot be declared.
  llvm::Value *callIntrinsic(gpuintr::ID Id, llvm::ArrayRef<llvm::Type *> Overloads,
                             llvm::ArrayRef<llvm::Value *> Args, const llvm::Twine &Name = "");

  /// Replaces the call's uses by Result (null for a call without a value)
  /// and erases it. A result of another type than the call's, or none for a
  /// call with a value, is refused: the rewrite is abandoned and false
  /// returned.
  bool finish(llvm::Value *Result);
  /// Erases what was made; false, for the family to return.
  bool abandon();

private:
  llvm::CallInst &Call;
  llvm::SmallVector<llvm::Instruction *, 16> Created;
  llvm::IRBuilder<llvm::ConstantFolder, llvm::IRBuilderCallbackInserter> Builder;
  bool Done = false;
};

// Conversions and reinterpretation (every triple, and the GPU's conversion
// sequences).
bool rewriteGenericConvert(llvm::CallInst &Call, const BuiltinName &Name);
bool rewriteReinterpret(llvm::CallInst &Call, const BuiltinName &Name);
bool rewriteTargetConvert(llvm::Function &F, llvm::CallInst &Call, const BuiltinName &Name,
                          const TrivialBifsOptions &Options);
/// The rounding conversion for a conversion named Name; NotGpuIntrinsic for
/// a pair that has none.
gpuintr::ID chooseConversionIntrinsic(llvm::StringRef Name, llvm::Type *From, bool FromSigned, llvm::Type *To,
                                      bool ToSigned, bool Sticky);

// Relational tests and select (every triple); all, any, mix, step and
// native_tan (GPU triples).
bool rewriteRelational(llvm::CallInst &Call, const BuiltinName &Name);
bool rewriteSelect(llvm::CallInst &Call, const BuiltinName &Name);
bool rewriteVectorTest(llvm::Function &F, llvm::CallInst &Call, const BuiltinName &Name);
bool rewriteInterpolation(llvm::Function &F, llvm::CallInst &Call, const BuiltinName &Name);
bool rewriteNativeTan(llvm::Function &F, llvm::CallInst &Call, const BuiltinName &Name);

// Integer built-ins (GPU triples).
bool rewriteIntegerBuiltin(llvm::Function &F, llvm::CallInst &Call, const BuiltinName &Name);

// Vector loads and stores (every triple); half stores (GPU triples).
bool rewriteVectorLoad(llvm::CallInst &Call, const BuiltinName &Name, const llvm::DataLayout &Layout);
bool rewriteVectorStore(llvm::CallInst &Call, const BuiltinName &Name, const llvm::DataLayout &Layout);
bool rewriteHalfStore(llvm::Function &F, llvm::CallInst &Call, const BuiltinName &Name,
                      const llvm::DataLayout &Layout);

// Shuffles and the sub-group shuffle (GPU triples).
bool rewriteShuffle(llvm::Function &F, llvm::CallInst &Call, const BuiltinName &Name, uint32_t CoreId);
bool rewriteSubGroupShuffle(llvm::Function &F, llvm::CallInst &Call, const BuiltinName &Name);
/// Replaces the list of vectors of one type (an even count) by the
/// concatenations of its consecutive pairs.
void concatenateVectors(llvm::IRBuilderBase &Builder, llvm::SmallVectorImpl<llvm::Value *> &Vectors);

// Atomics and fences (GPU triples).
bool rewriteAtomic(llvm::CallInst &Call, const BuiltinName &Name, const llvm::DataLayout &Layout);
bool rewriteFence(llvm::CallInst &Call, const BuiltinName &Name);

/// The operations of an atomic built-in by plain name: for a signed and for
/// an unsigned value. False for names without a row (the cmpxchg names).
bool lookupAtomicOperation(llvm::StringRef Name, llvm::AtomicRMWInst::BinOp &Signed,
                           llvm::AtomicRMWInst::BinOp &Unsigned);

} // namespace trivialbifs
} // namespace clcc

#endif // CLCC_PASSES_TRIVIALBIFS_H

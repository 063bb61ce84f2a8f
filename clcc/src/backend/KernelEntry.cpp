//===- KernelEntry.cpp - The parameterless entry of a kernel --------------===//
//
// A compute shader has no parameters: every kernel argument lives in the
// uniform buffer or is a resource slot. The entry function fetches each
// argument - a resource index for images and samplers, a uniform read for
// everything else - and calls the kernel with them. A by-value argument the
// kernel only reads is not copied: its reads become uniform reads in place.
//
//===----------------------------------------------------------------------===//

#include "clcc/KernelCodeGen.h"

#include "clcc/OpenCLTypes.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "ShaderMDWriter.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/GetElementPtrTypeIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

using namespace llvm;

namespace clcc {

// Prefixes the suffix, so "st.cvt" is looked up as "llvm.sarvoth.st.cvt". An unknown name gives
// null, which callers must test before building a call.
Function *getGpuIntrinsic(Module &M, StringRef Suffix, ArrayRef<Type *> Overloads) {
  fext::gpuintr::ID Id = fext::gpuintr::lookupName(("llvm.sarvoth." + Suffix).str());
  if (Id == fext::gpuintr::NotGpuIntrinsic)
    return nullptr;
  return fext::gpuintr::getDeclaration(M, Id, Overloads);
}

namespace {

// Call operands must be values, so the metadata node is wrapped to be passed to an intrinsic.
Value *symbolOperand(LLVMContext &Ctx, MDNode *Symbol) { return MetadataAsValue::get(Ctx, Symbol); }

// Expects a scalar type; for vectors the caller passes the element type.
bool isFloatingScalar(Type *Ty) { return Ty->isHalfTy() || Ty->isFloatTy() || Ty->isDoubleTy(); }

// True only for a constant integer zero; a value that is zero merely at run time gives false.
bool isZero(Value *V) {
  auto *C = dyn_cast<ConstantInt>(V);
  return C && C->isZero();
}

/// A + B without adding a zero; folded when both are constants.
Value *addOffset(IRBuilderBase &B, Value *A, Value *Add) {
  if (isZero(A))
    return Add;
  if (isZero(Add))
    return A;
  return B.CreateAdd(A, Add);
}

// Byte offsets are 32 bits wide here, so the upper half of a larger Add is dropped.
Value *addOffset(IRBuilderBase &B, Value *A, uint64_t Add) {
  return addOffset(B, A, B.getInt32(static_cast<uint32_t>(Add)));
}

// Holds the state of one parameter load. The recursive reads share Budget, so it limits the scalar
// reads of the whole aggregate rather than of each level. Size is passed unchanged to every offset
// query, also when only one member is read.
struct ParameterReader {
  IRBuilderBase &B;
  const DataLayout &DL;
  MDNode *Symbol;
  uint64_t Size;
  unsigned Budget = MaxParameterReads;
  // The two intrinsics every scalar read calls, declared on the first read.
  Function *OffsetOf = nullptr;
  Function *BufferOf = nullptr;

  Value *read(const Twine &Name, Type *Ty, ArrayRef<Value *> Offsets);
  Value *readScalar(const Twine &Name, Type *Ty, ArrayRef<Value *> Offsets);
};

// Splits structs and arrays down to scalars, vectors and pointers and rebuilds the value with
// insertvalue. A null from any element makes the whole read null, though instructions emitted
// before it remain in the block.
Value *ParameterReader::read(const Twine &Name, Type *Ty, ArrayRef<Value *> Offsets) {
  if (!isa<StructType>(Ty) && !isa<ArrayType>(Ty))
    return readScalar(Name, Ty, Offsets);
  // An element is read at one offset: the sum of the given ones and its own.
  Value *Base = B.getInt32(0);
  // Constant offsets fold as they are added: 0, 4 and 8 give a base of 12 without an instruction.
  for (Value *Offset : Offsets)
    Base = addOffset(B, Base, Offset);
  Value *Result = UndefValue::get(Ty);
  if (auto *Struct = dyn_cast<StructType>(Ty)) {
    if (Struct->isOpaque())
      return nullptr;
    // The layout accounts for padding: with 4-byte alignment of i32, a struct of i8 and i32 at
    // base 16 is read at 16 and 20.
    const StructLayout *Layout = DL.getStructLayout(Struct);
    for (unsigned J = 0, E = Struct->getNumElements(); J != E; ++J) {
      Value *Element =
          read("", Struct->getElementType(J), {addOffset(B, Base, Layout->getElementOffset(J))});
      if (!Element)
        return nullptr;
      Result = B.CreateInsertValue(Result, Element, J);
    }
    return Result;
  }
  auto *Array = cast<ArrayType>(Ty);
  // The allocation size includes tail padding, so element J begins exactly at J times the stride.
  uint64_t Stride = DL.getTypeAllocSize(Array->getElementType());
  // Rejects an overlong array before reading any element. As the count is then at most Budget, an
  // unsigned value, the narrowing of J below loses nothing.
  if (Array->getNumElements() > Budget)
    return nullptr;
  for (uint64_t J = 0, E = Array->getNumElements(); J != E; ++J) {
    Value *Element = read("", Array->getElementType(), {addOffset(B, Base, J * Stride)});
    if (!Element)
      return nullptr;
    Result = B.CreateInsertValue(Result, Element, static_cast<unsigned>(J));
  }
  return Result;
}

// Emits one uniform read, which may cover a whole vector: a <4 x float> costs one unit of the
// budget, an array of four floats costs four.
Value *ParameterReader::readScalar(const Twine &Name, Type *Ty, ArrayRef<Value *> Offsets) {
  if (Budget == 0)
    return nullptr;
  --Budget;
  Module &M = *B.GetInsertBlock()->getModule();
  LLVMContext &Ctx = M.getContext();
  Type *Int32 = B.getInt32Ty();
  // Pointers are fetched as integers of their address space's width and cast back at the end,
  // since the load intrinsics are requested here for integer or floating types only.
  Type *Loaded = Ty;
  if (auto *Pointer = dyn_cast<PointerType>(Ty))
    Loaded = B.getIntNTy(DL.getPointerSizeInBits(Pointer->getAddressSpace()));
  Type *Scalar = Loaded->getScalarType();
  bool Floating = isFloatingScalar(Scalar);
  if (!Floating && !Scalar->isIntegerTy())
    return nullptr;
  // These two are the same for each read and are kept in the reader; the load intrinsic depends on
  // the type and is requested every time.
  if (!OffsetOf)
    OffsetOf = getGpuIntrinsic(M, "get.uniform.buffer.offset", {Int32});
  if (!BufferOf)
    BufferOf = getGpuIntrinsic(M, "default.uniform.buffer");
  Function *Load = getGpuIntrinsic(M, Floating ? "ld.uniform" : "ld.iuniform", {Loaded});
  if (!OffsetOf || !BufferOf || !Load)
    return nullptr;
  // The symbol's own offset is the start, and the extra offsets are added to it. An extra constant
  // zero adds no instruction.
  Value *Offset = B.CreateCall(OffsetOf, {symbolOperand(Ctx, Symbol), B.getInt32(static_cast<uint32_t>(Size))});
  for (Value *Extra : Offsets)
    Offset = addOffset(B, Offset, Extra);
  Value *Buffer = B.CreateCall(BufferOf, {symbolOperand(Ctx, Symbol)});
  // The name belongs to the value handed back, so for a pointer the integer load stays unnamed and
  // the cast below takes the name.
  Value *Result = B.CreateCall(Load, {Buffer, Offset}, isa<PointerType>(Ty) ? Twine() : Name);
  if (isa<PointerType>(Ty))
    Result = B.CreateIntToPtr(Result, Ty, Name);
  return Result;
}

} // namespace

// Returns null for types it cannot read and when the read budget runs out, so callers must test
// the result.
Value *emitParameterLoad(IRBuilderBase &B, const Twine &Name, Type *Ty, const DataLayout &DL, uint64_t Size,
                         ArrayRef<Value *> Offsets, MDNode *Symbol) {
  if (!Ty->isSized() || isa<ScalableVectorType>(Ty))
    return nullptr;
  // Zero stands for the size of Ty itself. A caller reading one member passes the whole argument's
  // size instead, as replaceByValReads does.
  if (Size == 0)
    Size = DL.getTypeAllocSize(Ty).getFixedSize();
  ParameterReader Reader{B, DL, Symbol, Size};
  return Reader.read(Name, Ty, Offsets);
}

// Appends the byte offsets of a chain of address steps, innermost first; their sum is the distance
// from the base pointer. For a struct of i32 and [4 x float], the indices 0, 1, 2 give 4 for the
// field and 8 for the element, 12 in total.
void collectGEPByteOffsets(GetElementPtrInst &GEP, SmallVectorImpl<Value *> &Offsets) {
  // A cast between two element-address steps changes no address.
  if (auto *Base = dyn_cast<GetElementPtrInst>(GEP.getPointerOperand()->stripPointerCasts()))
    collectGEPByteOffsets(*Base, Offsets);
  const DataLayout &DL = GEP.getModule()->getDataLayout();
  // The multiplications go directly before the step they belong to, so they dominate every load
  // that uses its address.
  IRBuilder<> B(&GEP);
  for (gep_type_iterator I = gep_type_begin(GEP), E = gep_type_end(GEP); I != E; ++I) {
    Value *Index = I.getOperand();
    if (auto *Constant = dyn_cast<ConstantInt>(Index); Constant && Constant->isZero())
      continue;
    // A struct index selects a field and is a constant by the rules of LLVM IR, which makes the
    // cast valid; its offset comes from the layout, not from a stride.
    if (StructType *Struct = I.getStructTypeOrNull()) {
      uint64_t Field = cast<ConstantInt>(Index)->getZExtValue();
      Offsets.push_back(B.getInt32(static_cast<uint32_t>(DL.getStructLayout(Struct)->getElementOffset(Field))));
      continue;
    }
    uint64_t Stride = DL.getTypeAllocSize(I.getIndexedType());
    // The arithmetic wraps at 32 bits, so an i32 index of -1 with stride 4 gives 0xFFFFFFFC, and
    // adding that to 8 gives 4.
    Offsets.push_back(B.CreateMul(B.CreateZExtOrTrunc(Index, B.getInt32Ty()),
                                  B.getInt32(static_cast<uint32_t>(Stride))));
  }
}

// Tells whether V is used just for loads, directly or through address steps and bit casts. An
// argument without uses counts as read-only.
bool isReadOnlyUse(Value *V) {
  // Dead constant expressions still appear as uses and would make the answer false without need.
  if (auto *C = dyn_cast<Constant>(V))
    C->removeDeadConstantUsers();
  for (Use &U : V->uses()) {
    User *Reader = U.getUser();
    if (auto *Load = dyn_cast<LoadInst>(Reader)) {
      if (Load->getPointerOperand() != V)
        return false;
      continue;
    }
    if (auto *GEP = dyn_cast<GetElementPtrInst>(Reader)) {
      // Vector addresses have no single byte offset.
      if (GEP->getPointerOperand() != V || GEP->getType()->isVectorTy() || !isReadOnlyUse(GEP))
        return false;
      continue;
    }
    // A cast must have exactly one use; one with several is refused even if all of them are loads.
    if (auto *Cast = dyn_cast<BitCastInst>(Reader)) {
      if (!Cast->hasOneUse() || !Cast->getType()->isPointerTy() || !isReadOnlyUse(Cast))
        return false;
      continue;
    }
    // Stores, calls, comparisons, phi nodes and other users end here, and the argument then needs
    // a real copy in memory.
    return false;
  }
  return true;
}

// Replaces the loads reached through V with uniform reads. It erases nothing: Dead receives users
// before the addresses they use, so erasing in that order leaves no live use. Ty is the type of
// the whole argument and stays the same through the recursion.
bool replaceByValReads(Value *V, MDNode *Symbol, SmallVectorImpl<Instruction *> &Dead, Type *Ty) {
  if (auto *C = dyn_cast<Constant>(V))
    C->removeDeadConstantUsers();
  const DataLayout *DL = nullptr;
  // Users change while loads are replaced: walk a copy.
  SmallVector<User *, 8> Users(V->users());
  for (User *U : Users) {
    auto *I = dyn_cast<Instruction>(U);
    if (!I)
      continue;
    if (!DL)
      DL = &I->getModule()->getDataLayout();
    // Recursion comes first, so the loads below an address enter Dead ahead of the address itself.
    if (isa<BitCastInst>(I) || isa<GetElementPtrInst>(I)) {
      if (!replaceByValReads(I, Symbol, Dead, Ty))
        return false;
      Dead.push_back(I);
      continue;
    }
    auto *Load = dyn_cast<LoadInst>(I);
    if (!Load)
      continue;
    // Stays empty when the load uses the argument directly or through casts alone, which means a
    // read at the argument's start.
    SmallVector<Value *, 4> Offsets;
    if (auto *GEP = dyn_cast<GetElementPtrInst>(Load->getPointerOperand()->stripPointerCasts()))
      collectGEPByteOffsets(*GEP, Offsets);
    IRBuilder<> B(Load);
    // The read is built at the load's own place and has the load's type, so the replacement below
    // needs no cast.
    Value *Read =
        emitParameterLoad(B, "", Load->getType(), *DL, DL->getTypeAllocSize(Ty).getFixedSize(), Offsets, Symbol);
    if (!Read)
      return false;
    Load->replaceAllUsesWith(Read);
    Dead.push_back(Load);
  }
  return true;
}

// Builds the entry and its call to Kernel. SourceKernel supplies the argument types by position,
// as an image may already be a plain index in Kernel. Entry is set only on success, but a failure
// can leave the new function and removed attributes behind.
int createKernelEntry(Function &Kernel, Function *&Entry, const Function &SourceKernel, ShaderMDWriter &Writer,
                      SymbolArena &Arena, DeferredArguments &Deferred) {
  Module &M = *Kernel.getParent();
  LLVMContext &Ctx = M.getContext();
  const DataLayout &DL = M.getDataLayout();
  Function *NewEntry = Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false),
                                        GlobalValue::ExternalLinkage, Kernel.getName() + ".entry", &M);
  BasicBlock *Block = BasicBlock::Create(Ctx, "entry", NewEntry);
  IRBuilder<> B(Block);

  SmallVector<Value *, 8> Values;
  for (Argument &A : Kernel.args()) {
    unsigned I = A.getArgNo();
    // Without a source argument at this position there is no type to classify, so the kernel is
    // refused.
    if (I >= SourceKernel.arg_size())
      return StatusCodeGenerationFailed;
    Type *SourceTy = SourceKernel.getArg(I)->getType();
    bool ByVal = A.hasByValAttr();
    Type *PointeeTy = ByVal ? A.getParamByValType() : nullptr;
    if (ByVal && (!PointeeTy || !isa<StructType>(PointeeTy) || !A.getType()->isPointerTy()))
      return StatusCodeGenerationFailed;
    if (A.getType()->isArrayTy())
      return StatusCodeGenerationFailed;
    unsigned SourceKind = getOpenCLTypeKind(SourceTy);
    if (SourceKind == 1 || SourceKind == 27)
      return StatusCodeGenerationFailed;
    if (ByVal && cast<StructType>(PointeeTy)->isOpaque())
      return StatusCodeGenerationFailed;

    std::string Name = ("kernel_param_" + Twine(I)).str();
    // A by-value argument is a pointer in the signature, so the symbol must describe the struct
    // behind it.
    MDNode *Symbol = addSymbolEntry(Writer, Name, ByVal ? PointeeTy : SourceTy, DL, false, nullptr, Arena);

    if (isOpenCLImageType(SourceTy) || isSamplerType(SourceTy)) {
      // The sampler names are the default; the branches below replace them for images.
      StringRef List = "opencl.samplers", Intrinsic = "get.sampler.index";
      uint32_t Count = 1;
      // Read-only images are tested first because the branch after it accepts any image type and
      // would file them as attributes.
      if (isReadOnlyImageType(SourceTy)) {
        List = "opencl.images";
        Intrinsic = "get.image.index";
      } else if (isOpenCLImageType(SourceTy)) {
        List = "opencl.attributes";
        Intrinsic = "get.attribute.index";
        Count = isReadWriteImageType(SourceTy) ? 2 : 1;
      }
      MDNode *Resource = addResourceEntry(*M.getOrInsertNamedMetadata(List), "kernel_param_", I, Count);
      Function *IndexOf = getGpuIntrinsic(M, Intrinsic);
      // The kernel's parameter must already have the index type, or the call to the kernel would
      // not be well typed.
      if (!IndexOf || A.getType() != IndexOf->getReturnType())
        return StatusCodeGenerationFailed;
      Values.push_back(B.CreateCall(IndexOf, {MetadataAsValue::get(Ctx, Resource)}));
      continue;
    }

    if (ByVal) {
      // The local is made even if no copy is needed, because the kernel still takes a pointer for
      // this argument.
      Value *Local = B.CreateAlloca(PointeeTy, DL.getAllocaAddrSpace(), nullptr, Name);
      // The kernel may change or pass on this argument, so the entry fills the local with the
      // whole struct. This read is subject to the budget and fails for a struct with too many
      // members.
      if (!isReadOnlyUse(&A)) {
        Value *Whole = emitParameterLoad(B, "", PointeeTy, DL, DL.getTypeAllocSize(PointeeTy).getFixedSize(),
                                         {B.getInt32(0)}, Symbol);
        if (!Whole)
          return StatusCodeGenerationFailed;
        B.CreateStore(Whole, Local);
      } else {
        // The local stays uninitialised here. The argument is recorded with its symbol so that its
        // loads can become uniform reads, and the kernel's result depends on that replacement.
        Deferred.emplace_back(&A, Symbol);
      }
      // The entry now passes an ordinary pointer. The attribute also held the pointee type, so it
      // must be read before this point.
      Kernel.removeParamAttr(I, Attribute::ByVal);
      // Locals may live in another address space than the parameter's, which calls for an address
      // space cast.
      Values.push_back(B.CreatePointerBitCastOrAddrSpaceCast(Local, A.getType()));
      continue;
    }

    Value *Read = emitParameterLoad(B, Name, A.getType(), DL, 0, {B.getInt32(0)}, Symbol);
    if (!Read)
      return StatusCodeGenerationFailed;
    Values.push_back(Read);
  }
  CallInst *Call = B.CreateCall(Kernel.getFunctionType(), &Kernel, Values);
  // A call whose convention differs from the callee's is undefined behaviour in LLVM IR.
  Call->setCallingConv(Kernel.getCallingConv());
  B.CreateRetVoid();
  Entry = NewEntry;
  return 0;
}

} // namespace clcc

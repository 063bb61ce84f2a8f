//===- ShaderSymbols.cpp - Shader-metadata symbols and resources ----------===//
//
// The back end learns a kernel's data from the shader metadata: one "symbols"
// entry per object of the uniform buffer (kernel parameters, sampler
// initialisers, program-scope data, the built-in library's implicit
// uniforms), each with the container's description of its type, and the
// resource lists of images, attributes and samplers.
//
//===----------------------------------------------------------------------===//

#include "clcc/KernelCodeGen.h"

#include "clcc/OpenCLTypes.h"

#include "ShaderMDWriter.h"
#include "cmpbe_chunk.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DataLayout.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Operator.h"

#include <cstring>

using namespace llvm;

namespace clcc {

namespace {

/// A zero-filled record of the arena.
template <typename T> T *allocateRecord(SymbolArena &Arena, size_t Count = 1) {
  T *Records = Arena.Allocate<T>(Count);
  // The builders below set only some fields, so the rest must read as 0 or null whatever memory
  // the arena hands out.
  std::memset(static_cast<void *>(Records), 0, sizeof(T) * Count);
  return Records;
}

// Rounds the width up to the next code: 1 bit takes the 8-bit code and 24 bits would take the
// 32-bit one. Widths above 64 would end in the 64-bit code too; buildGeneric refuses such scalars
// before it asks.
cmpbe_chunk_TPGE_scalar_size scalarSizeCode(uint64_t Bits) {
  if (Bits <= 8)
    return CMPBE_TPGE_SCALAR_SIZE_8;
  if (Bits <= 16)
    return CMPBE_TPGE_SCALAR_SIZE_16;
  if (Bits <= 32)
    return CMPBE_TPGE_SCALAR_SIZE_32;
  return CMPBE_TPGE_SCALAR_SIZE_64;
}

// Several address spaces share a code: 4 is described as global like 1, and 999, where the
// built-in library's implicit uniforms live, as constant like 2. Numbers without a case, 0 among
// them, become private.
cmpbe_chunk_TPPO_address_space addressSpaceCode(unsigned AddressSpace) {
  switch (AddressSpace) {
  case 1:
  case 4:
    return CMPBE_TPPO_ADDRESS_SPACE_GLOBAL;
  case 2:
  case 999:
    return CMPBE_TPPO_ADDRESS_SPACE_CONSTANT;
  case 3:
    return CMPBE_TPPO_ADDRESS_SPACE_LOCAL;
  default:
    return CMPBE_TPPO_ADDRESS_SPACE_PRIVATE;
  }
}

/// The sampler-kind codes of the images, by OpenCL type kind 2 to 25
/// (read-only, write-only, read-write; image1d, image1d_buffer,
/// image1d_array, image2d, image2d_array, image2d_depth,
/// image2d_array_depth, image3d).
constexpr uint32_t ImageSamplerKinds[24] = {
    15, 16, 17, 18, 19, 69, 72, 20, // read-only
    21, 22, 23, 24, 25, 70, 73, 26, // write-only
    63, 68, 66, 64, 67, 71, 74, 65, // read-write
};
constexpr uint32_t SamplerSamplerKind = 14;

/// Types nest without bound through pointers to structs that hold arrays of
/// such pointers; descriptions deeper than this are refused.
constexpr unsigned MaxTypeDepth = 64;

// Declared ahead because the builders recurse into each other: buildType dispatches to buildStruct
// and buildPointer, which call it back for members and pointees.
int buildType(Type *Ty, const DataLayout &DL, cmpbe_chunk_TYPE &Desc, SymbolArena &Arena, unsigned Depth);

// Describes a scalar or a fixed vector as one record: <3 x float> gives the float code, the 32-bit
// size, vector size 3 and, with the usual vector alignment, a stride of 16. Integers are recorded
// as signed because LLVM integer types carry no signedness; i1 is the bool case. Other widths and
// types fail before a record is allocated.
int buildGeneric(Type *Ty, const DataLayout &DL, cmpbe_chunk_TYPE &Desc, SymbolArena &Arena) {
  Type *Scalar = Ty;
  unsigned Elements = 1;
  if (auto *Vector = dyn_cast<FixedVectorType>(Ty)) {
    Scalar = Vector->getElementType();
    Elements = Vector->getNumElements();
  } else if (isa<ScalableVectorType>(Ty)) {
    return StatusCodeGenerationFailed;
  }
  cmpbe_chunk_TPGE_scalar_type ScalarType;
  if (Scalar->isIntegerTy(1))
    ScalarType = CMPBE_TPGE_SCALAR_TYPE_BOOL;
  else if (Scalar->isIntegerTy(8) || Scalar->isIntegerTy(16) || Scalar->isIntegerTy(32) || Scalar->isIntegerTy(64))
    ScalarType = CMPBE_TPGE_SCALAR_TYPE_SINT;
  else if (Scalar->isHalfTy() || Scalar->isFloatTy() || Scalar->isDoubleTy())
    ScalarType = CMPBE_TPGE_SCALAR_TYPE_FLOAT;
  else
    return StatusCodeGenerationFailed;
  auto *Generic = allocateRecord<cmpbe_chunk_TPGE>(Arena);
  Generic->scalar_type = ScalarType;
  Generic->vector_size = static_cast<uint8_t>(Elements);
  Generic->scalar_size = scalarSizeCode(Scalar->getPrimitiveSizeInBits());
  Generic->precision = CMPBE_TPGE_PRECISION_UNKNOWN;
  Generic->stride = static_cast<uint32_t>(DL.getTypeAllocSize(Ty));
  Generic->aux_qualifier = static_cast<cmpbe_chunk_TPGE_aux_qualifier>(8);
  Generic->component = 0;
  Desc.tpge = Generic;
  return 0;
}

int buildPointer(PointerType *Ty, const DataLayout &DL, cmpbe_chunk_TYPE &Desc, SymbolArena &Arena,
                 unsigned Depth) {
  // An opaque pointer says nothing of what it points to: bytes.
  Type *Pointee = Ty->isOpaque() ? Type::getInt8Ty(Ty->getContext()) : Ty->getNonOpaquePointerElementType();
  if (Pointee->isFunctionTy())
    return StatusCodeGenerationFailed;
  unsigned Kind = getOpenCLTypeKind(Ty);
  // Images and samplers are pointers in the IR but are described by their sampler kind alone,
  // without address space or pointee. Kinds 2 to 25 index the table from 0: kind 5 reads entry 3,
  // which is 18, and kind 13 reads entry 11, which is 24.
  if (Kind >= 2 && Kind <= 26) {
    auto *Sampler = allocateRecord<cmpbe_chunk_TPSA>(Arena);
    Sampler->kind = Kind == 26 ? SamplerSamplerKind : ImageSamplerKinds[Kind - 2];
    Desc.tpsa = Sampler;
    return 0;
  }
  // The handle kinds below take the pointer width of address space 0, whatever space their own
  // pointer type has.
  cmpbe_chunk_TPGE_scalar_size HandleSize = scalarSizeCode(DL.getPointerSizeInBits(0));
  switch (Kind) {
  case 0:
    break;
  case 28:
    Desc.tppr = allocateRecord<cmpbe_chunk_TPPR>(Arena);
    Desc.tppr->scalar_size = HandleSize;
    return 0;
  case 29:
    Desc.tppw = allocateRecord<cmpbe_chunk_TPPW>(Arena);
    Desc.tppw->scalar_size = HandleSize;
    return 0;
  case 30:
    Desc.tpqu = allocateRecord<cmpbe_chunk_TPQU>(Arena);
    Desc.tpqu->scalar_size = HandleSize;
    return 0;
  default: // events and opaque structs of no OpenCL type
    return StatusCodeGenerationFailed;
  }
  auto *Pointer = allocateRecord<cmpbe_chunk_TPPO>(Arena);
  Pointer->scalar_size = scalarSizeCode(DL.getPointerSizeInBits(Ty->getAddressSpace()));
  Pointer->address_space = addressSpaceCode(Ty->getAddressSpace());
  Desc.tppo = Pointer;
  // The pointee's description lies inside this pointer record, so the recursion writes straight
  // into it. The extra level counts towards MaxTypeDepth.
  return buildType(Pointee, DL, Pointer->pointed_type, Arena, Depth + 1);
}

// Describes the members in order at the offsets the data layout gives them: { i8, i32 } yields
// offsets 0 and 4 and a stride of 8. An opaque struct has no body to lay out and is refused.
int buildStruct(StructType *Ty, const DataLayout &DL, cmpbe_chunk_TYPE &Desc, SymbolArena &Arena, unsigned Depth) {
  if (Ty->isOpaque())
    return StatusCodeGenerationFailed;
  const StructLayout *Layout = DL.getStructLayout(Ty);
  auto *Struct = allocateRecord<cmpbe_chunk_TPST>(Arena);
  Struct->stride = static_cast<uint32_t>(DL.getTypeAllocSize(Ty));
  Struct->nof_members = Ty->getNumElements();
  Struct->tpse = allocateRecord<cmpbe_chunk_TPSE>(Arena, Ty->getNumElements());
  Desc.tpst = Struct;
  for (unsigned I = 0, E = Ty->getNumElements(); I != E; ++I) {
    cmpbe_chunk_TPSE &Member = Struct->tpse[I];
    Member.offset = static_cast<uint32_t>(Layout->getElementOffset(I));
    Member.flags = static_cast<cmpbe_chunk_symbol_flags>(32);
    Type *Element = Ty->getElementType(I);
    // A pointer member is described as a byte pointer: its pointee may be
    // the struct itself.
    if (auto *Pointer = dyn_cast<PointerType>(Element))
      Element = Type::getInt8PtrTy(Ty->getContext(), Pointer->getAddressSpace());
    // The first member that fails ends the walk. Desc then already points at a partly filled
    // record, so only the status tells a complete description from a partial one.
    if (int Status = buildType(Element, DL, Member.type, Arena, Depth + 1))
      return Status;
  }
  return 0;
}

int buildType(Type *Ty, const DataLayout &DL, cmpbe_chunk_TYPE &Desc, SymbolArena &Arena, unsigned Depth) {
  // The outermost type has depth 0 and each array element, pointee or struct member adds 1, so
  // depth 64 is still described and 65 fails.
  if (Depth > MaxTypeDepth)
    return StatusCodeGenerationFailed;
  if (auto *Array = dyn_cast<ArrayType>(Ty)) {
    auto *Record = allocateRecord<cmpbe_chunk_TPAR>(Arena);
    Record->array_size = static_cast<uint32_t>(Array->getNumElements());
    Desc.tpar = Record;
    return buildType(Array->getElementType(), DL, Record->element_type, Arena, Depth + 1);
  }
  if (auto *Struct = dyn_cast<StructType>(Ty))
    return buildStruct(Struct, DL, Desc, Arena, Depth);
  if (auto *Pointer = dyn_cast<PointerType>(Ty))
    return buildPointer(Pointer, DL, Desc, Arena, Depth);
  return buildGeneric(Ty, DL, Desc, Arena);
}

} // namespace

int buildContainerType(Type *Ty, const DataLayout &DL, cmpbe_chunk_TYPE &Desc, SymbolArena &Arena) {
  return buildType(Ty, DL, Desc, Arena, 0);
}

MDNode *addSymbolEntry(ShaderMDWriter &Writer, StringRef Name, Type *Ty, const DataLayout &DL, bool HasInitializer,
                       Constant *Initializer, SymbolArena &Arena) {
  ShaderMDBuilder &Builder = Writer.addSymbol(Name);
  // An unsized type, such as an opaque struct, has no allocation size to ask for, so it is entered
  // with 0.
  Builder.setSize(Ty->isSized() ? DL.getTypeAllocSize(Ty).getFixedSize() : 0);
  uint32_t AddressSpace = SymbolUniform;
  if (isOpenCLImageType(Ty))
    AddressSpace = SymbolImage;
  else if (isSamplerType(Ty))
    AddressSpace = SymbolSampler;
  Builder.setAddressSpace(AddressSpace);
  if (HasInitializer && Initializer)
    Builder.setInitializer(Initializer);
  Builder.setAddress(~uint64_t(0));
  Builder.setSemantics(0);
  // A type the container cannot describe keeps what was filled; the
  // parameters that reach here were checked before.
  auto *Desc = allocateRecord<cmpbe_chunk_TYPE>(Arena);
  (void)buildContainerType(Ty, DL, *Desc, Arena);
  Builder.setType(Desc);
  return Builder.finish();
}

// Appends an entry of three operands: a node holding the name with the index joined on, the count,
// and a zero. Name "img" with Index 2 gives "img2".
MDNode *addResourceEntry(NamedMDNode &List, StringRef Name, uint32_t Index, uint32_t Count) {
  LLVMContext &Ctx = List.getParent()->getContext();
  Type *Int32 = Type::getInt32Ty(Ctx);
  Metadata *Operands[] = {
      MDNode::get(Ctx, MDString::get(Ctx, (Name + Twine(Index)).str())),
      ConstantAsMetadata::get(ConstantInt::get(Int32, Count)),
      ConstantAsMetadata::get(ConstantInt::get(Int32, 0)),
  };
  MDNode *Entry = MDNode::get(Ctx, Operands);
  List.addOperand(Entry);
  return Entry;
}

int lowerUniformGlobal(GlobalVariable &G, const DataLayout &DL, ShaderMDWriter &Writer, SymbolArena &Arena) {
  // Constant expressions that nothing uses any more would still count as users, so they go first;
  // a global left without users then gets no symbol entry.
  G.removeDeadConstantUsers();
  if (G.use_empty())
    return 0;
  MDNode *Symbol = addSymbolEntry(Writer, G.getName(), G.getValueType(), DL, false, nullptr, Arena);

  // Every read, found before anything changes; the loads through a cast
  // read their own type.
  SmallVector<LoadInst *, 8> Loads;
  SmallVector<Instruction *, 4> Casts;
  for (User *U : G.users()) {
    if (auto *Load = dyn_cast<LoadInst>(U)) {
      if (Load->getPointerOperand() != &G)
        return StatusCodeGenerationFailed;
      Loads.push_back(Load);
      continue;
    }
    // BitCastOperator matches both cast instructions and constant-expression casts. The loads
    // behind either are collected, but only the instructions go on the erase list; dead constant
    // casts are dropped by removeDeadConstantUsers at the end.
    if (isa<BitCastOperator>(U)) {
      for (User *CastUser : U->users()) {
        auto *Load = dyn_cast<LoadInst>(CastUser);
        if (!Load || Load->getPointerOperand() != U)
          return StatusCodeGenerationFailed;
        Loads.push_back(Load);
      }
      if (auto *Cast = dyn_cast<Instruction>(U))
        Casts.push_back(Cast);
      continue;
    }
    // Any other instruction on the global, such as a store, a GEP or a call, makes the lowering
    // fail.
    if (isa<Instruction>(U))
      return StatusCodeGenerationFailed;
  }

  Type *Int32 = Type::getInt32Ty(G.getContext());
  for (LoadInst *Load : Loads) {
    // The builder stands at the old load, so the new read takes its place in the instruction order
    // and precedes its uses.
    IRBuilder<> B(Load);
    Value *Read =
        emitParameterLoad(B, G.getName(), Load->getType(), DL, 0, {ConstantInt::get(Int32, 0)}, Symbol);
    if (!Read)
      return StatusCodeGenerationFailed;
    Load->replaceAllUsesWith(Read);
  }
  // Loads go before casts: a cast can be erased only when no load uses it as its pointer any more.
  for (LoadInst *Load : Loads)
    Load->eraseFromParent();
  for (Instruction *Cast : Casts)
    if (Cast->use_empty())
      Cast->eraseFromParent();
  G.removeDeadConstantUsers();
  return 0;
}

} // namespace clcc

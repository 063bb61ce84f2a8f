//===- OpenCLTypes.cpp - OpenCL type kinds and IR list helpers ------------===//

#include "clcc/OpenCLTypes.h"

#include "llvm/ADT/StringSwitch.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace clcc {

// Returns 0 for null, for anything but a typed pointer to a named opaque struct, and 1 for such a
// struct with an unlisted name. The image kinds form blocks: 2 to 9 read-only, 10 to 17
// write-only, 18 to 25 read-write. The predicates below test these ranges, so renumbering must
// keep them together.
unsigned getOpenCLTypeKind(const Type *Ty) {
  auto *Pointer = dyn_cast_or_null<PointerType>(Ty);
  if (!Pointer || Pointer->isOpaque())
    return 0;
  auto *Struct = dyn_cast<StructType>(Pointer->getNonOpaquePointerElementType());
  if (!Struct || !Struct->isOpaque() || Struct->isLiteral() || !Struct->hasName())
    return 0;

  // LLVM makes repeated names unique with a numeric suffix: cut the name at
  // its first "." after the "opencl." prefix.
  StringRef Name = Struct->getName();
  const StringRef Prefix = "opencl.";
  // The search starts after the prefix so that the prefix's own dot is not taken for a suffix.
  // "opencl.image2d_ro_t.3" is cut at index 19 and gives 5; "opencl_event_t.1" has no such prefix,
  // is searched from 0 and gives 27.
  const size_t Start = Name.startswith(Prefix) ? Prefix.size() : 0;
  Name = Name.take_front(std::min(Name.size(), Name.find('.', Start)));

  return StringSwitch<unsigned>(Name)
      .Case("opencl.image1d_ro_t", 2)
      .Case("opencl.image1d_buffer_ro_t", 3)
      .Case("opencl.image1d_array_ro_t", 4)
      .Case("opencl.image2d_ro_t", 5)
      .Case("opencl.image2d_array_ro_t", 6)
      .Case("opencl.image2d_depth_ro_t", 7)
      .Case("opencl.image2d_array_depth_ro_t", 8)
      .Case("opencl.image3d_ro_t", 9)
      .Case("opencl.image1d_wo_t", 10)
      .Case("opencl.image1d_buffer_wo_t", 11)
      .Case("opencl.image1d_array_wo_t", 12)
      .Case("opencl.image2d_wo_t", 13)
      .Case("opencl.image2d_array_wo_t", 14)
      .Case("opencl.image2d_depth_wo_t", 15)
      .Case("opencl.image2d_array_depth_wo_t", 16)
      .Case("opencl.image3d_wo_t", 17)
      .Case("opencl.image1d_rw_t", 18)
      .Case("opencl.image1d_buffer_rw_t", 19)
      .Case("opencl.image1d_array_rw_t", 20)
      .Case("opencl.image2d_rw_t", 21)
      .Case("opencl.image2d_array_rw_t", 22)
      .Case("opencl.image2d_depth_rw_t", 23)
      .Case("opencl.image2d_array_depth_rw_t", 24)
      .Case("opencl.image3d_rw_t", 25)
      .Case("opencl.sampler_t", 26)
      .Case("opencl_event_t", 27)
      .Case("opencl.pipe_t_ro", 28)
      .Case("opencl.pipe_t_wo", 29)
      .Case("opencl_queue_t", 30)
      .Default(1);
}

bool isOpenCLImageType(const Type *Ty) {
  unsigned Kind = getOpenCLTypeKind(Ty);
  return Kind >= 2 && Kind <= 25;
}

bool isReadOnlyImageType(const Type *Ty) {
  unsigned Kind = getOpenCLTypeKind(Ty);
  return Kind >= 2 && Kind <= 9;
}

bool isReadWriteImageType(const Type *Ty) {
  unsigned Kind = getOpenCLTypeKind(Ty);
  return Kind >= 18 && Kind <= 25;
}

bool isSamplerType(const Type *Ty) { return getOpenCLTypeKind(Ty) == 26; }

// Returns V unchanged when the target is not a fixed-length vector or V is already a vector. Only
// the element count comes from VecTy: a float with <4 x i32> becomes <4 x float>.
Value *splatToType(Value *V, Type *VecTy, Instruction *InsertBefore) {
  auto *Vector = dyn_cast<FixedVectorType>(VecTy);
  if (!Vector || V->getType()->isVectorTy())
    return V;
  LLVMContext &Ctx = V->getContext();
  auto *Undefined = UndefValue::get(FixedVectorType::get(V->getType(), Vector->getNumElements()));
  auto *Insert = InsertElementInst::Create(Undefined, V, ConstantInt::get(Type::getInt32Ty(Ctx), 0), "", InsertBefore);
  // An all-zero mask copies lane 0, the only lane that was filled, into every lane of the result.
  SmallVector<int, 16> Mask(Vector->getNumElements(), 0);
  return new ShuffleVectorInst(Insert, UndefValue::get(Insert->getType()), Mask, "", InsertBefore);
}

// Follows operand 0 through nested constant expressions, casts included, down to the base constant
// and returns it. Indices are appended last to first, outer expressions before inner ones, and
// each GEP's leading index (operand 1) is skipped. For base, 0, 1, 2 it appends 2, then 1.
Constant *collectConstantGEPIndices(Constant *C, SmallVectorImpl<Value *> &Indices) {
  while (auto *Expr = dyn_cast<ConstantExpr>(C)) {
    if (Expr->getOpcode() == Instruction::GetElementPtr)
      for (unsigned Operand = Expr->getNumOperands() - 1; Operand >= 2; --Operand)
        Indices.push_back(Expr->getOperand(Operand));
    C = Expr->getOperand(0);
  }
  return C;
}

// Only a node's first operand is looked at. A null or empty node, or a first operand that is not a
// value, gives null.
static const Value *functionOfNode(const MDNode *Node) {
  if (!Node || Node->getNumOperands() == 0)
    return nullptr;
  if (auto *AsValue = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0).get()))
    return AsValue->getValue();
  return nullptr;
}

bool isFunctionInNamedList(const Module &M, const Function *F, StringRef ListName) {
  const NamedMDNode *List = M.getNamedMetadata(ListName);
  if (!List)
    return false;
  for (const MDNode *Node : List->operands())
    if (functionOfNode(Node) == F)
      return true;
  return false;
}

void eraseNamedList(Module &M, StringRef ListName) {
  if (NamedMDNode *List = M.getNamedMetadata(ListName))
    M.eraseNamedMetadata(List);
}

// Adding a function that is already listed changes nothing; a missing list is created on the first
// addition.
void addFunctionToNamedList(Module &M, Function *F, StringRef ListName) {
  if (isFunctionInNamedList(M, F, ListName))
    return;
  M.getOrInsertNamedMetadata(ListName)->addOperand(MDNode::get(M.getContext(), ValueAsMetadata::get(F)));
}

// The old list has to go first, so that the new one holds this function as its single entry.
void setNamedListToFunction(Module &M, Function *F, StringRef ListName) {
  eraseNamedList(M, ListName);
  addFunctionToNamedList(M, F, ListName);
}

// The list must exist and have at least one node. The result is null when the first node does not
// hold a value.
Value *getFirstFunctionOfNamedList(const Module &M, StringRef ListName) {
  const NamedMDNode *List = M.getNamedMetadata(ListName);
  return const_cast<Value *>(functionOfNode(List->getOperand(0)));
}

} // namespace clcc

//===- OpenCLTypes.h - OpenCL type kinds and IR list helpers ----*- C++ -*-===//
//
// The front end gives the OpenCL opaque types (images, samplers, events,
// pipes, queues) struct names; the middle end recognises them by those names.
// Also small helpers on named metadata lists whose nodes each hold a function.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_OPENCLTYPES_H
#define CLCC_OPENCLTYPES_H

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

namespace llvm {
class Constant;
class Function;
class Instruction;
class Module;
class Type;
class Value;
class VectorType;
} // namespace llvm

namespace clcc {

/// 0: not a pointer to a named opaque struct; 1: any other opaque struct;
/// 2-9, 10-17, 18-25: read-only, write-only, read-write images (image1d,
/// image1d_buffer, image1d_array, image2d, image2d_array, image2d_depth,
/// image2d_array_depth, image3d); 26 sampler; 27 event; 28, 29 read and
/// write pipes; 30 queue.
unsigned getOpenCLTypeKind(const llvm::Type *Ty);
bool isOpenCLImageType(const llvm::Type *Ty);
bool isReadOnlyImageType(const llvm::Type *Ty);
bool isReadWriteImageType(const llvm::Type *Ty);
bool isSamplerType(const llvm::Type *Ty);

/// A scalar V broadcast to VecTy with instructions before InsertBefore; any
/// other V unchanged.
llvm::Value *splatToType(llvm::Value *V, llvm::Type *VecTy, llvm::Instruction *InsertBefore);

/// Walks constant expressions down their first operands, appending the
/// indices of each element-address expression from the last down to the
/// second; the first non-expression reached.
llvm::Constant *collectConstantGEPIndices(llvm::Constant *C, llvm::SmallVectorImpl<llvm::Value *> &Indices);

bool isFunctionInNamedList(const llvm::Module &M, const llvm::Function *F, llvm::StringRef ListName);
void eraseNamedList(llvm::Module &M, llvm::StringRef ListName);
void addFunctionToNamedList(llvm::Module &M, llvm::Function *F, llvm::StringRef ListName);
void setNamedListToFunction(llvm::Module &M, llvm::Function *F, llvm::StringRef ListName);
/// The value of operand 0 of the list's first node; the list must exist and
/// hold a node.
llvm::Value *getFirstFunctionOfNamedList(const llvm::Module &M, llvm::StringRef ListName);

} // namespace clcc

#endif // CLCC_OPENCLTYPES_H

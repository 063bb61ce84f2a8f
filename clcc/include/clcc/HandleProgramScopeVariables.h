//===- HandleProgramScopeVariables.h - Program-scope variable block -*- C++ -*-===//
//
// OpenCL C 2.0 programs may hold variables in the global address space at
// program scope. The runtime provides one block of storage for all of them:
// every such variable becomes a member of the structure "__bifl_psv_struct",
// reached through the external global "__bifl_psv_struct_ptr", and the
// block's initial contents are the initialiser of "__bifl_psv_const_init".
//
// When a global-space variable holds a pointer into the constant address
// space, the pass first promotes the module: every type that mentions the
// constant address space is rebuilt in the global one, and every global and
// function is recreated with the new types, so that a constant-space
// variable whose address is stored in the block lives in the block too.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_HANDLEPROGRAMSCOPEVARIABLES_H
#define CLCC_HANDLEPROGRAMSCOPEVARIABLES_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/Pass.h"

namespace llvm {
class FunctionType;
class GlobalVariable;
class PassRegistry;
class StructType;
class Type;
} // namespace llvm

namespace clcc {

/// Registers "HandleProgramScopeVariables" once per process; safe under
/// concurrent first calls.
void initializeHandleProgramScopeVariablesPass(llvm::PassRegistry &Registry);

/// Cache of the promotion's type rewrite: type to remapped type.
using ConstantPointerTypeMap = llvm::DenseMap<llvm::Type *, llvm::Type *>;

/// Whether T is, or reaches through pointee, array-element or member types,
/// a pointer into the constant address space. Self-referential structures
/// end the search.
bool containsConstantPointer(llvm::Type *T);

/// T with every pointer into the constant address space made a pointer into
/// the global one, at every depth. A structure that changes becomes a new
/// identified structure that takes over its name; one that refers to itself
/// refers to its new self. Sampler handles keep their type. Results are
/// cached in TypeMap.
llvm::Type *remapConstantPointerType(llvm::Type *T, ConstantPointerTypeMap &TypeMap);
llvm::FunctionType *remapFunctionType(llvm::FunctionType *FT, ConstantPointerTypeMap &TypeMap);

class HandleProgramScopeVariables : public llvm::ModulePass {
public:
  static char ID;

  HandleProgramScopeVariables();

  llvm::StringRef getPassName() const override {
    return "Replace global program scope variables with struct accesses";
  }
  /// True when the block was built.
  bool runOnModule(llvm::Module &M) override;

private:
  /// Gathers the block's members; false when there are none.
  bool collectVariables(llvm::Module &M, const llvm::SmallPtrSetImpl<llvm::GlobalVariable *> &Replaced);
  /// Builds the block and its two globals and points every use of a member
  /// variable into the block.
  void packVariables(llvm::Module &M);

  llvm::SmallVector<llvm::GlobalVariable *, 16> Variables;
  llvm::SmallVector<llvm::Type *, 16> MemberTypes;
  /// Index of each variable's member: padding members sit before members
  /// that ask for more than their type's alignment.
  llvm::SmallVector<unsigned, 16> MemberIndices;
  llvm::StructType *BlockType = nullptr;
};

} // namespace clcc

#endif // CLCC_HANDLEPROGRAMSCOPEVARIABLES_H

//===- KernelInfo.h - Kernels, their attributes and arguments ---*- C++ -*-===//
//
// What the compiler reads from a program module's kernel metadata: which
// functions are kernels ("opencl.kernels"), their work-group attributes, the
// description of each argument for clGetKernelArgInfo, and with which data
// types each image argument is read and written. Also the small demangler
// that splits a mangled built-in name into its plain name and one code per
// parameter.
//
// Every read checks the operand's presence and kind: a wrong operand reads
// as missing. Metadata can come from application IR.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_KERNELINFO_H
#define CLCC_KERNELINFO_H

#include "clcc_interface.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class Function;
class Instruction;
class MDNode;
class Module;
class NamedMDNode;
} // namespace llvm

namespace clcc {

class ClccCompiler;

/// A kernel's work-group attributes and attribute text.
struct ClccKernelAttributes {
  uint8_t HasReqdWorkGroupSize = 0;
  uint64_t ReqdWorkGroupSize[3] = {};
  uint8_t HasReqdWorkGroupSizeMultiple = 0;
  uint64_t ReqdWorkGroupSizeMultiple[3] = {};
  uint8_t HasWorkGroupSizeHint = 0;
  uint64_t WorkGroupSizeHint[3] = {};
  uint8_t HasThreadLimitHint = 0;
  uint32_t ThreadLimitHint = 0;
  std::string Text;
};

// Metadata access.
llvm::NamedMDNode *getKernelList(const llvm::Module &M);
/// 1 when a node of the module's "opencl.kernels" has F as operand 0.
unsigned isKernelFunction(const llvm::Function &F);
/// The function operand I of Node refers to; null when it refers to none.
llvm::Function *getKernelMDFunction(const llvm::MDNode *Node, unsigned I);
/// Operand I as an unsigned integer (all ones beyond 64 bits); false when
/// it is missing or not an integer constant.
bool getMDIntegerOperand(const llvm::MDNode *Node, unsigned I, uint64_t &Value);
/// Operand I as text; empty when missing or not a text.
llvm::StringRef getMDTextOperand(const llvm::MDNode *Node, unsigned I);
/// Whether operand I is a text.
bool isMDTextOperand(const llvm::MDNode *Node, unsigned I);
llvm::MDNode *getFunctionMetadata(const llvm::Function &F, llvm::StringRef Kind);
void setFunctionMetadata(llvm::Function &F, llvm::StringRef Kind, llvm::MDNode *Node);

/// Moves kernel metadata written as further operands {kind, operands...} of
/// the kernels' "opencl.kernels" nodes onto the kernel functions.
void attachKernelMetadataToFunctions(llvm::Module &M);
/// Replaces the first kernel node whose operand 0 refers to Old (with Old
/// null: whose operand 0 is no function) by one that refers to New.
void replaceKernelFunction(llvm::Module &M, llvm::Function *Old, llvm::Function *New);
/// Adds Value to the 64-bit counter held by operand 0 of the list's first
/// node; a node shared with another list is replaced, not changed.
void addToMetadataCounter(llvm::NamedMDNode &List, uint64_t Value);

// Kernel facts.
/// Fills the compiler's kernel table from the module. 0 or 58.
int extractKernelAttributes(ClccCompiler &Compiler);
/// Fills the compiler's image-usage table. 0.
int analyzeImageUsage(ClccCompiler &Compiler);
/// The description of one kernel argument; Info.valid tells whether found.
void getKernelArgInfo(ClccCompiler &Compiler, llvm::StringRef KernelName, uint32_t ArgIndex,
                      clcc_kernel_arg_info &Info);

// Demangling.
/// Parameter codes: 0 any other type, 1 unsigned integer, 2-9 image kinds.
struct ClccDemangledName {
  std::string Name;
  std::vector<int32_t> ParameterCodes;
};

/// One substitution candidate: the code it stands for.
using SubstitutionTable = llvm::SmallVector<int32_t, 8>;

bool demangleBuiltinName(llvm::StringRef Name, ClccDemangledName &Result);
bool demangleBuiltinName(const llvm::Function &F, ClccDemangledName &Result);
/// The callee of a direct built-in call, its name demangled into Result.
/// Null for anything else: an instruction other than a call (invokes
/// included), a call through a pointer or a cast, a name that does not
/// demangle.
llvm::Function *getBuiltinCallee(llvm::Instruction &I, ClccDemangledName &Result);
/// The code of the parameter at the start of Text, which is consumed. At
/// most a bounded depth of nested pointers is read; a deeper one consumes
/// nothing.
int32_t demangleParameterType(llvm::StringRef &Text, SubstitutionTable &Substitutions);
/// The number written by Text's leading digits, which are consumed; 0 when
/// there are none. Saturates instead of overflowing.
uint64_t consumeDecimal(llvm::StringRef &Text);

} // namespace clcc

#endif // CLCC_KERNELINFO_H

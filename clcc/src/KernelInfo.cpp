//===- KernelInfo.cpp - Kernels, their attributes and arguments -----------===//

#include "clcc/KernelInfo.h"

#include "clcc/BuildLog.h"
#include "clcc/ClccCompiler.h"
#include "clcc/ClccOptions.h"
#include "clcc/OpenCLTypes.h"

#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/StringSwitch.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"

#include <limits>

using namespace llvm;

namespace clcc {

//===----------------------------------------------------------------------===//
// Metadata access
//===----------------------------------------------------------------------===//

NamedMDNode *getKernelList(const Module &M) { return M.getNamedMetadata("opencl.kernels"); }

// Returns the function wrapped by operand I. A null node, an index past the end, an empty operand
// and a value that is not a function all give null, so callers may pass whatever they looked up
// without checking it first.
Function *getKernelMDFunction(const MDNode *Node, unsigned I) {
  if (!Node || I >= Node->getNumOperands())
    return nullptr;
  // An operand slot can be null, for instance after replaceKernelFunction has emptied it, hence
  // the null-tolerant cast.
  if (auto *AsValue = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(I).get()))
    return dyn_cast<Function>(AsValue->getValue());
  return nullptr;
}

// Answers 1 or 0 by scanning the kernel list and comparing operand 0 of each node with the address
// of F. A function that has no parent module, or whose module has no list, is not a kernel.
unsigned isKernelFunction(const Function &F) {
  const Module *M = F.getParent();
  const NamedMDNode *List = M ? getKernelList(*M) : nullptr;
  if (!List)
    return 0;
  for (const MDNode *Node : List->operands())
    if (getKernelMDFunction(Node, 0) == &F)
      return 1;
  return 0;
}

// Value is written only when the result is true, so a caller can preset a default and ignore the
// result, as addToMetadataCounter does.
bool getMDIntegerOperand(const MDNode *Node, unsigned I, uint64_t &Value) {
  if (!Node || I >= Node->getNumOperands())
    return false;
  auto *Constant = mdconst::dyn_extract_or_null<ConstantInt>(Node->getOperand(I));
  if (!Constant)
    return false;
  const APInt &Number = Constant->getValue();
  // getZExtValue accepts at most 64 active bits, so a larger number is clamped: an i128 holding
  // 2^64 has 65 active bits and reads as the uint64_t maximum. Narrow constants are zero-extended,
  // so an i32 -1 reads as 4294967295.
  Value = Number.getActiveBits() > 64 ? std::numeric_limits<uint64_t>::max() : Number.getZExtValue();
  return true;
}

// Tells a missing operand from an empty string, which getMDTextOperand alone cannot do because it
// returns an empty StringRef for both.
bool isMDTextOperand(const MDNode *Node, unsigned I) {
  return Node && I < Node->getNumOperands() && isa_and_nonnull<MDString>(Node->getOperand(I).get());
}

StringRef getMDTextOperand(const MDNode *Node, unsigned I) {
  if (!isMDTextOperand(Node, I))
    return StringRef();
  // The result points into the string owned by the LLVMContext, so it must not be used after the
  // context is gone.
  return cast<MDString>(Node->getOperand(I).get())->getString();
}

MDNode *getFunctionMetadata(const Function &F, StringRef Kind) { return F.getMetadata(Kind); }

void setFunctionMetadata(Function &F, StringRef Kind, MDNode *Node) { F.setMetadata(Kind, Node); }

// Moves the per-kernel items of "opencl.kernels" to where the readers below look, which is
// metadata attached to the function. An item !{!"reqd_work_group_size", i32 8, i32 4, i32 1}
// becomes an attachment of kind "reqd_work_group_size" holding !{i32 8, i32 4, i32 1}. The list
// itself is left as it was.
void attachKernelMetadataToFunctions(Module &M) {
  NamedMDNode *List = getKernelList(M);
  if (!List)
    return;
  for (MDNode *Kernel : List->operands()) {
    Function *F = getKernelMDFunction(Kernel, 0);
    if (!F)
      continue;
    // Operand 0 is the kernel function; the items start at 1.
    for (unsigned I = 1; I < Kernel->getNumOperands(); ++I) {
      auto *Item = dyn_cast_or_null<MDNode>(Kernel->getOperand(I).get());
      if (!Item || !isMDTextOperand(Item, 0))
        continue;
      SmallVector<Metadata *, 8> Operands(Item->op_begin() + 1, Item->op_end());
      // setMetadata replaces an attachment of the same kind, so when a kernel repeats an item the
      // last one wins. An item with nothing but its name still attaches an empty node.
      F->setMetadata(getMDTextOperand(Item, 0), MDNode::get(M.getContext(), Operands));
    }
  }
}

// Redirects the first matching list entry from Old to New and stops there. Passing null for New
// empties the function slot but keeps the kernel's other operands; a later call with null for Old
// finds such an entry and fills it again.
void replaceKernelFunction(Module &M, Function *Old, Function *New) {
  NamedMDNode *List = getKernelList(M);
  if (!List)
    return;
  for (unsigned I = 0; I < List->getNumOperands(); ++I) {
    MDNode *Node = List->getOperand(I);
    if (Node->getNumOperands() == 0)
      continue;
    Function *Current = getKernelMDFunction(Node, 0);
    // With Old set, only an entry naming exactly that function matches. With Old null, an entry
    // matches when its slot holds no function.
    if (Old ? Current != Old : Current != nullptr)
      continue;
    // The entry is rebuilt as a new node and swapped into the list, because a uniqued node may be
    // referenced from elsewhere and must not change under its other users.
    SmallVector<Metadata *, 8> Operands(Node->op_begin(), Node->op_end());
    Operands[0] = New ? ValueAsMetadata::get(New) : nullptr;
    List->setOperand(I, MDNode::get(M.getContext(), Operands));
    return;
  }
}

// Keeps a running 64-bit total in operand 0 of the list's first node. An empty list gets that node
// now, so adding 5 and then 3 leaves a single node holding 8.
void addToMetadataCounter(NamedMDNode &List, uint64_t Value) {
  Module *M = List.getParent();
  LLVMContext &Ctx = M->getContext();
  auto Counter = [&Ctx](uint64_t N) {
    return MDNode::get(Ctx, ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Ctx), N)));
  };
  if (List.getNumOperands() == 0) {
    List.addOperand(Counter(Value));
    return;
  }
  MDNode *First = List.getOperand(0);
  uint64_t Current = 0;
  // The result is ignored on purpose: if operand 0 is missing or is no integer, Current stays 0
  // and the total starts from Value.
  getMDIntegerOperand(First, 0, Current);
  // Uniqued nodes are shared: a node that heads another list too is replaced
  // in this list only.
  bool Shared = !First->isDistinct();
  for (const NamedMDNode &Other : M->named_metadata())
    if (&Other != &List && Other.getNumOperands() != 0 && Other.getOperand(0) == First)
      Shared = true;
  // A node without operands has no slot to overwrite, so it takes the rebuilding path too.
  // Operands after the counter are carried over unchanged.
  if (Shared || First->getNumOperands() == 0) {
    SmallVector<Metadata *, 4> Operands(First->op_begin(), First->op_end());
    Metadata *NewCounter = ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Ctx), Current + Value));
    if (Operands.empty())
      Operands.push_back(NewCounter);
    else
      Operands[0] = NewCounter;
    // MDNode::get returns a uniqued node, so later additions to this list come through here again.
    List.setOperand(0, MDNode::get(Ctx, Operands));
    return;
  }
  // Reached only for a distinct node that heads no other named list, so it can be updated in
  // place.
  First->replaceOperandWith(0, ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Ctx), Current + Value)));
}

//===----------------------------------------------------------------------===//
// Kernel attributes
//===----------------------------------------------------------------------===//

static void readSizeTriple(const Function &F, StringRef Kind, uint8_t &Present, uint64_t (&Size)[3]) {
  MDNode *Node = getFunctionMetadata(F, Kind);
  // Values are collected locally first, so a node with fewer than three integers leaves both
  // Present and Size untouched instead of half filled.
  uint64_t Values[3];
  if (!Node || !getMDIntegerOperand(Node, 0, Values[0]) || !getMDIntegerOperand(Node, 1, Values[1]) ||
      !getMDIntegerOperand(Node, 2, Values[2]))
    return;
  Present = 1;
  std::copy(std::begin(Values), std::end(Values), std::begin(Size));
}

// Fills the compiler's kernel table with one entry per listed kernel and returns 0, or 58 on
// failure. The attributes are read from the functions' own attachments, so items that exist only
// in the kernel list are seen only after attachKernelMetadataToFunctions has run.
int extractKernelAttributes(ClccCompiler &Compiler) {
  ClccOptions &Options = Compiler.getOptions();
  Module *M = Compiler.getModule();
  NamedMDNode *List = M ? getKernelList(*M) : nullptr;
  if (!List || List->getNumOperands() == 0) {
    // Having no kernels is an error only if binaries were asked for, through either the container
    // flags or the emit flags. Otherwise the message is logged and the build goes on.
    const bool WantsBinaries = (Options.containerFlags() & ContainerBinary) || Options.hasFlag(EmitBinary);
    if (WantsBinaries) {
      BuildLog::open(Options.diagnostics()) << "program contains no kernel information";
      Compiler.clearKernelTable();
      return 58;
    }
    BuildLog::openShared(Options.diagnostics()) << "program contains no kernel information";
    return 0;
  }

  for (const MDNode *Node : List->operands()) {
    // The reference is read directly rather than through getKernelMDFunction, which returns null
    // for both cases told apart here: an empty slot is skipped, while a slot holding something
    // other than a function fails the build.
    auto *Reference = Node->getNumOperands() ? dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0).get())
                                             : nullptr;
    if (!Reference)
      continue;
    auto *F = dyn_cast<Function>(Reference->getValue());
    if (!F) {
      BuildLog::open(Options.diagnostics()) << "program contains invalid kernel information";
      // Kernels listed before the bad entry have already been added, so the table is emptied
      // before failing.
      Compiler.clearKernelTable();
      return 58;
    }
    ClccKernelAttributes Attributes;
    readSizeTriple(*F, "reqd_work_group_size", Attributes.HasReqdWorkGroupSize, Attributes.ReqdWorkGroupSize);
    readSizeTriple(*F, "reqd_work_group_size_multiple", Attributes.HasReqdWorkGroupSizeMultiple,
                   Attributes.ReqdWorkGroupSizeMultiple);
    readSizeTriple(*F, "work_group_size_hint", Attributes.HasWorkGroupSizeHint, Attributes.WorkGroupSizeHint);
    uint64_t Limit;
    // Presence is recorded apart from the number, so a hint of 0 differs from no hint.
    if (getMDIntegerOperand(getFunctionMetadata(*F, "zov_thread_limit_hint"), 0, Limit)) {
      Attributes.HasThreadLimitHint = 1;
      Attributes.ThreadLimitHint = static_cast<uint32_t>(Limit);
    }
    if (MDNode *Text = getFunctionMetadata(*F, "kernel_attributes"))
      if (isMDTextOperand(Text, 0))
        Attributes.Text = getMDTextOperand(Text, 0).str();
    Compiler.addKernelEntry(F->getName(), Attributes);
  }
  return 0;
}

//===----------------------------------------------------------------------===//
// Argument description
//===----------------------------------------------------------------------===//

void getKernelArgInfo(ClccCompiler &Compiler, StringRef KernelName, uint32_t ArgIndex, clcc_kernel_arg_info &Info) {
  // valid is cleared first and set again only at the very end, so each early return reports
  // failure. The other fields are written only after all lookups have succeeded.
  Info.valid = 0;
  Module *M = Compiler.getModule();
  Function *F = M ? M->getFunction(KernelName) : nullptr;
  // A program loaded from binaries of generated kernels has only their
  // declarations.
  if (!F)
    if (Module *Arguments = Compiler.getArgumentModule())
      F = Arguments->getFunction(KernelName);
  if (!F)
    return;
  // The five nodes are parallel lists: operand ArgIndex of each one describes the same argument.
  MDNode *Names = getFunctionMetadata(*F, "kernel_arg_name");
  MDNode *Types = getFunctionMetadata(*F, "kernel_arg_type");
  MDNode *Access = getFunctionMetadata(*F, "kernel_arg_access_qual");
  MDNode *AddressSpaces = getFunctionMetadata(*F, "kernel_arg_addr_space");
  MDNode *Qualifiers = getFunctionMetadata(*F, "kernel_arg_type_qual");
  uint64_t AddressSpace;
  // These helpers accept null nodes and indexes past the end, so this one test covers a function
  // without argument metadata as well as an ArgIndex beyond the last argument.
  if (!isMDTextOperand(Names, ArgIndex) || !isMDTextOperand(Types, ArgIndex) || !isMDTextOperand(Access, ArgIndex) ||
      !getMDIntegerOperand(AddressSpaces, ArgIndex, AddressSpace) || !isMDTextOperand(Qualifiers, ArgIndex))
    return;

  // The texts are NUL-terminated: LLVM keeps metadata strings in a string
  // map, which terminates every key.
  StringRef Type = getMDTextOperand(Types, ArgIndex);
  // Both names are borrowed from the LLVMContext, not copied, so they are valid only as long as it
  // lives.
  Info.arg_name = getMDTextOperand(Names, ArgIndex).data();
  Info.type_name = Type.data();
  Info.access_qualifier = StringSwitch<uint32_t>(getMDTextOperand(Access, ArgIndex))
                              .Case("read_only", CLCC_ACCESS_READ_ONLY)
                              .Case("write_only", CLCC_ACCESS_WRITE_ONLY)
                              .Case("read_write", CLCC_ACCESS_READ_WRITE)
                              .Default(CLCC_ACCESS_NONE);
  Info.address_space = static_cast<uint32_t>(AddressSpace);

  // const, restrict and volatile count only for pointer arguments, while pipe counts for any type.
  // Type "int*" with "const volatile" sets two bits; type "float" with "const" sets none.
  const bool IsPointer = Type.endswith("*");
  uint64_t Bits = 0;
  SmallVector<StringRef, 4> Words;
  getMDTextOperand(Qualifiers, ArgIndex).split(Words, ' ', -1, /*KeepEmpty=*/true);
  for (StringRef Word : Words) {
    if (Word == "pipe")
      Bits |= CLCC_TYPE_QUALIFIER_PIPE;
    else if (IsPointer && Word == "const")
      Bits |= CLCC_TYPE_QUALIFIER_CONST;
    else if (IsPointer && Word == "restrict")
      Bits |= CLCC_TYPE_QUALIFIER_RESTRICT;
    else if (IsPointer && Word == "volatile")
      Bits |= CLCC_TYPE_QUALIFIER_VOLATILE;
  }
  Info.type_qualifier = Bits;
  Info.valid = 1;
}

//===----------------------------------------------------------------------===//
// Image usage
//===----------------------------------------------------------------------===//

static void markImageCall(clcc_image_usage &Usage, StringRef Name) {
  // The order of the tests does not matter for the signed and unsigned forms: "read_imageui" does
  // not contain "read_imagei", since a 'u' follows "image".
  if (Name.contains("read_imagei") || Name.contains("write_imagei"))
    Usage.signed_int_type = 1;
  else if (Name.contains("read_imageui") || Name.contains("write_imageui"))
    Usage.unsigned_int_type = 1;
  else if (Name.contains("read_imagef") || Name.contains("write_imagef"))
    Usage.float_type = 1;
  else if (Name.contains("read_imageh") || Name.contains("write_imageh"))
    Usage.half_type = 1;
}

// Finds out which element types each image argument of a kernel is read or written with. Starting
// from the argument, a worklist follows the value through calls, stores and loads until it reaches
// builtin calls, whose names decide the flags. Without a module there is nothing to do.
int analyzeImageUsage(ClccCompiler &Compiler) {
  Module *M = Compiler.getModule();
  if (!M)
    return 0;
  auto &Table = Compiler.getImageUsage();
  for (const char *KernelName : Compiler.getKernelList()) {
    Function *F = M->getFunction(KernelName);
    if (!F)
      continue;
    for (Argument &Arg : F->args()) {
      if (!isOpenCLImageType(Arg.getType()))
        continue;
      const uint32_t Index = Arg.getArgNo();
      // All builtins reached from this argument add their flags to the same entry, so an image
      // used in several ways has several flags set.
      clcc_image_usage &Usage = Table[KernelName][Index];
      // Every value is followed once: a program function that calls itself
      // with the image would otherwise be walked for ever.
      SmallVector<Value *, 16> Work{&Arg};
      SmallPtrSet<Value *, 16> Visited{&Arg};
      auto Push = [&](Value *V) {
        if (Visited.insert(V).second)
          Work.push_back(V);
      };
      while (!Work.empty()) {
        Value *V = Work.pop_back_val();
        for (User *U : V->users()) {
          if (auto *Call = dyn_cast<CallBase>(U)) {
            Function *Callee = Call->getCalledFunction();
            // An indirect call names no callee, so the value is not followed into it.
            if (!Callee)
              continue;
            ClccDemangledName Demangled;
            if (demangleBuiltinName(*Callee, Demangled)) {
              // A builtin ends this path; its name is all that is needed.
              markImageCall(Usage, Demangled.Name);
              continue;
            }
            // Otherwise the walk goes on with the matching parameter inside the callee. Both
            // counts bound the loop because a variadic call can pass more arguments than the
            // callee declares.
            for (unsigned Position = 0; Position < Call->arg_size() && Position < Callee->arg_size(); ++Position)
              if (Call->getArgOperand(Position) == V) {
                Push(Callee->getArg(Position));
                break;
              }
          } else if (auto *Store = dyn_cast<StoreInst>(U)) {
            // Storing the image makes the memory slot worth following, so that loads from it are
            // found. When V is the address being stored to, the store says nothing about the
            // image.
            if (Store->getValueOperand() == V)
              Push(Store->getPointerOperand());
          } else if (auto *Load = dyn_cast<LoadInst>(U)) {
            // Completes the path of unoptimized code: argument, stack slot, load, then for example
            // read_imagef, which sets float_type.
            Push(Load);
          }
        }
      }
    }
  }
  return 0;
}

} // namespace clcc

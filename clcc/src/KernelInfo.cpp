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

#include <cctype>
#include <limits>

using namespace llvm;

namespace clcc {

//===----------------------------------------------------------------------===//
// Metadata access
//===----------------------------------------------------------------------===//

NamedMDNode *getKernelList(const Module &M) { return M.getNamedMetadata("opencl.kernels"); }

Function *getKernelMDFunction(const MDNode *Node, unsigned I) {
  if (!Node || I >= Node->getNumOperands())
    return nullptr;
  if (auto *AsValue = dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(I).get()))
    return dyn_cast<Function>(AsValue->getValue());
  return nullptr;
}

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

bool getMDIntegerOperand(const MDNode *Node, unsigned I, uint64_t &Value) {
  if (!Node || I >= Node->getNumOperands())
    return false;
  auto *Constant = mdconst::dyn_extract_or_null<ConstantInt>(Node->getOperand(I));
  if (!Constant)
    return false;
  const APInt &Number = Constant->getValue();
  Value = Number.getActiveBits() > 64 ? std::numeric_limits<uint64_t>::max() : Number.getZExtValue();
  return true;
}

bool isMDTextOperand(const MDNode *Node, unsigned I) {
  return Node && I < Node->getNumOperands() && isa_and_nonnull<MDString>(Node->getOperand(I).get());
}

StringRef getMDTextOperand(const MDNode *Node, unsigned I) {
  if (!isMDTextOperand(Node, I))
    return StringRef();
  return cast<MDString>(Node->getOperand(I).get())->getString();
}

MDNode *getFunctionMetadata(const Function &F, StringRef Kind) { return F.getMetadata(Kind); }

void setFunctionMetadata(Function &F, StringRef Kind, MDNode *Node) { F.setMetadata(Kind, Node); }

void attachKernelMetadataToFunctions(Module &M) {
  NamedMDNode *List = getKernelList(M);
  if (!List)
    return;
  for (MDNode *Kernel : List->operands()) {
    Function *F = getKernelMDFunction(Kernel, 0);
    if (!F)
      continue;
    for (unsigned I = 1; I < Kernel->getNumOperands(); ++I) {
      auto *Item = dyn_cast_or_null<MDNode>(Kernel->getOperand(I).get());
      if (!Item || !isMDTextOperand(Item, 0))
        continue;
      SmallVector<Metadata *, 8> Operands(Item->op_begin() + 1, Item->op_end());
      F->setMetadata(getMDTextOperand(Item, 0), MDNode::get(M.getContext(), Operands));
    }
  }
}

void replaceKernelFunction(Module &M, Function *Old, Function *New) {
  NamedMDNode *List = getKernelList(M);
  if (!List)
    return;
  for (unsigned I = 0; I < List->getNumOperands(); ++I) {
    MDNode *Node = List->getOperand(I);
    if (Node->getNumOperands() == 0)
      continue;
    Function *Current = getKernelMDFunction(Node, 0);
    if (Old ? Current != Old : Current != nullptr)
      continue;
    SmallVector<Metadata *, 8> Operands(Node->op_begin(), Node->op_end());
    Operands[0] = New ? ValueAsMetadata::get(New) : nullptr;
    List->setOperand(I, MDNode::get(M.getContext(), Operands));
    return;
  }
}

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
  getMDIntegerOperand(First, 0, Current);
  // Uniqued nodes are shared: a node that heads another list too is replaced
  // in this list only.
  bool Shared = !First->isDistinct();
  for (const NamedMDNode &Other : M->named_metadata())
    if (&Other != &List && Other.getNumOperands() != 0 && Other.getOperand(0) == First)
      Shared = true;
  if (Shared || First->getNumOperands() == 0) {
    SmallVector<Metadata *, 4> Operands(First->op_begin(), First->op_end());
    Metadata *NewCounter = ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Ctx), Current + Value));
    if (Operands.empty())
      Operands.push_back(NewCounter);
    else
      Operands[0] = NewCounter;
    List.setOperand(0, MDNode::get(Ctx, Operands));
    return;
  }
  First->replaceOperandWith(0, ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Ctx), Current + Value)));
}

//===----------------------------------------------------------------------===//
// Kernel attributes
//===----------------------------------------------------------------------===//

static void readSizeTriple(const Function &F, StringRef Kind, uint8_t &Present, uint64_t (&Size)[3]) {
  MDNode *Node = getFunctionMetadata(F, Kind);
  uint64_t Values[3];
  if (!Node || !getMDIntegerOperand(Node, 0, Values[0]) || !getMDIntegerOperand(Node, 1, Values[1]) ||
      !getMDIntegerOperand(Node, 2, Values[2]))
    return;
  Present = 1;
  std::copy(std::begin(Values), std::end(Values), std::begin(Size));
}

int extractKernelAttributes(ClccCompiler &Compiler) {
  ClccOptions &Options = Compiler.getOptions();
  Module *M = Compiler.getModule();
  NamedMDNode *List = M ? getKernelList(*M) : nullptr;
  if (!List || List->getNumOperands() == 0) {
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
    auto *Reference = Node->getNumOperands() ? dyn_cast_or_null<ValueAsMetadata>(Node->getOperand(0).get())
                                             : nullptr;
    if (!Reference)
      continue;
    auto *F = dyn_cast<Function>(Reference->getValue());
    if (!F) {
      BuildLog::open(Options.diagnostics()) << "program contains invalid kernel information";
      Compiler.clearKernelTable();
      return 58;
    }
    ClccKernelAttributes Attributes;
    readSizeTriple(*F, "reqd_work_group_size", Attributes.HasReqdWorkGroupSize, Attributes.ReqdWorkGroupSize);
    readSizeTriple(*F, "reqd_work_group_size_multiple", Attributes.HasReqdWorkGroupSizeMultiple,
                   Attributes.ReqdWorkGroupSizeMultiple);
    readSizeTriple(*F, "work_group_size_hint", Attributes.HasWorkGroupSizeHint, Attributes.WorkGroupSizeHint);
    uint64_t Limit;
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
  Info.valid = 0;
  Module *M = Compiler.getModule();
  Function *F = M ? M->getFunction(KernelName) : nullptr;
  if (!F)
    return;
  MDNode *Names = getFunctionMetadata(*F, "kernel_arg_name");
  MDNode *Types = getFunctionMetadata(*F, "kernel_arg_type");
  MDNode *Access = getFunctionMetadata(*F, "kernel_arg_access_qual");
  MDNode *AddressSpaces = getFunctionMetadata(*F, "kernel_arg_addr_space");
  MDNode *Qualifiers = getFunctionMetadata(*F, "kernel_arg_type_qual");
  uint64_t AddressSpace;
  if (!isMDTextOperand(Names, ArgIndex) || !isMDTextOperand(Types, ArgIndex) || !isMDTextOperand(Access, ArgIndex) ||
      !getMDIntegerOperand(AddressSpaces, ArgIndex, AddressSpace) || !isMDTextOperand(Qualifiers, ArgIndex))
    return;

  // The texts are NUL-terminated: LLVM keeps metadata strings in a string
  // map, which terminates every key.
  StringRef Type = getMDTextOperand(Types, ArgIndex);
  Info.arg_name = getMDTextOperand(Names, ArgIndex).data();
  Info.type_name = Type.data();
  Info.access_qualifier = StringSwitch<uint32_t>(getMDTextOperand(Access, ArgIndex))
                              .Case("read_only", CLCC_ACCESS_READ_ONLY)
                              .Case("write_only", CLCC_ACCESS_WRITE_ONLY)
                              .Case("read_write", CLCC_ACCESS_READ_WRITE)
                              .Default(CLCC_ACCESS_NONE);
  Info.address_space = static_cast<uint32_t>(AddressSpace);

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
  if (Name.contains("read_imagei") || Name.contains("write_imagei"))
    Usage.signed_int_type = 1;
  else if (Name.contains("read_imageui") || Name.contains("write_imageui"))
    Usage.unsigned_int_type = 1;
  else if (Name.contains("read_imagef") || Name.contains("write_imagef"))
    Usage.float_type = 1;
  else if (Name.contains("read_imageh") || Name.contains("write_imageh"))
    Usage.half_type = 1;
}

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
            if (!Callee)
              continue;
            ClccDemangledName Demangled;
            if (demangleBuiltinName(*Callee, Demangled)) {
              markImageCall(Usage, Demangled.Name);
              continue;
            }
            for (unsigned Position = 0; Position < Call->arg_size() && Position < Callee->arg_size(); ++Position)
              if (Call->getArgOperand(Position) == V) {
                Push(Callee->getArg(Position));
                break;
              }
          } else if (auto *Store = dyn_cast<StoreInst>(U)) {
            if (Store->getValueOperand() == V)
              Push(Store->getPointerOperand());
          } else if (auto *Load = dyn_cast<LoadInst>(U)) {
            Push(Load);
          }
        }
      }
    }
  }
  return 0;
}

//===----------------------------------------------------------------------===//
// Demangling
//===----------------------------------------------------------------------===//

namespace {

/// Pointers nest this deep at most; OpenCL built-ins use two levels.
constexpr unsigned MaxTypeDepth = 32;

int32_t imageCode(StringRef Name) {
  return StringSwitch<int32_t>(Name)
      .Cases("ocl_image1d_ro", "ocl_image1d_wo", "ocl_image1d_rw", 2)
      .Cases("ocl_image1d_array_ro", "ocl_image1d_array_wo", "ocl_image1d_array_rw", 3)
      .Cases("ocl_image1d_buffer_ro", "ocl_image1d_buffer_wo", "ocl_image1d_buffer_rw", 4)
      .Cases("ocl_image2d_ro", "ocl_image2d_wo", "ocl_image2d_rw", 5)
      .Cases("ocl_image2d_array_ro", "ocl_image2d_array_wo", "ocl_image2d_array_rw", 6)
      .Cases("ocl_image2d_depth_ro", "ocl_image2d_depth_wo", "ocl_image2d_depth_rw", 7)
      .Cases("ocl_image2d_array_depth_ro", "ocl_image2d_array_depth_wo", "ocl_image2d_array_depth_rw", 8)
      .Cases("ocl_image3d_ro", "ocl_image3d_wo", "ocl_image3d_rw", 9)
      .Default(0);
}

bool isBuiltinTypeLetter(char C) { return StringRef("vwbcahstijlmxynofdegz").contains(C); }

/// Reads a length and that many characters, at most what remains.
StringRef consumeName(StringRef &Text) {
  uint64_t Length = consumeDecimal(Text);
  StringRef Name = Text.take_front(std::min<uint64_t>(Length, Text.size()));
  Text = Text.drop_front(Name.size());
  return Name;
}

/// -1 when the depth limit was reached (nothing more is read).
int32_t parseType(StringRef &Text, SubstitutionTable &Subs, unsigned Depth) {
  if (Text.empty())
    return 0;
  if (Depth > MaxTypeDepth)
    return -1;
  const char C = Text.front();

  if (C >= '0' && C <= '9') {
    int32_t Code = imageCode(consumeName(Text));
    Subs.push_back(Code);
    return Code;
  }
  if (C == 'h' || C == 'j' || C == 'm' || C == 't' || C == 'y') {
    Text = Text.drop_front();
    return 1;
  }
  if (isBuiltinTypeLetter(C)) {
    Text = Text.drop_front();
    return 0;
  }
  if (Text.startswith("Dh")) {
    Text = Text.drop_front(2);
    return 0;
  }
  if (Text.startswith("Dv")) {
    Text = Text.drop_front(2);
    consumeDecimal(Text);
    if (Text.startswith("_"))
      Text = Text.drop_front();
    int32_t Code = parseType(Text, Subs, Depth + 1);
    if (Code < 0)
      return Code;
    Subs.push_back(Code);
    return Code;
  }
  if (C == 'P') {
    Text = Text.drop_front();
    bool Qualified = false;
    while (Text.startswith("U")) {
      Text = Text.drop_front();
      consumeName(Text);
      Qualified = true;
    }
    for (char Qualifier : {'r', 'V', 'K'})
      if (Text.startswith(StringRef(&Qualifier, 1))) {
        Text = Text.drop_front();
        Qualified = true;
      }
    int32_t Pointee = parseType(Text, Subs, Depth + 1);
    if (Pointee < 0)
      return Pointee;
    if (Qualified)
      Subs.push_back(Pointee);
    Subs.push_back(Pointee);
    return 0;
  }
  if (C == 'S') {
    StringRef Rest = Text.drop_front();
    uint64_t SeqId = 0;
    bool HasSeqId = false;
    while (!Rest.empty() && Rest.front() != '_' && std::isalnum(static_cast<unsigned char>(Rest.front()))) {
      char Digit = Rest.front();
      unsigned Value = std::isdigit(static_cast<unsigned char>(Digit)) ? Digit - '0'
                       : (Digit >= 'A' && Digit <= 'Z')                 ? Digit - 'A' + 10
                                                                        : 36;
      if (Value >= 36)
        break;
      SeqId = std::min<uint64_t>(SeqId * 36 + Value, std::numeric_limits<uint32_t>::max());
      HasSeqId = true;
      Rest = Rest.drop_front();
    }
    if (Rest.startswith("_")) {
      Text = Rest.drop_front();
      uint64_t Candidate = HasSeqId ? SeqId + 1 : 0;
      // A reference to a candidate that does not exist reads as any type.
      return Candidate < Subs.size() ? Subs[Candidate] : 0;
    }
    Text = Text.drop_front();
    return 0;
  }
  if (C == '.') {
    Text = Text.drop_front();
    while (!Text.empty() && std::isdigit(static_cast<unsigned char>(Text.front())))
      Text = Text.drop_front();
    return 0;
  }
  Text = Text.drop_front();
  return 0;
}

} // namespace

uint64_t consumeDecimal(StringRef &Text) {
  uint64_t Value = 0;
  while (!Text.empty() && Text.front() >= '0' && Text.front() <= '9') {
    unsigned Digit = Text.front() - '0';
    Value = Value > (std::numeric_limits<uint64_t>::max() - Digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                         : Value * 10 + Digit;
    Text = Text.drop_front();
  }
  return Value;
}

int32_t demangleParameterType(StringRef &Text, SubstitutionTable &Substitutions) {
  StringRef Start = Text;
  int32_t Code = parseType(Text, Substitutions, 0);
  if (Code < 0) {
    Text = Start;
    return 0;
  }
  return Code;
}

bool demangleBuiltinName(StringRef Name, ClccDemangledName &Result) {
  if (Name.startswith("_Z")) {
    StringRef Text = Name.drop_front(2);
    if (Text.startswith("L"))
      Text = Text.drop_front();
    ClccDemangledName Attempt;
    Attempt.Name = consumeName(Text).str();
    SubstitutionTable Subs;
    bool Failed = false;
    while (!Text.empty()) {
      const size_t Before = Text.size();
      int32_t Code = demangleParameterType(Text, Subs);
      if (Text.size() == Before) {
        Failed = true;
        break;
      }
      Attempt.ParameterCodes.push_back(Code);
    }
    if (!Failed) {
      Result = std::move(Attempt);
      return true;
    }
  }
  if (Name.startswith("__")) {
    Result.Name = Name.str();
    Result.ParameterCodes.clear();
    return true;
  }
  return false;
}

bool demangleBuiltinName(const Function &F, ClccDemangledName &Result) {
  return demangleBuiltinName(F.getName(), Result);
}

Function *getBuiltinCallee(Instruction &I, ClccDemangledName &Result) {
  auto *Call = dyn_cast<CallInst>(&I);
  if (!Call)
    return nullptr;
  // A cast around the callee (a prototype mismatch) makes the called
  // operand something other than the function.
  auto *Callee = dyn_cast<Function>(Call->getCalledOperand());
  return Callee && demangleBuiltinName(*Callee, Result) ? Callee : nullptr;
}

} // namespace clcc

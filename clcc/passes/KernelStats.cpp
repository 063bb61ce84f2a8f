//===- KernelStats.cpp - Per-function statistics report -------------------===//

#include "clcc/KernelStats.h"

#include "clcc/BuildLog.h"
#include "clcc/KernelInfo.h"

#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/PostDominators.h"
#include "llvm/Analysis/ValueTracking.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Metadata.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/FileSystem.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace llvm {
// The registration macros at the end of the file define this function in namespace llvm, so it has
// to be declared there first.
void initializeKernelStatsPassPass(PassRegistry &Registry);
} // namespace llvm

namespace clcc {

char KernelStatsPass::ID = 0;

void initializeKernelStatsPass(PassRegistry &Registry) { initializeKernelStatsPassPass(Registry); }

// Both public constructors delegate here, so creating the pass in either way registers it and its
// required analyses. The registration body runs once per process, which makes repeated
// construction harmless.
KernelStatsPass::KernelStatsPass() : FunctionPass(ID) { initializeKernelStatsPass(*PassRegistry::getPassRegistry()); }

// With an empty name no stream is opened and no report is started; functions are still counted,
// but no record is written.
KernelStatsPass::KernelStatsPass(BuildLogDiagnosticConsumer *Log, StringRef FileName) : KernelStatsPass() {
  this->Log = Log;
  if (FileName.empty())
    return;
  std::error_code Error;
  // Append mode keeps what the file already holds, so a second run adds another complete array
  // after the first.
  auto File = std::make_unique<raw_fd_ostream>(FileName, Error, sys::fs::OF_Append | sys::fs::OF_Text);
  // A report that cannot be written leaves the build as it is.
  if (Error)
    return;
  // OwnedReport holds the stream's lifetime, while Report is the pointer that all writing code
  // uses, whether or not the pass owns the stream.
  OwnedReport = std::move(File);
  Report = OwnedReport.get();
  startReport();
}

KernelStatsPass::KernelStatsPass(BuildLogDiagnosticConsumer *Log, raw_ostream &Stream) : KernelStatsPass() {
  this->Log = Log;
  Report = &Stream;
  startReport();
}

// Closes the array opened by startReport. The records between the brackets come from writeRecord,
// so the report is complete only once the pass is destroyed.
KernelStatsPass::~KernelStatsPass() {
  if (!Report)
    return;
  *Report << "\n]\n";
  // Flushing here brings out any write error while it can still be cleared below; text left in the
  // buffer would fail only inside the stream's own destructor.
  Report->flush();
  // A write error must not end the process when the stream closes.
  if (OwnedReport)
    OwnedReport->clear_error();
}

void KernelStatsPass::startReport() {
  // On the file before any pass runs, so that a build that goes wrong later
  // still leaves the report's start.
  *Report << "[\n";
  Report->flush();
}

void KernelStatsPass::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<LoopInfoWrapperPass>();
  AU.addRequired<PostDominatorTreeWrapperPass>();
  AU.setPreservesAll();
}

// Clears what is counted per function. Warned and FirstRecord are left alone because they span the
// whole report: one warning, and one record without a leading comma.
void KernelStatsPass::reset() {
  ScalarOps = VectorOps = IntToFp = FpToInt = BasicBlocks = InsertElements = ExtractElements = ShuffleVectors =
      Loops = MaxLoopDepth = 0;
  Loads.clear();
  Stores.clear();
  Calls.clear();
  Bifls.clear();
  ArithTypes.clear();
  OperationTypes.clear();
  Access.clear();
}

static std::string typeText(const Type *Ty) {
  std::string Text;
  raw_string_ostream OS(Text);
  Ty->print(OS);
  return OS.str();
}

// Gives 0 for pointers, vectors of pointers and aggregates, so those loads and stores share the
// "0" bucket. A <4 x i32> gives 128, and a scalable vector gives its minimum size.
static uint64_t sizeInBits(const Type *Ty) {
  if (Ty->isPointerTy() || Ty->isAggregateType() || Ty->isPtrOrPtrVectorTy())
    return 0;
  return Ty->getPrimitiveSizeInBits().getKnownMinSize();
}

// Traces a pointer back to the arguments it may be based on and records the access for each one.
// PostDominators and Entry must already belong to the current function.
void KernelStatsPass::markAccess(const Value *Pointer, const Instruction &At, bool Write) {
  SmallVector<const Value *, 4> Objects;
  // A lookup limit of 0 means no limit. A pointer that passes through a select or phi can yield
  // several objects, and each argument among them gets the flag.
  getUnderlyingObjects(Pointer, Objects, /*LI=*/nullptr, /*MaxLookup=*/0);
  // A block that post-dominates the entry block lies on every path from entry to exit, so its
  // access counts as certain. An access under an if without an else counts only as possible.
  const bool Always = PostDominators->dominates(At.getParent(), Entry);
  for (const Value *Object : Objects) {
    auto *Arg = dyn_cast<Argument>(Object);
    if (!Arg || Arg->getParent() != At.getFunction())
      continue;
    // Flags accumulate over the function, so one argument can hold both the certain and the
    // possible form; writeArguments prints the certain one.
    Access[Arg] |= Write ? (Always ? WrittenAlways : WrittenMaybe) : (Always ? ReadAlways : ReadMaybe);
  }
}

static void countLoop(const Loop &L, uint32_t &Count, uint32_t &MaxDepth) {
  ++Count;
  // The depth of an outermost loop is 1, so one loop nested in another gives a count of 2 and a
  // maximum depth of 2.
  MaxDepth = std::max(MaxDepth, L.getLoopDepth());
  for (const Loop *Inner : L)
    countLoop(*Inner, Count, MaxDepth);
}

bool KernelStatsPass::runOnFunction(Function &F) {
  if (F.isDeclaration())
    return false;
  // The pass object is reused for each function, so counters and flags must be cleared before
  // anything is counted.
  reset();
  PostDominators = &getAnalysis<PostDominatorTreeWrapperPass>().getPostDomTree();
  Entry = &F.getEntryBlock();

  for (BasicBlock &Block : F) {
    ++BasicBlocks;
    for (Instruction &I : Block) {
      // Stores and returns are listed under the type of the value they handle, because the
      // instructions themselves have type void. Storing an i32 counts as "store i32", while a
      // return without a value stays "ret void".
      Type *CountedType = I.getType();
      if (auto *Ret = dyn_cast<ReturnInst>(&I)) {
        if (Value *Returned = Ret->getReturnValue())
          CountedType = Returned->getType();
      } else if (auto *Store = dyn_cast<StoreInst>(&I)) {
        CountedType = Store->getValueOperand()->getType();
      }
      ++OperationTypes[{I.getOpcode(), typeText(CountedType)}];

      if (isa<BinaryOperator>(I)) {
        ++(I.getType()->isVectorTy() ? VectorOps : ScalarOps);
        ++ArithTypes[typeText(I.getType())];
        continue;
      }
      switch (I.getOpcode()) {
      case Instruction::FPToUI:
      case Instruction::FPToSI:
        ++FpToInt;
        break;
      case Instruction::UIToFP:
      case Instruction::SIToFP:
        ++IntToFp;
        break;
      case Instruction::InsertElement:
        ++InsertElements;
        break;
      case Instruction::ExtractElement:
        ++ExtractElements;
        break;
      case Instruction::ShuffleVector:
        ++ShuffleVectors;
        break;
      case Instruction::Load: {
        auto &Load = cast<LoadInst>(I);
        ++Loads[sizeInBits(Load.getType())];
        markAccess(Load.getPointerOperand(), I, /*Write=*/false);
        break;
      }
      case Instruction::Store: {
        auto &Store = cast<StoreInst>(I);
        ++Stores[sizeInBits(Store.getValueOperand()->getType())];
        markAccess(Store.getPointerOperand(), I, /*Write=*/true);
        break;
      }
      case Instruction::Alloca:
        // In unoptimized IR a pointer argument is often stored to a stack slot and reloaded. The
        // trace in markAccess stops at that load, so the argument's accesses can be missed.
        if (Report && !Warned && Log) {
          BuildLog::openShared(*Log) << "Kernel statistics is possibly collected on an unoptimized IR.\n"
                                     << "This may cause inaccuracy in an argument access type computation.";
          Warned = true;
        }
        break;
      case Instruction::Call: {
        auto &Call = cast<CallInst>(I);
        Function *Callee = Call.getCalledFunction();
        // Indirect calls have no known callee. They still count in OperationTypes, but not in
        // Calls or Bifls, and mark no argument.
        if (!Callee)
          break;
        ClccDemangledName Demangled;
        auto &Table = demangleBuiltinName(*Callee, Demangled) ? Bifls : Calls;
        // This local Entry hides the member of the same name; markAccess below still uses the
        // member, the function's entry block.
        auto &Entry = Table[Callee->getName().str()];
        Entry.first = Callee;
        ++Entry.second;
        // Both bounds are needed: a variadic call can pass more arguments than the callee
        // declares, and those extras have no parameter to inspect.
        for (unsigned Index = 0; Index < Callee->arg_size() && Index < Call.arg_size(); ++Index) {
          // The callee's body is not examined. A pointer parameter counts as written unless it is
          // marked readonly, and a non-pointer parameter counts as read.
          const bool Reads = !Callee->getArg(Index)->getType()->isPointerTy() ||
                             Callee->hasParamAttribute(Index, Attribute::ReadOnly);
          markAccess(Call.getArgOperand(Index), I, !Reads);
        }
        break;
      }
      default:
        break;
      }
    }
  }

  // LoopInfo iterates over top-level loops only; countLoop descends into the nested ones.
  for (const Loop *L : getAnalysis<LoopInfoWrapperPass>().getLoopInfo())
    countLoop(*L, Loops, MaxLoopDepth);

  // Must come after the counting and before the next reset, since the record is built from this
  // function's counters and still calls markAccess.
  if (Report)
    writeRecord(F);
  return false;
}

void KernelStatsPass::writeArguments(Function &F) {
  raw_ostream &OS = *Report;
  const bool Kernel = isKernelFunction(F);
  if (Kernel)
    for (Argument &Arg : F.args()) {
      // Pointer arguments were marked through loads, stores and calls. A scalar used in
      // arithmetic, such as a count in an add, is seen only through its users here.
      if (Arg.getType()->isPointerTy())
        continue;
      for (const User *U : Arg.users())
        if (auto *I = dyn_cast<Instruction>(U))
          for (const Value *Operand : I->operands())
            markAccess(Operand, *I, /*Write=*/false);
    }

  OS << "[";
  bool First = true;
  for (Argument &Arg : F.args()) {
    OS << (First ? "" : ",") << "\n{\"name\": \"" << Arg.getName() << "\", \"llvm_type\": \""
       << typeText(Arg.getType()) << "\"";
    First = false;
    if (Kernel) {
      const unsigned Index = Arg.getArgNo();
      uint64_t AddressSpace;
      // The kernel_arg_* nodes hold one operand per argument in order, so the argument number is
      // the index. A member is left out when its operand is not there.
      if (getMDIntegerOperand(F.getMetadata("kernel_arg_addr_space"), Index, AddressSpace))
        OS << ",\n\"addr_space\": " << AddressSpace;
      for (auto Member : {std::make_pair("access_qual", "kernel_arg_access_qual"),
                          std::make_pair("cl_type", "kernel_arg_type"),
                          std::make_pair("access_type_qual", "kernel_arg_type_qual")}) {
        MDNode *Node = F.getMetadata(Member.second);
        if (isMDTextOperand(Node, Index))
          OS << ",\n\"" << Member.first << "\": \"" << getMDTextOperand(Node, Index) << "\"";
      }
      const unsigned Flags = Access.lookup(&Arg);
      if (Flags) {
        OS << ",\n\"access type\": \"";
        // The letters are written with trailing spaces: a certain write plus a possible read gives
        // "W MR ". An argument without flags gets no "access type" member at all.
        if (Flags & WrittenAlways)
          OS << "W ";
        else if (Flags & WrittenMaybe)
          OS << "MW ";
        if (Flags & ReadAlways)
          OS << "R ";
        else if (Flags & ReadMaybe)
          OS << "MR ";
        OS << "\"\n";
      }
    }
    OS << "\n}";
  }
  OS << "]";
}

void KernelStatsPass::writeRecord(Function &F) {
  raw_ostream &OS = *Report;
  // The separator goes before each record except the first, so the closing bracket never follows a
  // comma.
  if (!FirstRecord)
    OS << ",\n";
  FirstRecord = false;

  // Each helper begins with a comma, so it can only be used after the record's first members are
  // written.
  auto Number = [&OS](const char *Key, uint64_t Value) { OS << ",\n\"" << Key << "\": " << Value; };
  auto Sizes = [&OS](const char *Key, const std::map<uint64_t, uint32_t> &Table) {
    OS << ",\n\"" << Key << "\": {\n";
    bool First = true;
    for (const auto &Entry : Table) {
      OS << (First ? "" : ",\n") << "\"" << Entry.first << "\": " << Entry.second;
      First = false;
    }
    OS << "}";
  };

  OS << "{\n\"name\": \"" << F.getName() << "\",\n\"type\": \"" << typeText(F.getType()) << "\"";
  Number("scalar_ops", ScalarOps);
  Number("vector_ops", VectorOps);
  Number("int_to_fp", IntToFp);
  Number("fp_to_int", FpToInt);
  // The bool is widened to an integer and appears as 1 or 0.
  Number("is_kernel", isKernelFunction(F));
  Number("basic_blocks", BasicBlocks);
  Number("insert_elements", InsertElements);
  Number("extract_elements", ExtractElements);
  Number("shuffle_vectors", ShuffleVectors);
  Number("loops", Loops);
  Number("max_loop_depth", MaxLoopDepth);
  OS << ",\n\"arguments\": ";
  writeArguments(F);
  Sizes("loads", Loads);
  Sizes("stores", Stores);

  OS << ",\n\"calls\": [\n";
  bool First = true;
  for (const auto &Entry : Calls) {
    OS << (First ? "" : ",\n") << "{\"name\": \"" << Entry.first << "\",\n\"type\": \""
       << typeText(Entry.second.first->getType()) << "\",\n\"count\": " << Entry.second.second << "}";
    First = false;
  }
  OS << "]";
  OS << ",\n\"bifls\": [\n";
  First = true;
  for (const auto &Entry : Bifls) {
    ClccDemangledName Demangled;
    // The table keeps only the function and its count, so the name is demangled again for output.
    demangleBuiltinName(Entry.first, Demangled);
    OS << (First ? "" : ",\n") << "{\"mangled_name\": \"" << Entry.first << "\",\n\"unmangled_name\": \""
       << Demangled.Name << "\",\n\"llvm_type\": \"" << typeText(Entry.second.first->getType())
       << "\",\n\"count\": " << Entry.second.second << "}";
    First = false;
  }
  OS << "]";

  OS << ",\n\"arith_types\": {\n";
  First = true;
  for (const auto &Entry : ArithTypes) {
    OS << (First ? "" : ",\n") << "\"" << Entry.first << "\": " << Entry.second;
    First = false;
  }
  OS << "}";
  OS << ",\n\"operation_types\": {\n";
  First = true;
  for (const auto &Entry : OperationTypes) {
    OS << (First ? "" : ",\n") << "\"" << Instruction::getOpcodeName(Entry.first.first) << " "
       << Entry.first.second << "\": " << Entry.second;
    First = false;
  }
  OS << "}";
  OS << "\n}";
}

} // namespace clcc

using clcc::KernelStatsPass;

// The last two arguments say that the pass looks at more than the control flow graph and that it
// is an analysis.
INITIALIZE_PASS_BEGIN(KernelStatsPass, "kernelstats", "OpenCL kernel statistics", false, true)
INITIALIZE_PASS_DEPENDENCY(LoopInfoWrapperPass)
INITIALIZE_PASS_DEPENDENCY(PostDominatorTreeWrapperPass)
INITIALIZE_PASS_END(KernelStatsPass, "kernelstats", "OpenCL kernel statistics", false, true)

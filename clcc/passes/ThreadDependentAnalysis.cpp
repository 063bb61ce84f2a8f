//===- ThreadDependentAnalysis.cpp - Work-item dependence -----------------===//
//
// The call graph's components are visited callees first, so a function's
// callees have their dimensions when the function is tested. A call of an id
// function counts where its argument is a constant dimension; an atomic
// built-in's declaration depends on every dimension, and so does each of its
// callers.
//
//===----------------------------------------------------------------------===//

#include "clcc/ThreadDependentAnalysis.h"

#include "llvm/ADT/SCCIterator.h"
#include "llvm/ADT/StringSet.h"
#include "llvm/Analysis/CallGraph.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Module.h"
#include "llvm/InitializePasses.h"
#include "llvm/PassRegistry.h"
#include "llvm/Support/raw_ostream.h"

#include <vector>

using namespace llvm;

namespace clcc {

namespace workitem {

namespace {

// One row holds the three spellings of a work-item function. The row's position in Rows is also
// the position of its four-bit group in a Descriptor, so the order here must match the Row
// enumerators used as indices.
struct RowNames {
  const char *Mangled;
  const char *Plain;
  const char *Internal;
  bool TakesDimension;
};

// Rows without a dimension argument come before LocalId, which is where dependsOnDimension starts
// its scan. A new row without a dimension placed after LocalId would be read as one that depends
// on dimension 0.
const RowNames Rows[NumRows] = {
    {"_Z12get_work_dimv", "get_work_dim", "bif.wd", false},
    {"_Z15zov_get_core_idv", "zov_get_core_id", "bif.aci", false},
    {"_Z19__get_printf_bufferv", "__get_printf_buffer", "bif.pbuf", false},
    {"_Z12get_local_idj", "get_local_id", "bif.lid", true},
    {"_Z13get_global_idj", "get_global_id", "bif.gid", true},
    {"_Z14get_local_sizej", "get_local_size", "bif.lsz", true},
    {"_Z15get_global_sizej", "get_global_size", "bif.gsz", true},
    {"_Z17get_global_offsetj", "get_global_offset", "bif.goffs", true},
    {"_Z12get_group_idj", "get_group_id", "bif.grpid", true},
    {"_Z14get_num_groupsj", "get_num_groups", "bif.ng", true},
    {"_Z20__get_first_local_idj", "__get_first_local_id", "bif.fli", true},
};

/// The mangled names of the 32-bit atomic built-ins on pointers to volatile
/// global (1) or local (3) memory: "_Z", the length of the function name,
/// the name, "PU3AS", the address space, "V" and the parameter letters.
std::vector<std::string> makeAtomicNames() {
  // Forms with fewer than three parameter lists leave the remaining slots null through aggregate
  // initialization, and the loop below skips those.
  struct Operation {
    const char *Name;
    const char *Parameters[3]; // the type letters of each form; unused slots null
  };
  const Operation Operations[] = {
      {"add", {"ii", "jj"}},  {"sub", {"ii", "jj"}}, {"min", {"ii", "jj"}}, {"max", {"ii", "jj"}},
      {"and", {"ii", "jj"}},  {"or", {"ii", "jj"}},  {"xor", {"ii", "jj"}}, {"inc", {"i", "j"}},
      {"dec", {"i", "j"}},    {"xchg", {"ii", "jj", "ff"}},                 {"cmpxchg", {"iii", "jjj"}},
  };
  std::vector<std::string> Names;
  for (StringRef Spelling : {"atom_", "atomic_"})
    for (const Operation &Op : Operations)
      for (char AddressSpace : {'1', '3'})
        for (const char *Parameters : Op.Parameters) {
          if (!Parameters)
            continue;
          const std::string Function = (Spelling + Op.Name).str();
          // For "atomic_add" on global memory with signed operands the length is 10, which gives
          // "_Z10atomic_addPU3AS1Vii".
          Names.push_back("_Z" + std::to_string(Function.size()) + Function + "PU3AS" + AddressSpace + "V" +
                          Parameters);
        }
  return Names;
}

const std::vector<std::string> &atomicNames() {
  // Built at the first call and never changed afterwards, so the ArrayRef handed out by
  // getAtomicNames stays valid.
  static const std::vector<std::string> Names = makeAtomicNames();
  return Names;
}

const StringSet<> &atomicNameSet() {
  static const StringSet<> Set = [] {
    StringSet<> Result;
    for (const std::string &Name : atomicNames())
      Result.insert(Name);
    return Result;
  }();
  return Set;
}

} // namespace

bool isIdName(StringRef Name) {
  for (Row R : {LocalId, GlobalId})
    if (Name == Rows[R].Mangled || Name == Rows[R].Plain || Name == Rows[R].Internal)
      return true;
  return false;
}

// The prefix test rejects unmangled names before the set is built or searched.
bool isAtomicName(StringRef Name) { return Name.startswith("_Z") && atomicNameSet().count(Name); }

ArrayRef<std::string> getAtomicNames() { return atomicNames(); }

// Sets one bit at 4 * row + slot. get_global_id(1) is in row 4 and gives bit 17. Only the mangled
// spelling is matched, and a callee without a row, such as an atomic, gives 0.
Descriptor getDescriptor(const CallBase &Call, const Function &Callee) {
  const StringRef Name = Callee.getName();
  for (unsigned R = 0; R != NumRows; ++R) {
    if (Name != Rows[R].Mangled)
      continue;
    if (!Rows[R].TakesDimension)
      return Descriptor(1) << (4 * R);
    // Slot 3 stands for an argument that is missing, not constant or out of range.
    // dependsOnDimension never tests that slot, because it accepts only values below
    // NumDimensions.
    unsigned Slot = 3;
    if (Call.arg_size() != 0)
      if (const auto *Dim = dyn_cast<ConstantInt>(Call.getArgOperand(0)))
        if (Dim->getValue().getActiveBits() <= 64 && Dim->getZExtValue() < NumDimensions)
          Slot = unsigned(Dim->getZExtValue());
    return Descriptor(1) << (4 * R + Slot);
  }
  return 0;
}

bool dependsOnDimension(Descriptor D, unsigned Dim) {
  if (Dim >= NumDimensions)
    return false;
  for (unsigned R = LocalId; R != NumRows; ++R)
    if (D >> (4 * R + Dim) & 1)
      return true;
  return false;
}

} // namespace workitem

// The pass manager identifies the pass by the address of ID; its value has no meaning.
char ThreadDependentAnalysis::ID = 0;

ThreadDependentAnalysis::ThreadDependentAnalysis() : ModulePass(ID) {
  llvm::initializeThreadDependentAnalysisPass(*PassRegistry::getPassRegistry());
}

void ThreadDependentAnalysis::getAnalysisUsage(AnalysisUsage &AU) const {
  AU.addRequired<CallGraphWrapperPass>();
  // The module is only read, so every other analysis stays valid.
  AU.setPreservesAll();
}

// Bit Dim is set when F depends on that dimension. Functions without a dependence have no entry
// and give 0.
unsigned ThreadDependentAnalysis::getDimensionMask(const Function *F) const {
  auto Found = Masks.find(F);
  return Found == Masks.end() ? 0 : Found->second;
}

bool ThreadDependentAnalysis::dependsOnDimension(const Function &F, unsigned Dim) const {
  if (workitem::isAtomicName(F.getName()))
    return true;
  // An id function's dependence is decided at each call, by its argument.
  if (workitem::isIdName(F.getName()))
    return false;
  for (const Instruction &I : instructions(F)) {
    const auto *Call = dyn_cast<CallBase>(&I);
    if (!Call)
      continue;
    // A call through a pointer has no Function as its operand and adds no dependence.
    const auto *Callee = dyn_cast<Function>(Call->getCalledOperand());
    if (!Callee || Callee->getName().startswith("llvm."))
      continue;
    // This carries dependence up the call graph. It relies on callees being visited first: an
    // atomic declaration already has all its bits here, and so does a function that calls one.
    if (getDimensionMask(Callee) >> Dim & 1)
      return true;
    const StringRef Name = Callee->getName();
    if ((workitem::isIdName(Name) || workitem::isAtomicName(Name)) &&
        workitem::dependsOnDimension(workitem::getDescriptor(*Call, *Callee), Dim))
      return true;
  }
  return false;
}

bool ThreadDependentAnalysis::runOnModule(Module &M) {
  // Results of an earlier module are dropped, since their keys point to functions of that module.
  Masks.clear();
  CallGraph &Graph = getAnalysis<CallGraphWrapperPass>().getCallGraph();
  for (scc_iterator<CallGraph *> SCC = scc_begin(&Graph); !SCC.isAtEnd(); ++SCC) {
    // The first function of each component stands for it; the external
    // node has none.
    const Function *F = (*SCC).front()->getFunction();
    if (!F || F->getName().startswith("llvm."))
      continue;
    // Each dimension is tested on its own, and an entry is created only once a test succeeds.
    for (unsigned Dim = 0; Dim != workitem::NumDimensions; ++Dim)
      if (dependsOnDimension(*F, Dim))
        Masks[F] |= 1u << Dim;
  }
  return false;
}

// Prints one line per dependent function, for example "  foo: 0 2", in module order rather than in
// the order of the map.
void ThreadDependentAnalysis::print(raw_ostream &OS, const Module *M) const {
  if (!M)
    return;
  for (const Function &F : *M) {
    const unsigned Mask = getDimensionMask(&F);
    if (!Mask)
      continue;
    OS << "  " << F.getName() << ":";
    for (unsigned Dim = 0; Dim != workitem::NumDimensions; ++Dim)
      if (Mask >> Dim & 1)
        OS << ' ' << Dim;
    OS << '\n';
  }
}

} // namespace clcc

using clcc::ThreadDependentAnalysis;
// The macros define the initialize function that the constructor calls. The two flags say that the
// pass looks at more than the CFG and that it is an analysis.
INITIALIZE_PASS_BEGIN(ThreadDependentAnalysis, "analyze-thread-dependent", "Analyze thread-dependent instructions",
                      false, true)
INITIALIZE_PASS_DEPENDENCY(CallGraphWrapperPass)
INITIALIZE_PASS_END(ThreadDependentAnalysis, "analyze-thread-dependent", "Analyze thread-dependent instructions",
                    false, true)

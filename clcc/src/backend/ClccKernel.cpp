//===- ClccKernel.cpp - Compiled kernels and their binaries ---------------===//

#include "clcc/ClccKernel.h"

#include "clcc/ClccCompiler.h"
#include "clcc/ClccStatus.h"
#include "clcc/KernelInfo.h"

#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

#include <algorithm>
#include <cstring>

using namespace llvm;

namespace clcc {

// Holds the compiled binaries of one kernel and answers, per launch, which binary to use and with
// what launch description. Variants enter through addBinaryVariant, which makes the newest one the
// main one; getInfo and selectVariant fail until that has happened, and both hand their choice to
// fill. Separately, a binary takes its static statistics from module metadata into Counts, and
// statisticsText prints them. The fixup applier at the end is one setting shared by the whole
// process.
ClccBinaryInfo::ClccBinaryInfo(StringRef Name, const clcc_binary_desc &Desc, StringRef VariantTag)
    : Name(Name.str()), VariantTag(VariantTag.str()), Desc(Desc) {}

std::unique_ptr<ClccBinaryInfo> ClccBinaryInfo::create(StringRef Name, const uint8_t *Bytes, uint32_t Size) {
  std::unique_ptr<uint8_t[]> Copy(new uint8_t[Size]);
  // An empty binary skips the copy, so Bytes is not read when Size is 0.
  if (Size)
    std::memcpy(Copy.get(), Bytes, Size);
  clcc_binary_desc Desc{Size, Copy.get(), nullptr, nullptr};
  std::unique_ptr<ClccBinaryInfo> Binary(new ClccBinaryInfo(Name, Desc, ""));
  // Desc already points into this buffer. Moving the unique_ptr leaves the heap block where it is,
  // so that pointer stays valid as long as the object owns OwnBytes.
  Binary->OwnBytes = std::move(Copy);
  return Binary;
}

ClccBinaryInfo::~ClccBinaryInfo() {
  // The callback runs only when both it and an owner are set; a descriptor lacking either is
  // simply dropped.
  if (Desc.release && Desc.owner)
    Desc.release(Desc.owner);
}

bool ClccBinaryInfo::acceptsLaunch(uint64_t, const clcc_launch_desc &) const { return true; }

clcc_launch_desc ClccBinaryInfo::adjustLaunch(uint64_t, const clcc_launch_desc &Launch) const { return Launch; }

// Fails on a null node, too few operands or a non-integer operand. In the last case Out may be
// partly written, so callers use it only after success. Values are cut to 32 bits.
static bool readCounts(const MDNode *Node, unsigned Needed, uint32_t *Out) {
  if (!Node || Node->getNumOperands() < Needed)
    return false;
  for (unsigned I = 0; I < Needed; ++I) {
    uint64_t Value;
    if (!getMDIntegerOperand(Node, I, Value))
      return false;
    Out[I] = static_cast<uint32_t>(Value);
  }
  return true;
}

// Counts is three rows of three, for A, L and T: index 3 * row + column, where the columns are
// emitted, shortest path and longest path. The longest path of L is thus Counts[5].
void ClccBinaryInfo::readStaticStatistics(const Module &M) {
  const NamedMDNode *List = M.getNamedMetadata("sarvoth.static.alt.cycle.count");
  if (!List || List->getNumOperands() == 0)
    return;
  const MDNode *Node = List->getOperand(0);
  auto Operand = [Node](unsigned I) {
    return I < Node->getNumOperands() ? dyn_cast_or_null<MDNode>(Node->getOperand(I).get()) : nullptr;
  };
  uint32_t Emitted[6];
  // Without all six values nothing is stored, and the earlier statistics stay as they were.
  if (!readCounts(Operand(1), 6, Emitted))
    return;
  Counts[0] = float(Emitted[0]);
  Counts[3] = float(Emitted[1]);
  Counts[6] = float(Emitted[2]);
  WorkRegisters = Emitted[3];
  Spilling = Emitted[4];
  UniformRegisters = Emitted[5];

  uint32_t Path[3];
  // -1 marks a path count as unknown; it stays wherever the optional operands below are missing or
  // unreadable.
  for (unsigned I : {1u, 2u, 4u, 5u, 7u, 8u})
    Counts[I] = -1;
  if (Node->getNumOperands() >= 3 && readCounts(Operand(2), 3, Path)) {
    Counts[1] = float(Path[0]);
    Counts[4] = float(Path[1]);
    Counts[7] = float(Path[2]);
  }
  if (Node->getNumOperands() >= 4 && readCounts(Operand(3), 3, Path)) {
    Counts[2] = float(Path[0]);
    Counts[5] = float(Path[1]);
    Counts[8] = float(Path[2]);
  }
}

// Names every unit that reaches the maximum: A=2, L=3, T=3 gives Bound 3 and "L/T". A negative A
// counts as 0 and is never named. Exact float comparison works because Bound is a copy of one of
// the inputs.
std::string boundUnitsText(float A, float L, float T, float &Bound) {
  Bound = std::max({std::max(A, 0.0f), L, T});
  std::string Units;
  auto Add = [&Units](const char *Letter) {
    if (!Units.empty())
      Units += '/';
    Units += Letter;
  };
  if (A >= 0 && A == Bound)
    Add("A");
  if (L == Bound)
    Add("L");
  if (T == Bound)
    Add("T");
  return Units;
}

void ClccBinaryInfo::statisticsText(raw_ostream &OS) const {
  OS << "\nEntry point: " << Name << "\n";
  OS << WorkRegisters << " work registers used";
  if (Spilling)
    OS << " with spilling";
  OS << ", " << UniformRegisters << " uniform registers used\n\n";
  OS << "Tuples:                                   A / L / T / Overall\n";
  OS << format("Number of tuples emitted:                %3g + %3g + %3g = %3g\n", Counts[0], Counts[3], Counts[6],
               Counts[0] + Counts[3] + Counts[6]);
  auto PathLine = [&OS](float A, float L, float T) {
    float Bound;
    std::string Units = boundUnitsText(A, L, T, Bound);
    OS << format("%3g / %3g / %3g = %3g", A, L, T, Bound) << " (" << Units << " bound)\n";
  };
  if (Counts[1] != -1) {
    OS << "Number of tuples for shortest code path: ";
    PathLine(Counts[1], Counts[4], Counts[7]);
  } else {
    OS << "Number of tuples for shortest code path unknown (the shader contains printf calls)\n";
  }
  // An unknown shortest path decides this message too; the loop message appears only when the
  // shortest path is known and the longest is not.
  if (Counts[1] == -1)
    OS << "Number of tuples for longest code path unknown (the shader contains printf calls)\n";
  else if (Counts[2] != -1) {
    OS << "Number of tuples for longest code path:  ";
    PathLine(Counts[2], Counts[5], Counts[8]);
  } else {
    OS << "Number of tuples for longest code path unknown (the shader contains loops)\n";
  }
  OS << "Note: The tuple counts do not include possible stalls due to cache misses.\n";
}

std::unique_ptr<ClccKernel> ClccKernel::create(ClccCompiler &Compiler, StringRef Name, StringRef Attributes) {
  if (Compiler.getLanguage() != 1)
    return nullptr;
  return std::unique_ptr<ClccKernel>(new ClccKernel(Compiler, Name, Attributes));
}

ClccKernel::~ClccKernel() = default;

// Tags are unique within a kernel: a repeated one returns null, changes nothing, and leaves Desc
// without a ClccBinaryInfo to release it.
ClccBinaryInfo *ClccKernel::addBinaryVariant(StringRef BinaryName, const clcc_binary_desc &Desc, StringRef Tag) {
  for (const std::unique_ptr<ClccBinaryInfo> &Binary : Binaries)
    if (Binary->getVariantTag() == Tag)
      return nullptr;
  Binaries.push_back(std::make_unique<ClccBinaryInfo>(BinaryName, Desc, Tag));
  Current = Main = Binaries.back().get();
  return Current;
}

void ClccKernel::fill(const ClccBinaryInfo &Binary, uint64_t ContextWord, const clcc_launch_desc &Launch,
                      clcc_kernel_info &Info) const {
  Info.binary = Binary.getDescriptor();
  Info.launch = Binary.adjustLaunch(ContextWord, Launch);
}

int ClccKernel::getInfo(uint64_t ContextWord, const clcc_launch_desc &Launch, clcc_kernel_info &Info) const {
  if (!Main)
    return StatusOutOfHostMemory;
  fill(*Main, ContextWord, Launch, Info);
  return 0;
}

// A launch with any nonzero global offset gets Main. Otherwise the earliest added other variant
// that accepts the launch wins: after adding "a" then "b", Main is "b", yet "a" is chosen if it
// accepts. Info is untouched on failure.
int ClccKernel::selectVariant(uint64_t ContextWord, const clcc_launch_desc &Launch, clcc_kernel_info &Info) const {
  if (!Main)
    return StatusOutOfHostMemory;
  const ClccBinaryInfo *Chosen = Main;
  const bool HasOffset = Launch.global_offset[0] || Launch.global_offset[1] || Launch.global_offset[2];
  if (!HasOffset)
    for (const std::unique_ptr<ClccBinaryInfo> &Binary : Binaries)
      if (Binary.get() != Main && Binary->acceptsLaunch(ContextWord, Launch)) {
        Chosen = Binary.get();
        break;
      }
  fill(*Chosen, ContextWord, Launch, Info);
  return 0;
}

// The product is taken modulo 2^32.
uint32_t getWorkGroupVolume(uint32_t X, uint32_t Y, uint32_t Z) { return X * Y * Z; }

static FixupApplier CurrentApplier = clccApplyFixups;

FixupApplier getFixupApplier() { return CurrentApplier; }

// Null restores the default, so getFixupApplier never returns null.
void setFixupApplier(FixupApplier Applier) { CurrentApplier = Applier ? Applier : clccApplyFixups; }

} // namespace clcc

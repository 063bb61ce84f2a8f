//===- ISALookupBench.cpp - Per-instruction table lookups -----------------===//
//
// Later stages ask the instruction-set tables once or more per instruction.
// Over every opcode, shuffled: the available form and the operand shape,
// against reading the target flags and definition count of LLVM 14's AMDGPU
// descriptors (the floor of a GPU back end's table lookup); role indices,
// role words, modifier validation and the encoding round trip are reported
// per call.
//
//===----------------------------------------------------------------------===//

#include "vesk_bench_ratio.h"

#include "MCTargetDesc/SarvothInstEncoding.h"
#include "MCTargetDesc/SarvothMCTargetDesc.h"
#include "SarvothISAInfo.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothTargetMachine.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetOptions.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

// Times single lookups in the instruction-set tables by walking a list of opcodes in each
// benchmark iteration. The lists are built before the timed loop, and the item count is iterations
// times list length, so the reported rate is per lookup and not per walk. The benchmarks share one
// target machine, built on first use by sarvoth(). Only the first two Sarvoth lookups are paired
// with the AMDGPU descriptor read in main; the others appear there in no ratio.
extern "C" void LLVMInitializeAMDGPUTargetInfo();
// The MC layer is enough here: the peer benchmark reads an MCInstrInfo and creates no AMDGPU
// target machine.
extern "C" void LLVMInitializeAMDGPUTargetMC();

using namespace llvm;

namespace {

// Returns each number from 0 to Count - 1 exactly once, in a mixed order, so that a walk does not
// touch table rows one after the other.
std::vector<unsigned> shuffled(unsigned Count) {
  std::vector<unsigned> Out(Count);
  for (unsigned I = 0; I < Count; ++I)
    Out[I] = I;
  // The fixed seed gives equal counts the same order, so benchmarks over the full opcode range
  // visit it in the same sequence and repeated runs stay comparable.
  std::shuffle(Out.begin(), Out.end(), std::mt19937(7));
  return Out;
}

// The target machine whose core the tables answer for.
TargetMachine &sarvoth() {
  // Built once, on the first call, and kept until the process exits, so references taken from the
  // machine stay valid in every benchmark. Registration has to come before createTargetMachine,
  // which returns null for a target without a registered constructor.
  static std::unique_ptr<TargetMachine> TM = [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTarget();
    LLVMInitializeSarvothTargetMC();
    return std::unique_ptr<TargetMachine>(getTheSarvothTarget().createTargetMachine(
        "sarvoth", "tWOx", "", TargetOptions(), None, None, CodeGenOpt::Default));
  }();
  return *TM;
}

void BM_SarvothAvailableOpcode(benchmark::State &State) {
  const MCSubtargetInfo &STI = *sarvoth().getMCSubtargetInfo();
  // The list starts at 0, so LLVM's target-independent opcodes, such as PHI and COPY, are looked
  // up as well.
  std::vector<unsigned> Opcodes = shuffled(Sarvoth::INSTRUCTION_LIST_END);
  for (auto _ : State)
    for (unsigned Opc : Opcodes)
      benchmark::DoNotOptimize(Sarvoth::getAvailableOpcode(Opc, STI));
  // For example, 100 iterations over 2,000 opcodes count as 200,000 items.
  State.SetItemsProcessed(State.iterations() * Opcodes.size());
}
BENCHMARK(BM_SarvothAvailableOpcode);

void BM_SarvothOperandShape(benchmark::State &State) {
  // Called only for its effect: the target is registered and the machine built before timing
  // starts.
  sarvoth();
  SarvothISAInfo &ISA = getSarvothISAInfo();
  std::vector<unsigned> Opcodes = shuffled(Sarvoth::INSTRUCTION_LIST_END);
  for (auto _ : State)
    for (unsigned Opc : Opcodes)
      benchmark::DoNotOptimize(ISA.getOperandShape(Opc));
  State.SetItemsProcessed(State.iterations() * Opcodes.size());
}
BENCHMARK(BM_SarvothOperandShape);

void BM_AMDGPUDescriptorFlags(benchmark::State &State) {
  LLVMInitializeAMDGPUTargetInfo();
  LLVMInitializeAMDGPUTargetMC();
  std::string Error;
  // Finds the target by its triple, which works only after the registration above.
  const Target *T = TargetRegistry::lookupTarget("amdgcn-amd-amdhsa", Error);
  std::unique_ptr<MCInstrInfo> MII(T->createMCInstrInfo());
  // As many opcodes as ours, so both runs walk tables of like size.
  std::vector<unsigned> Opcodes = shuffled(std::min<unsigned>(MII->getNumOpcodes(), Sarvoth::INSTRUCTION_LIST_END));
  for (auto _ : State)
    for (unsigned Opc : Opcodes) {
      // The index is in range because the list was cut to the smaller of the two opcode counts.
      const MCInstrDesc &Desc = MII->get(Opc);
      // Adding the two fields makes one value that depends on both, so the compiler can drop
      // neither read.
      benchmark::DoNotOptimize(Desc.TSFlags + Desc.getNumDefs());
    }
  State.SetItemsProcessed(State.iterations() * Opcodes.size());
}
BENCHMARK(BM_AMDGPUDescriptorFlags);

void BM_SarvothIndexOfRole(benchmark::State &State) {
  sarvoth();
  std::vector<unsigned> Opcodes = shuffled(Sarvoth::INSTRUCTION_LIST_END);
  const MCInstrInfo &MII = *sarvoth().getMCInstrInfo();
  for (auto _ : State)
    for (unsigned Opc : Opcodes)
      benchmark::DoNotOptimize(OperandRoleIterator::indexOfRole(MII.get(Opc), OperandRole::DstMod));
  State.SetItemsProcessed(State.iterations() * Opcodes.size());
}
BENCHMARK(BM_SarvothIndexOfRole);

void BM_SarvothEncodeModifiers(benchmark::State &State) {
  sarvoth();
  std::vector<unsigned> Opcodes = shuffled(Sarvoth::INSTRUCTION_LIST_END);
  const uint16_t Ids[] = {68, 120, 147}; // clamp_0_1, neg, round_up: accepted by some roles
  for (auto _ : State)
    for (unsigned Opc : Opcodes) {
      // Cleared for each opcode, so no bits carry over from the one before.
      uint64_t Word = 0;
      benchmark::DoNotOptimize(
          Sarvoth::encodeModifiers(Sarvoth::ModifierRoleCursor(Opc, OperandRole::DstMod), Ids, 1, Word, true));
      benchmark::DoNotOptimize(Word);
    }
  State.SetItemsProcessed(State.iterations() * Opcodes.size());
}
BENCHMARK(BM_SarvothEncodeModifiers);

void BM_SarvothValidateModifierState(benchmark::State &State) {
  sarvoth();
  std::vector<unsigned> Opcodes = shuffled(Sarvoth::INSTRUCTION_LIST_END);
  for (auto _ : State)
    for (unsigned Opc : Opcodes)
      benchmark::DoNotOptimize(Sarvoth::validateModifierState(Sarvoth::SarvothModifierState(Opc)));
  State.SetItemsProcessed(State.iterations() * Opcodes.size());
}
BENCHMARK(BM_SarvothValidateModifierState);

// Encoding and decoding one unit instruction: every hardware base form at
// its defaults, shuffled.
void BM_SarvothEncodeDecode(benchmark::State &State) {
  sarvoth();
  const MCSubtargetInfo &STI = *sarvoth().getMCSubtargetInfo();
  SarvothISAInfo &ISA = getSarvothISAInfo();
  // Collected ahead of the timed loop, so the filtering and the trial encoding cost nothing in the
  // result.
  std::vector<Sarvoth::SarvothUnitInstr> Forms;
  for (unsigned Opc : shuffled(Sarvoth::INSTRUCTION_LIST_END)) {
    const SarvothOpcodeInfo *Info = Sarvoth::getOpcodeInfo(Opc);
    // The null test must come first, since the mask is read through Info.
    if (!Info || !Info->EncodingMask || ISA.getBaseOpcode(Opc) != Opc || !Sarvoth::isOpcodeAvailable(Opc, STI))
      continue;
    Sarvoth::SarvothUnitInstr I;
    I.Opcode = Opc;
    uint64_t Encoding;
    // Only success matters here; the trial encoding itself is thrown away.
    if (Sarvoth::encodeUnitInstr(I, Encoding))
      Forms.push_back(I);
  }
  for (auto _ : State)
    for (const Sarvoth::SarvothUnitInstr &I : Forms) {
      uint64_t Encoding = 0;
      Sarvoth::SarvothUnitInstr D;
      // The result needs no check: each form in the list has already been encoded once.
      Sarvoth::encodeUnitInstr(I, Encoding);
      benchmark::DoNotOptimize(Sarvoth::decodeUnitInstr(Encoding, ISA.isWideForm(I.Opcode),
                                                        ISA.getUnit(I.Opcode) == Sarvoth::UnitADD, STI, D));
    }
  // One item is an encode together with its decode, counted over the forms kept and not over all
  // opcodes.
  State.SetItemsProcessed(State.iterations() * Forms.size());
}
BENCHMARK(BM_SarvothEncodeDecode);

} // namespace

int main(int argc, char **argv) {
  // Rows refer to benchmarks by the function names BENCHMARK registers, so renaming a function
  // means changing its string here too.
  return vesk_bench::RunAndPrintRatios(
      argc, argv, "ISA tables against reading LLVM 14's AMDGPU descriptors",
      {{"available opcode", "BM_SarvothAvailableOpcode", "BM_AMDGPUDescriptorFlags"},
       {"operand shape", "BM_SarvothOperandShape", "BM_AMDGPUDescriptorFlags"}});
}

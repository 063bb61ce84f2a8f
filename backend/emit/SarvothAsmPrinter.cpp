//===- SarvothAsmPrinter.cpp - Lowers clauses to the MC streamer ----------===//

#include "SarvothAsmPrinter.h"

#include "SarvothClauseInst.h"
#include "SarvothISAInfo.h"
#include "SarvothInstPrinter.h"
#include "SarvothMCClause.h"
#include "SarvothMCExpr.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothRegisterInfo.h"
#include "SarvothTargetStreamer.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/ADT/SCCIterator.h"
#include "llvm/Analysis/CallGraph.h"
#include "llvm/CodeGen/MachineConstantPool.h"
#include "llvm/CodeGen/MachineFrameInfo.h"
#include "llvm/CodeGen/MachineFunction.h"
#include "llvm/CodeGen/MachineRegisterInfo.h"
#include "llvm/CodeGen/TargetInstrInfo.h"
#include "llvm/CodeGen/TargetRegisterInfo.h"
#include "llvm/CodeGen/TargetSubtargetInfo.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Module.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCStreamer.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCSymbol.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Target/TargetMachine.h"

using namespace llvm;

using namespace llvm::Sarvoth;

// Lowers finished machine code to MC clauses and, at the end of the module, sums up stack and
// register use. For a function, the framework's body emission hands bundles to emitInstruction,
// which fills tuple slots through lowerInto and streams one clause instruction. Afterwards
// runOnMachineFunction stores the function's own frame and register need in Records.
// doFinalization folds callees into callers there, publishes the result as module metadata and
// only then asks the target streamer for the program information. The target streamer is told of a
// function, global or pool entry before its label goes out.
SarvothAsmPrinter::SarvothAsmPrinter(TargetMachine &TM, std::unique_ptr<MCStreamer> Streamer)
    : AsmPrinter(TM, std::move(Streamer)) {
  // Reads OutStreamer because Streamer has been moved from by now. The cast is unchecked and TS is
  // used without a null test, so the streamer must already carry a SarvothTargetStreamer.
  TS = static_cast<SarvothTargetStreamer *>(OutStreamer->getTargetStreamer());
}

SarvothAsmPrinter::~SarvothAsmPrinter() { Records.clear(); }

bool SarvothAsmPrinter::doInitialization(Module &M) {
  // The keys are Function pointers, which mean nothing once their module is gone, so a new module
  // must start with an empty map.
  Records.clear();
  return AsmPrinter::doInitialization(M);
}

bool SarvothAsmPrinter::usesUpperRegisters(const MachineFunction &MF) const {
  const MachineRegisterInfo &MRI = MF.getRegInfo();
  for (unsigned I = 16; I <= 47; ++I)
    if (MRI.isPhysRegUsed(GPRegsRegClass.getRegister(I)))
      return true;
  return false;
}

bool SarvothAsmPrinter::runOnMachineFunction(MachineFunction &MF) {
  SetupMachineFunction(MF);
  emitFunctionBody();
  const SarvothMachineFunctionInfo &Info = SarvothMachineFunctionInfo::getOrCreate(MF);
  const Function &F = MF.getFunction();
  // The first record of a function stays. Stack holds the function's own frame only at this point;
  // doFinalization adds the callees.
  if (!Records.count(&F)) {
    FunctionStackRecord R;
    R.F = &F;
    R.Stack = uint32_t(MF.getFrameInfo().getStackSize());
    R.Needs64 = usesUpperRegisters(MF);
    int32_t Kind = Info.getShaderKind();
    // Despite its name, the EntryPoint kind does not set IsEntry: it and OrdinaryFunction are the
    // two excluded kinds, and any other value counts as an entry.
    R.IsEntry = Kind != EntryPoint && Kind != OrdinaryFunction;
    Records[&F] = R;
  }
  return false;
}

void SarvothAsmPrinter::emitFunctionEntryLabel() {
  // Text output only. A function f with a 32-byte frame that makes calls gives ".stack f, 32,
  // unknown"; the number leaves out what its callees need.
  if (OutStreamer->hasRawTextSupport()) {
    const MachineFrameInfo &MFI = MF->getFrameInfo();
    OutStreamer->emitRawText("\t.stack\t" + CurrentFnSym->getName() + ", " + Twine(MFI.getStackSize()) +
                             (MFI.hasCalls() ? ", unknown" : ""));
  }
  TS->beginFunction(CurrentFnSym);
  AsmPrinter::emitFunctionEntryLabel();
}

// The framework calls this after the last block and before it computes the symbol's size, so the
// zeros count as part of the function where a size directive is written.
void SarvothAsmPrinter::emitFunctionBodyEnd() { OutStreamer->emitFill(112, 0); }

void SarvothAsmPrinter::emitGlobalVariable(const GlobalVariable *GV) {
  if (GV->isDeclaration())
    return;
  // Every defined global, zero-initialised and common ones included, is a
  // data entry of its own: the symbol, then its bytes.
  const DataLayout &DL = GV->getParent()->getDataLayout();
  MCSymbol *Sym = getSymbol(GV);
  MaybeAlign Encoded = GV->getAlign();
  // 0 tells the target streamer that the global has no explicit alignment.
  uint32_t Alignment = Encoded ? uint32_t(Encoded->value()) : 0;
  TS->beginGlobal(Sym, Alignment);
  OutStreamer->emitLabel(Sym);
  const Constant *Init = GV->getInitializer();
  // The allocation size includes tail padding, so a zero-filled global takes as much room as an
  // array element of its type. Undefined initialisers are written as zeros as well.
  uint64_t Size = DL.getTypeAllocSize(Init->getType());
  if (Init->isNullValue() || isa<UndefValue>(Init))
    OutStreamer->emitZeros(Size);
  else
    emitGlobalConstant(DL, Init);
}

// Replaces the framework's grouping of constants by section: each entry becomes a data entry of
// its own, under the symbol that lowerInto refers to by the same index. The framework calls this
// from the function header, ahead of emitFunctionEntryLabel, so these entries come before
// beginFunction.
void SarvothAsmPrinter::emitConstantPool() {
  const MachineConstantPool *MCP = MF->getConstantPool();
  const std::vector<MachineConstantPoolEntry> &CP = MCP->getConstants();
  for (unsigned I = 0; I < CP.size(); ++I) {
    const MachineConstantPoolEntry &E = CP[I];
    MCSymbol *Sym = GetCPISymbol(I);
    TS->beginGlobal(Sym, uint32_t(E.getAlign().value()));
    OutStreamer->emitLabel(Sym);
    if (E.isMachineConstantPoolEntry())
      emitMachineConstantPoolValue(E.Val.MachineCPVal);
    else
      emitGlobalConstant(getDataLayout(), E.Val.ConstVal);
  }
}

// A true answer lets the framework leave out the block's label, so doubtful cases must answer
// false.
bool SarvothAsmPrinter::isBlockOnlyReachableByFallthrough(const MachineBasicBlock *MBB) const {
  if (MBB->pred_size() != 1)
    return AsmPrinter::isBlockOnlyReachableByFallthrough(MBB);
  const MachineBasicBlock *Pred = *MBB->pred_begin();
  // The framework's own test would accept an empty predecessor; answering false here keeps the
  // label.
  if (Pred->empty())
    return false;
  // instr_rbegin also visits the instructions inside bundles, where the branches of a clause sit.
  // One operand naming this block is enough to need its label.
  for (auto It = Pred->instr_rbegin(), End = Pred->instr_rend(); It != End; ++It)
    for (const MachineOperand &MO : It->operands())
      if (MO.isMBB() && MO.getMBB() == MBB)
        return false;
  return AsmPrinter::isBlockOnlyReachableByFallthrough(MBB);
}

// NOPs hold a slot on purpose: emitInstruction keeps them even when they have no unit, and
// lowerInto leaves them in the slot their position gives.
static bool isNop(unsigned Opcode) {
  return Opcode == Sarvoth::ADD_NOP_i32 || Opcode == Sarvoth::ADD_NOP_i64 || Opcode == Sarvoth::FMA_NOP_i32 ||
         Opcode == Sarvoth::FMA_NOP_i64;
}

MCOperand SarvothAsmPrinter::lowerSymbolOperand(const MachineOperand &MO, const MCExpr *Expr, bool Declaration) {
  unsigned Flags = MO.getTargetFlags();
  // A declaration gets kind 1 and keeps its flags, even flag 2. For a defined symbol flag 2 is
  // turned into kind 3 and cleared, so it is not applied twice; other flags pass through with kind
  // 2.
  uint32_t Kind = Declaration ? 1 : Flags == 2 ? 3 : 2;
  if (!Declaration && Flags == 2)
    Flags = 0;
  return MCOperand::createExpr(Sarvoth::buildOperandExpr(Expr, Flags, Kind, OutContext));
}

void SarvothAsmPrinter::lowerInto(const MachineInstr &MI, SarvothMCTuple &Tuple, bool FMASlot, bool Bundled) {
  // The slot keeps what its tuple was created with, but the caller still counts it as filled.
  if (MI.isImplicitDef() || MI.isDebugValue())
    return;
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  unsigned Opcode = MI.getOpcode();
  unsigned WidthClass = ISA.getClauseWidthClass(Opcode);
  // Narrow selects both the register class expected of operands and the precision of
  // floating-point immediates.
  bool Narrow = WidthClass == 0;
  const MCRegisterInfo &MRI = *OutContext.getRegisterInfo();
  MCInst Lowered;
  Lowered.setOpcode(Opcode);
  for (const MachineOperand &MO : MI.operands()) {
    switch (MO.getType()) {
    case MachineOperand::MO_Register: {
      if (MO.isImplicit())
        break;
      Register Reg = MO.getReg();
      // Passed through before the class check below, which could otherwise swap them for another
      // register.
      if (Reg >= Sarvoth::T0 && Reg <= Sarvoth::T7) {
        Lowered.addOperand(MCOperand::createReg(Reg));
        break;
      }
      // Fits a register of the wrong width to the instruction: a narrow one takes the first 32-bit
      // sub-register found, a wide one takes the low half of a 128-bit register. Register 0,
      // meaning none, and registers with no match stay as they are.
      const TargetRegisterClass &Expected = Narrow ? GPRegsRegClass : GP64RegsRegClass;
      if (Reg && !Expected.contains(Reg)) {
        if (Narrow) {
          for (MCSubRegIterator SR(Reg, &MRI); SR.isValid(); ++SR)
            if (GPRegsRegClass.contains(*SR)) {
              Reg = *SR;
              break;
            }
        } else if (GP128RegsRegClass.contains(Reg)) {
          // Relies on the D and Q registers being numbered consecutively: Q3 becomes D0 + 6, which
          // is D6.
          Reg = Sarvoth::D0 + 2 * (Reg - Sarvoth::Q0);
        }
      }
      Lowered.addOperand(MCOperand::createReg(Reg));
      break;
    }
    case MachineOperand::MO_Immediate:
      // A plain immediate cannot carry target flags, so a flagged one is wrapped in an expression.
      if (MO.getTargetFlags() == 0)
        Lowered.addOperand(MCOperand::createImm(MO.getImm()));
      else
        Lowered.addOperand(MCOperand::createExpr(Sarvoth::buildOperandExpr(
            MCConstantExpr::create(MO.getImm(), OutContext), MO.getTargetFlags(), 0, OutContext)));
      break;
    case MachineOperand::MO_FPImmediate: {
      APFloat V = MO.getFPImm()->getValueAPF();
      bool Lost;
      // The operand holds the bit pattern, not the number: 1.0 becomes 0x3F800000 in a narrow
      // instruction and 0x3FF0000000000000 in a wide one. Precision lost in rounding is accepted.
      V.convert(Narrow ? APFloat::IEEEsingle() : APFloat::IEEEdouble(), APFloat::rmNearestTiesToEven, &Lost);
      Lowered.addOperand(MCOperand::createImm(int64_t(V.bitcastToAPInt().getZExtValue())));
      break;
    }
    case MachineOperand::MO_MachineBasicBlock:
    case MachineOperand::MO_JumpTableIndex: {
      MCSymbol *Sym = MO.isMBB() ? MO.getMBB()->getSymbol() : GetJTISymbol(MO.getIndex());
      unsigned Flags = MO.getTargetFlags();
      // Same treatment of flag 2 as in lowerSymbolOperand, except that the default kind is 0.
      uint32_t Kind = Flags == 2 ? 3 : 0;
      Lowered.addOperand(MCOperand::createExpr(Sarvoth::buildOperandExpr(
          MCSymbolRefExpr::create(Sym, OutContext), Flags == 2 ? 0 : Flags, Kind, OutContext)));
      break;
    }
    case MachineOperand::MO_GlobalAddress:
    case MachineOperand::MO_ConstantPoolIndex: {
      bool Global = MO.isGlobal();
      MCSymbol *Sym = Global ? getSymbol(MO.getGlobal()) : GetCPISymbol(MO.getIndex());
      const MCExpr *E = MCSymbolRefExpr::create(Sym, OutContext);
      if (MO.getOffset())
        E = MCBinaryExpr::createAdd(E, MCConstantExpr::create(MO.getOffset(), OutContext), OutContext);
      Lowered.addOperand(lowerSymbolOperand(MO, E, Global && MO.getGlobal()->isDeclaration()));
      break;
    }
    case MachineOperand::MO_ExternalSymbol: {
      const MCExpr *E = MCSymbolRefExpr::create(OutContext.getOrCreateSymbol(MO.getSymbolName()), OutContext);
      Lowered.addOperand(
          MCOperand::createExpr(Sarvoth::buildOperandExpr(E, MO.getTargetFlags(), 1, OutContext)));
      break;
    }
    case MachineOperand::MO_RegisterMask:
      // What a call clobbers is no operand of the encoded instruction.
      break;
    default:
      // Lowering goes on after the error, so further bad operands are reported in the same run.
      OutContext.reportError(SMLoc(), "instruction operand of kind " + Twine(unsigned(MO.getType())) +
                                          " cannot be emitted");
      break;
    }
  }
  if (Bundled && !isNop(Opcode)) {
    // An instruction of the other unit goes to the slot of its own unit.
    unsigned Unit = ISA.getUnit(Opcode);
    // Position only proposes a slot; the unit decides. An ADD instruction at an even position
    // still lands in the ADD slot. Two instructions of one unit in the same tuple would overwrite
    // each other, so the bundle must not pair them.
    if (Unit == Sarvoth::UnitFMA || Unit == Sarvoth::UnitADD)
      FMASlot = Unit == Sarvoth::UnitFMA;
  }
  // Assigning through the MCInst base leaves any fields the slot's own type adds untouched.
  static_cast<MCInst &>(FMASlot ? Tuple.FMA : Tuple.ADD) = Lowered;
}

/// The row of a viewport-transform form, or -1.
static int viewportRow(unsigned Opcode) {
  // The order matters: emitInstruction treats rows 0 to 2, the R58R59 forms, apart from the STCVT
  // forms. Opcodes are reduced to their base first, so variants of a form match too.
  static const unsigned Rows[6] = {
      Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_R,     Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_W1_R,
      Sarvoth::FMA_VIEWPORT_TRANSFORM_R58R59_Z0W1_R, Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_R,
      Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_W1_R,   Sarvoth::FMA_VIEWPORT_TRANSFORM_STCVT_Z0W1_R};
  unsigned Base = getSarvothISAInfo().getBaseOpcode(Opcode);
  for (int R = 0; R < 6; ++R)
    if (Rows[R] == Base)
      return R;
  return -1;
}

void SarvothAsmPrinter::emitInstruction(const MachineInstr *MI) {
  const MCSubtargetInfo &STI = getSubtargetInfo();
  const SarvothISAInfo &ISA = getSarvothISAInfo();
  SarvothMCClause Clause;
  if (MI->isBundle()) {
    auto It = std::next(MI->getIterator());
    auto End = MI->getParent()->instr_end();
    // A leading instruction whose first operand is an immediate supplies the clause header and
    // takes no slot. Without one, Header keeps its default.
    if (It != End && It->isInsideBundle() && It->getNumOperands() && It->getOperand(0).isImm()) {
      Clause.Header = uint64_t(It->getOperand(0).getImm());
      ++It;
    }
    if (It != End && It->isInsideBundle()) {
      int Row = viewportRow(It->getOpcode());
      if (Row >= 0) {
        // A viewport transform replaces the whole bundle with ready-made bytes; the header and the
        // remaining instructions are not emitted.
        ArrayRef<uint8_t> Code = Sarvoth::getViewportTransformCode(It->getOpcode(), STI);
        Sarvoth::SarvothCore Core = Sarvoth::getCore(STI);
        // Combinations for which having no code is accepted: nothing is emitted and no error is
        // raised. For rows 3 to 5 on core 4, missing code is still an error.
        bool EmptyCell = Core == Sarvoth::CoreNone || unsigned(Core) == 5 || (Row < 3 && unsigned(Core) == 4);
        if (!Code.empty())
          OutStreamer->emitBytes(StringRef(reinterpret_cast<const char *>(Code.data()), Code.size()));
        else if (!EmptyCell)
          OutContext.reportError(SMLoc(), "no viewport-transform code for " +
                                              StringRef(MF->getSubtarget().getInstrInfo()->getName(It->getOpcode())) + " on " +
                                              Sarvoth::getCoreName(Core));
        return;
      }
    }
    bool Wide = Clause.isClause64();
    unsigned K = 0;
    for (; It != End && It->isInsideBundle(); ++It) {
      // Skipped without advancing K, so these instructions do not shift the pairing of those that
      // follow.
      if (ISA.getUnit(It->getOpcode()) == Sarvoth::UnitNone && !isNop(It->getOpcode()))
        continue;
      // Even positions open a tuple and propose its FMA slot, odd ones the ADD slot. Five kept
      // instructions give three tuples, the last with one slot left at its default.
      if (K % 2 == 0)
        Clause.Tuples.emplace_back(Wide);
      lowerInto(*It, Clause.Tuples.back(), K % 2 == 0, true);
      ++K;
    }
    // A clause has at least one tuple, even when nothing in the bundle was kept.
    if (Clause.Tuples.empty())
      Clause.Tuples.emplace_back(Wide);
  } else {
    // An unbundled instruction becomes a one-tuple clause with the default header, and its unit
    // picks the slot.
    Clause.Tuples.emplace_back(false);
    lowerInto(*MI, Clause.Tuples.back(), ISA.getUnit(MI->getOpcode()) == Sarvoth::UnitFMA, false);
  }
  Clause.NumTuples = Clause.Tuples.size();
  OutStreamer->emitInstruction(Sarvoth::makeClauseInst(Clause), STI);
}

bool SarvothAsmPrinter::doFinalization(Module &M) {
  LLVMContext &Ctx = M.getContext();
  NamedMDNode *Needs64 = M.getOrInsertNamedMetadata("sarvoth.needs64regs");
  CallGraph CG(M);
  uint64_t EntryStack = 0;
  // Callees are visited before their callers, so a callee's Stack already includes its own deepest
  // callee when it is read here.
  for (scc_iterator<CallGraph *> I = scc_begin(&CG); !I.isAtEnd(); ++I) {
    const CallGraphNode *Node = (*I).front();
    const Function *F = Node->getFunction();
    auto It = F ? Records.find(F) : Records.end();
    if (It == Records.end())
      continue;
    FunctionStackRecord &R = It->second;
    uint32_t Deepest = 0;
    for (const CallGraphNode::CallRecord &Call : *Node) {
      const Function *Callee = Call.second->getFunction();
      auto C = Callee ? Records.find(Callee) : Records.end();
      // Callees without a record add nothing. A direct self-call is skipped too, or the function's
      // own frame would be counted twice.
      if (C == Records.end() || C->first == F)
        continue;
      R.Needs64 |= C->second.Needs64;
      Deepest = std::max(Deepest, C->second.Stack);
    }
    // Only one callee is active at a time, so the deepest counts, not the sum: a 32-byte frame
    // calling leaves of 16 and 48 bytes needs 80.
    R.Stack += Deepest;
    if (R.IsEntry) {
      // Entries do not call one another's stacks into being, so the module needs the largest, not
      // the total. It stays 0 when no entry was recorded.
      EntryStack = std::max<uint64_t>(EntryStack, R.Stack);
      if (R.Needs64)
        Needs64->addOperand(MDNode::get(Ctx, {ValueAsMetadata::get(const_cast<Function *>(F))}));
    }
  }
  NamedMDNode *Tls = M.getOrInsertNamedMetadata("sarvoth.tls_size");
  Tls->addOperand(MDNode::get(
      Ctx, {ConstantAsMetadata::get(ConstantInt::get(Type::getInt64Ty(Ctx), EntryStack))}));
  // Must follow the metadata above and precede the base class call, which emits the global
  // variables and finishes the stream.
  TS->emitProgramInfo(M, TM);
  return AsmPrinter::doFinalization(M);
}

static AsmPrinter *createSarvothAsmPrinter(TargetMachine &TM, std::unique_ptr<MCStreamer> &&Streamer) {
  return new SarvothAsmPrinter(TM, std::move(Streamer));
}

extern "C" void LLVMInitializeSarvothAsmPrinter() {
  // Both targets share one printer and one instruction printer; lowering reads what differs from
  // the subtarget and the instruction tables.
  for (Target *T : {&getTheSarvothTarget(), &getTheSarvoth32Target()}) {
    TargetRegistry::RegisterAsmPrinter(*T, createSarvothAsmPrinter);
    TargetRegistry::RegisterMCInstPrinter(*T, createSarvothMCInstPrinter);
  }
}

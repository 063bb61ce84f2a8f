//===- EmitTestSupport.cpp - Building and encoding clauses in tests -------===//

#include "EmitTestSupport.h"

#include "SarvothClauseInst.h"
#include "SarvothISAInfo.h"
#include "SarvothMCObjectWriter.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothModifiers.h"
#include "SarvothOperandRoles.h"
#include "SarvothShaderFlow.h"
#include "TargetInfo/SarvothTargetInfo.h"

#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCAsmBackend.h"
#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/MC/MCSectionELF.h"
#include "llvm/MC/TargetRegistry.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/SourceMgr.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
using namespace llvm::Sarvoth;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The MC context's bump allocator is inline: its copy compiled into our
// sanitized code poisons each new slab, and the unsanitized LLVM library
// then allocates from the slab's poisoned remainder without unpoisoning it.
// Allocation poisoning is turned off for the binaries of these tests.
extern "C" const char *__asan_default_options() { return "allow_user_poisoning=0"; }
#endif
#endif

namespace sarvoth_test {

// The order of these steps follows what each object is built from: the register info feeds the asm
// info, the context takes both plus the subtarget info, and the code emitter takes the context and
// the instruction info.
EmitFixture::EmitFixture(StringRef TripleName, StringRef CPU) {
  // Registration stores into the target records: once, for fixtures made on
  // several threads.
  static const bool Registered = [] {
    LLVMInitializeSarvothTargetInfo();
    LLVMInitializeSarvothTargetMC();
    return true;
  }();
  (void)Registered;
  // Only the prefix is compared, so the "sarvoth32" of StreamFixture picks the 32-bit target, and
  // a name without that prefix falls to the other one.
  T = TripleName.startswith("sarvoth32") ? &getTheSarvoth32Target() : &getTheSarvothTarget();
  MRI.reset(T->createMCRegInfo(TripleName));
  MAI.reset(T->createMCAsmInfo(*MRI, TripleName, Options));
  STI.reset(T->createMCSubtargetInfo(TripleName, CPU, ""));
  MII.reset(T->createMCInstrInfo());
  Ctx = std::make_unique<MCContext>(Triple(TripleName), MAI.get(), MRI.get(), STI.get());
  // The handler captures this, so the fixture must stay at its address for as long as the context
  // can report.
  Ctx->setDiagnosticHandler(
      [this](const SMDiagnostic &D, bool, const SourceMgr &, std::vector<const MDNode *> &) {
        Diagnostics.push_back(D.getMessage().str());
      });
  // The registry hands back the base emitter type. The cast is unchecked and relies on the target
  // having registered a SarvothMCCodeEmitter.
  Emitter.reset(static_cast<SarvothMCCodeEmitter *>(T->createMCCodeEmitter(*MII, *MRI, *Ctx)));
}

// Without Fixups, the fixups go to a local list that is dropped on return. The string holds raw
// bytes, zeros included, so its length counts and not a terminator.
std::string EmitFixture::encodeInst(const MCInst &Inst, SmallVectorImpl<MCFixup> *Fixups) {
  SmallString<128> Bytes;
  raw_svector_ostream OS(Bytes);
  SmallVector<MCFixup, 8> Local;
  Emitter->encodeInstruction(Inst, OS, Fixups ? *Fixups : Local, *STI);
  return std::string(Bytes.str());
}

std::string EmitFixture::encode(const SarvothMCClause &Clause, SmallVectorImpl<MCFixup> *Fixups) {
  return encodeInst(makeClauseInst(Clause), Fixups);
}

const MCExpr *EmitFixture::sym(StringRef Name) {
  return MCSymbolRefExpr::create(Ctx->getOrCreateSymbol(Name), *Ctx);
}

// The low four bits take the temporary's number plus one. Word 0x2 with 3 gives 0x23; a value of
// 16 would spill into the word and give 0x30. An unset word is not shifted, so that its marker
// bits stay where they are.
uint64_t dstMod(unsigned TemporaryPlusOne, uint64_t Word) {
  return Word == UnsetModifierWord ? (UnsetModifierWord | TemporaryPlusOne) : (Word << 4 | TemporaryPlusOne);
}

// The opcode's descriptor decides the order of operands, not the caller. Defs, Sources and Words
// are each used up by their own counter; a role left without a value gets RN or the unset word,
// and surplus values are ignored.
MCInst makeInst(unsigned Opcode, ArrayRef<MCOperand> Defs, ArrayRef<MCOperand> Sources, ArrayRef<uint64_t> Words,
                uint64_t DstMod) {
  MCInst I;
  I.setOpcode(Opcode);
  const MCInstrDesc &Desc = getSarvothISAInfo().getInstrDesc(Opcode);
  unsigned D = 0, S = 0, M = 0;
  for (OperandRoleIterator It(&Desc, OperandRoleIterator::All); !It.atEnd(); ++It) {
    OperandRole R = It.getRole();
    if (R == OperandRole::Dst0 || R == OperandRole::Dst1)
      I.addOperand(D < Defs.size() ? Defs[D++] : MCOperand::createReg(Sarvoth::RN));
    else if (R >= OperandRole::Src0 && R <= OperandRole::Src5)
      I.addOperand(S < Sources.size() ? Sources[S++] : MCOperand::createReg(Sarvoth::RN));
    else if (R >= OperandRole::Src0Mod && R <= OperandRole::Src5Mod)
      I.addOperand(MCOperand::createImm(int64_t(M < Words.size() ? Words[M++] : UnsetModifierWord)));
    else if (R == OperandRole::DstMod)
      I.addOperand(MCOperand::createImm(int64_t(DstMod)));
  }
  return I;
}

uint64_t modifierWord(unsigned Opcode, OperandRole ModRole, ArrayRef<StringRef> Names) {
  SmallVector<uint16_t, 4> Ids;
  for (StringRef N : Names)
    Ids.push_back(uint16_t(lookupModifierName(N)));
  uint64_t Word = 0;
  encodeModifiers(ModifierRoleCursor(Opcode, ModRole), Ids, Word, /*FillDefaults=*/true);
  return Word;
}

// Each call takes the header the previous one returned, so the flags add up. An empty list gives
// Header back unchanged.
uint64_t headerWith(ArrayRef<int32_t> FlagIds, uint64_t Header) {
  for (int32_t Id : FlagIds) {
    std::string Message;
    Header = ShaderFlow::setField(Header, Id, {}, Message);
  }
  return Header;
}

uint64_t clause64Header(uint64_t Header) { return headerWith({ShaderFlow::C64}, Header); }

// The width comes from the clause as it is now, so its header has to be set before the first tuple
// is added. The returned reference points into Clause.Tuples and may not outlive the next append.
SarvothMCTuple &addTuple(SarvothMCClause &Clause, const MCInst *FMA, const MCInst *ADD) {
  SarvothMCTuple &Tuple = Clause.Tuples.emplace_back(Clause.isClause64());
  // Only the MCInst part is assigned; whatever the tuple's own instruction type adds keeps the
  // value its constructor gave it.
  if (FMA)
    static_cast<MCInst &>(Tuple.FMA) = *FMA;
  if (ADD)
    static_cast<MCInst &>(Tuple.ADD) = *ADD;
  return Tuple;
}

SarvothMCClause nopClause(unsigned N, uint64_t Header) {
  SarvothMCClause Clause;
  Clause.Header = Header;
  for (unsigned I = 0; I < N; ++I)
    addTuple(Clause);
  return Clause;
}

std::string hex(StringRef Bytes) {
  std::string Out;
  raw_string_ostream OS(Out);
  // The cast keeps a byte such as 0xff from being sign-extended where char is signed: bytes 0x01
  // 0xff print as "01 ff".
  for (unsigned I = 0; I < Bytes.size(); ++I)
    OS << (I ? " " : "") << format_hex_no_prefix(uint8_t(Bytes[I]), 2);
  return OS.str();
}

StreamFixture::StreamFixture(bool Symbols) : EmitFixture("sarvoth32", "tWOx") {
  MOFI.reset(T->createMCObjectFileInfo(*Ctx, /*PIC=*/false));
  Ctx->setObjectFileInfo(MOFI.get());
  std::unique_ptr<MCAsmBackend> MAB(T->createMCAsmBackend(*STI, *MRI, Options));
  // The streamer takes ownership of this emitter, so it is a second one beside the fixture's
  // Emitter.
  std::unique_ptr<MCCodeEmitter> CE(T->createMCCodeEmitter(*MII, *MRI, *Ctx));
  auto Ctor = Symbols ? Sarvoth::getSymbolStreamerCtor(*T) : createSarvothObjectStreamer;
  S.reset(Ctor(Triple("sarvoth32---qvb2"), *Ctx, std::move(MAB), createSarvothMCObjectWriter(OS), std::move(CE),
               false));
  TS = new SarvothQVB2TargetStreamer(*S); // owned by S
  S->SwitchSection(Ctx->getELFSection(".text", ELF::SHT_PROGBITS, ELF::SHF_ALLOC));
}

// An entry that exists but is empty gives "", which keeps it apart from a missing one. Looking a
// name up also creates its symbol in the context.
std::string StreamFixture::bytesOf(StringRef Name) {
  Sarvoth::QVB2Entry *E = builder().findEntry(sym(Name));
  return E ? std::string(E->Bytes.begin(), E->Bytes.end()) : std::string("<none>");
}

bool StreamFixture::reported(StringRef Part) const {
  for (const std::string &D : Diagnostics)
    if (StringRef(D).contains(Part))
      return true;
  return false;
}

} // namespace sarvoth_test

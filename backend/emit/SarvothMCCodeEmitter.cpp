//===- SarvothMCCodeEmitter.cpp - The clause encoder ----------------------===//

#include "SarvothMCCodeEmitter.h"

#include "SarvothClauseInst.h"
#include "SarvothISAInfo.h"
#include "SarvothMCClause.h"
#include "SarvothMCTargetDesc.h"
#include "SarvothShaderFlow.h"

#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCInst.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
using namespace llvm::Sarvoth;

// Turns clause, tuple and instruction records into machine bytes. encodeRecord and encodeToBytes
// borrow the emitter's single scratch encoder, let encode() fill it, settle the fixups with known
// values and then write either the whole clause image or one lone tuple. encodeToImage makes an
// encoder of its own, so its result survives later encodes. The const methods change the shared
// scratch state, so a single emitter cannot encode on two threads at once.
cl::opt<bool> llvm::OptMCDump("sarvoth-mc-dump", cl::Hidden, cl::init(false),
                              cl::desc("generate MC debug dump"));

namespace {
/// One line per 128-bit word, bits 127 down to 0, with a space before each
/// field start of a tuple word and blanks past the image's length.
void printImage(raw_ostream &OS, const ClauseImage &Image) {
  // Eight groups of 15 bits from bit 127 down, then bits 7 to 0 as a last group of 8: 8 * 15 + 8 =
  // 128.
  static const unsigned Gaps[] = {127, 112, 97, 82, 67, 52, 37, 22, 7};
  for (unsigned W = 0; W < Image.getNumWords(); ++W) {
    for (unsigned B = 128; B-- > 0;) {
      if (llvm::is_contained(Gaps, B))
        OS << " ";
      unsigned Bit = 128 * W + B;
      // Bit counts across the whole image: word 1, B = 5 is bit 133, which is bit 5 of Half[2].
      // The length test comes first, so Half is not read past the image's length.
      OS << (Bit >= Image.LengthBits ? ' ' : char('0' + (Image.Half[Bit / 64] >> (Bit % 64) & 1)));
    }
    OS << "\n";
  }
}

/// Tuple 0 as encoded, with the selector bits its fixup supplied.
EncodedTuple loneTuple(const ClauseEncoder &State) {
  EncodedTuple T = State.getEncodedTuple(0);
  // The selector is read back from the image, so this must run after resolveKnownFixups. T is a
  // copy; the encoder's own tuple stays as it was.
  T.FAUSelector = uint8_t(State.getImage().getBits(getTupleBodyPosition(0), 8));
  return T;
}
} // namespace

bool SarvothMCCodeEmitter::encode(const SarvothMCInst &Record, ClauseEncoder &State, bool &Lone) const {
  Lone = Record.Level != SarvothMCInst::ClauseLevel;
  if (!Lone)
    return State.encode(static_cast<const SarvothMCClause &>(Record));
  // A tuple, or an instruction in the slot of its unit, becomes the one
  // tuple of a clause made for it.
  SarvothMCClause Temporary;
  // The encoder is handed Temporary instead of the record, so the source location has to be
  // carried over.
  Temporary.setLoc(Record.getLoc());
  if (Record.Level == SarvothMCInst::TupleLevel) {
    Temporary.Tuples.push_back(static_cast<const SarvothMCTuple &>(Record));
  } else {
    const SarvothISAInfo &ISA = getSarvothISAInfo();
    unsigned Opcode = Record.getOpcode();
    // The range check guards the ISA table lookups. An opcode at or past INSTRUCTION_LIST_END
    // counts as not wide and goes to the FMA slot.
    bool Wide = Opcode < INSTRUCTION_LIST_END && ISA.getClauseWidthClass(Opcode) == 1;
    if (Wide)
      Temporary.setFlag(ShaderFlow::C64);
    SarvothMCTuple &Tuple = Temporary.Tuples.emplace_back(Wide);
    bool ADDSlot = Opcode < INSTRUCTION_LIST_END && ISA.getUnitSlotClass(Opcode) == 1;
    // The cast limits the assignment to the MCInst part; whatever else the slot holds stays as
    // emplace_back made it.
    static_cast<MCInst &>(ADDSlot ? Tuple.ADD : Tuple.FMA) = Record;
  }
  return State.encode(Temporary);
}

void SarvothMCCodeEmitter::encodeInstruction(const MCInst &Inst, raw_ostream &OS, SmallVectorImpl<MCFixup> &Fixups,
                                             const MCSubtargetInfo &STI) const {
  if (const SarvothMCClause *Clause = getClauseOfInst(Inst))
    return encodeRecord(*Clause, OS, Fixups, STI);
  // encodeRecord chooses its path by the record's Level, so a plain instruction is first copied
  // into a record.
  SarvothMCInstRecord Plain;
  static_cast<MCInst &>(Plain) = Inst;
  encodeRecord(Plain, OS, Fixups, STI);
}

SarvothMCCodeEmitter::~SarvothMCCodeEmitter() = default;

// The encoder is built once and then reused, but the subtarget is set on each call because STI may
// differ. The next call hands out the same object, so results must be taken from it before then.
ClauseEncoder &SarvothMCCodeEmitter::scratch(const MCSubtargetInfo &STI) const {
  if (!Scratch)
    Scratch = std::make_unique<ClauseEncoder>(Ctx, STI, &Cache);
  Scratch->setSubtarget(STI);
  return *Scratch;
}

void SarvothMCCodeEmitter::encodeRecord(const SarvothMCInst &Record, raw_ostream &OS,
                                        SmallVectorImpl<MCFixup> &Fixups, const MCSubtargetInfo &STI) const {
  ClauseEncoder &State = scratch(STI);
  bool Lone;
  if (!encode(Record, State, Lone))
    return;
  SmallVector<ClauseFixup, 8> Left;
  State.resolveKnownFixups(Left);
  if (Lone) {
    // A lone tuple carries no constant words: only its own bits go out.
    writeLoneTuple(loneTuple(State), OS);
  } else {
    writeClauseBytes(State.getImage(), OS);
    // HalfWord counts 64-bit units from the clause start, so half word 3 becomes byte offset 24.
    for (const ClauseFixup &F : Left)
      Fixups.push_back(MCFixup::create(8 * F.HalfWord, F.Value.Expr, MCFixupKind(F.Kind), Record.getLoc()));
  }
  // For a lone tuple this still shows the image of the whole temporary clause, not just the bytes
  // written.
  if (OptMCDump) {
    State.dump(errs());
    errs() << "Clause layout:\n";
    printImage(errs(), State.getImage());
  }
}

unsigned SarvothMCCodeEmitter::encodeToBytes(const SarvothMCInst &Record, SmallVectorImpl<char> &Bytes,
                                             const MCSubtargetInfo &STI) const {
  ClauseEncoder &State = scratch(STI);
  bool Lone;
  if (!encode(Record, State, Lone))
    return BytesError;
  SmallVector<ClauseFixup, 8> Left;
  State.resolveKnownFixups(Left);
  // Tested before the stream is opened, so Bytes is unchanged on both failure results.
  if (!Left.empty())
    return BytesNeedFixups;
  raw_svector_ostream OS(Bytes);
  if (Lone)
    writeLoneTuple(loneTuple(State), OS);
  else
    writeClauseBytes(State.getImage(), OS);
  return BytesEncoded;
}

SarvothMCCodeEmitter::StandaloneClause SarvothMCCodeEmitter::encodeToImage(const SarvothMCClause &Clause,
                                                                          const MCSubtargetInfo &STI) const {
  StandaloneClause Out;
  Out.State = std::make_unique<ClauseEncoder>(Ctx, STI, &Cache);
  if (!Out.State->encode(Clause)) {
    // Without a state, readBack returns false; Error keeps its initial true.
    Out.State.reset();
    return Out;
  }
  SmallVector<ClauseFixup, 8> Left;
  Out.State->resolveKnownFixups(Left);
  // Copied only after the known fixups are resolved, since those change the image.
  Out.Image = Out.State->getImage();
  Out.Error = false;
  return Out;
}

MCCodeEmitter *llvm::createSarvothMCCodeEmitter(const MCInstrInfo &MCII, const MCRegisterInfo &, MCContext &Ctx) {
  return new SarvothMCCodeEmitter(MCII, Ctx);
}

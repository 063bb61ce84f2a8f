//===- EmitTestSupport.h - Building and encoding clauses in tests -*- C++ -*-===//
//
// The MC objects of one GPU target made through the registry, with the
// diagnostics its context reports collected, and builders of the MC
// instructions and clauses the encoder and printer take.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_TESTS_EMITTESTSUPPORT_H
#define SARVOTH_EMIT_TESTS_EMITTESTSUPPORT_H

#include "SarvothMCClause.h"
#include "SarvothMCCodeEmitter.h"
#include "SarvothModifiers.h"
#include "SarvothQVB2Builder.h"
#include "SarvothTargetStreamer.h"

#include "llvm/ADT/SmallString.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/MC/MCAsmInfo.h"
#include "llvm/MC/MCContext.h"
#include "llvm/MC/MCExpr.h"
#include "llvm/MC/MCFixup.h"
#include "llvm/MC/MCInst.h"
#include "llvm/MC/MCInstrInfo.h"
#include "llvm/MC/MCObjectFileInfo.h"
#include "llvm/MC/MCRegisterInfo.h"
#include "llvm/MC/MCStreamer.h"
#include "llvm/MC/MCSubtargetInfo.h"
#include "llvm/MC/MCSymbol.h"
#include "llvm/MC/MCTargetOptions.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>
#include <string>
#include <vector>

namespace llvm {
class Target;
}

namespace sarvoth_test {

/// The MC layer of a GPU target: tQAx implements the 64-bit clauses and
/// the fp64 instructions the tests use.
struct EmitFixture {
  explicit EmitFixture(llvm::StringRef TripleName = "sarvoth", llvm::StringRef CPU = "tQAx");

  llvm::SarvothMCCodeEmitter &emitter() { return *Emitter; }

  /// Encodes the CLAUSE instruction of Clause through encodeInstruction.
  std::string encode(const llvm::SarvothMCClause &Clause,
                     llvm::SmallVectorImpl<llvm::MCFixup> *Fixups = nullptr);
  /// Encodes any MC instruction through encodeInstruction.
  std::string encodeInst(const llvm::MCInst &Inst, llvm::SmallVectorImpl<llvm::MCFixup> *Fixups = nullptr);

  const llvm::MCExpr *sym(llvm::StringRef Name);

  const llvm::Target *T = nullptr;
  llvm::MCTargetOptions Options;
  std::unique_ptr<llvm::MCRegisterInfo> MRI;
  std::unique_ptr<llvm::MCAsmInfo> MAI;
  std::unique_ptr<llvm::MCSubtargetInfo> STI;
  std::unique_ptr<llvm::MCInstrInfo> MII;
  std::unique_ptr<llvm::MCContext> Ctx;
  std::unique_ptr<llvm::SarvothMCCodeEmitter> Emitter;
  /// Every message the context reported, in order.
  std::vector<std::string> Diagnostics;
};

/// The destination modifier operand: the word above the temporary written
/// (its number plus one, 0 for none).
uint64_t dstMod(unsigned TemporaryPlusOne = 0, uint64_t Word = llvm::Sarvoth::UnsetModifierWord);

/// An MC instruction of Opcode: its definitions, each source with its
/// modifier word (unset unless given), then the destination modifier.
llvm::MCInst makeInst(unsigned Opcode, llvm::ArrayRef<llvm::MCOperand> Defs, llvm::ArrayRef<llvm::MCOperand> Sources,
                      llvm::ArrayRef<uint64_t> SourceWords = {}, uint64_t DstMod = dstMod());

/// The word of a modifier role holding the named modifiers (defaults
/// elsewhere).
uint64_t modifierWord(unsigned Opcode, llvm::OperandRole ModRole, llvm::ArrayRef<llvm::StringRef> Names);

inline llvm::MCOperand reg(unsigned R) { return llvm::MCOperand::createReg(R); }
inline llvm::MCOperand imm(int64_t V) { return llvm::MCOperand::createImm(V); }
inline llvm::MCOperand expr(const llvm::MCExpr *E) { return llvm::MCOperand::createExpr(E); }

/// Headers: the default one, one with the given flags set, a 64-bit one.
uint64_t headerWith(llvm::ArrayRef<int32_t> FlagIds, uint64_t Header = 0x1800);
uint64_t clause64Header(uint64_t Header = 0x1800);

/// Appends a tuple to a clause: the given instructions, NOPs of the clause's
/// width where none is given.
llvm::SarvothMCTuple &addTuple(llvm::SarvothMCClause &Clause, const llvm::MCInst *FMA = nullptr,
                               const llvm::MCInst *ADD = nullptr);
/// A clause of N NOP tuples.
llvm::SarvothMCClause nopClause(unsigned N, uint64_t Header = 0x1800);

/// The bytes as a string of two-digit hexadecimal values separated by
/// spaces.
std::string hex(llvm::StringRef Bytes);

/// A symbol streamer or an object streamer of the 32-bit target writing to
/// Out, with its target streamer and builder.
struct StreamFixture : EmitFixture {
  explicit StreamFixture(bool Symbols = true);

  llvm::SarvothQVB2Builder &builder() { return TS->getBuilder(); }
  llvm::MCSymbol *sym(llvm::StringRef Name) { return Ctx->getOrCreateSymbol(Name); }
  const llvm::MCExpr *ref(llvm::StringRef Name) { return llvm::MCSymbolRefExpr::create(sym(Name), *Ctx); }
  /// The bytes of entry Name so far.
  std::string bytesOf(llvm::StringRef Name);
  /// Whether a reported message contains Part.
  bool reported(llvm::StringRef Part) const;

  std::unique_ptr<llvm::MCObjectFileInfo> MOFI;
  llvm::SmallString<512> Out;
  llvm::raw_svector_ostream OS{Out};
  std::unique_ptr<llvm::MCStreamer> S;
  llvm::SarvothQVB2TargetStreamer *TS;
};

} // namespace sarvoth_test

#endif

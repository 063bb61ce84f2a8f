//===- SarvothMCCodeEmitter.h - The clause encoder --------------*- C++ -*-===//
//
// The MC code emitter of the GPU targets. Each instruction it is handed is
// the CLAUSE instruction of one clause (SarvothClauseInst.h): it checks the
// clause against the hardware's rules, assigns register ports, temporaries,
// uniform and constant selectors, encodes every tuple, lays the clause out
// and writes its bytes, applying itself every fixup whose value is known and
// handing on those that need a symbol. A rule violation is an error
// diagnostic through the MC context, and the clause then writes nothing.
//
// The encoder keeps no state between clauses and none outside its objects:
// emitters of separate contexts encode on their own threads.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_EMIT_SARVOTHMCCODEEMITTER_H
#define SARVOTH_EMIT_SARVOTHMCCODEEMITTER_H

#include "SarvothClauseEncoder.h"
#include "SarvothClauseFormat.h"

#include "llvm/MC/MCCodeEmitter.h"
#include "llvm/Support/CommandLine.h"

#include <memory>

namespace llvm {
class MCContext;
class MCInstrInfo;
class SarvothMCClause;
class SarvothMCInst;

/// "sarvoth-mc-dump": print every encoded clause and its bit layout.
extern cl::opt<bool> OptMCDump;

class SarvothMCCodeEmitter : public MCCodeEmitter {
public:
  SarvothMCCodeEmitter(const MCInstrInfo &, MCContext &Ctx) : Ctx(Ctx) {}
  ~SarvothMCCodeEmitter() override;

  /// A CLAUSE instruction: the clause's words, with the fixups left for the
  /// linker at offsets from the clause start. Any other instruction: a lone
  /// tuple of 10 bytes holding it.
  void encodeInstruction(const MCInst &Inst, raw_ostream &OS, SmallVectorImpl<MCFixup> &Fixups,
                         const MCSubtargetInfo &STI) const override;

  /// The same for a record of any level: a clause, a tuple (its 10 bytes,
  /// encoded in a clause of the default header) or an instruction.
  void encodeRecord(const SarvothMCInst &Record, raw_ostream &OS, SmallVectorImpl<MCFixup> &Fixups,
                    const MCSubtargetInfo &STI) const;

  /// Results of encodeToBytes.
  enum BytesResult : unsigned { BytesEncoded = 0, BytesError = 1, BytesNeedFixups = 2 };
  /// Encodes a record into Bytes. When the encoding leaves fixups for the
  /// linker nothing is copied.
  unsigned encodeToBytes(const SarvothMCInst &Record, SmallVectorImpl<char> &Bytes,
                         const MCSubtargetInfo &STI) const;

  /// A clause encoded on its own: the encoding state for read-backs and the
  /// image with every known value in place. On error the state is gone and
  /// Error is set.
  struct StandaloneClause {
    std::unique_ptr<Sarvoth::ClauseEncoder> State;
    Sarvoth::ClauseImage Image;
    bool Error = true;

    /// The constant an operand of the clause reads.
    bool readBack(unsigned Tuple, unsigned Slot, unsigned Operand, Sarvoth::ConstantReadBack &Out) const {
      return State && State->readBack(Tuple, Slot, Operand, Out);
    }
  };
  StandaloneClause encodeToImage(const SarvothMCClause &Clause, const MCSubtargetInfo &STI) const;

  MCContext &getContext() const { return Ctx; }

private:
  /// Encodes a record: a clause, or a lone tuple of a temporary clause.
  /// False after an error.
  bool encode(const SarvothMCInst &Record, Sarvoth::ClauseEncoder &State, bool &Lone) const;
  void emit(Sarvoth::ClauseEncoder &State, bool Lone, raw_ostream &OS, SmallVectorImpl<MCFixup> &Fixups) const;

  /// The encoder's working state, made on first use and reset by every
  /// clause; the cache it keeps across clauses.
  Sarvoth::ClauseEncoder &scratch(const MCSubtargetInfo &STI) const;

  MCContext &Ctx;
  mutable Sarvoth::EncoderCache Cache;
  mutable std::unique_ptr<Sarvoth::ClauseEncoder> Scratch;
};

} // namespace llvm

#endif

//===- SarvothMCClause.cpp - Clause, tuple and slot records ---------------===//

#include "SarvothMCClause.h"

#include "SarvothMCTargetDesc.h"
#include "SarvothShaderFlow.h"

#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

#include <string>

using namespace llvm;

// Starts clause and tuple records in a usable empty state, and changes the clause's header word
// through ShaderFlow, storing the new value once it is accepted.
SarvothMCInst::~SarvothMCInst() = default;

SarvothMCTuple::SarvothMCTuple(bool Wide) : SarvothMCInst(TupleLevel) {
  setOpcode(0);
  FMA.setOpcode(Wide ? Sarvoth::FMA_NOP_i64 : Sarvoth::FMA_NOP_i32);
  ADD.setOpcode(Wide ? Sarvoth::ADD_NOP_i64 : Sarvoth::ADD_NOP_i32);
}

SarvothMCClause::SarvothMCClause()
    : SarvothMCInst(ClauseLevel), Header(ShaderFlow::getDefaultHeader()) {
  setOpcode(Sarvoth::CLAUSE);
}

// All four bits must be set: a field value of 0x7 still gives false.
bool SarvothMCClause::isClause64() const { return ((Header >> 35) & 0xf) == 0xf; }

void SarvothMCClause::setFlag(int32_t Id, ArrayRef<int64_t> Values) {
  std::string Message;
  uint64_t NewHeader = ShaderFlow::setField(Header, Id, Values, Message);
  // A rejected value is known by its non-empty Message, so this test must come before Header is
  // overwritten.
  if (!Message.empty()) {
    errs() << "Error: " << Message << "\n";
    report_fatal_error("internal compiler error: invalid clause header", false);
  }
  Header = NewHeader;
}

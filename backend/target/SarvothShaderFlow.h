//===- SarvothShaderFlow.h - The clause header word --------------*- C++ -*-===//
//
// Every clause carries a 64-bit header word telling the GPU how to run it:
// floating-point modes, execution flow and branch reconvergence, the message
// this clause and the next one send, its dependency slot and the slots it
// waits for. The compiler names the word's fields through a static table of
// flag descriptors, ids 2 to 58, and sets, tests and prints them by id.
//
// Other parts of the back end know setFieldValue as the unchecked setField,
// setField as the validating setter, getDefaultHeader as the field mask and
// nextClauseIndicator as the next clause's message flag. The names here hold:
// setField checks execution-flow combinations, setFieldValue writes raw.
//
//===----------------------------------------------------------------------===//

#ifndef SARVOTH_SARVOTHSHADERFLOW_H
#define SARVOTH_SARVOTHSHADERFLOW_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"

#include <cstdint>
#include <string>
#include <utility>

namespace llvm {
class raw_ostream;

/// One named flag or field of the header word.
struct ShaderFlowFlag {
  int32_t Id;
  StringRef Name; ///< empty for the groups and for ids 43 and 45
  StringRef Description;
  ArrayRef<int32_t> Children; ///< the flags of a group
  uint8_t Part;               ///< the printed part, 0 or 1
  int32_t LowBit;
  int32_t Width;
  int32_t Value; ///< the field value meaning this flag; a group's default
};

namespace ShaderFlow {

/// Descriptor ids.
enum FlagId : int32_t {
  C64 = 2,
  InfSuppress = 3,
  FTZGroup = 4,
  FTZDX11 = 5,
  FTZHSA = 6,
  FTZAU = 7,
  MessageGroup = 8,
  FirstMessage = 9,  ///< "mi_vl"; 9 to 22 in message order
  LastMessage = 22,  ///< "mi_cp"
  NextMessageGroup = 23,
  FirstNextMessage = 24, ///< "nmi_vl"; 24 to 36, then 37 "nc64", 38 "nmi_cp"
  NextC64 = 37,
  LastNextMessage = 38,
  DependencySlot = 39,
  DependencyWait = 40,
  TerminateDiscarded = 41,
  PrefetchHint = 42,
  NoPrefetchHint = 43,
  OutboundBarrier = 44,
  Reserved = 45,
  BranchGroup = 46,
  BrUncond = 47,
  BrPC = 48,
  EOS = 49,
  FlowGroup = 50,
  EFNBB = 51,
  EFBB = 52,
  EFWE = 53,
  FPEGroup = 54,
  FPETS = 55,
  FPEPD = 56,
  FPEPSQR = 57,
  NanSuppress = 58,
  FirstId = 2,
  LastId = 58,
};

/// The descriptors in id order (ids 2 to 58).
ArrayRef<ShaderFlowFlag> getFlags();
/// The descriptor of an id; null outside 2 to 58.
const ShaderFlowFlag *getFlag(int32_t Id);
/// The descriptor of a name; the empty name gives the next-clause message
/// group (23). Null for names no descriptor has.
const ShaderFlowFlag *findFlag(StringRef Name);

/// A new clause's header: "ef_nbb" in bits 11-13, every other field 0.
constexpr uint64_t getDefaultHeader() { return 0x1800; }

/// Reads a flag or field: 39, 40 and 45 the raw field; flow and branch flags
/// 1 when the combination in bits 11-13 holds them; other flags 1 when their
/// field holds their value; a group the id of its member (or itself) whose
/// value the field holds, 0 when none does.
int32_t getField(uint64_t Header, int32_t Id);

/// Sets a flag, or a field to Values: "dwb" takes the slots to wait for,
/// other ids their first element. Flow and branch flags without values
/// combine with the current bits 11-13; an invalid combination returns 0 and
/// the reason in Message. Message is cleared first: test it, not the word.
/// Values are cut to the field's width.
uint64_t setField(uint64_t Header, int32_t Id, ArrayRef<int64_t> Values, std::string &Message);

/// Writes Value, cut to the field's width, into the field of Id unchecked.
uint64_t setFieldValue(uint64_t Header, int32_t Id, uint64_t Value);

/// {flow flag, branch flag or 0} of a value of bits 11-13.
std::pair<int32_t, int32_t> decodeFlow(unsigned Value);

/// The next clause's flag for a message flag: 2 gives 37, 9..21 give 24..36,
/// 22 gives 38; 0 for any other id.
int32_t nextClauseIndicator(int32_t MessageFlag);

/// The text of the fields shown in one part (0 or 1), ":"-separated.
std::string print(uint64_t Header, unsigned Part);
void print(raw_ostream &OS, uint64_t Header, unsigned Part);

} // namespace ShaderFlow

/// Builds, once, everything the back end reads after start-up: the clause
/// header descriptors and their maps, the uniform-name tables, the
/// instruction-set information object and its availability predicates. Each
/// is also built on first use, so no order between translation units
/// matters; calling this first only moves the work to start-up.
void ShaderFlowInit();

} // namespace llvm

#endif

//===- SarvothSystemValues.cpp - Special registers and uniforms -----------===//

#include "SarvothSystemValues.h"

#include "SarvothClauseLimits.h"
#include "SarvothISD.h"
#include "SarvothISelDiagnostics.h"
#include "SarvothMachineFunctionInfo.h"
#include "SarvothRegisterParts.h"
#include "SarvothSubtarget.h"

#include "frontend_ext/GpuIntrinsics.h"

#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Metadata.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/Format.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
namespace gpuintr = fext::gpuintr;

namespace {

/// One well-formed entry of "sarvoth.set.fau.ram.offset": name, value,
/// size in bytes, start offset in bytes.
struct FAUOffsetEntry {
  const MDString *Name;
  int64_t Value;
  int64_t Size;
  int64_t Start;

  // Tests one byte offset, not a range. An entry with Start 40 and Size 8 covers bytes 40 to 47,
  // so both halves of slot 5, at 40 and 44, match it.
  bool covers(uint64_t Offset) const {
    if (Size <= 0 || int64_t(Offset) < Start)
      return false;
    // The unsigned subtraction is well defined even for a very negative Start, where signed
    // arithmetic or Start + Size could overflow. The check above ensures that the result is the
    // true distance.
    return Offset - uint64_t(Start) < uint64_t(Size);
  }
};

bool readInteger(const MDOperand &Operand, int64_t &Value) {
  const auto *CI = mdconst::dyn_extract_or_null<ConstantInt>(Operand.get());
  // getSExtValue needs a value that fits 64 bits, so wider constants are turned down first. A null
  // operand also ends here, since the cast lets null through.
  if (!CI || CI->getBitWidth() > 64)
    return false;
  Value = CI->getSExtValue();
  return true;
}

/// False for an entry of another shape, which covers nothing.
bool readFAUOffsetEntry(const MDNode *Node, FAUOffsetEntry &Entry) {
  if (!Node || Node->getNumOperands() < 4)
    return false;
  // A first operand that is not a string leaves Name null without rejecting the entry. Such an
  // entry still covers its bytes, and decorateFAUName stops at it with the plain name.
  Entry.Name = dyn_cast_or_null<MDString>(Node->getOperand(0).get());
  return readInteger(Node->getOperand(1), Entry.Value) &&
         readInteger(Node->getOperand(2), Entry.Size) &&
         readInteger(Node->getOperand(3), Entry.Start);
}

const Function &functionOf(SelectionDAG &DAG) { return DAG.getMachineFunction().getFunction(); }

bool isFragmentTest(unsigned Opcode) {
  switch (Opcode) {
  case SarvothISD::ATEST:
  case SarvothISD::ATEST_MASK:
  case SarvothISD::ATEST_MASK_OVERRIDE:
  case SarvothISD::ZS_EMIT:
  case SarvothISD::Z_EMIT:
  case SarvothISD::S_EMIT:
    return true;
  default:
    return false;
  }
}

/// Special-register kind of a system-value intrinsic; -1 for others. The
/// id intrinsics pick theirs by their dimension operand.
int specialRegisterKind(unsigned IntrinsicID) {
  // The numbers are keys into the register info's special-register map, which useSpecialRegister
  // searches, so the two must agree. lowerSystemValueIntrinsic takes -1 to mean that the intrinsic
  // is not one of its own.
  switch (IntrinsicID) {
  case gpuintr::get_rasterizer_coverage:
    return 2;
  case gpuintr::get_cumulative_coverage:
    return 3;
  case gpuintr::get_fragment_xy:
    return 4;
  case gpuintr::get_primitive_facing:
    return 5;
  case gpuintr::get_primitive_id:
    return 6;
  case gpuintr::get_instance_index:
    return 7;
  case gpuintr::get_vertex_index:
    return 8;
  case gpuintr::get_internal_vertex_id:
    return 9;
  case gpuintr::get_local_id_2f:
    return 18;
  case gpuintr::get_local_id_01:
    return 19;
  default:
    return -1;
  }
}

} // namespace

bool Sarvoth::readConstantOperand(SDValue Op, unsigned Index, unsigned IntrinsicID,
                                  SelectionDAG &DAG, uint64_t &Value) {
  // A missing operand is treated like one that is not constant, so a short operand list ends in
  // the error below and not in an out-of-range access.
  const auto *C = Index < Op.getNumOperands() ? dyn_cast<ConstantSDNode>(Op.getOperand(Index))
                                              : nullptr;
  // The bits in use count, not the type's width: an i128 constant 3 passes, while a value above 64
  // bits would not fit Value. On failure Value is left unset.
  if (!C || C->getAPIntValue().getActiveBits() > 64) {
    Sarvoth::reportLoweringError(functionOf(DAG),
                                 Twine(gpuintr::getBaseName(gpuintr::ID(IntrinsicID))) +
                                     ": operand " + Twine(Index) + " must be a constant");
    return false;
  }
  Value = C->getZExtValue();
  return true;
}

StringRef Sarvoth::decorateFAUName(ArrayRef<const char *> Names, unsigned Index,
                                   SelectionDAG &DAG, bool LowWord) {
  return decorateFAUName(Names, Index, *functionOf(DAG).getParent(), LowWord);
}

StringRef Sarvoth::decorateFAUName(ArrayRef<const char *> Names, unsigned Index, const Module &M,
                                   bool LowWord) {
  StringRef Plain = Names[Index];
  // The slot table is recognised by its address, not its contents. Callers must pass the array
  // from getUniformSlotNames() itself to get decorated names.
  if (!OptDecorateFAU || Names.data() != getUniformSlotNames().data())
    return Plain;
  // A slot is 8 bytes wide, so slot 2 starts at byte 16 and its high half at byte 20.
  uint64_t Offset = uint64_t(Index) * 8 + (LowWord ? 0 : 4);
  const NamedMDNode *Entries = M.getNamedMetadata("sarvoth.set.fau.ram.offset");
  if (!Entries)
    return Plain;
  for (const MDNode *Node : Entries->operands()) {
    FAUOffsetEntry Entry;
    if (!readFAUOffsetEntry(Node, Entry) || !Entry.covers(Offset))
      continue;
    if (!Entry.Name)
      return Plain;
    std::string Decorated;
    raw_string_ostream OS(Decorated);
    // Value is what the entry's first byte counts as. With Start 8, Size 16 and Value 32, the low
    // half of slot 2 gives 32 + 16 - 8 = 40, printed as 0x28; the width of 4 includes the 0x
    // prefix.
    uint64_t InEntry = uint64_t(Entry.Value) + Offset - uint64_t(Entry.Start);
    OS << Plain << '_' << Entry.Name->getString() << '_' << format_hex(InEntry, 4);
    // The local string dies on return, so the text is interned in the context. Its storage there
    // ends with a null byte, which the builders below need when they pass data() on as a C string.
    return MDString::get(M.getContext(), OS.str())->getString();
  }
  return Plain;
}

SDValue Sarvoth::buildFAURamArg(SelectionDAG &DAG, const SDLoc &DL, const char *Name, EVT VT,
                                FAUPart Part) {
  // The symbol node holds the pointer and not a copy of the text, so a temporary string must not
  // be passed as Name.
  return DAG.getNode(SarvothISD::FAU_RAM_ARG, DL, VT, DAG.getTargetExternalSymbol(Name, VT),
                     DAG.getConstant(Part, DL, MVT::i32));
}

SDValue Sarvoth::buildFAURamSlot(ArrayRef<const char *> Names, unsigned Index, EVT VT,
                                 SelectionDAG &DAG, const SDLoc &DL) {
  // A whole word is looked up at the offset of its low half, so it gets the same name as the
  // low-word read; the part operand tells the two apart.
  return buildFAURamArg(DAG, DL, decorateFAUName(Names, Index, DAG, true).data(), VT,
                        FAUWholeWord);
}

SDValue Sarvoth::buildFAURamWord(ArrayRef<const char *> Names, unsigned Index, EVT VT,
                                 SelectionDAG &DAG, const SDLoc &DL) {
  return buildFAURamArg(DAG, DL, decorateFAUName(Names, Index, DAG, true).data(), VT,
                        FAULowWord);
}

SDValue Sarvoth::buildFAURamHighWord(ArrayRef<const char *> Names, unsigned Index, EVT VT,
                                     SelectionDAG &DAG, const SDLoc &DL) {
  // The lookup uses byte 4 of the word, so the halves of one slot can carry different entry names
  // when an entry ends between them.
  return buildFAURamArg(DAG, DL, decorateFAUName(Names, Index, DAG, false).data(), VT,
                        FAUHighWord);
}

MCRegister Sarvoth::useSpecialRegister(MachineFunction &MF, int Kind) {
  const SarvothRegisterInfo &TRI = *MF.getSubtarget<SarvothSubtarget>().getRegisterInfo();
  const std::map<int, unsigned> &Registers = TRI.getSpecialRegs();
  auto Found = Registers.find(Kind);
  if (Found == Registers.end()) {
    reportInternalError(MF.getFunction(), "special register kind " + Twine(Kind) +
                                              " has no register on this GPU");
    // The empty register tests false, which is how readSpecialRegister notices the failure.
    return MCRegister();
  }
  // The kind is recorded only once the lookup has succeeded.
  SarvothMachineFunctionInfo::getOrCreate(MF).getReservedKinds().insert(Kind);
  return Found->second;
}

SDNode *Sarvoth::findFragmentTestInChain(SDValue Chain) {
  for (SDNode *N = Chain.getNode(); N;) {
    // A value of type Other is a chain. Only operand 0 is followed, and the walk ends at the entry
    // token, which has no operands, or at a node that does not start with a chain. As this check
    // comes first, a test node counts only when its own operand 0 is a chain.
    if (N->getNumOperands() == 0 || N->getOperand(0).getValueType() != MVT::Other)
      return nullptr;
    if (isFragmentTest(N->getOpcode()))
      return N;
    N = N->getOperand(0).getNode();
  }
  return nullptr;
}

SDValue Sarvoth::readSpecialRegister(SDValue Op, SelectionDAG &DAG, int Kind) {
  MachineFunction &MF = DAG.getMachineFunction();
  SDLoc DL(Op);
  bool Chained = Op.getOpcode() == ISD::INTRINSIC_W_CHAIN;
  MCRegister Reg = useSpecialRegister(MF, Kind);
  // The merged pair has the same shape as a register copy, so a caller can still take result 1 as
  // the chain.
  if (!Reg)
    return DAG.getMergeValues(
        {DAG.getUNDEF(MVT::i32), Chained ? Op.getOperand(0) : DAG.getEntryNode()}, DL);

  const TargetRegisterInfo &TRI = *MF.getSubtarget().getRegisterInfo();
  // The type follows the register's width, not the type the intrinsic was declared with;
  // lowerSystemValueIntrinsic compares the two afterwards.
  MVT VT = TRI.getRegSizeInBits(*TRI.getMinimalPhysRegClass(Reg)) == 64 ? MVT::i64 : MVT::i32;
  bool Walked = false;
  if (Kind == 3 && Chained) {
    // The coverage after the nearest test: the register itself, in order.
    Walked = true;
    // A live-in copy would hold the value from function entry. Copying the physical register on
    // the incoming chain places the read after the test.
    if (findFragmentTestInChain(Op.getOperand(0)))
      return DAG.getCopyFromReg(Op.getOperand(0), DL, Reg, VT);
  }
  // addLiveIn returns the existing virtual register when Reg is already a live-in, so repeated
  // reads of one kind share it.
  Register LiveIn = MF.addLiveIn(Reg, DAG.getTargetLoweringInfo().getRegClassFor(VT));
  // A live-in keeps its entry value throughout the function, so the copy can hang from the entry
  // node. A chained coverage read without a test before it stays on the incoming chain.
  return DAG.getCopyFromReg(Walked ? Op.getOperand(0) : DAG.getEntryNode(), DL, LiveIn, VT);
}

SDValue Sarvoth::readSpecialRegisterV2I16(SDValue Op, SelectionDAG &DAG, int Kind) {
  return propagateToType(DAG, SDLoc(Op), MVT::v2i16, readSpecialRegister(Op, DAG, Kind));
}

// The lambdas below report a bad operand and set Failed instead of returning early. All failures
// then meet at the end, where an UNDEF takes the place of the value and lowering can go on.
SDValue Sarvoth::lowerSystemValueIntrinsic(SDValue Op, SelectionDAG &DAG, unsigned IntrinsicID) {
  SDLoc DL(Op);
  bool Chained = Op.getOpcode() == ISD::INTRINSIC_W_CHAIN;
  // A chained node holds the chain, then the intrinsic id, then the arguments; an unchained one
  // starts with the id.
  unsigned FirstArgument = Chained ? 2 : 1;
  EVT ResultVT = Op.getValueType();
  SDValue Chain = Chained ? Op.getOperand(0) : SDValue();
  SDValue Value;
  bool Failed = false;

  auto readRegister = [&](int Kind) {
    SDValue Copy = readSpecialRegister(Op, DAG, Kind);
    Chain = Chained ? Copy.getValue(1) : Chain;
    return Copy;
  };
  auto readUniformWord = [&](auto Build, EVT VT) {
    uint64_t Word;
    if (!readConstantOperand(Op, FirstArgument, IntrinsicID, DAG, Word)) {
      Failed = true;
      return SDValue();
    }
    ArrayRef<const char *> Names = getUniformSlotNames();
    // Compared at 64 bits before the index is narrowed to unsigned; otherwise 4294967296 would
    // turn into word 0.
    if (Word >= Names.size()) {
      reportLoweringError(functionOf(DAG),
                          Twine(gpuintr::getBaseName(gpuintr::ID(IntrinsicID))) +
                              ": uniform word " + Twine(Word) + " is past the last, " +
                              Twine(Names.size() - 1));
      Failed = true;
      return SDValue();
    }
    return Build(Names, unsigned(Word), VT, DAG, DL);
  };
  auto readIdRegister = [&](int KindOf1, int KindOf2, int KindOfOther) {
    uint64_t Dimension;
    if (!readConstantOperand(Op, FirstArgument, IntrinsicID, DAG, Dimension)) {
      Failed = true;
      return SDValue();
    }
    // For get_global_id, dimension 1 reads kind 13 and dimension 2 reads kind 12; any other value,
    // 0 included, reads kind 14.
    return readRegister(Dimension == 1 ? KindOf1 : Dimension == 2 ? KindOf2 : KindOfOther);
  };

  switch (IntrinsicID) {
  case gpuintr::legacy_get_uniform:
    Value = readUniformWord(buildFAURamSlot, MVT::i64);
    break;
  case gpuintr::legacy_get_uniform_high:
    Value = readUniformWord(buildFAURamHighWord, MVT::i32);
    break;
  case gpuintr::legacy_get_uniform_low:
    Value = readUniformWord(buildFAURamWord, MVT::i32);
    break;
  case gpuintr::get_core_id:
    // The names here and in the next two cases are string literals, which outlive the compilation
    // without interning, and they are used undecorated.
    Value = buildFAURamArg(DAG, DL, "core_id", MVT::i32, FAULowWord);
    break;
  case gpuintr::get_lane_id:
    Value = buildFAURamArg(DAG, DL, "lane_id", MVT::i32, FAULowWord);
    break;
  case gpuintr::get_sample_position_array:
    Value = buildFAURamArg(DAG, DL, "sample", MVT::i64, FAUWholeWord);
    break;
  case gpuintr::get_global_id:
    Value = readIdRegister(13, 12, 14);
    break;
  case gpuintr::get_workgroup_id:
    Value = readIdRegister(16, 15, 17);
    break;
  case gpuintr::get_fragment_xy:
  case gpuintr::get_local_id_01:
  case gpuintr::get_local_id_2f:
    // The register is seen as two 16-bit lanes first. If the declaration asks for another 32-bit
    // type, such as i32, the size check below retypes it once more.
    Value = propagateToType(DAG, DL, MVT::v2i16, readRegister(specialRegisterKind(IntrinsicID)));
    break;
  default: {
    int Kind = specialRegisterKind(IntrinsicID);
    // An empty result tells the caller that the intrinsic is not handled here. It differs from a
    // failed read, which still yields a value.
    if (Kind < 0)
      return SDValue();
    Value = readRegister(Kind);
    break;
  }
  }

  // Declarations come from programs and may claim any result type: a value
  // of another size than the result cannot stand for it.
  if (!Failed && Value.getValueType() != ResultVT) {
    if (Value.getValueSizeInBits() == ResultVT.getSizeInBits()) {
      Value = propagateToType(DAG, DL, ResultVT, Value);
    } else {
      reportLoweringError(functionOf(DAG),
                          Twine(gpuintr::getBaseName(gpuintr::ID(IntrinsicID))) +
                              ": declared with a result of " + Twine(ResultVT.getSizeInBits()) +
                              " bits");
      Failed = true;
    }
  }
  // The UNDEF has the declared type, so the users of the node stay well typed after the error.
  if (Failed)
    Value = DAG.getUNDEF(ResultVT);
  if (!Chained)
    return Value;
  // A chained node has two results to replace. For the uniform reads Chain is still the incoming
  // one, because FAU_RAM_ARG nodes take no chain.
  return DAG.getMergeValues({Value, Chain}, DL);
}

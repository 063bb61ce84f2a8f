//===- SarvothLaneForwarding.cpp - Operands read where their bits are -----===//

#include "SarvothLaneForwarding.h"

#include "SarvothISD.h"
#include "SarvothRegisterInfo.h"

#include "llvm/CodeGen/SelectionDAG.h"
#include "llvm/CodeGen/TargetLowering.h"

using namespace llvm;

namespace {

// Traces each register of a value back to the source register and bytes it came from, then points
// node operands at that source. visitNode first runs the track method for the opcode, which stores
// the result's parts in LaneMap; forwardOperands then looks the operands up there. A value with no
// record becomes its own source when a track method asks through laneInfoOf, so chains of shuffles
// collapse onto the value they started from. A shuffle is seen through only if it was tracked
// before its user was.
constexpr ByteMap Identity = {0, 1, 2, 3};

/// The sub-register index of register Part (0 .. 3); the register of an
/// index, -1 for any other (64-bit pairs included).
const unsigned PartSubRegs[4] = {Sarvoth::subreg_0, Sarvoth::subreg_1, Sarvoth::subreg_2, Sarvoth::subreg_3};

int partOfSubReg(uint64_t Index) {
  for (unsigned K = 0; K < 4; ++K)
    if (PartSubRegs[K] == Index)
      return int(K);
  return -1;
}

/// The constant sub-register operand of a register extract or insert; -1
/// when it names no single register.
int partOperand(SDValue Index) {
  const auto *C = dyn_cast<ConstantSDNode>(Index);
  return C ? partOfSubReg(C->getZExtValue()) : -1;
}

/// The bytes a type of that size occupies in its last register.
ByteMap lastRegisterMask(uint64_t Bits) {
  // A 48-bit value leaves 16 bits in its second register, giving {0, 1, -1, -1}. Whole registers,
  // and odd sizes such as a 1-bit type, fall to the default and count all four bytes as defined.
  switch (Bits % 32) {
  case 8:
    return {0, -1, -1, -1};
  case 16:
    return {0, 1, -1, -1};
  case 24:
    return {0, 1, 2, -1};
  default:
    return Identity;
  }
}

} // namespace

// Trailing undefined bytes are ignored, so {0, 1, -1, -1} passes and so does a map with nothing
// defined. A hole before the last defined byte fails: {-1, 1, -1, -1} is no identity.
bool Sarvoth::isIdentityByteMap(const ByteMap &M) {
  int Last = 3;
  while (Last >= 0 && M[Last] == -1)
    --Last;
  for (int I = 0; I <= Last; ++I)
    if (M[I] != I)
      return false;
  return true;
}

// Selecting {1, -1, -1, -1} from a part whose bytes are {2, 3, -1, -1} gives {3, -1, -1, -1}: the
// maps chain, so the result still names bytes of the original source.
ByteMap Sarvoth::composeByteMap(const ByteMap &M, const ByteMap &Select) {
  ByteMap R = {-1, -1, -1, -1};
  for (unsigned I = 0; I < 4; ++I)
    if (Select[I] >= 0)
      R[I] = M[Select[I]];
  return R;
}

void Sarvoth::overlayByteMap(ByteMap &M, const ByteMap &O) {
  for (unsigned I = 0; I < 4; ++I)
    if (O[I] != -1)
      M[I] = O[I];
}

SarvothLaneForwardingPhase::SarvothLaneForwardingPhase(SelectionDAG &DAG)
    : SarvothDAGRewritePhase(DAG, /*TopDown=*/false), TL(DAG.getTargetLoweringInfo()), Listener(DAG) {}

const LaneInfo *SarvothLaneForwardingPhase::getLaneInfo(SDValue V) const {
  auto It = LaneMap.find(V);
  return It == LaneMap.end() ? nullptr : &It->second;
}

const TargetRegisterClass *SarvothLaneForwardingPhase::classOf(EVT VT) const {
  // The checks come before getRegClassFor, which accepts only legal simple types. Callers take
  // null as "not trackable".
  if (!VT.isSimple() || VT == MVT::Untyped || VT.getSizeInBits() > 128 || !TL.isTypeLegal(VT))
    return nullptr;
  return TL.getRegClassFor(VT.getSimpleVT());
}

const LaneInfo *SarvothLaneForwardingPhase::defaultLaneInfo(SDValue V) {
  const TargetRegisterClass *RC = classOf(V.getValueType());
  unsigned Parts;
  if (RC == &Sarvoth::GPRegsRegClass)
    Parts = 1;
  else if (RC == &Sarvoth::GP64RegsRegClass)
    Parts = 2;
  else if (RC == &Sarvoth::GP96RegsRegClass)
    Parts = 3;
  else if (RC == &Sarvoth::GP128RegsRegClass)
    Parts = 4;
  else
    return nullptr;
  LaneInfo Info;
  for (unsigned K = 0; K < Parts; ++K)
    Info.push_back({int(PartSubRegs[K]), V, Identity});
  // Bytes beyond the type's size are undefined.
  uint64_t Bits = V.getValueType().getSizeInBits();
  if (Bits % 32)
    Info.back().Bytes = lastRegisterMask(Bits);
  return &(LaneMap[V] = std::move(Info));
}

// The pointer leads into LaneMap, and inserting another value may move the entries. Callers copy
// what they need before the next laneInfoOf call or store.
const LaneInfo *SarvothLaneForwardingPhase::laneInfoOf(SDValue V) {
  if (const LaneInfo *Info = getLaneInfo(V))
    return Info;
  return defaultLaneInfo(V);
}

bool SarvothLaneForwardingPhase::trackExtractRegister(SDNode *N) {
  int Part = partOperand(N->getOperand(1));
  if (Part < 0)
    return false;
  const LaneInfo *Info = laneInfoOf(N->getOperand(0));
  if (!Info || unsigned(Part) >= Info->size())
    return false;
  // Copied out first, because the store below can grow the map and leave Info dangling. The part
  // keeps its original source, so extracting from an insert chain leads past the inserts.
  LanePart P = (*Info)[Part];
  LaneMap[SDValue(N, 0)] = LaneInfo{P};
  return true;
}

bool SarvothLaneForwardingPhase::trackInsertRegister(SDNode *N) {
  SDValue V = N->getOperand(0);
  uint64_t Bits = N->getValueType(0).getSizeInBits();
  unsigned Count = unsigned((Bits + 31) / 32);
  int Part = partOperand(N->getOperand(2));
  if (Part < 0)
    return false;
  // Starts with every part undefined; a 48-bit result has (48 + 31) / 32 = 2. The whole's record
  // is used only if it already exists, and parts left at SubReg -1 are ones forwardOperands will
  // not extract.
  LaneInfo Info(Count, LanePart{-1, V, {-1, -1, -1, -1}});
  if (const LaneInfo *Whole = getLaneInfo(V))
    Info = *Whole;
  const LaneInfo *Inserted = laneInfoOf(N->getOperand(1));
  if (!Inserted || unsigned(Part) >= Info.size())
    return false;
  Info[Part] = (*Inserted)[0];
  LaneMap[SDValue(N, 0)] = std::move(Info);
  return true;
}

bool SarvothLaneForwardingPhase::trackPropagateRegister(SDNode *N) {
  SDValue X = N->getOperand(0);
  EVT T = N->getValueType(0);
  const TargetRegisterClass *XClass = classOf(X.getValueType());
  if (!XClass || classOf(T) != XClass)
    return false;
  const LaneInfo *Info = laneInfoOf(X);
  if (!Info)
    return false;
  LaneInfo L = *Info;
  // Only the last register can be partly filled, so only its map is narrowed. Viewing an i32 as i8
  // turns {0, 1, 2, 3} into {0, -1, -1, -1}; viewing it back as i32 leaves the upper bytes
  // undefined.
  L.back().Bytes = Sarvoth::composeByteMap(L.back().Bytes, lastRegisterMask(T.getSizeInBits()));
  LaneMap[SDValue(N, 0)] = std::move(L);
  return true;
}

bool SarvothLaneForwardingPhase::trackLaneSelect(SDNode *N, unsigned Lane) {
  const LaneInfo *Info = laneInfoOf(N->getOperand(0));
  if (!Info)
    return false;
  LaneInfo L = *Info;
  // Lane 2 of an untouched register becomes {2, -1, -1, -1}. That is not an identity map, so it is
  // not forwarded alone, but trackBuildVector can fit it back into place.
  L[0].Bytes = Sarvoth::composeByteMap(L[0].Bytes, {int8_t(Lane), -1, -1, -1});
  LaneMap[SDValue(N, 0)] = std::move(L);
  return true;
}

bool SarvothLaneForwardingPhase::trackBuildVector(SDNode *N) {
  EVT VT = N->getValueType(0);
  SDValue E0 = N->getOperand(0);
  // Elements placed within one register only: a wider vector's elements
  // would be placed over the first register's bytes.
  if (E0.isUndef() || VT.getSizeInBits() > 32)
    return true;
  // Defined elements must form a prefix. For (a, undef, c) the count is 2, so the loop meets the
  // undef at index 1 and gives up. Giving up still returns true: the vector gets no record, but
  // its operands may be forwarded.
  unsigned Defined = 1;
  for (unsigned I = 1; I < N->getNumOperands(); ++I)
    Defined += !N->getOperand(I).isUndef();
  const LaneInfo *First = laneInfoOf(E0);
  if (!First)
    return true;
  LaneInfo L = *First;
  bool Bytes = VT.getScalarSizeInBits() == 8;
  for (unsigned I = 1; I < Defined; ++I) {
    SDValue E = N->getOperand(I);
    if (E.isUndef())
      return true;
    const LaneInfo *Info = laneInfoOf(E);
    if (!Info)
      return true;
    const LanePart &P = (*Info)[0];
    // One register has to supply every element, or no single source could replace the vector.
    if (P.SubReg != L[0].SubReg || P.Source != L[0].Source)
      return true;
    // A 16-bit second element lands in bytes 2 and 3. For bytes, element 2 with map {2, -1, -1,
    // -1} is placed as {-1, -1, 2, -1}; four byte lanes of one register, in order, overlay to {0,
    // 1, 2, 3}.
    ByteMap Placement = {-1, -1, 0, 1};
    if (Bytes) {
      if (I >= 4)
        return true;
      Placement = {-1, -1, -1, -1};
      Placement[I] = 0;
    }
    Sarvoth::overlayByteMap(L[0].Bytes, Sarvoth::composeByteMap(P.Bytes, Placement));
  }
  LaneMap[SDValue(N, 0)] = std::move(L);
  return true;
}

SDValue SarvothLaneForwardingPhase::partIndexConstant(unsigned Part) {
  SDNode *&Slot = Listener.Slots[Part];
  if (!Slot)
    Slot = DAG.getTargetConstant(PartSubRegs[Part], SDLoc(), MVT::i32).getNode();
  return SDValue(Slot, 0);
}

void SarvothLaneForwardingPhase::forwardOperands(SDNode *N) {
  // The operands are copied only once one of them changes: most nodes keep
  // theirs, and a wide token factor would not fit the inline room.
  SmallVector<SDValue, 8> Ops;
  for (unsigned I = 0, E = N->getNumOperands(); I < E; ++I) {
    SDValue O = N->getOperand(I);
    const LaneInfo *Info = getLaneInfo(O);
    // The source needs a record as well, since the multi-register case compares against it. Only
    // lookups happen in this loop, so the pointers into LaneMap stay valid.
    if (!Info || Info->empty() || !getLaneInfo((*Info)[0].Source))
      continue;
    const LanePart &Part0 = (*Info)[0];
    SDValue S = Part0.Source;
    unsigned G = Info->size();
    SDValue Replacement;
    if (G == 1) {
      // The bits must already sit at their own byte positions, because neither a retype nor a
      // register extract moves bytes.
      if (!Sarvoth::isIdentityByteMap(Part0.Bytes))
        continue;
      const TargetRegisterClass *SourceClass = classOf(S.getValueType());
      if (SourceClass && SourceClass == classOf(O.getValueType())) {
        if (S.getValueType() == O.getValueType())
          Replacement = S;
        else if (O.getOpcode() == SarvothISD::PROPAGATE_REGISTER && O.getOperand(0) == S)
          continue;
        else
          Replacement = DAG.getNode(SarvothISD::PROPAGATE_REGISTER, SDLoc(N), O.getValueType(), S);
      } else {
        // The source has a different register class, so the operand becomes an extract of the one
        // register holding the bits. A part with SubReg -1 has no such register.
        int K = partOfSubReg(uint64_t(int64_t(Part0.SubReg)));
        if (Part0.SubReg < 0 || K < 0)
          continue;
        SDValue Index = partIndexConstant(unsigned(K));
        if (O.getOpcode() == SarvothISD::EXTRACT_REGISTER && O.getOperand(0) == S && O.getOperand(1) == Index)
          continue;
        Replacement = DAG.getNode(SarvothISD::EXTRACT_REGISTER, SDLoc(N), O.getValueType(), S, Index);
      }
    } else if (G <= 4) {
      // An extract reads just register K of its operand, so that part alone has to match, even
      // when the other parts come from elsewhere.
      if (N->getOpcode() == SarvothISD::EXTRACT_REGISTER) {
        if (I != 0)
          continue;
        int K = partOperand(N->getOperand(1));
        if (K < 0 || unsigned(K) >= G)
          continue;
        const LanePart &P = (*Info)[K];
        // The source's own register K must hold the part: the extract keeps
        // its index.
        if (!Sarvoth::isIdentityByteMap(P.Bytes) || P.SubReg != int(PartSubRegs[K]) || !P.Source ||
            classOf(P.Source.getValueType()) == classOf(N->getValueType(0)) || P.Source == O)
          continue;
        Replacement = P.Source;
      } else {
        const LaneInfo *SourceInfo = getLaneInfo(S);
        if (!SourceInfo || SourceInfo->size() != G || S == O)
          continue;
        // Every register must agree with the source's own record. A pair rebuilt by inserting
        // registers 0 and 1 of p at their own places matches p's parts and is replaced by p;
        // swapped halves do not match.
        bool Same = true;
        for (unsigned K = 0; K < G && Same; ++K)
          Same = (*SourceInfo)[K] == (*Info)[K];
        if (!Same)
          continue;
        Replacement = S.getValueType() == O.getValueType()
                          ? S
                          : DAG.getNode(SarvothISD::PROPAGATE_REGISTER, SDLoc(N), O.getValueType(), S);
      }
    } else {
      continue;
    }
    // An operand that is its own source ends here without counting as a change.
    if (Replacement == O)
      continue;
    if (Ops.empty())
      Ops.append(N->op_begin(), N->op_end());
    Ops[I] = Replacement;
  }
  if (Ops.empty())
    return;
  replaceOperands(N, Ops);
  Changed = true;
}

bool SarvothLaneForwardingPhase::visitNode(SDNode *N) {
  bool Continue = true;
  switch (N->getOpcode()) {
  case ISD::BUILD_VECTOR:
    Continue = trackBuildVector(N);
    break;
  case SarvothISD::EXTRACT_REGISTER:
    Continue = trackExtractRegister(N);
    break;
  case SarvothISD::INSERT_REGISTER:
    Continue = trackInsertRegister(N);
    break;
  case SarvothISD::PROPAGATE_REGISTER:
    Continue = trackPropagateRegister(N);
    break;
  case SarvothISD::IN_LANE1:
  case SarvothISD::IN_LANE2:
  case SarvothISD::IN_LANE3:
    // The subtraction relies on the three IN_LANE opcodes being consecutive, giving lanes 1 to 3.
    Continue = trackLaneSelect(N, N->getOpcode() - SarvothISD::IN_LANE1 + 1);
    break;
  default:
    break;
  }
  // When tracking fails, the node's operands are left as they are.
  if (!Continue)
    return false;
  bool Before = Changed;
  forwardOperands(N);
  return Changed != Before;
}

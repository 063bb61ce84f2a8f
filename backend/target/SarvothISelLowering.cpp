//===- SarvothISelLowering.cpp - Lowering of IR to the GPU ----------------===//

#include "SarvothISelLowering.h"

#include "SarvothSubtarget.h"

#include <cstring>

using namespace llvm;

namespace {

// Deriving the type tables from the register classes walks every vector type
// against every other one and is most of what constructing a lowering costs;
// a target machine builds two lowerings. The tables live in private members
// of TargetLoweringBase, which no member function sets from outside. An
// explicit instantiation may name private members, so each tag below gets a
// pointer to its member through one.
template <typename Tag, typename Tag::Type Member> struct MemberAccess {
  friend typename Tag::Type memberPointer(Tag) { return Member; }
};

constexpr unsigned NumVTs = MVT::VALUETYPE_SIZE;

#define SARVOTH_LOWERING_MEMBER(TagName, MemberType, MemberName)                                  \
  struct TagName {                                                                                 \
    using Type = MemberType TargetLoweringBase::*;                                                 \
    friend Type memberPointer(TagName);                                                            \
  };                                                                                               \
  template struct MemberAccess<TagName, &TargetLoweringBase::MemberName>;

using RegClassTable = const TargetRegisterClass *[NumVTs];
using NumRegistersTable = uint16_t[NumVTs];
using MVTTable = MVT[NumVTs];
using CostTable = uint8_t[NumVTs];

SARVOTH_LOWERING_MEMBER(NumRegistersTag, NumRegistersTable, NumRegistersForVT)
SARVOTH_LOWERING_MEMBER(RegisterTypeTag, MVTTable, RegisterTypeForVT)
SARVOTH_LOWERING_MEMBER(TransformToTypeTag, MVTTable, TransformToType)
SARVOTH_LOWERING_MEMBER(ValueTypeActionsTag, TargetLoweringBase::ValueTypeActionImpl,
                        ValueTypeActions)
SARVOTH_LOWERING_MEMBER(RepRegClassTag, RegClassTable, RepRegClassForVT)
SARVOTH_LOWERING_MEMBER(RepRegClassCostTag, CostTable, RepRegClassCostForVT)
#undef SARVOTH_LOWERING_MEMBER

/// What computeRegisterProperties writes, for every value type.
struct DerivedTypeTables {
  NumRegistersTable NumRegisters;
  MVTTable RegisterType;
  MVTTable TransformToType;
  TargetLoweringBase::ValueTypeActionImpl ValueTypeActions;
  RegClassTable RepRegClass;
  CostTable RepRegClassCost;

  explicit DerivedTypeTables(const TargetLoweringBase &TL) {
    std::memcpy(NumRegisters, TL.*memberPointer(NumRegistersTag()), sizeof(NumRegisters));
    std::memcpy(RegisterType, TL.*memberPointer(RegisterTypeTag()), sizeof(RegisterType));
    std::memcpy(TransformToType, TL.*memberPointer(TransformToTypeTag()), sizeof(TransformToType));
    ValueTypeActions = TL.*memberPointer(ValueTypeActionsTag());
    std::memcpy(RepRegClass, TL.*memberPointer(RepRegClassTag()), sizeof(RepRegClass));
    std::memcpy(RepRegClassCost, TL.*memberPointer(RepRegClassCostTag()), sizeof(RepRegClassCost));
  }

  void copyInto(TargetLoweringBase &TL) const {
    std::memcpy(TL.*memberPointer(NumRegistersTag()), NumRegisters, sizeof(NumRegisters));
    std::memcpy(TL.*memberPointer(RegisterTypeTag()), RegisterType, sizeof(RegisterType));
    std::memcpy(TL.*memberPointer(TransformToTypeTag()), TransformToType, sizeof(TransformToType));
    TL.*memberPointer(ValueTypeActionsTag()) = ValueTypeActions;
    std::memcpy(TL.*memberPointer(RepRegClassTag()), RepRegClass, sizeof(RepRegClass));
    std::memcpy(TL.*memberPointer(RepRegClassCostTag()), RepRegClassCost, sizeof(RepRegClassCost));
  }
};

} // namespace

SarvothTargetLowering::SarvothTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST,
                                             TypeTables Tables)
    : TargetLowering(TM) {
  for (MVT VT : {MVT::i32, MVT::f32, MVT::v2i16, MVT::v2f16, MVT::v4i8})
    addRegisterClass(VT, &Sarvoth::GPRegsRegClass);
  for (MVT VT : {MVT::i64, MVT::f64, MVT::v2i32, MVT::v2f32, MVT::v4i16, MVT::v4f16})
    addRegisterClass(VT, &Sarvoth::GP64RegsRegClass);
  for (MVT VT : {MVT::v3i32, MVT::v3f32})
    addRegisterClass(VT, &Sarvoth::GP96RegsRegClass);
  for (MVT VT : {MVT::v4i32, MVT::v4f32, MVT::i128, MVT::v2i64, MVT::v2f64})
    addRegisterClass(VT, &Sarvoth::GP128RegsRegClass);
  for (MVT VT : {MVT::v8i32, MVT::v8f32})
    addRegisterClass(VT, &Sarvoth::GP256RegsRegClass);

  // The derived tables read only the register classes above (static tables
  // of the generated register description, shared by every register info)
  // and the lowering's hooks, which no core changes.
  if (Tables == TypeTables::Fresh) {
    computeRegisterProperties(ST.getRegisterInfo());
  } else {
    static const DerivedTypeTables Shared = [&] {
      computeRegisterProperties(ST.getRegisterInfo());
      return DerivedTypeTables(*this);
    }();
    Shared.copyInto(*this);
  }
  setStackPointerRegisterToSaveRestore(Sarvoth::R52);
}

const SarvothTargetLowering &SarvothLazyTargetLowering::build() const {
  std::lock_guard<std::mutex> Lock(BuildMutex);
  if (!Built.load(std::memory_order_relaxed)) {
    Lowering.emplace(TM, ST);
    Built.store(true, std::memory_order_release);
  }
  return *Lowering;
}

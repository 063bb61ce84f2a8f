//===- SarvothISelOperands.td - What patterns build operands from -*- tablegen -*-===//
//
// The pieces every pattern is made of: modifier operands (the shared
// defaults placeholder and encoded code lists), the subtarget conditions,
// the node conditions, the operand matchers with several results and the
// transforms that turn a matched value into an operand.
//
//===----------------------------------------------------------------------===//

//===----------------------------------------------------------------------===//
// Modifier operands.
//===----------------------------------------------------------------------===//

// The id of a modifier name: its 1-based position in ModifierNames, whose
// names are in byte order, so one more than the number of names before it.
// (Each step names the accumulator once: TableGen folds the class body
// before the name is known.)
class ModId<string name> {
  assert !foldl(0, ModifierNames.Names, acc, n, !or(acc, !eq(n, name))), "'" # name # "' is not a modifier name";
  int Id = !foldl(1, ModifierNames.Names, acc, n, !add(acc, !lt(n, name)));
}

// A code list for one modifier role of an instruction, as one 64-bit key:
// bits 0-10 the row of the instruction's base opcode, bits 11-13 the role
// (0 src0_mod .. 6 dst_mod), from bit 16 up to four codes of 8 bits. The
// EncodeModifiers transform turns the key into the role's modifier word
// (shifted left by 4 for dst_mod) for the core being compiled for.
class ModKey<SarvothInst inst, int role, list<string> codes> {
  assert !le(!size(codes), 4), "at most four codes per modifier operand";
  assert !and(!ge(role, 9), !le(role, 15)), "a modifier role is src0_mod to dst_mod";
  int Codes = !foldl(0, codes, acc, c, !or(!shl(acc, 8), ModId<c>.Id));
  int Key = !or(inst.BaseRow, !shl(!sub(role, 9), 11), !shl(Codes, 16));
}

// The shared defaults placeholder of the current DAG.
def DefaultModsXForm : SDNodeXForm<imm, [{ (void)N; return getDefaultsPlaceholder(); }]>;
def EncodeModsXForm : SDNodeXForm<imm, [{ return encodeModifierKey(N->getZExtValue()); }]>;

defvar ph = (DefaultModsXForm (i64 0));
class Mods<SarvothInst inst, int role, list<string> codes> {
  dag D = (EncodeModsXForm (i64 ModKey<inst, role, codes>.Key));
}
// The destination modifier operand of an instruction: its codes, or the
// placeholder when there are none.
class DstMods<SarvothInst inst, list<string> codes> {
  dag D = !if(!empty(codes), ph, Mods<inst, DstModRole, codes>.D);
}

//===----------------------------------------------------------------------===//
// Subtarget conditions.
//===----------------------------------------------------------------------===//

def Ptr64 : Predicate<"!Subtarget->hasPointers32()">;
def Ptr32 : Predicate<"Subtarget->hasPointers32()">;
def HasFmaComparisons : Predicate<"Subtarget->hasIsaImplementsInstructionsFmaPipeAllComparisons()">;
def HasIdp : Predicate<"Subtarget->hasIsaImplementsInstructionIdp()">;
def HasFmaIntegerAdditions : Predicate<"Subtarget->hasIsaImplementsInstructionsFmaPipeIntegerAdditions()">;
def HasAddCompareAndAdditions : Predicate<"Subtarget->hasIsaImplementsInstructionsAddPipeCompareAndAdditions()">;
def HasInsertExtract : Predicate<"Subtarget->hasIsaImplementsInstructionsInsertExtract()">;
def HasTable2 : Predicate<"Subtarget->hasIsaImplementsInstructionsTable2()">;
def HasPermute : Predicate<"Subtarget->hasIsaImplementsInstructionPermute()">;
def HasShiftAdd : Predicate<"Subtarget->hasIsaImplementsInstructionsShiftAdd()">;
def HasWideRegisterKinds : Predicate<"Subtarget->hasWideRegisterKinds()">;
def NoWideRegisterKinds : Predicate<"!Subtarget->hasWideRegisterKinds()">;
def HasFP64 : Predicate<"Subtarget->hasIsaImplementsInstructionsFp64()">;
def HasFmaComparisonsFP64 : Predicate<"Subtarget->hasIsaImplementsInstructionsFmaPipeAllComparisons() && "
                                      "Subtarget->hasIsaImplementsInstructionsFp64()">;
def HasClper : Predicate<"Subtarget->hasIsaImplementsInstructionClper()">;
def NoFmaConversions : Predicate<"!Subtarget->hasIsaImplementsInstructionsFmaPipeAllConversions()">;

//===----------------------------------------------------------------------===//
// Node conditions.
//===----------------------------------------------------------------------===//

// An immediate that reads the same as an unsigned 32-bit number.
def ImmUnsigned32 : ImmLeaf<i64, [{ return Imm >= 0 && Imm <= 0xFFFFFFFFll; }]>;
// A shift of a base+index address: 1 to 7.
def ImmShift1To7 : ImmLeaf<i32, [{ return Imm >= 1 && Imm <= 7; }]>;
// An integer whose low 64 bits are 0.
def ImmZero : PatLeaf<(imm), [{ return N->getAPIntValue().trunc(64).isZero(); }]>;
// A floating-point zero of either sign.
def FPZero : PatLeaf<(fpimm), [{ return N->getValueAPF().isZero(); }]>;

// An integer add one of whose operands is a multiply used only there: the
// two fold into one multiply-add.
def AddOfSingleMul : PatFrag<(ops node:$a, node:$b), (add node:$a, node:$b), [{
  return isAddOfSingleUseMul(N);
}]>;

//===----------------------------------------------------------------------===//
// Operand matchers with several results.
//===----------------------------------------------------------------------===//

// An operand that is or can become an immediate: a constant, a global
// address or a uniform word, in target form.
foreach VT = [i32, i64, f32, f64, v2i16, v2f16, v4i8] in
def Imm_#VT : ComplexPattern<VT, 1, "selectImmediate", [imm, fpimm, globaladdr, SarvothFAURamArg]>;
// A whole 64-bit uniform word, in target form.
def UniformWord_i64 : ComplexPattern<i64, 1, "selectImmediate", [SarvothFAURamArg]>;

// A 64-bit address of a base and a sign- or zero-extended 32- or 16-bit
// index, perhaps shifted by 1 to 7: base, index, shift and the index's
// modifier word, for the loads and stores and for the atomic exchanges.
def AddrSignedIndex : ComplexPattern<i64, 4, "selectBaseIndex<true, false>", [add]>;
def AddrUnsignedIndex : ComplexPattern<i64, 4, "selectBaseIndex<false, false>", [add]>;
def AddrSignedIndexXchg : ComplexPattern<i64, 4, "selectBaseIndex<true, true>", [add]>;
def AddrUnsignedIndexXchg : ComplexPattern<i64, 4, "selectBaseIndex<false, true>", [add]>;

// Comparison conditions of a select, as the destination modifier word of the
// select instruction named: the condition itself (ordered float or the
// integer class named) or, for unordered float comparisons, the inverse
// ordered one for the choices taken the other way round.
class CondPattern<string Kind, SarvothInst inst>
    : ComplexPattern<OtherVT, 1, "selectCondition<SarvothDAGToDAGISel::" # Kind # ", Sarvoth::" #
                                 !cast<string>(inst) # ">", []>;
def CondOrderedV2F16 : CondPattern<"CondOrdered", FMA_CSEL_v2f16_RRRR>;
def CondUnorderedV2F16 : CondPattern<"CondUnordered", FMA_CSEL_v2f16_RRRR>;
def CondEqualityV2I16 : CondPattern<"CondEquality", FMA_CSEL_v2i16_RRRR>;
def CondSignedV2S16 : CondPattern<"CondSigned", FMA_CSEL_v2s16_RRRR>;
def CondUnsignedV2U16 : CondPattern<"CondUnsigned", FMA_CSEL_v2u16_RRRR>;
def CondEqualityI32 : CondPattern<"CondEquality", FMA_CSEL_i32_RRRR>;
def CondSignedS32 : CondPattern<"CondSigned", FMA_CSEL_s32_RRRR>;
def CondUnsignedU32 : CondPattern<"CondUnsigned", FMA_CSEL_u32_RRRR>;
def CondOrderedF32 : CondPattern<"CondOrdered", FMA_CSEL_f32_RRRR>;
def CondUnorderedF32 : CondPattern<"CondUnordered", FMA_CSEL_f32_RRRR>;

//===----------------------------------------------------------------------===//
// Transforms.
//===----------------------------------------------------------------------===//

// A constant as an i64 target constant.
def TargetCopyXForm : SDNodeXForm<imm, [{
  return CurDAG->getTargetConstant(N->getZExtValue(), SDLoc(N), MVT::i64);
}]>;
// The low and high words of a 64-bit constant, as i32 target constants.
def LowWordXForm : SDNodeXForm<imm, [{
  return CurDAG->getTargetConstant(uint32_t(N->getZExtValue()), SDLoc(N), MVT::i32);
}]>;
def HighWordXForm : SDNodeXForm<imm, [{
  return CurDAG->getTargetConstant(uint32_t(N->getZExtValue() >> 32), SDLoc(N), MVT::i32);
}]>;
def FPLowWordXForm : SDNodeXForm<fpimm, [{
  return CurDAG->getTargetConstant(uint32_t(N->getValueAPF().bitcastToAPInt().getZExtValue()), SDLoc(N), MVT::i32);
}]>;
def FPHighWordXForm : SDNodeXForm<fpimm, [{
  return CurDAG->getTargetConstant(uint32_t(N->getValueAPF().bitcastToAPInt().getZExtValue() >> 32), SDLoc(N),
                                   MVT::i32);
}]>;
// A frame index in target form, resolved when frames are laid out.
def TargetFrameIndexXForm : SDNodeXForm<frameindex, [{
  return CurDAG->getTargetFrameIndex(N->getIndex(), N->getValueType(0));
}]>;
// A jump table's target form, for the move of its address.
def TargetJumpTableXForm : SDNodeXForm<jumptable, [{
  const auto *Table = cast<JumpTableSDNode>(N);
  return CurDAG->getTargetJumpTable(Table->getIndex(), N->getValueType(0), Table->getTargetFlags());
}]>;
// An f32 immediate from a float constant or from the bits of an integer one.
def F32ImmXForm : SDNodeXForm<fpimm, [{ return getF32Immediate(SDValue(N, 0)); }]>;
// The scalar width less one of the value type a constant numbers.
def ScalarTopBitXForm : SDNodeXForm<imm, [{ return getScalarTopBit(N); }]>;
// The lane-group codes of the permutes, by the constant.
def PermuteV4I8GroupsXForm : SDNodeXForm<imm, [{
  return encodePermuteGroups(N->getZExtValue(), Sarvoth::FMA_PERMUTE_v4i8_RRR);
}]>;
def PermuteV2I16GroupsXForm : SDNodeXForm<imm, [{
  return encodePermuteGroups(N->getZExtValue(), Sarvoth::FMA_PERMUTE_v2i16_RRR);
}]>;

#!/bin/sh
# The ISA generator refuses a description that breaks a rule, naming the rule.
# Usage: isa_rules.sh <generator> <llvm include dir> <td dir>
set -u
GEN=$1 LLVM_INC=$2 TD=$3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail=0
check() {
  cp "$TD/SarvothISA.td" "$WORK/isa.td"
  printf '%s\n' "$1" >> "$WORK/isa.td"
  if "$GEN" -gen-sarvoth-isa -I "$LLVM_INC" -I "$TD" "$WORK/isa.td" -o "$WORK/out" 2>"$WORK/err"; then
    echo "accepted: $1"; fail=1
  elif ! grep -q "$2" "$WORK/err"; then
    echo "wrong error for: $1"; cat "$WORK/err"; fail=1
  fi
}
check 'def : FMA<"X", "i32", "RRRRRR">;' 'at most five'
check 'def : FMA<"X", "i32", "RXR">;' 'at most five'
check 'def : FMA<"FMUL", "f32", "RR">;' 'written twice'
check 'let ImmMask = 0b100 in def : FMA<"X", "", "RR">;' 'names a source the opcode lacks'
check 'def : FMA<"X", "q32", "R">;' 'malformed data type'
check 'def : FMA<"X", "v0i8", "R">;' 'malformed data type'
check 'def : FMA<"lower", "", "R">;' 'upper-case words'
check 'def : OtherUnit<"FMA_NOPE_R", "ADD_NOP_i32">;' "no base opcode 'FMA_NOPE_R'"
check 'def : OtherUnit<"ADD_LROT_i32_RR", "ADD_NOP_i32">;' 'is not on the FMA unit'
check 'def : OtherUnit<"FMA_FMUL_f32_RR", "ADD_F16_TO_S32_R">;' 'already has a related opcode'
check 'def : TypedAlias<"FMA_FMUL_f32_RR", "FMA_IMUL_i27_RR">;' 'already an opcode'
check 'def : TypedAlias<"ADD_LOAD_u32_RI", "ADD_LOAD_i32_RR">;' "keeps its target's letters"
check 'def : FMA<"F16_TO_S32", "", "I">;' 'is also another opcode'
check 'let Encoding = 0x701963, EncodingMask = 0x7FFFFF in def : FMA<"X", "i32", "">;' 'decodes like'
check 'let Encoding = 0x800000, EncodingMask = 0x800000 in def : FMA<"X", "i32", "">;' "outside the unit's word"
check 'let Encoding = 0x3, EncodingMask = 0x1 in def : ADD<"X", "i32", "">;' "outside the unit's word"
check 'let ViewportVariant = 0, Encoding = 1, EncodingMask = 1 in def : FMA<"X", "", "R">;' 'derived opcode has no encoding'
check 'let Mods = [ModSlot<Src0Mod, FamRound>, ModSlot<Src1Mod, FamRound>] in def : ADD<"X", "", "RRRRR">;' "no room for a modifier field"
check 'let Mods = [ModSlot<Src0Mod, FamNeg, 19>] in def : ADD<"X", "", "R">;' "leave no bit of the unit word"
check 'let Encoding = 0x3D900, EncodingMask = 0xFFF00 in def : ADD<"X", "", "RRR">;' "fixed bits cover the sources"
check 'let Encoding = 0x3, EncodingMask = 0xF in def : ADD<"X", "", "">;' "not the word's top bits"
check 'let ViewportVariant = 6 in def : FMA<"X", "", "R">;' 'viewport variants are 0 to 5'
check 'def : Avail<3, [FP64]>;' 'share index 3'
check 'def : Avail<67, [FP64]>;' 'index out of range'
check 'def : Avail2<2, [FP64]>;' 'index out of range'
check 'let Pred = Avail2ShiftAdd in def : FMA<"X", "", "R">;' 'Pred names the first table'
# Modifier families and slots.
check 'def : ModFamily<-1, 6, ["neg"]>;' 'field width 1 to 5'
check 'def : ModFamily<-1, 0, ["neg"]>;' 'field width 1 to 5'
check 'def : ModFamily<51, 1, ["neg"]>;' 'family number 51 is taken'
check 'def : ModFamily<-1, 1, ["neg", "abs"], [1, 0]>;' 'not ascending'
check 'def : ModFamily<-1, 1, ["neg", "abs"], [0, 2]>;' 'does not fit the field'
check 'def : ModFamily<-1, 1, ["negate"]>;' "'negate' is not a modifier name"
check 'def : CondFamily<-1, 1, 1, [0, 1], [1], [0, 1]>;' 'one condition per value'
check 'def : CondFamily<-1, 1, 1, [0], [1], [2]>;' 'a value inside it'
check 'let Mods = [ModSlot<Src1Mod, FamNeg>] in def : FMA<"X", "", "R">;' 'a role the opcode lacks'
check 'let Mods = [ModSlot<Src0Mod, FamRound, 29>] in def : FMA<"X", "", "R">;' 'overlaps another field or the unset marker'
check 'let Mods = [ModSlot<Src0Mod, FamNeg, 7>, ModSlot<Src0Mod, FamAbs, 7>] in def : FMA<"X", "", "R">;' 'overlaps another field'
check 'let Mods = [ModSlot<DstModRole, FamRound, 58>] in def : FMA<"X", "", "R">;' 'at bit 60 or above'
check 'let Mods = [ModSlot<Src0Mod, FamLane>, ModSlot<Src0Mod, FamHalf>] in def : FMA<"X", "", "R">;' "'h0' belongs to two families"
check 'let Mods = [ModSlot<Src0Mod, FamNeg, 5, 2>] in def : FMA<"X", "", "R">;' 'slot default does not fit'
# Source access, messages and derived forms.
check 'let Access = [SrcAccess<2>] in def : FMA<"X", "", "RR">;' 'names a source the opcode lacks'
check 'let Access = [SrcAccess<0>, SrcAccess<0>] in def : FMA<"X", "", "R">;' 'two access records of one source'
check 'let Access = [SrcAccess<0, 3>] in def : FMA<"X", "", "RR">;' 'source selectors overlap'
check 'let Access = [SrcAccess<1, 4>] in def : FMA<"X", "", "RR">;' 'leave the selector bits'
check 'def : FMA<"X", "", "III">;' 'no room for another inline immediate'
check 'let MsgOverrides = [OverrideWithOpcode<"FMA_FMUL_f32_RR", 8>] in def : ADD<"X", "", "R">;' 'the type of a message'
check 'let Message = 9, MsgOverrides = [OverrideWithOpcode<"FMA_NOPE_R", 8>] in def : ADD<"X", "", "R">;' "no base opcode 'FMA_NOPE_R'"
check 'let Message = 9, MsgOverrides = [OverrideWithModifier<Src0Mod, "negate", 8>] in def : ADD<"X", "", "R">;' 'names a modifier and a modifier role'
check 'def : Seq<"X", "", "RRR">;' 'the sequence reads five sources'
check 'def : Pair<"X", "", "RR">; def : FMA<"X", "", "R">;' 'written twice'
# Names the back end writes must be composed exactly so.
check 'def : NamedForm<"PSEUDO_NOPE_i64">;' "named form 'PSEUDO_NOPE_i64' is no opcode"
check 'def : PseudoOp<"ZZ", "i64", "R">; def : NamedForm<"PSEUDO_ZZ_i64">;' "it composes 'PSEUDO_ZZ_i64_R'"
check 'let LettersInName = 0 in def : PseudoOp<"ZZ", "i64", "RR">; def : NamedForm<"PSEUDO_ZZ_i64_RR">;' "it composes 'PSEUDO_ZZ_i64'"
exit $fail

//===- SarvothTextureDescriptor.cpp - Texture descriptor text -------------===//

#include "SarvothTextureDescriptor.h"

#include "SarvothISAInfo.h"
#include "SarvothMCTargetDesc.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/MC/MCInst.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;
using namespace llvm::Sarvoth;

namespace {
// Turns a 32-bit word into one line of text by cutting out bit fields and using several of them as
// indexes into name tables. printTextureDescriptorComment filters by opcode and operand, then
// printTextureDescriptor picks one of two field layouts and calls printSingle or printDual. Both
// of these open the bracket that printTextureDescriptor closes. Each table has an entry for every
// value of the field that indexes it, so the lookups need no range check.
const char *const IndexModeNames[16] = {
    "Reserved", "Reserved", "Reserved", "Reserved", "DT",       "DT",     "DT",     "DT",
    "Reserved", "Reserved", "Reserved", "Reserved", "IX(I,S):", "IX(S):", "IX(I):", nullptr,
};
const char *const OperationNames[8] = {"Reserved", "Reserved", "FETCH_SP", "TEX_SP",
                                       "GRDESC_DER", "GRDESC",  "FETCH",    "TEX"};
const char *const DimensionNames[4] = {"CubeMap", "1D", "2D", "3D"};
const char *const LodModeNames[8] = {"Reserved",     "Reserved",           "Reserved", "GRdesc",
                                     "LOD-explicit", "LOD-bias-low-clamp", "LOD-0",    "LOD"};
const char *const GatherModeNames[8] = {"Reserved", "Single", "Weights", "G:rgba",
                                        "G:red",    "G:green", "G:blue", "G:alpha"};
const char *const FormatNames[16] = {
    "F16",      "F16.clamp_0_inf", "F16.clamp_m1_1", "F16.clamp_0_1", "F32",    "F32.clamp_0_inf",
    "F32.clamp_m1_1", "F32.clamp_0_1", "Reserved", "Reserved", "Reserved", "Reserved",
    "UINT16",   "SINT16",          "UINT32",         "SINT32",
};

// Width must stay below 32, because the mask comes from shifting a 32-bit one. For example,
// bits(0x3C, 4, 7) shifts down to 3 and masks with 127.
unsigned bits(uint32_t D, unsigned Low, unsigned Width) { return D >> Low & ((1u << Width) - 1); }

/// Four characters, bit Low first.
void printMask(raw_ostream &OS, uint32_t D, unsigned Low) {
  for (unsigned B = 0; B < 4; ++B)
    OS << char('0' + (D >> (Low + B) & 1));
}

// Worked example: 0xF478703C has index mode 12, index 3, operation 7, dimension 2, level-of-detail
// mode 7, format 4 and mask 15, and prints as "[IX(I,S):3|TEX|2D|LOD|F32|1111".
void printSingle(raw_ostream &OS, uint32_t D) {
  OS << "[";
  unsigned IndexMode = bits(D, 0, 4);
  if (D >> 11 & 1) {
    OS << "SX:" << IndexMode << "|IX:" << bits(D, 4, 7) << "|SIMode|";
  } else if (IndexMode != 15) {
    // Mode 15 has a null table entry, so the test above must keep it out; it prints neither a name
    // nor a separator.
    OS << IndexModeNames[IndexMode];
    if (IndexMode >= 12)
      OS << bits(D, 4, 7);
    OS << "|";
  }
  unsigned Operation = bits(D, 12, 3);
  OS << OperationNames[Operation];
  // Operations with bit 13 set have texel offsets and shadow compares; the
  // others bias and clamp their level of detail.
  bool Fetching = D >> 13 & 1;
  if (D >> 15 & 1)
    OS << (Fetching ? "|TexelOffset" : "|NoBias");
  if (D >> 16 & 1)
    OS << (Fetching ? "|Shadow" : "|NoClamp");
  if (D >> 17 & 1)
    OS << "|ArrayEnable";
  OS << "|" << DimensionNames[bits(D, 18, 2)];
  // Bit 14 is left out of the test, so both FETCH_SP (2) and FETCH (6) match and read bits 20 to
  // 22 as a gather mode.
  bool Gather = bits(D, 12, 2) == 2;
  OS << "|" << (Gather ? GatherModeNames : LodModeNames)[bits(D, 20, 3)];
  OS << "|" << FormatNames[bits(D, 24, 4)] << "|";
  printMask(OS, D, 28);
}

void printDual(raw_ostream &OS, uint32_t D) {
  // Both formats are 3-bit fields here, so they reach just the first eight names, the F16 and F32
  // ones.
  OS << "[DUALTEX|PS:" << bits(D, 0, 2) << "|PI:" << bits(D, 4, 2) << "|SS:" << bits(D, 6, 2)
     << "|SI:" << bits(D, 8, 2) << "|r" << bits(D, 12, 6) << "|" << FormatNames[bits(D, 25, 3)] << "|";
  printMask(OS, D, 28);
  OS << "|" << FormatNames[bits(D, 18, 3)] << "|";
  printMask(OS, D, 21);
}
} // namespace

bool Sarvoth::isTextureCombineOpcode(unsigned Opcode) {
  static const unsigned Bases[] = {
      ADD_TEXC_RRR,           ADD_TEXC_CONV_i16_RRR,   ADD_TEXC_CONV_i32_RRR,   ADD_TEXC_CONV_i64_RRR,
      ADD_TEXC_CONV_i128_RRR, ADD_TEXC_CONV_i256_RRR,  ADD_TEXC_NOCONV_i16_RRR, ADD_TEXC_NOCONV_i32_RRR,
      ADD_TEXC_NOCONV_i64_RRR, ADD_TEXC_NOCONV_i128_RRR, ADD_TEXC_NOCONV_i256_RRR,
  };
  // The bound comes first so that the base lookup sees no opcode beyond the instruction list.
  if (Opcode >= INSTRUCTION_LIST_END)
    return false;
  return is_contained(Bases, getSarvothISAInfo().getBaseOpcode(Opcode));
}

void Sarvoth::printTextureDescriptor(raw_ostream &OS, uint32_t Descriptor, StringRef CommentString) {
  OS << " " << CommentString << " ";
  // With bit 11 clear, index modes 4 to 7 select the dual form. With bit 11 set the same low bits
  // are an SX number and the word stays single.
  bool Dual = bits(Descriptor, 2, 2) == 1 && !(Descriptor >> 11 & 1);
  if (Dual)
    printDual(OS, Descriptor);
  else
    printSingle(OS, Descriptor);
  OS << "]\n";
}

void Sarvoth::printTextureDescriptorComment(raw_ostream &OS, const MCInst &MI, StringRef CommentString) {
  // The operand count is tested before getOperand, which must not be given an index past the end.
  if (!isTextureCombineOpcode(MI.getOpcode()) || MI.getNumOperands() <= TextureDescriptorOperand ||
      !MI.getOperand(TextureDescriptorOperand).isImm())
    return;
  printTextureDescriptor(OS, uint32_t(MI.getOperand(TextureDescriptorOperand).getImm()), CommentString);
}

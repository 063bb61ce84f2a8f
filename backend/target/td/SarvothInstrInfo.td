//===- SarvothInstrInfo.td - GPU instructions --------------*- tablegen -*-===//
//
// Target flags of every opcode (TSFlags): bit 0 wide, bits 1-3 unit, bits
// 4-14 base row (all ones on pseudos), bits 15-20 variant.
//
//===----------------------------------------------------------------------===//

class SarvothInst<dag outs, dag ins, list<dag> pattern = []> : Instruction {
  let Namespace = "Sarvoth";
  let OutOperandList = outs;
  let InOperandList = ins;
  let Pattern = pattern;
  let Size = 4;

  bit Wide = 0;
  bits<3> Unit = 0;
  bits<11> BaseRow = 0;
  bits<6> Variant = 0;
  let TSFlags{0} = Wide;
  let TSFlags{3-1} = Unit;
  let TSFlags{14-4} = BaseRow;
  let TSFlags{20-15} = Variant;
}

// Operand kinds of target instructions: a register source and its modifier
// word, an immediate source and its modifier word, the destination modifier
// word.
class SrcReg<RegisterClass rc> : RegisterOperand<rc> {
  let OperandNamespace = "Sarvoth";
  let OperandType = "OPERAND_SRC_REG";
}
def SrcGPRegs : SrcReg<GPRegs>;
def SrcGP64Regs : SrcReg<GP64Regs>;
def SrcGP96Regs : SrcReg<GP96Regs>;
def SrcGP128Regs : SrcReg<GP128Regs>;
def SrcGP160Regs : SrcReg<GP160Regs>;
def SrcGP192Regs : SrcReg<GP192Regs>;
def SrcGP224Regs : SrcReg<GP224Regs>;
def SrcGP256Regs : SrcReg<GP256Regs>;
let OperandNamespace = "Sarvoth" in {
def SrcRegMod : Operand<i64> { let OperandType = "OPERAND_SRC_REG"; }
def SrcImm : Operand<i32> { let OperandType = "OPERAND_SRC_IMM"; }
def SrcImmMod : Operand<i64> { let OperandType = "OPERAND_SRC_IMM"; }
def DstMod : Operand<i64> { let OperandType = "OPERAND_DST_MOD"; }
}

class SarvothPseudo<dag outs, dag ins> : SarvothInst<outs, ins> {
  let isPseudo = 1;
  let isCodeGenOnly = 1;
  let BaseRow = 0x7FF;
  let Itinerary = IIC_Pseudo;
}

// Call-frame set-up and destruction around a call.
let Defs = [R52], Uses = [R52] in {
def C_CALL_SETUP_i32 : SarvothPseudo<(outs), (ins i32imm:$amt, i32imm:$amt2)>;
def C_CALL_DESTROY_i32 : SarvothPseudo<(outs), (ins i32imm:$amt, i32imm:$amt2)>;
def C_CALL_SETUP_i64 : SarvothPseudo<(outs), (ins i64imm:$amt, i64imm:$amt2)>;
def C_CALL_DESTROY_i64 : SarvothPseudo<(outs), (ins i64imm:$amt, i64imm:$amt2)>;
}

// Clause structure, the disassembler's placeholders and the carriers of
// modifier words through selection.
def CLAUSE : SarvothPseudo<(outs), (ins)>;
// The clause header: its one operand is the clause's 64-bit ShaderFlow word.
def CLAUSE_BEGIN : SarvothPseudo<(outs), (ins i64imm:$header)>;
// The end of the program: nothing reads a result of it, so it has side
// effects, or dead-instruction elimination would take it away.
def C_EOS : SarvothPseudo<(outs), (ins)> {
  let AsmString = "EOS";
  let hasSideEffects = 1;
}
def FMA_DIS_INVALID_TUPLE_i32 : SarvothPseudo<(outs), (ins)>;
def ADD_DIS_AMBIGUOUS_INST_i64 : SarvothPseudo<(outs), (ins)>;

// Carriers of modifier words through selection: a value and the modifier
// words of its sources.
def __MODS_1_T : SarvothPseudo<(outs GPRegs:$dst), (ins SrcGPRegs:$src0, SrcRegMod:$src0_mod, DstMod:$dst_mod)>;
def __MODS_2_T : SarvothPseudo<(outs GPRegs:$dst), (ins SrcGPRegs:$src0, SrcRegMod:$src0_mod,
                                                        SrcGPRegs:$src1, SrcRegMod:$src1_mod, DstMod:$dst_mod)>;
def __MODS_3_T : SarvothPseudo<(outs GPRegs:$dst), (ins SrcGPRegs:$src0, SrcRegMod:$src0_mod,
                                                        SrcGPRegs:$src1, SrcRegMod:$src1_mod,
                                                        SrcGPRegs:$src2, SrcRegMod:$src2_mod, DstMod:$dst_mod)>;

// The same for comparisons, for the arguments of a variadic operation, and
// for a sampler and image pair.
def __MOD_COMP_2_T : SarvothPseudo<(outs GPRegs:$dst), (ins SrcGPRegs:$src0, SrcRegMod:$src0_mod,
                                                            SrcGPRegs:$src1, SrcRegMod:$src1_mod, DstMod:$dst_mod)>;
def __MOD_COMP_3_T : SarvothPseudo<(outs GPRegs:$dst), (ins SrcGPRegs:$src0, SrcRegMod:$src0_mod,
                                                            SrcGPRegs:$src1, SrcRegMod:$src1_mod,
                                                            SrcGPRegs:$src2, SrcRegMod:$src2_mod, DstMod:$dst_mod)>;
def __MOD_COMP_VA_ARGS_T : SarvothPseudo<(outs GPRegs:$dst), (ins SrcGPRegs:$src0, SrcRegMod:$src0_mod,
                                                                  DstMod:$dst_mod, variable_ops)>;
def __MOD_SAMPLER_IMAGE_T : SarvothPseudo<(outs GPRegs:$dst), (ins SrcGPRegs:$src0, SrcRegMod:$src0_mod,
                                                                   SrcGPRegs:$src1, SrcRegMod:$src1_mod,
                                                                   DstMod:$dst_mod)>;

// The opcodes of the instruction set, generated from SarvothISA.td.
include "SarvothGenInstrs.td"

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
}

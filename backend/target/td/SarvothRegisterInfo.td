//===- SarvothRegisterInfo.td - The GPU's register file ----*- tablegen -*-===//
//
// Record names are chosen so that TableGen's order (names with fewer
// alphabetic/numeric parts first, then by name and number) gives every
// register the number the rest of the back end relies on: the null pair and
// the two pseudo registers first, then the tuples and the general registers,
// with the clause temporaries last (T0 is 383).
//
// Every tuple lists its 32-bit pieces as explicit sub-registers; TableGen adds
// the smaller tuples that lie inside it and synthesises the concatenated
// sub-register indices. The two 64-bit halves are declared so that they take
// the numbers 2 and 5.
//
//===----------------------------------------------------------------------===//

class SarvothReg<string n, list<Register> subregs = []> : Register<n> {
  let Namespace = "Sarvoth";
  let SubRegs = subregs;
  let HWEncoding = 0;
  let CostPerUse = [0];
}

let Namespace = "Sarvoth" in {
foreach I = 0-7 in
  def subreg_#I : SubRegIndex<32, !mul(32, I)>;
def subreg_0_subreg_1 : SubRegIndex<64, 0> {
  let CoveringSubRegIndices = [subreg_0, subreg_1];
}
def subreg_2_subreg_3 : SubRegIndex<64, 64> {
  let CoveringSubRegIndices = [subreg_2, subreg_3];
}
}

// Null registers, the implicit pseudo register and the unallocatable one.
def RN : SarvothReg<"rNULL">;
def RN1 : SarvothReg<"rNULL1">;
def HiddenReg : SarvothReg<"HiddenReg">;
def ImpReg : SarvothReg<"ImpReg">;

let SubRegIndices = [subreg_0, subreg_1], CoveredBySubRegs = 1 in
def DN : SarvothReg<"dNULL", [RN, RN1]>;

foreach I = 0-63 in
  def R#I : SarvothReg<"r"#I>;
foreach I = 0-7 in
  def T#I : SarvothReg<"t"#I>;

// A tuple of N general registers starting at R<Start>.
defvar PieceNums = [0, 1, 2, 3, 4, 5, 6, 7];
class SarvothTuple<string n, int Start, int N>
    : SarvothReg<n, !foreach(K, !filter(K, PieceNums, !lt(K, N)),
                             !cast<Register>("R"#!add(Start, K)))> {
  let SubRegIndices = !foreach(K, !filter(K, PieceNums, !lt(K, N)), !cast<SubRegIndex>("subreg_"#K));
  let CoveredBySubRegs = 1;
}

foreach I = 0-31 in
  def D#I : SarvothTuple<"d"#I, !mul(2, I), 2>;
foreach I = 0-30 in
  def P#I : SarvothTuple<"p"#I, !mul(2, I), 3>;
foreach I = 0-15 in
  def Q#I : SarvothTuple<"q"#I, !mul(4, I), 4>;
foreach I = 0-59 in
  def QUI#I : SarvothTuple<"QUI"#I, I, 5>;
foreach I = 0-58 in
  def S#I : SarvothTuple<"S"#I, I, 6>;
foreach I = 0-57 in
  def SEP#I : SarvothTuple<"SEP"#I, I, 7>;
foreach I = 0-56 in
  def O#I : SarvothTuple<"O"#I, I, 8>;

// Allocation orders. The alternative order, used on cores whose thread count
// depends on the registers in use, hands out what lies entirely in r0..r15,
// then what lies entirely in r48..r63, then the middle, so that r16..r47 are
// taken last.
class SarvothAltOrder<string Prefix, int StrideLog2, int Pieces, int Count> {
  // Largest start index wholly below r16, smallest start at or above r48.
  int LowEnd = !srl(!sub(16, Pieces), StrideLog2);
  int HighBegin = !srl(!add(48, !sub(!shl(1, StrideLog2), 1)), StrideLog2);
  dag Order = (add (sequence Prefix#"%u", 0, LowEnd),
                   (sequence Prefix#"%u", HighBegin, !sub(Count, 1)),
                   (sequence Prefix#"%u", !add(LowEnd, 1), !sub(HighBegin, 1)));
}

defvar NumRegsSelect = [{
  return MF.getSubtarget<SarvothSubtarget>().hasNumregsvsnumthreads();
}];

def GPRegs : RegisterClass<"Sarvoth", [i32, f32, v2i16, v2f16, v4i8, i8, v2i8, i16, f16], 32,
                           (add (sequence "R%u", 0, 63), RN, RN1,
                                (sequence "T%u", 0, 7), HiddenReg)> {
  let AltOrders = [(add (sequence "R%u", 0, 15), (sequence "R%u", 48, 63),
                        (sequence "R%u", 16, 47), RN, RN1,
                        (sequence "T%u", 0, 7))];
  let AltOrderSelect = NumRegsSelect;
  let CopyCost = 1;
}

def GP64Regs : RegisterClass<"Sarvoth", [i64, f64, v2i32, v2f32, v4i16, v4f16, v8i8, v3i16,
                                          v3f16], 64,
                             (add (sequence "D%u", 0, 31), DN)> {
  let AltOrders = [(add SarvothAltOrder<"D", 1, 2, 32>.Order, DN)];
  let AltOrderSelect = NumRegsSelect;
  let CopyCost = 2;
}

def GP96Regs : RegisterClass<"Sarvoth", [v3i32, v3f32], 64,
                             (add (sequence "P%u", 0, 30))> {
  let Size = 96;
  let AltOrders = [SarvothAltOrder<"P", 1, 3, 31>.Order];
  let AltOrderSelect = NumRegsSelect;
  let CopyCost = 3;
}

def GP128Regs : RegisterClass<"Sarvoth", [v4i32, v4f32, i128, v2i64, v2f64, v16i8, v8i16,
                                            v8f16], 128,
                              (add (sequence "Q%u", 0, 15))> {
  let AltOrders = [SarvothAltOrder<"Q", 2, 4, 16>.Order];
  let AltOrderSelect = NumRegsSelect;
  let CopyCost = 4;
}

def GP160Regs : RegisterClass<"Sarvoth", [untyped], 128,
                              (add (sequence "QUI%u", 0, 59))> {
  let Size = 160;
  let AltOrders = [SarvothAltOrder<"QUI", 0, 5, 60>.Order];
  let AltOrderSelect = NumRegsSelect;
  let CopyCost = 5;
}

def GP192Regs : RegisterClass<"Sarvoth", [untyped], 128,
                              (add (sequence "S%u", 0, 58))> {
  let Size = 192;
  let AltOrders = [SarvothAltOrder<"S", 0, 6, 59>.Order];
  let AltOrderSelect = NumRegsSelect;
  let CopyCost = 6;
}

def GP224Regs : RegisterClass<"Sarvoth", [untyped], 128,
                              (add (sequence "SEP%u", 0, 57))> {
  let Size = 224;
  let AltOrders = [SarvothAltOrder<"SEP", 0, 7, 58>.Order];
  let AltOrderSelect = NumRegsSelect;
  let CopyCost = 7;
}

def GP256Regs : RegisterClass<"Sarvoth", [v8i32, v8f32], 256,
                              (add (sequence "O%u", 0, 56))> {
  let AltOrders = [SarvothAltOrder<"O", 0, 8, 57>.Order];
  let AltOrderSelect = NumRegsSelect;
  let CopyCost = 8;
}

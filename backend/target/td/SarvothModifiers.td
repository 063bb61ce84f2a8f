//===- SarvothModifiers.td - Modifier vocabulary and families -*- tablegen -*-===//
//
// Every source of an instruction, and the instruction itself, carries
// modifiers packed into one 64-bit word per modifier role. A modifier is
// named by its id: its 1-based position in ModifierNames (0 is none). A
// family groups mutually exclusive modifiers encoded in one field; an opcode
// lists per role the families it has (its slots), and the generator derives
// from those the modifier choices each role accepts.
//
// Family types: 0 the field is copied from the modifier word; 1, 2 and 4
// conditional (the member is the first whose condition holds on bits 32-47
// of the instruction's encoding; 2 also marks its field written when set);
// 3 the order of two sources; 5 set for the opcodes of a list; 6 and 7 like
// 0 for the printers.
//
//===----------------------------------------------------------------------===//

// In byte order, so that a name is found by binary search.
def ModifierNames {
  list<string> Names = [
    "aadd", "aadds", "aaddu", "aaddus", "aand", "abs", "adec", "adecw", "afmax", "afmin",
    "ainc", "aincw", "all", "and", "any", "aor", "aor1", "asmax", "asmax1", "asmin",
    "aumax", "aumax1", "aumin", "auto", "axor", "b0", "b00", "b0000", "b0011", "b01",
    "b0101", "b0123", "b02", "b03", "b1", "b10", "b1032", "b11", "b1111", "b12",
    "b13", "b2", "b20", "b21", "b22", "b2222", "b2233", "b23", "b2323", "b3",
    "b30", "b31", "b32", "b3210", "b33", "b3333", "b4", "b5", "b6", "b7",
    "base2", "bit", "bytes", "c", "call", "center", "centroid", "clamp_0_1", "clamp_0_inf", "clamp_m1_1",
    "clobber", "computed_lod", "conditional", "cycle_counter", "d0", "divzero", "eq", "even", "explicit", "f1",
    "f16", "f32", "f64", "fp_zero", "frag_w", "frag_z", "ge", "gt", "gtlt", "h0",
    "h00", "h01", "h1", "h10", "h11", "h3", "high", "i1", "i64", "inf",
    "inf0", "infn", "int_zero", "inverse_c", "it1", "it2", "l3", "le", "left", "log",
    "low", "lt", "m1", "mask", "n", "nan_propagate", "nan_suppress", "natural", "ne", "neg",
    "not", "nz", "odd", "offset", "or", "pass1", "pass2", "pass3", "pass4", "pcrel",
    "pka", "point", "pow", "pown", "powr", "prefix", "preserve_null", "red", "replace", "retrieve",
    "return", "rootn", "rotate", "round_down", "round_na", "round_odd", "round_up", "round_zero", "s16", "s32",
    "sample", "sat", "scale", "scale16", "sext", "shift", "skip", "small", "smax", "smin",
    "sqrt", "stencil", "store", "stream", "subgroup2", "subgroup4", "subgroup8", "sum", "system_timestamp", "tl",
    "total", "u16", "u32", "umax", "uniform", "v16", "v2", "v2f1", "v2i1", "v2inf",
    "v2infn", "v2smax", "v2smin", "v3", "v32", "v4", "v4smax", "v4smin", "v8", "w0",
    "w1", "wgl", "x", "xor", "y", "z", "z_stencil", "zero", "zero_lod", "zext"
  ];
}

// Modifier roles.
defvar Src0Mod = 9;
defvar Src1Mod = 10;
defvar Src2Mod = 11;
defvar Src3Mod = 12;
defvar Src4Mod = 13;
defvar Src5Mod = 14;
defvar DstModRole = 15;

// A family with named members: Members[k] is encoded as Values[k] (k when
// Values is empty). Number pins the family's index; -1 takes the next free
// one.
class ModFamily<int number, int width, list<string> members, list<int> values = []> {
  int Number = number;
  int Type = 0;
  int Width = width;
  list<string> Members = members;
  list<int> Values = values;
  // The encoded value used when the family is not set.
  int Default = 0;
  // Conditional families: per member the condition over bits 32-47 of the
  // encoding, a 16-bit mask and the value those bits must hold.
  list<int> CondMasks = [];
  list<int> CondValues = [];
  // Source-order families: the two sources compared.
  int FirstSource = 0;
  int SecondSource = 1;
  // Set-for-opcodes families: the base opcodes that set the field.
  list<string> Opcodes = [];
}

// A conditional family: its members are unnamed and chosen by condition.
class CondFamily<int number, int type, int width, list<int> values, list<int> masks,
                 list<int> conds> : ModFamily<number, width, [], values> {
  let Type = type;
  let CondMasks = masks;
  let CondValues = conds;
}

class OrderFamily<int number, int first, int second> : ModFamily<number, 2, []> {
  let Type = 3;
  let FirstSource = first;
  let SecondSource = second;
}

// One family of one modifier role of an opcode. Position -1 lets the
// generator place the field (docs/Encoding.md); Default -1 takes the
// family's.
class ModSlot<int role, ModFamily family, int position = -1, int default = -1> {
  int Role = role;
  ModFamily Family = family;
  int Position = position;
  int Default = default;
}

//===----------------------------------------------------------------------===//
// Families other parts of the back end address by number.
//===----------------------------------------------------------------------===//

def FamHalf        : ModFamily<5, 1, ["h0", "h1"]>;
def FamSampling    : ModFamily<12, 3, ["center", "centroid", "sample", "explicit"]>;
def FamSkip        : ModFamily<14, 1, ["skip"], [1]>;
def FamSegment     : ModFamily<17, 3, ["pka", "stream", "uniform", "tl", "wgl"], [1, 2, 3, 4, 5]>;
def FamIntCond     : ModFamily<18, 3, ["eq", "ne", "lt", "le", "gt", "ge"], [1, 2, 3, 4, 5, 6]>;
def FamCmpResult   : ModFamily<19, 2, ["i1", "m1", "f1"], [0, 1, 2]>;
def FamLaneB       : ModFamily<23, 1, ["h0", "h1"]>;
def FamLoadExclude : ModFamily<29, 1, ["clobber"], [1]>;
def FamDescFormat  : ModFamily<30, 2, ["f32", "f16", "auto"]>;
def FamVecSize     : ModFamily<35, 2, ["v2", "v3", "v4"], [1, 2, 3]>;
def FamSampling2   : ModFamily<36, 2, ["center"]>;
def FamWord        : ModFamily<44, 1, ["w0", "w1"]>;
def FamLane        : ModFamily<51, 1, ["h0", "h1"]>;
def FamExtend      : ModFamily<73, 1, ["zext", "sext"]>;
// The segment a plain store writes, as family 17 is the one a plain load
// reads; the clause dependency analysis tells plain memory accesses by them.
def FamStoreSegment : ModFamily<76, 2, ["pka", "stream"], [1, 2]>;
def FamConvLane    : ModFamily<77, 1, ["h0", "h1"]>;
def FamNeg         : ModFamily<83, 1, ["neg"], [1]>;
def FamAbs         : ModFamily<84, 1, ["abs"], [1]>;
def FamLod         : ModFamily<100, 1, ["computed_lod", "zero_lod"]>;
def FamUpdate      : ModFamily<108, 3, ["store", "retrieve", "conditional", "clobber"]>;
def FamFloatCond   : ModFamily<109, 3, ["eq", "gt", "ge", "lt", "le", "ne", "gtlt"], [1, 2, 3, 4, 5, 6, 7]>;
def FamUIntCond    : ModFamily<110, 3, ["eq", "ne", "lt", "le", "gt", "ge"], [1, 2, 3, 4, 5, 6]>;
def FamSwizzle     : ModFamily<114, 2, ["h00", "h01", "h10", "h11"]>;
def FamShortUpdate : ModFamily<116, 2, ["store", "retrieve"]>;
def FamHalfSwizzle : ModFamily<127, 3, ["h0", "h00", "h01", "h1", "h10", "h11"]>;

//===----------------------------------------------------------------------===//
// Further families, numbered after the pinned ones in the order written.
//===----------------------------------------------------------------------===//

def FamClamp    : ModFamily<-1, 2, ["clamp_0_1", "clamp_0_inf", "clamp_m1_1"], [1, 2, 3]>;
def FamRound    : ModFamily<-1, 3, ["round_down", "round_na", "round_odd", "round_up", "round_zero"],
                            [1, 2, 3, 4, 5]>;
def FamSat      : ModFamily<-1, 1, ["sat"], [1]>;
def FamNot      : ModFamily<-1, 1, ["not"], [1]>;
def FamBytes    : ModFamily<-1, 3, ["b0", "b1", "b2", "b3", "b01", "b23"], [1, 2, 3, 4, 5, 6]>;
def FamByteSwz  : ModFamily<-1, 3, ["b0000", "b0011", "b0101", "b1032", "b2222", "b3210"]>;
def FamAtomic   : ModFamily<-1, 4, ["aadd", "aand", "aor", "asmax", "asmin", "aumax", "aumin", "axor"]>;
def FamNaN      : ModFamily<-1, 1, ["nan_propagate", "nan_suppress"]>;
def FamBranch   : ModFamily<-1, 2, ["call", "return"], [1, 2]>;
def FamSubgroup : ModFamily<-1, 2, ["subgroup2", "subgroup4", "subgroup8"], [1, 2, 3]>;
def FamReduce   : ModFamily<-1, 2, ["sum", "smax", "smin"]>;
def FamFrexp    : ModFamily<-1, 1, ["log"], [1]>;
def FamShiftW   : ModFamily<-1, 1, ["w0", "w1"]>;
def FamStackAccess : ModFamily<-1, 1, ["tl"], [1]>;
// Modifiers of the math sequences' building blocks: the square-root forms of
// the exponent and mantissa extractions, the log and exp tables' bases and
// halves, the rescaling forms' "n", the count of leading zeros as a mask, the
// select's conditions and a branch on any or all lanes.
def FamSqrt      : ModFamily<-1, 1, ["sqrt"], [1]>;
def FamLogBase   : ModFamily<-1, 2, ["red", "natural", "base2"], [1, 2, 3]>;
def FamTableHalf : ModFamily<-1, 2, ["high", "low"], [1, 2]>;
def FamScaleN    : ModFamily<-1, 1, ["n"], [1]>;
def FamClzMask   : ModFamily<-1, 1, ["mask"], [1]>;
def FamMuxMode   : ModFamily<-1, 2, ["int_zero", "neg", "bit"], [1, 2, 3]>;
def FamLaneVote  : ModFamily<-1, 2, ["any", "all"], [1, 2]>;
// The operation a 64-bit atomic's old value is rebuilt for.
def FamAtomicPost : ModFamily<-1, 4, ["aadd", "aadds", "aaddu", "aand", "aor", "asmax", "asmin", "aumax", "aumin",
                                      "axor"]>;

// The custom inserter's half-precision and rescaling forms: the upper three
// halves of a vector (h3) or the lower three (l3), a rescale applied to the
// left operand, and an exponent load's handling of infinities.
def FamHalf3     : ModFamily<-1, 1, ["h3", "l3"]>;
def FamScaleLeft : ModFamily<-1, 1, ["left"], [1]>;
def FamLdexpInf  : ModFamily<-1, 2, ["inf", "inf0"], [1, 2]>;
// The exponential table's small-range form, and the power whose special
// cases a power's decision step applies.
def FamExpSmall  : ModFamily<-1, 1, ["small"], [1]>;
def FamPowMode   : ModFamily<-1, 2, ["pow", "pown", "powr", "rootn"]>;
// The sine and cosine tables read at the offset point, and the offset
// scaled for half turns.
def FamTrigTable : ModFamily<-1, 2, ["offset", "scale"], [1, 2]>;
// The operation of an atomic read-modify-write and of its post step.
def FamAtomicOp  : ModFamily<-1, 4, ["aadd", "aadds", "aaddu", "aand", "adec", "ainc", "aor", "aor1", "asmax",
                                     "asmax1", "asmin", "aumax", "aumax1", "aumin", "axor"]>;

// A float add sees its sources' absolute values through a conditional
// field: the hardware has room for one absolute value per source, and
// encodes both at once only with the sources in descending order and no
// negation of the second. Bits 32-33 of the encoding hold the source order,
// bits 34 and 35 the two abs fields, bit 37 the second source's negation.
def FamAddOrder : OrderFamily<-1, 0, 1>;
def FamAddAbs   : CondFamily<-1, 1, 2, [0, 1, 2, 3],
                             [0x000C, 0x000C, 0x000C, 0x002F],
                             [0x0000, 0x0004, 0x0008, 0x000E]>;

// The sign of a product: which single source is negated (type 2, so the
// encoder counts it when set), both negated (type 4), and a flag set for the
// opcodes listed (type 5). Bits 38 and 39 hold the two negation fields.
def FamMulSign    : CondFamily<-1, 2, 2, [1, 2], [0x00C0, 0x00C0], [0x0040, 0x0080]>;
def FamMulBothNeg : CondFamily<-1, 4, 1, [1], [0x00C0], [0x00C0]>;
def FamMulPlain   : ModFamily<-1, 1, []> {
  let Type = 5;
  let Opcodes = ["FMA_FMUL_f32_RR"];
}

// The segment whose base a segment-base addition or subtraction takes, and
// whether a null pointer stays null through it.
def FamSegmentBase  : ModFamily<-1, 2, ["pka", "tl", "wgl"], [1, 2, 3]>;
def FamPreserveNull : ModFamily<-1, 1, ["preserve_null"], [1]>;
// The v2f16 add, maximum and minimum see their sources' absolute values
// through one conditional field as the float add does (bits 32-33
// the source order, 34 and 35 the two abs fields): "both" only with the
// sources in descending order. Their negations keep fields of their own.
def FamV2F16Abs : CondFamily<-1, 1, 2, [0, 1, 2, 3], [0x000C, 0x000C, 0x000C, 0x000F],
                            [0x0000, 0x0004, 0x0008, 0x000E]>;
// The values a depth/stencil emit writes, and the 16-bit rescale of the
// cube map's reciprocal.
def FamZEmit       : ModFamily<-1, 1, ["z"], [1]>;
def FamStencilEmit : ModFamily<-1, 1, ["stencil"], [1]>;
def FamScale16     : ModFamily<-1, 1, ["scale16"], [1]>;
// The element format of an attribute's address computation. It has a
// number of its own, one no other family has: the families without one are
// numbered by name after the numbered ones, and a new one among them would
// move the numbers of those after it.
def FamAttrFormat  : ModFamily<31, 4, ["f16", "f32", "f64", "s16", "s32", "i64", "u16", "u32", "auto"]>;

// The subgroup lane permute's lane operation and what it gives for an
// inactive lane.
def FamLaneOperation : ModFamily<-1, 2, ["xor", "rotate", "shift"], [1, 2, 3]>;
def FamInactiveLane  : ModFamily<-1, 4, ["zero", "umax", "i1", "v2i1", "smin", "smax", "v2smin", "v2smax",
                                         "v4smin", "v4smax", "f1", "v2f1", "infn", "inf", "v2infn", "v2inf"],
                                 [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]>;

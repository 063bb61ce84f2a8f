//===- SarvothSelectionForms.td - Forms instruction selection adds -*- tablegen -*-===//
//
// Forms the instruction patterns select that the rest of the description
// leaves out, written with the description's own classes.
//
//===----------------------------------------------------------------------===//

// Logical right shifts of every lane type, left shifts of the packed ones;
// the amount may be an immediate.
let ImmMask = 0b10 in {
  foreach T = ["i32", "v2i16", "v4i8"] in
  def : FMA<"RSHIFT", T, "RR">;
  foreach T = ["v2i16", "v4i8"] in
  def : FMA<"LSHIFT", T, "RR">;
}

// The float minimum, like the maximum.
let ImmMask = 0b10, Mods = [ModSlot<DstModRole, FamNaN>] in
def : FMA<"FMIN", "f32", "RR">;

// The fused multiply-add of packed half floats, like the single-precision one.
def : FMA<"FMA", "v2f16", "RRR">;

// Rows whose memory and side-effect flags come from the intrinsic calls
// they are selected for.
foreach Name = ["ADD_LD_GCLK_u64", "ADD_BARRIER", "ADD_EUREKA_R", "ADD_KABOOM_R", "ADD_INSTANCE_INDEX_PRE_INC_III"] in
def : Selection<Name> { let PatternFlags = 1; }

// Byte and half-word stores, like the word store: the value, then the
// address as two 32-bit halves.
let Message = MsgStore, NumDefs = 0, Resources = 2, ImmMask = 0b110, SrcWidth = 32, Mods = StoreDst in
foreach T = ["i8", "i16"] in
def : ADD<"STORE", T, "RRR">;

// Loads that widen 8, 16 or 32 bits to a 32- or 64-bit result, the
// extension in the destination word.
let Message = MsgLoad, Resources = 2, ImmMask = 0b10, SrcWidth = 32,
    Mods = LoadSegmentDst # [ModSlot<DstModRole, FamExtend>] in {
  foreach Bits = ["8", "16"] in {
    def : ADD<"LOAD_WIDEN_" # Bits, "i32", "RR">;
    let DstWidth = 64 in def : ADD<"LOAD_WIDEN_" # Bits, "i64", "RR">;
  }
  let DstWidth = 64 in def : ADD<"LOAD_WIDEN_32", "i64", "RR">;
}

// Modifier slots the intrinsic patterns write: the saturation of a signed
// or unsigned addition (the rounding of FMA_FROUND_f32 is on its row).
foreach Op = ["IADD", "ISUB"] in
foreach T = ["s32", "u32", "v2s16", "v2u16", "v4s8", "v4u8"] in
def : Selection<"FMA_" # Op # "_" # T # "_RR"> { let Mods = [ModSlot<DstModRole, FamSat>]; }

// The segment a segment-base addition or subtraction names, and whether it
// keeps a null pointer null; a 64-bit pointer is read as its two halves.
foreach Op = ["SEG_ADD", "SEG_SUB"] in
foreach T = ["i32", "i64"] in
def : Selection<"FMA_and_ADD_" # Op # "_" # T # "_RR"> {
  let Mods = [ModSlot<DstModRole, FamSegmentBase>, ModSlot<DstModRole, FamPreserveNull>];
  let SrcWidths = !if(!eq(T, "i64"), [32, 32], []);
}

// The packed select chooses as the word select does: by bit, by sign or by
// a zero lane.
def : Selection<"FMA_MUX_v2i16_RRR"> { let Mods = [ModSlot<DstModRole, FamMuxMode>]; }

// The narrowing of a float pair to half floats takes the rounding of the
// conversion intrinsics.
def : Selection<"FMA_V2F32_TO_V2F16_RR"> { let Mods = [ModSlot<DstModRole, FamRound>]; }

// An attribute's address computation gives the address's two words and the
// conversion word, its element format in the destination word.
foreach Name = ["ADD_LEA_ATTR_CO_RRR", "ADD_LEA_ATTR_TEX_RRR"] in
def : Selection<Name> {
  let DstWidth = 96;
  let Mods = [ModSlot<DstModRole, FamAttrFormat>];
}

// A converting store takes the value, then the address's two words and the
// conversion word. Where the width leaves the value's lane count open (one
// word or two halves, two words or four halves) the destination word names
// it; the other widths have one lane count each, and a field on them would
// not fit the ADD unit's opcode space.
class StoreConvertForm<string type, int width, bit lanes = 0> : Selection<"ADD_ST_CVT_CO_" # type # "_RRRR"> {
  let SrcWidths = [width, 32, 32, 32];
  let Mods = !if(lanes, [ModSlot<DstModRole, FamVecSize>], []);
}
def : StoreConvertForm<"i16", 32>;
def : StoreConvertForm<"i32", 32, 1>;
def : StoreConvertForm<"i48", 64>;
def : StoreConvertForm<"i64", 64, 1>;
def : StoreConvertForm<"i96", 96>;
def : StoreConvertForm<"i128", 128>;

// The subgroup forms of the lane permute and the write mask name their
// subgroup size; the permute also its lane operation and what an inactive
// lane gives.
def : Selection<"ADD_CLPER_SUBGROUP_i32_RR"> {
  let Mods = [ModSlot<DstModRole, FamSubgroup>, ModSlot<DstModRole, FamLaneOperation>,
              ModSlot<DstModRole, FamInactiveLane>];
}
def : Selection<"ADD_WMASK_SUBGROUP_RI"> { let Mods = [ModSlot<DstModRole, FamSubgroup>]; }

// The YUV transform takes and gives four half floats, in a register pair,
// and reads its four coefficient words one register each.
def : Selection<"SEQ_YUV_FAST_TRANSFORM_RRRRR"> {
  let DstWidth = 64;
  let SrcWidths = [64, 32, 32, 32, 32];
}

// Texture instructions read their two leading values and their descriptor
// one register each; the argument forms read the staged values as one tuple
// as wide as their result.
foreach Conv = ["CONV", "NOCONV"] in {
  foreach N = [64, 128] in
  def : Selection<"ADD_TEXC_" # Conv # "_i" # N # "_RRR"> {
    let DstWidth = N;
    let SrcWidths = [32, 32, 32];
  }
  foreach N = [64, 96, 128] in
  def : Selection<"ADD_TEXC_ARG_" # Conv # "_i" # N # "_RRRR"> {
    let DstWidth = N;
    let SrcWidths = [32, 32, 32, N];
  }
}
// The simple samples give four components from two (a cube map three)
// coordinates; their destination word says whether they skip and which
// level of detail they read. The unit's word has no room left for those
// fields; they lie above it.
foreach T = ["v4f32", "v4f16"] in
foreach Form = ["LOD", "NOLOD"] in
def : Selection<"ADD_TEXS_2D_" # Form # "_" # T # "_RRRR"> {
  let DstWidth = !if(!eq(T, "v4f32"), 128, 64);
  let SrcWidths = [32, 32, 32, 32];
  let Mods = [ModSlot<DstModRole, FamSkip, 48>, ModSlot<DstModRole, FamLod, 49>];
}
foreach T = ["f32", "f16"] in
def : Selection<"ADD_TEXS_CUBE_" # T # "_RRRRR"> {
  let DstWidth = !if(!eq(T, "f32"), 128, 64);
  let SrcWidths = [32, 32, 32, 32, 32];
  let Mods = [ModSlot<DstModRole, FamSkip, 48>];
}

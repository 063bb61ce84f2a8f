//===- SarvothTexturePatterns.td - Texture calls and samples -*- tablegen -*-===//
//
// The texture nodes the lowering builds, as texture instructions. A texture
// instruction reads its two leading values, its descriptor word and, in the
// argument forms, one register tuple of staged values whose width is the
// result's; the descriptor is an immediate. The simple samples take
// their two table indices as immediates and name in their destination word
// whether they skip and which level of detail they sample.
//
//===----------------------------------------------------------------------===//

// The descriptors of the converting forms: those whose operation takes
// derivatives across the quad in the function being selected, which only a
// convergent instruction may do.
class TexDescriptor<bit converts>
    : ImmLeaf<i32, "return isConvergentTextureDescriptor(uint64_t(Imm)) == " # converts # ";">;
def TexConvertingDescriptor : TexDescriptor<1>;
def TexPlainDescriptor : TexDescriptor<0>;

// [result type, row width] of the results a texture call may give; a
// staged-value tuple is as wide as its result.
defvar TexcResults = [["f16", "i16"], ["f32", "i32"], ["v2f16", "i32"], ["v2f32", "i64"], ["v4f16", "i64"],
                      ["v4f32", "i128"]];
defvar TexcArgResults = [["f32", "i32", "i32"], ["v2f32", "v2i32", "i64"], ["v3f32", "v3i32", "i96"],
                         ["v4f32", "v4i32", "i128"]];

foreach Conv = ["CONV", "NOCONV"] in {
  defvar Desc = !if(!eq(Conv, "CONV"), TexConvertingDescriptor, TexPlainDescriptor);
  // No staged value.
  foreach R = TexcResults in
  def : Pat<(!cast<ValueType>(R[0]) (SarvothTexc f32:$a, f32:$b, (i32 Desc:$d), (i32 imm))),
            (!cast<SarvothInst>("ADD_TEXC_" # Conv # "_" # R[1] # "_RRR")
               $a, ph, $b, ph, (i32 (LowWordXForm $d)), ph, ph)>;
  // One to four staged values, packed into one tuple.
  foreach C = [1, 2, 3, 4] in
  foreach R = TexcArgResults in
  def : Pat<(!cast<ValueType>(R[0]) (!cast<SDNode>("SarvothTexc" # C) f32:$a, f32:$b, (i32 Desc:$d),
                                                                     !cast<ValueType>(R[1]):$v, (i32 imm))),
            (!cast<SarvothInst>("ADD_TEXC_ARG_" # Conv # "_" # R[2] # "_RRRR")
               $a, ph, $b, ph, (i32 (LowWordXForm $d)), ph, $v, ph, ph)>;
}

// The destination word of a simple sample: skip from the control word's
// bit 28, and the level of detail (0 for none).
class TexSampleMods<SarvothInst inst, int lod>
    : SDNodeXForm<imm, "return encodeTextureSampleModifiers(N->getZExtValue(), Sarvoth::" # !cast<string>(inst) #
                       ", " # lod # ");">;

foreach T = [["v4f32", "f32"], ["v4f16", "f16"]] in {
  defvar VT = !cast<ValueType>(T[0]);
  defvar Lod = !cast<SarvothInst>("ADD_TEXS_2D_LOD_" # T[0] # "_RRII");
  defvar NoLod = !cast<SarvothInst>("ADD_TEXS_2D_NOLOD_" # T[0] # "_RRII");
  defvar Cube = !cast<SarvothInst>("ADD_TEXS_CUBE_" # T[1] # "_RRRII");
  def TexsLodMods_#T[0] : TexSampleMods<Lod, ModId<"computed_lod">.Id>;
  def TexsNoLodMods_#T[0] : TexSampleMods<NoLod, ModId<"zero_lod">.Id>;
  def TexsCubeMods_#T[0] : TexSampleMods<Cube, 0>;
  def : Pat<(VT (SarvothTexs2D f32:$s, f32:$t, (i32 imm:$i), (i32 imm:$j), (i64 imm:$w))),
            (Lod $s, ph, $t, ph, imm:$i, ph, imm:$j, ph, (!cast<SDNodeXForm>("TexsLodMods_" # T[0]) $w))>;
  def : Pat<(VT (SarvothTexs2DNoLod f32:$s, f32:$t, (i32 imm:$i), (i32 imm:$j), (i64 imm:$w))),
            (NoLod $s, ph, $t, ph, imm:$i, ph, imm:$j, ph, (!cast<SDNodeXForm>("TexsNoLodMods_" # T[0]) $w))>;
  def : Pat<(VT (SarvothTexsCube f32:$s, f32:$t, f32:$r, (i32 imm:$i), (i32 imm:$j), (i64 imm:$w))),
            (Cube $s, ph, $t, ph, $r, ph, imm:$i, ph, imm:$j, ph, (!cast<SDNodeXForm>("TexsCubeMods_" # T[0]) $w))>;
}

// Five to seven staged values, each a word: a pseudo-instruction that gathers
// them into one tuple after selection and picks the converting form then.
class TexcStaged<int c, string letters> {
  SDNode Node = !cast<SDNode>("SarvothTexc" # c);
  SarvothInst Inst = !cast<SarvothInst>("PSEUDO_TEXC_ARG_RRI" # letters);
}
defvar Staged5 = TexcStaged<5, "RRRRR">;
defvar Staged6 = TexcStaged<6, "RRRRRR">;
defvar Staged7 = TexcStaged<7, "RRRRRRR">;
def : Pat<(untyped (Staged5.Node f32:$a, f32:$b, (i32 imm:$d), i32:$s0, i32:$s1, i32:$s2, i32:$s3, i32:$s4, (i32 imm))),
          (Staged5.Inst $a, ph, $b, ph, (i32 (LowWordXForm $d)), ph, $s0, ph, $s1, ph, $s2, ph, $s3, ph, $s4, ph, ph)>;
def : Pat<(untyped (Staged6.Node f32:$a, f32:$b, (i32 imm:$d), i32:$s0, i32:$s1, i32:$s2, i32:$s3, i32:$s4, i32:$s5,
                                 (i32 imm))),
          (Staged6.Inst $a, ph, $b, ph, (i32 (LowWordXForm $d)), ph, $s0, ph, $s1, ph, $s2, ph, $s3, ph, $s4, ph,
                        $s5, ph, ph)>;
def : Pat<(untyped (Staged7.Node f32:$a, f32:$b, (i32 imm:$d), i32:$s0, i32:$s1, i32:$s2, i32:$s3, i32:$s4, i32:$s5,
                                 i32:$s6, (i32 imm))),
          (Staged7.Inst $a, ph, $b, ph, (i32 (LowWordXForm $d)), ph, $s0, ph, $s1, ph, $s2, ph, $s3, ph, $s4, ph,
                        $s5, ph, $s6, ph, ph)>;

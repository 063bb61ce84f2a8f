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

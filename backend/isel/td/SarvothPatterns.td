//===- SarvothPatterns.td - Instruction patterns -----------*- tablegen -*-===//

def : Pat<(SarvothRet), (PSEUDO_RET ph)>;
def : Pat<(SarvothEOS), (C_EOS)>;
def : Pat<(f32 (fadd f32:$a, f32:$b)), (FMA_FADD_f32_RR $a, ph, $b, ph, ph)>;
def : Pat<(i32 (setcc i32:$a, i32:$b, SETLT)), (FMA_ICMP_s32_RR $b, ph, $a, ph, Mods<FMA_ICMP_s32_RR, DstModRole, ["gt"]>.D)>;

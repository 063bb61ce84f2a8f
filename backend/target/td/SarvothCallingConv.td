//===- SarvothCallingConv.td - Call-preserved registers ----*- tablegen -*-===//
//
// Ordinary functions preserve r16..r63 and the tuples inside them (the
// 96-bit entries start at p6, so the mask reaches down to r12). Entry points
// preserve nothing.
//
//===----------------------------------------------------------------------===//

def SarvothCC_CSR : CalleeSavedRegs<(add (sequence "R%u", 16, 63),
                                         (sequence "D%u", 8, 31),
                                         (sequence "P%u", 6, 30),
                                         (sequence "Q%u", 4, 15))>;
def EntryPointCC_CSR : CalleeSavedRegs<(add)>;

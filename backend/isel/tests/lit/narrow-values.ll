; Values narrower than a register, and vectors of them. A 16-bit constant is
; a 32-bit move of its zero-extended bits (the remainder by 7 multiplies by
; 9363; the packed quotient by 3 and 5 by 43691 and 52429). A vector of
; bytes is its word: each byte masked and shifted to its lane, the constant
; lanes one constant (7 in lane 2, 1 in lane 3: 0x01070000). Packed bytes
; widen to packed half-words on the add unit, and vectors of 128 bits of any
; lane type load and store through the 128-bit rows.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s

; CHECK-LABEL: name: rem16
; CHECK:       FMA_MOV_i32_I 9363,
define i16 @rem16(i16 %a) {
  %r = urem i16 %a, 7
  ret i16 %r
}

; CHECK-LABEL: name: div2x16
; CHECK-DAG:   FMA_MOV_i32_I 52429,
; CHECK-DAG:   FMA_MOV_i32_I 43691,
; CHECK:       FMA_MKVEC_v2i16_RR
define <2 x i16> @div2x16(<2 x i16> %a) {
  %r = udiv <2 x i16> %a, <i16 3, i16 5>
  ret <2 x i16> %r
}

; CHECK-LABEL: name: bytes
; CHECK:       FMA_AND_i32_RI {{.*}}, 255,
; CHECK:       [[B:%[0-9]+]]:gpregs = FMA_AND_i32_RI {{.*}}, 255,
; CHECK:       FMA_LSHIFT_i32_RI killed [[B]], 1073741824, 8,
; CHECK:       FMA_MOV_i32_I 17235968,
; CHECK:       ADD_STORE_i32_RRR
define void @bytes(i8 %a, i8 %b, <4 x i8> addrspace(1)* %p) {
  %v0 = insertelement <4 x i8> undef, i8 %a, i32 0
  %v1 = insertelement <4 x i8> %v0, i8 %b, i32 1
  %v2 = insertelement <4 x i8> %v1, i8 7, i32 2
  %v3 = insertelement <4 x i8> %v2, i8 1, i32 3
  store <4 x i8> %v3, <4 x i8> addrspace(1)* %p
  ret void
}

; CHECK-LABEL: name: widen
; CHECK:       ADD_V2U8_TO_V2U16_R %0, 1073741824, 1073741824
define <2 x i16> @widen(<2 x i8> %a) {
  %r = zext <2 x i8> %a to <2 x i16>
  ret <2 x i16> %r
}

; CHECK-LABEL: name: wide_vectors
; CHECK:       [[H:%[0-9]+]]:gp128regs = ADD_LOAD_i128_RR
; CHECK:       ADD_STORE_v8f16_RRR killed [[H]],
; CHECK:       [[B:%[0-9]+]]:gp128regs = ADD_LOAD_i128_RR
; CHECK:       ADD_STORE_v8f16_RRR killed [[B]],
define void @wide_vectors(<8 x i16> addrspace(1)* %p, <16 x i8> addrspace(1)* %q, <8 x i16> addrspace(1)* %r,
                          <16 x i8> addrspace(1)* %s) {
  %v = load <8 x i16>, <8 x i16> addrspace(1)* %p
  store <8 x i16> %v, <8 x i16> addrspace(1)* %r
  %w = load <16 x i8>, <16 x i8> addrspace(1)* %q
  store <16 x i8> %w, <16 x i8> addrspace(1)* %s
  ret void
}

; Vectors as 32-bit register pieces. A vector of one register is built as it
; stands (bytes as their word: no instruction builds a word from four
; bytes); a wider one from one build per register, joined. An element at a
; constant index is its register part, a lane of it picked by the high-half
; or byte-lane select; a variable index is left to the framework (through
; the stack). A subvector on a register boundary is that register; a 64-bit
; value truncated is its low register.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p1 -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2>&1 \
; RUN:   | FileCheck --check-prefix=DAG %s

; DAG-LABEL:   === entering preprocessing: one_register_builds ===
; DAG-DAG:     v2i16 = BUILD_VECTOR
; DAG-DAG:     v2f16 = BUILD_VECTOR
; DAG-DAG:     v2i8 = PROPAGATE_REGISTER
; DAG-DAG:     v4i8 = PROPAGATE_REGISTER
; DAG-NOT:     INSERT_REGISTER
; DAG-LABEL:   === leaving postprocessing: one_register_builds ===
; CHECK-LABEL: name: one_register_builds
; CHECK-COUNT-2: FMA_MKVEC_v2i16_RR
; CHECK:       PSEUDO_RET
define void @one_register_builds(i16 %a, i16 %b, half %h, half %g, i8 %c, i8 %d, <2 x i16> addrspace(1)* %p1,
                                 <2 x half> addrspace(1)* %p2, <2 x i8> addrspace(1)* %p3, <4 x i8> addrspace(1)* %p4) {
  %s0 = insertelement <2 x i16> undef, i16 %a, i32 0
  %s1 = insertelement <2 x i16> %s0, i16 %b, i32 1
  store <2 x i16> %s1, <2 x i16> addrspace(1)* %p1
  %h0 = insertelement <2 x half> undef, half %h, i32 0
  %h1 = insertelement <2 x half> %h0, half %g, i32 1
  store <2 x half> %h1, <2 x half> addrspace(1)* %p2
  %c0 = insertelement <2 x i8> undef, i8 %c, i32 0
  %c1 = insertelement <2 x i8> %c0, i8 %d, i32 1
  store <2 x i8> %c1, <2 x i8> addrspace(1)* %p3
  %w0 = insertelement <4 x i8> undef, i8 %c, i32 0
  %w1 = insertelement <4 x i8> %w0, i8 %d, i32 1
  %w2 = insertelement <4 x i8> %w1, i8 %d, i32 2
  %w3 = insertelement <4 x i8> %w2, i8 %c, i32 3
  store <4 x i8> %w3, <4 x i8> addrspace(1)* %p4
  ret void
}

; DAG-LABEL:   === entering preprocessing: build_v4i16 ===
; DAG:         [[LOW:0x[0-9a-f]+]]: v2i16 = BUILD_VECTOR
; DAG:         [[PAIR:0x[0-9a-f]+]]: v4i16 = INSERT_REGISTER undef:v4i16, [[LOW]]
; DAG:         [[HIGH:0x[0-9a-f]+]]: v2i16 = BUILD_VECTOR
; DAG:         v4i16 = INSERT_REGISTER [[PAIR]], [[HIGH]]
; DAG-LABEL:   === leaving postprocessing: build_v4i16 ===
; CHECK-LABEL: name: build_v4i16
; CHECK-DAG:   %[[B:[0-9]+]]:gpregs = COPY %1{{$}}
; CHECK-DAG:   %[[L:[0-9]+]]:gpregs = FMA_MKVEC_v2i16_RR killed %{{[0-9]+}}, {{[0-9]+}}, killed %[[B]],
; CHECK-DAG:   %[[D:[0-9]+]]:gpregs = COPY %3{{$}}
; CHECK-DAG:   %[[H:[0-9]+]]:gpregs = FMA_MKVEC_v2i16_RR killed %{{[0-9]+}}, {{[0-9]+}}, killed %[[D]],
; CHECK-DAG:   INSERT_SUBREG %{{[0-9]+}}, killed %[[L]], %subreg.subreg_0
; CHECK-DAG:   INSERT_SUBREG %{{[0-9]+}}, killed %[[H]], %subreg.subreg_1
define <4 x i16> @build_v4i16(i16 %a, i16 %b, i16 %c, i16 %d) {
  %v0 = insertelement <4 x i16> undef, i16 %a, i32 0
  %v1 = insertelement <4 x i16> %v0, i16 %b, i32 1
  %v2 = insertelement <4 x i16> %v1, i16 %c, i32 2
  %v3 = insertelement <4 x i16> %v2, i16 %d, i32 3
  ret <4 x i16> %v3
}

; Three halves take two registers: the first built from elements 0 and 1.
; DAG-LABEL:   === entering preprocessing: build_v3f16 ===
; DAG:         [[FIRST:0x[0-9a-f]+]]: v2f16 = BUILD_VECTOR
; DAG:         v3f16 = INSERT_REGISTER undef:v3f16, [[FIRST]]
; DAG:         v3f16 = INSERT_REGISTER
; DAG-LABEL:   === leaving postprocessing: build_v3f16 ===
; CHECK-LABEL: name: build_v3f16
; CHECK:       FMA_MKVEC_v2i16_RR
; CHECK:       INSERT_SUBREG %{{[0-9]+}}, killed %{{[0-9]+}}, %subreg.subreg_0
; CHECK:       INSERT_SUBREG %{{[0-9]+}}, {{.*}}, %subreg.subreg_1
define <3 x half> @build_v3f16(half %a, half %b, half %c) {
  %v0 = insertelement <3 x half> undef, half %a, i32 0
  %v1 = insertelement <3 x half> %v0, half %b, i32 1
  %v2 = insertelement <3 x half> %v1, half %c, i32 2
  ret <3 x half> %v2
}

; Element 5 of eight halves: the high half of register 2.
; DAG-LABEL:   === entering preprocessing: element_5_of_v8i16 ===
; DAG:         [[PART:0x[0-9a-f]+]]: v2i16 = EXTRACT_REGISTER
; DAG:         i16 = in:SWIZZLE.YY [[PART]]
; DAG-LABEL:   === leaving postprocessing: element_5_of_v8i16 ===
; CHECK-LABEL: name: element_5_of_v8i16
; CHECK:       %[[R:[0-9]+]]:gpregs = COPY %0.subreg_2
; CHECK:       FMA_RSHIFT_i32_RI killed %[[R]], {{[0-9]+}}, 16,
define i16 @element_5_of_v8i16(<8 x i16> %v) {
  %e = extractelement <8 x i16> %v, i32 5
  ret i16 %e
}

; Element 6 of eight bytes: byte 2 of register 1.
; DAG-LABEL:   === entering preprocessing: element_6_of_v8i8 ===
; DAG:         [[PART:0x[0-9a-f]+]]: v4i8 = EXTRACT_REGISTER
; DAG:         i8 = in:LANE2 [[PART]]
; DAG-LABEL:   === leaving postprocessing: element_6_of_v8i8 ===
; CHECK-LABEL: name: element_6_of_v8i8
; CHECK:       %[[R:[0-9]+]]:gpregs = COPY %0.subreg_1
; CHECK:       FMA_RSHIFT_i32_RI killed %[[R]], {{[0-9]+}}, 16,
define i8 @element_6_of_v8i8(<8 x i8> %v) {
  %e = extractelement <8 x i8> %v, i32 6
  ret i8 %e
}

; DAG-LABEL:   === entering preprocessing: variable_index ===
; DAG:         store<(store (s128) into %stack.0)>
; DAG:         i32,ch = load
; DAG-NOT:     EXTRACT_REGISTER
; DAG-LABEL:   === leaving postprocessing: variable_index ===
define i32 @variable_index(<4 x i32> %v, i32 %k) {
  %e = extractelement <4 x i32> %v, i32 %k
  ret i32 %e
}

; Elements 2 and 3 of four halves are register 1; elements 1 and 2 straddle
; two registers and are read one by one.
; DAG-LABEL:   === entering preprocessing: elements_2_3 ===
; DAG:         v2i16 = EXTRACT_REGISTER {{0x[0-9a-f]+}}, TargetConstant:i32<[[#]]>
; DAG-NOT:     BUILD_VECTOR
; DAG-LABEL:   === leaving postprocessing: elements_2_3 ===
; CHECK-LABEL: name: elements_2_3
; CHECK:       %[[R:[0-9]+]]:gpregs = COPY %0.subreg_1
; CHECK-NEXT:  $r0 = COPY %[[R]]
define <2 x i16> @elements_2_3(<4 x i16> %v) {
  %s = shufflevector <4 x i16> %v, <4 x i16> undef, <2 x i32> <i32 2, i32 3>
  ret <2 x i16> %s
}
; CHECK-LABEL: name: elements_1_2
; CHECK-DAG:   COPY %0.subreg_0
; CHECK-DAG:   COPY %0.subreg_1
; CHECK:       FMA_MKVEC_v2i16_RR
define <2 x i16> @elements_1_2(<4 x i16> %v) {
  %s = shufflevector <4 x i16> %v, <4 x i16> undef, <2 x i32> <i32 1, i32 2>
  ret <2 x i16> %s
}

; Replacing element 3 of four halves rebuilds register 1 only.
; DAG-LABEL:   === entering preprocessing: insert_3 ===
; DAG:         [[LOW:0x[0-9a-f]+]]: v2i16 = EXTRACT_REGISTER
; DAG:         v4i16 = INSERT_REGISTER undef:v4i16, [[LOW]]
; DAG:         v2i16 = BUILD_VECTOR
; DAG-LABEL:   === leaving postprocessing: insert_3 ===
define <4 x i16> @insert_3(<4 x i16> %v, i16 %x) {
  %r = insertelement <4 x i16> %v, i16 %x, i32 3
  ret <4 x i16> %r
}

; DAG-LABEL:   === entering preprocessing: truncate_i64_to_i16 ===
; DAG:         i32 = EXTRACT_REGISTER
; DAG-LABEL:   === leaving postprocessing: truncate_i64_to_i16 ===
; CHECK-LABEL: name: truncate_i64_to_i16
; CHECK:       %[[LOW:[0-9]+]]:gpregs = COPY %0.subreg_0
; CHECK-NEXT:  $r0 = COPY %[[LOW]]
define i16 @truncate_i64_to_i16(i64 %x) {
  %t = trunc i64 %x to i16
  ret i16 %t
}

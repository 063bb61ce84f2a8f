; Intrinsic forms the corpus kernels reach. A packed bit select names its
; mode as the word select does ("bit", 3 at bit 9 of the word: 24576). The
; last element's address of a split three-element access is the address of
; the first two plus their size: a 32-bit addition, or the 64-bit shift-add
; of the base's halves and the size's halves with shift 0.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - \
; RUN:   | FileCheck --check-prefix=WIDE %s

; CHECK-LABEL: name: packed_bitselect
; CHECK:       FMA_MUX_v2i16_RRR %0, 1073741824, %1, 1073741824, %2, 1073741824, 24576
define <2 x i16> @packed_bitselect(<2 x i16> %a, <2 x i16> %b, <2 x i16> %c) {
  %r = call <2 x i16> @llvm.sarvoth.bitselect.v2i16(<2 x i16> %a, <2 x i16> %b, <2 x i16> %c)
  ret <2 x i16> %r
}

; CHECK-LABEL: name: third_element
; CHECK:       FMA_IADD_i32_RR %0, 1073741824, %1, 1073741824, 1073741824
define i32 @third_element(i32 %a, i32 %b) {
  %r = call i32 @llvm.sarvoth.private.addV3combine.i32(i32 %a, i32 %b)
  ret i32 %r
}

; The 64-bit form adds both halves of each address, the shift last and zero.
; WIDE-LABEL: name: third_element_wide
; WIDE-DAG:   [[ALO:%[0-9]+]]:gpregs = COPY %0.subreg_0
; WIDE-DAG:   [[AHI:%[0-9]+]]:gpregs = COPY %0.subreg_1
; WIDE-DAG:   [[BLO:%[0-9]+]]:gpregs = COPY %1.subreg_0
; WIDE-DAG:   [[BHI:%[0-9]+]]:gpregs = COPY %1.subreg_1
; WIDE:       FMA_and_ADD_SHADDX_iBI64_RRRRI killed [[ALO]], 1073741824, killed [[AHI]], 1073741824, killed [[BLO]], 1073741824, killed [[BHI]], 1073741824, 0,
define i64 @third_element_wide(i64 %a, i64 %b) {
  %r = call i64 @llvm.sarvoth.private.addV3combine.i64(i64 %a, i64 %b)
  ret i64 %r
}

declare <2 x i16> @llvm.sarvoth.bitselect.v2i16(<2 x i16>, <2 x i16>, <2 x i16>) #0
declare i32 @llvm.sarvoth.private.addV3combine.i32(i32, i32) #0
declare i64 @llvm.sarvoth.private.addV3combine.i64(i64, i64) #0

attributes #0 = { nounwind readnone }

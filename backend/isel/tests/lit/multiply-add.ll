; An addition of a product used only there is one FMA_IMAD where the FMA unit
; adds integers (tQAx), in either operand order; without that feature (tWOx),
; or when the product has another use, it stays a multiply and an addition.
; RUN: %llc -march=sarvoth -mcpu=tQAx -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=IMAD
; RUN: %llc -march=sarvoth -mcpu=tWOx.r0p1 -verify-machineinstrs -stop-after=finalize-isel %s -o - | FileCheck %s --check-prefix=SPLIT

; IMAD-LABEL: name: mad
; IMAD: FMA_IMAD_i32_RRR %0, 1073741824, %1, 1073741824, %2, 1073741824, 1073741824
; SPLIT-LABEL: name: mad
; SPLIT: FMA_IMUL_i32_RR
; SPLIT: FMA_IADD_i32_RR
define i32 @mad(i32 %a, i32 %b, i32 %c) {
  %m = mul i32 %a, %b
  %r = add i32 %m, %c
  ret i32 %r
}

; IMAD-LABEL: name: mad_swapped
; IMAD: FMA_IMAD_i32_RRR %0, 1073741824, %1, 1073741824, %2, 1073741824, 1073741824
define i32 @mad_swapped(i32 %a, i32 %b, i32 %c) {
  %m = mul i32 %a, %b
  %r = add i32 %c, %m
  ret i32 %r
}

; IMAD-LABEL: name: shared_product
; IMAD-NOT: FMA_IMAD
; IMAD: FMA_IMUL_i32_RR
; IMAD: FMA_IADD_i32_RR
define i32 @shared_product(i32 %a, i32 %b, i32 %c, i32 addrspace(1)* %p) {
  %m = mul i32 %a, %b
  store i32 %m, i32 addrspace(1)* %p
  %r = add i32 %m, %c
  ret i32 %r
}

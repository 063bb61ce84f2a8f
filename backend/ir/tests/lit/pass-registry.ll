; opt-14 finds the IR-level passes by their argument names. The alloca
; checker leaves an alloca outside the entry block as it is and says
; nothing.
; RUN: %opt -enable-new-pm=0 -IRValidate -SarvothFeaturePresence -SarvothAllocaChecker -debug-pass=Structure \
; RUN:   -disable-output %s 2>&1 | FileCheck %s --check-prefix=PASSES
; RUN: %opt -enable-new-pm=0 -SarvothAllocaChecker -S %s 2>&1 | FileCheck %s --match-full-lines

; PASSES: Pass Arguments: {{.*}}-IRValidate -SarvothFeaturePresence -SarvothAllocaChecker
; PASSES: IR Validation
; PASSES: SarvothFeaturePresence
; PASSES: SarvothAllocaChecker

; CHECK:define void @late_alloca(i1 %c) {
; CHECK-NEXT:entry:
; CHECK-NEXT:  br i1 %c, label %late, label %done
; CHECK-EMPTY:
; CHECK-NEXT:late:                                             ; preds = %entry
; CHECK-NEXT:  %slot = alloca i32, align 4
; CHECK-NEXT:  store i32 1, i32* %slot, align 4
; CHECK-NEXT:  br label %done
; CHECK-EMPTY:
; CHECK-NEXT:done:                                             ; preds = %late, %entry
; CHECK-NEXT:  ret void
; CHECK-NEXT:}
; CHECK-NOT:{{.}}
define void @late_alloca(i1 %c) {
entry:
  br i1 %c, label %late, label %done
late:
  %slot = alloca i32, align 4
  store i32 1, i32* %slot, align 4
  br label %done
done:
  ret void
}

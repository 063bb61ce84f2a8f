; Block placement runs before register allocation, on machine code in SSA
; form. It must not tail-duplicate the joining return block into its
; predecessors: the copies would read the PHI's result where it is not
; defined, and the register coalescer would crash on the function. The join
; keeps one PHI entry per predecessor, and the function verifies through to
; the end of the pipeline at every optimising level.
; RUN: %llc -march=sarvoth32 -mcpu=tQAx.r0p0 -verify-machineinstrs -stop-after=block-placement %s -o - \
; RUN:   | FileCheck %s
; RUN: %llc -march=sarvoth32 -mcpu=tQAx.r0p0 -verify-machineinstrs %s -o /dev/null
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -O3 -verify-machineinstrs %s -o /dev/null
; RUN: %llc -march=sarvoth32 -mcpu=tWOx.r0p0 -O1 -verify-machineinstrs %s -o /dev/null

; CHECK-LABEL: name: join
; CHECK:       bb.{{[0-9]+}}.end:
; CHECK-NEXT:    PHI %{{[0-9]+}}, %bb.{{[0-9]+}}, %{{[0-9]+}}, %bb.{{[0-9]+}}, %{{[0-9]+}}, %bb.{{[0-9]+}}{{$}}
define float @join(float %a, float %b, float addrspace(1)* %p) {
entry:
  %x = load float, float addrspace(1)* %p
  %c = fcmp ult float %x, %a
  br i1 %c, label %else, label %end
else:
  %q = getelementptr float, float addrspace(1)* %p, i32 2
  %y = load float, float addrspace(1)* %q
  %c2 = fcmp ugt float %y, %a
  br i1 %c2, label %two, label %one
one:
  %s = fsub float %a, %x
  br label %end
two:
  %t = fmul float %y, %b
  br label %end
end:
  %r = phi float [ %s, %one ], [ %t, %two ], [ 0.0, %entry ]
  ret float %r
}

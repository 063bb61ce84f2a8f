; A dual texture call becomes one node of a register tuple whose parts are
; the two results. No instruction takes that tuple yet: the call is
; reported, its results are undefined, and selection finishes.
; RUN: not %llc -march=sarvoth -mcpu=tWOx -verify-machineinstrs -stop-after=finalize-isel -sarvoth-print-isel-dags %s -o /dev/null 2>&1 | FileCheck %s

; CHECK-LABEL: === entering preprocessing: mixed ===
; CHECK: v4f16,v4f32 = llvm.sarvoth.dual.tex.no.frag
; CHECK: error: mixed: cannot select DUAL_TEX_192
; CHECK-LABEL: === leaving postprocessing: mixed ===
; CHECK-NOT: DUAL_TEX
; CHECK-LABEL: === entering preprocessing: same ===
; CHECK: error: same: cannot select DUAL_TEX_256
; CHECK-LABEL: === leaving postprocessing: same ===
; CHECK-LABEL: === entering preprocessing: bytes ===
; CHECK: error: bytes: dual texture results v4f32 and v4i8 cannot be read from one register tuple
; CHECK-LABEL: === entering preprocessing: triples ===
; CHECK: error: triples: cannot select DUAL_TEX_256
; CHECK-LABEL: === leaving postprocessing: triples ===
define void @mixed(float %s, float %t, <4 x half> addrspace(1)* %p, <4 x float> addrspace(1)* %q) {
  %r = call { <4 x half>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f16.v4f32(float %s, float %t, i32 0, i64 0)
  %a = extractvalue { <4 x half>, <4 x float> } %r, 0
  %b = extractvalue { <4 x half>, <4 x float> } %r, 1
  store <4 x half> %a, <4 x half> addrspace(1)* %p
  store <4 x float> %b, <4 x float> addrspace(1)* %q
  ret void
}
define void @same(float %s, float %t, <4 x float> addrspace(1)* %q) {
  %r = call { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float %s, float %t, i32 0, i64 0)
  %b = extractvalue { <4 x float>, <4 x float> } %r, 1
  store <4 x float> %b, <4 x float> addrspace(1)* %q
  ret void
}
define void @bytes(float %s, float %t, <4 x i8> addrspace(1)* %q) {
  %r = call { <4 x float>, <4 x i8> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4i8(float %s, float %t, i32 0, i64 0)
  %b = extractvalue { <4 x float>, <4 x i8> } %r, 1
  store <4 x i8> %b, <4 x i8> addrspace(1)* %q
  ret void
}
define void @triples(float %s, float %t, <3 x float> addrspace(1)* %q) {
  %r = call { <3 x float>, <3 x float> } @llvm.sarvoth.dual.tex.frag.v3f32.v3f32(float %s, float %t, i32 0, i64 0)
  %b = extractvalue { <3 x float>, <3 x float> } %r, 1
  %x = extractelement <3 x float> %b, i32 2
  %p = bitcast <3 x float> addrspace(1)* %q to float addrspace(1)*
  store float %x, float addrspace(1)* %p
  ret void
}
declare { <3 x float>, <3 x float> } @llvm.sarvoth.dual.tex.frag.v3f32.v3f32(float, float, i32, i64) readnone
declare { <4 x half>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f16.v4f32(float, float, i32, i64) readnone
declare { <4 x float>, <4 x float> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4f32(float, float, i32, i64) readnone
declare { <4 x float>, <4 x i8> } @llvm.sarvoth.dual.tex.no.frag.v4f32.v4i8(float, float, i32, i64) readnone

//===- SarvothISelLowering.cpp - Lowering of IR to the GPU ----------------===//

#include "SarvothISelLowering.h"

#include "SarvothSubtarget.h"

using namespace llvm;

SarvothTargetLowering::SarvothTargetLowering(const TargetMachine &TM, const SarvothSubtarget &ST)
    : TargetLowering(TM) {
  for (MVT VT : {MVT::i32, MVT::f32, MVT::v2i16, MVT::v2f16, MVT::v4i8})
    addRegisterClass(VT, &Sarvoth::GPRegsRegClass);
  for (MVT VT : {MVT::i64, MVT::f64, MVT::v2i32, MVT::v2f32, MVT::v4i16, MVT::v4f16})
    addRegisterClass(VT, &Sarvoth::GP64RegsRegClass);
  for (MVT VT : {MVT::v3i32, MVT::v3f32})
    addRegisterClass(VT, &Sarvoth::GP96RegsRegClass);
  for (MVT VT : {MVT::v4i32, MVT::v4f32, MVT::i128, MVT::v2i64, MVT::v2f64})
    addRegisterClass(VT, &Sarvoth::GP128RegsRegClass);
  for (MVT VT : {MVT::v8i32, MVT::v8f32})
    addRegisterClass(VT, &Sarvoth::GP256RegsRegClass);
  computeRegisterProperties(ST.getRegisterInfo());
  setStackPointerRegisterToSaveRestore(Sarvoth::R52);
}

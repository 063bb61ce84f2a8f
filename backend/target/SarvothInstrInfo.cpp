//===- SarvothInstrInfo.cpp - The GPU's instructions ----------------------===//

#include "SarvothInstrInfo.h"

#include "SarvothSubtarget.h"

using namespace llvm;

#define GET_INSTRINFO_CTOR_DTOR
#include "SarvothGenInstrInfo.inc"

SarvothInstrInfo::SarvothInstrInfo(const SarvothSubtarget &ST)
    : SarvothGenInstrInfo(Sarvoth::C_CALL_SETUP_i32, Sarvoth::C_CALL_DESTROY_i32), ST(ST) {}

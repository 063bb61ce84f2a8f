//===- SarvothEmitPasses.h - Passes of the emission pipeline ----*- C++ -*-===//

#ifndef SARVOTH_EMIT_PIPELINE_SARVOTHEMITPASSES_H
#define SARVOTH_EMIT_PIPELINE_SARVOTHEMITPASSES_H

namespace llvm {
class FunctionPass;
class Module;
class ModulePass;
class PassRegistry;

void initializeSarvothPreISelPass(PassRegistry &);
void initializeISelPlaceholderPass(PassRegistry &);
void initializeRAPlaceholderPass(PassRegistry &);

/// Lets shifts use amounts masked with (bit width - 1) unmasked.
FunctionPass *createSarvothPreISelPass();
FunctionPass *createISelPlaceholderPass();
FunctionPass *createRAPlaceholderPass();

/// Refuses, with a compile error through the module's context, what the
/// emission cannot carry: inline assembly (in functions and at module
/// level), aliases and ifuncs. True when M is free of them.
bool checkEmittable(const Module &M);
ModulePass *createSarvothEmitChecksPass();
} // namespace llvm

#endif

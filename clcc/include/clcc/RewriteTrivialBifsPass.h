//===- RewriteTrivialBifsPass.h - Built-ins that plain IR expresses -*- C++ -*-===//
//
// Many OpenCL C built-ins compute what plain IR, or a single GPU intrinsic,
// expresses directly: a relational test is one compare, select one select
// instruction, vload4 one vector load. This pass replaces the calls of such
// built-ins, so that the built-in library's body is never called for them
// and later passes see ordinary IR. A call no rewrite can express stays a
// call for the built-in library.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_REWRITETRIVIALBIFSPASS_H
#define CLCC_REWRITETRIVIALBIFSPASS_H

#include "llvm/Pass.h"

#include <cstdint>

namespace clcc {

class ClccOptions;

/// The first four words of a compiler's options, as the pass copies them
/// when it is created. Only the core id steers a rewrite.
struct TrivialBifsOptions {
  uint32_t Language = 1;
  /// The target description's flag bytes: little endian (bit 0) and image
  /// support (bit 8).
  uint32_t OptionWord = 0;
  uint32_t PointerWidth = 32;
  uint32_t CoreId = 0;
};

/// The P21 core, which has its own conversion and shuffle sequences.
constexpr uint32_t P21CoreId = 0xc0000;

TrivialBifsOptions getTrivialBifsOptions(const ClccOptions &Options);

class RewriteTrivialBifsPass : public llvm::FunctionPass {
public:
  static char ID;

  explicit RewriteTrivialBifsPass(const ClccOptions &Options);
  explicit RewriteTrivialBifsPass(const TrivialBifsOptions &Options);

  llvm::StringRef getPassName() const override { return "Rewrite trivial built-in functions"; }
  void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
  /// True when at least one call was replaced.
  bool runOnFunction(llvm::Function &F) override;

private:
  TrivialBifsOptions Options;
};

} // namespace clcc

#endif // CLCC_REWRITETRIVIALBIFSPASS_H

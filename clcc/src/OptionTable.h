//===- OptionTable.h - Rows of the option tables ----------------*- C++ -*-===//

#ifndef CLCC_SRC_OPTIONTABLE_H
#define CLCC_SRC_OPTIONTABLE_H

#include "clcc/ClccOptions.h"

#include "llvm/ADT/StringRef.h"

namespace clcc {

/// Every option the parser knows, in table order.
enum OptionId : unsigned {
  // OpenCL C options.
  OptClSinglePrecisionConstant,
  OptClDenormsAreZero,
  OptClOptDisable,
  OptClMadEnable,
  OptClNoSignedZeros,
  OptClUnsafeMathOptimizations,
  OptClFiniteMathOnly,
  OptClFastRelaxedMath,
  OptClStrictAliasing,
  OptClUniformWorkGroupSize,
  OptClNonUniformWorkGroupSize,
  OptClSvm,
  OptClStd,
  OptClKernelArgInfo,
  // The compiler's own options.
  OptIncludeDir,
  OptDefine,
  OptNoWarnings,
  OptWarningsAsErrors,
  OptAllWarnings,
  OptEmit,
  OptNoDimInterchange,
  OptNoKernelUnroller,
  OptNoKernelVectorizer,
  OptKernelUnroller,
  OptKernelUnrollerValue,
  OptKernelUnrollerStride,
  OptKernelUnrollerStrideValue,
  OptKernelVectorizer,
  OptKernelVectorizerValue,
  OptBasicBlockVectorizer,
  OptVerify,
  OptAllowNoinline,
  OptOutputFile,
  OptKernelStats,
  OptPrintAvailablePasses,
  OptPrintPassSequence,
  OptPassSequenceFromFile,
  OptPassSequence,
  OptOptLevel,
  OptKernel,
  OptContainer,
  OptVerbose,
  OptVerboseLong,
  OptDebugInfo,
  OptTarget,
  OptCore,
  OptRevision,
  OptInitializeRegisterValues,
  OptPrintBuildInfo,
  OptPrintDefaultTarget,
  OptCreateLibrary,
  OptEnableLinkOptions,
  NumOptionIds
};

static_assert(NumOptionIds <= 64, "the options given in one parse are kept in a 64-bit mask");

enum class OptionForm { Flag, Value };

/// The modes an option is accepted in; build mode accepts them all.
enum class ModeClass { Compile, Link, Any };

/// Required option-class masks.
constexpr uint32_t ClassesPublic = ClassPublic;
constexpr uint32_t ClassesDeveloper = ClassDeveloper | ClassPassSequence;
constexpr uint32_t ClassesDeveloperOnly = ClassDeveloper;
constexpr uint32_t ClassesPassSequence = ClassPassSequence;

struct OptionSpec {
  llvm::StringLiteral Name;
  OptionForm Form;
  uint32_t Classes;
  ModeClass Modes;
  OptionId Id;
};

} // namespace clcc

#endif // CLCC_SRC_OPTIONTABLE_H

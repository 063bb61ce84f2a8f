//===- OptionTable.cpp - Every option the compiler accepts ----------------===//
//
// The OpenCL C options and the compiler's own options, in the order the option
// loop tries them, and what each one does when it matches.
//
//===----------------------------------------------------------------------===//

#include "OptionTable.h"

#include "clcc/NameHelpers.h"

#include "llvm/ADT/StringSwitch.h"
#include "llvm/Support/FileSystem.h"

using namespace llvm;

namespace clcc {

using Spec = OptionSpec;

// Tried by parseOpenCLOption on every argument that begins with "-cl-".
static const Spec OpenCLOptions[] = {
    {"-cl-single-precision-constant", OptionForm::Flag, ClassesPublic, ModeClass::Compile,
     OptClSinglePrecisionConstant},
    {"-cl-denorms-are-zero", OptionForm::Flag, ClassesPublic, ModeClass::Any, OptClDenormsAreZero},
    {"-cl-opt-disable", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptClOptDisable},
    {"-cl-mad-enable", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptClMadEnable},
    {"-cl-no-signed-zeros", OptionForm::Flag, ClassesPublic, ModeClass::Any, OptClNoSignedZeros},
    {"-cl-unsafe-math-optimizations", OptionForm::Flag, ClassesPublic, ModeClass::Any,
     OptClUnsafeMathOptimizations},
    {"-cl-finite-math-only", OptionForm::Flag, ClassesPublic, ModeClass::Any, OptClFiniteMathOnly},
    {"-cl-fast-relaxed-math", OptionForm::Flag, ClassesPublic, ModeClass::Any, OptClFastRelaxedMath},
    {"-cl-strict-aliasing", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptClStrictAliasing},
    {"-cl-uniform-work-group-size", OptionForm::Flag, ClassesPublic, ModeClass::Compile,
     OptClUniformWorkGroupSize},
    {"-cl-zov-non-uniform-work-group-size", OptionForm::Flag, ClassesPublic, ModeClass::Compile,
     OptClNonUniformWorkGroupSize},
    {"-cl-zov-svm", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptClSvm},
    {"-cl-std=", OptionForm::Value, ClassesPublic, ModeClass::Compile, OptClStd},
    {"-cl-kernel-arg-info", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptClKernelArgInfo},
};

// "-I" and "-D" are tried before the OpenCL C options, the rest after them.
static const Spec CompilerOptions[] = {
    {"-I", OptionForm::Value, ClassesPublic, ModeClass::Compile, OptIncludeDir},
    {"-D", OptionForm::Value, ClassesPublic, ModeClass::Compile, OptDefine},
    {"-w", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptNoWarnings},
    {"-Werror", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptWarningsAsErrors},
    {"-Wall", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptAllWarnings},
    {"-emit=", OptionForm::Value, ClassesDeveloper, ModeClass::Compile, OptEmit},
    {"-fno-dim-interchange", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptNoDimInterchange},
    {"-fno-kernel-unroller", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptNoKernelUnroller},
    {"-fno-kernel-vectorizer", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptNoKernelVectorizer},
    {"-fkernel-unroller", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptKernelUnroller},
    {"-fkernel-unroller=", OptionForm::Value, ClassesPublic, ModeClass::Compile, OptKernelUnrollerValue},
    {"-fkernel-unroller-stride", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptKernelUnrollerStride},
    {"-fkernel-unroller-stride=", OptionForm::Value, ClassesPublic, ModeClass::Compile,
     OptKernelUnrollerStrideValue},
    {"-fkernel-vectorizer", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptKernelVectorizer},
    {"-fkernel-vectorizer=", OptionForm::Value, ClassesPublic, ModeClass::Compile, OptKernelVectorizerValue},
    {"-fbasic-block-vectorizer", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptBasicBlockVectorizer},
    {"-verify", OptionForm::Flag, ClassesDeveloper, ModeClass::Compile, OptVerify},
    {"-allow-noinline", OptionForm::Flag, ClassesDeveloper, ModeClass::Compile, OptAllowNoinline},
    {"-o", OptionForm::Value, ClassesDeveloperOnly, ModeClass::Compile, OptOutputFile},
    {"-kernel-stats=", OptionForm::Value, ClassesDeveloper, ModeClass::Compile, OptKernelStats},
    {"-print-available-passes", OptionForm::Flag, ClassesDeveloper, ModeClass::Compile, OptPrintAvailablePasses},
    {"-print-pass-sequence", OptionForm::Flag, ClassesDeveloper, ModeClass::Compile, OptPrintPassSequence},
    {"-pass-sequence-from-file=", OptionForm::Value, ClassesPassSequence, ModeClass::Compile,
     OptPassSequenceFromFile},
    {"-pass-sequence=", OptionForm::Value, ClassesPassSequence, ModeClass::Compile, OptPassSequence},
    {"-O", OptionForm::Value, ClassesPublic, ModeClass::Compile, OptOptLevel},
    {"-kernel=", OptionForm::Value, ClassesDeveloperOnly, ModeClass::Compile, OptKernel},
    {"-container=", OptionForm::Value, ClassesDeveloper, ModeClass::Compile, OptContainer},
    {"-v", OptionForm::Flag, ClassesDeveloperOnly, ModeClass::Compile, OptVerbose},
    {"-verbose", OptionForm::Flag, ClassesDeveloperOnly, ModeClass::Compile, OptVerboseLong},
    {"-g", OptionForm::Flag, ClassesPublic, ModeClass::Compile, OptDebugInfo},
    {"-b", OptionForm::Value, ClassesDeveloperOnly, ModeClass::Compile, OptTarget},
    {"-core=", OptionForm::Value, ClassesDeveloperOnly, ModeClass::Compile, OptCore},
    {"-revision=", OptionForm::Value, ClassesDeveloperOnly, ModeClass::Compile, OptRevision},
    {"-XINITIALIZE_REGISTER_VALUES", OptionForm::Flag, ClassesDeveloper, ModeClass::Compile,
     OptInitializeRegisterValues},
    {"-print-build-info", OptionForm::Flag, ClassesDeveloper, ModeClass::Compile, OptPrintBuildInfo},
    {"-print-default-target", OptionForm::Flag, ClassesDeveloper, ModeClass::Compile, OptPrintDefaultTarget},
    {"-create-library", OptionForm::Flag, ClassesPublic, ModeClass::Link, OptCreateLibrary},
    {"-enable-link-options", OptionForm::Flag, ClassesPublic, ModeClass::Link, OptEnableLinkOptions},
};

// Both tables have static storage, so the returned views and the rows in them stay valid for the
// whole run.
ArrayRef<Spec> ClccOptions::openCLOptionTable() { return OpenCLOptions; }
ArrayRef<Spec> ClccOptions::compilerOptionTable() { return CompilerOptions; }

/// "-O": the integer at the start of the value, or None.
static Optional<int32_t> parseOptLevel(StringRef Value) {
  // Takes one optional sign and the digits after it, and ignores whatever follows: "3" gives 3,
  // "+2abc" gives 2, "-1" gives -1, while "s" and an empty value give None.
  StringRef Digits = Value;
  bool Negative = Digits.consume_front("-");
  if (!Negative)
    Digits.consume_front("+");
  // When every character is a digit the search returns npos, and take_front then keeps the whole
  // text.
  size_t Length = Digits.find_if_not([](char C) { return C >= '0' && C <= '9'; });
  Digits = Digits.take_front(Length);
  int64_t Level = 0;
  // getAsInteger returns true on failure, which here means a number too big for 64 bits. The limit
  // is tested before the sign is applied, so "-2147483648" is refused as well and the negation
  // below cannot overflow.
  if (Digits.empty() || Digits.getAsInteger(10, Level) || Level > INT32_MAX)
    return None;
  return static_cast<int32_t>(Negative ? -Level : Level);
}

/// Whether a macro definition, written as one line of the prelude, would reach
/// into the line after it: a final backslash (or its trigraph) splices the next
/// line on, and a block comment left open comments it out.
static bool reachesNextLine(StringRef Definition) {
  // A backslash followed by blanks still splices.
  StringRef Last = Definition.rtrim(" \t\v\f");
  // The second test looks for the trigraph of a backslash; its own spelling is escaped so that the
  // compiler building this source does not replace it.
  if (Last.endswith("\\") || Last.endswith("?\?/"))
    return true;
  for (size_t I = 0; I < Definition.size(); ++I) {
    char C = Definition[I];
    if (C == '"' || C == '\'') {
      // A literal, up to its closing quote; an unclosed one ends with the line.
      for (++I; I < Definition.size() && Definition[I] != C; ++I)
        if (Definition[I] == '\\')
          ++I;
    } else if (Definition.substr(I).startswith("//")) {
      return false;
    } else if (Definition.substr(I).startswith("/*")) {
      size_t Close = Definition.find("*/", I + 2);
      if (Close == StringRef::npos)
        return true;
      I = Close + 1;
    }
  }
  // No comment was left open. An unclosed literal also ends up here, since its loop runs to the
  // end of the text.
  return false;
}

// Carries out one matched option. Flag bits are only added, with "-verify" as the exception that
// also clears one; lists grow in command-line order; single texts and numbers keep the last value
// given. Bad values are reported through reportError or reportWarning, not returned. The switch
// has no default, so a compiler can warn when a new OptionId lacks a case.
void ClccOptions::applyOption(OptionId Id, StringRef Value) {
  switch (Id) {
  case OptClSinglePrecisionConstant:
    MathFlags |= MathSinglePrecisionConstant;
    break;
  case OptClDenormsAreZero:
    MathFlags |= MathDenormsAreZero;
    break;
  case OptClOptDisable:
    MathFlags |= MathOptDisable;
    break;
  case OptClMadEnable:
    MathFlags |= MathMadEnable;
    break;
  case OptClNoSignedZeros:
    MathFlags |= MathNoSignedZeros;
    break;
  case OptClUnsafeMathOptimizations:
    // This option implies "-cl-mad-enable" and "-cl-no-signed-zeros", so their bits are set along
    // with its own.
    MathFlags |= MathMadEnable | MathNoSignedZeros | MathUnsafeOptimizations;
    break;
  case OptClFiniteMathOnly:
    MathFlags |= MathFiniteOnly;
    break;
  case OptClFastRelaxedMath:
    // OpenCL C requires this macro to be defined under "-cl-fast-relaxed-math". The flags below
    // are those of the unsafe and finite-only options together, plus a bit of its own, so code
    // testing one of the weaker flags needs no special case.
    Macros.push_back("__FAST_RELAXED_MATH__");
    MathFlags |= MathMadEnable | MathNoSignedZeros | MathUnsafeOptimizations | MathFiniteOnly | MathFastRelaxed;
    break;
  case OptClStrictAliasing:
    // Still accepted, so that existing build options keep working, but it changes no flag.
    reportWarning("ignoring deprecated OpenCL C option '-cl-strict-aliasing'");
    break;
  case OptClUniformWorkGroupSize:
    DiagnosticFlags |= DiagUniformWorkGroupSize;
    break;
  case OptClNonUniformWorkGroupSize:
    DiagnosticFlags |= DiagNonUniformWorkGroupSize;
    break;
  case OptClSvm:
    ToolFlags |= ToolSvm;
    break;
  case OptClStd: {
    // Versions are stored as major times 100 plus minor times 10, so "CL1.2" becomes 120. Zero
    // marks an unknown text, in which case ClVersion keeps its earlier value.
    int32_t Version = StringSwitch<int32_t>(Value).Case("CL1.1", 110).Case("CL1.2", 120).Case("CL2.0", 200).Default(0);
    if (Version == 0)
      reportError("unsupported OpenCL C version '" + Value +
                  "' (currently supported: 'CL1.1', 'CL1.2' and 'CL2.0')");
    else
      ClVersion = Version;
    break;
  }
  case OptClKernelArgInfo: // argument information is always kept
  // The negative forms are accepted without a message, while the matching positive forms below
  // warn that they are ignored.
  case OptNoDimInterchange:
  case OptNoKernelUnroller:
  case OptNoKernelVectorizer:
    break;

  case OptIncludeDir:
    // Directories are kept in the order given.
    IncludeDirs.push_back(Value.str());
    break;
  case OptDefine: {
    // The front end ends a definition at its first line break.
    StringRef Definition = Value.take_until([](char C) { return C == '\n' || C == '\r'; });
    if (reachesNextLine(Definition))
      reportError("macro definition '" + Definition + "' does not end on its own line");
    else
      Macros.push_back(Value.str());
    break;
  }
  case OptNoWarnings:
    DiagnosticFlags |= DiagNoWarnings;
    break;
  case OptWarningsAsErrors:
    DiagnosticFlags |= DiagWarningsAsErrors;
    break;
  case OptAllWarnings:
    DiagnosticFlags |= DiagAllWarnings;
    break;
  case OptEmit:
    applyEmitKinds(Value);
    break;
  case OptKernelUnroller:
  case OptKernelUnrollerValue:
    // The bare form and the form with a value share one warning, and the value is not looked at.
    reportWarning("optimisation option '-fkernel-unroller' ignored for this architecture");
    break;
  case OptKernelUnrollerStride:
  case OptKernelUnrollerStrideValue:
    reportWarning("optimisation option '-fkernel-unroller-stride' ignored for this architecture");
    break;
  case OptKernelVectorizer:
  case OptKernelVectorizerValue:
    reportWarning("optimisation option '-fkernel-vectorizer' ignored for this architecture");
    break;
  case OptBasicBlockVectorizer:
    reportWarning("optimisation option '-fbasic-block-vectorizer' ignored for this architecture");
    break;
  case OptVerify:
    // Verification withdraws the expectation of kernels. The order of options matters: "-emit=bin"
    // or "-container=bin" placed after "-verify" sets ContainerKernelsExpected again, while placed
    // before it the bit ends up clear.
    ContainerFlags = (ContainerFlags | ContainerVerify) & ~ContainerKernelsExpected;
    break;
  case OptAllowNoinline:
    ContainerFlags |= ContainerAllowNoinline;
    break;
  case OptOutputFile:
    OutputFile = Value.str();
    break;
  case OptKernelStats:
    // An existing file is never accepted as the target. The break leaves the request unset, so a
    // refused name does not switch statistics on. The test is made while options are parsed, not
    // when the file is written.
    if (sys::fs::exists(Value)) {
      reportError("kernel statistics file already exists " + Value);
      break;
    }
    KernelStatsRequested = true;
    KernelStatsFile = Value.str();
    break;
  case OptPrintAvailablePasses:
    MathFlags |= MathPrintAvailablePasses;
    break;
  case OptPrintPassSequence:
    MathFlags |= MathPrintPassSequence;
    break;
  case OptPassSequenceFromFile:
    // The file name and the inline sequence are kept in separate members, so giving one does not
    // overwrite the other.
    PassSequenceFile = Value.str();
    break;
  case OptPassSequence:
    PassSequence = Value.str();
    break;
  case OptOptLevel:
    if (Optional<int32_t> Level = parseOptLevel(Value)) {
      // Any level that fits 32 bits is stored; no upper or lower bound is applied here.
      OptLevel = *Level;
    } else {
      reportWarning("ignoring invalid optimization level '" + Value + "'");
      // An unreadable level is only a warning. It replaces a level set by an earlier "-O" with -1,
      // the same value that "-O-1" gives.
      OptLevel = -1;
    }
    break;
  case OptKernel:
    // Names add up, so the option can be given once for each kernel wanted.
    KernelNames.insert(Value.str());
    break;
  case OptContainer:
    applyContainerRequest(Value);
    break;
  case OptVerbose:
  case OptVerboseLong:
    ToolFlags |= ToolVerbose;
    break;
  case OptDebugInfo:
    ContainerFlags |= ContainerDebugInfo;
    break;
  case OptTarget:
    // The name must match exactly. After an unknown name the width chosen earlier stays in place.
    if (Value == "sarvoth")
      SelectedPointerWidth = 64;
    else if (Value == "sarvoth32")
      SelectedPointerWidth = 32;
    else
      reportError("invalid target name '-b " + Value + "'");
    break;
  case OptCore:
    // Core and revision are stored as plain text and are not looked up in the core table here, so
    // the two options may come in either order.
    CoreName = Value.str();
    break;
  case OptRevision:
    CoreRevision = Value.str();
    break;
  case OptInitializeRegisterValues:
    ToolFlags |= ToolInitializeRegisterValues;
    break;
  case OptPrintBuildInfo:
    ToolFlags |= ToolPrintBuildInfo;
    break;
  case OptPrintDefaultTarget:
    ToolFlags |= ToolPrintDefaultTarget;
    break;
  case OptCreateLibrary:
    ToolFlags |= ToolCreateLibrary;
    break;
  case OptEnableLinkOptions:
    ToolFlags |= ToolEnableLinkOptions;
    break;
  // The count closing the enumeration is no option. It is listed so the switch covers every
  // enumerator without a default. Reaching it is undefined behaviour in a build without
  // assertions, so callers must pass an Id taken from a table row.
  case NumOptionIds:
    llvm_unreachable("not an option");
  }
}

// Takes a comma-separated list and adds one flag per name. splitString drops empty pieces, so
// "bc,,asm" sets two flags and an empty value sets none. Names are compared exactly; blanks around
// them are not trimmed.
void ClccOptions::applyEmitKinds(StringRef Value) {
  for (const std::string &Kind : splitString(Value, ',')) {
    uint32_t Flag = StringSwitch<uint32_t>(Kind)
                        .Case("preprocessed", EmitPreprocessed)
                        .Case("frontend", EmitFrontend)
                        .Case("opts", EmitOpts)
                        .Case("linker", EmitLinker)
                        .Case("bc", EmitBitcode)
                        .Case("bin", EmitBinary)
                        .Case("final-opts", EmitFinalOpts)
                        .Case("asm", EmitAsm)
                        .Default(EmitUnknown);
    // The flag is added before it is checked, so an unknown name leaves EmitUnknown set in
    // EmitFlags. The loop then carries on, so each unknown name gets its own error and the valid
    // ones still count.
    EmitFlags |= Flag;
    // Asking for a binary means kernels must be present. extractKernelAttributes tests EmitBinary
    // as well and fails when the module lists none.
    if (Flag == EmitBinary)
      ContainerFlags |= ContainerKernelsExpected;
    if (Flag == EmitUnknown)
      reportError("unknown emit option \"" + Kind + "\"");
  }
}

// Takes a single chunk name, unlike "-emit=": "cl,bc" matches no case and is an error. Several
// chunks are requested by repeating the option, as each request is added to the flags.
void ClccOptions::applyContainerRequest(StringRef Value) {
  uint8_t Request = StringSwitch<uint8_t>(Value)
                        .Case("none", ContainerNone)
                        .Case("cl", ContainerSource)
                        .Case("bc", ContainerModule)
                        .Case("bin", ContainerBinary | ContainerKernelsExpected)
                        .Default(0);
  // Zero stands for an unknown name, so every flag used above, ContainerNone included, has to be
  // nonzero and fit in eight bits.
  if (Request == 0)
    reportError("invalid chunk name '-container=" + Value + "'");
  // After an error Request is 0, so this leaves the flags as they were.
  ContainerFlags |= Request;
}

} // namespace clcc

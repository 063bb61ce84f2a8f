//===- BuiltinNameDemangler.cpp - Plain names of built-in calls ----------===//
//
// The demangler of built-in names, apart from the kernel information so that
// the built-in library's build tool can run the passes that read it.
//
//===----------------------------------------------------------------------===//

#include "clcc/KernelInfo.h"

#include "llvm/ADT/StringSwitch.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

#include <cctype>
#include <limits>

using namespace llvm;

namespace clcc {

namespace {

/// Pointers nest this deep at most; OpenCL built-ins use two levels.
constexpr unsigned MaxTypeDepth = 32;

// The match is on the whole name, and the read-only, write-only and read-write forms of an image
// share one code. An unknown name gets 0, the same answer as an ordinary type.
int32_t imageCode(StringRef Name) {
  return StringSwitch<int32_t>(Name)
      .Cases("ocl_image1d_ro", "ocl_image1d_wo", "ocl_image1d_rw", 2)
      .Cases("ocl_image1d_array_ro", "ocl_image1d_array_wo", "ocl_image1d_array_rw", 3)
      .Cases("ocl_image1d_buffer_ro", "ocl_image1d_buffer_wo", "ocl_image1d_buffer_rw", 4)
      .Cases("ocl_image2d_ro", "ocl_image2d_wo", "ocl_image2d_rw", 5)
      .Cases("ocl_image2d_array_ro", "ocl_image2d_array_wo", "ocl_image2d_array_rw", 6)
      .Cases("ocl_image2d_depth_ro", "ocl_image2d_depth_wo", "ocl_image2d_depth_rw", 7)
      .Cases("ocl_image2d_array_depth_ro", "ocl_image2d_array_depth_wo", "ocl_image2d_array_depth_rw", 8)
      .Cases("ocl_image3d_ro", "ocl_image3d_wo", "ocl_image3d_rw", 9)
      .Default(0);
}

bool isBuiltinTypeLetter(char C) { return StringRef("vwbcahstijlmxynofdegz").contains(C); }

/// Reads a length and that many characters, at most what remains.
StringRef consumeName(StringRef &Text) {
  // Without leading digits the length is 0 and the name is empty. A length beyond the text is cut,
  // so "9abc" yields "abc" and leaves nothing.
  uint64_t Length = consumeDecimal(Text);
  StringRef Name = Text.take_front(std::min<uint64_t>(Length, Text.size()));
  Text = Text.drop_front(Name.size());
  return Name;
}

/// -1 when the depth limit was reached (nothing more is read).
int32_t parseType(StringRef &Text, SubstitutionTable &Subs, unsigned Depth) {
  if (Text.empty())
    return 0;
  if (Depth > MaxTypeDepth)
    return -1;
  const char C = Text.front();

  // A named type: "14ocl_image2d_ro" yields 5. The code also goes into the table, so that a later
  // "S_" standing for the same type yields 5 again.
  if (C >= '0' && C <= '9') {
    int32_t Code = imageCode(consumeName(Text));
    Subs.push_back(Code);
    return Code;
  }
  // Unsigned integer types have code 1. Built-in types are never substitution candidates in the
  // Itanium mangling, so nothing is pushed here; a push would shift the index of each later
  // reference.
  if (C == 'h' || C == 'j' || C == 'm' || C == 't' || C == 'y') {
    Text = Text.drop_front();
    return 1;
  }
  if (isBuiltinTypeLetter(C)) {
    Text = Text.drop_front();
    return 0;
  }
  if (Text.startswith("Dh")) {
    Text = Text.drop_front(2);
    return 0;
  }
  // A vector takes its element's code and the element count is dropped: "Dv4_j" yields 1. The
  // vector is a candidate of its own, pushed after anything its element pushed.
  if (Text.startswith("Dv")) {
    Text = Text.drop_front(2);
    consumeDecimal(Text);
    if (Text.startswith("_"))
      Text = Text.drop_front();
    int32_t Code = parseType(Text, Subs, Depth + 1);
    if (Code < 0)
      return Code;
    Subs.push_back(Code);
    return Code;
  }
  // For "PU3AS1Kj" the address space and the const are skipped and the pointee "j" yields 1. The
  // qualified pointee becomes one candidate and the pointer the next, in the order the mangling
  // numbers them. Both entries hold the pointee's code, while the pointer itself returns 0.
  if (C == 'P') {
    Text = Text.drop_front();
    bool Qualified = false;
    while (Text.startswith("U")) {
      Text = Text.drop_front();
      consumeName(Text);
      Qualified = true;
    }
    for (char Qualifier : {'r', 'V', 'K'})
      if (Text.startswith(StringRef(&Qualifier, 1))) {
        Text = Text.drop_front();
        Qualified = true;
      }
    int32_t Pointee = parseType(Text, Subs, Depth + 1);
    if (Pointee < 0)
      return Pointee;
    if (Qualified)
      Subs.push_back(Pointee);
    Subs.push_back(Pointee);
    return 0;
  }
  // The sequence number is in base 36 with upper-case digits, offset by one: "S_" is entry 0,
  // "S0_" entry 1 and "SA_" entry 11. Without a closing underscore only the "S" is consumed, and
  // what follows is read as further types.
  if (C == 'S') {
    StringRef Rest = Text.drop_front();
    uint64_t SeqId = 0;
    bool HasSeqId = false;
    while (!Rest.empty() && Rest.front() != '_' && std::isalnum(static_cast<unsigned char>(Rest.front()))) {
      char Digit = Rest.front();
      unsigned Value = std::isdigit(static_cast<unsigned char>(Digit)) ? Digit - '0'
                       : (Digit >= 'A' && Digit <= 'Z')                 ? Digit - 'A' + 10
                                                                        : 36;
      if (Value >= 36)
        break;
      // Capping at 32 bits keeps the next multiplication by 36 within 64 bits, however long the
      // number is.
      SeqId = std::min<uint64_t>(SeqId * 36 + Value, std::numeric_limits<uint32_t>::max());
      HasSeqId = true;
      Rest = Rest.drop_front();
    }
    if (Rest.startswith("_")) {
      Text = Rest.drop_front();
      uint64_t Candidate = HasSeqId ? SeqId + 1 : 0;
      // A reference to a candidate that does not exist reads as any type.
      return Candidate < Subs.size() ? Subs[Candidate] : 0;
    }
    Text = Text.drop_front();
    return 0;
  }
  if (C == '.') {
    Text = Text.drop_front();
    while (!Text.empty() && std::isdigit(static_cast<unsigned char>(Text.front())))
      Text = Text.drop_front();
    return 0;
  }
  // An unknown character is consumed as one type of code 0, so that the caller's loop always moves
  // on.
  Text = Text.drop_front();
  return 0;
}

} // namespace

// Text is advanced past the digits. Without any, the result is 0 and Text stays as it was; a
// number too large for 64 bits stays at the maximum instead of wrapping round.
uint64_t consumeDecimal(StringRef &Text) {
  uint64_t Value = 0;
  while (!Text.empty() && Text.front() >= '0' && Text.front() <= '9') {
    unsigned Digit = Text.front() - '0';
    Value = Value > (std::numeric_limits<uint64_t>::max() - Digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                         : Value * 10 + Digit;
    Text = Text.drop_front();
  }
  return Value;
}

// The depth limit shows only in Text, which is put back to where it began; the returned 0 looks
// like that of an ordinary type. Candidates are pushed only after the inner type has parsed, so a
// failed call adds none.
int32_t demangleParameterType(StringRef &Text, SubstitutionTable &Substitutions) {
  StringRef Start = Text;
  int32_t Code = parseType(Text, Substitutions, 0);
  if (Code < 0) {
    Text = Start;
    return 0;
  }
  return Code;
}

// "_Z5clampjjj" gives "clamp" with codes 1, 1, 1. A name that starts with two underscores is kept
// whole, without codes. When the answer is false, Result is unchanged, because parsing fills a
// separate Attempt.
bool demangleBuiltinName(StringRef Name, ClccDemangledName &Result) {
  if (Name.startswith("_Z")) {
    StringRef Text = Name.drop_front(2);
    if (Text.startswith("L"))
      Text = Text.drop_front();
    ClccDemangledName Attempt;
    Attempt.Name = consumeName(Text).str();
    SubstitutionTable Subs;
    bool Failed = false;
    while (!Text.empty()) {
      const size_t Before = Text.size();
      int32_t Code = demangleParameterType(Text, Subs);
      // No progress on a text that is not empty means that the depth limit was reached; going on
      // would loop forever.
      if (Text.size() == Before) {
        Failed = true;
        break;
      }
      Attempt.ParameterCodes.push_back(Code);
    }
    if (!Failed) {
      Result = std::move(Attempt);
      return true;
    }
  }
  if (Name.startswith("__")) {
    Result.Name = Name.str();
    Result.ParameterCodes.clear();
    return true;
  }
  return false;
}

bool demangleBuiltinName(const Function &F, ClccDemangledName &Result) {
  return demangleBuiltinName(F.getName(), Result);
}

// Only a direct CallInst counts. Result is set only when a function is returned.
Function *getBuiltinCallee(Instruction &I, ClccDemangledName &Result) {
  auto *Call = dyn_cast<CallInst>(&I);
  if (!Call)
    return nullptr;
  // A cast around the callee (a prototype mismatch) makes the called
  // operand something other than the function.
  auto *Callee = dyn_cast<Function>(Call->getCalledOperand());
  return Callee && demangleBuiltinName(*Callee, Result) ? Callee : nullptr;
}

} // namespace clcc

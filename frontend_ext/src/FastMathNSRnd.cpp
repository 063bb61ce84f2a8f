//===- FastMathNSRnd.cpp - The single-rounding permission -----------------===//

#include "frontend_ext/FastMathNSRnd.h"

#include "llvm/ADT/StringExtras.h"
#include "llvm/IR/Instruction.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace fext {

bool hasNSRnd(const Instruction &I) { return isa<FPMathOperator>(I) && I.hasAllowContract(); }

void setNSRnd(Instruction &I, bool Allow) {
  if (isa<FPMathOperator>(I))
    I.setHasAllowContract(Allow);
}

namespace {

/// Characters of a bare word or name in LLVM assembly.
bool isNameChar(char C) { return isAlnum(C) || C == '-' || C == '$' || C == '.' || C == '_'; }

/// Where the string constant whose opening quote is at Quote ends: one past
/// its closing quote, or the end of the text.
size_t endOfString(StringRef Text, size_t Quote) {
  size_t Close = Text.find('"', Quote + 1);
  return Close == StringRef::npos ? Text.size() : Close + 1;
}

/// The bytes a string constant's body stands for: "\\" is a backslash and a
/// backslash with two hexadecimal digits the byte they spell.
std::string unescape(StringRef Body) {
  std::string Result;
  for (size_t I = 0; I < Body.size(); ++I) {
    if (Body[I] == '\\' && I + 1 < Body.size() && Body[I + 1] == '\\') {
      Result += '\\';
      ++I;
    } else if (Body[I] == '\\' && I + 2 < Body.size() && isHexDigit(Body[I + 1]) && isHexDigit(Body[I + 2])) {
      Result += char(hexFromNibbles(Body[I + 1], Body[I + 2]));
      I += 2;
    } else {
      Result += Body[I];
    }
  }
  return Result;
}

} // namespace

std::string normalizeAssembly(StringRef Text, TypeTextNormalizer NormalizeType) {
  std::string Out;
  Out.reserve(Text.size());
  raw_string_ostream OS(Out);
  size_t I = 0;
  const size_t N = Text.size();
  while (I < N) {
    char C = Text[I];
    if (C == ';') {
      size_t End = Text.find('\n', I);
      End = End == StringRef::npos ? N : End;
      OS << Text.slice(I, End);
      I = End;
    } else if (C == '"') {
      size_t End = endOfString(Text, I);
      OS << Text.slice(I, End);
      I = End;
    } else if (C == '!' && I + 1 < N && Text[I + 1] == '!' && (I + 2 == N || Text[I + 2] != '"')) {
      // A run of exclamation marks that is not a type-metadata operand.
      size_t End = I;
      while (End < N && Text[End] == '!')
        ++End;
      OS << Text.slice(I, End);
      I = End;
    } else if (C == '!' && Text.substr(I).startswith("!!\"")) {
      // A type-metadata operand becomes a metadata string.
      size_t End = endOfString(Text, I + 2);
      bool Closed = End > I + 3 && Text[End - 1] == '"';
      StringRef Body = Text.slice(I + 3, Closed ? End - 1 : End);
      OS << "!\"";
      if (NormalizeType && Closed)
        printEscapedString(NormalizeType(unescape(Body)), OS);
      else
        OS << Body;
      if (Closed)
        OS << '"';
      I = End;
    } else if (C == '@' || C == '%' || C == '!' || C == '#' || C == '$') {
      // A name: a quoted one is copied as a string on the next round.
      size_t End = I + 1;
      while (End < N && isNameChar(Text[End]))
        ++End;
      OS << Text.slice(I, End);
      I = End;
    } else if (isNameChar(C)) {
      size_t End = I + 1;
      while (End < N && isNameChar(Text[End]))
        ++End;
      StringRef Word = Text.slice(I, End);
      bool Label = End < N && Text[End] == ':';
      OS << (Word == "nsrnd" && !Label ? StringRef("contract") : Word);
      I = End;
    } else {
      OS << C;
      ++I;
    }
  }
  return std::move(OS.str());
}

} // namespace fext

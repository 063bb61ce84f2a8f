//===- NameHelpers.cpp - Texts, file names, mangled names, dumps ----------===//

#include "clcc/NameHelpers.h"

#include "llvm/IR/AssemblyAnnotationWriter.h"
#include "llvm/IR/DerivedTypes.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/FileSystem.h"

#include <cstdlib>

using namespace llvm;

namespace clcc {

namespace {

/// Splits at any character of Separators, skipping empty pieces.
std::vector<std::string> splitAtAny(StringRef Text, StringRef Separators) {
  std::vector<std::string> Pieces;
  size_t Pos = 0;
  while (true) {
    size_t Begin = Text.find_first_not_of(Separators, Pos);
    if (Begin == StringRef::npos)
      break;
    size_t End = Text.find_first_of(Separators, Begin);
    Pieces.push_back(Text.slice(Begin, End).str());
    if (End == StringRef::npos)
      break;
    Pos = End;
  }
  return Pieces;
}

/// An output file that remembers a failed open: the error stays visible
/// through has_error(), and is dropped at destruction, where the base class
/// would otherwise end the process over it.
class OutputFile : public raw_fd_ostream {
public:
  OutputFile(StringRef Path, std::error_code &EC) : raw_fd_ostream(Path, EC), OpenFailed(bool(EC)) {
    if (OpenFailed)
      error_detected(EC);
  }
  ~OutputFile() override {
    if (OpenFailed)
      clear_error();
  }

private:
  bool OpenFailed;
};

/// The dump annotates nothing.
class NoAnnotations : public AssemblyAnnotationWriter {};

void appendTypeCode(std::string &Out, Type *Ty, bool IsSigned) {
  if (auto *IntTy = dyn_cast<IntegerType>(Ty)) {
    switch (IntTy->getBitWidth()) {
    case 8:
      Out += IsSigned ? "c" : "h";
      break;
    case 16:
      Out += IsSigned ? "s" : "t";
      break;
    case 32:
      Out += IsSigned ? "i" : "j";
      break;
    case 64:
      Out += IsSigned ? "l" : "m";
      break;
    default:
      break;
    }
    return;
  }
  if (Ty->isHalfTy())
    Out += "Dh";
  else if (Ty->isFloatTy())
    Out += "f";
  else if (Ty->isDoubleTy())
    Out += "d";
}

} // namespace

std::vector<std::string> splitString(StringRef Text, char Separator) {
  return splitAtAny(Text, StringRef(&Separator, 1));
}

std::vector<std::string> splitOptionText(StringRef Text) { return splitAtAny(Text, " \t\r\n"); }

bool startsWith(StringRef Text, StringRef Prefix) { return Text.startswith(Prefix); }

bool hasExtension(StringRef FileName, StringRef Extension) {
  size_t Dot = FileName.rfind('.');
  StringRef Tail = Dot == StringRef::npos ? FileName : FileName.substr(Dot + 1);
  return Tail == Extension;
}

std::string replaceExtension(StringRef Path, StringRef NewExtension) {
  size_t Slash = Path.rfind('/');
  StringRef Directory = Slash == StringRef::npos ? StringRef() : Path.take_front(Slash + 1);
  StringRef Component = Path.substr(Directory.size());
  size_t Dot = Component.rfind('.');
  if (Dot != StringRef::npos)
    Component = Component.take_front(Dot);
  return (Directory + Component + NewExtension).str();
}

std::unique_ptr<raw_fd_ostream> openOutputFile(StringRef Path) {
  std::error_code EC;
  auto Stream = std::make_unique<OutputFile>(Path, EC);
  if (EC)
    errs() << EC.message();
  return Stream;
}

void printModule(const Module &M) {
  NoAnnotations Annotations;
  M.print(outs(), &Annotations, /*ShouldPreserveUseListOrder=*/false, /*IsForDebug=*/false);
}

std::string mangledNamePrefix(StringRef Name) { return ("_Z" + Twine(Name.size()) + Name).str(); }

std::string replaceNamePrefix(StringRef OldName, StringRef MangledName, StringRef NewName) {
  // The caller passes a mangled name of the old function, which begins with
  // the old prefix; the dropped characters are not compared.
  return mangledNamePrefix(NewName) + MangledName.substr(mangledNamePrefix(OldName).size()).str();
}

std::string mangleBuiltinName(StringRef Name, ArrayRef<Type *> ParamTypes, ArrayRef<uint8_t> IsSigned) {
  std::string Mangled = mangledNamePrefix(Name);
  auto SignedAt = [&](size_t I) { return I < IsSigned.size() && IsSigned[I] != 0; };
  for (size_t I = 0; I < ParamTypes.size(); ++I) {
    Type *Ty = ParamTypes[I];
    if (I > 0 && Ty->isVectorTy()) {
      // A vector repeated from an earlier parameter of the same signedness is
      // written as a substitution naming that parameter's position.
      size_t J = 0;
      while (J < I && !(ParamTypes[J] == Ty && SignedAt(J) == SignedAt(I)))
        ++J;
      if (J < I) {
        if (J == 0)
          Mangled += "S_";
        else if (J <= 10)
          Mangled += ("S" + Twine(J - 1) + "_").str();
        continue;
      }
    }
    if (auto *VecTy = dyn_cast<FixedVectorType>(Ty)) {
      Mangled += ("Dv" + Twine(VecTy->getNumElements()) + "_").str();
      Ty = VecTy->getElementType();
    }
    appendTypeCode(Mangled, Ty, SignedAt(I));
  }
  return Mangled;
}

void *compilerMalloc(size_t Size) { return std::malloc(Size); }

void compilerFree(void *Block) { std::free(Block); }

} // namespace clcc

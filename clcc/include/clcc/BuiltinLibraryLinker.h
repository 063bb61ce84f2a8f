//===- BuiltinLibraryLinker.h - Linking used built-in bodies ---*- C++ -*-===//
//
// The front end only declares the built-in functions a program calls; their
// bodies live in the built-in function library, one module per compiler
// configuration that shares the program's LLVM context and is read lazily.
// linkBuiltinLibrary copies into the program exactly the library functions it
// calls, directly or through other library functions, with the library
// variables they use and the library's named metadata.
//
// Functions are matched by their full names. A vector built-in may exist in
// the library only for the placeholder width 5 ("Dv5_" in mangled names,
// ".v5" in intrinsic names): such a template is instantiated in the library
// for the width a program calls, and the instance stays there for later
// links of the same compiler context. Library types are mapped onto the
// program's types of the same base name.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BUILTINLIBRARYLINKER_H
#define CLCC_BUILTINLIBRARYLINKER_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/ADT/StringMap.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Transforms/Utils/ValueMapper.h"

#include <string>

namespace llvm {
class ArrayType;
class FunctionType;
class Module;
class PointerType;
class StructType;
class Type;
class Value;
class VectorType;
} // namespace llvm

namespace clcc {

/// The vector width of the library's width-generic templates.
constexpr unsigned PlaceholderVectorWidth = 5;

/// Links the library functions that Program calls into Program. Library
/// bodies are materialised on first need; instances of width templates are
/// added to Library. A call the library cannot satisfy keeps its declaration.
/// Returns 0: the link has no failure status.
int linkBuiltinLibrary(llvm::Module &Program, llvm::Module &Library);

/// When Name carries exactly one vector width n ("Dv" n "_", n from 1 to 16),
/// sets Out to Name with every "Dv" n "_" written "Dv5_" and returns n;
/// returns 0 otherwise.
unsigned toPlaceholderWidthName(llvm::StringRef Name, std::string &Out);

/// Type mapping of the linker: every hook may answer a type; without an
/// answer, aggregates are rebuilt from their remapped elements.
class BuiltinTypeRemapper : public llvm::ValueMapTypeRemapper {
public:
  /// The mapped type; Ty itself when nothing changes.
  llvm::Type *remapType(llvm::Type *Ty) override;
  /// The function type with its result and every parameter remapped.
  virtual llvm::FunctionType *remapFunctionType(llvm::FunctionType *Ty);

protected:
  virtual llvm::Type *remapStructType(llvm::StructType *) { return nullptr; }
  virtual llvm::Type *remapPointerType(llvm::PointerType *) { return nullptr; }
  virtual llvm::Type *remapArrayType(llvm::ArrayType *) { return nullptr; }
  virtual llvm::Type *remapVectorType(llvm::VectorType *) { return nullptr; }
  virtual llvm::Type *remapOtherType(llvm::Type *) { return nullptr; }

  /// S with its elements remapped: S itself when no element changes, else a
  /// new structure of S's name (a literal one for a literal S), made once
  /// per remapper. A structure that contains itself is handled.
  llvm::Type *rebuildStructType(llvm::StructType *S);

  /// Answers given for structures, so that one type maps to one type.
  llvm::DenseMap<llvm::StructType *, llvm::Type *> StructMap;

private:
  llvm::SmallPtrSet<llvm::StructType *, 4> Rebuilding;
};

/// Maps the library's types onto a program's: a structure whose elements do
/// not change becomes the program's identified structure of the same base
/// name (the name without trailing ".<digits>" parts).
class LibraryTypeRemapper : public BuiltinTypeRemapper {
public:
  explicit LibraryTypeRemapper(llvm::Module &Program) : Program(Program) {}

protected:
  llvm::Type *remapStructType(llvm::StructType *S) override;

private:
  /// The program's first identified structure of a base name, and every
  /// structure the program uses, from one type walk made on first need.
  void findProgramTypes();

  llvm::Module &Program;
  bool ProgramTypesFound = false;
  llvm::StringMap<llvm::StructType *> ProgramByBaseName;
  llvm::SmallPtrSet<llvm::StructType *, 16> ProgramTypes;
};

/// Instantiates a width template at width W: vectors of the placeholder
/// width become vectors of W elements.
class VectorWidthRemapper : public BuiltinTypeRemapper {
public:
  explicit VectorWidthRemapper(unsigned Width) : Width(Width) {}

  unsigned width() const { return Width; }
  /// The width-W replacement of a width-dependent value of a template, or
  /// null: a function named with "Dv5_" or ".v5" (declared in Library when
  /// missing), and 5-element splat, zero and undefined constants.
  llvm::Value *mapValue(llvm::Value *V, llvm::Module &Library);

protected:
  llvm::Type *remapVectorType(llvm::VectorType *Ty) override;

private:
  unsigned Width;
};

} // namespace clcc

#endif // CLCC_BUILTINLIBRARYLINKER_H

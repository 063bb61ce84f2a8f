//===- NameHelpers.h - Texts, file names, mangled names, dumps --*- C++ -*-===//
//
// Small helpers of the compiler driver: splitting option texts, file-name
// edits, the mangled names of overloaded built-in functions (Itanium style:
// "_Z", the name's length, the name, one code per parameter) and module dumps.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_NAMEHELPERS_H
#define CLCC_NAMEHELPERS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/raw_ostream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class Module;
class Type;
} // namespace llvm

namespace clcc {

/// The maximal runs of characters other than Separator, in order; separators
/// never produce empty pieces. No quoting or escaping exists.
std::vector<std::string> splitString(llvm::StringRef Text, char Separator);

/// The words of an option text as given to clBuildProgram, clCompileProgram
/// or clLinkProgram: the whole text, split at every blank, tab, carriage
/// return and line feed. No quoting or escaping exists.
std::vector<std::string> splitOptionText(llvm::StringRef Text);

/// Whether Text begins with Prefix.
bool startsWith(llvm::StringRef Text, llvm::StringRef Prefix);

/// Whether the text after the last "." of FileName equals Extension (the
/// whole name is compared when it has no ".").
bool hasExtension(llvm::StringRef FileName, llvm::StringRef Extension);

/// Path with the extension of its last component replaced by NewExtension,
/// which includes its dot; a component without "." gets it appended.
std::string replaceExtension(llvm::StringRef Path, llvm::StringRef NewExtension);

/// An output file opened on Path with default flags. When opening fails, the
/// error text goes to the standard error stream (no line feed) and a stream in
/// its failed state is returned: has_error() is true and nothing is written.
std::unique_ptr<llvm::raw_fd_ostream> openOutputFile(llvm::StringRef Path);

/// Prints the module as LLVM assembly to the standard output stream.
void printModule(const llvm::Module &M);

/// "_Z" + the decimal length of Name + Name.
std::string mangledNamePrefix(llvm::StringRef Name);

/// The mangled name of a function named OldName, renamed to NewName: the
/// prefix of NewName followed by MangledName without the prefix of OldName.
std::string replaceNamePrefix(llvm::StringRef OldName, llvm::StringRef MangledName, llvm::StringRef NewName);

/// The mangled name of a built-in with the given parameter types; IsSigned
/// holds one flag per parameter (integers: signed or unsigned codes).
std::string mangleBuiltinName(llvm::StringRef Name, llvm::ArrayRef<llvm::Type *> ParamTypes,
                              llvm::ArrayRef<uint8_t> IsSigned);

/// The standard malloc and free, as a pair of allocation callbacks.
void *compilerMalloc(size_t Size);
void compilerFree(void *Block);

} // namespace clcc

#endif // CLCC_NAMEHELPERS_H

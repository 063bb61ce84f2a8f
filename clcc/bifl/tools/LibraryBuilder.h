//===- LibraryBuilder.h - Steps of the built-in library's build -*- C++ -*-===//
//
// The built-in library is OpenCL C of our own (clcc/bifl/*.cl), compiled at
// build time by the compiler's own front end, linked into one module,
// optimised, given its implicit uniforms in the uniform address space and
// checked for what the built-in linker relies on. The build tool and the
// coverage tool share these steps.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_BIFL_LIBRARYBUILDER_H
#define CLCC_BIFL_LIBRARYBUILDER_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/ADT/StringSet.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace clang {
class FunctionDecl;
class PrintingPolicy;
} // namespace clang

namespace llvm {
class LLVMContext;
class Module;
class Type;
} // namespace llvm

namespace clcc {
namespace bifl {

/// The address space of the implicit uniforms.
constexpr unsigned UniformAddressSpace = 999;

/// What went wrong, one entry per fault, each naming the function (or the
/// global) at fault.
using Problems = std::vector<std::string>;

/// The build options the library is compiled with.
constexpr const char *LibraryOptions = "-cl-std=CL2.0";

/// Compiles one library source as the library is compiled: 32-bit pointers,
/// built-in declarations on use, the include directories and the build
/// options (OpenCL C 2.0 for the library itself). Null with the build log in
/// Log when the source has errors; Log holds the warnings otherwise.
std::unique_ptr<llvm::Module> compileSource(llvm::LLVMContext &Context, llvm::StringRef Path, llvm::StringRef Text,
                                            llvm::ArrayRef<std::string> IncludeDirs, std::string &Log,
                                            llvm::StringRef OptionText = LibraryOptions);

/// Replaces the source-level declarations of the uniforms by the 16
/// declarations in the uniform address space, in the library's order, and
/// rewrites their loads. Any other use is a problem.
void placeUniforms(llvm::Module &M, Problems &Found);

/// Turns the calls of the atomic primitives the sources declare under the
/// prefix "__bifl_atomic_" (load, store, exchange, fetch_<op>,
/// cmpxchg_strong, cmpxchg_weak, fence) into LLVM atomic instructions. Their
/// order operands are C11 memory_order values; a constant one gives the
/// instruction its ordering, others a switch over the values. A primitive
/// the tool does not know, or a use other than a call, is a problem.
void lowerAtomicPrimitives(llvm::Module &M, Problems &Found);

/// Gives each collective the local scratch its source asks for with a call
/// of a declaration "__bifl_scratch_" followed by the built-in's name: an
/// internal variable in the local address space, "__bifl_scratch." and the
/// name, of ScratchBytes bytes, in place of every call.
void placeScratch(llvm::Module &M, Problems &Found);

/// The bytes of a collective's scratch: 8 for each of 256 work-items.
constexpr unsigned ScratchBytes = 256 * 8;

/// Puts the 16 uniform declarations, in the library's order, at the end of
/// the global list; those the optimiser dropped as unused come back.
void orderUniforms(llvm::Module &M);

/// Gives every call of an LLVM intrinsic, and its declaration, the
/// intrinsic's own attributes. Sources declare the intrinsics they call
/// under assembler names, with the attributes of an ordinary declaration.
void normalizeIntrinsicCalls(llvm::Module &M);

/// Turns the library's calls of built-ins that are GPU or LLVM intrinsics
/// into intrinsic calls; a program's link does not repeat it for them.
void replaceIntrinsicBuiltins(llvm::Module &M);

/// The library's optimisation: LLVM's -O2 without the vectorisers (they would
/// put lane shuffles into width templates) and without C library functions.
void optimizeLibrary(llvm::Module &M);

/// Removes every named metadata list but "llvm.ident", whose operands are
/// left distinct.
void stripNamedMetadata(llvm::Module &M);

/// Checks the optimised library: templates work element by element; every
/// call reaches a body, an intrinsic or a function lowered elsewhere; every
/// exported definition, and every template at widths 2, 3, 4, 8 and 16, is
/// a declared overload; the uniforms are only loaded.
void checkLibrary(const llvm::Module &M, const llvm::StringSet<> &Declared, Problems &Found);

/// Whether a function is one the front end's lowering calls by a plain name
/// (the address-space conversions, device-side enqueue and its kernel
/// queries, the pipe functions) or code generation's entry
/// "__bifl_enqueue_kernel": the library defines them under those names.
bool isRuntimeFunction(llvm::StringRef Name);

/// Whether a template is width-generic: its name has the placeholder width.
bool isWidthTemplate(llvm::StringRef Name);
/// Name with the one vector width it carries replaced by 5, as the linker
/// looks templates up; empty when the name carries no width or several.
std::string toPlaceholderWidth(llvm::StringRef Name);
/// Whether a callee that stays a declaration is lowered by a later step: the
/// image built-ins, the image index conversions and the sampler conversion.
bool isLoweredElsewhere(llvm::StringRef Name);

/// Calls Visit with every overload the front end declares for a program
/// built with the options, the library's by default (built-in name,
/// declaration, mangled name, the front end's printing policy), name by name
/// in table order. False with Log set when the front end cannot be set up.
bool forEachDeclaredOverload(
    const std::function<void(llvm::StringRef Name, const clang::FunctionDecl &Decl, llvm::StringRef Mangled,
                             const clang::PrintingPolicy &Policy)> &Visit,
    std::string &Log, llvm::StringRef OptionText = LibraryOptions);

/// The mangled names of every declared overload.
bool collectDeclaredOverloads(llvm::StringSet<> &Names, std::string &Log);

} // namespace bifl
} // namespace clcc

#endif // CLCC_BIFL_LIBRARYBUILDER_H

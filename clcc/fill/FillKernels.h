//===- FillKernels.h - The fill-kernel program container --------*- C++ -*-===//
//
// The runtime's fill kernels (FillKernels.cl) travel as one program
// container: 26 QVB2 binaries, each with its KRNL record, one string table
// and no source or bitcode. These functions join the binaries into that
// container and write the C++ source that embeds it after its u32 length.
//
//===----------------------------------------------------------------------===//

#ifndef CLCC_FILL_FILLKERNELS_H
#define CLCC_FILL_FILLKERNELS_H

#include "llvm/ADT/ArrayRef.h"
#include "llvm/ADT/StringRef.h"
#include "llvm/Support/Error.h"
#include "llvm/Support/raw_ostream.h"

#include <cstdint>
#include <vector>

namespace clcc {

constexpr unsigned FillKernelCount = 26;

/// The kernels in container order: eight buffer kernels by pattern size, then
/// the image kernels by image type and colour type.
extern const char *const FillKernelNames[FillKernelCount];
/// The build options every record carries.
extern const char FillKernelOptions[];

/// Joins the QVB2 binaries, one per kernel in FillKernelNames' order, into
/// the program container. An error names a missing or foreign binary.
llvm::Expected<std::vector<uint8_t>> joinFillKernels(llvm::ArrayRef<llvm::ArrayRef<uint8_t>> Binaries);

/// The C++ source of the embedded program: the container after its u32
/// length in read-only data, and the function that hands it to
/// setBuiltinKernelsProgram.
void writeEmbeddedFillKernels(llvm::ArrayRef<uint8_t> Container, llvm::raw_ostream &OS);

} // namespace clcc

#endif // CLCC_FILL_FILLKERNELS_H

//===- FillKernelsContainer.cpp - The fill-kernel program container -------===//

#include "FillKernels.h"

#include "clcc/ClccContainer.h"

#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/LLVMContext.h"
#include "llvm/Support/Format.h"

using namespace llvm;

namespace clcc {

const char *const FillKernelNames[FillKernelCount] = {
    "fill_buffer_1",
    "fill_buffer_2",
    "fill_buffer_4",
    "fill_buffer_8",
    "fill_buffer_16",
    "fill_buffer_32",
    "fill_buffer_64",
    "fill_buffer_128",
    "fill_image1d_int4",
    "fill_image1d_uint4",
    "fill_image1d_float4",
    "fill_image1d_buffer_int4",
    "fill_image1d_buffer_uint4",
    "fill_image1d_buffer_float4",
    "fill_image1d_array_int4",
    "fill_image1d_array_uint4",
    "fill_image1d_array_float4",
    "fill_image2d_int4",
    "fill_image2d_uint4",
    "fill_image2d_float4",
    "fill_image2d_array_int4",
    "fill_image2d_array_uint4",
    "fill_image2d_array_float4",
    "fill_image3d_int4",
    "fill_image3d_uint4",
    "fill_image3d_float4",
};

// The 57 characters and their terminator fill the first 58 bytes of the string table, so editing
// this text shifts the offsets the layout test pins.
const char FillKernelOptions[] = "-cl-std=CL2.0 -fno-kernel-unroller -fno-kernel-vectorizer";

Expected<std::vector<uint8_t>> joinFillKernels(ArrayRef<ArrayRef<uint8_t>> Binaries) {
  // Checked first because both loops below index Binaries up to 25.
  if (Binaries.size() != FillKernelCount)
    return createStringError(inconvertibleErrorCode(), "%u binaries given, one per fill kernel (%u) expected",
                             static_cast<unsigned>(Binaries.size()), FillKernelCount);
  for (unsigned I = 0; I < FillKernelCount; ++I) {
    StringRef Bytes(reinterpret_cast<const char *>(Binaries[I].data()), Binaries[I].size());
    // Only the four-byte prefix is examined; an empty or shorter binary fails here too.
    if (!Bytes.startswith("QVB2"))
      return createStringError(inconvertibleErrorCode(), "the binary of %s is no QVB2 binary", FillKernelNames[I]);
  }
  // No source text: the container holds binaries only, so it writes no CLCS chunk.
  LLVMContext Context;
  std::unique_ptr<ClccContainer> Writer = ClccContainer::createForWriting("", Context);
  ClccContainerView *View = Writer->getWriteView(1, 32, FillKernelOptions);
  for (unsigned I = 0; I < FillKernelCount; ++I) {
    // Desc points into the caller's bytes, which stay valid through finish() below.
    clcc_binary_desc Desc{static_cast<uint32_t>(Binaries[I].size()), Binaries[I].data(), nullptr, nullptr};
    if (!View->addKernel(FillKernelNames[I], "", nullptr, nullptr, nullptr, &Desc, ""))
      return createStringError(inconvertibleErrorCode(), "%s is written twice", FillKernelNames[I]);
  }
  SmallVector<char, 0> Out;
  raw_svector_ostream OS(Out);
  Writer->finish(OS);
  return std::vector<uint8_t>(Out.begin(), Out.end());
}

void writeEmbeddedFillKernels(ArrayRef<uint8_t> Container, raw_ostream &OS) {
  const uint32_t Size = static_cast<uint32_t>(Container.size());
  OS << "// The fill-kernel program, written by vesk-fill-kernels: its u32 length, then the container.\n"
        "#include \"clcc/BuiltinKernels.h\"\n\n"
        "namespace {\n\n"
        "alignas(4) const uint8_t FillKernelsProgram[] = {\n";
  auto Byte = [&](unsigned I, uint8_t Value) {
    OS << (I % 16 == 0 ? "    " : " ") << format("0x%02x,", Value) << (I % 16 == 15 ? "\n" : "");
  };
  unsigned I = 0;
  for (unsigned Shift = 0; Shift < 32; Shift += 8, ++I)
    Byte(I, static_cast<uint8_t>(Size >> Shift));
  for (uint8_t Value : Container)
    Byte(I++, Value);
  if (I % 16)
    OS << "\n";
  // The generated function rebuilds the length byte by byte, so the result does not depend on the
  // target's byte order.
  OS << "};\n\n"
        "} // namespace\n\n"
        "namespace clcc {\n\n"
        "void installEmbeddedFillKernels() {\n"
        "  uint32_t Size = 0;\n"
        "  for (unsigned I = 0; I < 4; ++I)\n"
        "    Size |= uint32_t(FillKernelsProgram[I]) << (8 * I);\n"
        "  setBuiltinKernelsProgram(FillKernelsProgram + 4, Size);\n"
        "}\n\n"
        "} // namespace clcc\n";
}

} // namespace clcc

//===- vesk_fill_kernels.cpp - Joins the fill kernels into their program --===//
//
//   vesk-fill-kernels -o program.clcc [-embed program.cpp] k1.qvb2 ... k26.qvb2
//
// Reads the QVB2 binaries of the 26 fill kernels, given in container order
// (FillKernelNames), writes the program container and, with "-embed", the
// C++ source that embeds it after its u32 length. Exits with 0, or 1 with a
// message on the standard error stream.
//
//===----------------------------------------------------------------------===//

#include "FillKernels.h"

#include "llvm/Support/FileSystem.h"
#include "llvm/Support/MemoryBuffer.h"
#include "llvm/Support/raw_ostream.h"

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

int fail(const Twine &Message) {
  errs() << "vesk-fill-kernels: " << Message << "\n";
  return 1;
}

bool writeFile(StringRef Path, ArrayRef<uint8_t> Bytes, bool Text) {
  std::error_code Error;
  raw_fd_ostream OS(Path, Error, Text ? sys::fs::OF_Text : sys::fs::OF_None);
  if (Error)
    return false;
  OS.write(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
  OS.close();
  return !OS.has_error();
}

} // namespace

int main(int argc, char **argv) {
  std::string Output, Embed;
  std::vector<std::string> Inputs;
  for (int I = 1; I < argc; ++I) {
    StringRef Arg = argv[I];
    if ((Arg == "-o" || Arg == "-embed") && I + 1 < argc)
      (Arg == "-o" ? Output : Embed) = argv[++I];
    else if (Arg.startswith("-"))
      return fail("unknown option '" + Arg + "'");
    else
      Inputs.push_back(Arg.str());
  }
  if (Output.empty())
    return fail("usage: vesk-fill-kernels -o program.clcc [-embed program.cpp] <26 QVB2 files in order>");

  std::vector<std::unique_ptr<MemoryBuffer>> Buffers;
  std::vector<ArrayRef<uint8_t>> Binaries;
  for (const std::string &Input : Inputs) {
    ErrorOr<std::unique_ptr<MemoryBuffer>> Buffer = MemoryBuffer::getFile(Input, /*IsText=*/false);
    if (!Buffer)
      return fail("cannot read '" + Input + "': " + Buffer.getError().message());
    Binaries.emplace_back(reinterpret_cast<const uint8_t *>((*Buffer)->getBufferStart()), (*Buffer)->getBufferSize());
    Buffers.push_back(std::move(*Buffer));
  }
  Expected<std::vector<uint8_t>> Container = clcc::joinFillKernels(Binaries);
  if (!Container)
    return fail(toString(Container.takeError()));
  if (!writeFile(Output, *Container, false))
    return fail("cannot write '" + Output + "'");
  if (!Embed.empty()) {
    std::string Source;
    raw_string_ostream OS(Source);
    clcc::writeEmbeddedFillKernels(*Container, OS);
    OS.flush();
    if (!writeFile(Embed, ArrayRef<uint8_t>(reinterpret_cast<const uint8_t *>(Source.data()), Source.size()), true))
      return fail("cannot write '" + Embed + "'");
  }
  return 0;
}

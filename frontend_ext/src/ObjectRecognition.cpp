//===- ObjectRecognition.cpp - Opening QVB2 containers as objects ---------===//

#include "frontend_ext/ObjectRecognition.h"

#include "QVB2ObjectFile.h"

#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace fext {

// The QVB2 prefix is tested first because LLVM's identify_magic does not know it. In that case
// Upstream keeps its default value.
ObjectMagic identifyMagic(StringRef Buffer) {
  ObjectMagic Result;
  if (Buffer.startswith("QVB2"))
    Result.QVB2 = true;
  else
    Result.Upstream = identify_magic(Buffer);
  return Result;
}

Expected<std::unique_ptr<object::ObjectFile>> createObjectFile(MemoryBufferRef Buffer, raw_ostream *TextOut) {
  ObjectMagic Magic = identifyMagic(Buffer.getBuffer());
  if (!Magic.QVB2)
    return object::ObjectFile::createObjectFile(Buffer, Magic.Upstream);
  // Without a TextOut, the text goes to LLVM's null stream, as the callee takes a reference.
  Expected<std::unique_ptr<vesk::QVB2ObjectFile>> View =
      vesk::createQVB2ObjectFile(Buffer, TextOut ? *TextOut : nulls());
  if (!View)
    return View.takeError();
  // Moves ownership to the base class pointer that both paths return.
  return std::unique_ptr<object::ObjectFile>(std::move(*View));
}

} // namespace fext

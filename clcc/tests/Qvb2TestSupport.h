//===- Qvb2TestSupport.h - QVB2 binaries for the compiler's tests -*- C++ -*-===//

#ifndef CLCC_TESTS_QVB2TESTSUPPORT_H
#define CLCC_TESTS_QVB2TESTSUPPORT_H

#include "cmpbe_chunk.h"

#include "gtest/gtest.h"

#include <cstdlib>
#include <string>

namespace clcc {

/// The bytes of a QVB2 binary written from its root chunk.
inline std::string writeQvb2(const cmpbe_chunk_QVB2 &Root) {
  cmpbe_chunk_writer Writer{};
  EXPECT_EQ(cmpbe_chunk_writer_init(
                &Writer, [](void *, size_t Size) { return std::malloc(Size); },
                [](void *, void *Block) { std::free(Block); }, nullptr),
            0);
  EXPECT_EQ(cmpbe_chunk_write_QVB2(&Writer, &Root), 0);
  std::string Bytes(reinterpret_cast<const char *>(Writer.buffer), Writer.size);
  cmpbe_chunk_writer_term(&Writer);
  return Bytes;
}

} // namespace clcc

#endif // CLCC_TESTS_QVB2TESTSUPPORT_H

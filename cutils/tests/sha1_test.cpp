// SHA-1 against the system's sha1sum over lengths around the block boundaries, in one piece and in
// uneven pieces, and over a message longer than 512 MiB (whose bit length needs more than 32 bits).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "cutils_sha1.h"

namespace {

// Computes SHA-1 digests with cutils and compares them, as lowercase hex, with the output of the
// sha1sum command. One test hashes seeded random data of many lengths, both in a single update and
// in irregular pieces. The other streams a message over 512 MiB through both sides. Each digest
// needs the order init, any number of updates, final.
std::string hex(const uint8_t (&digest)[CUTILS_SHA1_DIGEST_SIZE]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Pipes `chunks` copies of `chunk` (then `tail`) into sha1sum and returns its hex digest.
std::string sha1sum(const std::vector<uint8_t> &chunk, size_t chunks, const std::vector<uint8_t> &tail) {
  // The command's output goes to a temporary file because the popen stream here carries its input.
  char path[] = "/tmp/cutils_sha1_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return "mkstemp failed";
  // mkstemp has already created the file, and the shell opens it again by name.
  close(fd);
  std::string command = std::string("sha1sum > ") + path;
  FILE *pipe = popen(command.c_str(), "w");
  if (!pipe)
    return "popen failed";
  for (size_t i = 0; i < chunks; ++i)
    fwrite(chunk.data(), 1, chunk.size(), pipe);
  fwrite(tail.data(), 1, tail.size(), pipe);
  // pclose waits for the command to exit, so the file is complete before it is read below.
  int status = pclose(pipe);
  char line[128] = {0};
  FILE *out = fopen(path, "r");
  if (out) {
    if (!fgets(line, sizeof(line), out))
      line[0] = 0;
    fclose(out);
  }
  unlink(path);
  if (status != 0)
    return "sha1sum failed";
  // A digest is 40 hex characters, and the cut drops the file name sha1sum prints after it. The
  // error texts have other lengths, so none can pass for a digest.
  return std::string(line).substr(0, 40);
}

std::vector<uint8_t> pattern(size_t length, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(length);
  for (auto &byte : data)
    byte = (uint8_t)rng();
  return data;
}

std::string digestOf(const std::vector<uint8_t> &data, std::mt19937 *split = nullptr) {
  cutils_sha1_context context;
  cutils_sha1_init(&context);
  size_t offset = 0;
  while (offset < data.size()) {
    // Pieces are 1 to 150 bytes, so an update may stay within a 64-byte block or span several. The
    // clamp below fits the last piece. Empty data skips the loop and goes straight from init to
    // final.
    size_t piece = split ? 1 + (*split)() % 150 : data.size();
    if (piece > data.size() - offset)
      piece = data.size() - offset;
    cutils_sha1_update(&context, data.data() + offset, piece);
    offset += piece;
  }
  uint8_t digest[CUTILS_SHA1_DIGEST_SIZE];
  cutils_sha1_final(&context, digest);
  return hex(digest);
}

TEST(Sha1, MatchesSha1sumAroundBlockBoundaries) {
  std::vector<size_t> lengths = {0, 1, 3, 1000, 4096 + 7, 65536 + 13};
  // Padding needs one marker byte and eight length bytes: 55 + 9 = 64 still fits one block, while
  // 56 + 9 = 65 spills into a second.
  for (size_t base : {0, 64, 128, 192})
    for (size_t offset : {55, 56, 57, 63, 64, 65})
      lengths.push_back(base + offset);
  std::mt19937 split(1);
  for (size_t length : lengths) {
    std::vector<uint8_t> data = pattern(length, (uint32_t)length);
    std::string expected = sha1sum({}, 0, data);
    ASSERT_EQ(expected.size(), 40u) << expected;
    EXPECT_EQ(digestOf(data), expected) << "length " << length;
    EXPECT_EQ(digestOf(data, &split), expected) << "length " << length << " in pieces";
  }
}

// 512 MiB + 17 bytes: the length in bits no longer fits in 32 bits. VESK_CUTILS_SHA1_LARGE=0 skips it.
TEST(Sha1, CountsTheLengthOfLongMessagesInSixtyFourBits) {
  const char *env = getenv("VESK_CUTILS_SHA1_LARGE");
  // An unset variable runs the test. atoi gives 0 for text that is not a number, so such a value
  // skips it too.
  if (env && atoi(env) == 0)
    GTEST_SKIP() << "disabled by VESK_CUTILS_SHA1_LARGE=0";
  const std::vector<uint8_t> chunk = pattern(1 << 20, 5);
  const std::vector<uint8_t> tail = pattern(17, 6);
  // 512 MiB and 17 bytes are 2^32 + 136 bits, so a 32-bit counter would record just 136.
  const size_t chunks = 512;
  cutils_sha1_context context;
  cutils_sha1_init(&context);
  for (size_t i = 0; i < chunks; ++i)
    cutils_sha1_update(&context, chunk.data(), chunk.size());
  cutils_sha1_update(&context, tail.data(), tail.size());
  uint8_t digest[CUTILS_SHA1_DIGEST_SIZE];
  cutils_sha1_final(&context, digest);
  EXPECT_EQ(hex(digest), sha1sum(chunk, chunks, tail));
}

} // namespace

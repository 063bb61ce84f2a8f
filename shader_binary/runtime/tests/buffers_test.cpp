// The paged string buffer, the bit stream and the name table.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cmpbe_bitstream.h"
#include "cmpbe_name_table.h"
#include "cmpbe_strbuf.h"
#include "test_allocator.h"

using cmpbe_test::PoolFixture;
using cmpbe_test::TestAllocator;

namespace {

// Pins down exact output of three pool-backed helpers: text gathered in linked pages, bits packed
// into 32-bit words from the lowest bit up, and names generated per object address. Each test
// builds its own pool, while the allocator's failure switch is static and therefore put back after
// use. Page counts are taken by walking the list from its first page, so they also show that new
// pages are linked in.
int pages(const cmpbe_strbuf *buffer) {
  int n = 0;
  for (const cmpbe_strbuf_page *page = buffer->first; page; page = page->next)
    ++n;
  return n;
}

TEST(CmpbeStrbufTest, AppendsAndFlattens) {
  PoolFixture f(1 << 16);
  cmpbe_strbuf *buffer = cmpbe_strbuf_new(&f.pool);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(cmpbe_strbuf_flatten(buffer, &f.pool), nullptr); // no pages: NULL, not ""
  EXPECT_EQ(cmpbe_strbuf_flatten(nullptr, &f.pool), nullptr);
  cmpbe_string counted = cmpbe_string_from_cstr("counted");
  counted.len = 5;
  // A null pointer with a nonzero length must print as "(null)" and not be read.
  cmpbe_string nothing = {nullptr, 3};
  ASSERT_EQ(cmpbe_strbuf_append(buffer, "a "), 1);
  ASSERT_EQ(cmpbe_strbuf_append(buffer, nullptr), 1);
  ASSERT_EQ(cmpbe_strbuf_append_string(buffer, &counted), 1);
  ASSERT_EQ(cmpbe_strbuf_append_string(buffer, &nothing), 1);
  ASSERT_EQ(cmpbe_strbuf_append_string(buffer, nullptr), 1);
  ASSERT_EQ(cmpbe_strbuf_append_int(buffer, -42), 1);
  ASSERT_EQ(cmpbe_strbuf_append_uint(buffer, 4294967295u), 1);
  ASSERT_EQ(cmpbe_strbuf_append_float_bits(buffer, 1.0f), 1);
  // Pieces join without separators: "counted" is cut to its length of 5, -42 runs straight into
  // 4294967295, and the float appears as its bit pattern, 0x3f800000 for 1.0f.
  EXPECT_STREQ(cmpbe_strbuf_flatten(buffer, &f.pool), "a (null)count(null)(null)-4242949672950x3f800000");
  EXPECT_EQ(pages(buffer), 1);

  // A text of 2048 bytes or more gets a page of its own; the next short text starts a new ordinary page.
  std::string big(3000, 'B');
  ASSERT_EQ(cmpbe_strbuf_append(buffer, big.c_str()), 1);
  EXPECT_EQ(pages(buffer), 2);
  // The used count leaves out the terminator.
  EXPECT_EQ(buffer->last->used, 3000u);
  ASSERT_EQ(cmpbe_strbuf_append(buffer, "s"), 1);
  EXPECT_EQ(pages(buffer), 3);
  // An ordinary page takes text up to 2046 bytes.
  cmpbe_strbuf_reset(buffer);
  EXPECT_EQ(pages(buffer), 0);
  // 2000 + 46 = 2046 bytes fill one ordinary page exactly, so the single "z" after them has to
  // open a second page. Flattening then gives 2047 characters.
  ASSERT_EQ(cmpbe_strbuf_append(buffer, std::string(2000, 'x').c_str()), 1);
  ASSERT_EQ(cmpbe_strbuf_append(buffer, std::string(46, 'y').c_str()), 1);
  EXPECT_EQ(pages(buffer), 1);
  ASSERT_EQ(cmpbe_strbuf_append(buffer, "z"), 1);
  EXPECT_EQ(pages(buffer), 2);
  EXPECT_EQ(std::strlen(cmpbe_strbuf_flatten(buffer, &f.pool)), 2047u);
}

TEST(CmpbeStrbufTest, FailedPageLeavesTheBufferUnchanged) {
  PoolFixture f(64);
  cmpbe_strbuf *buffer = cmpbe_strbuf_new(&f.pool);
  ASSERT_NE(buffer, nullptr);
  // At 0 the allocator refuses the request for the first page; -1 below switches the failure off
  // again.
  TestAllocator::failAfter = 0;
  EXPECT_EQ(cmpbe_strbuf_append(buffer, "text"), 0);
  TestAllocator::failAfter = -1;
  // Both ends must still be null, as a page linked at one end only would break later appends.
  EXPECT_EQ(buffer->first, nullptr);
  EXPECT_EQ(buffer->last, nullptr);
}

TEST(CmpbeBitstreamTest, WritesAcrossWords) {
  PoolFixture f;
  cmpbe_bitstream s;
  ASSERT_EQ(cmpbe_bitstream_init(&s, &f.pool), 1);
  // Bits above the given width are dropped: 20 bits of 0xFFFFFABC leave 0xFFABC, and 0x123 shifted
  // up by 20 completes the word as 0x123FFABC.
  ASSERT_EQ(cmpbe_bitstream_write(&s, 20, 0xFFFFFABC), 1);
  ASSERT_EQ(cmpbe_bitstream_write(&s, 12, 0x123), 1);
  ASSERT_EQ(cmpbe_bitstream_write(&s, 8, 0x5A), 1);
  EXPECT_EQ(cmpbe_bitstream_word_index(&s), 1u);
  EXPECT_EQ(cmpbe_bitstream_bit_offset(&s), 8u);
  // 20 + 12 + 8 = 40 bits, which makes 5 bytes.
  EXPECT_EQ(cmpbe_bitstream_size(&s), 5u);
  EXPECT_EQ(cmpbe_bitstream_words(&s)[0], 0x123FFABCu);
  EXPECT_EQ(cmpbe_bitstream_words(&s)[1], 0x5Au);
  // A 32-bit write at bit 8 splits: 24 bits here, 8 in the next word.
  ASSERT_EQ(cmpbe_bitstream_write_u32(&s, 0xDEADBEEF), 1);
  EXPECT_EQ(cmpbe_bitstream_words(&s)[1], 0xADBEEF5Au);
  EXPECT_EQ(cmpbe_bitstream_words(&s)[2], 0xDEu);
  // The arguments are word, first bit and width, so this reads back the 24 bits that the split
  // write put above 0x5A.
  EXPECT_EQ(cmpbe_bitstream_peek(&s, 1, 8, 24), 0xADBEEFu);
  EXPECT_EQ(cmpbe_bitstream_peek(&s, 1, 0, 32), 0xADBEEF5Au);
  // Patching across a word boundary.
  cmpbe_bitstream_patch(&s, 1, 28, 8, 0x3C);
  // The low nibble C of 0x3C replaces the top four bits of word 1, and the high nibble 3 replaces
  // the low four bits of word 2, turning 0xDE into 0xD3.
  EXPECT_EQ(cmpbe_bitstream_words(&s)[1], 0xCDBEEF5Au);
  EXPECT_EQ(cmpbe_bitstream_words(&s)[2], 0xD3u);
  cmpbe_bitstream_patch(&s, 0, 0, 32, 0x01020304);
  EXPECT_EQ(cmpbe_bitstream_words(&s)[0], 0x01020304u);
  // Patching did not move the write position, so these bits go on at bit 8 of word 2. The 8 and 16
  // bits fill that word exactly, and the position moves on to bit 0 of word 3.
  ASSERT_EQ(cmpbe_bitstream_write_u8(&s, 0xFF), 1);
  ASSERT_EQ(cmpbe_bitstream_write_u16(&s, 0x1FFFF), 1);
  EXPECT_EQ(cmpbe_bitstream_words(&s)[2], 0x00FFFFFFD3u & 0xFFFFFFFFu);
  EXPECT_EQ(cmpbe_bitstream_bit_offset(&s), 0u);
  EXPECT_EQ(cmpbe_bitstream_word_index(&s), 3u);
}

// Whole 32-bit writes at bit 0, many of them: the array grows, each word holds one value, no shift by 32.
TEST(CmpbeBitstreamTest, AlignedWordsGrowTheArray) {
  PoolFixture f;
  cmpbe_bitstream s;
  ASSERT_EQ(cmpbe_bitstream_init(&s, &f.pool), 1);
  for (uint32_t i = 0; i < 100; ++i)
    ASSERT_EQ(cmpbe_bitstream_write(&s, 32, 0x80000001u + i), 1);
  EXPECT_EQ(cmpbe_bitstream_word_index(&s), 100u);
  EXPECT_EQ(cmpbe_bitstream_bit_offset(&s), 0u);
  // The position stands on word 100, the 101st, so the array must already have room for it.
  EXPECT_GE(s.capacity, 101u);
  for (uint32_t i = 0; i < 100; ++i)
    ASSERT_EQ(cmpbe_bitstream_words(&s)[i], 0x80000001u + i);
  EXPECT_EQ(cmpbe_bitstream_size(&s), 400u);
  cmpbe_bitstream_to_le(&s);
  uint8_t bytes[4];
  // Bytes are inspected through memcpy because the little-endian order must hold on any host:
  // 0x80000001 starts with 0x01 and ends with 0x80.
  std::memcpy(bytes, &cmpbe_bitstream_words(&s)[0], 4);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[3], 0x80);
}

TEST(CmpbeNameTableTest, GeneratedAndStoredNames) {
  PoolFixture f;
  cmpbe_name_table table;
  ASSERT_EQ(cmpbe_name_table_init(&table, &f.pool, "t"), 1);
  // The ints are never given values; their addresses serve as the keys.
  int objects[1001];
  // A lookup does not create a name, unlike the get that follows.
  EXPECT_EQ(cmpbe_name_table_lookup(&table, &objects[0]), nullptr);
  EXPECT_STREQ(cmpbe_name_table_get(&table, &objects[0]), "t001");
  EXPECT_STREQ(cmpbe_name_table_get(&table, &objects[1]), "t002");
  EXPECT_STREQ(cmpbe_name_table_get(&table, &objects[0]), "t001");
  EXPECT_STREQ(cmpbe_name_table_lookup(&table, &objects[1]), "t002");
  ASSERT_EQ(cmpbe_name_table_set(&table, &objects[1], "given"), 1);
  EXPECT_STREQ(cmpbe_name_table_get(&table, &objects[1]), "given");
  for (int i = 2; i < 1001; ++i)
    ASSERT_NE(cmpbe_name_table_get(&table, &objects[i]), nullptr);
  // Object i gets number i + 1, so index 999 gives 1000: the name set by hand used up no number,
  // and the three digits are a minimum width.
  EXPECT_STREQ(cmpbe_name_table_lookup(&table, &objects[999]), "t1000");
}

} // namespace

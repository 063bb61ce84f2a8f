/*
 * Drives the container reader and writer for the tests and builds and compares record trees
 * without code per record type. randomRecord and recordsEqual both walk cmpbe_chunk_tags, going by
 * each field's kind, offset and width, and recurse into nested records. Arena supplies the memory
 * and can be told to fail; Messages, set as a reader's or writer's user_data, links the callbacks
 * to an Arena and a report list. A tree stays valid only as long as the Arena it came from. Bytes
 * composes streams by hand, so expected bytes do not depend on the writer.
 */
#include "chunk_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace chunktest {

namespace {

// Starting v at zero leaves the upper bytes clear when width is below 4: the bytes 34 12 with
// width 2 load as 0x1234. The width must not exceed 4.
uint32_t loadValue(const void *record, uint32_t offset, uint32_t width) {
  const uint8_t *at = static_cast<const uint8_t *>(record) + offset;
  uint32_t v = 0;
  std::memcpy(&v, at, width); // little-endian host
  return v;
}

// Writes the low width bytes of value, so on a little-endian host higher bits are dropped: 0x1234
// with width 1 stores 34.
void storeValue(void *record, uint32_t offset, uint32_t width, uint32_t value) {
  std::memcpy(static_cast<uint8_t *>(record) + offset, &value, width);
}

// Copies the pointer's bytes, because the field's real pointer type is known only to the table and
// not to this code.
void *loadPtr(const void *record, uint32_t offset) {
  void *p;
  std::memcpy(&p, static_cast<const uint8_t *>(record) + offset, sizeof p);
  return p;
}

void storePtr(void *record, uint32_t offset, const void *p) {
  std::memcpy(static_cast<uint8_t *>(record) + offset, &p, sizeof p);
}

// Uniform enough for tests, in the range 0 to n - 1. For n 0 it returns 0 and takes nothing from
// rng.
uint32_t below(std::mt19937 &rng, uint32_t n) { return n ? (uint32_t)(rng() % n) : 0; }

// Width 4 is handled apart because shifting a 32-bit value by 32 is undefined. Width 2 gives
// 0xFFFF.
uint32_t widthMask(uint32_t width) { return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }

// An interesting value of the given stream width: small, boundary or random.
uint32_t randomValue(std::mt19937 &rng, uint32_t width) {
  switch (below(rng, 4)) {
  case 0:
    return below(rng, 4);
  // All bits set: the largest unsigned value of the width, or -1 for a signed one.
  case 1:
    return widthMask(width);
  default:
    return (uint32_t)rng() & widthMask(width);
  }
}

// These kinds lead to another TYPE, through an element type, a pointed type or members. TPMA is
// left out because its column type is a plain TPGE, which ends the nesting.
bool isRecursiveType(uint32_t id) {
  return id == CMPBE_CHUNK_ID_TPAR || id == CMPBE_CHUNK_ID_TPPO || id == CMPBE_CHUNK_ID_TPST ||
         id == CMPBE_CHUNK_ID_TPIB;
}

} // namespace

namespace {
void *heapAlloc(void *, size_t size) { return std::malloc(size); }
void heapFree(void *, void *block) { std::free(block); }
} // namespace

// Returns the status alone, since the tree dies with the pool before the function returns.
int readIntoFreshPool(const std::vector<uint8_t> &bytes, cmpbe_mempool_allocator &allocator) {
  cmpbe_mempool pool;
  if (!cmpbe_mempool_init(&pool, 0, &allocator))
    return CMPBE_CHUNK_STATUS_NO_MEMORY;
  cmpbe_chunk_reader reader;
  // There is no free callback: everything read is released in one go when the pool is terminated.
  cmpbe_chunk_reader_init(&reader, cmpbe_mempool_alloc_cb, nullptr, nullptr, bytes.data(), (uint32_t)bytes.size());
  reader.user_data = &pool;
  cmpbe_chunk_QVB2 *root = nullptr;
  int status = cmpbe_chunk_read_QVB2(&reader, &root);
  cmpbe_mempool_term(&pool);
  return status;
}

// The size is stored whatever the status, so it describes a whole container only when the status
// is 0.
int writeToHeap(const cmpbe_chunk_QVB2 *root, uint32_t *size) {
  cmpbe_chunk_writer writer;
  writer.user_data = nullptr;
  int status = cmpbe_chunk_writer_init(&writer, heapAlloc, heapFree, nullptr);
  if (status == 0)
    status = cmpbe_chunk_write_QVB2(&writer, root);
  *size = writer.size;
  cmpbe_chunk_writer_term(&writer);
  return status;
}

// A set variable wins even if it holds no number: strtoul then yields 0, not the fallback.
uint32_t roundTripIterations(uint32_t fallback) {
  const char *env = std::getenv("VESK_CHUNK_ROUNDTRIP_ITERATIONS");
  return env ? (uint32_t)std::strtoul(env, nullptr, 10) : fallback;
}

Arena::~Arena() {
  for (void *block : blocks_)
    std::free(block);
}

// The request is counted and its size recorded before the failure check, so refused requests show
// up in both. With failFrom(2), requests 0 and 1 succeed and request 2 and all later ones return
// null.
void *Arena::alloc(size_t size) {
  long request = requests_++;
  sizes.push_back(size);
  if (failFrom_ >= 0 && request >= failFrom_)
    return nullptr;
  // Not zeroed: whatever the reader does not set stays visible to the sanitizers and comparisons.
  void *block = std::malloc(size ? size : 1);
  // A fixed pattern makes a forgotten field recognisable: a 32-bit one reads 0xA5A5A5A5. For size
  // 0 the single allocated byte stays untouched.
  std::memset(block, 0xA5, size);
  blocks_.push_back(block);
  return block;
}

// Looks the block up first, so a pointer the arena does not hold is ignored. Erasing it keeps the
// destructor from freeing it a second time.
void Arena::release(void *block) {
  auto it = std::find(blocks_.begin(), blocks_.end(), block);
  if (it != blocks_.end()) {
    std::free(*it);
    blocks_.erase(it);
  }
}

// Report callbacks receive the reader itself and reach Messages through its user_data. The text is
// copied into the report, so it need not outlive the call.
void Messages::readerCallback(void *source, int status, const char *message) {
  static_cast<Messages *>(static_cast<cmpbe_chunk_reader *>(source)->user_data)->reports.push_back({status, message});
}

void Messages::writerCallback(void *source, int status, const char *message) {
  static_cast<Messages *>(static_cast<cmpbe_chunk_writer *>(source)->user_data)->reports.push_back({status, message});
}

// Unlike the report callbacks, the allocation callbacks receive user_data directly. The arena
// pointer must be set before the first allocation.
void *Messages::allocCallback(void *messages, size_t size) { return static_cast<Messages *>(messages)->arena->alloc(size); }

void Messages::freeCallback(void *messages, void *block) { static_cast<Messages *>(messages)->arena->release(block); }

// The arena is local, so nothing in the result may point into it; bytes and reports are copies.
WriteResult writeContainer(const cmpbe_chunk_QVB2 *root, long failFrom) {
  Arena arena;
  arena.failFrom(failFrom);
  Messages messages;
  messages.arena = &arena;
  cmpbe_chunk_writer writer;
  // Set before init, so that a callback made during init already finds its Messages.
  writer.user_data = &messages;
  WriteResult result{};
  result.status = cmpbe_chunk_writer_init(&writer, Messages::allocCallback, Messages::freeCallback, Messages::writerCallback);
  if (result.status == 0)
    result.status = cmpbe_chunk_write_QVB2(&writer, root);
  // The copy has to precede the termination of the writer, which gives up the buffer. It is also
  // made after a failed write, so bytes may hold a partial stream.
  if (writer.capacity)
    result.bytes.assign(writer.buffer, writer.buffer + writer.size);
  cmpbe_chunk_writer_term(&writer);
  result.reports = messages.reports;
  return result;
}

// The tree belongs to the caller's arena and stays usable after return, while messages is local
// and only its reports are copied out.
ReadResult readContainer(const std::vector<uint8_t> &bytes, Arena &arena) {
  Messages messages;
  messages.arena = &arena;
  cmpbe_chunk_reader reader;
  cmpbe_chunk_reader_init(&reader, Messages::allocCallback, Messages::freeCallback, Messages::readerCallback, bytes.data(),
                          (uint32_t)bytes.size());
  reader.user_data = &messages;
  ReadResult result{};
  result.root = nullptr;
  result.status = cmpbe_chunk_read_QVB2(&reader, &result.root);
  result.position = reader.position;
  result.reports = messages.reports;
  return result;
}

// Fills storage the caller has already allocated, at least record_size bytes of it. Nested records
// come from the arena, and typeDepth counts the TYPE records on the path down to this one.
void randomRecord(std::mt19937 &rng, Arena &arena, const TreeShape &shape, uint32_t id, void *record,
                  uint32_t typeDepth) {
  const cmpbe_chunk_tag_desc &desc = cmpbe_chunk_tags[id];
  if (shape.tagVisits)
    ++shape.tagVisits[id];
  // Every payload other than FIELDS is treated as a size and a data pointer, the layout of
  // cmpbe_chunk_STRI.
  if (desc.payload != CMPBE_CHUNK_PAYLOAD_FIELDS) {
    auto *bytes = static_cast<cmpbe_chunk_STRI *>(record);
    uint32_t length = below(rng, shape.maxBytes + 1);
    if (desc.payload == CMPBE_CHUNK_PAYLOAD_BLOB)
      length &= ~3u; // blocks read back with their padded size; keep them comparable
    // An empty block has a NULL data pointer, whereas an empty string still gets a one-byte buffer
    // for its NUL.
    if (length == 0 && desc.payload == CMPBE_CHUNK_PAYLOAD_BLOB) {
      bytes->size = 0;
      bytes->data = nullptr;
      return;
    }
    auto *data = static_cast<uint8_t *>(arena.alloc(length + 1));
    // String bytes are drawn from 1 to 255, so no NUL appears before the terminator. Blocks may
    // hold any byte.
    for (uint32_t i = 0; i < length; ++i)
      data[i] = (uint8_t)(desc.payload == CMPBE_CHUNK_PAYLOAD_STRING ? 1 + below(rng, 255) : rng());
    data[length] = 0;
    bytes->size = length;
    bytes->data = data;
    return;
  }
  // With maxTypeDepth 4, the fourth TYPE on a path reaches the limit and may only choose a kind
  // that holds no further TYPE.
  if (id == CMPBE_CHUNK_ID_TYPE)
    ++typeDepth;
  // SPDf's four arrays share one count: the first array of a count chooses it.
  uint32_t countsChosen[4] = {};
  uint32_t countsChosenNumber = 0;
  // Returns the length to use for an array. If the first array of a count proposes 2, later arrays
  // with the same count_offset get 2 whatever they propose, so no array is shorter than the stored
  // count.
  auto arrayLength = [&](const cmpbe_chunk_field &field, uint32_t proposed) {
    for (uint32_t c = 0; c < countsChosenNumber; ++c)
      if (countsChosen[c] == field.count_offset)
        return loadValue(record, field.count_offset, field.count_width);
    if (countsChosenNumber < 4)
      countsChosen[countsChosenNumber++] = field.count_offset;
    storeValue(record, field.count_offset, field.count_width, proposed);
    return proposed;
  };
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    switch (field.kind) {
    // The value is limited by the stream width but stored with the record width, so a one-byte
    // field kept in four bytes never exceeds 0xFF and survives writing.
    case CMPBE_CHUNK_FIELD_UINT:
    case CMPBE_CHUNK_FIELD_SINT:
      // Counts are set by their arrays below.
      storeValue(record, field.offset, field.record_width, randomValue(rng, field.width));
      break;
    case CMPBE_CHUNK_FIELD_BOOL:
      storeValue(record, field.offset, field.record_width, below(rng, 2));
      break;
    // Half of the draws take the maximum outright, so the upper bound is exercised often; the
    // others spread over 0 to max.
    case CMPBE_CHUNK_FIELD_ENUM:
      storeValue(record, field.offset, 4,
                 below(rng, 2) ? field.enumeration->max : below(rng, field.enumeration->max + 1));
      break;
    case CMPBE_CHUNK_FIELD_VERSION:
      storeValue(record, field.offset, 4, CMPBE_CHUNK_QVB2_VERSION);
      break;
    // Left as the memory was; recordsEqual skips these fields for the same reason.
    case CMPBE_CHUNK_FIELD_RESERVED:
      break;
    // The nested record lies inside this one, so it is filled in place without an allocation.
    case CMPBE_CHUNK_FIELD_CHUNK:
      randomRecord(rng, arena, shape, field.tag, static_cast<uint8_t *>(record) + field.offset, typeDepth);
      break;
    case CMPBE_CHUNK_FIELD_OPTIONAL: {
      void *member = nullptr;
      if (below(rng, 2)) {
        member = arena.alloc(cmpbe_chunk_tags[field.tag].record_size);
        randomRecord(rng, arena, shape, field.tag, member, typeDepth);
      }
      storePtr(record, field.offset, member);
      break;
    }
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
      const cmpbe_chunk_tag_desc &element = cmpbe_chunk_tags[field.tag];
      uint32_t count = below(rng, shape.maxArray + 1);
      if (field.tag == CMPBE_CHUNK_ID_TPSE && typeDepth >= shape.maxTypeDepth)
        count = 0; // members hold types of their own
      count = arrayLength(field, count);
      // An empty array must be NULL, because recordsEqual reports a non-NULL pointer with count 0
      // as a difference.
      uint8_t *elements = count ? static_cast<uint8_t *>(arena.alloc(count * element.record_size)) : nullptr;
      for (uint32_t e = 0; e < count; ++e)
        randomRecord(rng, arena, shape, field.tag, elements + e * element.record_size, typeDepth);
      storePtr(record, field.offset, elements);
      break;
    }
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY: {
      uint32_t count = arrayLength(field, below(rng, shape.maxArray + 1));
      uint8_t *values = count ? static_cast<uint8_t *>(arena.alloc(count * field.record_width)) : nullptr;
      for (uint32_t e = 0; e < count; ++e) {
        uint32_t v = field.enumeration ? below(rng, field.enumeration->max + 1) : randomValue(rng, field.width);
        storeValue(values, e * field.record_width, field.record_width, v);
      }
      storePtr(record, field.offset, values);
      break;
    }
    // The alternatives are consecutive fields starting at i, and exactly one of them gets a record
    // while the others are set to NULL.
    case CMPBE_CHUNK_FIELD_UNION: {
      uint32_t alternatives = field.union_info->alternative_count;
      uint32_t chosen;
      // Draws again until the kind is allowed at this depth. This ends only because a union at the
      // limit has at least one alternative that is not recursive.
      do
        chosen = below(rng, alternatives);
      while (typeDepth >= shape.maxTypeDepth && isRecursiveType(desc.fields[i + chosen].tag));
      for (uint32_t a = 0; a < alternatives; ++a) {
        void *member = nullptr;
        if (a == chosen) {
          uint32_t tag = desc.fields[i + a].tag;
          member = arena.alloc(cmpbe_chunk_tags[tag].record_size);
          randomRecord(rng, arena, shape, tag, member, typeDepth);
        }
        storePtr(record, desc.fields[i + a].offset, member);
      }
      // Skips the alternatives just handled; the loop's own increment does the last step. Eleven
      // alternatives at i = 0 leave i at 10, and the loop goes on with field 11.
      i += alternatives - 1;
      break;
    }
    }
  }
}

cmpbe_chunk_QVB2 *randomContainer(std::mt19937 &rng, Arena &arena, const TreeShape &shape) {
  auto *root = static_cast<cmpbe_chunk_QVB2 *>(arena.alloc(sizeof(cmpbe_chunk_QVB2)));
  randomRecord(rng, arena, shape, CMPBE_CHUNK_ID_QVB2, root, 0);
  return root;
}

// The sides are not interchangeable: b is the tree that was read back, so only its strings are
// checked for a terminating NUL.
bool recordsEqual(uint32_t id, const void *a, const void *b, std::string *where) {
  const cmpbe_chunk_tag_desc &desc = cmpbe_chunk_tags[id];
  // Each level puts its own record and field in front of the inner path, so the result reads from
  // the outermost record inwards, as in outer.field/inner.field.
  auto differ = [&](const char *field, const std::string &inner = std::string()) {
    if (where)
      *where = std::string(desc.name) + "." + field + inner;
    return false;
  };
  if (desc.payload != CMPBE_CHUNK_PAYLOAD_FIELDS) {
    auto *x = static_cast<const cmpbe_chunk_STRI *>(a);
    auto *y = static_cast<const cmpbe_chunk_STRI *>(b);
    if (x->size != y->size)
      return differ("size");
    // Data is compared only for a nonzero size, since an empty block has a NULL pointer.
    if (x->size && std::memcmp(x->data, y->data, x->size) != 0)
      return differ("data");
    if (desc.payload == CMPBE_CHUNK_PAYLOAD_STRING && y->data[y->size] != 0)
      return differ("data", " (no NUL)");
    return true;
  }
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    std::string inner;
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_UINT:
    case CMPBE_CHUNK_FIELD_SINT:
    case CMPBE_CHUNK_FIELD_BOOL:
    case CMPBE_CHUNK_FIELD_ENUM:
    case CMPBE_CHUNK_FIELD_VERSION:
      if (loadValue(a, field.offset, field.record_width) != loadValue(b, field.offset, field.record_width))
        return differ(field.name);
      break;
    case CMPBE_CHUNK_FIELD_RESERVED:
      break;
    case CMPBE_CHUNK_FIELD_CHUNK:
      if (!recordsEqual(field.tag, static_cast<const uint8_t *>(a) + field.offset,
                        static_cast<const uint8_t *>(b) + field.offset, &inner))
        return differ(field.name, "/" + inner);
      break;
    // Union alternatives need no special step here: each is visited as a field of its own, and
    // exactly the same ones must be present on both sides.
    case CMPBE_CHUNK_FIELD_OPTIONAL:
    case CMPBE_CHUNK_FIELD_UNION: {
      const void *x = loadPtr(a, field.offset), *y = loadPtr(b, field.offset);
      if (!x != !y)
        return differ(field.name, " (presence)");
      if (x && !recordsEqual(field.tag, x, y, &inner))
        return differ(field.name, "/" + inner);
      break;
    }
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
      // The count of a bounds the walk over both arrays, so the two counts are taken to be equal
      // at this point.
      uint32_t count = loadValue(a, field.count_offset, field.count_width);
      const uint8_t *x = static_cast<const uint8_t *>(loadPtr(a, field.offset));
      const uint8_t *y = static_cast<const uint8_t *>(loadPtr(b, field.offset));
      if (!count && (x || y))
        return differ(field.name, " (not NULL for count 0)");
      uint32_t stride = cmpbe_chunk_tags[field.tag].record_size;
      for (uint32_t e = 0; e < count; ++e)
        if (!recordsEqual(field.tag, x + e * stride, y + e * stride, &inner))
          return differ(field.name, "[" + std::to_string(e) + "]/" + inner);
      break;
    }
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY: {
      uint32_t count = loadValue(a, field.count_offset, field.count_width);
      const void *x = loadPtr(a, field.offset), *y = loadPtr(b, field.offset);
      if (!count && (x || y))
        return differ(field.name, " (not NULL for count 0)");
      if (count && std::memcmp(x, y, (size_t)count * field.record_width) != 0)
        return differ(field.name);
      break;
    }
    }
  }
  return true;
}

Bytes &Bytes::u8(uint32_t v) {
  data.push_back((uint8_t)v);
  return *this;
}
// Low byte first: u32(0x12345678) appends 78 56 34 12.
Bytes &Bytes::u16(uint32_t v) { return u8(v).u8(v >> 8); }
Bytes &Bytes::u32(uint32_t v) { return u16(v).u16(v >> 16); }
Bytes &Bytes::raw(const std::vector<uint8_t> &v) {
  data.insert(data.end(), v.begin(), v.end());
  return *this;
}
Bytes &Bytes::chunk(const char *tag, const Bytes &payload) { return chunk(tag, (uint32_t)payload.data.size(), payload); }
// The declared size is written as given and may disagree with the payload, which allows malformed
// chunks. The tag must have at least four characters.
Bytes &Bytes::chunk(const char *tag, uint32_t declaredSize, const Bytes &payload) {
  for (int i = 0; i < 4; ++i)
    u8((uint8_t)tag[i]);
  u32(declaredSize);
  tags.insert(std::string(tag, 4));
  return raw(payload);
}
Bytes &Bytes::string(const std::string &s) {
  Bytes payload;
  for (char c : s)
    payload.u8((uint8_t)c);
  // At least one NUL is appended, then more up to a multiple of 4: "abc" takes 4 bytes and "abcd"
  // takes 8.
  do
    payload.u8(0);
  while (payload.data.size() % 4);
  return chunk("STRI", payload);
}

} // namespace chunktest

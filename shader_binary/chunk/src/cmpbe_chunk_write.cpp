// The QVB2 binary writer, driven by the field table.
//
// Every chunk is written as tag, payload size, payload, in one pass over the records. The output buffer grows
// fourfold through the caller's allocation callback.

#include "cmpbe_chunk.h"
#include "cmpbe_chunk_table.h"
#include "cmpbep_chunk_fields.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace cmpbep;

namespace {

// Serialises in-memory records into nested binary chunks by walking a field table. writeChunk puts
// out a tag, checks the record's unions, then either copies a string or blob with padding or calls
// writeFields, which calls writeChunk again for nested records. Output passes through the append
// helpers, which reserve room in the writer's buffer and move its position forward. A nonzero
// status stops the walk at once and travels back to the caller, leaving the bytes already appended
// in place. The separate payloadSize walk must stay in step with writeFields, since an assertion
// compares the two.
enum { kOk = CMPBE_CHUNK_STATUS_OK, kNoMemory = CMPBE_CHUNK_STATUS_NO_MEMORY, kMalformed = CMPBE_CHUNK_STATUS_MALFORMED };

const uint32_t kInitialCapacity = 256;

// Returns the status it was given, so a caller can report and fail in one return statement. The
// message is cut to 127 characters and lives on this stack frame, so a callback that wants to keep
// it must copy it.
__attribute__((format(printf, 3, 4))) int report(cmpbe_chunk_writer &w, int status, const char *format, ...) {
  if (w.error) {
    char message[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    w.error(&w, status, message);
  }
  return status;
}

// Makes room for n more bytes, growing the capacity by factors of 4 in one allocation.
int reserve(cmpbe_chunk_writer &w, uint32_t n) {
  // The sum is taken in 64 bits, because position + n could wrap in 32 bits and pass the capacity
  // test.
  uint64_t needed = (uint64_t)w.position + n;
  if (needed <= w.capacity)
    return kOk;
  if (w.capacity == 0) // the writer never got its first buffer
    return report(w, kNoMemory, "Could not expand memory buffer");
  uint64_t capacity = w.capacity;
  // With capacity 256 and 4352 bytes needed, this steps through 1024 and 4096 to 16384 before
  // anything is allocated. Starting from zero it would never end, hence the test above.
  while (capacity < needed)
    capacity *= 4;
  // Capacities are stored in 32 bits, so growth past that range counts as an allocation failure.
  // From 256 the largest usable step is 2^30, as the next one is 2^32. On failure the old buffer
  // and capacity stay in place, so the writer can still be terminated.
  uint8_t *buffer = capacity > UINT32_MAX ? nullptr : static_cast<uint8_t *>(w.alloc(w.user_data, capacity));
  if (!buffer)
    return report(w, kNoMemory, "Could not expand memory buffer");
  // The old contents must be copied before the old buffer is released. Pointers into the old
  // buffer are stale from here on, so callers keep offsets instead.
  std::memcpy(buffer, w.buffer, w.capacity);
  if (w.free)
    w.free(w.user_data, w.buffer);
  w.buffer = buffer;
  w.capacity = (uint32_t)capacity;
  return kOk;
}

// Performs no bounds check: the bytes must already have been reserved and filled. Size follows
// position, so both give the number of bytes written so far.
void advance(cmpbe_chunk_writer &w, uint32_t n) {
  w.position += n;
  w.size = w.position;
}

int appendInt(cmpbe_chunk_writer &w, uint32_t value, uint32_t width) {
  if (int status = reserve(w, width))
    return status;
  // Only the low width bytes are stored, lowest first: 0x1234 with width 2 becomes 34 12.
  encodeLE(w.buffer + w.position, value, width);
  advance(w, width);
  return kOk;
}

int appendBytes(cmpbe_chunk_writer &w, const void *bytes, uint32_t length) {
  // An empty string or blob may carry a null data pointer, which must not reach memcpy.
  if (length == 0)
    return kOk;
  if (int status = reserve(w, length))
    return status;
  std::memcpy(w.buffer + w.position, bytes, length);
  advance(w, length);
  return kOk;
}

int appendZeros(cmpbe_chunk_writer &w, uint32_t count) {
  if (count == 0)
    return kOk;
  if (int status = reserve(w, count))
    return status;
  std::memset(w.buffer + w.position, 0, count);
  advance(w, count);
  return kOk;
}

// Leaves multiples of 4 alone: 0 gives 0, 5 gives 8 and 8 gives 8.
uint32_t roundUp4(uint32_t n) { return (n + 3) & ~3u; }

// A string's payload: its bytes and 1 to 4 zero bytes.
uint32_t stringPayload(uint32_t length) { return (length + 4) & ~3u; }

// ---- Sizes ------------------------------------------------------------------------------------------------------

uint32_t payloadSize(uint32_t id, const void *record);

// Takes the first of a run of adjacent table fields, one for each alternative, and measures the
// first one whose pointer is set. The 8 is the nested chunk's tag and size, 4 bytes each. With
// nothing set the result is 0; the size walk reports no error, unlike the writer.
uint32_t unionSize(const cmpbe_chunk_field *first, const void *record) {
  for (uint32_t i = 0; i < first->union_info->alternative_count; ++i)
    if (const void *alternative = loadPointer(record, first[i].offset))
      return 8 + payloadSize(first[i].tag, alternative);
  return 0;
}

uint32_t fieldsSize(const cmpbe_chunk_tag_desc &desc, const void *record) {
  uint32_t size = 0;
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_CHUNK:
      size += 8 + payloadSize(field.tag, memberAddress(record, field.offset));
      break;
    case CMPBE_CHUNK_FIELD_OPTIONAL:
      if (const void *member = loadPointer(record, field.offset))
        size += 8 + payloadSize(field.tag, member);
      break;
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
      const cmpbe_chunk_tag_desc &element = tagDesc(field.tag);
      const uint8_t *elements = static_cast<const uint8_t *>(loadPointer(record, field.offset));
      uint32_t count = arrayCount(record, field);
      for (uint32_t e = 0; e < count; ++e)
        size += 8 + payloadSize(field.tag, elements + (size_t)e * element.record_size);
      break;
    }
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY: {
      // Uses the width in the stream, which may differ from the width of the values in the record.
      uint32_t bytes = arrayCount(record, field) * field.width;
      // Byte arrays pad to the next stream offset that is a multiple of 4; payloads start aligned.
      size += (field.flags & CMPBE_CHUNK_VALUES_PAD4) ? roundUp4(bytes) : bytes;
      break;
    }
    case CMPBE_CHUNK_FIELD_UNION:
      size += unionSize(&field, record);
      // Skips the other alternatives, which are table fields of their own. For three alternatives
      // starting at index 5, i becomes 7 and the loop's increment moves it to 8.
      i += field.union_info->alternative_count - 1;
      break;
    // Covers scalars, reserved bytes and the version. The writer always emits 4 bytes for a
    // version, so the table must give that field width 4 for both walks to agree.
    default:
      size += field.width;
      break;
    }
  }
  return size;
}

// The result leaves out the chunk's own 8-byte header, which is added wherever a nested chunk is
// counted. Strings and blobs pad differently: 8 bytes of string take 12, while 8 bytes of blob
// stay 8.
uint32_t payloadSize(uint32_t id, const void *record) {
  const cmpbe_chunk_tag_desc &desc = tagDesc(id);
  switch (desc.payload) {
  case CMPBE_CHUNK_PAYLOAD_STRING:
    return stringPayload(static_cast<const cmpbe_chunk_STRI *>(record)->size);
  case CMPBE_CHUNK_PAYLOAD_BLOB:
    return roundUp4(static_cast<const cmpbe_chunk_OBJC *>(record)->size);
  default:
    return fieldsSize(desc, record);
  }
}

// ---- Chunks -----------------------------------------------------------------------------------------------------

int writeChunk(cmpbe_chunk_writer &w, uint32_t id, const void *record);

// Exactly one alternative of each union must be set; tested right after the tag, before the size.
int checkUnions(cmpbe_chunk_writer &w, const cmpbe_chunk_tag_desc &desc, const void *record) {
  uint32_t set = 0;
  if (const cmpbe_chunk_union *faulty = faultyUnion(desc, record, &set))
    return report(w, kMalformed, set == 0 ? "Union '%s' has no set block" : "Union '%s' has more than one field set",
                  faulty->name);
  return kOk;
}

int writeValueArray(cmpbe_chunk_writer &w, const cmpbe_chunk_field &field, const void *record) {
  uint32_t count = arrayCount(record, field);
  const uint8_t *values = static_cast<const uint8_t *>(loadPointer(record, field.offset));
  // Reading steps by the record's width, while appendInt below writes the stream's width.
  for (uint32_t i = 0; i < count; ++i, values += field.record_width) {
    uint32_t value = loadMember(values, 0, field.record_width);
    if (field.enumeration && value > field.enumeration->max)
      return report(w, kMalformed, "Trying to write a value larger than %s_MAX_VALUE_ALLOWED for '%s'[]",
                    field.enumeration->name, field.name);
    if (int status = appendInt(w, value, field.width))
      return status;
  }
  // Padding is measured from the stream position, while the size walk rounds the byte count. They
  // agree when the array begins on a multiple of 4: 6 bytes from offset 24 end at 30 and get 2
  // zeros, matching roundUp4(6) = 8.
  if (field.flags & CMPBE_CHUNK_VALUES_PAD4)
    return appendZeros(w, roundUp4(w.position) - w.position);
  return kOk;
}

int writeFields(cmpbe_chunk_writer &w, const cmpbe_chunk_tag_desc &desc, const void *record) {
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    int status = kOk;
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_UINT:
    case CMPBE_CHUNK_FIELD_SINT:
      // Signed members travel as bit patterns. loadMember zero-extends, so a negative value
      // survives only while the stream width is no greater than the record width; an 8-bit -1 is
      // written as FF.
      status = appendInt(w, loadMember(record, field.offset, field.record_width), field.width);
      break;
    case CMPBE_CHUNK_FIELD_BOOL: {
      uint32_t value = loadMember(record, field.offset, field.record_width);
      status = value > 1 ? report(w, kMalformed, "Trying to write a value larger than 1 for '%s'", field.name)
                         : appendInt(w, value, field.width);
      break;
    }
    case CMPBE_CHUNK_FIELD_ENUM: {
      uint32_t value = loadMember(record, field.offset, field.record_width);
      status = value > field.enumeration->max
                   ? report(w, kMalformed, "Trying to write a value larger than %s_MAX_VALUE_ALLOWED for '%s'",
                            field.enumeration->name, field.name)
                   : appendInt(w, value, field.width);
      break;
    }
    case CMPBE_CHUNK_FIELD_RESERVED:
      status = appendZeros(w, field.width);
      break;
    case CMPBE_CHUNK_FIELD_VERSION:
      // The constant is written whatever version the record itself holds.
      status = appendInt(w, CMPBE_CHUNK_QVB2_VERSION, 4);
      break;
    case CMPBE_CHUNK_FIELD_CHUNK:
      status = writeChunk(w, field.tag, memberAddress(record, field.offset));
      break;
    case CMPBE_CHUNK_FIELD_OPTIONAL:
      // A null pointer is legal here and adds no bytes, not even an empty header.
      if (const void *member = loadPointer(record, field.offset))
        status = writeChunk(w, field.tag, member);
      break;
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
      const uint8_t *elements = static_cast<const uint8_t *>(loadPointer(record, field.offset));
      uint32_t count = arrayCount(record, field);
      uint32_t stride = tagDesc(field.tag).record_size;
      // The status test ends the loop at the first failing element, so a later success cannot
      // overwrite the error.
      for (uint32_t e = 0; e < count && status == kOk; ++e)
        status = writeChunk(w, field.tag, elements + (size_t)e * stride);
      break;
    }
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY:
      status = writeValueArray(w, field, record);
      break;
    case CMPBE_CHUNK_FIELD_UNION: {
      uint32_t count = field.union_info->alternative_count;
      // checkUnions has already established that exactly one alternative is set, so stopping at
      // the first set pointer loses nothing. The break leaves this loop only, and the index skip
      // after it still runs.
      for (uint32_t a = 0; a < count; ++a)
        if (const void *alternative = loadPointer(record, desc.fields[i + a].offset)) {
          status = writeChunk(w, desc.fields[i + a].tag, alternative);
          break;
        }
      i += count - 1;
      break;
    }
    }
    if (status != kOk)
      return status;
  }
  return kOk;
}

int writeChunk(cmpbe_chunk_writer &w, uint32_t id, const void *record) {
  const cmpbe_chunk_tag_desc &desc = tagDesc(id);
  if (int status = appendInt(w, desc.tag, 4))
    return status;
  if (int status = checkUnions(w, desc, record))
    return status;
  if (desc.payload != CMPBE_CHUNK_PAYLOAD_FIELDS) {
    // Strings and blobs share this path, which relies on both records having the same layout of
    // size followed by data.
    const cmpbe_chunk_STRI *bytes = static_cast<const cmpbe_chunk_STRI *>(record);
    uint32_t size = payloadSize(id, record);
    if (int status = appendInt(w, size, 4))
      return status;
    if (int status = appendBytes(w, bytes->data, bytes->size))
      return status;
    // The padding is whatever the payload size adds: a 1-byte string has size 4 and gets 3 zeros,
    // while an 8-byte blob gets none.
    return appendZeros(w, size - bytes->size);
  }
  // The size of a structured payload is the number of bytes its fields take, which the size walk computes ahead
  // for callers; here the header is filled in once the payload is written, which spares the writer a size walk
  // per nesting level.
  uint32_t sizeAt = w.position;
  // Reserves the size slot with a placeholder. Its place is remembered as an offset because
  // writing the fields may move the buffer.
  if (int status = appendInt(w, 0, 4))
    return status;
  uint32_t payloadStart = w.position;
  if (int status = writeFields(w, desc, record))
    return status;
  uint32_t size = w.position - payloadStart;
  // The comparison is limited to aligned payloads because array padding depends on the stream
  // position, which the size walk does not know. A chunk begun after a lone byte is therefore not
  // compared.
  assert(payloadStart % 4 != 0 || size == payloadSize(id, record));
  encodeLE(w.buffer + sizeAt, size, 4);
  return kOk;
}

// A null record counts as nothing to write and succeeds without touching the buffer.
int writeRecord(cmpbe_chunk_writer *writer, cmpbe_chunk_id id, const void *record) {
  return record ? writeChunk(*writer, id, record) : kOk;
}

} // namespace

extern "C" {

// The caller must set user_data beforehand, since the first allocation already passes it on. The
// free and error callbacks may be null. A failed allocation is told only by the return value, not
// through the error callback.
int cmpbe_chunk_writer_init(cmpbe_chunk_writer *writer, cmpbe_chunk_alloc_fn alloc, cmpbe_chunk_free_fn free,
                            cmpbe_chunk_error_fn error) {
  writer->alloc = alloc;
  writer->free = free;
  writer->error = error;
  writer->buffer = static_cast<uint8_t *>(alloc(writer->user_data, kInitialCapacity));
  // Capacity stays 0 until the allocation is known to have worked; reserve and term both take 0 to
  // mean that there is no buffer.
  writer->capacity = 0;
  writer->size = writer->position = 0;
  if (!writer->buffer)
    return kNoMemory;
  writer->capacity = kInitialCapacity;
  return kOk;
}

// May follow a failed init, when capacity is 0 and nothing is freed. The fields are not reset, so
// call it once per successful init.
void cmpbe_chunk_writer_term(cmpbe_chunk_writer *writer) {
  if (writer->capacity != 0 && writer->free)
    writer->free(writer->user_data, writer->buffer);
}

// Each of these appends at the current position, so successive calls lay their chunks end to end
// in one buffer.
int cmpbe_chunk_write_QVB2(cmpbe_chunk_writer *w, const cmpbe_chunk_QVB2 *rec) { return writeRecord(w, CMPBE_CHUNK_ID_QVB2, rec); }
int cmpbe_chunk_write_STRI(cmpbe_chunk_writer *w, const cmpbe_chunk_STRI *rec) { return writeRecord(w, CMPBE_CHUNK_ID_STRI, rec); }
int cmpbe_chunk_write_TPGE(cmpbe_chunk_writer *w, const cmpbe_chunk_TPGE *rec) { return writeRecord(w, CMPBE_CHUNK_ID_TPGE, rec); }
int cmpbe_chunk_write_UBUF(cmpbe_chunk_writer *w, const cmpbe_chunk_UBUF *rec) { return writeRecord(w, CMPBE_CHUNK_ID_UBUF, rec); }
int cmpbe_chunk_write_MTES(cmpbe_chunk_writer *w, const cmpbe_chunk_MTES *rec) { return writeRecord(w, CMPBE_CHUNK_ID_MTES, rec); }
int cmpbe_chunk_write_TPSE(cmpbe_chunk_writer *w, const cmpbe_chunk_TPSE *rec) { return writeRecord(w, CMPBE_CHUNK_ID_TPSE, rec); }
int cmpbe_chunk_write_TYPE(cmpbe_chunk_writer *w, const cmpbe_chunk_TYPE *rec) { return writeRecord(w, CMPBE_CHUNK_ID_TYPE, rec); }
int cmpbe_chunk_write_SSYM(cmpbe_chunk_writer *w, const cmpbe_chunk_SSYM *rec) { return writeRecord(w, CMPBE_CHUNK_ID_SSYM, rec); }
int cmpbe_chunk_write_EBIN(cmpbe_chunk_writer *w, const cmpbe_chunk_EBIN *rec) { return writeRecord(w, CMPBE_CHUNK_ID_EBIN, rec); }
int cmpbe_chunk_write_CMMN(cmpbe_chunk_writer *w, const cmpbe_chunk_CMMN *rec) { return writeRecord(w, CMPBE_CHUNK_ID_CMMN, rec); }

// These append bare little-endian values with no header or alignment padding.
int cmpbe_chunk_write_u8(cmpbe_chunk_writer *writer, uint8_t value) { return appendInt(*writer, value, 1); }
int cmpbe_chunk_write_u16(cmpbe_chunk_writer *writer, uint16_t value) { return appendInt(*writer, value, 2); }
int cmpbe_chunk_write_u32(cmpbe_chunk_writer *writer, uint32_t value) { return appendInt(*writer, value, 4); }
int cmpbe_chunk_write_zero_u8(cmpbe_chunk_writer *writer) { return appendInt(*writer, 0, 1); }

// These give the payload size without the 8-byte chunk header. Unlike the write functions they do
// not test for null, so a record is required.
uint32_t cmpbe_chunk_size_TYPE(const cmpbe_chunk_TYPE *rec) { return payloadSize(CMPBE_CHUNK_ID_TYPE, rec); }
uint32_t cmpbe_chunk_size_CMMN(const cmpbe_chunk_CMMN *rec) { return payloadSize(CMPBE_CHUNK_ID_CMMN, rec); }
uint32_t cmpbe_chunk_size_KERN(const cmpbe_chunk_KERN *rec) { return payloadSize(CMPBE_CHUNK_ID_KERN, rec); }
uint32_t cmpbe_chunk_size_CFRA(const cmpbe_chunk_CFRA *rec) { return payloadSize(CMPBE_CHUNK_ID_CFRA, rec); }
uint32_t cmpbe_chunk_size_CVER(const cmpbe_chunk_CVER *rec) { return payloadSize(CMPBE_CHUNK_ID_CVER, rec); }
uint32_t cmpbe_chunk_size_CGEO(const cmpbe_chunk_CGEO *rec) { return payloadSize(CMPBE_CHUNK_ID_CGEO, rec); }
uint32_t cmpbe_chunk_size_TPST(const cmpbe_chunk_TPST *rec) { return payloadSize(CMPBE_CHUNK_ID_TPST, rec); }

} // extern "C"

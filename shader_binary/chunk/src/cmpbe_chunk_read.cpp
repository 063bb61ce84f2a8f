// The validating QVB2 binary reader, driven by the field table.
//
// The reader walks the stream once; only an array looks ahead at its elements' headers before it allocates them.
// Each chunk's payload is read through a copy of the reader whose end is the
// payload's end, so that no field, sub-chunk or array can reach past its enclosing payload; afterwards the
// enclosing view continues right after the payload, whatever the payload's reading consumed. Declared sizes and
// counts are checked against what the enclosing payload still holds before anything is allocated for them.
// The chunks the reader is inside of are kept on a frame stack of its own, not in recursive calls, so that the
// thread's stack use is the same for every stream.

#include "cmpbe_chunk.h"
#include "cmpbe_chunk_table.h"
#include "cmpbep_chunk_fields.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

using namespace cmpbep;

namespace {

enum { kOk = CMPBE_CHUNK_STATUS_OK, kNoMemory = CMPBE_CHUNK_STATUS_NO_MEMORY, kMalformed = CMPBE_CHUNK_STATUS_MALFORMED };

// Where the record of a chunk comes from.
enum class RecordSource {
  Caller, // embedded in the parent record, an array element, or allocated by the caller (optional members)
  Root,   // allocated after the size test: "root block"
  Union   // allocated after the size test: "optional_block"
};

__attribute__((format(printf, 3, 4))) int report(cmpbe_chunk_reader &r, int status, const char *format, ...) {
  if (r.error) {
    char message[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    r.error(&r, status, message);
  }
  return status;
}

uint32_t remaining(const cmpbe_chunk_reader &r) { return r.end - r.position; }

void *allocate(cmpbe_chunk_reader &r, size_t size) {
  void *block = r.alloc(r.user_data, size);
  if (block)
    std::memset(block, 0, size); // a failed read leaves no member holding stale memory
  return block;
}

// A fixed-width integer of the current payload; a field that would cross the payload's end fails silently.
int readInt(cmpbe_chunk_reader &r, uint32_t width, uint32_t &value) {
  if (remaining(r) < width)
    return kMalformed;
  value = decodeLE(r.data + r.position, width);
  r.position += width;
  return kOk;
}

int readHeader(cmpbe_chunk_reader &r, uint32_t &tag, uint32_t &size) {
  tag = size = 0;
  if (r.position == r.end)
    return kOk;
  if (remaining(r) < 4)
    return report(r, kMalformed, "Stream truncated");
  readInt(r, 4, tag);
  return readInt(r, 4, size);
}

int peekTag(const cmpbe_chunk_reader &r, uint32_t &tag) {
  cmpbe_chunk_reader peek = r;
  uint32_t size;
  return readHeader(peek, tag, size);
}

// length bytes of the current payload into a new block; NULL for 0 bytes.
int readBytes(cmpbe_chunk_reader &r, uint32_t length, uint8_t *&data) {
  data = nullptr;
  if (length == 0)
    return kOk;
  if (remaining(r) < length)
    return report(r, kMalformed, "Could not read entire binary chunk");
  data = static_cast<uint8_t *>(allocate(r, length));
  if (!data)
    return report(r, kNoMemory, "Could not allocate memory for binary");
  std::memcpy(data, r.data + r.position, length);
  r.position += length;
  return kOk;
}

int readString(cmpbe_chunk_reader &r, cmpbe_chunk_STRI &record) {
  uint32_t length = remaining(r);
  uint8_t *data;
  if (int status = readBytes(r, length, data))
    return status;
  if (length == 0 || data[length - 1] != 0)
    return report(r, kMalformed, "Data for binary 'stri' was not null-terminated");
  record.size = (uint32_t)strnlen(reinterpret_cast<const char *>(data), length);
  record.data = data;
  return kOk;
}

int readBlob(cmpbe_chunk_reader &r, cmpbe_chunk_OBJC &record) {
  record.size = remaining(r);
  return readBytes(r, record.size, record.data);
}

int readPadding(cmpbe_chunk_reader &r, const char *field) {
  while (r.position % 4 != 0) {
    uint32_t byte;
    if (int status = readInt(r, 1, byte))
      return status;
    if (byte != 0)
      return report(r, kMalformed, "Padding is not set to zero in field '%s'", field);
  }
  return kOk;
}

int readValueArray(cmpbe_chunk_reader &r, const cmpbe_chunk_field &field, void *record) {
  uint32_t count = arrayCount(record, field);
  uint64_t length = (uint64_t)count * field.width;
  void *values = nullptr;
  if (count != 0) {
    if (length > remaining(r))
      return report(r, kMalformed, "Could not read entire binary chunk");
    values = allocate(r, (size_t)count * field.record_width);
    if (!values)
      return report(r, kNoMemory, "Could not allocate memory for binary");
    const uint8_t *at = r.data + r.position;
    uint8_t *to = static_cast<uint8_t *>(values);
    for (uint32_t i = 0; i < count; ++i, at += field.width, to += field.record_width)
      storeMember(to, 0, field.record_width, decodeLE(at, field.width));
    r.position += (uint32_t)length;
  }
  storePointer(record, field.offset, values);
  if (field.flags & CMPBE_CHUNK_VALUES_PAD4)
    return readPadding(r, field.name);
  return kOk;
}

// An integer, flag, enumeration, reserved or version field, tested right after its read.
int readValue(cmpbe_chunk_reader &r, const cmpbe_chunk_field &field, void *record) {
  uint32_t value;
  if (int status = readInt(r, field.width, value))
    return status;
  switch (field.kind) {
  case CMPBE_CHUNK_FIELD_BOOL:
    if (value > 1)
      return report(r, kMalformed, "Value read for '%s' larger than 1", field.name);
    break;
  case CMPBE_CHUNK_FIELD_ENUM:
    if (value > field.enumeration->max)
      return report(r, kMalformed, "Value read for '%s' larger than %s_MAX_VALUE_ALLOWED", field.name,
                    field.enumeration->name);
    break;
  case CMPBE_CHUNK_FIELD_RESERVED:
    if (value != 0)
      return report(r, kMalformed, "Padding is not set to zero in field 'reserved'");
    return kOk; // no member
  case CMPBE_CHUNK_FIELD_VERSION:
    storeMember(record, field.offset, field.record_width, value);
    if (value != CMPBE_CHUNK_QVB2_VERSION) {
      char message[64];
      std::snprintf(message, sizeof message, "Binary version (%d) differs from expected (22)", (int)value);
      return report(r, kMalformed, "%s", message);
    }
    return kOk;
  default:
    break;
  }
  storeMember(record, field.offset, field.record_width, value);
  return kOk;
}

// How many of the next `count` chunks have a complete header of the element's tag with a payload size that is
// at least the minimum and fits; the same tests openChunk makes before it reads a payload.
uint32_t countElementHeaders(const cmpbe_chunk_reader &r, const cmpbe_chunk_tag_desc &element, uint32_t count) {
  cmpbe_chunk_reader scan = r;
  scan.error = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t tag, size;
    if (readHeader(scan, tag, size) != kOk || tag != element.tag || size < element.min_payload ||
        size > remaining(scan))
      return i;
    scan.position += size;
  }
  return count;
}

// Allocates the elements of a chunk array and stores the array in its member; returns how many elements have
// storage in *allocated.
int startChunkArray(cmpbe_chunk_reader &r, const cmpbe_chunk_tag_desc &parent, const cmpbe_chunk_field &field,
                    void *record, uint32_t &allocated) {
  uint32_t count = arrayCount(record, field);
  const cmpbe_chunk_tag_desc &element = tagDesc(field.tag);
  uint8_t *elements = nullptr;
  allocated = 0;
  if (count != 0) {
    // Every element needs at least its header, so a count is only believed as far as the rest of the enclosing
    // payload could hold that many headers. An element whose payload is below its minimum is reported when it is
    // read, with the size message of its tag.
    if ((uint64_t)count * 8 > remaining(r))
      return report(r, kMalformed, "Number of elements of '%s' does not fit in block %s", field.name, parent.name);
    // Arrays nest (structure members hold types with members of their own), so a count that merely fits would
    // still let a small stream claim large arrays at every level. Only elements whose headers are really there
    // get storage, plus the first one that is not: its reading fails and ends the read.
    allocated = countElementHeaders(r, element, count);
    if (allocated < count)
      ++allocated;
    elements = static_cast<uint8_t *>(allocate(r, (size_t)allocated * element.record_size));
    if (!elements)
      return report(r, kNoMemory, "Could not allocate memory for block %s", element.name);
  }
  storePointer(record, field.offset, elements);
  return kOk;
}

// A structured chunk whose fields are being read.
struct Frame {
  const cmpbe_chunk_tag_desc *desc;
  void *record;
  cmpbe_chunk_reader payload; // the chunk's payload; its position is the next field's
  uint32_t depth;             // TYPE chunks from the outermost chunk of the read down to this one
  uint32_t field;             // the next field to read
  uint32_t element;           // of the chunk array at `field`: the next element to read, 0 before the array starts
  uint32_t allocated;         // of that array: the elements with storage
};

// The chunks being read, outermost first. Chunks nest as deep as the stream says (TYPE chunks up to their
// bound), so the reader keeps them here instead of on the thread's stack: its stack use does not depend on the
// stream. The first frames live in the object itself; deeper nesting grows a heap block.
class FrameStack {
public:
  FrameStack() = default;
  FrameStack(const FrameStack &) = delete;
  FrameStack &operator=(const FrameStack &) = delete;
  ~FrameStack() {
    if (frames != inlineFrames)
      std::free(frames);
  }

  bool empty() const { return size == 0; }
  uint32_t depth() const { return size; }
  Frame &top() { return frames[size - 1]; }
  void pop() { --size; }

  // False when the stack cannot grow; frames already on it may move.
  bool push(const Frame &frame) {
    if (size == capacity && !grow())
      return false;
    frames[size++] = frame;
    return true;
  }

private:
  bool grow() {
    uint32_t larger = capacity * 2;
    Frame *moved = static_cast<Frame *>(std::malloc(larger * sizeof(Frame)));
    if (!moved)
      return false;
    std::memcpy(moved, frames, size * sizeof(Frame));
    if (frames != inlineFrames)
      std::free(frames);
    frames = moved;
    capacity = larger;
    return true;
  }

  static constexpr uint32_t kInlineFrames = 8;
  Frame inlineFrames[kInlineFrames];
  Frame *frames = inlineFrames;
  uint32_t size = 0;
  uint32_t capacity = kInlineFrames;
};

static_assert(std::is_trivially_copyable<Frame>::value, "frames move with memcpy");

// Starts one whole chunk of the tag `id` at the reader's position: checks its header, allocates its record when
// `source` says so, and moves the reader past it. A string or block payload is read at once; a structured one is
// pushed, and the reading loop reads its fields next.
int openChunk(cmpbe_chunk_reader &r, uint32_t id, uint32_t depth, RecordSource source, void *&record,
              FrameStack &stack) {
  const cmpbe_chunk_tag_desc &desc = tagDesc(id);
  uint32_t tag, size;
  if (int status = readHeader(r, tag, size))
    return status;
  if (tag != desc.tag)
    return report(r, kMalformed, "Unexpected block type (was expecting %s)", desc.name);
  if (size < desc.min_payload)
    return report(r, kMalformed, "Reported size for block %s is smaller than expected", desc.name);
  if (size > remaining(r)) {
    if (desc.payload != CMPBE_CHUNK_PAYLOAD_FIELDS)
      return report(r, kMalformed, "Could not read entire binary chunk");
    return report(r, kMalformed, "Reported size for block %s is larger than its enclosing block", desc.name);
  }
  if (id == CMPBE_CHUNK_ID_TYPE && ++depth > CMPBE_CHUNK_TYPE_MAX_DEPTH)
    return report(r, kMalformed, "Block TYPE nested deeper than %u levels", CMPBE_CHUNK_TYPE_MAX_DEPTH);

  if (source != RecordSource::Caller) {
    record = allocate(r, desc.record_size);
    if (!record)
      return source == RecordSource::Root
                 ? report(r, kNoMemory, "Could not allocate memory for root block %s", desc.name)
                 : report(r, kNoMemory, "Could not allocate memory for optional_block %s", desc.name);
  }

  cmpbe_chunk_reader payload = r;
  payload.end = r.position + size;
  r.position += size;
  switch (desc.payload) {
  case CMPBE_CHUNK_PAYLOAD_STRING:
    return readString(payload, *static_cast<cmpbe_chunk_STRI *>(record));
  case CMPBE_CHUNK_PAYLOAD_BLOB:
    return readBlob(payload, *static_cast<cmpbe_chunk_OBJC *>(record));
  default:
    if (!stack.push(Frame{&desc, record, payload, depth, 0, 0, 0}))
      return report(payload, kNoMemory, "Could not allocate memory for block %s", desc.name);
    return kOk;
  }
}

// Reads fields of the innermost open chunk until one of them opens a structured sub-chunk, whose fields come
// first, or until its fields end and it is closed. Opening a sub-chunk may move the frames, so nothing of the
// frame is touched after one was opened.
int readFields(FrameStack &stack) {
  Frame &f = stack.top();
  cmpbe_chunk_reader &r = f.payload;
  const cmpbe_chunk_tag_desc &desc = *f.desc;
  const uint32_t depth = stack.depth();
  while (f.field < desc.field_count) {
    const cmpbe_chunk_field &field = desc.fields[f.field];
    void *record = f.record;
    int status = kOk;
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_UINT:
    case CMPBE_CHUNK_FIELD_SINT:
    case CMPBE_CHUNK_FIELD_BOOL:
    case CMPBE_CHUNK_FIELD_ENUM:
    case CMPBE_CHUNK_FIELD_RESERVED:
    case CMPBE_CHUNK_FIELD_VERSION:
      status = readValue(r, field, record);
      ++f.field;
      break;
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY:
      status = readValueArray(r, field, record);
      ++f.field;
      break;
    case CMPBE_CHUNK_FIELD_CHUNK: {
      ++f.field;
      void *member = memberAddress(record, field.offset);
      status = openChunk(r, field.tag, f.depth, RecordSource::Caller, member, stack);
      break;
    }
    case CMPBE_CHUNK_FIELD_OPTIONAL: {
      ++f.field;
      storePointer(record, field.offset, nullptr);
      uint32_t tag;
      if ((status = peekTag(r, tag)) != kOk)
        break;
      const cmpbe_chunk_tag_desc &member = tagDesc(field.tag);
      if (tag != member.tag)
        break; // absent; the same header is offered to whatever follows
      void *memberRecord = allocate(r, member.record_size);
      if (!memberRecord)
        return report(r, kNoMemory, "Could not allocate memory for block %s", member.name);
      storePointer(record, field.offset, memberRecord);
      status = openChunk(r, field.tag, f.depth, RecordSource::Caller, memberRecord, stack);
      break;
    }
    case CMPBE_CHUNK_FIELD_UNION: {
      // The alternatives are the fields [field, field + alternative_count); the next chunk picks one.
      const uint32_t count = field.union_info->alternative_count;
      const cmpbe_chunk_field *first = &field;
      f.field += count;
      for (uint32_t i = 0; i < count; ++i)
        storePointer(record, first[i].offset, nullptr);
      uint32_t tag;
      if ((status = peekTag(r, tag)) != kOk)
        break;
      uint32_t chosen = 0;
      while (chosen < count && tagDesc(first[chosen].tag).tag != tag)
        ++chosen;
      if (chosen == count)
        return report(r, kMalformed, "Expected chunk not found");
      void *alternative = nullptr;
      status = openChunk(r, first[chosen].tag, f.depth, RecordSource::Union, alternative, stack);
      storePointer(record, first[chosen].offset, alternative);
      break;
    }
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
      if (f.element == 0 && (status = startChunkArray(r, desc, field, record, f.allocated)) != kOk)
        break;
      const uint32_t count = arrayCount(record, field);
      if (f.element == count) {
        f.element = 0;
        ++f.field;
        break;
      }
      if (f.element == f.allocated)
        return kMalformed; // not reached: the element after the last complete header fails to read
      const cmpbe_chunk_tag_desc &element = tagDesc(field.tag);
      void *item = static_cast<uint8_t *>(loadPointer(record, field.offset)) + (size_t)f.element * element.record_size;
      ++f.element;
      status = openChunk(r, field.tag, f.depth, RecordSource::Caller, item, stack);
      break;
    }
    }
    if (status != kOk)
      return status;
    if (stack.depth() != depth)
      return kOk;
  }
  stack.pop();
  return kOk;
}

// One whole chunk of the tag `id` at the reader's position, with everything inside it.
int readChunk(cmpbe_chunk_reader &r, uint32_t id, RecordSource source, void *&record) {
  FrameStack stack;
  int status = openChunk(r, id, 0, source, record, stack);
  while (status == kOk && !stack.empty())
    status = readFields(stack);
  return status;
}

int readInto(cmpbe_chunk_reader *reader, cmpbe_chunk_id id, void *record) {
  return readChunk(*reader, id, RecordSource::Caller, record);
}

} // namespace

extern "C" {

void cmpbe_chunk_reader_init(cmpbe_chunk_reader *reader, cmpbe_chunk_alloc_fn alloc, cmpbe_chunk_free_fn free,
                             cmpbe_chunk_error_fn error, const void *data, uint32_t size) {
  reader->alloc = alloc;
  reader->free = free;
  reader->error = error;
  reader->data = static_cast<const uint8_t *>(data);
  reader->total_size = size;
  reader->end = size;
  reader->position = 0;
}

int cmpbe_chunk_read_QVB2(cmpbe_chunk_reader *reader, cmpbe_chunk_QVB2 **root) {
  void *record = nullptr;
  int status = readChunk(*reader, CMPBE_CHUNK_ID_QVB2, RecordSource::Root, record);
  *root = static_cast<cmpbe_chunk_QVB2 *>(record);
  return status;
}

int cmpbe_chunk_read_header(cmpbe_chunk_reader *reader, uint32_t *tag, uint32_t *size) {
  return readHeader(*reader, *tag, *size);
}

int cmpbe_chunk_read_binary(cmpbe_chunk_reader *reader, uint32_t size, uint8_t **data) {
  return readBytes(*reader, size, *data);
}

int cmpbe_chunk_read_STRI(cmpbe_chunk_reader *r, cmpbe_chunk_STRI *rec) { return readInto(r, CMPBE_CHUNK_ID_STRI, rec); }
int cmpbe_chunk_read_TPGE(cmpbe_chunk_reader *r, cmpbe_chunk_TPGE *rec) { return readInto(r, CMPBE_CHUNK_ID_TPGE, rec); }
int cmpbe_chunk_read_TPSE(cmpbe_chunk_reader *r, cmpbe_chunk_TPSE *rec) { return readInto(r, CMPBE_CHUNK_ID_TPSE, rec); }
int cmpbe_chunk_read_TYPE(cmpbe_chunk_reader *r, cmpbe_chunk_TYPE *rec) { return readInto(r, CMPBE_CHUNK_ID_TYPE, rec); }
int cmpbe_chunk_read_MTES(cmpbe_chunk_reader *r, cmpbe_chunk_MTES *rec) { return readInto(r, CMPBE_CHUNK_ID_MTES, rec); }
int cmpbe_chunk_read_RLOC(cmpbe_chunk_reader *r, cmpbe_chunk_RLOC *rec) { return readInto(r, CMPBE_CHUNK_ID_RLOC, rec); }
int cmpbe_chunk_read_RELO(cmpbe_chunk_reader *r, cmpbe_chunk_RELO *rec) { return readInto(r, CMPBE_CHUNK_ID_RELO, rec); }
int cmpbe_chunk_read_UBUF(cmpbe_chunk_reader *r, cmpbe_chunk_UBUF *rec) { return readInto(r, CMPBE_CHUNK_ID_UBUF, rec); }
int cmpbe_chunk_read_EBIN(cmpbe_chunk_reader *r, cmpbe_chunk_EBIN *rec) { return readInto(r, CMPBE_CHUNK_ID_EBIN, rec); }
int cmpbe_chunk_read_SSYM(cmpbe_chunk_reader *r, cmpbe_chunk_SSYM *rec) { return readInto(r, CMPBE_CHUNK_ID_SSYM, rec); }
int cmpbe_chunk_read_CMMN(cmpbe_chunk_reader *r, cmpbe_chunk_CMMN *rec) { return readInto(r, CMPBE_CHUNK_ID_CMMN, rec); }

} // extern "C"

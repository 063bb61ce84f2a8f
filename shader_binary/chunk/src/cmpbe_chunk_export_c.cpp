// The C-source export: one walk over the field table prints every record after what it refers to.

#include "cmpbe_chunk_export_c.h"

#include "cmpbe_chunk_table.h"
#include "cmpbe_mempool.h"
#include "cmpbep_chunk_fields.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace cmpbep;

namespace {

enum { kOk = CMPBE_CHUNK_STATUS_OK, kNoMemory = CMPBE_CHUNK_STATUS_NO_MEMORY };

// vsnprintf gets this limit on each call, so one piece can hold at most 1023 characters. Lists of
// any length are therefore printed element by element, not as one piece.
const uint32_t kMaxPiece = 1024; // a formatted piece and its NUL

// Names carry the full record address: on a 64-bit host a cut one could name two records alike.
unsigned long long addressOf(const void *record) { return (unsigned long long)(uintptr_t)record; }

// Leaves the enclosing function with the first non-zero status, so a failed append stops the whole
// walk.
#define TRY(expr)                                                                                                     \
  do {                                                                                                                \
    if (int status_ = (expr))                                                                                         \
      return status_;                                                                                                 \
  } while (0)

// The cast of a number field or array element, from its kind and its width in the record.
const char *numberType(const cmpbe_chunk_field &field, uint32_t width) {
  if (field.kind == CMPBE_CHUNK_FIELD_SINT)
    return "s32";
  if (field.kind == CMPBE_CHUNK_FIELD_BOOL)
    return "b8";
  // The width is that of the member in the record, not of the field in the stream: 1 gives u8, 2
  // gives u16 and the rest u32.
  return width == 1 ? "u8" : width == 2 ? "u16" : "u32";
}

// Declared ahead because printRecord and the functions that print its dependencies call each
// other.
int printRecord(cmpbe_chunk_writer &w, uint32_t id, const void *record);

// "static const u8 b_<address>[] = "..."": printable bytes as themselves, the rest as \xNN; a hexadecimal digit
// right after an escape closes and reopens the literal so that it does not join the escape.
int printBytes(cmpbe_chunk_writer &w, uint32_t id, const void *record) {
  // Blob records arrive here too, not only strings, and are read through the STRI layout. Both
  // record types must keep size and data at the same offsets.
  const cmpbe_chunk_STRI &bytes = *static_cast<const cmpbe_chunk_STRI *>(record);
  TRY(cmpbe_chunk_writer_printf(&w, "static const u8 b_%llx[] = \"", addressOf(record)));
  bool afterEscape = false;
  // A record without data still gets an empty literal, so that the record printed below has a b_
  // name to point to.
  for (uint32_t i = 0; bytes.data && i < bytes.size; ++i) {
    uint8_t c = bytes.data[i];
    // A quote would end the literal and a backslash would start an escape; a slash is escaped as
    // well, so no comment marker can appear inside the text.
    bool plain = c >= 0x20 && c <= 0x7e && c != '"' && c != '/' && c != '\\';
    if (!plain) {
      TRY(cmpbe_chunk_writer_printf(&w, "\\x%02x", c));
    } else if (afterEscape && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      // The bytes 0x01, 'A', 'G' come out as \x01""AG. Without the break, C would read \x01A as
      // the single byte 0x1a. 'G' needs no break, since the 'A' before it was printed plainly.
      TRY(cmpbe_chunk_writer_printf(&w, "\"\"%c", c));
    } else {
      TRY(cmpbe_chunk_writer_printf(&w, "%c", c));
    }
    afterEscape = !plain;
  }
  const char *tag = tagDesc(id).name;
  // The size is the record's own and leaves out the NUL that the C literal adds. The cast drops
  // the const of the b_ array, because the data member is not a pointer to const.
  return cmpbe_chunk_writer_printf(&w, "\";\nstatic const cmpbe_chunk_%s %s_%llx = { .size = %u, .data = (u8*)b_%llx };\n",
                                   tag, tag, addressOf(record), bytes.size, addressOf(record));
}

// Defines the elements under a name made from their own address, which printFieldLine rebuilds for
// the pointer. An empty array prints nothing here, and printFieldLine must make the same test to
// write NULL instead of an undefined name.
int printValueArray(cmpbe_chunk_writer &w, const cmpbe_chunk_field &field, const void *record) {
  uint32_t count = arrayCount(record, field);
  const auto *values = static_cast<const uint8_t *>(loadPointer(record, field.offset));
  if (count == 0 || !values)
    return kOk;
  TRY(cmpbe_chunk_writer_printf(&w, "static %s d_%llx[%u] = { ", field.record_width == 1 ? "u8" : "u32",
                                addressOf(values), count));
  // The values 1, 2 and 255 print as 0x1, 0x2, 0xff, with the comma in front of each element but
  // the first.
  for (uint32_t i = 0; i < count; ++i)
    TRY(cmpbe_chunk_writer_printf(&w, i ? ", 0x%x" : "0x%x",
                                  loadMember(values + (size_t)i * field.record_width, 0, field.record_width)));
  return cmpbe_chunk_writer_printf(&w, " };\n");
}

// Prints every element as a record of its own first, then an array whose initialiser lists those
// records by name. The first element has the same address as the array; the prefixes, its tag
// against a_, keep the two names apart.
int printChunkArray(cmpbe_chunk_writer &w, const cmpbe_chunk_field &field, const void *record) {
  uint32_t count = arrayCount(record, field);
  const auto *elements = static_cast<const uint8_t *>(loadPointer(record, field.offset));
  if (count == 0 || !elements)
    return kOk;
  uint32_t stride = tagDesc(field.tag).record_size;
  for (uint32_t e = 0; e < count; ++e)
    TRY(printRecord(w, field.tag, elements + (size_t)e * stride));
  const char *tag = tagDesc(field.tag).name;
  TRY(cmpbe_chunk_writer_printf(&w, "static cmpbe_chunk_%s a_%llx[%u] = { ", tag, addressOf(elements), count));
  for (uint32_t e = 0; e < count; ++e)
    TRY(cmpbe_chunk_writer_printf(&w, "%s_%llx, ", tag, addressOf(elements + (size_t)e * stride)));
  return cmpbe_chunk_writer_printf(&w, "};\n");
}

// Everything a record refers to, in field order; of a union only the first member set.
int printDependencies(cmpbe_chunk_writer &w, const cmpbe_chunk_tag_desc &desc, const void *record) {
  // Relies on at most one alternative of a union being set, as the reader leaves it, because
  // printFieldLine later writes a reference for each alternative that is not NULL.
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_CHUNK:
      // An embedded record has no pointer; its address inside the parent names it. At offset 0
      // that equals the parent's address, and only the tag tells the names apart.
      TRY(printRecord(w, field.tag, memberAddress(record, field.offset)));
      break;
    case CMPBE_CHUNK_FIELD_OPTIONAL:
      if (const void *member = loadPointer(record, field.offset))
        TRY(printRecord(w, field.tag, member));
      break;
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY:
      TRY(printChunkArray(w, field, record));
      break;
    case CMPBE_CHUNK_FIELD_VALUE_ARRAY:
      TRY(printValueArray(w, field, record));
      break;
    case CMPBE_CHUNK_FIELD_UNION: {
      uint32_t alternatives = field.union_info->alternative_count;
      for (uint32_t a = 0; a < alternatives; ++a)
        if (const void *member = loadPointer(record, desc.fields[i + a].offset)) {
          TRY(printRecord(w, desc.fields[i + a].tag, member));
          break;
        }
      // The alternatives are consecutive fields, and the loop's own increment takes the last step.
      // With three of them starting at field 4, i becomes 6 here and the walk goes on at field 7.
      i += alternatives - 1;
      break;
    }
    default:
      break;
    }
  }
  return kOk;
}

int printFieldLine(cmpbe_chunk_writer &w, const cmpbe_chunk_field &field, const void *record) {
  const char *name = field.name;
  switch (field.kind) {
  case CMPBE_CHUNK_FIELD_UINT:
  case CMPBE_CHUNK_FIELD_SINT:
  case CMPBE_CHUNK_FIELD_BOOL:
    // Values are printed as raw bits and the cast restores the sign: a four-byte -1 becomes (s32)
    // 0xffffffff.
    return cmpbe_chunk_writer_printf(&w, "\t.%s = (%s) 0x%x,\n", name, numberType(field, field.record_width),
                                     loadMember(record, field.offset, field.record_width));
  case CMPBE_CHUNK_FIELD_ENUM:
    return cmpbe_chunk_writer_printf(&w, "\t.%s = (cmpbe_chunk_%s) 0x%x,\n", name, field.enumeration->name,
                                     loadMember(record, field.offset, field.record_width));
  case CMPBE_CHUNK_FIELD_VERSION:
    // Writes the library's version constant, not the record's value. For a record that was read
    // successfully the two are equal, since the reader rejects any other version.
    return cmpbe_chunk_writer_printf(&w, "\t.%s = %u,\n", name, CMPBE_CHUNK_QVB2_VERSION);
  case CMPBE_CHUNK_FIELD_CHUNK: {
    const char *tag = tagDesc(field.tag).name;
    return cmpbe_chunk_writer_printf(&w, "\t.%s = %s_%llx,\n", name, tag, addressOf(memberAddress(record, field.offset)));
  }
  case CMPBE_CHUNK_FIELD_OPTIONAL:
  case CMPBE_CHUNK_FIELD_UNION: {
    const void *member = loadPointer(record, field.offset);
    const char *tag = tagDesc(field.tag).name;
    if (!member)
      return cmpbe_chunk_writer_printf(&w, "\t.%s = NULL,\n", name);
    // The records are defined static const, so the cast is needed to store their address in a
    // pointer to non-const.
    return cmpbe_chunk_writer_printf(&w, "\t.%s = (cmpbe_chunk_%s*)&%s_%llx,\n", name, tag, tag, addressOf(member));
  }
  case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
    const void *elements = loadPointer(record, field.offset);
    if (arrayCount(record, field) == 0 || !elements)
      return cmpbe_chunk_writer_printf(&w, "\t.%s = NULL,\n", name);
    return cmpbe_chunk_writer_printf(&w, "\t.%s = a_%llx,\n", name, addressOf(elements));
  }
  case CMPBE_CHUNK_FIELD_VALUE_ARRAY: {
    const void *values = loadPointer(record, field.offset);
    if (arrayCount(record, field) == 0 || !values)
      return cmpbe_chunk_writer_printf(&w, "\t.%s = NULL,\n", name);
    // Elements with an enumeration (SPDf's size and type codes) have its type, the others their number type.
    if (field.enumeration)
      return cmpbe_chunk_writer_printf(&w, "\t.%s = (cmpbe_chunk_%s*) d_%llx,\n", name, field.enumeration->name,
                                       addressOf(values));
    return cmpbe_chunk_writer_printf(&w, "\t.%s = (%s*) d_%llx,\n", name, numberType(field, field.record_width),
                                     addressOf(values));
  }
  default: // reserved fields have no member
    return kOk;
  }
}

// Dependencies come first because C needs a name declared before an initialiser uses it. The
// recursion goes as deep as the records nest, which the reader bounds for TYPE chunks. Records
// must form a tree: one reached by two paths would be defined twice under the same name.
int printRecord(cmpbe_chunk_writer &w, uint32_t id, const void *record) {
  const cmpbe_chunk_tag_desc &desc = tagDesc(id);
  // String and blob payloads have no fields to walk.
  if (desc.payload != CMPBE_CHUNK_PAYLOAD_FIELDS)
    return printBytes(w, id, record);
  TRY(printDependencies(w, desc, record));
  // The root alone gets a fixed name and no static, so other source files can refer to it.
  if (id == CMPBE_CHUNK_ID_QVB2)
    TRY(cmpbe_chunk_writer_printf(&w, "cmpbe_chunk_QVB2 QVB2 =\n{\n"));
  else
    TRY(cmpbe_chunk_writer_printf(&w, "static const cmpbe_chunk_%s %s_%llx =\n{\n", desc.name, desc.name,
                                  addressOf(record)));
  for (uint32_t i = 0; i < desc.field_count; ++i)
    TRY(printFieldLine(w, desc.fields[i], record));
  return cmpbe_chunk_writer_printf(&w, "};\n");
}

int printContainer(cmpbe_chunk_writer &w, const cmpbe_chunk_QVB2 *root) {
  if (!root)
    return kOk;
  TRY(cmpbe_chunk_writer_printf(&w, "#if defined(__GNUC__)\n#pragma GCC diagnostic push\n"
                                    "#pragma GCC diagnostic ignored \"-Wpedantic\"\n#endif\n"));
  TRY(printRecord(w, CMPBE_CHUNK_ID_QVB2, root));
  while (w.size % 4 != 0)
    TRY(cmpbe_chunk_writer_printf(&w, "\n"));
  return cmpbe_chunk_writer_printf(&w, "#if defined(__GNUC__)\n#pragma GCC diagnostic pop\n#endif\n");
}

int printOne(cmpbe_chunk_writer *writer, cmpbe_chunk_id id, const void *record) {
  return record ? printRecord(*writer, id, record) : kOk;
}

} // namespace

extern "C" {

int cmpbe_chunk_writer_printf(cmpbe_chunk_writer *writer, const char *format, ...) {
  cmpbe_chunk_writer &w = *writer;
  // Grow until a whole piece fits: one fourfold step is not always enough for a writer that already holds text.
  if ((uint64_t)w.size + kMaxPiece > w.capacity) {
    uint64_t capacity = w.capacity ? w.capacity : 256;
    while ((uint64_t)w.size + kMaxPiece > capacity)
      capacity *= 4;
    // The writer keeps its capacity in 32 bits, so a larger one is treated like a failed
    // allocation. On failure the old buffer and its text stay as they were.
    auto *buffer = capacity > UINT32_MAX ? nullptr : static_cast<uint8_t *>(w.alloc(w.user_data, capacity));
    if (!buffer) {
      if (w.error)
        w.error(&w, kNoMemory, "Could not expand memory buffer");
      return kNoMemory;
    }
    if (w.capacity)
      std::memcpy(buffer, w.buffer, w.capacity);
    // Without a free callback, as in the pool-backed export below, outgrown buffers stay allocated
    // until their owner releases them.
    if (w.free && w.capacity)
      w.free(w.user_data, w.buffer);
    w.buffer = buffer;
    w.capacity = (uint32_t)capacity;
  }
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(reinterpret_cast<char *>(w.buffer) + w.size, kMaxPiece, format, args);
  va_end(args);
  if (length < 0)
    length = 0;
  // vsnprintf returns the length the whole piece would have had. For 1500 it wrote 1023 characters
  // and a NUL, so size may advance by 1023 only.
  if ((uint32_t)length >= kMaxPiece)
    length = kMaxPiece - 1;
  // The NUL is not counted: the next piece overwrites it, and after the last one it ends the text.
  w.size += (uint32_t)length;
  w.position = w.size;
  return kOk;
}

// Parses the binary and prints it, with records and writer buffers in a temporary pool. On success
// the caller owns *output, which comes straight from its allocator. Every failure, malformed input
// included, returns kNoMemory and leaves *output NULL.
int cmpbe_export_c_source(const cmpbe_export_c_allocator *allocator, const cmpbe_export_c_input *input,
                          char **output) {
  *output = nullptr;
  cmpbe_mempool_allocator poolAllocator;
  cmpbe_mempool_allocator_init(&poolAllocator, allocator->alloc, allocator->free);
  cmpbe_mempool pool;
  if (!cmpbe_mempool_init(&pool, 0, &poolAllocator))
    return kNoMemory;
  int status = kNoMemory;
  cmpbe_chunk_reader reader;
  cmpbe_chunk_reader_init(&reader, cmpbe_mempool_alloc_cb, nullptr, nullptr, input->data, input->size);
  // The init function does not set user_data, yet the allocation callback receives it, so the pool
  // must be in place before the first read.
  reader.user_data = &pool;
  cmpbe_chunk_QVB2 *root = nullptr;
  cmpbe_chunk_writer writer;
  writer.user_data = &pool;
  if (cmpbe_chunk_read_QVB2(&reader, &root) == kOk &&
      cmpbe_chunk_writer_init(&writer, cmpbe_mempool_alloc_cb, nullptr, nullptr) == kOk &&
      printContainer(writer, root) == kOk) {
    // The caller gets a block of the writer's capacity; only the text and its NUL carry anything.
    auto *text = static_cast<char *>(allocator->alloc(writer.capacity));
    if (text) {
      // The extra byte is the NUL that the last printed piece left behind.
      std::memcpy(text, writer.buffer, writer.size + 1);
      *output = text;
      status = kOk;
    }
  }
  // Releases the records and the writer's buffer together, so it has to come after the copy.
  cmpbe_mempool_term(&pool);
  return status;
}

int cmpbe_export_c_QVB2(cmpbe_chunk_writer *w, const cmpbe_chunk_QVB2 *r) { return printContainer(*w, r); }
#define CMPBE_EXPORT_C_PRINTER(T)                                                                                     \
  int cmpbe_export_c_##T(cmpbe_chunk_writer *w, const cmpbe_chunk_##T *r) { return printOne(w, CMPBE_CHUNK_ID_##T, r); }
// Each of these prints a single record type into a writer the caller supplies, with the pasted tag
// choosing both the parameter type and the table entry.
CMPBE_EXPORT_C_PRINTER(CMMN)
CMPBE_EXPORT_C_PRINTER(SSYM)
CMPBE_EXPORT_C_PRINTER(EBIN)
CMPBE_EXPORT_C_PRINTER(TYPE)
CMPBE_EXPORT_C_PRINTER(STRI)
CMPBE_EXPORT_C_PRINTER(UBUF)
CMPBE_EXPORT_C_PRINTER(TPGE)
CMPBE_EXPORT_C_PRINTER(TPMA)
CMPBE_EXPORT_C_PRINTER(TPQU)
CMPBE_EXPORT_C_PRINTER(TPPR)
CMPBE_EXPORT_C_PRINTER(TPPW)
CMPBE_EXPORT_C_PRINTER(TPSA)
CMPBE_EXPORT_C_PRINTER(MTES)
CMPBE_EXPORT_C_PRINTER(TPST)
CMPBE_EXPORT_C_PRINTER(TPPO)

} // extern "C"

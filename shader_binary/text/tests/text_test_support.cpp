/*
 * Runs the chunk text writer and reader in memory for the tests. writeText and readText each fill
 * a state with callbacks, point the thread-local variables at the result, blobs and arena of the
 * call, make one library call and clear the variables again. Blobs travel beside the text:
 * keepBlob stores their bytes by reference number during a write, and supplyBlob hands them back
 * when a read asks for that number. makeTextSafe rewrites a generated tree in place before it is
 * written.
 */
#include "text_test_support.h"

#include "../../chunk/src/cmpbep_chunk_fields.h"

#include <cstdlib>
#include <cstring>

using namespace chunktest;
using namespace cmpbep;

namespace texttest {

namespace {

// The text callbacks carry no user data: one write or read at a time per thread.
thread_local TextWrite *currentWrite;
thread_local BlobStore *currentStore;
thread_local TextRead *currentRead;
thread_local const BlobStore *currentSource;
thread_local Arena *currentArena;

void appendText(const char *text, uint32_t size) { currentWrite->text.append(text, size); }

void keepBlob(const uint8_t *data, uint32_t size, uint32_t reference) {
  currentWrite->references.push_back(reference);
  if (currentStore)
    (*currentStore)[reference] = std::vector<uint8_t>(data, data + size);
}

// The request is recorded before the lookup, so failed ones show in blobRequests too. Without a
// store it returns success and leaves data untouched; 3 means an unknown reference or a size other
// than the record's, 2 a failed allocation.
int supplyBlob(uint8_t **data, void *blob, uint32_t reference) {
  uint32_t size = static_cast<cmpbe_chunk_OBJC *>(blob)->size;
  currentRead->blobRequests.push_back({reference, size});
  if (!currentSource)
    return 0;
  auto it = currentSource->find(reference);
  if (it == currentSource->end() || it->second.size() != size)
    return 3;
  *data = size ? static_cast<uint8_t *>(currentArena->alloc(size)) : nullptr;
  if (size && !*data)
    return 2;
  if (size)
    std::memcpy(*data, it->second.data(), size);
  return 0;
}

// Fits only a state whose user_data is the report vector itself, as in writeText; a read passes
// ReadUserData instead, because its allocator needs the arena as well.
void collect(cmpbe_chunk_text *state, int status, const char *message) {
  static_cast<std::vector<Report> *>(state->user_data)->push_back({status, message});
}

struct ReadUserData {
  std::vector<Report> *reports;
  Arena *arena;
};

void collectRead(cmpbe_chunk_text *state, int status, const char *message) {
  static_cast<ReadUserData *>(state->user_data)->reports->push_back({status, message});
}

void *allocFromArena(void *user, size_t size) { return static_cast<ReadUserData *>(user)->arena->alloc(size); }

} // namespace

TextWrite writeText(const cmpbe_chunk_QVB2 *root, BlobStore *blobs, const char *rootName) {
  TextWrite result{};
  currentWrite = &result;
  currentStore = blobs;
  cmpbe_chunk_text state{};
  state.error = collect;
  state.user_data = &result.reports;
  state.write_text = appendText;
  state.write_blob = keepBlob;
  result.status = cmpbe_chunk_text_write_QVB2(&state, root, rootName);
  std::free(state.prefix);
  currentWrite = nullptr;
  currentStore = nullptr;
  return result;
}

TextRead readText(const std::string &text, Arena &arena, const BlobStore *blobs, const char *rootName) {
  TextRead result{};
  ReadUserData user{&result.reports, &arena};
  currentRead = &result;
  currentSource = blobs;
  currentArena = &arena;
  cmpbe_chunk_text state{};
  state.alloc = allocFromArena;
  state.error = collectRead;
  state.user_data = &user;
  state.read_blob = supplyBlob;
  state.lexer = cmpbe_chunk_text_lexer_create(text.data(), text.size());
  result.status = cmpbe_chunk_text_read_QVB2(&state, &result.root, rootName);
  // Sampled before the free below, after which the pointer value may no longer be examined.
  result.prefixEmpty = state.prefix == nullptr && state.prefix_len == 0;
  std::free(state.prefix);
  cmpbe_chunk_text_lexer_destroy(state.lexer);
  currentRead = nullptr;
  currentSource = nullptr;
  currentArena = nullptr;
  return result;
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> result;
  size_t start = 0;
  // Only text ended by a line feed counts as a line: for "a", an empty line and an unterminated
  // "b", the result is "a" and an empty string.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  return result;
}

// Recurses by the tag's description, so id must be the tag of the record passed in.
void makeTextSafe(std::mt19937 &rng, Arena &arena, uint32_t id, void *record) {
  const cmpbe_chunk_tag_desc &desc = cmpbe_chunk_tags[id];
  if (desc.payload == CMPBE_CHUNK_PAYLOAD_STRING) {
    auto *string = static_cast<cmpbe_chunk_STRI *>(record);
    // Identifier characters; a letter or "_" first, which no other token starts with.
    static const char first[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const char rest[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$@?.";
    uint32_t length = string->size;
    if (length == 0)
      return;
    // The length stays as generated and only the characters change; the extra byte holds a
    // terminator that size does not count.
    auto *data = static_cast<uint8_t *>(arena.alloc(length + 1));
    for (uint32_t i = 0; i < length; ++i)
      data[i] = (uint8_t)(i == 0 ? first[rng() % (sizeof first - 1)] : rest[rng() % (sizeof rest - 1)]);
    data[length] = 0;
    string->data = data;
    return;
  }
  if (desc.payload != CMPBE_CHUNK_PAYLOAD_FIELDS)
    return;
  for (uint32_t i = 0; i < desc.field_count; ++i) {
    const cmpbe_chunk_field &field = desc.fields[i];
    switch (field.kind) {
    case CMPBE_CHUNK_FIELD_ENUM:
      if (field.enumeration->value_names) {
        uint32_t value = loadMember(record, field.offset, 4);
        // Steps to the next name, wrapping after max: with max 3 and an INVALID name at 3, value 3
        // becomes 0. The value must already lie within the table, and at least one name must not
        // start with INVALID, or the loop never ends.
        while (std::strncmp(field.enumeration->value_names[value], "INVALID", 7) == 0)
          value = (value + 1) % (field.enumeration->max + 1);
        storeMember(record, field.offset, 4, value);
      }
      break;
    case CMPBE_CHUNK_FIELD_CHUNK:
      makeTextSafe(rng, arena, field.tag, memberAddress(record, field.offset));
      break;
    case CMPBE_CHUNK_FIELD_OPTIONAL:
    case CMPBE_CHUNK_FIELD_UNION:
      if (void *member = loadPointer(record, field.offset))
        makeTextSafe(rng, arena, field.tag, member);
      break;
    case CMPBE_CHUNK_FIELD_CHUNK_ARRAY: {
      auto *elements = static_cast<uint8_t *>(loadPointer(record, field.offset));
      // Elements lie inline, one record_size apart, so each is rewritten where it stands.
      uint32_t stride = cmpbe_chunk_tags[field.tag].record_size;
      for (uint32_t e = 0; e < arrayCount(record, field); ++e)
        makeTextSafe(rng, arena, field.tag, elements + (size_t)e * stride);
      break;
    }
    default:
      break;
    }
  }
}

} // namespace texttest

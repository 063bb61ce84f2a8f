// The name path shared by the text writer and reader, and the message helper.

#include "cmpbep_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cmpbep {

// Returns the status it was given, so callers can report and return in one statement. Messages are
// cut to 255 characters, and without a callback nothing is formatted.
int textReport(cmpbe_chunk_text &state, int status, const char *format, ...) {
  if (state.error) {
    char message[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    state.error(&state, status, message);
  }
  return status;
}

FieldName::FieldName(const char *name) { std::snprintf(text_, sizeof text_, ".%s", name); }

} // namespace cmpbep

using namespace cmpbep;

extern "C" {

int cmpbe_chunk_text_push_name(cmpbe_chunk_text *state, const char *name) {
  size_t length = std::strlen(name);
  // The sum is taken in 64 bits so it cannot wrap; a path too long for prefix_len is handled like
  // a failed malloc.
  uint64_t combined = (uint64_t)state->prefix_len + length;
  char *prefix = combined < UINT32_MAX ? static_cast<char *>(std::malloc(combined + 1)) : nullptr;
  if (!prefix)
    return textReport(*state, kTextNoMemory, "unable to allocate memory for header names");
  if (state->prefix_len)
    std::memcpy(prefix, state->prefix, state->prefix_len);
  std::memcpy(prefix + state->prefix_len, name, length + 1);
  // The old path is freed only once the new one is complete, so a failed push leaves it usable.
  std::free(state->prefix);
  state->prefix = prefix;
  state->prefix_len = (uint32_t)combined;
  return kTextOk;
}

int cmpbe_chunk_text_pop_name(cmpbe_chunk_text *state, uint32_t length) {
  if (!state->prefix)
    return textReport(*state, kTextMalformed, "trying to remove an unassigned memory");
  // Only the length counts, not the name: cutting 5 from ".qvb2.vehw" leaves ".qvb2", and cutting
  // 5 more frees the path.
  if (length >= state->prefix_len) {
    std::free(state->prefix);
    state->prefix = nullptr;
    state->prefix_len = 0;
    return kTextOk;
  }
  state->prefix_len -= length;
  state->prefix[state->prefix_len] = '\0';
  return kTextOk;
}

} // extern "C"

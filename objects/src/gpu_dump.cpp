// The YAML writer for GPU data structures: key prefixes, scalars, objects, arrays, raw blocks and the
// emitter's write buffer.
#include "gpu_dump.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "cutils_cstr.h"
#include "stdlib_file.h"

namespace {

// Writes nested data as YAML text through a buffer inside the emitter. A value call checks the
// stream, enters the content if needed, writes indentation with a key or dash, then appends its
// text. Two fields carry the nesting between calls: depth, which is -1 outside the content, and
// array_levels, with one bit per level whose entries take a dash instead of a key. An init call
// comes first, starts and ends must pair up, and gpu_dump_emitter_term has to run last because it
// flushes what is still buffered.
constexpr int kOk = 0;
constexpr int kFailed = 3;

// Keys are measured up to this many characters.
constexpr size_t kMaxKeyLength = 256;
// An object takes two levels: refused from this depth on, so that no level beyond the deepest exists.
constexpr int32_t kObjectDepthLimit = GPU_DUMP_MAX_DEPTH - 2;
constexpr uint32_t kRawBytesPerLine = 16;

// Enough for the deepest indentation, 2 x (GPU_DUMP_MAX_DEPTH + 1).
constexpr char kSpaces[] = "                                                                "
                           "                                                                ";
static_assert(sizeof(kSpaces) - 1 >= 2 * (GPU_DUMP_MAX_DEPTH + 1), "indentation text too short");

// " <value>\n" with the longest value, "%f" of -DBL_MAX (317 characters).
constexpr size_t kScalarPieceSize = 1 + 317 + 1 + 1;

// The holder of standard output, set on first use.
FILE **stdoutHolder() {
  // Static, so the pointer outlives the emitters that share it. Its address also tells
  // gpu_dump_emitter_term that the stream is standard output.
  static FILE *holder = stdout;
  return &holder;
}

bool hasStream(const gpu_dump_emitter *e) { return e != nullptr && e->stream != nullptr && *e->stream != nullptr; }

int writeOut(gpu_dump_emitter *e, const char *bytes, size_t length) {
  return fwrite(bytes, 1, length, *e->stream) == length ? kOk : kFailed;
}

int flushBuffer(gpu_dump_emitter *e) {
  if (e->buffer_length == 0)
    return kOk;
  int status = writeOut(e, e->buffer, e->buffer_length);
  // Emptied even when the write failed, so those bytes are dropped and a later flush does not
  // repeat them.
  e->buffer_length = 0;
  return status;
}

int append(gpu_dump_emitter *e, const char *text, size_t length) {
  // Buffered text goes out before the new text to keep the order. A kOk from here may mean only
  // that the bytes were buffered; a write error can surface in a later call or at termination.
  if (e->buffer_length + length > sizeof(e->buffer) && flushBuffer(e) != kOk)
    return kFailed;
  // Text larger than the whole buffer has already forced the flush above, so writing it directly
  // cannot overtake earlier output.
  if (length > sizeof(e->buffer))
    return writeOut(e, text, length);
  memcpy(e->buffer + e->buffer_length, text, length);
  e->buffer_length += uint32_t(length);
  return kOk;
}

int appendText(gpu_dump_emitter *e, const char *text) { return append(e, text, strlen(text)); }

// The depth must not be negative, as the cast would turn it into a huge length. Callers make sure
// of that through enterContent.
int indent(gpu_dump_emitter *e, int32_t depth) { return append(e, kSpaces, 2 * size_t(depth)); }

bool isArrayLevel(const gpu_dump_emitter *e, int32_t level) {
  return level >= 0 && ((e->array_levels >> level) & 1) != 0;
}

void clearLevel(gpu_dump_emitter *e, int32_t level) {
  // The range check keeps the shift defined for levels outside the nesting.
  if (level >= 0 && level <= GPU_DUMP_MAX_DEPTH)
    e->array_levels &= ~(uint64_t(1) << level);
}

// Enters the document content on the first key. False when the depth stays below 0: the writer then
// writes nothing.
bool enterContent(gpu_dump_emitter *e, const char *key) {
  // A first key moves the depth from -1 to 0. Without a key it stays at -1, and a scalar then
  // returns kOk having written nothing.
  if (e->depth == -1 && key != nullptr)
    e->depth = 0;
  return e->depth >= 0;
}

// Indentation, then "-" inside an array level or the key and ":"; nothing more without either.
int keyPrefix(gpu_dump_emitter *e, const char *key) {
  if (indent(e, e->depth) != kOk)
    return kFailed;
  // Inside an array the dash replaces the key, so a key passed for an entry is ignored.
  if (isArrayLevel(e, e->depth))
    return append(e, "-", 1);
  if (key == nullptr)
    return kOk;
  if (append(e, key, cutils_cstr_len(key, kMaxKeyLength)) != kOk)
    return kFailed;
  return append(e, ":", 1);
}

int scalar(gpu_dump_emitter *e, const char *key, const char *format, ...) CUTILS_FORMAT_ATTR(3, 4);

int scalar(gpu_dump_emitter *e, const char *key, const char *format, ...) {
  if (!hasStream(e))
    return kFailed;
  if (!enterContent(e, key))
    return kOk;
  if (keyPrefix(e, key) != kOk)
    return kFailed;
  char piece[kScalarPieceSize];
  va_list args;
  va_start(args, format);
  int32_t length = cutils_cstr_vsnprintf(piece, sizeof(piece), format, args);
  va_end(args);
  // A length equal to the buffer size already means truncation, because the terminator needs one
  // byte.
  if (length < 0 || size_t(length) >= sizeof(piece))
    return kFailed;
  return append(e, piece, size_t(length));
}

// The key line (nothing outside the content), then the type name one level deeper with its anchor.
int startObject(gpu_dump_emitter *e, const char *key, const char *type_name, const void *address) {
  // For key "a" and type "T" at depth -1 this writes "a:" at column 0, "T:" at column 2, and
  // leaves depth 2, so members start at column 4. With a null key there is no key line: "T:" lands
  // at column 0 and the members at column 2.
  if (enterContent(e, key) && (keyPrefix(e, key) != kOk || append(e, "\n", 1) != kOk))
    return kFailed;
  ++e->depth;
  // A bit left set on this level would make keyPrefix print a dash instead of the type name.
  clearLevel(e, e->depth);
  if (keyPrefix(e, type_name) != kOk)
    return kFailed;
  ++e->depth;
  clearLevel(e, e->depth);
  if (address != nullptr) {
    // sizeof counts the terminator, so 8-byte pointers give 5 + 16 = 21 bytes: the prefix, sixteen
    // digits and the terminator.
    char anchor[sizeof(" &0x") + 2 * sizeof(void *)];
    int32_t length = cutils_cstr_snprintf(anchor, sizeof(anchor), " &%p", address);
    if (length < 0 || size_t(length) >= sizeof(anchor) || append(e, anchor, size_t(length)) != kOk)
      return kFailed;
  }
  return append(e, "\n", 1);
}

}  // namespace

extern "C" int gpu_dump_emitter_init(gpu_dump_emitter *emitter, const char *file_name) {
  if (emitter == nullptr)
    return kFailed;
  *emitter = gpu_dump_emitter{};
  // Set before the remaining checks, so a failed init leaves a null stream, which
  // gpu_dump_emitter_term accepts as nothing to close.
  emitter->depth = -1;
  if (file_name == nullptr)
    return kFailed;
  // The emitter owns this heap cell as well as the file in it; gpu_dump_emitter_term closes the
  // one and deletes the other.
  FILE **cell = new (std::nothrow) FILE *(nullptr);
  if (cell == nullptr)
    return kFailed;
  if (stdlib_file_open(cell, STDLIB_FILE_DIR_CWD, file_name, STDLIB_FILE_MODE_WRITE) != 0) {
    delete cell;
    return kFailed;
  }
  emitter->stream = cell;
  return kOk;
}

extern "C" int gpu_dump_emitter_init_stdout(gpu_dump_emitter *emitter) {
  if (emitter == nullptr)
    return kFailed;
  *emitter = gpu_dump_emitter{};
  emitter->depth = -1;
  emitter->stream = stdoutHolder();
  return kOk;
}

extern "C" int gpu_dump_emitter_term(gpu_dump_emitter *emitter) {
  // A null stream counts as success, which makes a second termination harmless.
  if (emitter == nullptr || emitter->stream == nullptr)
    return emitter == nullptr ? kFailed : kOk;
  // A failure here is kept in the status while the cleanup below still runs to the end.
  int status = hasStream(emitter) ? flushBuffer(emitter) : kOk;
  if (emitter->stream == stdoutHolder()) {
    // Standard output is flushed but not closed, and its static holder must not be deleted.
    if (fflush(stdout) != 0)
      status = kFailed;
  } else {
    if (*emitter->stream != nullptr && fclose(*emitter->stream) != 0)
      status = kFailed;
    delete emitter->stream;
  }
  emitter->stream = nullptr;
  emitter->buffer_length = 0;
  return status;
}

extern "C" int gpu_dump_start_document(gpu_dump_emitter *emitter) {
  if (!hasStream(emitter))
    return kFailed;
  return appendText(emitter, "---\n");
}

extern "C" int gpu_dump_end_document(gpu_dump_emitter *emitter) {
  if (!hasStream(emitter))
    return kFailed;
  // Resets the nesting even if objects or arrays are still open, so the next document starts
  // outside the content.
  emitter->depth = -1;
  emitter->array_levels = 0;
  return appendText(emitter, "...\n");
}

extern "C" int gpu_dump_s32(gpu_dump_emitter *emitter, const char *key, int32_t value) {
  return scalar(emitter, key, " %ld\n", long(value));
}

extern "C" int gpu_dump_u32(gpu_dump_emitter *emitter, const char *key, uint32_t value) {
  return scalar(emitter, key, " %lu\n", static_cast<unsigned long>(value));
}

extern "C" int gpu_dump_s64(gpu_dump_emitter *emitter, const char *key, int64_t value) {
  return scalar(emitter, key, " %lld\n", static_cast<long long>(value));
}

extern "C" int gpu_dump_u64(gpu_dump_emitter *emitter, const char *key, uint64_t value) {
  return scalar(emitter, key, " %llu\n", static_cast<unsigned long long>(value));
}

extern "C" int gpu_dump_f64(gpu_dump_emitter *emitter, const char *key, double value) {
  return scalar(emitter, key, " %f\n", value);
}

extern "C" int gpu_dump_bitset(gpu_dump_emitter *emitter, const char *key, uint64_t value, uint32_t width_bits) {
  auto v = static_cast<unsigned long long>(value);
  // The width sets only the minimum number of digits and does not cut the value: 0x1ff with width
  // 8 still prints 0x1ff, while 0xabc with width 12 prints 0x0abc.
  if (width_bits <= 8)
    return scalar(emitter, key, " 0x%02llx\n", v);
  if (width_bits <= 16)
    return scalar(emitter, key, " 0x%04llx\n", v);
  if (width_bits <= 32)
    return scalar(emitter, key, " 0x%08llx\n", v);
  return scalar(emitter, key, " 0x%016llx\n", v);
}

extern "C" int gpu_dump_bool(gpu_dump_emitter *emitter, const char *key, bool value) {
  return scalar(emitter, key, " %s\n", value ? "TRUE" : "FALSE");
}

extern "C" int gpu_dump_address(gpu_dump_emitter *emitter, const char *key, const void *address) {
  return scalar(emitter, key, " %p\n", address);
}

extern "C" int gpu_dump_reference_ptr(gpu_dump_emitter *emitter, const char *key, const void *address) {
  if (address == nullptr)
    return scalar(emitter, key, " NULL\n");
  // Uses the same %p form as the anchor in startObject, so the alias matches the object written
  // with that address.
  return scalar(emitter, key, " *%p\n", address);
}

extern "C" int gpu_dump_str(gpu_dump_emitter *emitter, const char *key, const char *text, uint32_t max_length) {
  if (!hasStream(emitter) || text == nullptr)
    return kFailed;
  if (!enterContent(emitter, key))
    return kOk;
  // The text is appended directly instead of through scalar, so its length is not bound by
  // kScalarPieceSize.
  if (keyPrefix(emitter, key) != kOk || append(emitter, " ", 1) != kOk ||
      append(emitter, text, cutils_cstr_len(text, max_length)) != kOk)
    return kFailed;
  return append(emitter, "\n", 1);
}

extern "C" int gpu_dump_raw_data(gpu_dump_emitter *emitter, const char *key, const void *bytes, uint32_t length) {
  // Null bytes are accepted with length 0, which writes only the key line with its block marker.
  if (!hasStream(emitter) || (bytes == nullptr && length != 0))
    return kFailed;
  if (!enterContent(emitter, key))
    return kOk;
  if (keyPrefix(emitter, key) != kOk || appendText(emitter, " |-\n") != kOk)
    return kFailed;
  static const char kHex[] = "0123456789abcdef";
  const auto *data = static_cast<const uint8_t *>(bytes);
  for (uint32_t start = 0; start < length; start += kRawBytesPerLine) {
    // The last line takes the remainder: 20 bytes give one line of 16 and one of 4.
    uint32_t count = length - start < kRawBytesPerLine ? length - start : kRawBytesPerLine;
    char line[3 * kRawBytesPerLine];  // two digits and a space or the newline per byte
    size_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
      line[n++] = kHex[data[start + i] >> 4];
      line[n++] = kHex[data[start + i] & 0xf];
      line[n++] = i + 1 < count ? ' ' : '\n';
    }
    // The block sits one level below its key, which is why kSpaces covers one level more than
    // GPU_DUMP_MAX_DEPTH.
    if (indent(emitter, emitter->depth + 1) != kOk || append(emitter, line, n) != kOk)
      return kFailed;
  }
  return kOk;
}

extern "C" int gpu_dump_start_object(gpu_dump_emitter *emitter, const char *key, const char *type_name,
                                     const void *address) {
  // An object opened at GPU_DUMP_MAX_DEPTH - 2 is still accepted and puts its members exactly at
  // the maximum.
  if (!hasStream(emitter) || emitter->depth > kObjectDepthLimit)
    return kFailed;
  int32_t start_depth = emitter->depth;
  if (startObject(emitter, key, type_name, address) == kOk)
    return kOk;
  // Undoes the nesting of a half-written object, so the caller must not end it. Text already
  // appended stays in the output.
  emitter->depth = start_depth;
  return kFailed;
}

extern "C" int gpu_dump_end_object(gpu_dump_emitter *emitter) {
  // An object takes two levels, so its members are at depth 1 or deeper. Depth 1 belongs to an
  // object without a key at the top, and ending it returns to -1.
  if (!hasStream(emitter) || emitter->depth < 1)
    return kFailed;
  clearLevel(emitter, emitter->depth);
  clearLevel(emitter, emitter->depth - 1);
  emitter->depth -= 2;
  return kOk;
}

extern "C" int gpu_dump_start_array(gpu_dump_emitter *emitter, const char *key) {
  if (!hasStream(emitter) || emitter->depth >= GPU_DUMP_MAX_DEPTH)
    return kFailed;
  // With a null key outside the content no key line is written, and the entries become dashes at
  // column 0.
  if (enterContent(emitter, key) && (keyPrefix(emitter, key) != kOk || append(emitter, "\n", 1) != kOk))
    return kFailed;
  ++emitter->depth;
  emitter->array_levels |= uint64_t(1) << emitter->depth;
  return kOk;
}

extern "C" int gpu_dump_end_array(gpu_dump_emitter *emitter) {
  if (!hasStream(emitter) || emitter->depth < 0)
    return kFailed;
  // Otherwise the next container to reach this level could inherit the mark and lose its keys to
  // dashes.
  clearLevel(emitter, emitter->depth);
  --emitter->depth;
  return kOk;
}

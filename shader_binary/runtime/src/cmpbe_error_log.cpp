// The diagnostics log: message heads from source positions, counting, and a text that only ever grows.

#include "cmpbe_error_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifndef CMPBE_SUPPORT_ADDRESS
#error "CMPBE_SUPPORT_ADDRESS names where internal compiler errors are reported; it is a build setting"
#endif

namespace {

// Collects compiler messages as one text in a pool buffer and counts them by severity. Init joins
// the source strings into one buffer, so that a position is a single offset, which
// cmpbe_error_log_position turns into a string number and line with the help of the recorded line
// directives. The error and warning functions pass through writeMessage, which counts first and
// then appends. Once out_of_memory is set the text stops growing while the counts go on, and the
// size and text getters add a closing line for it.
const uint32_t kInitialCapacity = 128;

// Indexed by the kind's numeric value, so the order must follow the enumeration. Several kinds
// share a name, so a printed code does not identify the kind.
const char *const kDiagKindNames[CMPBE_DIAG_KIND_COUNT] = {
    /*   0 */ "????", "Warning", "", "P0001", "P0002", "P0003", "P0004", "P0005",
    /*   8 */ "P0006", "P0007", "P0008", "P0009", "L0001", "L0002", "L0003", "L0004",
    /*  16 */ "L0005", "L0006", "S0001", "S0002", "S0003", "S0004", "S0005", "S0006",
    /*  24 */ "S0007", "S0008", "S0009", "S0010", "S0011", "S0012", "S0013", "S0014",
    /*  32 */ "S0015", "S0016", "S0017", "S0018", "S0019", "S0020", "S0021", "S0022",
    /*  40 */ "S0023", "S0024", "S0025", "S0026", "S0027", "S0028", "S0029", "S0030",
    /*  48 */ "S0031", "S0032", "S0033", "S0034", "S0035", "S0037", "S0038", "S0039",
    /*  56 */ "S0040", "S0041", "S0042", "S0043", "S0044", "S0045", "S0046", "S0047",
    /*  64 */ "S0048", "S0049", "S0050", "S0051", "S0052", "S0053", "S0054", "S0055",
    /*  72 */ "S0056", "S0057", "S0058", "S0059", "S0060", "L0001", "L0002", "L0003",
    /*  80 */ "L0004", "L0005", "L0006", "L0003", "L0004", "L0006", "L0007", "L0008",
    /*  88 */ "L0009", "F0001", "F0002", "F0003", "F0004", "S0001", "S0001", "S0001",
    /*  96 */ "S0001", "S0001", "S0001", "S0001", "S0001", "S0001", "S0001", "S0001",
    /* 104 */ "S0001", "S0001", "L0099", "L0099", "M0001",};

const char kInternalErrorNote[] = "            Please contact " CMPBE_SUPPORT_ADDRESS " with the shader causing\n"
                                  "            the problem, along with this error message.\n";

// With a five-character kind name this makes 27 characters, or 28 with the NUL, the figure used by
// cmpbe_error_log_text_size.
const char kOutOfMemoryLine[] = "0:1: %s: Out of memory.\n";

// Appends one formatted text, doubling the buffer as often as the text needs (a message longer than twice the
// capacity must not leave the length past the buffer). 0 when the buffer cannot grow.
int appendv(cmpbe_error_log &log, const char *format, va_list args) {
  for (;;) {
    va_list copy;
    // vsnprintf uses up the list it is given, and a retry after growth needs the arguments again.
    va_copy(copy, args);
    int written = std::vsnprintf(log.text + log.length, log.capacity - log.length, format, copy);
    va_end(copy);
    if (written < 0) // an encoding error: nothing is appended
      return 1;
    // written leaves out the NUL, so the comparison must be strict. With capacity 128 and length
    // 100, a 28-character text does not fit and the buffer grows to 256.
    if ((uint32_t)written < log.capacity - log.length) {
      log.length += (uint32_t)written;
      return 1;
    }
    // Doubling in 64 bits keeps the size from wrapping before it is checked against the 32-bit
    // limit.
    uint64_t capacity = (uint64_t)log.capacity * 2;
    char *text = capacity <= UINT32_MAX ? static_cast<char *>(cmpbe_mempool_alloc(log.pool, capacity)) : nullptr;
    if (!text)
      return 0;
    std::memcpy(text, log.text, log.capacity);
    log.text = text; // the old buffer stays in the pool
    log.capacity = (uint32_t)capacity;
  }
}

int append(cmpbe_error_log &log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int append(cmpbe_error_log &log, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int ok = appendv(log, format, args);
  va_end(args);
  return ok;
}

enum class Count { Internal, Error, Warning };

// Writes "string:line: kind: ", then the formatted text. A warning whose kind is not the plain
// warning kind gets the word added, as in "0:3: L0001: Warning: ". Returns 0 when the text was not
// stored, though the message is still counted.
int writeMessage(cmpbe_error_log &log, cmpbe_diag_kind kind, uint32_t position, Count count, const char *format,
                 va_list args) {
  int32_t string = 0, line = 0;
  cmpbe_error_log_position(&log, position, &string, &line);
  switch (count) {
  case Count::Internal:
    ++log.internal_errors;
    break;
  case Count::Error:
    ++log.errors;
    break;
  case Count::Warning:
    ++log.warnings;
    break;
  }
  // This check comes after the counting, so the totals stay right for messages that leave no text.
  if (log.out_of_memory)
    return 0;
  // The pieces are appended one by one and the chain stops at the first failure; start marks where
  // to cut back to.
  uint32_t start = log.length;
  bool ok = append(log, "%d:%d: %s: ", string, line, cmpbe_diag_kind_name(kind)) &&
            (count != Count::Warning || kind == CMPBE_DIAG_KIND_WARNING ||
             append(log, "%s: ", cmpbe_diag_kind_name(CMPBE_DIAG_KIND_WARNING))) &&
            appendv(log, format, args) &&
            (kind != CMPBE_DIAG_KIND_INTERNAL_ERROR || append(log, "%s", kInternalErrorNote));
  if (!ok) {
    // log.text may by now be a larger buffer than at the start, but the earlier text was copied
    // along, so start is still valid in it.
    log.length = start; // the partial message goes
    log.text[start] = '\0';
    log.out_of_memory = 1;
    return 0;
  }
  return 1;
}

} // namespace

extern "C" {

const char *cmpbe_diag_kind_name(cmpbe_diag_kind kind) {
  return kind < CMPBE_DIAG_KIND_COUNT ? kDiagKindNames[kind] : "<unknown>";
}

// Returns 0 when the joined sources exceed 32 bits or an allocation fails. The lengths are
// explicit, so the sources need no terminating NUL, and a source of length 0 is never read.
int cmpbe_error_log_init(cmpbe_error_log *log, cmpbe_mempool *pool, const char *const *sources,
                         const uint32_t *lengths, uint32_t count) {
  std::memset(log, 0, sizeof *log);
  log->pool = pool;
  log->capacity = kInitialCapacity;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i)
    total += lengths[i];
  if (total > UINT32_MAX)
    return 0;
  log->source_length = (uint32_t)total;
  log->string_count = count;
  log->text = static_cast<char *>(cmpbe_mempool_alloc(pool, kInitialCapacity));
  // At least one byte is requested, so empty input does not ask the pool for a block of size 0.
  log->source = static_cast<char *>(cmpbe_mempool_alloc(pool, total ? total : 1));
  log->string_lengths = static_cast<uint32_t *>(cmpbe_mempool_alloc(pool, sizeof(uint32_t) * (count ? count : 1)));
  if (!log->text || !log->source || !log->string_lengths)
    return 0;
  char *at = log->source;
  for (uint32_t i = 0; i < count; ++i) {
    if (lengths[i])
      std::memcpy(at, sources[i], lengths[i]);
    at += lengths[i];
    log->string_lengths[i] = lengths[i];
  }
  return 1;
}

void cmpbe_error_log_position(const cmpbe_error_log *log, uint32_t position, int32_t *string_out,
                              int32_t *line_out) {
  int32_t string = 0, line = 1;
  const cmpbe_line_directive *directive = log->line_directives;
  uint32_t index = 0;
  bool lastWasLineEnd = false;
  for (uint32_t s = 0; s < log->string_count; ++s) {
    if (index >= position) {
      line = 1;
      break;
    }
    uint32_t end = index + log->string_lengths[s];
    if (end > index) {
      line = 1;
      while (index < end) {
        // Directives take effect before the character at their position is read, and the last one
        // reached wins. The loop stops at the first directive still ahead, so the list has to be
        // in ascending order of position.
        for (; directive && directive->position <= index;
             directive = reinterpret_cast<const cmpbe_line_directive *>(directive->node.next)) {
          string = (int32_t)directive->string_number;
          line = (int32_t)directive->line;
        }
        char c = log->source[index++];
        lastWasLineEnd = c == '\r' || c == '\n';
        if (lastWasLineEnd) {
          ++line;
          // "\r\n" and "\n\r" count as one line end. The second character is skipped only when it
          // lies before position.
          char other = c == '\r' ? '\n' : '\r';
          if (index < position && index < log->source_length && log->source[index] == other)
            ++index;
        }
        if (index >= position)
          goto done;
      }
    }
    // The last string's number is kept when the walk runs off the end.
    if (s + 1 < log->string_count)
      ++string;
  }
done:
  if (lastWasLineEnd)
    --line;
  // A directive's string number is stored unsigned and may turn negative when converted back; it
  // is then reported as 0.
  if (string_out)
    *string_out = string < 0 ? 0 : string;
  if (line_out)
    *line_out = line;
}

int cmpbe_error_log_add_line_directive(cmpbe_error_log *log, uint32_t position, const int32_t *string_number,
                                       const int32_t *line) {
  auto *directive = static_cast<cmpbe_line_directive *>(cmpbe_mempool_alloc(log->pool, sizeof(cmpbe_line_directive)));
  if (!directive)
    return 0;
  int32_t atString = 0, atLine = 0;
  // Runs before the new directive is linked, so the lookup sees only the earlier ones.
  cmpbe_error_log_position(log, position, &atString, &atLine);
  directive->node.next = nullptr;
  directive->position = position;
  directive->string_number = (uint32_t)(string_number ? *string_number : atString);
  directive->line = (uint32_t)(line ? *line : atLine);
  // Appending at the tail keeps the order of the calls, so callers must add directives by
  // ascending position for the lookup to work.
  cmpbe_line_directive **tail = &log->line_directives;
  while (*tail)
    tail = reinterpret_cast<cmpbe_line_directive **>(&(*tail)->node.next);
  *tail = directive;
  return 1;
}

// A null log drops the message and returns 1. An internal-error kind goes to its own counter,
// which cmpbe_error_log_error_count adds in.
int cmpbe_error_log_error(cmpbe_error_log *log, cmpbe_diag_kind kind, uint32_t position, const char *format, ...) {
  if (!log)
    return 1;
  va_list args;
  va_start(args, format);
  int ok = writeMessage(*log, kind, position, kind == CMPBE_DIAG_KIND_INTERNAL_ERROR ? Count::Internal : Count::Error,
                        format, args);
  va_end(args);
  return ok;
}

int cmpbe_error_log_warning(cmpbe_error_log *log, cmpbe_diag_kind kind, uint32_t position, const char *format, ...) {
  if (!log)
    return 1;
  va_list args;
  va_start(args, format);
  int ok = writeMessage(*log, kind, position, Count::Warning, format, args);
  va_end(args);
  return ok;
}

// Takes the position from item; unlike cmpbe_error_log_error it has no null check, so log and item
// must both be valid.
int cmpbe_error_log_error_at(cmpbe_error_log *log, cmpbe_diag_kind kind, const cmpbe_diag_item *item,
                             const char *format, ...) {
  va_list args;
  va_start(args, format);
  int ok = writeMessage(*log, kind, item->position, Count::Error, format, args);
  va_end(args);
  return ok;
}

int cmpbe_error_log_warning_at(cmpbe_error_log *log, cmpbe_diag_kind kind, const cmpbe_diag_item *item,
                               const char *format, ...) {
  va_list args;
  va_start(args, format);
  int ok = writeMessage(*log, kind, item->position, Count::Warning, format, args);
  va_end(args);
  return ok;
}

void cmpbe_error_log_set_out_of_memory(cmpbe_error_log *log) { log->out_of_memory = 1; }

// Running out of memory counts as one more error, so a compile with no other message still reports
// a failure.
uint32_t cmpbe_error_log_error_count(const cmpbe_error_log *log) {
  return log->internal_errors + log->errors + (log->out_of_memory ? 1 : 0);
}

uint32_t cmpbe_error_log_warning_count(const cmpbe_error_log *log) { return log->warnings; }

// The size includes the terminating NUL: for a length of 40 it is 41, or 68 when the out-of-memory
// line follows.
uint32_t cmpbe_error_log_text_size(const cmpbe_error_log *log) {
  return log->length + (log->out_of_memory ? 28 : 1);
}

// buffer_size must be at least 1, since buffer_size - 1 would wrap at 0. A short buffer gets a cut
// but terminated text. The result counts the log text alone, without the NUL or the out-of-memory
// line.
uint32_t cmpbe_error_log_get_text(const cmpbe_error_log *log, char *buffer, uint32_t buffer_size) {
  uint32_t copied = log->length < buffer_size - 1 ? log->length : buffer_size - 1;
  if (copied)
    std::memcpy(buffer, log->text, copied);
  buffer[copied] = '\0';
  if (log->out_of_memory)
    std::snprintf(buffer + copied, buffer_size - copied, kOutOfMemoryLine,
                  cmpbe_diag_kind_name(CMPBE_DIAG_KIND_OUT_OF_MEMORY));
  return copied;
}

} // extern "C"

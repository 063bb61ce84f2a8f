// The YAML writer: exact text of every writer, nesting and its limit, the write buffer against a stream
// that records (or refuses) each write, files, standard output, and dumps read back by a YAML parser.
#include "gpu_dump.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An emitter on a stream that keeps what is written and the size of every write that reaches it; after
// `accept` bytes the stream takes nothing more. The stream is unbuffered, so each fwrite of the emitter
// is one write here. Like a file, the stream belongs to the emitter, which closes it at its term.
struct RecordingEmitter {
  // The stream keeps this object's address as its cookie, so the object must stay where it was
  // built.
  explicit RecordingEmitter(size_t accept = SIZE_MAX) : accept(accept) {
    cookie_io_functions_t io{};
    io.write = [](void *cookie, const char *bytes, size_t size) -> ssize_t {
      auto *self = static_cast<RecordingEmitter *>(cookie);
      // The inner min keeps the subtraction from wrapping once the limit is reached. With accept
      // 50, a first write of 100 bytes keeps 50 and returns 50, a short write; the next one finds
      // no room and returns 0.
      size_t n = std::min(size, self->accept - std::min(self->accept, self->text.size()));
      self->text.append(bytes, n);
      // The size asked for, not the size taken, so the list shows what the emitter tried to write
      // even when the stream refuses.
      self->writes.push_back(size);
      return ssize_t(n);
    };
    FILE *file = fopencookie(this, "w", io);
    setvbuf(file, nullptr, _IONBF, 0);
    e.stream = new FILE *(file);
    // Depth -1 means outside the content, the state the init functions leave; the zero from e{}
    // would mean that the content has already begun.
    e.depth = -1;
  }
  // Runs before the members are destroyed, so bytes still buffered can be appended to text. After
  // an earlier term in the test it does nothing.
  ~RecordingEmitter() { gpu_dump_emitter_term(&e); }
  // A copy would share the stream, whose cookie points at the original, and both would end it.
  RecordingEmitter(const RecordingEmitter &) = delete;
  RecordingEmitter &operator=(const RecordingEmitter &) = delete;

  gpu_dump_emitter e{};
  size_t accept;
  std::string text;
  std::vector<size_t> writes;
};

// The text an emitter writes for `body`, after its buffer is written out.
std::string dumped(const std::function<void(gpu_dump_emitter *)> &body) {
  RecordingEmitter recording;
  body(&recording.e);
  // Needed before the text is read, since short dumps sit wholly in the emitter's buffer until
  // then.
  EXPECT_EQ(gpu_dump_emitter_term(&recording.e), 0);
  return recording.text;
}

// Printed but not read through, so a made-up value works and keeps the expected text the same in
// each run.
const void *const kAddress = reinterpret_cast<const void *>(uintptr_t(0x7f0012345678));

TEST(GpuDump, DocumentWithOneObject) {
  std::string text = dumped([](gpu_dump_emitter *e) {
    EXPECT_EQ(gpu_dump_start_document(e), 0);
    // An object takes two levels: the key at depth 0, the type with its anchor at depth 1, and the
    // fields at depth 2, indented by four spaces.
    EXPECT_EQ(gpu_dump_start_object(e, "job", "compute_job", kAddress), 0);
    EXPECT_EQ(gpu_dump_u32(e, "size", 48), 0);
    EXPECT_EQ(gpu_dump_end_object(e), 0);
    EXPECT_EQ(gpu_dump_end_document(e), 0);
  });
  EXPECT_EQ(text, "---\n"
                  "job:\n"
                  "  compute_job: &0x7f0012345678\n"
                  "    size: 48\n"
                  "...\n");
}

TEST(GpuDump, ScalarForms) {
  using Writer = std::function<int(gpu_dump_emitter *)>;
  struct Case {
    Writer write;
    const char *line;
  };
  std::string long_text(300, 'x');
  // Each writer starts outside the content, so its key lands at depth 0 without indentation.
  // Bitset widths round up to 8, 16, 32 or 64 bits: width 9 gives four digits and width 17 gives
  // eight, while width 0 still gives two. The number given to the string writer is an upper limit:
  // "texture" with 4 gives "text", while "tex" with 40 stops at its terminator.
  const Case cases[] = {
      {[](auto e) { return gpu_dump_s32(e, "k", INT32_MIN); }, "k: -2147483648\n"},
      {[](auto e) { return gpu_dump_s32(e, "k", -1); }, "k: -1\n"},
      {[](auto e) { return gpu_dump_u32(e, "k", UINT32_MAX); }, "k: 4294967295\n"},
      {[](auto e) { return gpu_dump_s64(e, "k", INT64_MIN); }, "k: -9223372036854775808\n"},
      {[](auto e) { return gpu_dump_u64(e, "k", UINT64_MAX); }, "k: 18446744073709551615\n"},
      {[](auto e) { return gpu_dump_f64(e, "k", 1.5); }, "k: 1.500000\n"},
      {[](auto e) { return gpu_dump_f64(e, "k", -0.0000004); }, "k: -0.000000\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0x5, 0); }, "k: 0x05\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0xa5, 8); }, "k: 0xa5\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0xa5, 9); }, "k: 0x00a5\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0xbeef, 16); }, "k: 0xbeef\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0xbeef, 17); }, "k: 0x0000beef\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0xdeadbeef, 32); }, "k: 0xdeadbeef\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0xdeadbeef, 33); }, "k: 0x00000000deadbeef\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0x123456789abcdef0, 64); }, "k: 0x123456789abcdef0\n"},
      {[](auto e) { return gpu_dump_bitset(e, "k", 0x1ff, 8); }, "k: 0x1ff\n"},  // never cut to the width
      {[](auto e) { return gpu_dump_bool(e, "k", true); }, "k: TRUE\n"},
      {[](auto e) { return gpu_dump_bool(e, "k", false); }, "k: FALSE\n"},
      {[](auto e) { return gpu_dump_address(e, "k", kAddress); }, "k: 0x7f0012345678\n"},
      {[](auto e) { return gpu_dump_reference_ptr(e, "k", kAddress); }, "k: *0x7f0012345678\n"},
      {[](auto e) { return gpu_dump_reference_ptr(e, "k", nullptr); }, "k: NULL\n"},
      {[](auto e) { return gpu_dump_str(e, "k", "texture", 4); }, "k: text\n"},
      {[](auto e) { return gpu_dump_str(e, "k", "tex", 40); }, "k: tex\n"},
      {[](auto e) { return gpu_dump_str(e, "k", "tex", 0); }, "k: \n"},
  };
  for (const Case &c : cases) {
    // Starts at a value that is not success, so the check depends on the writer's own result.
    int status = -1;
    std::string text = dumped([&](gpu_dump_emitter *e) { status = c.write(e); });
    EXPECT_EQ(status, 0) << c.line;
    EXPECT_EQ(text, c.line);
  }
  // The limit of 1000 lies beyond the 300 characters, and the text is longer than the 124-byte
  // buffer, so it must arrive whole by another way than the buffer alone.
  std::string cut = dumped([&](gpu_dump_emitter *e) { gpu_dump_str(e, "k", long_text.c_str(), 1000); });
  EXPECT_EQ(cut, "k: " + long_text + "\n");
}

TEST(GpuDump, KeyPrefixRules) {
  // Longer than the 256 characters that count, so the expected line has 256 of them and the other
  // 44 are dropped.
  std::string long_key(300, 'q');
  struct Case {
    const char *name;
    std::function<void(gpu_dump_emitter *)> body;
    std::string text;
  };
  const Case cases[] = {
      {"no key outside the content writes nothing",
       [](auto e) {
         // The call succeeds although its value is dropped: without a key there is no way into the
         // content, and the depth stays at -1.
         EXPECT_EQ(gpu_dump_u32(e, nullptr, 1), 0);
         EXPECT_EQ(e->depth, -1);
       },
       ""},
      {"a key enters the content at depth 0",
       [](auto e) {
         gpu_dump_u32(e, "a", 1);
         EXPECT_EQ(e->depth, 0);
       },
       "a: 1\n"},
      {"keys are measured up to 256 characters", [&](auto e) { gpu_dump_u32(e, long_key.c_str(), 7); },
       std::string(256, 'q') + ": 7\n"},
      {"array elements start with a dash and drop their keys",
       [](auto e) {
         gpu_dump_start_array(e, "list");
         // An element's key is accepted and ignored, so a caller can use the same code for a field
         // and for an array element.
         gpu_dump_u32(e, "ignored", 1);
         gpu_dump_u32(e, nullptr, 2);
         gpu_dump_end_array(e);
         gpu_dump_u32(e, "after", 3);
       },
       "list:\n  - 1\n  - 2\nafter: 3\n"},
      {"a key-less object outside the content starts at depth 0",
       [](auto e) {
         // From -1 the two levels of an object put the type at depth 0 and the fields at depth 1;
         // ending it takes both back, to -1.
         gpu_dump_start_object(e, nullptr, "node", kAddress);
         gpu_dump_bool(e, "leaf", true);
         gpu_dump_end_object(e);
         EXPECT_EQ(e->depth, -1);
       },
       "node: &0x7f0012345678\n  leaf: TRUE\n"},
      {"objects in arrays and without an address",
       [](auto e) {
         gpu_dump_start_array(e, "items");
         // The dash stands at depth 1, the type at depth 2 and the fields at depth 3, which gives
         // two, four and six spaces.
         gpu_dump_start_object(e, nullptr, "item", nullptr);
         gpu_dump_s32(e, "v", -4);
         gpu_dump_start_array(e, "inner");
         gpu_dump_s32(e, nullptr, 5);
         gpu_dump_end_array(e);
         gpu_dump_end_object(e);
         gpu_dump_end_array(e);
       },
       "items:\n  -\n    item:\n      v: -4\n      inner:\n        - 5\n"},
      {"ending a document leaves the content and its arrays",
       [](auto e) {
         gpu_dump_start_document(e);
         gpu_dump_start_array(e, "open");
         gpu_dump_end_document(e);
         EXPECT_EQ(e->depth, -1);
         // A leftover array mark would make the next document's first field an element, written as
         // "- 9" instead of "next: 9".
         EXPECT_EQ(e->array_levels, 0u);
         gpu_dump_start_document(e);
         gpu_dump_u32(e, "next", 9);
       },
       "---\nopen:\n...\n---\nnext: 9\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dumped(c.body), c.text) << c.name;
}

TEST(GpuDump, RawDataBlocks) {
  uint8_t bytes[20];
  // Multiples of 17 repeat a hex digit, from 00 to ff, for the first 16 bytes. The cast then wraps
  // them: 16 * 17 is 272, which leaves 0x10, so the second line differs from the first.
  for (unsigned i = 0; i < sizeof(bytes); ++i)
    bytes[i] = uint8_t(i * 17);
  struct Case {
    const char *name;
    std::function<void(gpu_dump_emitter *)> body;
    const char *text;
  };
  const Case cases[] = {
      {"20 bytes give a line of 16 and one of 4", [&](auto e) { EXPECT_EQ(gpu_dump_raw_data(e, "raw", bytes, 20), 0); },
       "raw: |-\n"
       "  00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\n"
       "  10 21 32 43\n"},
      {"16 bytes fill one line", [&](auto e) { gpu_dump_raw_data(e, "raw", bytes, 16); },
       "raw: |-\n  00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff\n"},
      {"no bytes", [&](auto e) { EXPECT_EQ(gpu_dump_raw_data(e, "raw", nullptr, 0), 0); }, "raw: |-\n"},
      {"inside an object the lines go one level deeper",
       [&](auto e) {
         gpu_dump_start_object(e, "o", "t", nullptr);
         // Starting at byte 17 gives 21 32 43. The key stands at depth 2 and its lines at depth 3,
         // hence six spaces.
         gpu_dump_raw_data(e, "raw", bytes + 17, 3);
         gpu_dump_end_object(e);
       },
       "o:\n  t:\n    raw: |-\n      21 32 43\n"},
      {"as an array element",
       [&](auto e) {
         gpu_dump_start_array(e, "a");
         gpu_dump_raw_data(e, nullptr, bytes + 1, 1);
         gpu_dump_end_array(e);
       },
       "a:\n  - |-\n    11\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dumped(c.body), c.text) << c.name;
}

// Opens `levels` nested array levels from outside the content: the depth is then levels - 1.
void nestArrays(gpu_dump_emitter *e, int levels) {
  // An ASSERT leaves just this helper, not the test that called it, so the caller has to check the
  // depth reached.
  for (int i = 0; i < levels; ++i)
    ASSERT_EQ(gpu_dump_start_array(e, nullptr), 0) << i;
}

TEST(GpuDump, NestingStopsAtTheDeepestLevel) {
  RecordingEmitter stream;
  gpu_dump_emitter &e = stream.e;
  nestArrays(&e, 62);
  ASSERT_EQ(e.depth, 61);

  // An object takes two levels: accepted at depth 61, refused at 62 with nothing written.
  EXPECT_EQ(gpu_dump_start_object(&e, nullptr, "deep", kAddress), 0);
  EXPECT_EQ(e.depth, 63);
  EXPECT_EQ(gpu_dump_u32(&e, "f", 1), 0);
  EXPECT_EQ(gpu_dump_end_object(&e), 0);
  EXPECT_EQ(e.depth, 61);
  ASSERT_EQ(gpu_dump_start_array(&e, nullptr), 0);
  ASSERT_EQ(e.depth, 62);
  // A snapshot for comparing fields. It shares the stream with e, so it must not be written
  // through or ended.
  gpu_dump_emitter before = e;
  // Depth 62 plus two levels would be 64, one past the deepest. The check has to come before any
  // output, or a lone dash would be left in the text.
  EXPECT_EQ(gpu_dump_start_object(&e, nullptr, "too_deep", kAddress), 3);
  EXPECT_EQ(e.depth, 62);
  EXPECT_EQ(e.buffer_length, before.buffer_length);
  EXPECT_EQ(e.array_levels, before.array_levels);

  // An array takes one: accepted at 62, refused at 63.
  EXPECT_EQ(gpu_dump_start_array(&e, nullptr), 0);
  EXPECT_EQ(e.depth, 63);
  // array_levels holds one bit per depth, and depth 63 uses the top bit of the 64. A deeper array
  // would have no bit to mark it.
  EXPECT_EQ(e.array_levels >> 63, 1u);
  EXPECT_EQ(gpu_dump_start_array(&e, nullptr), 3);
  EXPECT_EQ(gpu_dump_start_object(&e, nullptr, "t", nullptr), 3);
  EXPECT_EQ(e.depth, 63);

  // The deepest element: 126 spaces of indentation, written past the buffer.
  EXPECT_EQ(gpu_dump_s32(&e, nullptr, 7), 0);
  // Depth 63 down to -1 takes 64 ends, which must also clear each array's bit.
  for (int i = 0; i < 64; ++i)
    ASSERT_EQ(gpu_dump_end_array(&e), 0) << i;
  EXPECT_EQ(e.depth, -1);
  EXPECT_EQ(e.array_levels, 0u);
  EXPECT_EQ(gpu_dump_emitter_term(&e), 0);
  std::string expected_tail = std::string(126, ' ') + "- 7\n";
  ASSERT_GE(stream.text.size(), expected_tail.size());
  EXPECT_EQ(stream.text.substr(stream.text.size() - expected_tail.size()), expected_tail);
  EXPECT_EQ(stream.text.find("too_deep"), std::string::npos);
  // The accepted object in full: its dash at depth 61, its type at 62 and its field at 63, with
  // two spaces per depth.
  EXPECT_NE(stream.text.find(std::string(122, ' ') + "-\n" + std::string(124, ' ') + "deep: &0x7f0012345678\n" +
                             std::string(126, ' ') + "f: 1\n"),
            std::string::npos);
}

TEST(GpuDump, UnbalancedEndsAreRefused) {
  RecordingEmitter stream;
  gpu_dump_emitter &e = stream.e;
  EXPECT_EQ(gpu_dump_end_array(&e), 3);
  EXPECT_EQ(gpu_dump_end_object(&e), 3);
  EXPECT_EQ(e.depth, -1);
  gpu_dump_u32(&e, "a", 1);  // depth 0
  // Ending an object needs two levels and depth 0 has one above -1, so the call is refused and the
  // depth stays.
  EXPECT_EQ(gpu_dump_end_object(&e), 3);
  EXPECT_EQ(e.depth, 0);
  // Accepted although no array was started: one level is there to leave, and the depth alone
  // decides.
  EXPECT_EQ(gpu_dump_end_array(&e), 0);
  EXPECT_EQ(e.depth, -1);
  EXPECT_EQ(gpu_dump_end_array(&e), 3);
  EXPECT_EQ(e.depth, -1);
}

TEST(GpuDump, BufferIsWrittenWhenFullAndLongPiecesDirectly) {
  RecordingEmitter stream;
  gpu_dump_emitter &e = stream.e;
  // 24 lines of "k: 1\n" fill 120 of the 124 bytes without a write.
  for (int i = 0; i < 24; ++i)
    ASSERT_EQ(gpu_dump_u32(&e, "k", 1), 0);
  EXPECT_TRUE(stream.writes.empty());
  EXPECT_EQ(e.buffer_length, 120u);
  // "k" and ":" still fit; " 2\n" does not, so the full buffer goes out in one write.
  ASSERT_EQ(gpu_dump_u32(&e, "k", 2), 0);
  // The 120 bytes plus "k" and ":" make 122. The next piece has 3 bytes and would make 125, over
  // the 124, so it waits in the emptied buffer.
  EXPECT_EQ(stream.writes, std::vector<size_t>{122});
  EXPECT_EQ(e.buffer_length, 3u);

  // -DBL_MAX takes 317 characters: the buffer goes out, then the piece in a write of its own.
  ASSERT_EQ(gpu_dump_f64(&e, "max", -DBL_MAX), 0);
  char expected_value[400];
  snprintf(expected_value, sizeof(expected_value), " %f\n", -DBL_MAX);
  // 317 characters are the minus sign, 309 digits, the point and 6 decimals; the leading space and
  // the newline make 319.
  ASSERT_EQ(strlen(expected_value), 319u);
  // The 7 bytes are " 2\n" left from the line before plus "max:". They must go out ahead of the
  // long piece to keep the text in order.
  EXPECT_EQ(stream.writes, (std::vector<size_t>{122, 7, 319}));
  EXPECT_EQ(e.buffer_length, 0u);
  EXPECT_EQ(gpu_dump_emitter_term(&e), 0);

  std::string expected;
  for (int i = 0; i < 24; ++i)
    expected += "k: 1\n";
  expected += std::string("k: 2\nmax:") + expected_value;
  EXPECT_EQ(stream.text, expected);
}

TEST(GpuDump, ShortWriteFailsAndEmptiesTheBuffer) {
  struct Case {
    const char *name;
    size_t accept;  // bytes the stream takes before it refuses
    std::function<int(gpu_dump_emitter *)> write;
  };
  // Each case starts with 100 buffered bytes. In the third, the stream takes the 102 bytes of the
  // buffer with "d:" added, then has room for 48 of the 319 in the long piece.
  const Case cases[] = {
      {"flush of the full buffer", 50, [](auto e) { return gpu_dump_str(e, "s", std::string(40, 'y').c_str(), 40); }},
      {"flush before a long piece", 0, [](auto e) { return gpu_dump_f64(e, "d", -DBL_MAX); }},
      {"the long piece itself", 150, [](auto e) { return gpu_dump_f64(e, "d", -DBL_MAX); }},
      {"the write-out at the end", 0, [](auto e) { return gpu_dump_emitter_term(e); }},
  };
  for (const Case &c : cases) {
    RecordingEmitter stream(c.accept);
    gpu_dump_emitter &e = stream.e;
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(gpu_dump_u32(&e, "k", 1), 0) << c.name;  // 100 bytes, still buffered
    EXPECT_EQ(c.write(&e), 3) << c.name;
    // Emptied on failure too, so a later call, such as the term in the destructor, does not send
    // the same bytes again.
    EXPECT_EQ(e.buffer_length, 0u) << c.name;
  }
}

// Everything left to read from a stream.
std::string readAll(FILE *stream) {
  std::string text;
  char chunk[4096];
  size_t n;
  // Reads until nothing comes, without asking for a size, so it works for the pipe in checkYaml as
  // well as for files. A read error ends the loop just like the end of the data.
  while ((n = fread(chunk, 1, sizeof(chunk), stream)) > 0)
    text.append(chunk, n);
  return text;
}

// A file name in the test's working directory, removed at the end.
struct TempName {
  // The process id keeps test processes that run at the same time in one directory from sharing a
  // file.
  std::string name = "gpu_dump_test_" + std::to_string(getpid()) + ".yaml";
  ~TempName() { unlink(name.c_str()); }
  std::string read() const {
    std::string text;
    // A file that can't be opened reads as empty text, which then fails the caller's comparison.
    if (FILE *f = fopen(name.c_str(), "rb")) {
      text = readAll(f);
      fclose(f);
    }
    return text;
  }
};

TEST(GpuDump, FileEmitter) {
  TempName file;
  gpu_dump_emitter e;
  ASSERT_EQ(gpu_dump_emitter_init(&e, file.name.c_str()), 0);
  EXPECT_EQ(e.depth, -1);
  EXPECT_EQ(e.array_levels, 0u);
  EXPECT_EQ(e.buffer_length, 0u);
  gpu_dump_start_document(&e);
  gpu_dump_u64(&e, "value", 5);
  gpu_dump_end_document(&e);
  // Must come before the read, because a document this short is still in the emitter's buffer.
  EXPECT_EQ(gpu_dump_emitter_term(&e), 0);
  EXPECT_EQ(file.read(), "---\nvalue: 5\n...\n");
  EXPECT_EQ(gpu_dump_emitter_term(&e), 0);  // a second term does nothing
}

TEST(GpuDump, RefusedFileNamesLeaveAHarmlessEmitter) {
  // Parent directory steps, a colon, a trailing slash, a backslash, an empty name, a bare slash
  // and a null pointer are each refused.
  const char *const names[] = {"../escape.yaml", "a/../b.yaml", "x:y", "dir/", "a\\b", "", "/", nullptr};
  for (const char *name : names) {
    gpu_dump_emitter e;
    // Garbage in each field, so that a refused init has to set the emitter up itself: the writers
    // must then return 3 and the term 0, with no stray stream pointer followed.
    memset(&e, 0x5a, sizeof(e));
    EXPECT_EQ(gpu_dump_emitter_init(&e, name), 3) << (name ? name : "(null)");
    EXPECT_EQ(gpu_dump_start_document(&e), 3);
    EXPECT_EQ(gpu_dump_u32(&e, "k", 1), 3);
    EXPECT_EQ(gpu_dump_start_object(&e, "k", "t", nullptr), 3);
    EXPECT_EQ(gpu_dump_emitter_term(&e), 0);
  }
  EXPECT_EQ(gpu_dump_emitter_init(nullptr, "x.yaml"), 3);
  EXPECT_EQ(gpu_dump_emitter_init_stdout(nullptr), 3);
}

TEST(GpuDump, MissingArgumentsAreRefused) {
  uint8_t byte = 0;
  // The plain functions and the lambdas all take just an emitter here, so one loop can call each
  // of them with null.
  const std::function<int(gpu_dump_emitter *)> writers[] = {
      gpu_dump_start_document, gpu_dump_end_document, gpu_dump_end_object, gpu_dump_end_array,
      gpu_dump_emitter_term,
      [](auto e) { return gpu_dump_s32(e, "k", 1); },
      [](auto e) { return gpu_dump_u32(e, "k", 1); },
      [](auto e) { return gpu_dump_s64(e, "k", 1); },
      [](auto e) { return gpu_dump_u64(e, "k", 1); },
      [](auto e) { return gpu_dump_f64(e, "k", 1); },
      [](auto e) { return gpu_dump_bitset(e, "k", 1, 8); },
      [](auto e) { return gpu_dump_bool(e, "k", true); },
      [](auto e) { return gpu_dump_address(e, "k", e); },
      [](auto e) { return gpu_dump_reference_ptr(e, "k", e); },
      [](auto e) { return gpu_dump_str(e, "k", "t", 1); },
      [&](auto e) { return gpu_dump_raw_data(e, "k", &byte, 1); },
      [](auto e) { return gpu_dump_start_object(e, "k", "t", e); },
      [](auto e) { return gpu_dump_start_array(e, "k"); },
  };
  for (const auto &write : writers)
    EXPECT_EQ(write(nullptr), 3);

  RecordingEmitter stream;
  gpu_dump_emitter &e = stream.e;
  EXPECT_EQ(gpu_dump_str(&e, "k", nullptr, 4), 3);
  // A null pointer is refused because the length is not zero; with length 0, as in RawDataBlocks,
  // it is accepted.
  EXPECT_EQ(gpu_dump_raw_data(&e, "k", nullptr, 4), 3);
  EXPECT_EQ(gpu_dump_emitter_term(&e), 0);
  // Checked after the term, so it also covers the buffer: the arguments must be tested before the
  // key is written, or "k:" would show up here.
  EXPECT_EQ(stream.text, "");
}

TEST(GpuDump, StandardOutputEmitter) {
  testing::internal::CaptureStdout();
  gpu_dump_emitter e;
  // The results are kept and checked after the capture ends. A failure message printed earlier
  // would land in the captured text, and leaving the test early would leave the capture on.
  int init = gpu_dump_emitter_init_stdout(&e);
  gpu_dump_start_document(&e);
  gpu_dump_bool(&e, "on", true);
  gpu_dump_end_document(&e);
  int term = gpu_dump_emitter_term(&e);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(init, 0);
  EXPECT_EQ(term, 0);
  EXPECT_EQ(out, "---\non: TRUE\n...\n");
  EXPECT_EQ(gpu_dump_emitter_term(&e), 0);  // standard output stays open; nothing more to do
}

// Runs the YAML checker on a dump file; its output, or "" when it could not run.
std::string checkYaml(const std::string &file, const std::string &aliases) {
  // The file name is quoted as one argument, while aliases stays unquoted so that the shell splits
  // it at its spaces into several. Error output joins the pipe and so appears in the failure
  // message.
  std::string command = "python3 '" GPU_DUMP_YAML_CHECK "' '" + file + "' " + aliases + " 2>&1";
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    // Read to the end before pclose: the child could otherwise block on a full pipe or fail when
    // its reader goes away.
    out = readAll(p);
    EXPECT_EQ(pclose(p), 0) << out;
  }
  return out;
}

TEST(GpuDump, DumpsParseAsYaml) {
  struct Node {
    uint32_t value;
    // Filled with 0 to 19 for the first node, enough for a full line of 16 bytes and a short one.
    uint8_t raw[20];
  } first{48, {}}, second{7, {}};
  for (unsigned i = 0; i < sizeof(first.raw); ++i)
    first.raw[i] = uint8_t(i);

  TempName file;
  gpu_dump_emitter e;
  ASSERT_EQ(gpu_dump_emitter_init(&e, file.name.c_str()), 0);
  // Results are joined with |=, so a failure in any call keeps the sum non-zero until the check
  // after the term.
  int status = 0;
  status |= gpu_dump_start_document(&e);
  status |= gpu_dump_start_object(&e, "first", "node", &first);
  status |= gpu_dump_u32(&e, "value", first.value);
  status |= gpu_dump_raw_data(&e, "raw", first.raw, sizeof(first.raw));
  status |= gpu_dump_bitset(&e, "mask", 0x1f, 8);
  status |= gpu_dump_end_object(&e);
  status |= gpu_dump_start_array(&e, "list");
  status |= gpu_dump_s32(&e, nullptr, -1);
  status |= gpu_dump_start_object(&e, nullptr, "node", &second);
  status |= gpu_dump_u32(&e, "value", second.value);
  status |= gpu_dump_bool(&e, "last", true);
  status |= gpu_dump_end_object(&e);
  // The same node is referred to from inside the array and again from the key "ref"; both must
  // resolve to the anchor written with the first object.
  status |= gpu_dump_reference_ptr(&e, nullptr, &first);
  status |= gpu_dump_end_array(&e);
  status |= gpu_dump_reference_ptr(&e, "ref", &first);
  status |= gpu_dump_reference_ptr(&e, "none", nullptr);
  status |= gpu_dump_f64(&e, "ratio", 0.25);
  status |= gpu_dump_str(&e, "name", "plain text", 64);
  status |= gpu_dump_end_document(&e);
  status |= gpu_dump_start_document(&e);
  status |= gpu_dump_u64(&e, "second_document", 2);
  status |= gpu_dump_end_document(&e);
  status |= gpu_dump_emitter_term(&e);
  ASSERT_EQ(status, 0);

  // Each pair names two paths, starting with the document's index, and asks whether they are the
  // same node. The last pair compares two different nodes, so a checker that answered True to
  // everything would fail.
  std::string out = checkYaml(file.name, "0/ref=0/first/node 0/list/2=0/first/node 0/list/1/node=0/first/node");
  // The checker prints keys sorted, not in the order written. The mask 0x1f reads back as 31, NULL
  // as null, and the raw lines as one string without a final newline, which is what "|-" asks for.
  EXPECT_EQ(out,
            "[{\"first\": {\"node\": {\"mask\": 31, \"raw\": \"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\\n"
            "10 11 12 13\", \"value\": 48}}, \"list\": [-1, {\"node\": {\"last\": true, \"value\": 7}}, "
            "{\"mask\": 31, \"raw\": \"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\\n10 11 12 13\", "
            "\"value\": 48}], \"name\": \"plain text\", \"none\": null, \"ratio\": 0.25, \"ref\": {\"mask\": 31, "
            "\"raw\": \"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\\n10 11 12 13\", \"value\": 48}}, "
            "{\"second_document\": 2}]\n"
            "0/ref=0/first/node True\n"
            "0/list/2=0/first/node True\n"
            "0/list/1/node=0/first/node False\n");
}


// Random documents of every writer with plain keys and texts, nested up to the limit and beyond, with
// references to anchors made earlier in the same document.
class RandomDocuments {
public:
  RandomDocuments(gpu_dump_emitter *e, uint32_t seed) : e_(e), rng_(seed) {}

  void document() {
    // A YAML alias reaches only anchors of its own document, so those of the previous one must not
    // be picked again.
    anchors_.clear();
    expectOk(gpu_dump_start_document(e_));
    body(false, 4);
    expectOk(gpu_dump_end_document(e_));
  }

private:
  // Gives 0 to n - 1. n must not be 0: the subtraction would wrap and allow the whole 32-bit
  // range.
  uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

  void expectOk(int status) { EXPECT_EQ(status, 0) << "at depth " << e_->depth; }

  // Keys are unique within the whole document, so no mapping repeats one.
  std::string newKey() { return "k" + std::to_string(next_key_++); }

  std::string plainText() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text;
    // Counting down puts a space wherever i is a multiple of 7. The last character has i = 1, so
    // an uncut text never ends in a space.
    for (uint32_t i = below(300); i > 0; --i)
      text += i % 7 == 0 ? ' ' : kLetters[below(sizeof(kLetters) - 1)];
    return text;
  }

  // Items of one mapping or array; `budget` bounds the nesting below, except for dives to the limit.
  void body(bool in_array, int budget) {
    // From 0 to 5 items, so empty objects and arrays occur as well.
    for (uint32_t items = below(6); items > 0; --items) {
      std::string key = newKey();
      // In a mapping the key is needed. In an array it is left out about half the time, and both
      // forms must give a valid element.
      const char *k = in_array && below(2) ? nullptr : key.c_str();
      uint64_t bits = uint64_t(rng_()) << 32 | rng_();
      // With no budget left the draw stops at 11, which leaves out the cases that nest an object
      // or an array.
      switch (below(budget > 0 ? 14 : 12)) {
      case 0: expectOk(gpu_dump_s32(e_, k, int32_t(bits))); break;
      case 1: expectOk(gpu_dump_u32(e_, k, uint32_t(bits))); break;
      case 2: expectOk(gpu_dump_s64(e_, k, int64_t(bits))); break;
      case 3: expectOk(gpu_dump_u64(e_, k, bits)); break;
      case 4: {
        double value;
        // The bits are copied unchanged, so infinities, NaNs and very long values turn up as well
        // as ordinary numbers.
        memcpy(&value, &bits, sizeof(value));
        expectOk(gpu_dump_f64(e_, k, value));
        break;
      }
      // Widths run from 0 to 69, past the 64 bits of the value.
      case 5: expectOk(gpu_dump_bitset(e_, k, bits, below(70))); break;
      case 6: expectOk(gpu_dump_bool(e_, k, bits & 1)); break;
      case 7: expectOk(gpu_dump_address(e_, k, reinterpret_cast<const void *>(uintptr_t(bits)))); break;
      case 8: {
        // The empty check comes first because below needs at least one choice. Otherwise about one
        // reference in four is null.
        const void *target = anchors_.empty() || below(4) == 0 ? nullptr : anchors_[below(uint32_t(anchors_.size()))];
        expectOk(gpu_dump_reference_ptr(e_, k, target));
        break;
      }
      case 9: {
        std::string text = plainText();
        // The limit goes up to 399 and the text up to 299 characters, so some texts are cut and
        // others are written whole.
        expectOk(gpu_dump_str(e_, k, text.c_str(), below(400)));
        break;
      }
      case 10: {
        uint8_t raw[40];
        // The + 1 lets the full 40 bytes be drawn; 0 is possible too and gives a block without
        // lines.
        uint32_t length = below(sizeof(raw) + 1);
        for (uint32_t i = 0; i < length; ++i)
          raw[i] = uint8_t(rng_());
        expectOk(gpu_dump_raw_data(e_, k, raw, length));
        break;
      }
      case 11:
        if (below(8) == 0)
          dive(k);
        break;
      case 12:
        // The end is called only after an accepted start, since a refused one opened nothing.
        if (startObject(k)) {
          body(false, budget - 1);
          expectOk(gpu_dump_end_object(e_));
        }
        break;
      default:
        if (startArray(k)) {
          body(true, budget - 1);
          expectOk(gpu_dump_end_array(e_));
        }
        break;
      }
    }
  }

  // Nests arrays and objects down to the deepest level, where the next start is refused.
  void dive(const char *key) {
    int32_t start_depth = e_->depth;
    // Remembers which kind each accepted level is, because an object's end leaves two levels and
    // an array's just one.
    std::vector<bool> objects;
    for (bool refused = false; !refused;) {
      bool object = below(2) == 0;
      // The first level takes the item's own key. Below it each level holds a single entry, so "d"
      // can repeat without two equal keys in one mapping.
      const char *k = objects.empty() ? key : "d";
      refused = !(object ? startObject(k) : startArray(k));
      if (!refused)
        objects.push_back(object);
    }
    // An object is refused from depth 62 and an array from 63, so a refusal proves that at least
    // 62 was reached.
    EXPECT_GE(e_->depth, 62);
    expectOk(gpu_dump_u32(e_, "bottom", 1));
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
      expectOk(*it ? gpu_dump_end_object(e_) : gpu_dump_end_array(e_));
    // A dive that begins at -1 enters the content with its key, so unwinding ends at depth 0 and
    // not at -1.
    EXPECT_EQ(e_->depth, start_depth < 0 ? 0 : start_depth);
  }

  // A start succeeds exactly when the depth before it is at most `deepest`; a refused one changes nothing.
  bool start(const std::function<int()> &call, int32_t deepest) {
    int32_t depth = e_->depth;
    int status = call();
    EXPECT_EQ(status, depth <= deepest ? 0 : 3) << "at depth " << depth;
    if (status != 0)
      EXPECT_EQ(e_->depth, depth);
    return status == 0;
  }

  bool startObject(const char *key) {
    // Made-up addresses 16 apart, which are printed but not read through. The list grows with each
    // accepted object, so anchors within a document differ.
    const void *anchor = reinterpret_cast<const void *>(uintptr_t(0x10000) + 16 * anchors_.size());
    // 61 is the last depth with room for an object's two levels, since 61 + 2 is the deepest
    // depth, 63.
    if (!start([&] { return gpu_dump_start_object(e_, key, "type", anchor); }, 61))
      return false;
    // Added when the object starts, so items inside it may refer to the object that is still open
    // and form a cycle.
    anchors_.push_back(anchor);
    return true;
  }

  bool startArray(const char *key) {
    // An array takes one level, so it may start one depth later than an object.
    return start([&] { return gpu_dump_start_array(e_, key); }, 62);
  }

  gpu_dump_emitter *e_;
  std::mt19937 rng_;
  std::vector<const void *> anchors_;
  // Not reset between documents, so keys stay unique across the whole file.
  uint64_t next_key_ = 0;
};

TEST(GpuDump, RandomDumpsParseAsYaml) {
  constexpr int kDocuments = 60;
  TempName file;
  gpu_dump_emitter e;
  ASSERT_EQ(gpu_dump_emitter_init(&e, file.name.c_str()), 0);
  // The fixed seed repeats the same sequence of draws, so a failing dump can be made again with
  // the same library.
  RandomDocuments documents(&e, 20261217);
  for (int i = 0; i < kDocuments; ++i)
    documents.document();
  ASSERT_EQ(gpu_dump_emitter_term(&e), 0);
  // The checker must exit with 0 and count 60 documents, so one that is lost or merged with its
  // neighbour fails here too.
  EXPECT_EQ(checkYaml(file.name, "--count"), std::to_string(kDocuments) + "\n");
}

}  // namespace

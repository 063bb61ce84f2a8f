// The instrumentation configuration: the file grammar, typed reads, overrides from the configuration store, the
// clamps, and the choice of file by process name.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cdbg_env.h"
#include "cinstrp_config.h"

namespace {

// Holds a text in an unnamed temporary file for the length of a scope; closing the stream also
// removes the file.
struct TempFile {
    FILE *file;
    explicit TempFile(const char *text) : file(tmpfile())
    {
        fputs(text, file);
        // The C library requires a flush or a seek between writing and reading one stream. The
        // position stays at the end of the text, so a lookup must go back to the start by itself.
        fflush(file);
    }
    ~TempFile() { fclose(file); }
};

// The blanks after "out" and after "trailing blanks" are part of the test, so an editor must not
// strip them. The commented-out size of 1 stands before the real 2000 to catch a reader that
// matches keys inside comments, and [timelinex] catches one that compares section names by prefix
// only.
const char *const kFile = R"(# a comment before any section
[general]
name = Run "one # two" # the comment
outdir=out   
[timeline]
   # timeline_buffer_sz = 1
timeline_buffer_sz = 2000 # bytes
timeline_buffer_cnt = 0x10
autoflush_time = 12abc
enabled = 1
uds_lossless_mode = 2
broken line without an equals sign
 spaced key	 = value with trailing blanks 	
quoted = "a \" # b" # c
hexed = ff
[timelinex]
outfile_prefix = wrong section
[timeline]
outfile_prefix = second section is never searched
)";

TEST(CinstrConfig, FileGrammar)
{
    TempFile f(kFile);
    // Rows with found = 0 leave their value uncompared. In the first row the hash inside the
    // quotes is kept and the one after them ends the value; the quotes themselves stay. In the
    // "quoted" row the backslash keeps the inner quote from ending the quoted part.
    struct Case {
        const char *section, *key;
        int found;
        const char *value;
    } cases[] = {
        {"general", "name", 1, "Run \"one # two\""},
        {"general", "outdir", 1, "out"},
        {"timeline", "timeline_buffer_sz", 1, "2000"},
        {"timeline", "spaced key", 1, "value with trailing blanks"},
        {"timeline", "quoted", 1, "\"a \\\" # b\""},
        {"timeline", "outfile_prefix", 0, ""},
        {"timeline", "name", 0, ""},
        {"general", "timeline_buffer_sz", 0, ""},
        {"missing", "name", 0, ""},
        {"timelinex", "outfile_prefix", 1, "wrong section"},
    };
    for (const Case &c : cases) {
        char value[600] = "";
        EXPECT_EQ(cinstrp_config_find_value(f.file, c.section, c.key, value, sizeof value), c.found)
            << c.section << "/" << c.key;
        if (c.found)
            EXPECT_STREQ(value, c.value) << c.section << "/" << c.key;
    }
    // Five bytes hold four characters and the terminator. A value that is cut still counts as
    // found, and the blank at the cut is kept.
    char small[5];
    ASSERT_EQ(cinstrp_config_find_value(f.file, "general", "name", small, sizeof small), 1);
    EXPECT_STREQ(small, "Run ");
    char value[8];
    EXPECT_EQ(cinstrp_config_find_value(NULL, "general", "name", value, sizeof value), 0);
}

TEST(CinstrConfig, TypedReadsFallBackToTheirDefaults)
{
    TempFile f(kFile);
    EXPECT_EQ(cinstrp_config_get_decimal(f.file, "timeline", "timeline_buffer_sz", 7), 2000u);
    // Leading digits are enough for a number, as 12abc gives 12 below, yet 0x10 gives the default
    // and not the 0 before its x.
    EXPECT_EQ(cinstrp_config_get_decimal(f.file, "timeline", "timeline_buffer_cnt", 7), 7u) << "0x10 is no decimal";
    EXPECT_EQ(cinstrp_config_get_decimal(f.file, "timeline", "autoflush_time", 7), 12u);
    EXPECT_EQ(cinstrp_config_get_decimal(f.file, "timeline", "hexed", 7), 7u);
    EXPECT_EQ(cinstrp_config_get_hex(f.file, "timeline", "hexed", 7), 0xffu);
    EXPECT_EQ(cinstrp_config_get_hex(f.file, "timeline", "quoted", 7), 7u);
    EXPECT_EQ(cinstrp_config_get_bool(f.file, "timeline", "enabled", 0), 1);
    // The setting is 2. Reading it with both defaults shows that the result follows the default,
    // which a single read could not tell from a real 0 or 1.
    EXPECT_EQ(cinstrp_config_get_bool(f.file, "timeline", "uds_lossless_mode", 0), 0) << "only 0 and 1 are read";
    EXPECT_EQ(cinstrp_config_get_bool(f.file, "timeline", "uds_lossless_mode", 1), 1);
    EXPECT_EQ(cinstrp_config_get_bool(NULL, "timeline", "enabled", 1), 1);
    char text[6];
    // The result counts the terminator and the whole value, not what fitted: "out" gives 4, while
    // "default" gives 8 although only "defau" fits in six bytes. A result above the buffer's size
    // therefore means a cut value, and a NULL default reads as an empty string.
    EXPECT_EQ(cinstrp_config_get_string(f.file, "general", "outdir", "x", text, sizeof text), 4u);
    EXPECT_STREQ(text, "out");
    EXPECT_EQ(cinstrp_config_get_string(f.file, "general", "none", "default", text, sizeof text), 8u);
    EXPECT_STREQ(text, "defau");
    EXPECT_EQ(cinstrp_config_get_string(f.file, "general", "none", NULL, text, sizeof text), 1u);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(cinstrp_feature_enable(1), 3);
    EXPECT_EQ(cinstrp_feature_disable(1), 3);
}

// Records the keys it sets and gives each a null value at the end of its scope, so that one case's
// overrides do not reach the next.
struct Overrides {
    std::vector<std::string> keys;
    void set(const char *key, const char *value)
    {
        // A failed ASSERT returns from this function only: the key is then not recorded, and the
        // calling test runs on.
        ASSERT_EQ(cdbg_env_set(key, value), 0) << key;
        keys.push_back(key);
    }
    ~Overrides()
    {
        for (const std::string &key : keys)
            cdbg_env_set(key.c_str(), NULL);
    }
};

TEST(CinstrConfig, DefaultsWithoutAFile)
{
    cinstr_config config;
    cinstrp_config_read(NULL, &config);
    EXPECT_STREQ(config.test_name, "Untitled");
    EXPECT_STREQ(config.output_dir, ".");
    EXPECT_STREQ(config.outfile_prefix, "timeline_u");
    EXPECT_EQ(config.timeline_buffer_size, 8192u);
    EXPECT_EQ(config.timeline_buffer_count, 10u);
    EXPECT_EQ(config.autoflush_time_ms, 2000u);
    EXPECT_EQ(config.lossless_mode, 0);
    EXPECT_EQ(config.timeline_enabled, 0);
    EXPECT_EQ(config.hwc_stream_enabled, 0);
}

TEST(CinstrConfig, OverridesAndClamps)
{
    // The first row lies below both minimums and is raised to 5141 and 4; the second lies exactly
    // on them and stays. A count of "0" is a valid number and becomes 4, where a refused one would
    // leave 10. 4294967295 is accepted and clamped, but 4294967296 no longer fits 32 bits and
    // leaves 8192. The flag is judged as a whole string: "1" and "y" switch it on, "10" does not.
    struct Case {
        const char *size, *count, *flag;
        uint32_t want_size, want_count;
        int want_lossless;
    } cases[] = {
        {"4096", "2", "0", 5141, 4, 0},
        {"5141", "4", "1", 5141, 4, 1},
        {"9000", "3", "y", 9000, 4, 1},
        /* The pool takes at most 0x7fff buffers of at most 0x7fff bytes: larger settings are clamped to it. */
        {"32768", "40000", "10", 0x7fff, 0x7fff, 0},
        {"4294967295", "0", "", 0x7fff, 4, 0},
        /* Not a complete decimal of at most 10 characters: the file's (here the default) value stays. */
        {"12345678901", "12x", "0", 8192, 10, 0},
        {" 9000", "+12", "0", 8192, 10, 0},
        {"4294967296", "", "0", 8192, 10, 0},
    };
    for (const Case &c : cases) {
        Overrides o;
        o.set("VESK_TIMELINE_BUFFER_SZ", c.size);
        o.set("VESK_TIMELINE_BUFFER_CNT", c.count);
        o.set("VESK_TIMELINE_UDS_LOSSLESS_MODE", c.flag);
        cinstr_config config;
        cinstrp_config_read(NULL, &config);
        EXPECT_EQ(config.timeline_buffer_size, c.want_size) << c.size;
        EXPECT_EQ(config.timeline_buffer_count, c.want_count) << c.count;
        EXPECT_EQ(config.lossless_mode, c.want_lossless) << "'" << c.flag << "'";
    }
    Overrides o;
    o.set("VESK_HWC_DUMP_SAMPLING_INTERVAL", "");
    // The 255 characters arrive whole, while the directory that is too long is dropped and not
    // cut, which leaves the default.
    o.set("TEST_NAME", std::string(255, 'n').c_str());
    o.set("INSTR_OUTPUT_DIR", std::string(512, 'd').c_str());
    o.set("VESK_TIMELINE_ENABLE", "1");
    cinstr_config config;
    cinstrp_config_read(NULL, &config);
    EXPECT_EQ(config.hwc_stream_enabled, 1) << "the interval's presence enables the stream";
    EXPECT_EQ(config.timeline_enabled, 1);
    EXPECT_EQ(std::string(config.test_name), std::string(255, 'n'));
    EXPECT_STREQ(config.output_dir, ".") << "a directory of 512 characters does not fit";
}

/* Runs the probe under the first argument `argv0` in `directory`; its output. */
std::string probe(const std::string &directory, const char *argv0)
{
    int out[2];
    if (pipe(out) != 0)
        return "";
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        if (chdir(directory.c_str()) != 0)
            _exit(2);
        // The program to run and its first argument are independent, so one probe binary can
        // appear under any process name.
        char *const argv[] = {(char *)argv0, NULL};
        execv(CINSTR_CONFIG_PROBE, argv);
        // _exit skips the exit handlers and the stdio buffers that the child copied from the test
        // process.
        _exit(3);
    }
    // While the parent holds its own write end open, the read loop below would never see the end
    // of the stream.
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, (size_t)got);
    close(out[0]);
    int status = 0;
    // Waiting comes after the pipe is drained, since a child blocked on a full pipe would not
    // exit.
    waitpid(child, &status, 0);
    return text;
}

// The files are added in rising order of precedence: default, the process's own, override. Only
// the chosen file is read, with no merging: once the override exists, painter's name and its size
// of 6000 fall back to the built-in defaults, and the override's count of 2 is raised to 4.
TEST(CinstrConfig, TheFileIsChosenByProcessName)
{
    char directory[] = "/tmp/cinstr_config_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    // mkdtemp fills in the X characters in place, so the copy must be taken after it.
    std::string dir = directory;
    auto write = [&](const char *name, const char *text) {
        FILE *file = fopen((dir + "/" + name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(text, file);
        fclose(file);
    };
    EXPECT_EQ(probe(dir, "/usr/bin/painter"), "process=painter\nname=Untitled\nsize=8192\ncount=10\n");
    write("default.instr_config", "[general]\nname=from default\n");
    EXPECT_EQ(probe(dir, "/usr/bin/painter"), "process=painter\nname=from default\nsize=8192\ncount=10\n");
    write("painter.instr_config", "[general]\nname=painter's own\n[timeline]\ntimeline_buffer_sz=6000\n");
    EXPECT_EQ(probe(dir, "/usr/bin/painter"), "process=painter\nname=painter's own\nsize=6000\ncount=10\n");
    EXPECT_EQ(probe(dir, "sculptor"), "process=sculptor\nname=from default\nsize=8192\ncount=10\n");
    write("override.instr_config", "[timeline]\ntimeline_buffer_cnt=2\n");
    EXPECT_EQ(probe(dir, "painter"), "process=painter\nname=Untitled\nsize=8192\ncount=4\n");
    // rmdir removes only an empty directory, so the files go first.
    for (const char *name : {"default", "painter", "override"})
        unlink((dir + "/" + name + ".instr_config").c_str());
    rmdir(directory);
}

} // namespace

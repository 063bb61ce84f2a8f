// The configuration store: file format, process-specific keys, the environment and the store calls.
#include <gtest/gtest.h>

#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "cdbg_env.h"
#include "cdbg_env_internal.h"
#include "cdbg_init.h"
#include "cdbg_test_support.h"

using cdbg_test::ConfigFile;
using cdbg_test::restartDebug;

// Checks where configuration values come from and which source wins. Tests write a configuration
// file or set variables, restart the debug layer so that it loads them, and read the values back
// through cdbg_env_get. An entry whose process prefix matches beats a plain one, and the
// environment beats both. This process has one fixed name, so name matching is also tried by
// spawning a probe program under chosen names, which needs this variable to pass the environment
// on. The store outlives a single test, which is why several tests end with another restart.
extern char **environ;

namespace {

// The value of `key`, or "<absent>".
std::string valueOf(const char *key)
{
    char buffer[CDBG_ENV_MAX_LEN + 1];
    int length = cdbg_env_get(key, buffer, sizeof(buffer));
    if (length < 0)
        return "<absent>";
    // The returned length is that of the whole value even when the copy is cut, so a mismatch here
    // reveals a cut value.
    EXPECT_EQ(static_cast<size_t>(length), strlen(buffer));
    return buffer;
}

TEST(CdbgEnv, TheProcessNameIsTheLastPathComponentOfTheFirstArgument)
{
    char name[600];
    cdbgp_env_process_name(name, sizeof(name));
    EXPECT_STREQ(name, "test_cdbg");
    // Five bytes hold four characters and the terminator, so the name is cut to "test".
    char small[5];
    cdbgp_env_process_name(small, sizeof(small));
    EXPECT_STREQ(small, "test");
}

// One configuration text with the values and message lines it must lead to; the value "<absent>"
// means that the key must not be found.
struct FileCase {
    const char *what;
    std::string text;
    // The keys are plain pointers, so strings such as key1023 have to outlive the table that
    // refers to them.
    std::vector<std::pair<const char *, std::string>> expected;
    std::vector<std::string> messages;
};

TEST(CdbgEnv, ReadsTheConfigurationFile)
{
    // Keys and values may have up to 1023 characters, so these strings sit on both sides of the
    // limit. The longest accepted line is 1023 + 1 + 1023 = 2047 characters, and one more makes it
    // too long.
    const std::string key1023(1023, 'k');
    const std::string key1024(1024, 'K');
    const std::string value1023(1023, 'v');
    const std::string value1024(1024, 'V');
    const std::string formatMessage =
        "Correct format for process specific variable key is {PROCESS_NAME}:{FEATURE_NAME}";
    // The reactions differ by kind of error: an over-long line is skipped and reading goes on, a
    // misplaced colon ends reading but keeps earlier entries, and a last line without a line feed
    // is lost. A process prefix matches when the process name starts with it, so "test_" fits
    // "test_cdbg" but "test_cdbg_longer" does not. The NUL case passes its length of 13, since a
    // string built from the literal alone would end at the NUL.
    const FileCase cases[] = {
        {"process-specific after plain", "A=1\ntest_cdbg:A=2\n", {{"A", "2"}}, {}},
        {"process-specific before plain", "test_cdbg:A=2\nA=1\n", {{"A", "2"}}, {}},
        {"process name compared over the text's length", "test_:A=2\nA=1\n", {{"A", "2"}}, {}},
        {"another process", "other:A=2\nA=1\n", {{"A", "1"}}, {}},
        {"a longer process name", "test_cdbg_longer:A=2\nA=1\n", {{"A", "1"}}, {}},
        {"comments, missing '=', empty key, empty value, '=' in the value",
         "#A=1\nB\n=3\nC=\nD=x=y\n",
         {{"A", "<absent>"}, {"#A", "<absent>"}, {"B", "<absent>"}, {"C", ""}, {"D", "x=y"}},
         {}},
        {"longest keys and values",
         key1023 + "=1\n" + key1024 + "=2\nE=" + value1023 + "\nF=" + value1024 + "\n",
         {{key1023.c_str(), "1"}, {key1024.c_str(), "<absent>"}, {"E", value1023}, {"F", "<absent>"}},
         {}},
        {"key starting with a colon stops the file",
         "A=1\n:B=2\nC=3\n",
         {{"A", "1"}, {"B", "<absent>"}, {"C", "<absent>"}},
         {formatMessage, "Failed to set variable :B=2 from default configuration file"}},
        {"key ending with a colon stops the file",
         "A=1\nprog:=2\nC=3\n",
         {{"A", "1"}, {"C", "<absent>"}},
         {formatMessage, "Failed to set variable prog:=2 from default configuration file"}},
        {"second colon stops the file",
         "A=1\nx:y:z=2\nC=3\n",
         {{"A", "1"}, {"C", "<absent>"}},
         {formatMessage, "Failed to set variable x:y:z=2 from default configuration file"}},
        {"no final line feed", "A=1\nB=2", {{"A", "1"}, {"B", "<absent>"}},
         {"No linefeed found at end of default configuration file"}},
        {"over-long line is skipped",
         "A=" + std::string(3000, 'a') + "\nB=2\n",
         {{"A", "<absent>"}, {"B", "2"}},
         {"Line of default configuration file is too long to be processed"}},
        {"line of 2047 characters", key1023 + "=" + value1023 + "\n", {{key1023.c_str(), value1023}}, {}},
        {"line of 2048 characters",
         key1023 + "=" + value1023 + "x\nB=2\n",
         {{key1023.c_str(), "<absent>"}, {"B", "2"}},
         {"Line of default configuration file is too long to be processed"}},
        {"a NUL byte ends the line's text", std::string("A=1\0junk\nB=2\n", 13), {{"A", "1"}, {"B", "2"}}, {}},
    };
    for (const FileCase &c : cases) {
        ConfigFile file;
        // The text has to be in place before the restart, because the file is read during the
        // start-up.
        file.write(c.text);
        std::string printed = restartDebug();
        for (const auto &[key, value] : c.expected)
            EXPECT_EQ(valueOf(key), value) << c.what << ": key " << std::string(key).substr(0, 16);
        std::string expectedMessages;
        for (const std::string &message : c.messages)
            expectedMessages += message + "\n";
        std::string printedMessages;
        // Keep the message lines only (every second line; the first of each pair is the header).
        size_t start = 0;
        bool header = true;
        while (start < printed.size()) {
            size_t end = printed.find('\n', start);
            // Text after the last line feed belongs to no complete line and is ignored.
            if (end == std::string::npos)
                break;
            if (!header)
                printedMessages += printed.substr(start, end - start + 1);
            header = !header;
            start = end + 1;
        }
        EXPECT_EQ(printedMessages, expectedMessages) << c.what;
    }
    // The ConfigFile of the last case is gone by now, so this restart replaces the values that
    // case left in the store.
    restartDebug();
}

TEST(CdbgEnv, EnvironmentOverridesTheFileAndKeepsOnlyVeskNames)
{
    ConfigFile file;
    // VESK_X sets the environment against a plain entry and VESK_Y against a process-specific one;
    // VESK_Z has no variable and must keep its file value.
    file.write("VESK_X=3\ntest_cdbg:VESK_Y=4\nVESK_Z=5\n");
    setenv("VESK_X", "5", 1);
    setenv("VESK_Y", "6", 1);
    setenv("NOT_VESK_W", "7", 1);
    // This value is one character over the limit, and the variable is left out as a whole instead
    // of being cut.
    setenv("VESK_LONG", std::string(1024, 'l').c_str(), 1);
    restartDebug();
    EXPECT_EQ(valueOf("VESK_X"), "5");
    EXPECT_EQ(valueOf("VESK_Y"), "6");
    EXPECT_EQ(valueOf("VESK_Z"), "5");
    EXPECT_EQ(valueOf("NOT_VESK_W"), "<absent>");
    EXPECT_EQ(valueOf("VESK_LONG"), "<absent>");
    unsetenv("VESK_X");
    unsetenv("VESK_Y");
    unsetenv("NOT_VESK_W");
    unsetenv("VESK_LONG");
    restartDebug();
}

TEST(CdbgEnv, UnreadableConfigurationStillReadsTheEnvironment)
{
    ConfigFile file;
    // The configured name leads to a directory, so no file can be read; the start-up must print
    // nothing and still take in the environment.
    setenv("VESK_CONFIG", file.dir().c_str(), 1); // a directory
    setenv("VESK_FROM_ENV", "yes", 1);
    EXPECT_EQ(restartDebug(), "");
    EXPECT_EQ(valueOf("VESK_FROM_ENV"), "yes");
    unsetenv("VESK_FROM_ENV");
    restartDebug();
}

TEST(CdbgEnv, GetCopiesBoundedAndReturnsTheFullLength)
{
    ConfigFile file;
    file.write("FIVE=abcde\n");
    restartDebug();
    char buffer[8];
    // The filler makes untouched bytes visible, so the size 0 call below can be shown to write
    // nothing at all.
    memset(buffer, 'z', sizeof(buffer));
    // Size 3 leaves room for "ab" and the terminator, while the result 5 tells the caller how long
    // the whole value is.
    EXPECT_EQ(cdbg_env_get("FIVE", buffer, 3), 5);
    EXPECT_STREQ(buffer, "ab");
    memset(buffer, 'z', sizeof(buffer));
    EXPECT_EQ(cdbg_env_get("FIVE", buffer, 0), 5);
    EXPECT_EQ(buffer[0], 'z');
    // A null buffer is accepted together with size 0, which lets a caller ask for the length
    // alone.
    EXPECT_EQ(cdbg_env_get("FIVE", nullptr, 0), 5);
    EXPECT_EQ(cdbg_env_get("ABSENT", buffer, sizeof(buffer)), -1);
    EXPECT_EQ(cdbg_env_check("FIVE"), 1);
    EXPECT_EQ(cdbg_env_check("ABSENT"), 0);
}

TEST(CdbgEnv, SetReplacesAndRemoves)
{
    restartDebug();
    EXPECT_EQ(cdbg_env_set("KEY", "one"), 0);
    EXPECT_EQ(valueOf("KEY"), "one");
    EXPECT_EQ(cdbg_env_set("KEY", "two"), 0);
    EXPECT_EQ(valueOf("KEY"), "two");
    EXPECT_EQ(cdbg_env_set("KEY", std::string(1023, 'v').c_str()), 0);
    // A refused value must leave the old one in place, so the key still reads as 1023 characters
    // afterwards.
    EXPECT_EQ(cdbg_env_set("KEY", std::string(1024, 'v').c_str()), 3);
    EXPECT_EQ(valueOf("KEY"), std::string(1023, 'v'));
    EXPECT_EQ(cdbg_env_set(std::string(1024, 'k').c_str(), "v"), 3);
    EXPECT_EQ(cdbg_env_set("KEY", nullptr), 0);
    EXPECT_EQ(cdbg_env_check("KEY"), 0);
    // The key is already gone, and removing an absent key is reported as 3, unlike the successful
    // removal before.
    EXPECT_EQ(cdbg_env_set("KEY", nullptr), 3);
}

TEST(CdbgEnv, FurtherContextsReadTheConfigurationAgain)
{
    ConfigFile file;
    file.write("A=1\n");
    restartDebug();
    EXPECT_EQ(cdbg_env_set("SET_BY_CALL", "x"), 0);
    file.write("A=2\n");
    // Changing the file does not touch the loaded store; the next context start reads it again and
    // also drops values that were set by call.
    EXPECT_EQ(valueOf("A"), "1");
    EXPECT_EQ(cdbg_context_init(nullptr), 1);
    EXPECT_EQ(valueOf("A"), "2");
    EXPECT_EQ(valueOf("SET_BY_CALL"), "<absent>");
    cdbg_context_term(nullptr);

    cdbgp_term_all();
    EXPECT_EQ(cdbg_context_init(nullptr), 1) << "the first context runs the start-up";
    EXPECT_EQ(valueOf("A"), "2");
}

// Runs the probe helper with `argv0` as its first argument; returns what it printed for `key`.
std::string probeAs(const char *argv0, const char *key)
{
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    // The child has no use for the read end; its output goes through the write end duplicated onto
    // stdout.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char *argv[] = {const_cast<char *>(argv0), const_cast<char *>(key), nullptr};
    pid_t pid;
    // The program path and the first argument are independent, so the same probe can run under
    // whatever process name the case asks for.
    int status = posix_spawn(&pid, CDBG_ENV_PROBE_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to close its own write end before reading, or read would never report the end
    // of the output and the loop would hang.
    close(pipeEnds[1]);
    EXPECT_EQ(status, 0);
    std::string output;
    char chunk[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof(chunk))) > 0)
        output.append(chunk, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int exitStatus = 0;
    // Waiting comes after the output is drained, since a child blocked on a full pipe would never
    // exit.
    waitpid(pid, &exitStatus, 0);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << argv0;
    return output;
}

TEST(CdbgEnv, ProcessSpecificKeysFollowTheProcessName)
{
    ConfigFile file;
    file.write("A=1\nprog:A=2\n");
    struct Case {
        const char *argv0;
        const char *expected;
    };
    // The directory part of the first argument is dropped before matching. "pro" fails because it
    // is shorter than the prefix "prog".
    const Case cases[] = {
        {"prog", "A=2\n"},
        {"/usr/local/bin/prog", "A=2\n"},
        {"program", "A=2\n"}, // "prog" is the start of "program"
        {"other", "A=1\n"},
        {"pro", "A=1\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(probeAs(c.argv0, "A"), c.expected) << c.argv0;

    // The probe inherits this variable and loads the configuration for itself, so this process
    // needs no restart.
    setenv("VESK_A", "env", 1);
    file.write("VESK_A=1\nprog:VESK_A=2\n");
    EXPECT_EQ(probeAs("prog", "VESK_A"), "VESK_A=env\n") << "the environment wins over a process-specific key";
    unsetenv("VESK_A");
}

} // namespace

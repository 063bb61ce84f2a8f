// The instrumentation seen from outside: a client in this process watches a separate process that uses
// libvesk.so, as a remote tool would. It waits for the announcement, connects with the padded address, decodes
// every packet, and sends remote commands whole, split over two sends, and malformed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cinstr_test_client.h"

extern char **environ;

namespace {

using namespace cinstr_test;

/* The driver's process, with its standard input and error held by the test. */
struct Driver {
    pid_t pid = -1;
    int input = -1;
    int errors = -1;

    bool start()
    {
        int in[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> settings = {"VESK_DEVICE_MODEL=1", "VESK_TIMELINE_ENABLE=1",
                                             "VESK_TIMELINE_AUTOFLUSH_TIME=30", "VESK_HWC_DUMP_SAMPLING_INTERVAL=1000",
                                             "VESK_HWC_DUMP_SC_MAP=0x400000"};
        std::vector<char *> env;
        for (std::string &setting : settings)
            env.push_back(&setting[0]);
        for (char **e = environ; *e; ++e)
            if (strncmp(*e, "VESK_", 5) != 0)
                env.push_back(*e);
        env.push_back(nullptr);
        /* The driver's endpoint takes this process's names. */
        std::string suffix = name_suffix();
        char *const argv[] = {(char *)"cinstr_driver_probe", &suffix[0], nullptr};
        int spawned = posix_spawn(&pid, CINSTR_DRIVER_PROBE, &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(err[1]);
        input = in[1];
        errors = err[0];
        return spawned == 0;
    }

    /* Reads the driver's error stream until `text` appears (true) or the stream ends. */
    bool wait_for_error(const char *text, std::string *error_text)
    {
        while (error_text->find(text) == std::string::npos) {
            struct pollfd p = {errors, POLLIN, 0};
            if (poll(&p, 1, -1) <= 0)
                return false;
            char buffer[512];
            ssize_t got = read(errors, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            error_text->append(buffer, (size_t)got);
        }
        return true;
    }

    /* Ends the driver's input and waits for it; its exit status and everything it wrote to its error stream. */
    int finish(std::string *error_text)
    {
        if (input >= 0)
            close(input);
        input = -1;
        char buffer[512];
        ssize_t got;
        while ((got = read(errors, buffer, sizeof buffer)) > 0)
            error_text->append(buffer, (size_t)got);
        close(errors);
        int status = -1;
        waitpid(pid, &status, 0);
        return status;
    }
};

std::string command(uint32_t id, const std::string &arguments)
{
    return std::string((const char *)&id, 4) + arguments;
}

std::string gpuperf(int32_t interval, uint32_t start, uint64_t map)
{
    std::string arguments(16, '\0');
    memcpy(&arguments[0], &interval, 4);
    memcpy(&arguments[4], &start, 4);
    memcpy(&arguments[8], &map, 8);
    return command(0, arguments);
}

TEST(CinstrClient, WatchesAProcessThatUsesTheLibrary)
{
    int announcements = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = abstract_address(announcement_name().c_str());
    ASSERT_EQ(bind(announcements, (const struct sockaddr *)&address, sizeof address), 0);
    ASSERT_EQ(listen(announcements, 1), 0);

    Driver driver;
    ASSERT_TRUE(driver.start());
    struct pollfd announced = {announcements, POLLIN, 0};
    ASSERT_EQ(poll(&announced, 1, -1), 1) << "the driver announces its server";
    close(announcements);

    Client client;
    ASSERT_GE(client.fd, 0);
    uint32_t word;
    std::string payload;
    ASSERT_TRUE(client.packet(&word, &payload));
    ASSERT_EQ(word, 0u);
    EXPECT_EQ(payload.substr(0, 4), "ksev");
    Reader control{payload};
    control.at = 8;
    EXPECT_EQ(control.number(4), (uint64_t)driver.pid);
    EXPECT_EQ(text_at(payload, 160, 60), "cinstr_driver_probe");

    /* The timeline catalogue gives the record formats the rest is decoded with. */
    ASSERT_TRUE(client.next(0x04000000u, &payload));
    Reader catalogue{payload};
    catalogue.at = 2;
    std::map<uint32_t, std::string> formats;
    uint32_t kinds = (uint32_t)catalogue.number(4);
    for (uint32_t i = 0; i < kinds; ++i) {
        uint32_t id = (uint32_t)catalogue.number(4);
        catalogue.string();
        catalogue.string();
        formats[id] = catalogue.string();
        catalogue.string();
    }
    ASSERT_TRUE(catalogue.ok);
    EXPECT_EQ(formats.size(), 45u);

    ASSERT_TRUE(client.next(0x00020000u, &payload));
    std::set<std::string> counters;
    Reader names{payload};
    while (names.ok && names.at < payload.size()) {
        names.number(2);
        counters.insert(names.string());
    }
    EXPECT_TRUE(names.ok);
    EXPECT_EQ(counters.size(), 178u);
    EXPECT_TRUE(counters.count("TWOx_COMPUTE_ACTIVE"));

    ASSERT_TRUE(client.next(0x00010000u, &payload));
    EXPECT_NE(payload.find("VESK_GPUPERF_PERIOD"), std::string::npos);

    /* The context's own records, its command runtime's utility workers, and samples of one counter. */
    std::vector<uint32_t> ids;
    size_t workers = 0;
    bool sampled = false;
    while ((ids.size() < 2 || workers == 0 || !sampled) && client.packet(&word, &payload)) {
        if (word == 0x04010000u) {
            bool complete = false;
            for (const Record &record : decode(payload, formats, &complete)) {
                if (record.id == 8 || record.id == 11)
                    ids.push_back(record.id);
                workers += record.id == 13;
            }
            EXPECT_TRUE(complete);
        } else if (word == 0x0C000000u) {
            EXPECT_EQ(entries_of(payload).size(), 1u);
            sampled = true;
        }
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{8, 11}));
    ASSERT_TRUE(sampled);

    /* Commands: split over two sends, malformed (an unknown id drops the rest of that input), and whole. */
    std::string split = gpuperf(1000, 64, 1ull << 4);
    ASSERT_TRUE(client.send_all(split.substr(0, 7)));
    usleep(50000);
    ASSERT_TRUE(client.send_all(split.substr(7)));
    /* Samples already on their way arrive first: a reconfiguration takes effect after its 200 ms pause. */
    size_t most = 0;
    for (int i = 0; i < 5000 && most < 2; ++i) {
        ASSERT_TRUE(client.next(0x0C000000u, &payload));
        most = std::max(most, entries_of(payload).size());
    }
    EXPECT_EQ(most, 2u) << "the split command added the tiler counter";

    ASSERT_TRUE(client.send_all(command(99, "") + gpuperf(1000, 0, 1ull << 6)));
    std::string errors;
    ASSERT_TRUE(driver.wait_for_error("[QIPE_RPC] invalid command id (99) received.", &errors)) << errors;
    ASSERT_TRUE(client.send_all(gpuperf(1000, 0, 1ull << 6)));
    for (int i = 0; i < 5000 && most < 3; ++i) {
        ASSERT_TRUE(client.next(0x0C000000u, &payload));
        most = std::max(most, entries_of(payload).size());
    }
    EXPECT_EQ(most, 3u) << "the connection stays open after a malformed command";

    /* The driver's shutdown sends the context's last record, then closes the connection. */
    close(driver.input);
    driver.input = -1;
    bool deleted = false, closed = false;
    while (!closed) {
        if (!client.packet(&word, &payload)) {
            closed = true;
            break;
        }
        if (word == 0x04010000u)
            for (const Record &record : decode(payload, formats))
                deleted = deleted || record.id == 32;
    }
    EXPECT_TRUE(deleted);
    int status = driver.finish(&errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors;
}

} // namespace

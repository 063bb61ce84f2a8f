// The instrumentation transport: timers, the queue manager and buffer managers with a client on the real socket,
// and the core's start-up as a step of the common context.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base_context.h"
#include "cctx_context.h"
#include "cdbg_env.h"
#include "cinstr_context.h"
#include "cinstr_transport.h"
#include "cinstrp_config.h"
#include "cinstrp_endpoint.h"
#include "cinstr_test_client.h"
#include "plat_model.h"

namespace {

using namespace std::chrono_literals;
using namespace cinstr_test;

// ---- timers ----

void count_call(void *argument)
{
    ++*(std::atomic<int> *)argument;
}

class CinstrTimers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(cinstr_timer_core_init(), 0); }
    void TearDown() override { cinstr_timer_core_term(); }
};

TEST_F(CinstrTimers, OneShotPeriodicAndDisabled)
{
    std::atomic<int> once{0}, periodic{0}, disabled{0};
    uint32_t a, b, c;
    ASSERT_EQ(cinstr_timer_obtain(&a, 20, 0, count_call, &once), 0);
    ASSERT_EQ(cinstr_timer_obtain(&b, 10, 1, count_call, &periodic), 0);
    /* A deadline the test never reaches, however late the machine runs this thread between the two calls. */
    ASSERT_EQ(cinstr_timer_obtain(&c, 3600 * 1000, 1, count_call, &disabled), 0);
    EXPECT_TRUE(a != b && b != c && a != c);
    cinstr_timer_enable(a);
    cinstr_timer_enable(b);
    cinstr_timer_enable(c);
    cinstr_timer_disable(c);
    wait_until([&] { return once.load() == 1 && periodic.load() >= 5; });
    std::this_thread::sleep_for(50ms); /* time for a wrong second run to show */
    EXPECT_EQ(once.load(), 1) << "a one-shot timer runs once";
    EXPECT_EQ(disabled.load(), 0);
    cinstr_timer_enable(a); /* a fired one-shot is idle again and can run once more */
    wait_until([&] { return once.load() == 2; });
    for (uint32_t index : {a, b, c})
        cinstr_timer_release(index);
}

TEST_F(CinstrTimers, ReleaseWaitsForTheThreadAndSlotsComeBack)
{
    std::atomic<int> calls{0};
    uint32_t index;
    ASSERT_EQ(cinstr_timer_obtain(&index, 5, 1, count_call, &calls), 0);
    cinstr_timer_enable(index);
    std::this_thread::sleep_for(30ms);
    cinstr_timer_release(index);
    int after_release = calls.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), after_release) << "a released timer never runs again";
    /* All 32 slots can be taken again, also by threads racing a release. */
    std::vector<uint32_t> taken(32);
    for (uint32_t &slot : taken)
        ASSERT_EQ(cinstr_timer_obtain(&slot, 5, 1, count_call, &calls), 0);
    std::thread releaser([&] { cinstr_timer_release(taken[7]); });
    uint32_t again;
    ASSERT_EQ(cinstr_timer_obtain(&again, 5, 0, count_call, &calls), 0) << "waits for the released slot";
    releaser.join();
    EXPECT_EQ(again, taken[7]);
    taken[7] = again;
    for (uint32_t slot : taken)
        cinstr_timer_release(slot);
}

/* A periodic timer disabled and enabled again before its deadline is moved, not listed twice: the list stays
 * whole, so the thread keeps running timers and acknowledges releases. */
void reenable_stress()
{
    alarm(120);
    if (cinstr_timer_core_init() != 0)
        exit(2);
    std::atomic<int> calls{0}, other{0};
    uint32_t index, witness;
    cinstr_timer_obtain(&index, 30, 1, count_call, &calls);
    cinstr_timer_obtain(&witness, 2, 1, count_call, &other);
    cinstr_timer_enable(witness);
    for (int i = 0; i < 2000; ++i) {
        cinstr_timer_enable(index);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        cinstr_timer_disable(index);
    }
    /* The witness runs on: the list is whole (alarm ends a run that hangs here). */
    int seen = other.load();
    wait_until([&] { return other.load() > seen; });
    cinstr_timer_release(index);
    cinstr_timer_release(witness);
    cinstr_timer_core_term();
    exit(0);
}

/* A released slot is free only once the thread has acknowledged: an obtain racing the release never takes it
 * early, which would leave the release waiting forever. */
void release_race()
{
    alarm(120);
    if (cinstr_timer_core_init() != 0)
        exit(2);
    std::atomic<int> calls{0};
    std::vector<uint32_t> taken(31); /* slot 31 stays free */
    for (uint32_t &slot : taken)
        cinstr_timer_obtain(&slot, 1000, 1, count_call, &calls);
    for (int i = 0; i < 300; ++i) {
        std::atomic<int> ready{0};
        std::thread releaser([&] {
            ++ready;
            while (ready.load() < 2) {
            }
            cinstr_timer_release(taken[7]);
        });
        ++ready;
        while (ready.load() < 2) {
        }
        uint32_t got;
        cinstr_timer_obtain(&got, 1000, 1, count_call, &calls);
        releaser.join();
        if (got == 31) {
            /* Back to the released slot held and slot 31 free. */
            cinstr_timer_obtain(&taken[7], 1000, 1, count_call, &calls);
            cinstr_timer_release(31);
        } else {
            taken[7] = got;
        }
    }
    for (uint32_t slot : taken)
        cinstr_timer_release(slot);
    cinstr_timer_core_term();
    exit(0);
}

TEST(CinstrTimersDeathTest, AnObtainRacingAReleaseNeverTakesTheSlotEarly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(release_race(), ::testing::ExitedWithCode(0), "");
}

TEST(CinstrTimersDeathTest, ReenablingBeforeTheDeadlineKeepsTheListWhole)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(reenable_stress(), ::testing::ExitedWithCode(0), "");
}

// ---- transport with a client ----

void write_message(cinstr_buffer_manager *manager, char fill, uint32_t size)
{
    void *bytes = cinstr_buffer_manager_acquire_msg_buffer(manager, size);
    ASSERT_NE(bytes, nullptr);
    memset(bytes, fill, size);
    cinstr_buffer_manager_release_msg_buffer(manager);
}

// Every endpoint this program starts takes names of its own (see cinstr_test_client.h).
class UniqueEndpointNames : public ::testing::Environment {
public:
    void SetUp() override { cinstrp_endpoint_set_name_suffix(name_suffix().c_str()); }
};
const ::testing::Environment *const kNames = ::testing::AddGlobalTestEnvironment(new UniqueEndpointNames);

class CinstrTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = *cinstrp_config_mutable();
        cinstrp_config_mutable()->autoflush_time_ms = 40;
        cinstrp_config_mutable()->lossless_mode = 0;
        ASSERT_EQ(cinstr_timer_core_init(), 0);
        ASSERT_EQ(cinstr_qmanager_init(4, 5141, NULL), 0);
        wait_until(server_listed);
    }
    void TearDown() override
    {
        cinstr_qmanager_term();
        cinstr_timer_core_term();
        *cinstrp_config_mutable() = saved;
    }
    cinstr_config saved;
};

TEST_F(CinstrTransport, PoolLimits)
{
    EXPECT_EQ(cinstr_qmanager_init(0x8000, 5141, NULL), 3);
    EXPECT_EQ(cinstr_qmanager_init(4, 0x8000, NULL), 3);
}

TEST_F(CinstrTransport, WithoutAClientMessagesAreDroppedWithoutBlocking)
{
    cinstr_buffer_manager *manager;
    ASSERT_EQ(cinstr_buffer_manager_init(&manager, CINSTR_STREAM_TIMELINE, 0), 0);
    int written = 0, dropped = 0;
    for (int i = 0; i < 100; ++i) {
        void *bytes = cinstr_buffer_manager_acquire_msg_buffer(manager, 1000);
        if (!bytes) {
            ++dropped;
            continue;
        }
        ++written;
        cinstr_buffer_manager_release_msg_buffer(manager);
    }
    EXPECT_EQ(written, 20) << "four buffers of five messages each";
    EXPECT_EQ(dropped, 80);
    EXPECT_EQ(cinstr_buffer_manager_acquire_msg_buffer(manager, 5141 - 8 + 1), nullptr) << "larger than a buffer";
    cinstr_buffer_manager_term(manager);
}

// In lossless mode a producer without a client waits for a transport buffer instead of dropping its message, and
// once a client connects every message arrives, in order.
TEST_F(CinstrTransport, LosslessModeWaitsForTheClientAndLosesNothing)
{
    cinstrp_config_mutable()->lossless_mode = 1;
    /* Buffers go out only when full: an autoflush of a producer that the machine runs slowly would send buffers
     * with fewer messages. */
    cinstrp_config_mutable()->autoflush_time_ms = 3600 * 1000;
    cinstr_buffer_manager *manager;
    ASSERT_EQ(cinstr_buffer_manager_init(&manager, CINSTR_STREAM_TIMELINE, 0), 0);
    constexpr uint32_t kMessages = 100, kSize = 1000;
    std::atomic<uint32_t> written{0}, dropped{0};
    std::thread producer([&] {
        for (uint32_t i = 0; i < kMessages; ++i) {
            uint8_t *bytes = (uint8_t *)cinstr_buffer_manager_acquire_msg_buffer(manager, kSize);
            if (!bytes) {
                ++dropped;
                continue;
            }
            memset(bytes, (int)(i & 0xff), kSize);
            memcpy(bytes, &i, sizeof i);
            cinstr_buffer_manager_release_msg_buffer(manager);
            ++written;
        }
        cinstr_buffer_manager_flush(manager);
    });
    /* Four buffers of five messages fill up; the producer then waits rather than dropping. */
    wait_until([&] { return written.load() >= 20; });
    std::this_thread::sleep_for(100ms); /* time for a wrong 21st message to show */
    EXPECT_EQ(written.load(), 20u);
    EXPECT_EQ(dropped.load(), 0u);

    Client client;
    ASSERT_GE(client.fd, 0);
    producer.join();
    EXPECT_EQ(written.load(), kMessages);
    EXPECT_EQ(dropped.load(), 0u);
    std::string stream;
    uint32_t word;
    std::string payload;
    while (stream.size() < kMessages * kSize && client.packet(&word, &payload)) {
        EXPECT_EQ(word, 0x04010000u);
        EXPECT_EQ(payload.size() % kSize, 0u) << "messages are never split over packets";
        stream += payload;
    }
    ASSERT_EQ(stream.size(), kMessages * kSize);
    for (uint32_t i = 0; i < kMessages; ++i) {
        uint32_t sequence;
        memcpy(&sequence, stream.data() + i * kSize, sizeof sequence);
        EXPECT_EQ(sequence, i);
        EXPECT_EQ(stream[i * kSize + kSize - 1], (char)(i & 0xff));
    }
    cinstr_buffer_manager_term(manager);
}

// Producers on several threads keep the service thread busy: it sends many buffers at a time and is woken only
// when it sleeps, and still every message arrives, each thread's in its order.
TEST_F(CinstrTransport, ManyProducersKeepingTheServiceThreadBusyLoseNothing)
{
    cinstrp_config_mutable()->lossless_mode = 1;
    cinstr_buffer_manager *manager;
    ASSERT_EQ(cinstr_buffer_manager_init(&manager, CINSTR_STREAM_TIMELINE, 0), 0);
    Client client;
    ASSERT_GE(client.fd, 0);
    while (!cinstr_qmanager_check_connection())
        ASSERT_TRUE(cinstr_qmanager_wait_for_connection(2000));
    constexpr uint32_t kThreads = 4, kMessages = 3000, kSize = 96;
    std::vector<std::thread> producers;
    for (uint32_t t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (uint32_t i = 0; i < kMessages; ++i) {
                uint8_t *bytes = (uint8_t *)cinstr_buffer_manager_acquire_msg_buffer(manager, kSize);
                ASSERT_NE(bytes, nullptr);
                memset(bytes, 0, kSize);
                memcpy(bytes, &t, sizeof t);
                memcpy(bytes + 4, &i, sizeof i);
                cinstr_buffer_manager_release_msg_buffer(manager);
                if (i % 500 == 0)
                    std::this_thread::sleep_for(1ms); /* lets the service thread fall asleep now and then */
            }
        });
    std::vector<uint32_t> next(kThreads, 0);
    size_t received = 0;
    uint32_t word;
    std::string payload;
    while (received < kThreads * kMessages && client.packet(&word, &payload)) {
        ASSERT_EQ(payload.size() % kSize, 0u);
        for (size_t at = 0; at < payload.size(); at += kSize, ++received) {
            uint32_t thread, sequence;
            memcpy(&thread, payload.data() + at, 4);
            memcpy(&sequence, payload.data() + at + 4, 4);
            ASSERT_LT(thread, kThreads);
            ASSERT_EQ(sequence, next[thread]) << "thread " << thread;
            ++next[thread];
        }
    }
    /* The last buffer goes out with the autoflush. */
    for (std::thread &producer : producers)
        producer.join();
    EXPECT_EQ(received, (size_t)kThreads * kMessages);
    cinstr_buffer_manager_term(manager);
}

TEST_F(CinstrTransport, AClientReceivesFramedMessages)
{
    cinstr_buffer_manager *timeline, *large;
    ASSERT_EQ(cinstr_buffer_manager_init(&timeline, CINSTR_STREAM_TIMELINE, 0), 0);
    ASSERT_EQ(cinstr_buffer_manager_init(&large, CINSTR_STREAM_HWC_SAMPLES, CINSTR_BUFFER_MANAGER_LARGE_MESSAGES),
              0);
    write_message(timeline, 'q', 10); /* queued before anyone listens */
    cinstr_buffer_manager_flush(timeline);

    Client client;
    ASSERT_GE(client.fd, 0);
    while (!cinstr_qmanager_check_connection())
        ASSERT_TRUE(cinstr_qmanager_wait_for_connection(2000));
    uint32_t word;
    std::string payload;
    ASSERT_TRUE(client.packet(&word, &payload));
    EXPECT_EQ(word, 0x04010000u);
    EXPECT_EQ(payload, std::string(10, 'q'));

    /* Two messages of one producer go out together, without a flush, once the producer is idle for a whole
     * autoflush period. */
    write_message(timeline, 'a', 3);
    write_message(timeline, 'b', 2);
    ASSERT_TRUE(client.packet(&word, &payload));
    EXPECT_EQ(payload, "aaabb");

    /* A message larger than a transport buffer travels in a buffer of its own. */
    write_message(large, 'L', 20000);
    cinstr_buffer_manager_flush(large);
    ASSERT_TRUE(client.packet(&word, &payload));
    EXPECT_EQ(word, 0x0C000000u);
    EXPECT_EQ(payload, std::string(20000, 'L'));

    /* A second client is closed at once; the first keeps receiving. */
    {
        Client second;
        ASSERT_GE(second.fd, 0);
        char byte;
        struct pollfd p = {second.fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, -1), 1);
        EXPECT_EQ(read(second.fd, &byte, 1), 0);
    }
    write_message(timeline, 'z', 1);
    cinstr_buffer_manager_flush(timeline);
    ASSERT_TRUE(client.packet(&word, &payload));
    EXPECT_EQ(payload, "z");

    cinstr_buffer_manager_term(large);
    cinstr_buffer_manager_term(timeline);
}

TEST(CinstrEndpoint, OnlyTheSameUserOrRootMayStay)
{
    EXPECT_TRUE(cinstrp_endpoint_peer_allowed(1000, 1000));
    EXPECT_TRUE(cinstrp_endpoint_peer_allowed(0, 1000));
    EXPECT_FALSE(cinstrp_endpoint_peer_allowed(1001, 1000));
    EXPECT_FALSE(cinstrp_endpoint_peer_allowed(1000, 0));
    struct sockaddr_un address;
    cinstrp_endpoint_address("vesk_thirdparty_server", &address);
    EXPECT_EQ(sizeof address, 110u);
    EXPECT_EQ(address.sun_path[0], '\0');
    EXPECT_STREQ(address.sun_path + 1, "vesk_thirdparty_server");
    for (size_t i = 1 + strlen("vesk_thirdparty_server"); i < sizeof address.sun_path; ++i)
        ASSERT_EQ(address.sun_path[i], '\0');
}

/* A client of another user is closed before it receives anything (needs root to become another user). */
TEST_F(CinstrTransport, AnotherUsersClientIsClosedWithoutData)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the rule itself is tested in OnlyTheSameUserOrRootMayStay";
    cinstr_buffer_manager *timeline;
    ASSERT_EQ(cinstr_buffer_manager_init(&timeline, CINSTR_STREAM_TIMELINE, 0), 0);
    write_message(timeline, 's', 32); /* something a client would be sent at once */
    cinstr_buffer_manager_flush(timeline);
    struct sockaddr_un address = abstract_address(server_name().c_str());
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, (const struct sockaddr *)&address, sizeof address) != 0)
            _exit(3);
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) != 1)
            _exit(4);
        char byte;
        _exit(read(fd, &byte, 1) == 0 ? 0 : 5); /* closed, and nothing before the end */
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
    EXPECT_FALSE(cinstr_qmanager_check_connection());
    Client same_user;
    ASSERT_GE(same_user.fd, 0);
    uint32_t word;
    std::string payload;
    ASSERT_TRUE(same_user.packet(&word, &payload)) << "the queued message waited for an allowed client";
    EXPECT_EQ(payload, std::string(32, 's'));
    cinstr_buffer_manager_term(timeline);
}

// ---- the core as a step of the common context ----

std::vector<std::string> cinstr_threads()
{
    std::vector<std::string> names;
    DIR *tasks = opendir("/proc/self/task");
    while (struct dirent *entry = tasks ? readdir(tasks) : NULL) {
        if (entry->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        FILE *file = fopen(path.c_str(), "r");
        char name[32] = "";
        if (file && fgets(name, sizeof name, file)) {
            name[strcspn(name, "\n")] = '\0';
            if (strncmp(name, "vesk-cinstr", 11) == 0)
                names.push_back(name);
        }
        if (file)
            fclose(file);
    }
    if (tasks)
        closedir(tasks);
    return names;
}

int open_descriptors()
{
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (struct dirent *entry = fds ? readdir(fds) : NULL)
        count += entry->d_name[0] != '.';
    if (fds)
        closedir(fds);
    return count;
}

TEST(CinstrCore, OffUnlessConfiguredAndGoneAfterTheLastContext)
{
    setenv("VESK_DEVICE_MODEL", "1", 1);
    plat_model_reset();
    int descriptors = open_descriptors();
    cctx_context *ctx = cctx_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_FALSE(server_listed());
    EXPECT_TRUE(cinstr_threads().empty());
    cctx_release(ctx);

    /* The debug start-up of a context fills the configuration store from the environment again. The timeline's
     * own records stay in their buffer: no autoflush within the test. */
    setenv("VESK_TIMELINE_ENABLE", "1", 1);
    setenv("VESK_TIMELINE_AUTOFLUSH_TIME", "1000000", 1);
    cctx_context *first = cctx_new();
    cctx_context *second = cctx_new();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    wait_until(server_listed);
    /* Each thread names itself once it runs. */
    const std::vector<std::string> core_threads = {"vesk-cinstr-bsr", "vesk-cinstr-qma", "vesk-cinstr-tim"};
    std::vector<std::string> threads;
    wait_until([&] {
        threads = cinstr_threads();
        std::sort(threads.begin(), threads.end());
        return threads == core_threads;
    });

    /* The kernel's timeline stream reaches the client unchanged, without a packet header. */
    auto client = std::make_unique<Client>();
    ASSERT_GE(client->fd, 0);
    for (uint32_t expected : {0x00000000u, 0x04000000u, 0x00010000u}) {
        uint32_t word;
        std::string payload;
        ASSERT_TRUE(client->packet(&word, &payload));
        EXPECT_EQ(word, expected) << "control packet, timeline catalogue, command list";
    }
    int peer = plat_model_timeline_stream_peer();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(peer, "kernel records", 14), 14);
    char forwarded[15] = "";
    ASSERT_TRUE(client->read_exactly(forwarded, 14));
    EXPECT_STREQ(forwarded, "kernel records");
    int busy = 7;
    EXPECT_EQ(base_tlstream_acquire(&second->base, &busy, 0), 0) << "a held stream answers success";
    EXPECT_EQ(busy, -1);
    client.reset(); /* a client that leaves ends the session: the endpoint closes, the core stays */
    wait_until([] { return !server_listed(); });

    cctx_release(first);
    threads = cinstr_threads();
    EXPECT_NE(std::find(threads.begin(), threads.end(), "vesk-cinstr-tim"), threads.end())
        << "the second context keeps the core";
    cctx_release(second);
    EXPECT_FALSE(server_listed());
    /* The core's threads are joined; a joined thread may stay listed for a moment. */
    wait_until([] { return cinstr_threads().empty(); });
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_EQ(plat_model_timeline_stream_peer(), -1) << "released with the core";
    unsetenv("VESK_TIMELINE_ENABLE");
    unsetenv("VESK_TIMELINE_AUTOFLUSH_TIME");
    plat_model_reset();
}

} // namespace

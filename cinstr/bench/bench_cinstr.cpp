// Instrumentation costs against the clock and the socket they sit beside:
//  - a timeline emitter while the timeline is disabled, against one clock_gettime(CLOCK_MONOTONIC_RAW);
//  - an enabled one-record message with a client draining the socket, against the same;
//  - 64-byte messages delivered to a reading client, against send() of 8192-byte blocks over a socket pair
//    (time per 8192 bytes: a ratio of at most 1/0.7 means at least 0.7 times the throughput).
#include <benchmark/benchmark.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cinstr_test_client.h"
#include "cinstr_timeline.h"
#include "cinstr_transport.h"
#include "cinstrp_config.h"
#include "cinstrp_endpoint.h"
#include "vesk_bench_ratio.h"

namespace {

/* The transport with a client that reads everything, as a tool that keeps up would. */
class Draining {
public:
    Draining()
    {
        cinstrp_config_mutable()->autoflush_time_ms = 2000;
        cinstr_timer_core_init();
        cinstr_qmanager_init(10, 8192, NULL);
        client_ = new cinstr_test::Client();
        reader_ = std::thread([this] {
            char buffer[65536];
            ssize_t got;
            while ((got = read(client_->fd, buffer, sizeof buffer)) > 0)
                received_ += (uint64_t)got;
        });
        while (!cinstr_qmanager_check_connection())
            cinstr_qmanager_wait_for_connection(1000);
    }
    ~Draining()
    {
        shutdown(client_->fd, SHUT_RDWR);
        reader_.join();
        delete client_;
        cinstr_qmanager_term();
        cinstr_timer_core_term();
    }
    uint64_t received() const { return received_.load(); }

private:
    cinstr_test::Client *client_;
    std::thread reader_;
    std::atomic<uint64_t> received_{0};
};

uint64_t clock_ns()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

void BM_ClockGettime(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(clock_ns());
}
BENCHMARK(BM_ClockGettime);

void BM_DisabledEmitter(benchmark::State &state)
{
    int object = 0;
    for (auto _ : state) {
        /* As the call sites do: the flag first. */
        if (cinstrp_timeline_enabled())
            cinstrp_timeline_trace_command_init(&object);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisabledEmitter);

void BM_EnabledEmitter(benchmark::State &state)
{
    Draining transport;
    cinstrp_config_mutable()->timeline_enabled = 1;
    cinstrp_timeline_init();
    int object = 0;
    for (auto _ : state)
        cinstrp_timeline_trace_command_init(&object);
    cinstrp_timeline_term();
    cinstrp_config_mutable()->timeline_enabled = 0;
}
BENCHMARK(BM_EnabledEmitter);

void BM_MessagesToClient(benchmark::State &state)
{
    Draining transport;
    cinstr_buffer_manager *manager;
    cinstr_buffer_manager_init(&manager, CINSTR_STREAM_TIMELINE, 0);
    for (auto _ : state)
        for (int i = 0; i < 8192 / 64; ++i) {
            void *bytes = cinstr_buffer_manager_acquire_msg_buffer(manager, 64);
            if (bytes)
                memset(bytes, i, 64);
            cinstr_buffer_manager_release_msg_buffer(manager);
        }
    cinstr_buffer_manager_term(manager);
    state.SetBytesProcessed((int64_t)state.iterations() * 8192);
    state.counters["delivered"] = benchmark::Counter((double)transport.received(), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MessagesToClient)->UseRealTime();

void BM_SocketPairBlocks(benchmark::State &state)
{
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
    std::thread reader([&] {
        char buffer[65536];
        while (read(ends[1], buffer, sizeof buffer) > 0) {
        }
    });
    char block[8192];
    memset(block, 7, sizeof block);
    for (auto _ : state)
        benchmark::DoNotOptimize(send(ends[0], block, sizeof block, MSG_NOSIGNAL));
    shutdown(ends[0], SHUT_RDWR);
    reader.join();
    close(ends[0]);
    close(ends[1]);
    state.SetBytesProcessed((int64_t)state.iterations() * 8192);
}
BENCHMARK(BM_SocketPairBlocks)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    /* The endpoint takes this process's names, which the client connects to. */
    cinstrp_endpoint_set_name_suffix(cinstr_test::name_suffix().c_str());
    return vesk_bench::RunAndPrintRatios(argc, argv, "instrumentation against the clock and the socket",
                                         {{"disabled emitter (goal <= 0.1)", "BM_DisabledEmitter", "BM_ClockGettime"},
                                          {"enabled one-record message (goal <= 3)", "BM_EnabledEmitter",
                                           "BM_ClockGettime"},
                                          {"8192 bytes as 64-byte messages (goal <= 1.43)", "BM_MessagesToClient",
                                           "BM_SocketPairBlocks"}});
}

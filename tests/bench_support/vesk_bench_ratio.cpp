/*
 * Runs the registered benchmarks, then prints the time of ours relative to their peers. The
 * reporter's maps, keyed by run name with arguments, carry the figures from the run to the
 * printing, so ratios come out only after the benchmarks finish. A separate helper tunes malloc
 * for the whole process.
 */
#include "vesk_bench_ratio.h"

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

namespace vesk_bench {

void RatioReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        bool single = run.run_type == Run::RT_Iteration && run.iterations > 0;
        // Runs that measure wall-clock time (work that crosses threads) are compared by it.
        double time = run.run_name.time_type == "real_time" ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        if (single || run.aggregate_name == "median") {
            // The multiplier is units per second: 2.5 us / 1e6 * 1e9 stores 2500 ns. A later
            // report under the same name overwrites this, which lets a median replace single
            // repetitions.
            times_[run.run_name.str()] = time / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end())
                byte_rates_[run.run_name.str()] = bytes->second.value;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::PrintRatios(const char *title, std::initializer_list<RatioPair> pairs) const
{
    printf("\n%s\n", title);
    for (const RatioPair &pair : pairs) {
        const std::string ours = pair.ours;
        for (const auto &[name, time] : times_) {
            // Every run of ours, by its arguments: the name itself or the name followed by "/...".
            if (name.compare(0, ours.size(), ours) != 0)
                continue;
            // For ours "BM_Copy", "BM_Copy/64" leaves "/64", while "BM_CopyFast" leaves "Fast" and
            // is skipped.
            std::string args = name.substr(ours.size());
            if (!args.empty() && args[0] != '/')
                continue;
            auto peer = times_.find(pair.peer + args);
            // A peer that was filtered out has no entry, and a zero time cannot be a divisor.
            if (peer == times_.end() || peer->second <= 0)
                continue;
            printf("  %s%s: %.4g ns vs %.4g ns, ratio %.2f", pair.label, args.c_str(), time, peer->second,
                   time / peer->second);
            // Where both count the bytes they write, the time per byte too.
            auto our_rate = byte_rates_.find(name), peer_rate = byte_rates_.find(pair.peer + args);
            // Rates are inverse to time, so the peer's goes on top: 2e9 over our 4e9 bytes per
            // second prints 0.50.
            if (our_rate != byte_rates_.end() && peer_rate != byte_rates_.end() && our_rate->second > 0)
                printf(", per byte %.2f", peer_rate->second / our_rate->second);
            printf("\n");
        }
    }
}

void KeepFreedPages()
{
    // Unset, 0 or non-numeric text all go on to change the thresholds.
    const char *fresh = getenv("VESK_BENCH_FRESH_PAGES");
    if (fresh && atoi(fresh) != 0)
        return;
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

int RunAndPrintRatios(int argc, char **argv, const char *title, std::initializer_list<RatioPair> pairs)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(title, pairs);
    benchmark::Shutdown();
    return 0;
}

} // namespace vesk_bench

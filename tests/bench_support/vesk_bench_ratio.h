// Benchmarks measure our code against an obvious peer in the same run and print the ratio of the two.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <map>
#include <string>

namespace vesk_bench {

// One of our benchmarks and the peer it is measured against. Runs are matched by their arguments:
// "BM_Ours/256" is compared with "BM_Peer/256".
struct RatioPair {
    const char *label;
    const char *ours;
    const char *peer;
};

// The console output as usual, keeping one figure per run: CPU time per iteration in nanoseconds (wall-clock
// time for runs that use real time), or the median when runs are repeated.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;

    // Prints "label/args: ours, peer, ratio" for every pair that ran (below 1: ours is faster), and the ratio of
    // the time per byte where both runs count bytes processed.
    void PrintRatios(const char *title, std::initializer_list<RatioPair> pairs) const;

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> byte_rates_;
};

// Keeps freed memory in the process instead of handing large blocks back to the system, so that a
// benchmark measures the code and not the page faults a long-running process does not see again.
// VESK_BENCH_FRESH_PAGES=1 keeps that cost in.
void KeepFreedPages();

// Runs the registered benchmarks and prints the ratios; returns main's exit status.
int RunAndPrintRatios(int argc, char **argv, const char *title, std::initializer_list<RatioPair> pairs);

} // namespace vesk_bench

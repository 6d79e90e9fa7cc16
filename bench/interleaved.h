// Two figures of one comparison, measured in alternating blocks of one run. The machine is shared
// and its load changes from one moment to the next; measured one after the other, two figures
// see different loads and their ratio moves with it. Here every round times a block of each,
// back to back (in turn base first and measured first), so a change of load falls on both, and
// the comparison is judged on the median over the rounds of measured / base per operation. The
// lowest and the highest round's ratio show the spread.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

constexpr int kRounds = 201;
constexpr double kBlockSeconds = 250e-6;  // short, so the load rarely changes within a round

// The processor time this thread has used. A block timed with it leaves out the time the thread
// spent waiting while other processes ran, so one preempted block does not skew its round.
inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A body runs `count` operations and returns the seconds they took. Most bodies time all of it on
// the thread's clock (Timed); some time only the part that is compared, leaving set-up work out.
template <class Operations>
auto Timed(Operations operations) {
    return [operations](std::int64_t count) mutable {
        double start = ThreadSeconds();
        operations(count);
        return ThreadSeconds() - start;
    };
}

// The operations per block that make a block of `body` last about kBlockSeconds. Running it to
// find out also warms up what it touches; the last size is timed twice, the second time warm, so
// that a first run's one-off work (a compilation, a collection) does not shrink the blocks.
template <class Body>
std::int64_t BlockSize(Body& body) {
    std::int64_t count = 1;
    while (body(count) < kBlockSeconds / 4) count *= 2;
    double seconds = body(count);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<double>(count) * kBlockSeconds / seconds));
}

inline double Median(std::vector<double> values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Counters: base_ns and measured_ns (median time per operation), ratio (median over rounds of
// measured / base), ratio_low and ratio_high (the lowest and highest round). Register with
// ->Apply(bench::Interleaved).
template <class Base, class Measured>
void Compare(benchmark::State& state, Base base, Measured measured) {
    std::int64_t baseCount = BlockSize(base);
    std::int64_t measuredCount = BlockSize(measured);
    std::vector<double> baseNs, measuredNs, ratios;
    bool baseFirst = true;
    for (auto _ : state) {
        double baseSeconds = 0, measuredSeconds = 0;
        if (baseFirst) {
            baseSeconds = base(baseCount);
            measuredSeconds = measured(measuredCount);
        } else {
            measuredSeconds = measured(measuredCount);
            baseSeconds = base(baseCount);
        }
        baseFirst = !baseFirst;
        state.SetIterationTime(baseSeconds + measuredSeconds);
        baseNs.push_back(baseSeconds / static_cast<double>(baseCount) * 1e9);
        measuredNs.push_back(measuredSeconds / static_cast<double>(measuredCount) * 1e9);
        ratios.push_back(measuredNs.back() / baseNs.back());
    }
    state.counters["base_ns"] = Median(baseNs);
    state.counters["measured_ns"] = Median(measuredNs);
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_low"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_high"] = *std::max_element(ratios.begin(), ratios.end());
}

inline void Interleaved(benchmark::internal::Benchmark* b) { b->UseManualTime()->Iterations(kRounds); }

}  // namespace bench

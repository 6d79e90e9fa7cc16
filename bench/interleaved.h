// Two figures of one comparison, measured in alternating blocks of one run. The machine is shared
// and its load changes from one moment to the next; measured one after the other, two figures
// see different loads and their ratio moves with it. Here every round times a block of each,
// back to back (in turn base first and measured first), so a change of load falls on both, and
// the comparison is judged on the median over the rounds of measured / base per operation. The
// lowest and the highest round's ratio show the spread. A growth goal times four figures per round
// the same way.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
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
using Body = std::function<double(std::int64_t)>;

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
inline std::int64_t BlockSize(Body& body) {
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

// Times one block of each body per round, the order turning by one body each round (with two:
// in turn the first and the second first). Returns each body's time per operation in each round,
// in nanoseconds.
inline std::vector<std::vector<double>> TimeRounds(benchmark::State& state, std::vector<Body> bodies) {
    std::vector<std::int64_t> counts;
    for (Body& body : bodies) counts.push_back(BlockSize(body));
    std::vector<std::vector<double>> ns(bodies.size());
    std::size_t first = 0;
    for (auto _ : state) {
        double seconds = 0;
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            std::size_t i = (first + k) % bodies.size();
            double block = bodies[i](counts[i]);
            seconds += block;
            ns[i].push_back(block / static_cast<double>(counts[i]) * 1e9);
        }
        first = (first + 1) % bodies.size();
        state.SetIterationTime(seconds);
    }
    return ns;
}

inline void RatioCounters(benchmark::State& state, const std::vector<double>& ratios) {
    state.counters["ratio"] = Median(ratios);
    state.counters["ratio_low"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_high"] = *std::max_element(ratios.begin(), ratios.end());
}

// Counters: base_ns and measured_ns (median time per operation), ratio (median over rounds of
// measured / base), ratio_low and ratio_high (the lowest and highest round). Register with
// ->Apply(bench::Interleaved).
inline void Compare(benchmark::State& state, Body base, Body measured) {
    auto ns = TimeRounds(state, {std::move(base), std::move(measured)});
    std::vector<double> ratios;
    for (std::size_t r = 0; r < ns[0].size(); ++r) ratios.push_back(ns[1][r] / ns[0][r]);
    state.counters["base_ns"] = Median(ns[0]);
    state.counters["measured_ns"] = Median(ns[1]);
    RatioCounters(state, ratios);
}

// How much faster than its floor an operation grows from a small input to a large one, with all
// four figures in every round: ratio is the median over rounds of (large / small) divided by
// (floor large / floor small), so what both share (the cache the larger input leaves) cancels.
// Counters also: base_ns and measured_ns (small and large), floor_small_ns, floor_large_ns,
// growth and floor_growth (medians over rounds).
inline void CompareGrowth(benchmark::State& state, Body floorSmall, Body floorLarge, Body small, Body large) {
    auto ns = TimeRounds(state, {std::move(floorSmall), std::move(floorLarge), std::move(small), std::move(large)});
    std::vector<double> floorGrowth, growth, ratios;
    for (std::size_t r = 0; r < ns[0].size(); ++r) {
        floorGrowth.push_back(ns[1][r] / ns[0][r]);
        growth.push_back(ns[3][r] / ns[2][r]);
        ratios.push_back(growth.back() / floorGrowth.back());
    }
    state.counters["floor_small_ns"] = Median(ns[0]);
    state.counters["floor_large_ns"] = Median(ns[1]);
    state.counters["base_ns"] = Median(ns[2]);
    state.counters["measured_ns"] = Median(ns[3]);
    state.counters["floor_growth"] = Median(floorGrowth);
    state.counters["growth"] = Median(growth);
    RatioCounters(state, ratios);
}

inline void Interleaved(benchmark::internal::Benchmark* b) { b->UseManualTime()->Iterations(kRounds); }

}  // namespace bench

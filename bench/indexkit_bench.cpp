// SPDX-License-Identifier: MIT
// One key seek on an index of a million catalog titles (key length 36),
// half of the search keys found and half not, in random order, with the
// kit's block cache at several sizes.
//
//   Seek/C          steady state: the cache (C blocks) has been filled by a
//                   million seeks before the clock starts
//   FirstMillion/C  a fresh open and one million seeks from an empty cache,
//                   as one run of the duplicate check goes
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "indexkit/indexkit.h"
#include "indexkit/test_hooks.h"
#include "tools/index_builder.h"

namespace {

using namespace zortools;
using namespace zortools::indexkit;

constexpr int KEYS = 1000000;
constexpr int KEY_LENGTH = 36;

// Words that make titles of catalog-like length and spread.
std::vector<std::string> vocabulary(std::mt19937& random) {
    const char* syllables[] = {"AN", "BER", "CO",  "DA", "EL", "FOR", "GAR", "HEN", "IN",  "JO",
                               "KA", "LI",  "MOR", "NE", "O",  "PA",  "QUI", "RO",  "SA",  "TER",
                               "U",  "VEN", "WIL", "XE", "YA", "ZO",  "THE", "ST",  "MAR", "LON"};
    std::vector<std::string> words = {"THE", "A", "OF", "AND", "IN", "TO"};
    while (words.size() < 3000) {
        std::string w;
        for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) w += syllables[random() % 30];
        words.push_back(w);
    }
    return words;
}

std::string title(std::mt19937& random, const std::vector<std::string>& words) {
    std::string t;
    for (int n = 2 + static_cast<int>(random() % 5); n > 0; --n) {
        if (!t.empty()) t += ' ';
        t += words[random() % words.size()];
    }
    t.resize(KEY_LENGTH, ' ');
    return t;
}

struct Fixture {
    std::string path;
    // KEYS search keys of KEY_LENGTH bytes one behind the other, blank-padded
    // as the sweep passes them: a seek's key costs no memory miss of its own.
    std::string searches;

    std::string_view search(size_t i) const {
        return std::string_view(searches).substr(i * KEY_LENGTH, KEY_LENGTH);
    }

    Fixture() {
        std::mt19937 random(1);
        const std::vector<std::string> words = vocabulary(random);
        IndexDescription d;
        d.key_length = KEY_LENGTH;
        d.key_expression = "UPPER(TITLE)";
        for (uint32_t r = 1; r <= KEYS; ++r) d.keys.emplace_back(title(random, words), r);
        std::vector<std::string> keys;
        for (int i = 0; i < KEYS; ++i) {
            keys.push_back(i % 2 == 0 ? d.keys[random() % KEYS].first : title(random, words));
        }
        std::shuffle(keys.begin(), keys.end(), random);
        for (const std::string& k : keys) searches += k;
        path = "/tmp/zortools-bench-" + std::to_string(::getpid()) + ".NDX";
        write_index(d, path);
    }
    ~Fixture() { std::remove(path.c_str()); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

int16_t open_with_cache(size_t blocks, benchmark::State& state) {
    test_hooks::reset_kit();
    set_cache_blocks(blocks);
    const IndexOpen opened = index_open(fixture().path);
    if (opened.status != STATUS_OK) state.SkipWithError("the index does not open");
    return opened.handle;
}

void Seek(benchmark::State& state) {
    const Fixture& f = fixture();
    const int16_t handle = open_with_cache(static_cast<size_t>(state.range(0)), state);
    std::string key;
    double record = 0;
    int64_t found = 0;
    for (size_t i = 0; i < KEYS; ++i) {
        key = f.search(i);
        key_seek(handle, key, record);
    }
    const int64_t reads_before = test_hooks::reads();
    size_t i = 0;
    for (auto _ : state) {
        key = f.search(i);
        if (++i == KEYS) i = 0;
        found += key_seek(handle, key, record) == STATUS_OK;
        benchmark::DoNotOptimize(record);
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
    state.counters["reads/seek"] = benchmark::Counter(
        static_cast<double>(test_hooks::reads() - reads_before) / static_cast<double>(state.iterations()));
}

void FirstMillion(benchmark::State& state) {
    const Fixture& f = fixture();
    std::string key;
    double record = 0;
    for (auto _ : state) {
        const int16_t handle = open_with_cache(static_cast<size_t>(state.range(0)), state);
        for (size_t i = 0; i < KEYS; ++i) {
            key = f.search(i);
            benchmark::DoNotOptimize(key_seek(handle, key, record));
        }
    }
    state.SetItemsProcessed(state.iterations() * KEYS);
}

}  // namespace

BENCHMARK(Seek)->Arg(DEFAULT_CACHE_BLOCKS)->Arg(16384)->Arg(2048)->Arg(0);
BENCHMARK(FirstMillion)
    ->Arg(DEFAULT_CACHE_BLOCKS)
    ->Arg(16384)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

BENCHMARK_MAIN();

// Micro-benchmark of Directory::Sort on folders of 1,000 to 65,536 entries (the largest table
// FAT allows), long-name order: the reported complexity should be N log N, never N^2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "engine/directory.h"
#include "engine/entry_order.h"

namespace {

std::unique_ptr<Directory> MakeFolder(int64_t count, std::mt19937& random) {
    auto folder = std::make_unique<Directory>();
    for (int64_t i = 0; i < count; ++i) {
        const bool isFolder = i % 20 == 0;
        std::unique_ptr<DirEntry> entry;
        if (isFolder)
            entry = std::make_unique<Directory>();
        else
            entry = std::make_unique<DirEntry>();
        char name[64];
        std::snprintf(name, sizeof name, "%08x - Track title %lld%s",
                      static_cast<unsigned>(random()), static_cast<long long>(i),
                      isFolder ? "\\" : ".mp3");
        entry->kind = isFolder ? EntryKind::Folder : EntryKind::File;
        entry->longName = name;
        std::snprintf(name, sizeof name, "%08llX.MP3", static_cast<long long>(i));
        entry->shortName = name;
        entry->parent = folder.get();
        folder->children.push_back(std::move(entry));
    }
    return folder;
}

// One sort per fresh folder. The default options take the classic comparators (long names,
// ascending, folders first, this folder only); the keyed orders make each entry's key once per
// sort, then sort on the keys.
void BM_Sort(benchmark::State& state, SortOptions options) {
    std::mt19937 random(42);
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = MakeFolder(state.range(0), random);
        state.ResumeTiming();
        folder->Sort(options);
        benchmark::DoNotOptimize(folder->children.data());
    }
    state.SetComplexityN(state.range(0));
}

SortOptions Natural() {
    SortOptions options;
    options.natural = true;
    return options;
}

SortOptions Collated(bool natural) {
    SortOptions options;
    options.collation = NameCollation::Locale;
    options.locale = "sv_SE";
    options.natural = natural;
    options.leadingWords = DefaultLeadingWords();
    return options;
}

} // namespace

BENCHMARK_CAPTURE(BM_Sort, natural, Natural())
    ->RangeMultiplier(4)
    ->Range(1024, 65536)
    ->Complexity(benchmark::oNLogN);
BENCHMARK_CAPTURE(BM_Sort, sv_SE_natural_words, Collated(true))
    ->RangeMultiplier(4)
    ->Range(1024, 65536)
    ->Complexity(benchmark::oNLogN);
BENCHMARK_CAPTURE(BM_Sort, long_names, SortOptions{})
    ->RangeMultiplier(2)
    ->Range(1024, 65536)
    ->Complexity(benchmark::oNLogN);
BENCHMARK_MAIN();

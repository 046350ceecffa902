// Offline generation runs over generated snapshots of N tables of 20 columns each: the time of
// a run and the peak of the memory it allocates. Run on demand (never by ctest):
//   build/benchmarks/varnel_benchmarks --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "benchmarks/GeneratedSnapshot.h"
#include "generator/GenerateScripts.h"
#include "generator/GenerationOptions.h"
#include "generator/ResultsTable.h"
#include "generator/WindowServices.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"
#include "platform/Error.h"

// A counting allocator: the live bytes and their high-water mark since the last reset.
namespace {
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void Count(std::size_t size) {
    const std::size_t now = liveBytes.fetch_add(size) + size;
    std::size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
}

void* Allocate(std::size_t size) {
    // The size is kept in front of the block, so that delete can count it off.
    auto* block = static_cast<std::max_align_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = size;
    Count(size);
    return block + 1;
}

void Release(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    auto* block = static_cast<std::max_align_t*>(pointer) - 1;
    liveBytes.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* pointer) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer) noexcept {
    Release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    Release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    Release(pointer);
}

namespace varnel {

using namespace varnel::snapshot;
namespace {

class QuietServices : public WindowServices {
public:
    void ShowBusyCursor() override {}
    void RestoreCursor() override {}
    void DoEvents() override {}
    void ShowMessage(const std::string& text, const std::string&) override {
        std::fprintf(stderr, "run failed: %s\n", text.c_str());
        std::abort();
    }
    void Beep() override {}
};

SchemaSnapshot Generated(std::size_t tables) {
    return bench::GeneratedSnapshot(tables);
}

void Report(benchmark::State& state, std::size_t baseline) {
    state.counters["tables"] = static_cast<double>(state.range(0));
    state.counters["peak_MiB"] =
        static_cast<double>(peakBytes.load() - baseline) / (1024.0 * 1024.0);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The run itself, over a catalogue made before the clock starts.
void BM_OfflineRun(benchmark::State& state) {
    const SchemaSnapshot snapshot = Generated(static_cast<std::size_t>(state.range(0)));
    QuietServices services;
    std::size_t baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto catalogue = SnapshotDatabases::Create(snapshot);
        baseline = liveBytes.load();
        peakBytes.store(baseline);
        state.ResumeTiming();
        auto run = GenerateScripts::Create(SnapshotServer::Factory(catalogue), services);
        if (!run->Execute("offline", "bench")) {
            state.SkipWithError("the run did not complete");
        }
        benchmark::DoNotOptimize(run->Procedures().data());
        state.PauseTiming();
        run.reset();
        catalogue.reset();
        state.ResumeTiming();
    }
    Report(state, baseline);
}
// Several iterations at every size, so that the first touch of fresh heap pages, paid once, does
// not weigh on the large size alone.
BENCHMARK(BM_OfflineRun)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond);

// A run over K tables chosen by name (--table) in a database of N tables: its time grows with
// the tables chosen, not with the database, as the choice reads only the names the catalogue
// holds already. Arguments: N, K.
void BM_OfflineRunChosenTables(benchmark::State& state) {
    const SchemaSnapshot snapshot = Generated(static_cast<std::size_t>(state.range(0)));
    const auto chosen = static_cast<std::size_t>(state.range(1));
    QuietServices services;
    GenerationOptions options;
    for (std::size_t t = 0; t < chosen; ++t) {
        options.tables.push_back("Table " + std::to_string(t));
    }
    if (chosen == 0) {
        // The choice alone: a pattern that matches a table, which is then left out (one that
        // matches none would end the run).
        options.tables.push_back("Table 0");
        options.excludes.push_back("Table 0");
    }
    std::size_t baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto catalogue = SnapshotDatabases::Create(snapshot);
        baseline = liveBytes.load();
        peakBytes.store(baseline);
        state.ResumeTiming();
        auto run = GenerateScripts::Create(SnapshotServer::Factory(catalogue), services, options);
        if (!run->Execute("offline", "bench") || run->Procedures().size() != chosen) {
            state.SkipWithError("the run did not do the chosen tables");
        }
        benchmark::DoNotOptimize(run->Procedures().data());
        state.PauseTiming();
        run.reset();
        catalogue.reset();
        state.ResumeTiming();
    }
    Report(state, baseline);
    state.counters["chosen"] = static_cast<double>(chosen);
}
BENCHMARK(BM_OfflineRunChosenTables)
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Args({2000, 3})
    ->Args({20000, 3})
    ->Args({20000, 30})
    ->Unit(benchmark::kMicrosecond);

// What varnel-cli does offline, minus the disk: read the snapshot text, run, write it back.
void BM_OfflineRunFromText(benchmark::State& state) {
    const std::string text =
        SnapshotFile::Format(Generated(static_cast<std::size_t>(state.range(0))));
    QuietServices services;
    std::size_t baseline = 0;
    for (auto _ : state) {
        baseline = liveBytes.load();
        peakBytes.store(baseline);
        auto catalogue = SnapshotDatabases::Create(SnapshotFile::Parse(text, "bench.json"));
        auto run = GenerateScripts::Create(SnapshotServer::Factory(catalogue), services);
        if (!run->Execute("offline", "bench")) {
            state.SkipWithError("the run did not complete");
        }
        const std::string saved = SnapshotFile::Format(catalogue->Schema());
        benchmark::DoNotOptimize(saved.data());
    }
    state.counters["snapshot_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    Report(state, baseline);
}
BENCHMARK(BM_OfflineRunFromText)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->MinTime(3)
    ->Unit(benchmark::kMillisecond);

// The two ends of the above on their own: reading the snapshot text, and writing it back with
// the run's procedures.
void BM_ParseSnapshot(benchmark::State& state) {
    const std::string text =
        SnapshotFile::Format(Generated(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        const SchemaSnapshot snapshot = SnapshotFile::Parse(text, "bench.json");
        benchmark::DoNotOptimize(snapshot.databases.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSnapshot)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_FormatSnapshot(benchmark::State& state) {
    auto catalogue = SnapshotDatabases::Create(Generated(static_cast<std::size_t>(state.range(0))));
    QuietServices services;
    GenerateScripts::Create(SnapshotServer::Factory(catalogue), services)
        ->Execute("offline", "bench");
    const SchemaSnapshot snapshot = catalogue->Schema();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = SnapshotFile::Format(snapshot);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_FormatSnapshot)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// What --save-schema does after a run: the catalogue written to a file in blocks as it is made,
// with no whole text in memory (which BM_FormatSnapshot builds, and which grows worse than
// linearly once it is hundreds of megabytes). The file goes to the temporary directory.
void BM_SaveSnapshot(benchmark::State& state) {
    auto catalogue = SnapshotDatabases::Create(Generated(static_cast<std::size_t>(state.range(0))));
    QuietServices services;
    GenerateScripts::Create(SnapshotServer::Factory(catalogue), services)
        ->Execute("offline", "bench");
    const char* directory = std::getenv("TMPDIR");
    const std::string path =
        std::string(directory ? directory : "/tmp") + "/varnel-bench-saved.json";
    const std::size_t baseline = liveBytes.load();
    peakBytes.store(baseline);
    for (auto _ : state) {
        SnapshotFile::Write(*catalogue, path);
    }
    const auto bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    Report(state, baseline);
}
BENCHMARK(BM_SaveSnapshot)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A hostile shape: one object with N members (as in a hand-made or generated file gone wrong).
// Reading it is refused at its first unknown member, but only after the whole text is parsed
// and every member checked against the others, which must stay linear in N.
void BM_ParseWideObject(benchmark::State& state) {
    std::string text = "{\"format\": \"varnel-schema/1\", \"databases\": []";
    for (std::int64_t m = 0; m < state.range(0); ++m) {
        text += ",\"m" + std::to_string(m) + "\":1";
    }
    text += "}";
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(SnapshotFile::Parse(text, "wide.json").databases.data());
            state.SkipWithError("the wide object was not refused");
        } catch (const platform::Error& error) {
            benchmark::DoNotOptimize(error.Description().data());
        }
    }
    state.counters["members"] = static_cast<double>(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseWideObject)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

// Shapes that once made a reader worse than linear, read from their text and run as varnel-cli
// does: each must take time and memory in proportion to its size (the figures to watch are the
// bytes per second and peak_per_file, the peak over the text's size).
void RunFromText(benchmark::State& state, const std::string& text) {
    QuietServices services;
    std::size_t baseline = 0;
    for (auto _ : state) {
        baseline = liveBytes.load();
        peakBytes.store(baseline);
        auto catalogue = SnapshotDatabases::Create(SnapshotFile::Parse(text, "hostile.json"));
        auto run = GenerateScripts::Create(SnapshotServer::Factory(catalogue), services);
        if (!run->Execute("offline", "bench")) {
            state.SkipWithError("the run did not complete");
        }
        benchmark::DoNotOptimize(run->Procedures().data());
    }
    Report(state, baseline);
    state.counters.erase("tables");
    state.counters["columns"] = static_cast<double>(state.range(0));
    const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    state.counters["snapshot_MiB"] = mib;
    state.counters["peak_per_file"] = state.counters["peak_MiB"] / mib;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// One table whose N columns all clean to one parameter name, so that each needs a suffix.
void BM_OfflineRunOneParameterName(benchmark::State& state) {
    RunFromText(state, SnapshotFile::Format(bench::OneParameterNameSnapshot(
                           static_cast<std::size_t>(state.range(0)))));
}
BENCHMARK(BM_OfflineRunOneParameterName)
    ->Arg(7296)
    ->Arg(29184)
    ->Arg(116736)
    ->Unit(benchmark::kMillisecond);

// One table of N columns keyed on nine in ten of them (some 1, 4 and 10 MB).
void BM_OfflineRunWideKey(benchmark::State& state) {
    RunFromText(state, SnapshotFile::Format(
                           bench::WideKeySnapshot(static_cast<std::size_t>(state.range(0)))));
}
BENCHMARK(BM_OfflineRunWideKey)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

// N MB of lists opened inside a column's name and never closed: refused, within a bounded depth.
void BM_ParseDeepUnclosed(benchmark::State& state) {
    const std::string text =
        bench::DeepUnclosedSnapshotText(static_cast<std::size_t>(state.range(0)) << 20);
    const std::size_t baseline = liveBytes.load();
    peakBytes.store(baseline);
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(SnapshotFile::Parse(text, "deep.json").databases.data());
            state.SkipWithError("the unclosed lists were not refused");
        } catch (const platform::Error& error) {
            benchmark::DoNotOptimize(error.Description().data());
        }
    }
    Report(state, baseline);
    state.counters.erase("tables");
    state.counters["peak_per_file"] =
        state.counters["peak_MiB"] / (static_cast<double>(text.size()) / (1024.0 * 1024.0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDeepUnclosed)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();

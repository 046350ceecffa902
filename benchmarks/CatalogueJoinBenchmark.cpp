// The live catalogue's join over the views of one database of TABLES tables of 10 columns, made
// in memory as the view readers give them (no server): its time, and the memory it holds at its
// peak beside what the views held. Run on demand (never by ctest), one size a process, since the
// peak resident memory (VmHWM) only grows:
//   build/benchmarks/varnel-join-bench TABLES      (default: 10000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "generator/live/CatalogueDialect.h"
#include "generator/live/CatalogueJoin.h"
#include "generator/live/CatalogueViews.h"

namespace {

using varnel::live::CatalogueViews;

// A line of /proc/self/status ("VmRSS:", "VmHWM:"), in kB.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::string(field).size());
        }
    }
    return -1;
}

CatalogueViews Views(int tables) {
    CatalogueViews views;
    views.properties.storedName = "bench";
    views.schemas = {{1, "dbo"}};
    views.types = {{56, {56, "int"}}, {167, {167, "varchar"}}, {108, {108, "numeric"}}};
    views.tables.reserve(static_cast<std::size_t>(tables));
    views.columns.reserve(static_cast<std::size_t>(tables) * 10);
    std::int64_t defaultId = 1;
    for (int t = 0; t < tables; ++t) {
        const std::int64_t id = 1000 + t;
        views.tables.push_back({id, 1, "CustomerOrderHistory" + std::to_string(t), false});
        views.primaryKeys.emplace(id, id + 1);
        views.keyOrdinals.emplace(std::make_pair(id, std::int64_t{1}), 1);
        for (int c = 1; c <= 10; ++c) {
            CatalogueViews::Column column;
            column.table = id;
            column.id = c;
            column.name = "ColumnWithALongerName" + std::to_string(c);
            column.userType = c == 1 ? 56 : c % 3 == 0 ? 108 : 167;
            column.maxLength = c % 3 == 0 ? 9 : 50;
            column.precision = c % 3 == 0 ? 9 : 0;
            column.scale = c % 3 == 0 ? 2 : 0;
            column.identity = c == 1;
            if (c % 4 == 2) {
                column.defaultId = defaultId;
                views.defaults.emplace(defaultId++, "('a default of some length')");
            }
            views.columns.push_back(std::move(column));
        }
    }
    return views;
}

}  // namespace

int main(int argc, char** argv) {
    const int tables = argc > 1 ? std::atoi(argv[1]) : 10000;
    const long base = StatusKb("VmRSS:");
    CatalogueViews views = Views(tables);
    const long withViews = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const auto join = varnel::live::CatalogueJoin::Of(
        std::move(views), varnel::live::CatalogueDialect::SqlServer(), false);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = StatusKb("VmRSS:");
    const long peak = StatusKb("VmHWM:");
    std::printf(
        "%6d tables of 10 columns: join %.3f s; views %ld kB, joined catalogue %ld kB, peak "
        "%ld kB above the start (peak / (views + joined) %.2f); %zu tables\n",
        tables, seconds, withViews - base, after - base, peak - base,
        static_cast<double>(peak - base) / static_cast<double>((withViews - base) + (after - base)),
        join.tables.size());
    return 0;
}

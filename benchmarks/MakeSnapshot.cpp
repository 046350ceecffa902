// Writes the benchmarks' generated snapshot of N tables to a file, for measuring varnel-cli as a
// whole process:  varnel-make-snapshot N OUT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchmarks/GeneratedSnapshot.h"
#include "generator/snapshot/SnapshotFile.h"
#include "platform/Error.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: varnel-make-snapshot TABLES OUT\n");
        return 2;
    }
    try {
        const auto tables = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
        varnel::snapshot::SnapshotFile::Write(varnel::bench::GeneratedSnapshot(tables), argv[2]);
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "varnel-make-snapshot: %s\n", error.Description().c_str());
        return 1;
    }
    return 0;
}

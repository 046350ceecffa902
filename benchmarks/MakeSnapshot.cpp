// Writes the benchmarks' generated snapshot to a file, for measuring varnel-cli as a whole
// process:
//   varnel-make-snapshot TABLES OUT                             tables of 20 columns
//   varnel-make-snapshot --one-parameter-name COLUMNS OUT       one table, one parameter name
//   varnel-make-snapshot --wide-key COLUMNS OUT                 one table keyed on 9 in 10 columns
//   varnel-make-snapshot --deep-unclosed MB OUT                 lists opened and never closed
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "benchmarks/GeneratedSnapshot.h"
#include "generator/snapshot/SnapshotFile.h"
#include "platform/Error.h"

int main(int argc, char** argv) {
    const std::string shape = argc == 4 ? argv[1] : "";
    if (argc != 3 && !(argc == 4 && (shape == "--one-parameter-name" || shape == "--wide-key" ||
                                     shape == "--deep-unclosed"))) {
        std::fprintf(stderr,
                     "usage: varnel-make-snapshot [--one-parameter-name | --wide-key | "
                     "--deep-unclosed] N OUT\n");
        return 2;
    }
    const char* count = argv[argc - 2];
    const std::string out = argv[argc - 1];
    try {
        using namespace varnel;
        const auto n = static_cast<std::size_t>(std::strtoull(count, nullptr, 10));
        if (shape == "--deep-unclosed") {
            std::ofstream(out, std::ios::binary) << bench::DeepUnclosedSnapshotText(n << 20);
        } else {
            snapshot::SnapshotFile::Write(shape == "--one-parameter-name"
                                              ? bench::OneParameterNameSnapshot(n)
                                          : shape == "--wide-key" ? bench::WideKeySnapshot(n)
                                                                  : bench::GeneratedSnapshot(n),
                                          out);
        }
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "varnel-make-snapshot: %s\n", error.Description().c_str());
        return 1;
    }
    return 0;
}

// On demand, not a test: builds description files of the sizes given (in MB; default 10 and
// 100), each of databases x 50 tables x 20 fields plus one procedure per table, and walks each
// against a connection that only counts. Each size runs in its own child process so that its
// peak memory is its own. `--attributes N` adds a hostile shape instead: N namespace-prefixed
// attributes in one element, and the same spread over elements of DOMDocument::kMaxAttributes
// each (default, with no arguments: 5000 and 40000); either must take time in proportion to N.
// `--nested MB` adds another: Database and Table elements nested in turn 250 deep, with MB of
// elements that are read past at the bottom, which every search from above must not walk again;
// `--nested-blocks MB` repeats such nests, each with one Field at its bottom, to MB (there
// every Table statement holds the Fields below it: the statements grow with depth by design).
// `--write SHAPE MB FILE` (SHAPE one of plain, nested, nested-blocks) only writes the file, for
// measuring brindle-cli as a whole process.
//   brindle-deploy-bench [MB ...] [--attributes N ...] [--nested MB ...] [--nested-blocks MB ...]
//   brindle-deploy-bench --write SHAPE MB FILE
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "deploy/DOMDocument.h"
#include "deploy/DeploymentArguments.h"
#include "deploy/DeploymentRun.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"

namespace {

struct Counts {
    long opens = 0;
    long closes = 0;
    long statements = 0;
    std::size_t statementBytes = 0;
};

class EmptyResult : public platform::ado::Recordset {
public:
    bool Eof() const override { return true; }
};

//! Answers every existence query with "no row" (so every creation statement is sent too) and
//! only counts.
class CountingConnection : public platform::ado::Connection {
public:
    explicit CountingConnection(Counts& counts) : counts_(counts) {}
    void Open(const platform::ado::OleDbProperties&) override {
        ++counts_.opens;
        open_ = true;
    }
    std::unique_ptr<platform::ado::Recordset> Execute(const std::string& text,
                                                      const std::vector<std::string>&) override {
        ++counts_.statements;
        counts_.statementBytes += text.size();
        return std::make_unique<EmptyResult>();
    }
    void Close() override {
        ++counts_.closes;
        open_ = false;
    }
    bool IsOpen() const override { return open_; }

private:
    Counts& counts_;
    bool open_ = false;
};

class OneServer : public brindle::DeploymentArguments {
public:
    std::pair<std::int16_t, std::int16_t> ServerBounds() const override { return {0, 0}; }
    std::string Server(std::int16_t) const override { return "bench"; }
    std::string User() const override { return "user"; }
    std::string Password() const override { return "password"; }
};

//! Writes a file of at least `megabytes` MB; returns the number of databases in it.
int WriteDescription(const std::string& path, double megabytes) {
    const auto target = static_cast<std::uintmax_t>(megabytes * 1024 * 1024);
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<Objects>\n";
    std::uintmax_t written = 0;
    int databases = 0;
    std::string chunk;
    while (written < target) {
        chunk.clear();
        chunk += "  <Database name=\"Db" + std::to_string(databases) + "\">\n";
        for (int t = 0; t < 50; ++t) {
            const std::string table = "Table" + std::to_string(t);
            chunk += "    <Table name=\"" + table + "\">\n";
            for (int f = 0; f < 20; ++f) {
                chunk += "      <Field name=\"Column" + std::to_string(f) +
                         "\" type=\"varchar(50) NOT NULL\"/>\n";
            }
            chunk += "    </Table>\n    <Procedure name=\"List" + table + "\">SELECT * FROM " +
                     table + " WHERE Column0 &lt;&gt; ''</Procedure>\n";
        }
        chunk += "  </Database>\n";
        out << chunk;
        written += chunk.size();
        ++databases;
    }
    out << "</Objects>\n";
    return databases;
}

//! The depth of the nests that WriteNested writes, within libxml2's default limit of 256.
constexpr int kNestDepth = 250;

//! Opens kNestDepth elements, Database and Table in turn, each after an element of another name.
std::string OpenNest(int nest) {
    std::string text;
    for (int level = 0; level < kNestDepth; ++level) {
        const bool database = level % 2 == 0;
        text += "<Note/>";
        text += database ? "<Database name=\"Db" : "<Table name=\"T";
        text += std::to_string(nest) + "_" + std::to_string(level) + "\">";
    }
    return text + "\n";
}

std::string CloseNest() {
    std::string text;
    for (int level = kNestDepth - 1; level >= 0; --level) {
        text += level % 2 == 0 ? "</Database>" : "</Table>";
    }
    return text + "\n";
}

//! Writes a file of at least `megabytes` MB of nests: one with the bulk of the file, elements of
//! other names, at its bottom (`blocks` false), or nests one after another, each with one Field
//! at its bottom; returns the number of nests.
int WriteNested(const std::string& path, double megabytes, bool blocks) {
    const auto target = static_cast<std::uintmax_t>(megabytes * 1024 * 1024);
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<Objects>\n";
    std::uintmax_t written = 0;
    int nests = 0;
    const std::string field = "<Field name=\"Column\" type=\"int NOT NULL\"/>\n";
    while (written < target) {
        const std::string open = OpenNest(nests);
        const std::string close = CloseNest();
        out << open << field;
        written += open.size() + field.size() + close.size();
        for (int note = 0; !blocks && written < target; ++note) {
            const std::string line = "<Note id=\"" + std::to_string(note) + "\">read past</Note>\n";
            out << line;
            written += line.size();
        }
        out << close;
        ++nests;
    }
    out << "</Objects>\n";
    return nests;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

//! The shapes of description file that Measure takes.
enum class Shape { kPlain, kNested, kNestedBlocks };

//! Writes a file of `shape`; returns its number of databases (plain) or nests.
int Write(Shape shape, const std::string& path, double megabytes) {
    return shape == Shape::kPlain ? WriteDescription(path, megabytes)
                                  : WriteNested(path, megabytes, shape == Shape::kNestedBlocks);
}

//! One size, in this (child) process.
int Measure(double megabytes, Shape shape = Shape::kPlain) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("brindle-bench-" + std::to_string(::getpid()) + ".xml"))
                                 .string();
    const int databases = Write(shape, path, megabytes);
    const double mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    const long baseline = PeakKilobytes();
    using Clock = std::chrono::steady_clock;

    auto start = Clock::now();
    {
        brindle::DOMDocument document;
        if (document.Load(path) != 0) {
            std::fprintf(stderr, "the generated file did not load\n");
            return 1;
        }
    }
    const double parseSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    Counts counts;
    const OneServer arguments;
    start = Clock::now();
    const std::string result = brindle::RunDeployment(
        path, arguments, [&counts]() -> std::unique_ptr<platform::ado::Connection> {
            return std::make_unique<CountingConnection>(counts);
        });
    const double runSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove(path);

    std::printf(
        "%8.1f MB  %5d %s  parse %6.2f s (%6.1f MB/s)  whole run %6.2f s (%6.1f MB/s)  "
        "%9ld statements  peak %7.1f MB (%.1f x file; before parse %.1f MB)  %s\n",
        mb, databases,
        shape == Shape::kPlain    ? "databases"
        : shape == Shape::kNested ? "nest, filled"
                                  : "nests",
        parseSeconds, mb / parseSeconds, runSeconds, mb / runSeconds, counts.statements,
        static_cast<double>(PeakKilobytes()) / 1024.0,
        static_cast<double>(PeakKilobytes() - baseline) / 1024.0 / mb,
        static_cast<double>(baseline) / 1024.0, result.c_str());
    return result == "Success" ? 0 : 1;
}

//! Writes a document whose root declares two prefixes and holds `elements` empty elements of
//! `attributes` prefixed attributes each.
void WritePrefixed(const std::string& path, int elements, int attributes) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<Objects xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">\n";
    for (int e = 0; e < elements; ++e) {
        out << "<a:Item";
        for (int i = 0; i < attributes; ++i) {
            out << (i % 2 == 0 ? " a:" : " b:") << "attribute" << i << "=\"v\"";
        }
        out << "/>\n";
    }
    out << "</Objects>\n";
}

//! Loads `count` prefixed attributes twice: all in one element, which is refused when they are
//! more than one start tag may have, and spread over elements of that many each, which is read.
int MeasureWideElement(int count) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("brindle-bench-wide-" + std::to_string(::getpid()) + ".xml"))
                                 .string();
    constexpr int kPerTag = brindle::DOMDocument::kMaxAttributes;
    const struct {
        const char* what;
        int elements;
        int attributes;
        int expected;
    } shapes[] = {
        {"in one element", 1, count,
         count > kPerTag ? brindle::DOMDocument::kTooManyAttributes : 0},
        {"spread over elements", (count + kPerTag - 1) / kPerTag, std::min(count, kPerTag), 0},
    };
    int status = 0;
    for (const auto& shape : shapes) {
        WritePrefixed(path, shape.elements, shape.attributes);
        const double mb = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
        const auto start = std::chrono::steady_clock::now();
        int code = 0;
        {
            brindle::DOMDocument document;
            code = document.Load(path);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%8d prefixed attributes %-20s (%5d x %5d, %.1f MB)  load %6.3f s  code %d\n",
                    count, shape.what, shape.elements, shape.attributes, mb, seconds, code);
        status |= code == shape.expected ? 0 : 1;
    }
    std::filesystem::remove(path);
    return status;
}

//! Runs `measure` in a child process, so that its peak memory is its own; false when it failed.
template <class Measure>
bool InChild(Measure measure) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        const int code = measure();
        std::fflush(stdout);
        std::_Exit(code);
    }
    int childStatus = 0;
    ::waitpid(child, &childStatus, 0);
    return WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--write") {
        const std::string shape = argv[2];
        if (shape != "plain" && shape != "nested" && shape != "nested-blocks") {
            std::fprintf(stderr, "unknown shape %s\n", argv[2]);
            return 2;
        }
        Write(shape == "plain"    ? Shape::kPlain
              : shape == "nested" ? Shape::kNested
                                  : Shape::kNestedBlocks,
              argv[4], std::atof(argv[3]));
        return 0;
    }
    std::vector<std::pair<double, Shape>> sizes;
    std::vector<int> attributes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--attributes" && i + 1 < argc) {
            attributes.push_back(std::atoi(argv[++i]));
        } else if (argument == "--nested" && i + 1 < argc) {
            sizes.emplace_back(std::atof(argv[++i]), Shape::kNested);
        } else if (argument == "--nested-blocks" && i + 1 < argc) {
            sizes.emplace_back(std::atof(argv[++i]), Shape::kNestedBlocks);
        } else {
            sizes.emplace_back(std::atof(argv[i]), Shape::kPlain);
        }
    }
    if (sizes.empty() && attributes.empty()) {
        sizes = {
            {10, Shape::kPlain}, {100, Shape::kPlain}, {1, Shape::kNested}, {10, Shape::kNested}};
        attributes = {5000, 40000};
    }
    int status = 0;
    for (const auto& [size, shape] : sizes) {
        status |= InChild([size = size, shape = shape] { return Measure(size, shape); }) ? 0 : 1;
    }
    for (const int count : attributes) {
        status |= InChild([count] { return MeasureWideElement(count); }) ? 0 : 1;
    }
    return status;
}

// On demand, not a test: builds description files of the sizes given (in MB; default 10 and
// 100), each of databases x 50 tables x 20 fields plus one procedure per table, and walks each
// against a connection that only counts. Each size runs in its own child process so that its
// peak memory is its own. `--attributes N` adds a hostile shape instead: N namespace-prefixed
// attributes in one element, and the same spread over elements of DOMDocument::kMaxAttributes
// each (default, with no arguments: 5000 and 40000); either must take time in proportion to N.
//   brindle-deploy-bench [MB ...] [--attributes N ...]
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
    void Open(const std::string&) override {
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

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

//! One size, in this (child) process.
int Measure(double megabytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("brindle-bench-" + std::to_string(::getpid()) + ".xml"))
                                 .string();
    const int databases = WriteDescription(path, megabytes);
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
        "%8.1f MB  %5d databases  parse %6.2f s (%6.1f MB/s)  whole run %6.2f s (%6.1f MB/s)  "
        "%9ld statements  peak %7.1f MB (%.1f x file; before parse %.1f MB)  %s\n",
        mb, databases, parseSeconds, mb / parseSeconds, runSeconds, mb / runSeconds,
        counts.statements, static_cast<double>(PeakKilobytes()) / 1024.0,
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
    std::vector<double> sizes;
    std::vector<int> attributes;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--attributes" && i + 1 < argc) {
            attributes.push_back(std::atoi(argv[++i]));
        } else {
            sizes.push_back(std::atof(argv[i]));
        }
    }
    if (sizes.empty() && attributes.empty()) {
        sizes = {10, 100};
        attributes = {5000, 40000};
    }
    int status = 0;
    for (const double size : sizes) {
        status |= InChild([size] { return Measure(size); }) ? 0 : 1;
    }
    for (const int count : attributes) {
        status |= InChild([count] { return MeasureWideElement(count); }) ? 0 : 1;
    }
    return status;
}

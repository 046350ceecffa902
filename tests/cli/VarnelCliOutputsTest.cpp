// varnel-cli's output files run as a program: what each kind of path gets, that a run that fails
// before its first table leaves the old files as they were, that a file it cannot read ends in an
// error, and that no signal leaves a temporary file behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadWholeFile;

// What one run of varnel-cli started by Start gave.
struct Ended {
    //! The exit status, or -1 when a signal ended it.
    int status = -1;
    //! The signal that ended it, or 0.
    int signal = 0;
    std::string out;
    std::string err;
};

// varnel-cli started as a process of its own, with standard output on a pipe that the test reads
// when it chooses, so that a run can be held at a known point: it cannot get past a full pipe.
class CliProcess {
public:
    struct Limits {
        //! RLIMIT_FSIZE, the largest file the process may write; none when unset.
        std::optional<rlim_t> fileSize;
        //! RLIMIT_AS, the address space it may take; none when unset.
        std::optional<rlim_t> memory;
    };

    CliProcess(const std::vector<std::string>& arguments, const fs::path& scratch,
               Limits limits = {})
        : errors_(scratch / ("stderr-" + std::to_string(::getpid()))) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> words{VARNEL_CLI};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const auto limit = [](int resource, rlim_t value) {
                const struct rlimit bound { value, value };
                ::setrlimit(resource, &bound);
            };
            limit(RLIMIT_CORE, 0);  // a signal that dumps core leaves nothing in the test's folder
            if (limits.fileSize) {
                limit(RLIMIT_FSIZE, *limits.fileSize);
            }
            if (limits.memory) {
                limit(RLIMIT_AS, *limits.memory);
            }
            const int errors = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int input = ::open("/dev/null", O_RDONLY);
            if (errors < 0 || input < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0 ||
                ::dup2(errors, STDERR_FILENO) < 0 || ::dup2(input, STDIN_FILENO) < 0) {
                ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        out_ = ends[0];
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    ~CliProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            Finish();
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    //! Waits until the run has written to standard output, so that it is under way; false when
    //! nothing came within a minute.
    bool WaitForOutput() const {
        pollfd waiting{out_, POLLIN, 0};
        return ::poll(&waiting, 1, 60'000) == 1 && (waiting.revents & POLLIN) != 0;
    }
    void Send(int signal) const { ::kill(pid_, signal); }

    //! Reads standard output to its end and waits for the process to end.
    Ended Finish() {
        Ended ended;
        char buffer[65536];
        for (ssize_t got; (got = ::read(out_, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno != EINTR) {
                break;
            }
            if (got > 0) {
                ended.out.append(buffer, static_cast<std::size_t>(got));
            }
        }
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        ended_ = true;
        ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        ended.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        ended.err = ReadWholeFile(errors_);
        fs::remove(errors_);
        return ended;
    }

private:
    fs::path errors_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
};

mode_t KindOf(const fs::path& path) {
    struct stat file {};
    return ::stat(path.c_str(), &file) == 0 ? (file.st_mode & S_IFMT) : 0;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class VarnelCliOutputsTest : public testing::Test {
protected:
    // A snapshot of database "pubs" with `count` keyed tables; its path.
    std::string Tables(const std::string& name, int count) {
        std::string tables;
        for (int t = 0; t < count; ++t) {
            tables += std::string(t == 0 ? "" : ",") + R"({"name": "T)" + std::to_string(t) +
                      R"(", "primaryKey": ["id"], "columns": [
                {"name": "id", "type": "int", "identity": true},
                {"name": "note", "type": "nvarchar", "length": 400}]})";
        }
        const fs::path path = dir_ / name;
        std::ofstream(path) << R"({"format": "varnel-schema/1", "databases": [{"name": "pubs", )"
                            << R"("tables": [)" << tables << "]}]}";
        return path.string();
    }

    testsupport::ProgramResult Run(const std::vector<std::string>& arguments,
                                   const std::string& prefix = "") {
        return testsupport::RunProgram(prefix, VARNEL_CLI, arguments, dir_);
    }

    // The temporary files left in the folder: names with a six-letter tail after an output's.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            for (const char* output : {"out.sql.", "saved.json."}) {
                if (name.rfind(output, 0) == 0 && name.size() == std::strlen(output) + 6) {
                    names.push_back(name);
                }
            }
        }
        return names;
    }

    testsupport::TemporaryDirectory temporary_{"varnel-cli-outputs"};
    const fs::path& dir_ = temporary_.Path();
    const std::string script_ = (dir_ / "out.sql").string();
};

TEST_F(VarnelCliOutputsTest, EachKindOfPathGetsTheScriptOrIsRefused) {
    const std::string schema = Tables("pubs.json", 3);
    ASSERT_EQ(Run({"--schema", schema, "--database", "pubs", "--script", script_}).status, 0);
    const std::string expected = ReadWholeFile(script_);
    ASSERT_NE(expected, "");
    fs::remove(script_);
    const std::string rows = "T0: Select=Create Insert=Create Update=Create Delete=Create\n";

    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path node = dir_ / "null";
    // Root writes only to a node of its own: a fault would replace the system's /dev/null.
    const bool ownNode = ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    const fs::path device = ownNode ? node : fs::path("/dev/null");
    const fs::path socketPath = dir_ / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    struct Case {
        const char* what;
        std::string path;
        int status;
        //! What standard output holds: the script when it is the output, else the rows.
        std::string out;
        std::string inErrors;
    };
    std::vector<Case> cases = {
        {"-: standard output, the rows going to standard error", "-", 0, expected, rows},
        {"/dev/stdout onto a pipe", "/dev/stdout", 0, expected, rows},
        {"a socket", socketPath.string(), 2, "",
         "varnel-cli: Cannot write '" + socketPath.string() +
             "': it is a socket; an output must be a regular file, a FIFO or a character "
             "device.\n"},
    };
    if (ownNode || ::geteuid() != 0) {
        cases.push_back({"a character device", device.string(), 0, rows, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const mode_t before = KindOf(c.path);
        const auto result = Run({"--schema", schema, "--database", "pubs", "--script", c.path});
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
        if (c.out == expected) {
            EXPECT_EQ(result.out, expected);
        }
        EXPECT_NE(result.err.find(c.inErrors), std::string::npos) << result.err;
        if (before != 0) {
            EXPECT_EQ(KindOf(c.path), before) << "the output was replaced by a file";
        }
    }
    ::close(listener);

    // A FIFO is written as its reader reads it, and stays a FIFO.
    std::string read;
    std::thread reader([&] { read = ReadWholeFile(fifo); });
    const auto throughFifo =
        Run({"--schema", schema, "--database", "pubs", "--script", fifo.string()});
    reader.join();
    EXPECT_EQ(throughFifo.status, 0) << throughFifo.err;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(KindOf(fifo), S_IFIFO);

    // A pipe's /dev/fd/N, as bash's --script >(gzip > x.gz) hands it over, and a file's: the
    // descriptors are the test's, which the program inherits.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::fcntl(pipeEnds[0], F_SETFD, FD_CLOEXEC), 0);
    const fs::path savedThere = dir_ / "saved-there.json";
    const int file = ::open(savedThere.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    std::string piped;
    std::thread pipeReader([&] {
        char buffer[65536];
        for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
            piped.append(buffer, static_cast<std::size_t>(got));
        }
    });
    const auto throughPipe = Run({"--schema", schema, "--database", "pubs", "--script",
                                  "/dev/fd/" + std::to_string(pipeEnds[1]), "--save-schema",
                                  "/dev/fd/" + std::to_string(file)});
    ::close(pipeEnds[1]);
    ::close(file);
    pipeReader.join();
    ::close(pipeEnds[0]);
    EXPECT_EQ(throughPipe.status, 0) << throughPipe.err;
    EXPECT_EQ(throughPipe.out.rfind(rows, 0), 0u);
    EXPECT_EQ(piped, expected);
    EXPECT_NE(ReadWholeFile(savedThere).find("\"format\": \"varnel-schema/1\""), std::string::npos);
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(VarnelCliOutputsTest, AFileTheUserMayNotWriteIsRefusedBeforeTheRun) {
    const std::string schema = Tables("pubs.json", 1);
    std::ofstream(script_) << "old";
    ASSERT_EQ(::chmod(script_.c_str(), 0444), 0);
    // Root may write any file: the file stays root's, and the run is another user's.
    std::string prefix;
    if (::geteuid() == 0) {
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
        if (Run({"--version"}, prefix).status != 0) {
            GTEST_SKIP() << "cannot run varnel-cli as another user here";
        }
    }
    const auto result =
        Run({"--schema", schema, "--database", "pubs", "--script", script_}, prefix);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "varnel-cli: Cannot write '" + script_ + "': Permission denied.\n");
    EXPECT_EQ(result.out, "") << "no table is done before the outputs are known good";
    EXPECT_EQ(ReadWholeFile(script_), "old");
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(VarnelCliOutputsTest, ARunThatFailsBeforeItsFirstTableLeavesTheOldFiles) {
    const std::string schema = Tables("pubs.json", 2);
    const std::string saved = (dir_ / "saved.json").string();
    const std::string unknown = "varnel-cli: Error # 911 - Database 'pubz' does not exist.";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string inErrors;
    };
    const std::vector<Case> cases = {
        {"an unknown database", {"--database", "pubz", "--script", script_}, unknown},
        {"an unknown database, a script with a header",
         {"--database", "pubz", "--script", script_, "--script-form", "create"},
         unknown},
        {"an unknown database, the snapshot saved",
         {"--database", "pubz", "--script", script_, "--save-schema", saved},
         unknown},
        {"an empty database name", {"--database", "", "--script", script_}, "Database ''"},
        {"a table pattern that matches no table",
         {"--database", "pubs", "--table", "nothing", "--script", script_, "--save-schema", saved},
         "varnel-cli: Error # 50000 - No table of the database 'pubs' matches the table pattern "
         "'nothing'\n"},
        {"a role that the database does not have",
         {"--database", "pubs", "--grant", "nobody", "--script", script_, "--save-schema", saved},
         "varnel-cli: Error # 15151 - Cannot grant EXECUTE to 'nobody': the database 'pubs' has "
         "no role or user of that name.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(script_) << "yesterday's script";
        std::ofstream(saved) << "yesterday's snapshot";
        std::vector<std::string> arguments{"--schema", schema};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto result = Run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.inErrors), std::string::npos) << result.err;
        EXPECT_EQ(ReadWholeFile(script_), "yesterday's script");
        EXPECT_EQ(ReadWholeFile(saved), "yesterday's snapshot");
        EXPECT_TRUE(Temporaries().empty());
    }
    // A run that reaches its tables still writes them, even when it chose none.
    const auto none = Run({"--schema", schema, "--database", "pubs", "--exclude", "*", "--script",
                           script_, "--script-form", "create"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(ReadWholeFile(script_).rfind("SET ANSI_NULLS ON", 0), 0u);
}

TEST_F(VarnelCliOutputsTest, AnInputThatCannotBeReadIsAnErrorNotAnAbort) {
    const fs::path loop = dir_ / "loop";
    fs::create_symlink("loop", loop);
    const std::string schema = Tables("pubs.json", 1);
    const std::string looping = "Too many levels of symbolic links.";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a schema that is a loop of links",
         {"--schema", loop.string(), "--database", "pubs"},
         "varnel-cli: Cannot read '" + loop.string() + "': " + looping},
        {"the same with outputs to compare it with",
         {"--schema", loop.string(), "--database", "pubs", "--script", script_, "--save-schema",
          (dir_ / "saved.json").string()},
         "varnel-cli: Cannot read '" + loop.string() + "': " + looping},
        {"an output that is a loop of links",
         {"--schema", schema, "--database", "pubs", "--script", loop.string()},
         "varnel-cli: Cannot write '" + loop.string() + "': " + looping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = Run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.message + "\n");
    }
    EXPECT_TRUE(Temporaries().empty());
}

TEST_F(VarnelCliOutputsTest, AFileThatNeverEndsIsAnErrorWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot start under a limit of the address space";
#else
    // Below the 1 GiB that is read of any file, so that memory runs out first.
    CliProcess cli({"--schema", "/dev/zero", "--database", "pubs"}, dir_,
                   {.fileSize = std::nullopt, .memory = rlim_t{512} << 20});
    const Ended ended = cli.Finish();
    EXPECT_EQ(ended.status, 2) << "signal " << ended.signal;
    EXPECT_EQ(ended.err, "varnel-cli: Cannot read '/dev/zero': Cannot allocate memory.\n");
#endif
}

// A run of 5,000 tables whose rows fill standard output's pipe: until the test reads it, the run
// is held a thousand tables in, with its script's temporary file beside out.sql.
class VarnelCliSignalTest : public VarnelCliOutputsTest {
protected:
    void SetUp() override {
        schema_ = Tables("many.json", 5000);
        std::ofstream(script_) << "old";
    }
    std::vector<std::string> Arguments() const {
        return {"--schema", schema_, "--database", "pubs", "--script", script_};
    }

    std::string schema_;
};

TEST_F(VarnelCliSignalTest, AStopSignalEndsTheRunAfterTheTableInHandWithItsFilesWritten) {
    struct Case {
        int signal;
        std::string name;
    };
    for (const Case& c :
         {Case{SIGINT, "Ctrl-C"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        CliProcess cli(Arguments(), dir_);
        ASSERT_TRUE(cli.WaitForOutput());
        cli.Send(c.signal);
        const Ended ended = cli.Finish();
        EXPECT_EQ(ended.signal, 0);
        EXPECT_EQ(ended.status, 128 + c.signal) << ended.err;
        const std::string stopped = "varnel-cli: stopped by " + c.name + ": tables done: ";
        ASSERT_EQ(ended.err.rfind(stopped, 0), 0u) << ended.err;
        // The script holds every table done, each whole.
        const std::size_t done = std::stoul(ended.err.substr(stopped.size()));
        EXPECT_LT(done, 5000u);
        EXPECT_NE(ended.err.find(" of 5,000\n"), std::string::npos) << ended.err;
        const std::string script = ReadWholeFile(script_);
        EXPECT_EQ(Count(script, "CREATE PROCEDURE "), 4 * done);
        EXPECT_EQ(script.substr(script.size() - 8), "\r\nGO\r\n\r\n");
        EXPECT_TRUE(Temporaries().empty());
    }
}

TEST_F(VarnelCliSignalTest, ASecondStopSignalEndsTheProcessAndRemovesItsTemporaryFiles) {
    // Both arrive while the process is held, so that the second is handled while the first is
    // still to be passed to the run: the lower-numbered one is delivered first.
    struct Case {
        int first;
        int second;
    };
    for (const Case& c : {Case{SIGINT, SIGTERM}, Case{SIGHUP, SIGINT}}) {
        SCOPED_TRACE(strsignal(c.second));
        CliProcess cli(Arguments(), dir_);
        ASSERT_TRUE(cli.WaitForOutput());
        ASSERT_EQ(Temporaries().size(), 1u) << "the script's temporary file is there to remove";
        cli.Send(SIGSTOP);
        cli.Send(c.first);
        cli.Send(c.second);
        cli.Send(SIGCONT);
        const Ended ended = cli.Finish();
        EXPECT_EQ(ended.signal, c.second) << "status " << ended.status << ": " << ended.err;
        EXPECT_EQ(ReadWholeFile(script_), "old");
        EXPECT_TRUE(Temporaries().empty());
    }
}

TEST_F(VarnelCliSignalTest, AFileSizeLimitEndsTheProcessWithoutTemporaryFiles) {
    const std::string saved = (dir_ / "saved.json").string();
    std::ofstream(saved) << "old";
    // Each output is larger than the limit: the script while the run goes on, the snapshot after.
    for (const auto& output : {std::vector<std::string>{"--script", script_},
                               std::vector<std::string>{"--save-schema", saved}}) {
        SCOPED_TRACE(output[0]);
        std::vector<std::string> arguments{"--schema", schema_, "--database", "pubs"};
        arguments.insert(arguments.end(), output.begin(), output.end());
        CliProcess cli(arguments, dir_, {.fileSize = rlim_t{256} << 10, .memory = std::nullopt});
        const Ended ended = cli.Finish();
        EXPECT_EQ(ended.signal, SIGXFSZ) << "status " << ended.status << ": " << ended.err;
        EXPECT_EQ(ReadWholeFile(output[1]), "old");
        EXPECT_TRUE(Temporaries().empty());
    }
}

}  // namespace

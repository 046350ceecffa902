// A file's whole content, from a regular file, a pipe or a file cut short after the read, up to a
// limit, and a file that cannot be opened fails naming it; a replacement that is written over
// time stays out of sight until it is committed; a device or a FIFO is written as a stream, and
// what cannot be an output is refused.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "tests/support/TemporaryDirectory.h"

namespace platform {
namespace {

class AtomicFileTest : public testing::Test {
protected:
    std::string Path(const char* name) const { return directory_.File(name); }
    std::ptrdiff_t Entries() const { return directory_.Entries(); }

    testsupport::TemporaryDirectory directory_{"atomic-file-test"};
};

TEST_F(AtomicFileTest, RegularFilesGiveTheirWholeContent) {
    // A page boundary falls inside the large one, and the last byte is no newline.
    const std::string cases[] = {"", "x", std::string("a\0b", 3), std::string(4096 * 3 + 7, 'q')};
    for (const std::string& content : cases) {
        const std::string path = Path("file.json");
        AtomicFile::Write(path, content);
        EXPECT_EQ(AtomicFile::Read(path), content) << content.size() << " bytes";
    }
}

TEST_F(AtomicFileTest, AFileCutShortAfterTheReadKeepsItsText) {
    // Another program may truncate the file while the reader is still looking at it; a mapped
    // file would then fault on the pages that are gone.
    const std::string path = Path("cut.json");
    const std::string content(4096 * 4 + 1, 'c');
    AtomicFile::Write(path, content);
    const std::string text = AtomicFile::Read(path);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(text, content);
}

TEST_F(AtomicFileTest, APipeIsReadToItsEnd) {
    const std::string path = Path("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string content(100000, 'p');  // more than a pipe holds at once
    std::thread feeder([&] {
        // Opening the pipe for writing waits for the reader below.
        std::FILE* out = std::fopen(path.c_str(), "w");
        if (out != nullptr) {
            std::fwrite(content.data(), 1, content.size(), out);
            std::fclose(out);
        }
    });
    const std::string text = AtomicFile::Read(path);
    feeder.join();
    EXPECT_EQ(text, content);
}

TEST_F(AtomicFileTest, AFileThatCannotBeOpenedFailsNamingIt) {
    const std::string missing = Path("none.json");
    try {
        AtomicFile::Read(missing);
        FAIL() << "read a missing file";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), AtomicFile::kFileError);
        EXPECT_EQ(error.Description().rfind("Cannot read '" + missing + "': ", 0), 0u)
            << error.Description();
    }
}

// Pieces of every size around the writer's 1 MiB block, over several blocks, so that blocks go
// out (and are flushed behind the writer's back) while more is handed over.
std::string AppendPieces(AtomicFile::Output& out) {
    std::string whole;
    const std::size_t sizes[] = {1, (1 << 20) - 1, 2, 3 << 20, 100, (1 << 20) + 5, 7};
    char letter = 'a';
    for (const std::size_t size : sizes) {
        const std::string piece(size, letter++);
        out.Append(piece);
        whole += piece;
    }
    return whole;
}

TEST_F(AtomicFileTest, AReplacementTakesThePlaceOfTheFileOnlyWhenCommitted) {
    const std::string path = Path("script.sql");
    AtomicFile::Write(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    AtomicFile::Replacement replacement(path);
    const std::string whole = AppendPieces(replacement.Content());
    EXPECT_EQ(AtomicFile::Read(path), "old");
    EXPECT_EQ(Entries(), 2) << "the old file and the temporary one";
    replacement.Commit();
    EXPECT_EQ(AtomicFile::Read(path), whole);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the existing file's permissions are kept";
    EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicFileTest, AReplacementLeftUncommittedLeavesTheOldFileAndNoTemporaryOne) {
    const struct {
        const char* what;
        bool large;
    } cases[] = {{"nothing written out yet", false}, {"blocks written and flushing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Path("script.sql");
        AtomicFile::Write(path, "old");
        {
            AtomicFile::Replacement replacement(path);
            if (c.large) {
                AppendPieces(replacement.Content());
            } else {
                replacement.Content().Append("new");
            }
        }
        EXPECT_EQ(AtomicFile::Read(path), "old");
        EXPECT_EQ(Entries(), 1);
    }
}

TEST_F(AtomicFileTest, AFileIsReadUpToTheLimitAndNoFurther) {
    constexpr std::size_t kLimit = 1 << 20;
    const std::string exact = Path("exact");
    const std::string over = Path("over");
    AtomicFile::Write(exact, std::string(kLimit, 'e'));
    AtomicFile::Write(over, std::string(kLimit + 1, 'o'));
    EXPECT_EQ(AtomicFile::Read(exact, kLimit).size(), kLimit);
    // A file that never ends, and one that says its size, stop at the same limit.
    for (const std::string& path : {std::string("/dev/zero"), over}) {
        SCOPED_TRACE(path);
        try {
            AtomicFile::Read(path, kLimit);
            FAIL() << "read past the limit";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), AtomicFile::kFileError);
            EXPECT_EQ(error.Description(), "Cannot read '" + path +
                                               "': it holds more than 1 MiB, the most that is "
                                               "read of a file.");
        }
    }
    EXPECT_EQ(AtomicFile::kReadLimit, std::size_t{1} << 30) << "the limit the README states";
}

// What is written into a pipe or a FIFO, read on a thread of its own to the end.
class StreamReader {
public:
    //! Reads the read end of a new pipe; WriteEnd is the other end.
    StreamReader() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            writeEnd_ = ends[1];
            thread_ = std::thread([this, readEnd = ends[0]] {
                Drain(readEnd);
                ::close(readEnd);
            });
        }
    }
    //! Opens the FIFO at `path` for reading, which waits for its writer. `inode` is another
    //! name of the FIFO, by which Text lets a reader that no writer came to go, even when
    //! `path` no longer names the FIFO.
    StreamReader(const std::string& path, std::string inode) : inode_(std::move(inode)) {
        thread_ = std::thread([this, path] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                Drain(fd);
                ::close(fd);
            }
        });
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    ~StreamReader() { Text(); }

    int WriteEnd() const noexcept { return writeEnd_; }
    //! Everything the writers wrote, once they have closed their ends.
    const std::string& Text() {
        if (writeEnd_ >= 0) {
            ::close(writeEnd_);
            writeEnd_ = -1;
        }
        if (const int writer = ::open(inode_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            writer >= 0) {
            ::close(writer);
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        return text_;
    }

private:
    void Drain(int fd) {
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno != EINTR) {
                return;
            }
            if (got > 0) {
                text_.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }

    int writeEnd_ = -1;
    std::string inode_;
    std::string text_;
    std::thread thread_;
};

// Standard output sent to `fd` while the object lives.
class StandardOutputTo {
public:
    explicit StandardOutputTo(int fd) : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
    }
    ~StandardOutputTo() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    StandardOutputTo(const StandardOutputTo&) = delete;
    StandardOutputTo& operator=(const StandardOutputTo&) = delete;

private:
    int saved_;
};

mode_t KindOf(const std::string& path) {
    struct stat file {};
    return ::stat(path.c_str(), &file) == 0 ? (file.st_mode & S_IFMT) : 0;
}

TEST_F(AtomicFileTest, ADeviceOrAFifoIsWrittenAsAStreamAndStaysWhatItWas) {
    // More than a pipe holds, in more than one of the writer's blocks.
    const std::string content = std::string(3 << 20, 's') + "end";
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const testsupport::TemporaryDirectory elsewhere("atomic-file-fifo");
    const std::string inode = elsewhere.File("fifo");
    ASSERT_EQ(::link(fifo.c_str(), inode.c_str()), 0);
    struct Case {
        const char* what;
        //! Writes `content` to the stream and gives what its reader got (nothing for a sink).
        std::function<std::string()> write;
        std::string expected;
        std::string path;
    };
    const auto throughPipe = [&](const std::function<std::string(int)>& path) {
        StreamReader reader;
        AtomicFile::Write(path(reader.WriteEnd()), content);
        return reader.Text();
    };
    const auto throughStandardOutput = [&](const std::string& path) {
        StreamReader reader;
        {
            const StandardOutputTo redirected(reader.WriteEnd());
            AtomicFile::CheckWritable(path);
            EXPECT_TRUE(AtomicFile::IsStandardOutput(path));
            AtomicFile::Write(path, content);
        }
        return reader.Text();
    };
    std::vector<Case> cases = {
        {"a FIFO with its reader",
         [&] {
             // The check opens nothing, so that it waits for no reader.
             AtomicFile::CheckWritable(fifo);
             StreamReader reader(fifo, inode);
             AtomicFile::Write(fifo, content);
             return reader.Text();
         },
         content, fifo},
        {"a pipe's /dev/fd/N, as a shell's >(command) gives",
         [&] { return throughPipe([](int fd) { return "/dev/fd/" + std::to_string(fd); }); },
         content, ""},
        {"-", [&] { return throughStandardOutput("-"); }, content, ""},
        {"/dev/stdout onto a pipe", [&] { return throughStandardOutput("/dev/stdout"); }, content,
         ""},
    };
    // Only a user who could not replace the system's /dev/null writes to it; root is given a
    // node of its own below.
    if (::geteuid() != 0) {
        cases.push_back({"/dev/null",
                         [&] {
                             AtomicFile::Write("/dev/null", content);
                             return std::string();
                         },
                         "", "/dev/null"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const mode_t before = c.path.empty() ? 0 : KindOf(c.path);
        EXPECT_EQ(c.write(), c.expected);
        if (!c.path.empty()) {
            EXPECT_EQ(KindOf(c.path), before) << "the stream was replaced by a file";
        }
        EXPECT_EQ(Entries(), 1) << "the FIFO alone, and no temporary file";
    }
}

TEST_F(AtomicFileTest, OutputOnANodeOfTheUsersOwnIsStreamedOrRefusedByItsKind) {
    // Made as a user would with mknod in a scratch folder: the device numbers of /dev/null and
    // of a loop device.
    const std::string null = Path("null");
    const std::string block = Path("block");
    if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
        ::mknod(block.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0) {
        GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    }
    AtomicFile::CheckWritable(null);
    AtomicFile::Write(null, "to the device");
    EXPECT_EQ(KindOf(null), S_IFCHR);
    EXPECT_THROW(AtomicFile::Write(block, "x"), platform::Error);
    EXPECT_EQ(KindOf(block), S_IFBLK);
    EXPECT_EQ(Entries(), 2);
}

TEST_F(AtomicFileTest, ASocketABlockDeviceOrADirectoryIsRefusedNamingIt) {
    const std::string socketPath = Path("socket");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string directory = Path("folder");
    std::filesystem::create_directory(directory);
    const std::string kinds = "; an output must be a regular file, a FIFO or a character device.";
    struct Case {
        std::string path;
        std::string message;
    };
    std::vector<Case> cases = {
        {socketPath, "Cannot write '" + socketPath + "': it is a socket" + kinds},
        {directory, "Cannot write '" + directory + "': Is a directory."},
    };
    if (KindOf("/dev/loop0") == S_IFBLK) {
        cases.push_back({"/dev/loop0", "Cannot write '/dev/loop0': it is a block device" + kinds});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const mode_t before = KindOf(c.path);
        for (const auto& attempt : std::vector<std::function<void()>>{
                 [&] { AtomicFile::CheckWritable(c.path); },
                 [&] { AtomicFile::Write(c.path, "x"); },
                 [&] { AtomicFile::Replacement replacement(c.path); }}) {
            try {
                attempt();
                ADD_FAILURE() << "not refused";
            } catch (const platform::Error& error) {
                EXPECT_EQ(error.Number(), AtomicFile::kFileError);
                EXPECT_EQ(error.Description(), c.message);
            }
        }
        EXPECT_EQ(KindOf(c.path), before);
    }
    ::close(listener);
    EXPECT_EQ(Entries(), 2);
}

// What CheckWritable and Write did with `path` as the user `uid` (0 for the caller itself): 0 when
// both wrote, 1 when both refused it with "Permission denied", 2 for anything else.
int WriteAs(uid_t uid, const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
                         ::setresuid(uid, uid, uid) != 0)) {
            ::_exit(3);
        }
        int refused = 0;
        for (const auto& attempt :
             std::vector<std::function<void()>>{[&] { AtomicFile::CheckWritable(path); },
                                                [&] { AtomicFile::Write(path, "new"); }}) {
            try {
                attempt();
            } catch (const platform::Error& error) {
                if (error.Description() != "Cannot write '" + path + "': Permission denied.") {
                    ::_exit(2);
                }
                ++refused;
            }
        }
        ::_exit(refused == 0 ? 0 : refused == 2 ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AtomicFileTest, AFileTheUserMayNotWriteIsNotReplacedThoughItsFolderIsWritable) {
    // As a shell's redirection: the folder would take a new file, but the file is not the
    // user's to write.
    const std::string path = Path("ro.sql");
    AtomicFile::Write(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    uid_t user = 0;
    if (::geteuid() == 0) {
        // Root may write any file, so the file is root's and the writer someone else.
        user = 65534;
        ASSERT_EQ(::chmod(directory_.Path().c_str(), 0777), 0);
    }
    const int outcome = WriteAs(user, path);
    if (outcome == 3) {
        GTEST_SKIP() << "cannot become user " << user << " to write as someone else";
    }
    EXPECT_EQ(outcome, 1);
    EXPECT_EQ(AtomicFile::Read(path), "old");
    EXPECT_EQ(Entries(), 1);
    // The owner that may write it gets it replaced, its mode kept.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    AtomicFile::Write(path, "new");
    EXPECT_EQ(AtomicFile::Read(path), "new");
}

TEST_F(AtomicFileTest, TemporaryFilesAreRemovedForAProcessAboutToEnd) {
    const std::string script = Path("out.sql");
    const std::string snapshot = Path("out.json");
    AtomicFile::Write(script, "old");
    AtomicFile::Replacement first(script);
    first.Content().Append("new");
    {
        AtomicFile::Replacement second(snapshot);
        AtomicFile::Replacement gone(Path("gone.sql"));
    }
    AtomicFile::Replacement third(snapshot);
    EXPECT_EQ(Entries(), 3) << "the old file and two temporary ones";
    AtomicFile::RemoveTemporaryFiles();
    EXPECT_EQ(Entries(), 1);
    EXPECT_EQ(AtomicFile::Read(script), "old");
}

}  // namespace
}  // namespace platform

// A file's whole content, from a regular file, a pipe or a file cut short after the read, and a
// file that cannot be opened fails naming it; a replacement that is written over time stays out
// of sight until it is committed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include "generator/snapshot/AtomicFile.h"
#include "platform/Error.h"
#include "tests/support/TemporaryDirectory.h"

namespace varnel::snapshot {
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

}  // namespace
}  // namespace varnel::snapshot

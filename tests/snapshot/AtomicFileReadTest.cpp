// A file's whole content, from a regular file, a pipe or a file cut short after the read, and a
// file that cannot be opened fails naming it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "generator/snapshot/AtomicFile.h"
#include "platform/Error.h"

namespace varnel::snapshot {
namespace {

class AtomicFileReadTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/file-text-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string Path(const char* name) const { return (directory_ / name).string(); }

    std::filesystem::path directory_;
};

TEST_F(AtomicFileReadTest, RegularFilesGiveTheirWholeContent) {
    // A page boundary falls inside the large one, and the last byte is no newline.
    const std::string cases[] = {"", "x", std::string("a\0b", 3), std::string(4096 * 3 + 7, 'q')};
    for (const std::string& content : cases) {
        const std::string path = Path("file.json");
        AtomicFile::Write(path, content);
        EXPECT_EQ(AtomicFile::Read(path), content) << content.size() << " bytes";
    }
}

TEST_F(AtomicFileReadTest, AFileCutShortAfterTheReadKeepsItsText) {
    // Another program may truncate the file while the reader is still looking at it; a mapped
    // file would then fault on the pages that are gone.
    const std::string path = Path("cut.json");
    const std::string content(4096 * 4 + 1, 'c');
    AtomicFile::Write(path, content);
    const std::string text = AtomicFile::Read(path);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(text, content);
}

TEST_F(AtomicFileReadTest, APipeIsReadToItsEnd) {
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

TEST_F(AtomicFileReadTest, AFileThatCannotBeOpenedFailsNamingIt) {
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

}  // namespace
}  // namespace varnel::snapshot

// A file's whole content, read into a buffer of its size where it can be and as a stream where
// it cannot: the reader sees the same text either way, and a file that cannot be opened fails as
// any read does.

#include "generator/snapshot/FileText.h"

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

class FileTextTest : public testing::Test {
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

TEST_F(FileTextTest, RegularFilesGiveTheirWholeContent) {
    // A page boundary falls inside the large one, and the last byte is no newline.
    const std::string cases[] = {"", "x", std::string("a\0b", 3), std::string(4096 * 3 + 7, 'q')};
    for (const std::string& content : cases) {
        const std::string path = Path("file.json");
        AtomicFile::Write(path, content);
        const FileText text(path);
        EXPECT_EQ(text.Text(), content) << content.size() << " bytes";
    }
}

TEST_F(FileTextTest, AFileCutShortAfterTheReadKeepsItsText) {
    // Another program may truncate the file while the reader is still looking at it; a mapped
    // file would then fault on the pages that are gone.
    const std::string path = Path("cut.json");
    const std::string content(4096 * 4 + 1, 'c');
    AtomicFile::Write(path, content);
    const FileText text(path);
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(text.Text(), content);
}

TEST_F(FileTextTest, APipeIsReadToItsEnd) {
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
    const FileText text(path);
    feeder.join();
    EXPECT_EQ(text.Text(), content);
}

TEST_F(FileTextTest, AFileThatCannotBeOpenedFailsNamingIt) {
    const std::string missing = Path("none.json");
    try {
        const FileText text(missing);
        FAIL() << "read a missing file";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), AtomicFile::kFileError);
        EXPECT_EQ(error.Description().rfind("Cannot read '" + missing + "': ", 0), 0u)
            << error.Description();
    }
}

}  // namespace
}  // namespace varnel::snapshot

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform {

class BackgroundSync;

//! Whole-file reads and writes for the files that the command line and the snapshot use.
class AtomicFile {
public:
    //! The error number of a file that cannot be read or written (shown as 50001).
    static constexpr std::int32_t kFileError = platform::errors::kFileError;

    //! The most that Read takes of a file (1 GiB): a file that never ends, such as /dev/zero,
    //! is refused at it instead of filling the memory.
    static constexpr std::size_t kReadLimit = std::size_t{1} << 30;

    //! The output path that means standard output.
    static constexpr std::string_view kStandardOutput = "-";

    //! Writes `content` to the output `path`. A regular file, or a missing one, is replaced so
    //! that a reader sees either the old file or the whole new one: the text goes to a temporary
    //! file beside it, which is flushed to disk and then renamed over `path`. An existing file's
    //! permissions are kept. A symbolic link is followed: the file it leads to is replaced and
    //! the link stays. A character device or a FIFO (such as /dev/null, a terminal, /dev/fd/N of
    //! a pipe) is opened and written as a stream, as is standard output (kStandardOutput, or a
    //! path that leads to the file standard output writes to). See CheckWritable for the paths
    //! refused. Throws platform::Error naming the path and the system's reason; a replaced file
    //! is then left as it was.
    static void Write(const std::string& path, std::string_view content);

    //! The content of a file that Write is making, handed over in pieces and written out in large
    //! blocks, so that a long text need not be held whole.
    class Output {
    public:
        Output(const Output&) = delete;
        Output& operator=(const Output&) = delete;
        //! Adds `text` to the file.
        void Append(std::string_view text);
        //! The text not yet written out, for a writer that appends to it in place; it calls
        //! Spill after each piece.
        std::string& Pending() noexcept { return pending_; }
        //! Writes the pending text out once it fills a block.
        void Spill();

    private:
        friend class AtomicFile;
        Output(int descriptor, const std::string& shown);
        void Flush();
        void WriteOut(std::string_view text);

        int descriptor_;
        const std::string& shown_;
        std::string pending_;
        //! Told of each block written out, while the file is still being made.
        BackgroundSync* sync_ = nullptr;
    };

    //! A replacement of the file at `path` whose content is handed over while other work goes on,
    //! so that the disk writes it meanwhile: the pieces go to a temporary file beside it, and
    //! Commit puts that file in place as Write does. Until Commit, `path` is left as it was; an
    //! object destroyed without Commit removes its temporary file. An output that Write streams
    //! gets the pieces as they are written out, and what went out cannot be taken back.
    class Replacement {
    public:
        //! Makes the temporary file, or opens the stream (a FIFO waits for its reader). Throws
        //! platform::Error as Write does.
        explicit Replacement(const std::string& path);
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;
        ~Replacement();

        //! Where the content goes.
        Output& Content() noexcept;
        //! Writes out what is pending, flushes the file to disk and renames it over `path` (a
        //! stream is closed); called once. Throws platform::Error as Write does; a replaced
        //! `path` is then left as it was.
        void Commit();

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    //! Replaces the file at `path` as Write(path, content) does, with the content that `produce`
    //! hands to its Output. An error that `produce` throws leaves the old file as it was, and
    //! passes up.
    static void Write(const std::string& path, const std::function<void(Output&)>& produce);

    //! Checks, before any work is done, that Write(path, ...) can write its output, as a shell
    //! redirection would: an existing file must be one the user may write, and a file must be
    //! possible beside a regular or missing one (one is made and removed). A socket, a block
    //! device and a directory are refused. A FIFO is not opened, so that no reader is waited for.
    //! Throws platform::Error as Write would.
    static void CheckWritable(const std::string& path);

    //! True when Write(path, ...) writes to standard output: `path` is kStandardOutput, or leads
    //! to the very FIFO, socket or regular file that standard output writes to (/dev/stdout).
    //! A character device is a stream of its own, even the one standard output writes to.
    static bool IsStandardOutput(const std::string& path);

    //! Removes every temporary file that a Write or Replacement of this process has made and not
    //! yet renamed or removed. Async-signal-safe: for a signal handler whose process is about
    //! to end. The files are recorded from when they are made, with every signal held meanwhile
    //! in the making thread; up to 32 at once are recorded.
    static void RemoveTemporaryFiles() noexcept;

    //! `path` with every symbolic link on its last component followed (a relative link from its
    //! own directory); the path itself when it is no link. The result may not exist yet.
    static std::string ResolvedPath(const std::string& path);

    //! The error of a file that cannot be read or written: kFileError, "Cannot <what> '<path>':
    //! <the system's reason for `error`>." (`what` "read" or "write").
    static platform::Error FileError(std::string_view what, const std::string& path, int error);

    //! The whole content of the file at `path`, up to `limit` bytes. Throws platform::Error
    //! naming the path and the system's reason, or the limit when the file holds more ("Cannot
    //! read '/dev/zero': it holds more than 1 GiB, the most that is read of a file."); memory
    //! that runs out while reading is such an error too ("Cannot allocate memory").
    static std::string Read(const std::string& path, std::size_t limit = kReadLimit);
};

}  // namespace platform

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::snapshot {

class BackgroundSync;

//! Whole-file reads and writes for the files that the command line and the snapshot use.
class AtomicFile {
public:
    //! The error number of a file that cannot be read or written (shown as 50001).
    static constexpr std::int32_t kFileError = platform::errors::kFileError;

    //! Replaces the file at `path` with `content` so that a reader sees either the old file or the
    //! whole new one: the text goes to a temporary file beside it, which is flushed to disk and
    //! then renamed over `path`. An existing file's permissions are kept. A symbolic link is
    //! followed: the file it leads to is replaced and the link stays. Throws platform::Error
    //! naming the path and the system's reason; the old file is then left as it was.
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
    //! object destroyed without Commit removes its temporary file.
    class Replacement {
    public:
        //! Makes the temporary file. Throws platform::Error as Write does.
        explicit Replacement(const std::string& path);
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;
        ~Replacement();

        //! Where the content goes.
        Output& Content() noexcept;
        //! Writes out what is pending, flushes the file to disk and renames it over `path`; called
        //! once. Throws platform::Error as Write does; `path` is then left as it was.
        void Commit();

    private:
        struct State;
        std::unique_ptr<State> state_;
    };

    //! Replaces the file at `path` as Write(path, content) does, with the content that `produce`
    //! hands to its Output. An error that `produce` throws leaves the old file as it was, and
    //! passes up.
    static void Write(const std::string& path, const std::function<void(Output&)>& produce);

    //! Checks, before any work is done, that Write(path, ...) can create its file: the target
    //! is not a directory and a file can be made beside it (one is made and removed). Throws
    //! platform::Error as Write would.
    static void CheckWritable(const std::string& path);

    //! `path` with every symbolic link on its last component followed (a relative link from its
    //! own directory); the path itself when it is no link. The result may not exist yet.
    static std::string ResolvedPath(const std::string& path);

    //! The whole content of the file at `path`. Throws platform::Error naming the path and the
    //! system's reason.
    static std::string Read(const std::string& path);
};

}  // namespace varnel::snapshot

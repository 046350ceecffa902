#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel {

//! Whole-file reads and writes for the files that the command line and the snapshot use.
class AtomicFile {
public:
    //! The error number of a file that cannot be read or written (shown as 50001).
    static constexpr std::int32_t kFileError = platform::errors::kFileError;

    //! Replaces the file at `path` with `content` so that a reader sees either the old file or the
    //! whole new one: the text goes to a temporary file beside it, which is flushed to disk and
    //! then renamed over `path`. An existing file's permissions are kept. Throws platform::Error
    //! naming the path and the system's reason; the old file is then left as it was.
    static void Write(const std::string& path, std::string_view content);

    //! The whole content of the file at `path`. Throws platform::Error naming the path and the
    //! system's reason.
    static std::string Read(const std::string& path);
};

}  // namespace varnel

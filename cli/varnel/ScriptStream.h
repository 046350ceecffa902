#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "generator/ResultsTableObserver.h"
#include "generator/ScriptFile.h"
#include "platform/AtomicFile.h"

namespace varnel {
class GenerateScripts;
}

namespace varnel::cli {

//! Writes a run's script file while the run goes on: after each committed row, the rows that the
//! run has finished go to a replacement of the file, so that the disk writes the script meanwhile
//! and the file can be put in place as soon as the run ends. The file holds what
//! ScriptFile::Write gives for the run as it ends. Each row's texts are let go once written
//! (GenerateScripts::ReleaseTexts), so that the run need not hold its whole script. A write that
//! fails stops the writing without disturbing the run; Finish reports it.
class ScriptStream : public ResultsTableObserver {
public:
    //! Makes the replacement of `path`, which throws platform::Error as AtomicFile does, and
    //! follows `run`'s results table until destroyed. `run` must outlast the object.
    ScriptStream(GenerateScripts& run, ScriptFile::Form form, const std::string& path);
    ~ScriptStream() override;
    ScriptStream(const ScriptStream&) = delete;
    ScriptStream& operator=(const ScriptStream&) = delete;

    void RowCommitted(std::size_t row) override;

    //! Writes what is left and puts the file in place. Throws platform::Error for this or for an
    //! earlier failed write; the file at `path` is then left as it was (a stream, such as a FIFO,
    //! keeps what it was sent). A run that ends before its first table is not finished: the
    //! object is destroyed instead, and the file stays as it was.
    void Finish();

private:
    GenerateScripts& run_;
    platform::AtomicFile::Replacement file_;
    ScriptFile::Writer writer_;
    std::exception_ptr failure_;
};

}  // namespace varnel::cli

#include "cli/varnel/ScriptStream.h"

#include "generator/GenerateScripts.h"
#include "generator/ResultsTable.h"

namespace varnel::cli {

ScriptStream::ScriptStream(GenerateScripts& run, ScriptFile::Form form, const std::string& path)
    : run_(run),
      file_(path),
      writer_(run, form, [this](std::string_view piece) { file_.Content().Append(piece); }) {
    run_.Results()->AddObserver(this);
}

ScriptStream::~ScriptStream() {
    run_.Results()->RemoveObserver(this);
}

void ScriptStream::RowCommitted(std::size_t /*row*/) {
    if (failure_) {
        return;
    }
    // The run adds a row's procedures just after its commit, so this writes up to the row before;
    // an error thrown here would end the run, which must go on saving.
    try {
        writer_.WriteNewRows();
        run_.ReleaseTexts(writer_.RowsWritten());
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void ScriptStream::Finish() {
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    writer_.Finish();
    run_.ReleaseTexts(writer_.RowsWritten());
    file_.Commit();
}

}  // namespace varnel::cli

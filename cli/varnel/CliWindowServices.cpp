/*
 * Turns what a run asks of a window into terminal output on `errors_`, and carries a recorded stop
 * signal back into the run. The run calls DoEvents as its pump; each call first looks for a stop
 * and then redraws the progress line. Messages erase that line before they print, and so does the
 * destructor.
 */
#include "cli/varnel/CliWindowServices.h"

#include "cli/varnel/StopSignals.h"
#include "generator/GenerateScripts.h"
#include "generator/ResultsTable.h"
#include "platform/GroupedDigits.h"

namespace varnel::cli {

CliWindowServices::CliWindowServices(std::FILE* errors, bool progress)
    : errors_(errors), progress_(progress) {}

CliWindowServices::~CliWindowServices() {
    ClearProgress();
}

void CliWindowServices::Attach(const std::shared_ptr<GenerateScripts>& run) {
    run_ = run;
    StopSignals::AwaitStop();
}

void CliWindowServices::DoEvents() {
    // The run is held weakly; once it is gone, the pump neither stops nor draws anything.
    const auto run = run_.lock();
    // Arrived stays non-zero after a signal, so `interrupted_` keeps StopGeneration to one call.
    if (StopSignals::Arrived() != 0 && !interrupted_) {
        interrupted_ = true;
        if (run) {
            run->StopGeneration();
        }
    }
    if (progress_ && run) {
        std::fprintf(errors_, "\r\033[KWorking: %s",
                     ProgressText(run->Results()->RowCount(), run->UserTableCount()).c_str());
        std::fflush(errors_);
        progressShown_ = true;
    }
}

void CliWindowServices::ShowMessage(const std::string& text, const std::string& /*caption*/) {
    ClearProgress();
    messageShown_ = true;
    message_ = text;
    std::fprintf(errors_, "varnel-cli: %s\n", text.c_str());
    std::fflush(errors_);
}

std::string CliWindowServices::Grouped(std::size_t count) {
    return platform::GroupedDigits(count);
}

std::string CliWindowServices::ProgressText(std::size_t done, std::size_t total) {
    std::string text = "tables done: " + Grouped(done);
    if (total > 0) {
        text += " of " + Grouped(total);
    }
    return text;
}

void CliWindowServices::ClearProgress() {
    // Without a drawn line no escape codes are written, which keeps them out of redirected output.
    if (progressShown_) {
        std::fputs("\r\033[K", errors_);
        std::fflush(errors_);
        progressShown_ = false;
    }
}

}  // namespace varnel::cli

#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "generator/WindowServices.h"

namespace varnel {
class GenerateScripts;
class ResultsTable;
}  // namespace varnel

namespace varnel::cli {

//! The window services of the command line: a message box becomes a line on standard error, and
//! the event pump redraws a progress line there when standard error is a terminal; the cursor
//! and the beep do nothing. An interrupt (Ctrl-C, or SIGTERM or SIGHUP) is the command line's
//! Stop button: the pump hands it to the run, which stops after the table in hand.
class CliWindowServices : public WindowServices {
public:
    //! Services writing to `errors`; `progress` turns the progress line on.
    CliWindowServices(std::FILE* errors, bool progress);
    ~CliWindowServices() override;
    CliWindowServices(const CliWindowServices&) = delete;
    CliWindowServices& operator=(const CliWindowServices&) = delete;

    //! The run that an interrupt stops and whose rows the progress line counts. From now on the
    //! first SIGINT, SIGTERM or SIGHUP is kept for the run (StopSignals::AwaitStop); a second
    //! one ends the program.
    void Attach(const std::shared_ptr<GenerateScripts>& run);

    void ShowBusyCursor() override {}
    void RestoreCursor() override {}
    //! Passes an interrupt that has arrived to the run and redraws the progress line.
    void DoEvents() override;
    //! Writes "varnel-cli: <text>" to standard error: the program's one prefix stands for the
    //! caption.
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void Beep() override {}

    //! Removes the progress line, so that other output starts on a clean line.
    void ClearProgress();

    //! True once ShowMessage was called: the run ended through its error path.
    bool MessageShown() const noexcept { return messageShown_; }
    //! The text of the last message shown ("" before any).
    const std::string& Message() const noexcept { return message_; }
    //! True once an interrupt (any stop signal) was passed to the run.
    bool Interrupted() const noexcept { return interrupted_; }

    //! The progress text: "tables done: 120 of 2,000" (without the total while it is unknown).
    static std::string ProgressText(std::size_t done, std::size_t total);
    //! `count` with a comma between groups of three digits: 2000 is "2,000".
    static std::string Grouped(std::size_t count);

private:
    std::FILE* errors_;
    bool progress_;
    bool progressShown_ = false;
    bool messageShown_ = false;
    std::string message_;
    bool interrupted_ = false;
    std::weak_ptr<GenerateScripts> run_;
};

}  // namespace varnel::cli

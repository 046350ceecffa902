#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace varnel {

class GenerateScripts;

//! The text of a run's script file: every procedure that the run scripted, in order, each in a
//! batch of its own followed by "GO", with a GRANT batch after it for each role the run grants to.
class ScriptFile {
public:
    enum class Form {
        //! The procedures as the run's Script fields hold them, with no header.
        Plain,
        //! The header, then the procedures as in Plain.
        Create,
        //! The header, then each procedure as "CREATE OR ALTER PROCEDURE ...", so that the file
        //! can be run again.
        CreateOrAlter,
        //! The header, then before each procedure a batch that drops it when it exists
        //! ("IF OBJECT_ID(N'...', N'P') IS NOT NULL DROP PROCEDURE ...").
        DropCreate,
    };

    //! The form named `name` ("create", "create-or-alter", "drop-create"). Throws platform::Error
    //! (kUserError) for any other name.
    static Form FormNamed(std::string_view name);

    //! The script file of `run` in `form`. The header is "SET ANSI_NULLS ON", "SET
    //! QUOTED_IDENTIFIER ON" and "USE [database]", each a batch of its own, then an empty line.
    //! Lines end in CR LF.
    static std::string Text(const GenerateScripts& run, Form form);

    //! The text that Text gives, handed to `write` in pieces as it is made (a row's procedures at
    //! a time, or the row's own script where the form adds nothing to it), so that a large
    //! script need not be held twice.
    static void Write(const GenerateScripts& run, Form form,
                      const std::function<void(std::string_view)>& write);

    //! The same text as Write gives, written while `run` goes on: each WriteNewRows hands over the
    //! rows that the run has added since the last call, and Finish the rest. Together they write
    //! exactly what Write would have written at the end, however often WriteNewRows is called.
    class Writer {
    public:
        //! `run` must outlast the object.
        Writer(const GenerateScripts& run, Form form, std::function<void(std::string_view)> write);

        //! Writes the rows that the run has added to its procedures since the last call, and
        //! before the first of them the header. Nothing while the run has added no row, since
        //! the header needs the database that the run finds first.
        void WriteNewRows();
        //! Writes the header if no row has written it, then what rows are left.
        void Finish();
        //! How many of the run's rows have been written.
        std::size_t RowsWritten() const noexcept { return rowsWritten_; }

    private:
        void WriteHeader();
        void WriteRow(std::size_t row);

        const GenerateScripts& run_;
        Form form_;
        std::function<void(std::string_view)> write_;
        bool headerWritten_ = false;
        std::size_t rowsWritten_ = 0;
        // Reused for each row, so that a row's text is made without an allocation of its own.
        std::string out_;
    };
};

}  // namespace varnel

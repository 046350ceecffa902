/*
 * Writes the procedures of a run as one SQL script, in the form asked for, passing the text piece
 * by piece to a callback. A Writer remembers whether the header is out and how many rows it has
 * written, so WriteNewRows can be called repeatedly while a run grows and Finish adds what is
 * left. Text and Write do the whole job in one go through such a Writer.
 */
#include "generator/ScriptFile.h"

#include <utility>

#include "generator/GenerateScripts.h"
#include "generator/builders/Module1.h"
#include "generator/builders/QualifiedName.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel {

namespace {

constexpr std::string_view kCreate = "CREATE PROCEDURE ";
constexpr std::string_view kCreateOrAlter = "CREATE OR ALTER PROCEDURE ";
constexpr std::string_view kAlter = "ALTER PROCEDURE ";
constexpr const char* kBatchEnd = "\r\nGO\r\n";

// `text` as an N'...' literal: every quote written twice.
std::string Literal(std::string_view text) {
    // The name [it's] becomes N'[it''s]'.
    std::string literal = "N'";
    for (const char c : text) {
        literal += c;
        if (c == '\'') {
            literal += '\'';
        }
    }
    return literal + "'";
}

}  // namespace

// Matches exactly, case included. Form::Plain has no name here, so it can't be asked for this way.
ScriptFile::Form ScriptFile::FormNamed(std::string_view name) {
    if (name == "create") {
        return Form::Create;
    }
    if (name == "create-or-alter") {
        return Form::CreateOrAlter;
    }
    if (name == "drop-create") {
        return Form::DropCreate;
    }
    throw platform::Error(
        platform::errors::kUserError,
        "unknown script form '" + std::string(name) + "' (create, create-or-alter or drop-create)");
}

std::string ScriptFile::Text(const GenerateScripts& run, Form form) {
    std::string out;
    Write(run, form, [&out](std::string_view piece) { out += piece; });
    return out;
}

void ScriptFile::Write(const GenerateScripts& run, Form form,
                       const std::function<void(std::string_view)>& write) {
    Writer(run, form, write).Finish();
}

ScriptFile::Writer::Writer(const GenerateScripts& run, Form form,
                           std::function<void(std::string_view)> write)
    : run_(run), form_(form), write_(std::move(write)) {}

// With no new rows nothing is written, not even the header.
void ScriptFile::Writer::WriteNewRows() {
    if (rowsWritten_ == run_.Procedures().size()) {
        return;
    }
    WriteHeader();
    for (; rowsWritten_ < run_.Procedures().size(); ++rowsWritten_) {
        WriteRow(rowsWritten_);
    }
}

// The header is asked for first so that a run without any rows still gets one.
void ScriptFile::Writer::Finish() {
    WriteHeader();
    WriteNewRows();
}

void ScriptFile::Writer::WriteHeader() {
    if (headerWritten_) {
        return;
    }
    headerWritten_ = true;
    if (form_ == Form::Plain) {
        return;
    }
    out_.clear();
    // The server stores both settings with a procedure when it is created, so they must be on
    // before the first one.
    out_ += "SET ANSI_NULLS ON";
    out_ += kBatchEnd;
    out_ += "SET QUOTED_IDENTIFIER ON";
    out_ += kBatchEnd;
    out_ += "USE " + Module1::BracketName(run_.DatabaseName());
    out_ += kBatchEnd;
    out_ += "\r\n";
    write_(out_);
}

void ScriptFile::Writer::WriteRow(std::size_t row) {
    if (form_ == Form::Plain && run_.Options().grants.empty()) {
        // The row's Script: each procedure followed by its batch end, written from the texts
        // the run keeps rather than copied.
        for (const auto& procedure : run_.Procedures()[row]) {
            write_(*procedure.text);
            write_(GenerateScripts::kProcedureEnd);
        }
        return;
    }
    out_.clear();
    for (const auto& procedure : run_.Procedures()[row]) {
        const std::string_view text = *procedure.text;
        // The same name as the procedure's header, so that the drop and the grant reach the
        // object that the batch creates.
        const std::string name = QualifiedName(procedure.owner, procedure.name);
        if (form_ == Form::DropCreate) {
            out_ += "IF OBJECT_ID(" + Literal(name) + ", N'P') IS NOT NULL\r\n\tDROP PROCEDURE " +
                    name + kBatchEnd + "\r\n";
        }
        // Only a text that begins with exactly these words can have its opening replaced; in the
        // create-or-alter form any other text goes out unchanged.
        const bool rewritable = text.starts_with(kCreate);
        const std::string_view rest = text.substr(rewritable ? kCreate.size() : 0);
        // In the branch for older servers the stub is created through EXEC, because CREATE
        // PROCEDURE must be the first statement of its batch and can't follow an IF. Its text
        // holds the name inside a literal, so quotes in the name are doubled there too.
        if (form_ == Form::CreateOrAlter && rewritable && run_.HasCreateOrAlter()) {
            out_ += kCreateOrAlter;
            out_ += rest;
        } else if (form_ == Form::CreateOrAlter && rewritable) {
            // A server without CREATE OR ALTER: a stub where there is none, then the
            // procedure as an ALTER, which runs again as often as it is run.
            out_ += "IF OBJECT_ID(" + Literal(name) + ", N'P') IS NULL\r\n\tEXEC (" +
                    Literal("CREATE PROCEDURE " + name + " AS RETURN") + ")" + kBatchEnd + "\r\n";
            out_ += kAlter;
            out_ += rest;
        } else {
            out_ += text;
        }
        // Without a batch end here, the statements that follow would become part of the
        // procedure's body.
        out_ += kBatchEnd;
        out_ += "\r\n";
        for (const std::string& role : run_.Options().grants) {
            out_ += "GRANT EXECUTE ON " + name + " TO " + Module1::BracketName(role) + kBatchEnd +
                    "\r\n";
        }
    }
    // The piece is a view of out_, which the next row overwrites, so the callback must use or copy
    // it before returning.
    write_(out_);
}

}  // namespace varnel

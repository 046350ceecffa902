#include "generator/ScriptFile.h"

#include "generator/GenerateScripts.h"
#include "generator/Module1.h"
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
    std::string out;
    if (form != Form::Plain) {
        out += "SET ANSI_NULLS ON";
        out += kBatchEnd;
        out += "SET QUOTED_IDENTIFIER ON";
        out += kBatchEnd;
        out += "USE " + Module1::BracketName(run.DatabaseName());
        out += kBatchEnd;
        out += "\r\n";
        write(out);
    }
    for (std::size_t row = 0; row < run.Procedures().size(); ++row) {
        if (form == Form::Plain && run.Options().grants.empty()) {
            // The row's Script: each procedure followed by its batch end, written from the texts
            // the run keeps rather than copied.
            for (const auto& procedure : run.Procedures()[row]) {
                write(*procedure.text);
                write(GenerateScripts::kProcedureEnd);
            }
            continue;
        }
        out.clear();
        for (const auto& procedure : run.Procedures()[row]) {
            const std::string_view text = *procedure.text;
            // The same name as the procedure's header, so that the drop and the grant reach the
            // object that the batch creates.
            const std::string name = Module1::QualifiedName(procedure.owner, procedure.name);
            if (form == Form::DropCreate) {
                out += "IF OBJECT_ID(" + Literal(name) +
                       ", N'P') IS NOT NULL\r\n\tDROP PROCEDURE " + name + kBatchEnd + "\r\n";
            }
            const bool rewritable = text.starts_with(kCreate);
            const std::string_view rest = text.substr(rewritable ? kCreate.size() : 0);
            if (form == Form::CreateOrAlter && rewritable && run.HasCreateOrAlter()) {
                out += kCreateOrAlter;
                out += rest;
            } else if (form == Form::CreateOrAlter && rewritable) {
                // A server without CREATE OR ALTER: a stub where there is none, then the
                // procedure as an ALTER, which runs again as often as it is run.
                out += "IF OBJECT_ID(" + Literal(name) + ", N'P') IS NULL\r\n\tEXEC (" +
                       Literal("CREATE PROCEDURE " + name + " AS RETURN") + ")" + kBatchEnd +
                       "\r\n";
                out += kAlter;
                out += rest;
            } else {
                out += text;
            }
            out += kBatchEnd;
            out += "\r\n";
            for (const std::string& role : run.Options().grants) {
                out += "GRANT EXECUTE ON " + name + " TO " + Module1::BracketName(role) +
                       kBatchEnd + "\r\n";
            }
        }
        write(out);
    }
}

}  // namespace varnel

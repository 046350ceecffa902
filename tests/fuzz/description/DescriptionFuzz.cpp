// Description reader plus deployment, dry and real, against a recording SQL Server and a
// recording Babelfish. Properties: every name of the file stays inside one identifier of each
// statement (the statements have fixed shapes around their names), a table statement's column
// list ends the statement (so no type text adds a statement), the password never appears
// in a statement, one of its parameters, or the result, and Babelfish is never asked to create
// what exists.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "deploy/DeploymentOptions.h"
#include "deploy/DeploymentRun.h"
#include "deploy/SqlIdentifier.h"
#include "platform/SqlText.h"
#include "tests/deploy/RecordingConnection.h"
#include "tests/deploy/TestArguments.h"

namespace {

// No XML document can hold U+0001, not even as a character reference, so it can only reach a
// statement from the password itself.
const std::string kPassword = std::string("pw\x01") + "hidden";

[[noreturn]] void Finding(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    std::abort();
}

bool IsWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '#' || u == '$' || u == '@' || u >= 0x80;
}

// The end of the one identifier at `at` ([delimited] or regular), or npos when there is none.
std::size_t IdentifierEnd(std::string_view text, std::size_t at) {
    if (at < text.size() && text[at] == '[') {
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] == ']') {
                if (i + 1 < text.size() && text[i + 1] == ']') {
                    ++i;
                } else {
                    return i + 1;
                }
            }
        }
        return std::string_view::npos;
    }
    std::size_t end = at;
    while (end < text.size() && IsWordByte(text[end])) {
        ++end;
    }
    if (end == at || !brindle::SqlIdentifier::IsRegular(std::string(text.substr(at, end - at)))) {
        return std::string_view::npos;
    }
    return end;
}

// True when `text` is `shape` with each "{}" replaced by one identifier and "*" (at its end
// only) by anything, which is then left in `rest`.
bool Matches(std::string_view text, std::string_view shape, std::string_view* rest = nullptr) {
    std::size_t t = 0;
    for (std::size_t s = 0; s < shape.size();) {
        if (shape.substr(s) == "*") {
            if (rest != nullptr) {
                *rest = text.substr(t);
            }
            return true;
        }
        if (shape.substr(s, 2) == "{}") {
            t = IdentifierEnd(text, t);
            if (t == std::string_view::npos) {
                return false;
            }
            s += 2;
        } else {
            if (t >= text.size() || text[t] != shape[s]) {
                return false;
            }
            ++t;
            ++s;
        }
    }
    return t == text.size();
}

// True when `text` is `first`, then `next` any number of times, then its parameters (" | ...").
bool Repeats(std::string_view text, std::string_view first, std::string_view next) {
    if (text.substr(0, first.size()) != first) {
        return false;
    }
    std::size_t t = first.size();
    while (text.substr(t, next.size()) == next) {
        t += next.size();
    }
    return t == text.size() || text.substr(t, 3) == " | ";
}

// True when `list`, what follows the "(" of a table statement, is one column list read as the
// server reads it: the ")" that closes that parenthesis is its last character, and no ";",
// comment, line break or unclosed string or quoted name comes before it.
bool IsOneColumnList(std::string_view list) {
    std::size_t depth = 1;
    for (std::size_t i = 0; i < list.size();) {
        const platform::SqlPiece piece = platform::ReadSqlPiece(list, i);
        i = piece.end;
        if (!piece.closed || piece.kind == platform::SqlPiece::Kind::Comment) {
            return false;
        }
        if (piece.kind != platform::SqlPiece::Kind::Character) {
            continue;
        }
        const char c = list[piece.begin];
        if (c == ';' || c == '\r' || c == '\n') {
            return false;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return i == list.size();
        }
    }
    return false;
}

void CheckStatement(const std::string& statement) {
    if (Repeats(statement, "SELECT OBJECT_ID(?)", ", OBJECT_ID(?)") ||
        Repeats(statement, "SELECT 1 WHERE OBJECT_ID(?) IS NOT NULL",
                " OR OBJECT_ID(?) IS NOT NULL")) {
        return;
    }
    // The recording server logs parameters after " | "; names sent as parameters are data.
    static const char* const kShapes[] = {
        "SELECT * FROM Master.DBO.sysDatabases WHERE Name=? | *",
        "SELECT * FROM {}.DBO.sysObjects WHERE Name=? | *",
        "SELECT * FROM {}.sys.objects o JOIN {}.sys.schemas s ON s.schema_id=o.schema_id "
        "WHERE s.name=? AND o.name=? | *",
        "SELECT SERVERPROPERTY('Babelfish')",
        // Babelfish's; its OBJECT_ID forms, of any length, are matched by Repeats.
        "SELECT DB_ID(?) | *",
        "SELECT name FROM sys.schemas",
        // A schema of a two-part name, looked for and made: the schema's own name only.
        "SELECT * FROM {}.sys.schemas WHERE name=? | *",
        "SELECT SCHEMA_ID(?) | *",
        "EXEC {}.sys.sp_executesql N'CREATE SCHEMA {}'",
        "CREATE SCHEMA {}",
        "CREATE DATABASE {}",
        "CREATE TABLE {}.DBO.{} (*",
        "CREATE TABLE {}.{}.{} (*",  // schema.name: the file's schema
        "CREATE PROCEDURE {} AS (*",
        "CREATE PROCEDURE {}.{} AS (*",
    };
    for (const char* shape : kShapes) {
        std::string_view rest;
        if (Matches(statement, shape, &rest)) {
            if (statement.rfind("CREATE TABLE ", 0) == 0 && !IsOneColumnList(rest)) {
                Finding("a table statement whose column list does not end it", statement);
            }
            return;
        }
    }
    Finding("a statement of no known shape (a name left its identifier?)", statement);
}

// The file each input is written to for the run to read: one per fuzzing process.
std::string InputPath() {
    return "/tmp/brindle-fuzz-" + std::to_string(::getpid()) + ".xml";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        // The fuzzer ends the process with exit(), so the input file goes with it.
        std::atexit([] { std::remove(InputPath().c_str()); });
        return InputPath();
    }();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const int run : {0, 1, 2, 3}) {
        const bool dryRun = run % 2 == 0;
        const bool babelfish = run >= 2;
        brindle::test::RecordingWorld world;
        world.password = kPassword;
        world.servers["fuzz"].babelfish = babelfish;
        world.servers["fuzz"].databases = {"Existing"};
        world.servers["fuzz"].objects["Existing"] = {"Present", "zk_Present"};
        const brindle::test::TestArguments arguments({"fuzz"}, "ann", kPassword);
        brindle::DeploymentOptions options;
        options.dryRun = dryRun;
        const std::string result =
            brindle::RunDeployment(path, arguments, world.Factory(), options);
        if (result.find(kPassword) != std::string::npos) {
            Finding("the password in the result", result);
        }
        // Babelfish is asked about a database's objects together, and what the run made since
        // must count: nothing is ever created twice.
        if (babelfish && result.find("already exists") != std::string::npos) {
            Finding("an object created that its existence query should have found", result);
        }
        for (const std::string& event : world.events) {
            if (event.find(kPassword) != std::string::npos) {
                Finding("the password in a statement or log entry", event);
            }
        }
        for (const std::string& statement : world.Statements()) {
            CheckStatement(statement);
        }
    }
    return 0;
}

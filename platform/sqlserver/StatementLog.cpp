/*
 * Holds one callback for the whole process, hands statements to it, and separately renders a
 * statement as text. SetStatementLog replaces the callback, and the other two log functions only
 * read it. LogText neither needs nor touches the callback, so it works whether or not one is set.
 */
#include "platform/sqlserver/StatementLog.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace platform::sqlserver {
namespace {

StatementLog& TheLog() {
    static StatementLog log;
    return log;
}

std::string TimeOfDay(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // The remainder keeps only the part below a second: 5250 ms since the epoch gives 250, printed
    // as ".250" after the seconds.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace

void SetStatementLog(StatementLog log) {
    TheLog() = std::move(log);
}

bool StatementLogSet() {
    return static_cast<bool>(TheLog());
}

void TellStatementLog(const SentStatement& statement) {
    if (const StatementLog& log = TheLog()) {
        log(statement);
    }
}

std::string LogText(const SentStatement& statement) {
    std::string text = TimeOfDay(statement.sent) + " ";
    if (!statement.server.empty()) {
        text += statement.server + ": ";
    }
    std::string_view rest = statement.sql;
    bool first = true;
    while (true) {
        const std::size_t end = rest.find_first_of("\r\n");
        if (!first) {
            text += "    ";
        }
        text += rest.substr(0, end);
        text += '\n';
        first = false;
        if (end == std::string_view::npos) {
            break;
        }
        // A CR LF pair is skipped as one break, a lone CR or LF as one character: "a\r\nb" leaves
        // "b". A break at the very end leaves nothing, and the loop stops without adding an
        // indented blank line.
        rest.remove_prefix(end + (rest.compare(end, 2, "\r\n") == 0 ? 2 : 1));
        if (rest.empty()) {
            break;
        }
    }
    if (!statement.parameters.empty()) {
        text += "    -- parameters:";
        for (std::size_t i = 0; i < statement.parameters.size(); ++i) {
            text += i == 0 ? " " : ", ";
            const auto& value = statement.parameters[i];
            if (!value) {
                text += "NULL";
                continue;
            }
            text += '\'';
            for (const char c : *value) {
                // A quote inside a value is doubled, so O'Brien is shown as 'O''Brien' and the
                // closing quote stays recognisable.
                text += c == '\'' ? std::string("''") : std::string(1, c);
            }
            text += '\'';
        }
        text += '\n';
    }
    return text;
}

}  // namespace platform::sqlserver

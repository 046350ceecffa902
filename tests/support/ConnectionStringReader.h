#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/sqlserver/SqlServerDriver.h"

namespace testsupport {

//! The keys and values of a connection string; a key given twice keeps both values, so that an
//! injected duplicate shows.
using ConnectionKeys = std::multimap<std::string, std::string>;

//! Reads a connection string by the grammar of `kind`, written from the grammars and not from the
//! builder: ODBC's (the driver manager's and Microsoft's drivers'), where a braced value runs to
//! the "}" that is not doubled and "}}" is one "}"; or FreeTDS's, where a braced value runs to the
//! first "};" (or a "}" at the very end) and is taken as it is. In both a bare value runs to the
//! next ";". Nullopt when the text cannot be read at all.
inline std::optional<ConnectionKeys> ReadConnectionString(const std::string& text,
                                                          platform::sqlserver::DriverKind kind) {
    ConnectionKeys keys;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            return std::nullopt;
        }
        const std::string key = text.substr(i, eq - i);
        std::string value;
        std::size_t j = eq + 1;
        if (j < text.size() && text[j] == '{') {
            ++j;
            if (kind == platform::sqlserver::DriverKind::FreeTds) {
                std::size_t end = text.find("};", j);
                if (end == std::string::npos) {
                    end = text.size() - 1;
                }
                value = text.substr(j, end - j);
                j = end + 1;
            } else {
                for (;; ++j) {
                    if (j >= text.size()) {
                        return std::nullopt;
                    }
                    if (text[j] == '}') {
                        if (j + 1 < text.size() && text[j + 1] == '}') {
                            value.push_back('}');
                            ++j;
                            continue;
                        }
                        ++j;
                        break;
                    }
                    value.push_back(text[j]);
                }
            }
        } else {
            const std::size_t semi = text.find(';', j);
            value = text.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
            j = semi == std::string::npos ? text.size() : semi;
        }
        keys.emplace(key, value);
        i = j + 1;
    }
    return keys;
}

}  // namespace testsupport

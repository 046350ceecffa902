/*
 * Decides whether a procedure prefix or a role can be used, and turns an unusable one into a
 * platform::Error of kUserError that quotes the text and gives the reason. Input that passes
 * simply returns, unchanged.
 */
#include "generator/GenerationOptions.h"

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SqlName.h"
#include "platform/Unicode.h"

namespace varnel {

namespace {

[[noreturn]] void Refuse(std::string_view prefix, const std::string& why) {
    throw platform::Error(platform::errors::kUserError,
                          "The procedure prefix '" + platform::ShownName(prefix) + "' " + why);
}

}  // namespace

void GenerationOptions::CheckPrefix(std::string_view prefix) {
    // The empty prefix is a choice too: the names are then the table's own and the suffix.
    if (prefix.empty()) {
        return;
    }
    std::u16string wide;
    try {
        // The conversion doubles as the UTF-8 check: its own error is replaced by one that names
        // the prefix.
        wide = platform::Utf8ToUtf16(prefix);
    } catch (const platform::Error&) {
        Refuse(prefix, "is not UTF-8");
    }
    // The length counts UTF-16 units, so a character outside the Basic Multilingual Plane uses two
    // of the 120.
    if (wide.size() > kMaximumPrefixLength) {
        Refuse(prefix, "is longer than " + std::to_string(kMaximumPrefixLength) +
                           " characters, which leaves no room for a table name within the "
                           "server's 128");
    }
    if (platform::FirstControlCharacter(prefix)) {
        Refuse(prefix, "holds a control character, which no procedure name may hold");
    }
    // Reading front() here and below relies on the empty prefix having returned at the top.
    if (prefix.front() == '#') {
        Refuse(prefix, "begins with '#', which would make temporary procedures");
    }
    if (prefix.front() == ' ') {
        Refuse(prefix, "begins with a blank");
    }
}

void GenerationOptions::CheckRole(std::string_view role) {
    if (const auto fault = platform::ControlCharacterFault(role)) {
        throw platform::Error(platform::errors::kUserError,
                              "The role '" + platform::ShownName(role) + "' " + *fault);
    }
}

}  // namespace varnel

#include "deploy/DescriptionFile.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include "deploy/ColumnTypeText.h"
#include "deploy/DescendantIndex.h"
#include "deploy/SqlIdentifier.h"
#include "platform/AsciiCase.h"

namespace brindle {
namespace {

//! A name as a one-line message shows it: control characters written as \xNN, and at most 128
//! bytes of it (SQL Server's longest name) followed by "..." when it is longer.
std::string Shown(const std::string& name) {
    constexpr std::size_t kLongest = 128;
    std::size_t end = name.size();
    if (end > kLongest) {
        end = kLongest;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
            --end;  // not inside a UTF-8 sequence
        }
    }
    std::string shown;
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += name[i];
        }
    }
    return end < name.size() ? shown + "..." : shown;
}

//! The nearest element around `element` named `name`, the root left out (the run never takes the
//! root for a Database).
std::optional<DOMElement> Around(const DOMElement& element, const char* name) {
    for (std::optional<DOMElement> up = element.Parent(); up && up->Parent(); up = up->Parent()) {
        if (up->Name() == name) {
            return up;
        }
    }
    return std::nullopt;
}

std::string Named(const char* kind, const DOMElement& element) {
    const std::optional<std::string> name = element.Attribute(0);
    return name ? std::string("the ") + kind + " " + Shown(*name)
                : std::string("a ") + kind + " without a name";
}

//! Which Field `field` is: its name, and its table and database where it stands in one.
std::string FieldNamed(const DOMElement& field) {
    std::string text = Named("Field", field);
    const std::optional<DOMElement> table = Around(field, "Table");
    if (table) {
        text += " of " + Named("table", *table);
    }
    if (const std::optional<DOMElement> database = Around(table ? *table : field, "Database")) {
        text += " in " + Named("database", *database);
    }
    return text;
}

}  // namespace

bool DescriptionFile::Load(const std::string& path) {
    reason_.clear();
    fault_.reset();
    warnings_.clear();
    if (document_.Load(path) != 0) {
        reason_ = document_.Reason();
        return false;
    }
    for (const DOMElement& field : document_.DocumentElement().GetElementsByTagName("Field")) {
        const std::optional<std::string> type = field.Attribute(1);
        if (!type) {
            continue;
        }
        if (const std::optional<std::string> fault = ColumnTypeTextFault(*type)) {
            reason_ =
                "the type of " + FieldNamed(field) + " is not one column definition: " + *fault;
            return false;
        }
    }
    FindFault();
    FindWarnings();
    return true;
}

std::string DescriptionFile::MissingAttributeText(const std::string& kind, std::size_t position) {
    return "The " + kind + " element has no attribute at position " + std::to_string(position);
}

std::string DescriptionFile::EmptyNameText(const std::string& kind) {
    return "The " + kind + " element has an empty name";
}

// The walk of the run, without a server: every element that the run reads, in the order in
// which the first server's walk reaches it, so that the fault found is the one that the run
// would have failed with. An element that several searches find (inside a nested Database) is
// read once.
void DescriptionFile::FindFault() {
    const DOMElement root = document_.DocumentElement();
    const DescendantIndex index(root, {"Database", "Table", "Field", "Procedure"});
    std::set<const void*> seen;
    const auto check = [&](const DOMElement& element, std::size_t position, const char* kind,
                           bool named) {
        const std::optional<std::string> value = element.Attribute(position);
        std::string description;
        if (!value) {
            description = MissingAttributeText(kind, position);
        } else if (named && SqlIdentifier::Plain(*value).empty()) {
            description = EmptyNameText(kind);
        } else {
            return true;
        }
        fault_ = DescriptionFault{"read attribute " + std::to_string(position) + " of the " + kind +
                                      " element at line " + std::to_string(element.Line()),
                                  std::move(description)};
        return false;
    };
    const auto first = [&seen](const DOMElement& element) {
        return seen.insert(element.Identity()).second;
    };
    for (const DOMElement& database : index.GetElementsByTagName(root, "Database")) {
        if (first(database) && !check(database, 0, "Database", true)) {
            return;
        }
        for (const DOMElement& table : index.GetElementsByTagName(database, "Table")) {
            if (!first(table)) {
                continue;
            }
            if (!check(table, 0, "Table", true)) {
                return;
            }
            for (const DOMElement& field : index.GetElementsByTagName(table, "Field")) {
                if (first(field) &&
                    (!check(field, 0, "Field", true) || !check(field, 1, "Field", false))) {
                    return;
                }
            }
        }
        for (const DOMElement& procedure : index.GetElementsByTagName(database, "Procedure")) {
            if (first(procedure) && !check(procedure, 0, "Procedure", true)) {
                return;
            }
        }
    }
}

namespace {

//! The element names that the run reads, each with what its attributes are read as, by
//! position, and the attribute names that a writer would give those positions.
struct ReadElement {
    const char* name;
    std::vector<const char*> positions;
    std::vector<const char*> attributeNames;
};

const std::array<ReadElement, 4>& ReadElements() {
    static const std::array<ReadElement, 4> elements = {{
        {"Database", {"the database name"}, {"name"}},
        {"Table", {"the table name"}, {"name"}},
        {"Field", {"the column name", "the column type"}, {"name", "type"}},
        {"Procedure", {"the procedure name"}, {"name"}},
    }};
    return elements;
}

//! Why `element`'s attribute names contradict their positions, or "" when they do not.
std::string AttributeContradiction(const DOMElement& element, const ReadElement& read) {
    std::string found;
    const std::vector<std::string> names = element.AttributeNames();
    for (std::size_t position = 0; position < names.size(); ++position) {
        const std::string name = platform::AsciiLower(names[position]);
        for (std::size_t meant = 0; meant < read.attributeNames.size(); ++meant) {
            if (name != read.attributeNames[meant] || meant == position) {
                continue;
            }
            found += found.empty() ? "" : "; ";
            found += "\"" + names[position] + "\" ";
            found += position < read.positions.size()
                         ? std::string("is read as ") + read.positions[position]
                         : std::string("is not read");
        }
    }
    if (found.empty()) {
        return found;
    }
    std::string order = std::string("first ") + read.positions[0];
    if (read.positions.size() > 1) {
        order += std::string(", then ") + read.positions[1];
    }
    return std::string("the attributes of a ") + read.name +
           " element are read by their position, not by their name (" + order + "): " + found;
}

}  // namespace

void DescriptionFile::FindWarnings() {
    const DOMElement root = document_.DocumentElement();
    std::size_t count = 0;
    const auto warn = [this, &count](long line, std::string text) {
        if (++count <= kMaxWarnings) {
            warnings_.push_back({line, std::move(text)});
        }
    };
    bool anyDatabase = false;
    for (const DOMElement& element : root.Descendants()) {
        const std::string name = element.Name();
        for (const ReadElement& read : ReadElements()) {
            if (name == read.name) {
                anyDatabase = anyDatabase || name == "Database";
                if (std::string why = AttributeContradiction(element, read); !why.empty()) {
                    warn(element.Line(), std::move(why));
                }
            } else if (platform::EqualsIgnoringAsciiCase(name, read.name)) {
                warn(element.Line(), "the element " + name +
                                         " is read past: element names are matched with their "
                                         "case, and only " +
                                         read.name + " is read");
            }
        }
    }
    if (count > kMaxWarnings) {
        warnings_.push_back(
            {0, "and " + std::to_string(count - kMaxWarnings) + " more warnings like these"});
    }
    // The file as a whole first: it explains the warnings about its elements.
    if (!anyDatabase) {
        const std::string rootName = root.Name();
        warnings_.insert(
            warnings_.begin(),
            {0, "no Database element below the root element " + rootName +
                    ": nothing will be created" +
                    (rootName == "Database" ? " (the root element itself is never read as one)"
                                            : "")});
    }
}

}  // namespace brindle

#include "generator/builders/ParameterNames.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "generator/builders/ColumnChecks.h"
#include "generator/builders/Module1.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/Table.h"
#include "platform/AsciiCase.h"
#include "platform/SqlName.h"
#include "platform/Unicode.h"

namespace varnel {

namespace {

// The form under which the server tells two variable names apart on a case-insensitive install.
// Letters outside ASCII are kept as they are, so names that differ only there count as distinct.
std::string Folded(const std::string& name) {
    return platform::AsciiLower(name);
}

// FNV-1a over the bytes of Folded(name).
std::uint64_t FoldedHash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(platform::AsciiLower(c))) * 1099511628211ULL;
    }
    return hash;
}

// The names last worked out, and the columns they were worked out from.
struct KeptNames {
    std::vector<const Column*> columns;
    std::vector<std::weak_ptr<const Column>> alive;
    std::optional<ParameterNames> names;

    bool Fit(const std::vector<std::shared_ptr<Column>>& now) const {
        if (!names || now.size() != columns.size()) {
            return false;
        }
        // A column object that still lives is the one the names were made from.
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i].get() != columns[i] || alive[i].expired()) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

std::string ParameterName(std::string_view name) {
    // ASCII needs no decoding, and its characters are classed once.
    static const std::array<bool, 0x80> kIdentifier = [] {
        std::array<bool, 0x80> classes{};
        for (char32_t c = 0; c < 0x80; ++c) {
            classes[c] = platform::IsIdentifierCharacter(c);
        }
        return classes;
    }();
    // No character gives more bytes than it has, so the result fits in the name's size and "@";
    // it is written in place and cut to what was written.
    std::string result(name.size() + 1, '@');
    std::size_t out = 1;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto byte = static_cast<unsigned char>(name[pos]);
        if (byte < 0x80) {
            result[out++] = kIdentifier[byte] ? static_cast<char>(byte) : '_';
            ++pos;
            continue;
        }
        const auto sequence = platform::DecodeUtf8(name, pos);
        // A malformed sequence gives one "_" for each of its bytes.
        const auto length = sequence.valid ? sequence.length : 1;
        if (sequence.valid && platform::IsIdentifierCharacter(sequence.codePoint)) {
            name.copy(result.data() + out, length, pos);
            out += length;
        } else {
            result[out++] = '_';
        }
        pos += length;
    }
    result.resize(out);
    return result;
}

std::string ColumnReference(std::string_view name) {
    return platform::WrittenName(name, platform::kColumnNames);
}

const ParameterNames& ParameterNames::Of(const Table& table) {
    thread_local KeptNames kept;
    const auto& columns = table.Columns();
    if (!kept.Fit(columns)) {
        kept.names.reset();
        ParameterNames names(table);
        kept.columns.clear();
        kept.alive.clear();
        for (const auto& column : columns) {
            kept.columns.push_back(column.get());
            kept.alive.emplace_back(column);
        }
        kept.names.emplace(std::move(names));
    }
    return *kept.names;
}

const std::string& ParameterNames::Type(std::size_t index, const varnel::Column& column) const {
    auto& type = types_.at(index);
    if (!type) {
        type = Module1::ColumnDataType(column);
    }
    return *type;
}

bool ParameterNames::Writable(std::size_t index, const varnel::Column& column) const {
    auto& writable = writable_.at(index);
    if (!writable) {
        writable = IsWritable(column);
    }
    return *writable;
}

std::string ParameterNames::FreeName(std::string_view wanted,
                                     std::initializer_list<std::string_view> others) const {
    std::set<std::string> taken;
    for (const auto* names : {&columns_, &originals_}) {
        for (const std::string& name : *names) {
            if (!name.empty()) {
                taken.insert(Folded(name));
            }
        }
    }
    for (const std::string_view other : others) {
        taken.insert(Folded(std::string(other)));
    }
    const std::string name = ParameterName(wanted);
    if (!taken.contains(Folded(name))) {
        return name;
    }
    for (int suffix = 2;; ++suffix) {
        std::string candidate = name + "_" + std::to_string(suffix);
        if (!taken.contains(Folded(candidate))) {
            return candidate;
        }
    }
}

ParameterNames::ParameterNames(const Table& table) {
    const auto& columns = table.Columns();
    // Every candidate in the order in which names are claimed: the columns, then the old keys.
    std::vector<std::string*> order;
    order.reserve(columns.size() * 2);
    columns_.reserve(columns.size());
    references_.reserve(columns.size());
    originals_.resize(columns.size());
    types_.resize(columns.size());
    writable_.resize(columns.size());
    for (const auto& column : columns) {
        const std::string name = column->Name();
        columns_.push_back(ParameterName(name));
        references_.push_back(ColumnReference(name));
    }
    for (auto& name : columns_) {
        order.push_back(&name);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey()) {
            originals_[i] = ParameterName("ORIGINAL_" + columns[i]->Name());
            order.push_back(&originals_[i]);
        }
    }

    // Mostly every name is unique already. Distinct hashes of the folded names prove it without
    // comparing the names themselves; equal hashes take the thorough way below.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(order.size());
    for (const std::string* name : order) {
        hashes.push_back(FoldedHash(*name));
    }
    std::sort(hashes.begin(), hashes.end());
    if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end()) {
        return;
    }

    std::map<std::string, int> uses;
    for (const std::string* name : order) {
        ++uses[Folded(*name)];
    }
    // A suffixed name must not take the form of any candidate, renamed or not, nor of a name
    // given out before.
    std::set<std::string> taken;
    for (const auto& [folded, count] : uses) {
        taken.insert(folded);
    }
    std::set<std::string> claimed;
    // The suffix to try first for each folded name. A suffixed form is that name, "_" and digits,
    // so only a candidate of that name or a name given out for it can have taken it: every suffix
    // below the one kept here is taken for good, and the search goes on from there rather than
    // from 2 again.
    std::unordered_map<std::string, int> nextSuffix;
    for (std::string* name : order) {
        const std::string folded = Folded(*name);
        if (uses[folded] == 1 || claimed.insert(folded).second) {
            continue;  // unique, or the first of its kind
        }
        for (int& suffix = nextSuffix.try_emplace(folded, 2).first->second;; ++suffix) {
            std::string candidate = *name + "_" + std::to_string(suffix);
            if (taken.insert(Folded(candidate)).second) {
                *name = std::move(candidate);
                ++suffix;
                break;
            }
        }
    }
}

}  // namespace varnel

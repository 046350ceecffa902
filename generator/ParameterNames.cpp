#include "generator/ParameterNames.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "generator/Column.h"
#include "generator/Module1.h"
#include "generator/Table.h"

namespace varnel {

namespace {

// The form under which the server tells two variable names apart on a case-insensitive install.
// Letters outside ASCII are kept as they are, so names that differ only there count as distinct.
std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// FNV-1a over the bytes of Folded(name).
std::uint64_t FoldedHash(const std::string& name) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    return hash;
}

}  // namespace

ParameterNames::ParameterNames(const Table& table) {
    const auto& columns = table.Columns();
    // Every candidate in the order in which names are claimed: the columns, then the old keys.
    std::vector<std::string*> order;
    order.reserve(columns.size() * 2);
    columns_.reserve(columns.size());
    originals_.resize(columns.size());
    for (const auto& column : columns) {
        columns_.push_back(Module1::ParameterName(column->Name()));
    }
    for (auto& name : columns_) {
        order.push_back(&name);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey()) {
            originals_[i] = Module1::ParameterName("ORIGINAL_" + columns[i]->Name());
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
    for (std::string* name : order) {
        const std::string folded = Folded(*name);
        if (uses[folded] == 1 || claimed.insert(folded).second) {
            continue;  // unique, or the first of its kind
        }
        for (int suffix = 2;; ++suffix) {
            const std::string candidate = *name + "_" + std::to_string(suffix);
            if (taken.insert(Folded(candidate)).second) {
                *name = candidate;
                break;
            }
        }
    }
}

}  // namespace varnel

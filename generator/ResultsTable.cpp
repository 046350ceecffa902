#include "generator/ResultsTable.h"

#include "generator/ResultsTableObserver.h"
#include "platform/Error.h"
#include "platform/Errors.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

namespace varnel {

namespace {

// ADO's texts for the same faults, so that the run's message box reads as it does on Windows.
using platform::errors::kItemNotFound;
using platform::errors::kNoCurrentRecord;

[[noreturn]] void ThrowNoCurrentRow() {
    throw platform::Error(kNoCurrentRecord,
                          "Either BOF or EOF is True, or the current record has been deleted. "
                          "Requested operation requires a current record.");
}

// The byte length of the first `maxChars` code points of `text`. A character is a lead byte with
// its continuation bytes, so a cut never falls inside one.
std::size_t PrefixBytes(std::string_view text, std::size_t maxChars) {
    if (text.size() <= maxChars) {
        return text.size();  // no more characters than bytes
    }
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool continuation = (byte & 0xC0) == 0x80;
        if (!continuation) {
            if (chars == maxChars) {
                return i;
            }
            ++chars;
        }
    }
    return text.size();
}

}  // namespace

template <typename Call>
void ResultsTable::Notify(Call call) {
    // Walk a copy, and skip an observer that an earlier one removed, so that a view may detach
    // itself (or another) while being told. The copy of the few observers a table has stays on
    // the stack: every field written is told.
    constexpr std::size_t kFew = 4;
    std::array<ResultsTableObserver*, kFew> few{};
    std::vector<ResultsTableObserver*> many;
    std::span<ResultsTableObserver* const> observers;
    if (observers_.size() <= kFew) {
        std::copy(observers_.begin(), observers_.end(), few.begin());
        observers = std::span(few.data(), observers_.size());
    } else {
        many = observers_;
        observers = many;
    }
    for (auto* observer : observers) {
        if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
            call(*observer);
        }
    }
}

const std::array<ResultsTable::FieldInfo, ResultsTable::kFieldCount>& ResultsTable::Fields() {
    static const std::array<FieldInfo, kFieldCount> fields{{
        {"TableName", 255},
        {"Select", 6},
        {"Insert", 6},
        {"Update", 6},
        {"Delete", 6},
        {"Script", 8000},
        {"Error", 8000},
    }};
    return fields;
}

std::size_t ResultsTable::FieldIndex(std::string_view name) {
    const auto& fields = Fields();
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [name](const FieldInfo& field) { return field.name == name; });
    if (found == fields.end()) {
        throw platform::Error(kItemNotFound,
                              "Item cannot be found in the collection corresponding to the "
                              "requested name or ordinal.");
    }
    return static_cast<std::size_t>(found - fields.begin());
}

void ResultsTable::AddNew() {
    pending_.emplace();
    Notify([](ResultsTableObserver& observer) { observer.RowBegun(); });
}

void ResultsTable::SetField(std::string_view name, std::string_view value) {
    const auto index = FieldIndex(name);
    if (!pending_) {
        ThrowNoCurrentRow();
    }
    const bool outcome = index >= FieldIndex("Select") && index <= FieldIndex("Delete");
    const auto maxLength = outcome && outcomeLength_ ? *outcomeLength_ : Fields()[index].maxLength;
    // Assigned in place, so that a field written again and again (the row's script grows with
    // each procedure) keeps its room.
    auto& field = (*pending_)[index];
    if (!field) {
        field.emplace();
    }
    field->assign(value.substr(0, PrefixBytes(value, maxLength)));
    Notify([index](ResultsTableObserver& observer) { observer.PendingFieldWritten(index); });
}

std::optional<std::string> ResultsTable::Field(std::string_view name) const {
    const auto index = FieldIndex(name);
    if (!pending_) {
        ThrowNoCurrentRow();
    }
    return (*pending_)[index];
}

void ResultsTable::Update() {
    if (!pending_) {
        ThrowNoCurrentRow();
    }
    rows_.push_back(std::move(*pending_));
    pending_.reset();
    const auto row = rows_.size() - 1;
    Notify([row](ResultsTableObserver& observer) { observer.RowCommitted(row); });
    for (std::size_t index = 0; index < kFieldCount; ++index) {
        if (releasedOnCommit_[index]) {
            rows_[row][index].reset();
        }
    }
}

void ResultsTable::ReleaseOnCommit(std::string_view name) {
    releasedOnCommit_[FieldIndex(name)] = true;
}

void ResultsTable::AddObserver(ResultsTableObserver* observer) {
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void ResultsTable::RemoveObserver(ResultsTableObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace varnel

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

class ResultsTableObserver;

//! The in-memory results table of a run: one committed row per user table, with the text fields
//! TableName (255), Select, Insert, Update, Delete (6 each), Script (8000) and Error (8000), in
//! this order. Texts are UTF-8; maximum lengths count characters (code points), and a longer value
//! is cut to the maximum. A field that nothing wrote is null, not empty.
class ResultsTable {
public:
    static constexpr std::size_t kFieldCount = 7;

    //! A field's name and maximum length in characters.
    struct FieldInfo {
        std::string_view name;
        std::size_t maxLength;
    };

    using Row = std::array<std::optional<std::string>, kFieldCount>;

    //! The outcome fields' length in the table of a check, whose words "missing" and "differs"
    //! take seven characters; every other run's words ("Create", "Alter", "Failed", "Kept") fit
    //! in the six of Fields().
    static constexpr std::size_t kCheckOutcomeLength = 7;

    //! A table of the fields of Fields().
    ResultsTable() = default;
    //! A table whose four outcome fields (Select, Insert, Update, Delete) hold up to
    //! `outcomeLength` characters instead.
    explicit ResultsTable(std::size_t outcomeLength) : outcomeLength_(outcomeLength) {}

    //! The seven fields in their order, with the lengths of a table made without arguments.
    static const std::array<FieldInfo, kFieldCount>& Fields();
    //! The position of the field named `name` (exact match). Throws platform::Error when unknown.
    static std::size_t FieldIndex(std::string_view name);

    //! Begins a new row with every field null. A row begun earlier and not committed is dropped.
    void AddNew();
    //! Writes `value` (cut to the field's maximum) to the field named `name` of the row being
    //! built. Throws platform::Error for an unknown field or when no row is being built.
    void SetField(std::string_view name, std::string_view value);
    //! The value of the field named `name` of the row being built; nullopt when nothing wrote it.
    //! Throws platform::Error for an unknown field or when no row is being built.
    std::optional<std::string> Field(std::string_view name) const;
    //! Commits the row being built. Throws platform::Error when no row is being built.
    void Update();
    //! From now on the field named `name` of each committed row is let go of (it reads null)
    //! once every observer has been told of the commit: for an owner that reads it only then,
    //! as the command line prints each row as it is committed while the run keeps the whole
    //! scripts itself. Throws platform::Error for an unknown field.
    void ReleaseOnCommit(std::string_view name);

    //! Makes room for `rows` committed rows in all, so that a run that knows its size does not
    //! move the rows as they come.
    void Reserve(std::size_t rows) { rows_.reserve(rows); }
    //! The number of committed rows.
    std::size_t RowCount() const noexcept { return rows_.size(); }
    //! Committed row `row`; the caller keeps row < RowCount().
    const Row& RowAt(std::size_t row) const { return rows_.at(row); }

    //! Registers an observer that the caller keeps alive until it removes it.
    void AddObserver(ResultsTableObserver* observer);
    void RemoveObserver(ResultsTableObserver* observer);

private:
    template <typename Call>
    void Notify(Call call);

    std::vector<Row> rows_;
    std::optional<Row> pending_;
    std::array<bool, kFieldCount> releasedOnCommit_{};
    std::vector<ResultsTableObserver*> observers_;
    //! The outcome fields' length, when it is not that of Fields().
    std::optional<std::size_t> outcomeLength_;
};

}  // namespace varnel

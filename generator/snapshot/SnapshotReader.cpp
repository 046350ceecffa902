/*
 * Turns the text of a snapshot file into a SchemaSnapshot in one forward pass, with no JSON
 * document in between. Read opens the root object, and the functions for databases, tables,
 * columns and procedures pass Scanner callbacks that read each value straight into its field. They
 * all move the same cursor, so a callback has to consume exactly one value before it returns true.
 * The first failure travels up as false and ends as nullopt without a reason, upon which
 * SnapshotFile::Parse has SnapshotDocumentReader read the text again. A snapshot that does come
 * back has yet to pass CheckSchemaSnapshot, which Parse calls next.
 */
#include "generator/snapshot/SnapshotReader.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "generator/snapshot/BaseTypes.h"
#include "generator/snapshot/DefaultExpression.h"
#include "generator/snapshot/SnapshotFile.h"
#include "platform/Unicode.h"

namespace varnel::snapshot {

namespace {

// Bytes that stand for themselves inside a JSON string: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> PlainBytes() {
    // Everything starts as false, so control characters and bytes from 0x80 up stop the fast loop
    // in String, which then refuses the former and checks the latter as UTF-8.
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 0x80; ++b) {
        plain[static_cast<std::size_t>(b)] = b != '"' && b != '\\';
    }
    return plain;
}
constexpr std::array<bool, 256> kPlain = PlainBytes();

// Reads JSON tokens from the text. Every method returns false at the first thing that is not what
// a good snapshot file has there; what exactly was wrong is not kept.
class Scanner {
public:
    // Only pointers into the text are kept, so the text must outlive the scanner.
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    void SkipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
            ++p_;
        }
    }

    //! True when only white space is left.
    bool AtEnd() {
        SkipSpace();
        return p_ == end_;
    }

    //! Takes `c` (after white space) when it comes next.
    bool Take(char c) {
        // A failed Take still passes the white space but leaves the cursor on the byte that did
        // not match, so a caller can try one character after another, as Object does with the
        // comma and then the closing brace.
        SkipSpace();
        if (p_ != end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    //! A string, escapes decoded, into `out`. Its bytes must be well-formed UTF-8 and its
    //! escapes whole (a high surrogate followed by a low one), as the JSON reader demands.
    bool String(std::string& out) {
        SkipSpace();
        if (p_ == end_ || *p_ != '"') {
            return false;
        }
        ++p_;
        // The same string may be passed again and again, as Object does with key_, so what it held
        // before has to go first.
        out.clear();
        // `run` marks the start of the bytes not yet copied. They go out in one append when a
        // quote or an escape ends them: for ab\ncd the run "ab" is appended, Escape adds the line
        // feed, and a new run starts at "cd".
        const char* run = p_;
        for (;;) {
            while (p_ != end_ && kPlain[static_cast<unsigned char>(*p_)]) {
                ++p_;
            }
            if (p_ == end_) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c >= 0x80) {
                const std::size_t length = SequenceLength();
                if (length == 0) {
                    return false;
                }
                // A checked multi-byte character stays part of the run, as its bytes are copied
                // unchanged.
                p_ += length;
                continue;
            }
            out.append(run, static_cast<std::size_t>(p_ - run));
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c != '\\' || !Escape(out)) {
                return false;  // a control character, or a bad escape
            }
            run = p_;
        }
    }

    bool Boolean(bool& out) {
        SkipSpace();
        // What is left is measured first, so that the views below never reach past the end. The
        // byte after the word is not looked at here: in "truex" the x fails the caller's next
        // Take.
        const auto left = static_cast<std::size_t>(end_ - p_);
        if (left >= 4 && std::string_view(p_, 4) == "true") {
            p_ += 4;
            out = true;
            return true;
        }
        if (left >= 5 && std::string_view(p_, 5) == "false") {
            p_ += 5;
            out = false;
            return true;
        }
        return false;
    }

    //! A whole number from -2147483648 to 2147483647, written without fraction or exponent.
    bool Integer(std::int32_t& out) {
        SkipSpace();
        const bool negative = p_ != end_ && *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || !IsDigit(*p_)) {
            return false;
        }
        std::int64_t value = 0;
        // A leading zero must be the whole number: "0" and "-0" give 0, while the second digit of
        // "012" is refused by the check after the loop.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && IsDigit(*p_)) {
                value = value * 10 + (*p_ - '0');
                // Stopping here keeps the 64-bit value from overflowing however many digits
                // follow. 2147483648 itself must get through, because with a minus sign it is the
                // smallest value allowed; without one, the range check below refuses it.
                if (value > std::int64_t{1} << 31) {
                    return false;
                }
                ++p_;
            }
        }
        if (p_ != end_ && (IsDigit(*p_) || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
            return false;
        }
        value = negative ? -value : value;
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        out = static_cast<std::int32_t>(value);
        return true;
    }

    //! An object: `member(key)` reads the value of each member, the scanner standing before it.
    template <typename Member>
    bool Object(Member member) {
        if (!Take('{')) {
            return false;
        }
        if (Take('}')) {
            return true;
        }
        // A comma promises another member, so in {"a": 1,} String meets the brace and the object
        // is refused.
        do {
            // key_ is one buffer for all nesting levels, and an object inside the value overwrites
            // it. A callback must therefore be done with its key before it reads the value, as the
            // callbacks here are by calling Claim first.
            if (!String(key_) || !Take(':') || !member(key_)) {
                return false;
            }
        } while (Take(','));
        return Take('}');
    }

    //! A list: `item()` reads each of its values.
    template <typename Item>
    bool List(Item item) {
        if (!Take('[')) {
            return false;
        }
        if (Take(']')) {
            return true;
        }
        do {
            if (!item()) {
                return false;
            }
        } while (Take(','));
        return Take(']');
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Length of the well-formed UTF-8 sequence at p_ (not at the end), or 0 when the bytes there
    // are not one.
    std::size_t SequenceLength() const {
        const platform::Utf8Sequence sequence =
            platform::DecodeUtf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
        return sequence.valid ? sequence.length : 0;
    }

    // Four hexadecimal digits at p_.
    bool Hex4(char32_t& out) {
        // With four bytes known to be there, the loop needs no end check. A bad digit leaves the
        // cursor part of the way through, which does no harm because the whole read is then given
        // up.
        if (end_ - p_ < 4) {
            return false;
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            // Each digit moves the earlier ones up by four bits: 00e9 goes through 0, 0 and 0xE to
            // 0xE9.
            out <<= 4;
            if (c >= '0' && c <= '9') {
                out |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                out |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                out |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    // The escape at p_ (its backslash), decoded onto `out`.
    bool Escape(std::string& out) {
        ++p_;
        if (p_ == end_) {
            return false;
        }
        const char c = *p_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        char32_t code = 0;
        if (!Hex4(code)) {
            return false;
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;  // a low surrogate on its own
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            char32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                return false;
            }
            p_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        platform::AppendUtf8(out, code);
        return true;
    }

    // The next byte to read; it only moves forward, so nothing is read twice.
    const char* p_;
    const char* end_;
    std::string key_;
};

// Which of an object's members have been read: each known member once.
class Members {
public:
    // The names are not copied, so the array must outlive this object, as the constants below do.
    // It may hold 32 names at most, one for each bit of seen_.
    template <std::size_t N>
    explicit Members(const std::array<std::string_view, N>& names)
        : names_(names.data()), count_(N) {}

    //! The position of `key` among the names, or -1 when it is unknown or was read before.
    int Claim(const std::string& key) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (names_[i] == key) {
                const std::uint32_t bit = std::uint32_t{1} << i;
                if ((seen_ & bit) != 0) {
                    // A repeated member looks like an unknown one to the caller, whose default
                    // case refuses both.
                    return -1;
                }
                seen_ |= bit;
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    bool Has(std::size_t index) const { return (seen_ & (std::uint32_t{1} << index)) != 0; }

private:
    const std::string_view* names_;
    std::size_t count_;
    std::uint32_t seen_ = 0;
};

// A name's position in these lists is its case number in the matching read function and its index
// for Has, so a change of order here has to be made there too. The order of members in the file
// does not matter.
constexpr std::array<std::string_view, 9> kColumnMembers{
    "name",     "type",    "length",   "precision",      "scale",
    "identity", "default", "computed", "generatedAlways"};
constexpr std::array<std::string_view, 5> kTableMembers{"name", "owner", "systemObject",
                                                        "primaryKey", "columns"};
constexpr std::array<std::string_view, 3> kProcedureMembers{"name", "owner", "text"};
constexpr std::array<std::string_view, 8> kDatabaseMembers{
    "name",   "caseSensitive", "canCreateProcedures", "canAlterProcedures",
    "tables", "procedures",    "createOrAlter",       "roles"};
constexpr std::array<std::string_view, 2> kRootMembers{"format", "databases"};

bool ReadColumn(Scanner& in, ColumnSchema& column) {
    Members members(kColumnMembers);
    const bool read = in.Object([&](const std::string& key) {
        switch (members.Claim(key)) {
            case 0:
                return in.String(column.name);
            case 1:
                return in.String(column.type);
            case 2:
                return in.Integer(column.length);
            case 3:
                return in.Integer(column.precision);
            case 4:
                return in.Integer(column.scale);
            case 5:
                return in.Boolean(column.identity);
            case 6:
                return in.String(column.defaultText);
            case 7:
                return in.Boolean(column.computed);
            case 8:
                return in.Boolean(column.generatedAlways);
            default:
                return false;
        }
    });
    // These checks wait for the end of the object because members may come in any order. Only name
    // and type are required; other members left out keep the values ColumnSchema starts with. A
    // default text is refused when CheckDefaultExpression returns something that tests true, and
    // an empty one is not checked.
    return read && members.Has(0) && members.Has(1) && BaseTypes::IsBaseType(column.type) &&
           (column.defaultText.empty() || !CheckDefaultExpression(column.defaultText));
}

// `scratch` is a list that one database's tables take turns with: the columns are read into it
// and then moved to a list of their own, made at its final size in one allocation.
bool ReadTable(Scanner& in, TableSchema& table, std::vector<ColumnSchema>& scratch) {
    Members members(kTableMembers);
    const bool read = in.Object([&](const std::string& key) {
        switch (members.Claim(key)) {
            case 0:
                return in.String(table.name);
            case 1:
                return in.String(table.owner);
            case 2:
                return in.Boolean(table.systemObject);
            case 3:
                return in.List([&] { return in.String(table.primaryKey.emplace_back()); });
            case 4: {
                // clear() keeps the room already allocated, so later tables seldom make the list
                // grow, and it drops the moved-from columns of the table before.
                scratch.clear();
                const bool listed = in.List([&] { return ReadColumn(in, scratch.emplace_back()); });
                // The columns are moved even when the list failed; the false returned below
                // discards the whole snapshot anyway.
                table.columns.assign(std::make_move_iterator(scratch.begin()),
                                     std::make_move_iterator(scratch.end()));
                return listed;
            }
            default:
                return false;
        }
    });
    // An empty columns list still counts as given, since Has tells only that the member was
    // claimed.
    return read && members.Has(0) && members.Has(4);
}

bool ReadProcedure(Scanner& in, ProcedureSchema& procedure) {
    Members members(kProcedureMembers);
    const bool read = in.Object([&](const std::string& key) {
        switch (members.Claim(key)) {
            case 0:
                return in.String(procedure.name);
            case 1:
                return in.String(procedure.owner);
            case 2:
                return in.String(procedure.text);
            default:
                return false;
        }
    });
    // A procedure may leave out its owner, but not its text.
    return read && members.Has(0) && members.Has(2);
}

bool ReadDatabase(Scanner& in, DatabaseSchema& database) {
    Members members(kDatabaseMembers);
    // Declared here rather than in ReadTable so that its room lasts from one table to the next.
    // Tables are read one after another and never nested, so they can share it.
    std::vector<ColumnSchema> columns;
    const bool read = in.Object([&](const std::string& key) {
        switch (members.Claim(key)) {
            case 0:
                return in.String(database.name);
            case 1:
                return in.Boolean(database.caseSensitive);
            case 2:
                return in.Boolean(database.canCreateProcedures);
            case 3:
                return in.Boolean(database.canAlterProcedures);
            case 4:
                // Each table is read in place in its list. The reference stays valid because the
                // next emplace_back, which may move the elements, comes only after ReadTable has
                // returned.
                return in.List(
                    [&] { return ReadTable(in, database.tables.emplace_back(), columns); });
            case 5:
                return in.List(
                    [&] { return ReadProcedure(in, database.procedures.emplace_back()); });
            case 6:
                return in.Boolean(database.createOrAlter);
            case 7:
                return in.List([&] {
                    std::string& role = database.roles.emplace_back();
                    // The role list itself may be empty, but an empty name in it refuses the file.
                    return in.String(role) && !role.empty();
                });
            default:
                return false;
        }
    });
    return read && members.Has(0);
}

}  // namespace

std::optional<SchemaSnapshot> SnapshotReader::Read(std::string_view text) {
    // The JSON reader passes over a byte order mark at the very start.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    Scanner in(text);
    SchemaSnapshot snapshot;
    Members members(kRootMembers);
    std::string format;
    const bool read = in.Object([&](const std::string& key) {
        switch (members.Claim(key)) {
            case 0:
                // A file with another format name fails as soon as this member is read.
                return in.String(format) && format == SnapshotFile::kFormat;
            case 1:
                return in.List([&] { return ReadDatabase(in, snapshot.databases.emplace_back()); });
            default:
                return false;
        }
    });
    // AtEnd refuses text after the closing brace, which Object leaves unread.
    if (!read || !members.Has(0) || !in.AtEnd()) {
        return std::nullopt;
    }
    return snapshot;
}

}  // namespace varnel::snapshot

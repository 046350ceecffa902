#include "generator/builders/Module1.h"

#include "generator/builders/ParameterNames.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/Table.h"
#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SqlName.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace varnel::Module1 {

namespace {}  // namespace

std::string ColumnDataType(const Column& column) {
    auto type = column.PhysicalDatatype();
    // Compared as views, which look at the length first.
    const std::string_view name = type;
    // The declaration grows in the type name's own text.
    if (name == "numeric" || name == "decimal") {
        type += '(';
        type += std::to_string(column.NumericPrecision());
        type += ',';
        type += std::to_string(column.NumericScale());
        type += ')';
        return type;
    }
    if (name == "binary" || name == "char" || name == "nchar" || name == "nvarchar" ||
        name == "varchar" || name == "varbinary") {
        const auto length = column.Length();
        // The catalogue reports the unbounded types with length -1, which a declaration spells max.
        type += '(';
        type += length == -1 ? std::string("max") : std::to_string(length);
        type += ')';
        return type;
    }
    return type;
}

std::string BracketName(std::string_view name) {
    return platform::BracketName(name);
}

std::string ColumnReference(std::string_view name) {
    return platform::WrittenName(name, platform::kColumnNames);
}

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

std::string ParameterLine(const Column& column) {
    return ParameterLine(ParameterName(column.Name()), column);
}

std::string ParameterLine(std::string_view parameterName, const Column& column) {
    const std::string type = ColumnDataType(column);
    std::string line;
    line.reserve(parameterName.size() + type.size() + 2);
    line += '\t';
    line += parameterName;
    line += '\t';
    line += type;
    return line;
}

bool IsRowVersionType(std::string_view type) {
    if (type.size() != 9 && type.size() != 10) {
        return false;  // neither "timestamp" nor "rowversion"
    }
    return platform::EqualsIgnoringAsciiCase(type, "timestamp") ||
           platform::EqualsIgnoringAsciiCase(type, "rowversion");
}

bool IsWritable(const Column& column) {
    return !column.Computed() && !column.GeneratedAlways() &&
           !IsRowVersionType(column.PhysicalDatatype());
}

std::string KeyParameters(const Table& table) {
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& columns = table.Columns();
    std::string parameters;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey()) {
            AppendItem(parameters, ",\r\n",
                       {"\t", names.Column(i), "\t", names.Type(i, *columns[i])});
        }
    }
    return parameters;
}

std::string KeyConditions(const Table& table, bool original) {
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& columns = table.Columns();
    std::string conditions;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey()) {
            AppendItem(
                conditions, " AND\r\n",
                {"\t", names.Reference(i), " = ", original ? names.Original(i) : names.Column(i)});
        }
    }
    return conditions;
}

bool IsDefaultOwner(std::string_view owner) {
    return owner.empty() || owner == "dbo";
}

std::string QualifiedName(std::string_view owner, std::string_view name) {
    if (IsDefaultOwner(owner)) {
        return BracketName(name);
    }
    return BracketName(owner) + "." + BracketName(name);
}

std::string ProcedureNameOf(std::string_view prefix, const Table& table, std::string_view suffix) {
    const std::string tableName = table.Name();
    std::string name;
    name.reserve(prefix.size() + tableName.size() + suffix.size());
    name += prefix;
    name += tableName;
    name += suffix;
    return name;
}

void AppendItem(std::string& list, std::string_view separator, std::string_view item) {
    if (!list.empty()) {
        list += separator;
    }
    list += item;
}

void Append(std::string& text, std::initializer_list<std::string_view> pieces) {
    for (const std::string_view piece : pieces) {
        text += piece;
    }
}

void AppendItem(std::string& list, std::string_view separator,
                std::initializer_list<std::string_view> pieces) {
    if (!list.empty()) {
        list += separator;
    }
    Append(list, pieces);
}

const Table& AssignedTable(const std::shared_ptr<Table>& table) {
    if (!table) {
        // The number and text of "Object variable not set", the fault this is.
        throw platform::Error(platform::errors::kObjectNotSet, platform::errors::kObjectNotSetText);
    }
    return *table;
}

}  // namespace varnel::Module1

#include "generator/Module1.h"

#include "generator/Column.h"
#include "generator/Table.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SqlName.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace varnel::Module1 {

namespace {


}  // namespace

std::string ColumnDataType(const Column& column) {
    auto type = column.PhysicalDatatype();
    if (type == "numeric" || type == "decimal") {
        return type + "(" + std::to_string(column.NumericPrecision()) + "," +
               std::to_string(column.NumericScale()) + ")";
    }
    if (type == "binary" || type == "char" || type == "nchar" || type == "nvarchar" ||
        type == "varchar" || type == "varbinary") {
        const auto length = column.Length();
        // The catalogue reports the unbounded types with length -1, which a declaration spells max.
        return type + "(" + (length == -1 ? std::string("max") : std::to_string(length)) + ")";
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
    std::string result = "@";
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto sequence = platform::DecodeUtf8(name, pos);
        // A malformed sequence gives one "_" for each of its bytes.
        const auto length = sequence.valid ? sequence.length : 1;
        if (sequence.valid && platform::IsIdentifierCharacter(sequence.codePoint)) {
            result.append(name.substr(pos, length));
        } else {
            result += '_';
        }
        pos += length;
    }
    return result;
}

std::string ParameterLine(const Column& column) {
    return "\t" + ParameterName(column.Name()) + "\t" + ColumnDataType(column);
}

std::string KeyParameters(const Table& table) {
    std::string parameters;
    for (const auto& column : table.Columns()) {
        if (column->InPrimaryKey()) {
            AppendItem(parameters, ",\r\n", ParameterLine(*column));
        }
    }
    return parameters;
}

std::string KeyConditions(const Table& table, std::string_view parameterPrefix) {
    std::string conditions;
    for (const auto& column : table.Columns()) {
        if (column->InPrimaryKey()) {
            const auto name = column->Name();
            AppendItem(conditions, " AND\r\n",
                       "\t" + ColumnReference(name) + " = " +
                           ParameterName(std::string(parameterPrefix) + name));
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

void AppendItem(std::string& list, std::string_view separator, std::string_view item) {
    if (!list.empty()) {
        list += separator;
    }
    list += item;
}

const Table& AssignedTable(const std::shared_ptr<Table>& table) {
    if (!table) {
        // The number and text of "Object variable not set", the fault this is.
        throw platform::Error(platform::errors::kObjectNotSet, platform::errors::kObjectNotSetText);
    }
    return *table;
}

}  // namespace varnel::Module1

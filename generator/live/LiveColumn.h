#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "generator/catalogue/Column.h"

namespace varnel::live {

//! One column as read from the server's catalogue views. Holds plain values, so every read gives
//! the same answer for the life of the object and never goes to the server.
class LiveColumn : public Column {
public:
    //! The values of one column, as the catalogue reports them.
    struct Values {
        std::string name;
        std::string type;            //!< base system type name, any case (kept in lower case)
        std::int32_t maxLength = 0;  //!< sys.columns.max_length: bytes, -1 for (max)
        std::int32_t precision = 0;
        std::int32_t scale = 0;
        bool identity = false;
        std::int32_t keyOrdinal = 0;  //!< position in the primary key from 1; 0 when not in it
        std::string defaultText;      //!< "" when the column has no default
        bool computed = false;
        bool generatedAlways = false;
    };

    explicit LiveColumn(Values values);

    //! The declared length of a column of base type `type` whose storage is `maxLength` bytes:
    //! characters for nchar and nvarchar (two bytes each), -1 for (max), bytes otherwise.
    static std::int32_t DeclaredLength(std::string_view type, std::int32_t maxLength);

    std::string Name() const override { return name_; }
    bool InPrimaryKey() const override { return keyOrdinal_ > 0; }
    //! The column's position in the primary key, from 1; 0 when it is not a key column.
    std::int32_t KeyOrdinal() const noexcept { return keyOrdinal_; }
    bool Identity() const override { return identity_; }
    std::string PhysicalDatatype() const override { return type_; }
    std::int32_t Length() const override { return length_; }
    std::int32_t NumericPrecision() const override { return precision_; }
    std::int32_t NumericScale() const override { return scale_; }
    std::shared_ptr<varnel::DRIDefault> DRIDefault() const override { return default_; }
    bool Computed() const override { return computed_; }
    bool GeneratedAlways() const override { return generatedAlways_; }

private:
    std::string name_;
    std::string type_;
    std::int32_t length_;
    std::int32_t precision_;
    std::int32_t scale_;
    bool identity_;
    std::int32_t keyOrdinal_;
    bool computed_;
    bool generatedAlways_;
    std::shared_ptr<varnel::DRIDefault> default_;
};

}  // namespace varnel::live

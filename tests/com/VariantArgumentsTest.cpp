// The forms in which clients pass the element texts of Servers, Users and Passwords.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "deploy/component/VariantArguments.h"
#include "platform/Error.h"
#include "platform/com/UniqueBstr.h"
#include "platform/com/UniqueSafeArray.h"
#include "platform/com/UniqueVariant.h"

namespace {

using brindle::component::VariantArguments;
using platform::com::UniqueBstr;
using platform::com::UniqueSafeArray;
using platform::com::UniqueVariant;

// Storage that the element of one case points into.
struct Storage {
    // The two bytes after the dash are one character in UTF-8, so the text also shows that the
    // conversion to UTF-16 and back loses nothing.
    UniqueBstr text = UniqueBstr::FromUtf8("server-\xC3\xA9");
    // A by-reference element points at this variable, so the storage must outlive the read.
    BSTR rawText = nullptr;
    UniqueVariant inner;
};

struct ElementCase {
    const char* name;
    std::function<void(VARIANT&, Storage&)> fill;  // fills the variant element at index 2
    std::string expected;                          // the text, or the error's description
};

std::ostream& operator<<(std::ostream& out, const ElementCase& c) {
    return out << c.name;
}

class ElementForm : public testing::TestWithParam<ElementCase> {};

TEST_P(ElementForm, GivesItsTextOrAClearFailure) {
    Storage storage;
    // One element with lower bound 2: index 2 is the first cell in memory, and error messages must
    // name it as Servers(2).
    UniqueSafeArray array = UniqueSafeArray::Vector(VT_VARIANT, 2, 1);
    // The cell is filled in place instead of through SafeArrayPutElement, so that a case decides
    // the exact type and pointer that the reader meets.
    VARIANT* cell = static_cast<VARIANT*>(array.Get()->pvData);
    GetParam().fill(*cell, storage);
    const UniqueVariant servers(std::move(array), VT_VARIANT);
    const VariantArguments arguments(servers.Get(), nullptr, nullptr);
    std::string outcome;
    try {
        // The text and the error description go into the same string, so one expected column
        // serves both outcomes.
        outcome = arguments.Server(2);
    } catch (const platform::Error& e) {
        outcome = e.Description();
    }
    EXPECT_EQ(outcome, GetParam().expected);
    // Element 2 is not where index 0 is.
    EXPECT_THROW(arguments.Server(0), platform::Error);
    // Nothing in the case's storage was freed or replaced by the read.
    EXPECT_EQ(storage.text.Utf8(), "server-\xC3\xA9");
}

// A null text reads as an empty string, whereas a null pointer to a text or to a variant is an
// error with a message of its own.
INSTANTIATE_TEST_SUITE_P(
    Elements, ElementForm,
    testing::Values(
        ElementCase{"Text",
                    [](VARIANT& v, Storage& s) {
                        // The array frees this string when it is destroyed, so it gets a copy;
                        // handing over the pointer of s.text would free it twice.
                        v.vt = VT_BSTR;
                        v.bstrVal = SysAllocString(s.text.Get());
                    },
                    "server-\xC3\xA9"},
        ElementCase{"TextByReference",
                    [](VARIANT& v, Storage& s) {
                        // Only borrowed: the element points at rawText, and s.text goes on owning
                        // the string.
                        s.rawText = s.text.Get();
                        v.vt = VT_BSTR | VT_BYREF;
                        v.pbstrVal = &s.rawText;
                    },
                    "server-\xC3\xA9"},
        ElementCase{"VariantByReference",
                    [](VARIANT& v, Storage& s) {
                        s.inner = UniqueVariant(UniqueBstr::FromUtf8("inner"));
                        v.vt = VT_VARIANT | VT_BYREF;
                        v.pvarVal = s.inner.Get();
                    },
                    "inner"},
        ElementCase{"NullText", [](VARIANT& v, Storage&) { v.vt = VT_BSTR; }, ""},
        ElementCase{"Number",
                    [](VARIANT& v, Storage&) {
                        v.vt = VT_R8;
                        v.dblVal = 1.5;
                    },
                    "Servers(2) must be a text, but holds a double-precision number (VT_R8)"},
        ElementCase{"NumberByReference",
                    [](VARIANT& v, Storage& s) {
                        // The inner variant serves only as a place in which a 32-bit number can
                        // lie.
                        s.inner = UniqueVariant::FromLong(4);
                        v.vt = VT_I4 | VT_BYREF;
                        v.plVal = &s.inner->lVal;
                    },
                    "Servers(2) must be a text, but holds a 32-bit integer by reference "
                    "(VT_I4|VT_BYREF)"},
        ElementCase{"TextByNullReference",
                    [](VARIANT& v, Storage&) {
                        v.vt = VT_BSTR | VT_BYREF;
                        v.pbstrVal = nullptr;
                    },
                    "Servers(2) refers to no text: it holds a text by reference "
                    "(VT_BSTR|VT_BYREF) whose pointer is null"},
        ElementCase{"UnsupportedByReference",
                    [](VARIANT& v, Storage& s) {
                        // Type 14 has no name in the messages, so its number is shown. The pointer
                        // is just a non-null one, which keeps this case apart from the null
                        // references.
                        v.vt = VT_DECIMAL | VT_BYREF;
                        v.pvarVal = s.inner.Get();
                    },
                    "Servers(2) must be a text, but holds an unsupported value by reference "
                    "(variant type 14|VT_BYREF)"},
        ElementCase{"NestedArray",
                    [](VARIANT& v, Storage&) {
                        // The cell owns the nested array, which is freed along with the outer one.
                        v.vt = VT_ARRAY | VT_BSTR;
                        v.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
                    },
                    "Servers(2) must be a text, but holds an array of VT_BSTR elements"},
        ElementCase{"ReferenceToNothing",
                    [](VARIANT& v, Storage&) {
                        v.vt = VT_VARIANT | VT_BYREF;
                        v.pvarVal = nullptr;
                    },
                    "Servers(2) refers to no variant"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VariantArguments, BstrArraysAreReadInPlace) {
    UniqueSafeArray users = UniqueSafeArray::Vector(VT_BSTR, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
        // Each text dies at the end of its pass, so what is read later is the array's own copy.
        UniqueBstr text = UniqueBstr::FromUtf8(i == 0 ? "first" : "second");
        ASSERT_EQ(SafeArrayPutElement(users.Get(), &i, text.Get()), S_OK);
    }
    const UniqueVariant variant(std::move(users), VT_BSTR);
    // One array serves as both users and passwords, and no servers are given. Both calls must give
    // the first element, so "second" appears in neither.
    const VariantArguments arguments(nullptr, variant.Get(), variant.Get());
    EXPECT_EQ(arguments.User(), "first");
    EXPECT_EQ(arguments.Password(), "first");
}

}  // namespace

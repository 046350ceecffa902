// SAFEARRAY bounds and elements, and VARIANT copy and clear over the types clients send.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/com/UniqueBstr.h"
#include "platform/com/UniqueSafeArray.h"
#include "platform/com/UniqueVariant.h"
#include "platform/com/oleauto.h"

namespace {

using platform::com::UniqueBstr;
using platform::com::UniqueSafeArray;
using platform::com::UniqueVariant;

// Clients compiled for Windows x64 lay these out exactly so.
static_assert(sizeof(GUID) == 16);
// An 8-byte head (vt and three reserved words) comes before a 16-byte union, whose widest member
// holds two pointers: 8 + 16 = 24. That second pointer is pRecInfo at offset 16.
static_assert(sizeof(VARIANT) == 24);
static_assert(offsetof(VARIANT, vt) == 0);
static_assert(offsetof(VARIANT, wReserved3) == 6);
static_assert(offsetof(VARIANT, bstrVal) == 8);
static_assert(offsetof(VARIANT, pRecInfo) == 16);
// The declared struct has room for one bound: 24 + 8 = 32. The bounds of further dimensions follow
// directly behind it, so sizeof does not give the size of an array descriptor with more
// dimensions.
static_assert(sizeof(SAFEARRAY) == 32);
static_assert(offsetof(SAFEARRAY, pvData) == 16);
static_assert(offsetof(SAFEARRAY, rgsabound) == 24);
static_assert(sizeof(SAFEARRAYBOUND) == 8);
static_assert(sizeof(EXCEPINFO) == 64);
static_assert(sizeof(DISPPARAMS) == 24);

TEST(SafeArray, VectorKeepsALowerBoundOtherThanZero) {
    // Lower bound 5 and three elements give the upper bound 5 + 3 - 1 = 7. Dimensions are numbered
    // from 1, so both 0 and 2 are bad indices for a vector.
    UniqueSafeArray array = UniqueSafeArray::Vector(VT_BSTR, 5, 3);
    EXPECT_EQ(SafeArrayGetDim(array.Get()), 1u);
    LONG lower = 0;
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(array.Get(), 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(array.Get(), 1, &upper), S_OK);
    EXPECT_EQ(lower, 5);
    EXPECT_EQ(upper, 7);
    EXPECT_EQ(SafeArrayGetLBound(array.Get(), 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array.Get(), 0, &upper), DISP_E_BADINDEX);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(array.Get(), &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    EXPECT_EQ(array.Get()->fFeatures & FADF_BSTR, FADF_BSTR);
}

TEST(SafeArray, EmptyVectorHasUpperBoundBelowLower) {
    UniqueSafeArray array = UniqueSafeArray::Vector(VT_VARIANT, 0, 0);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(array.Get(), 1, &upper), S_OK);
    // 0 + 0 - 1 = -1, so a loop from the lower to the upper bound runs zero times. There is no
    // data block for such an array, so pvData must not be read before the count is known.
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(array.Get()->pvData, nullptr);
}

TEST(SafeArray, BoundsAreStoredLastDimensionFirst) {
    // Each pair is a count and a lower bound: dimension 1 runs from 1 to 2, dimension 2 from 10 to
    // 12. The functions number the dimensions in this order, while rgsabound holds them reversed.
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 10}};
    UniqueSafeArray array(SafeArrayCreate(VT_I4, 2, bounds));
    ASSERT_NE(array.Get(), nullptr);
    EXPECT_EQ(array.Get()->rgsabound[0].lLbound, 10);
    EXPECT_EQ(array.Get()->rgsabound[1].lLbound, 1);
    LONG lower = 0;
    LONG upper = 0;
    SafeArrayGetLBound(array.Get(), 1, &lower);
    SafeArrayGetUBound(array.Get(), 2, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 12);
    // Every cell is its own: write all six, read all six back.
    for (LONG i = 1; i <= 2; ++i) {
        for (LONG j = 10; j <= 12; ++j) {
            // Indices go in the order of rgsabound, last dimension first. Given as {i, j}, the
            // value 1 would be tested against 10 .. 12 and refused.
            LONG indices[2] = {j, i};
            LONG value = i * 100 + j;
            ASSERT_EQ(SafeArrayPutElement(array.Get(), indices, &value), S_OK);
        }
    }
    for (LONG i = 1; i <= 2; ++i) {
        for (LONG j = 10; j <= 12; ++j) {
            LONG indices[2] = {j, i};
            LONG value = 0;
            ASSERT_EQ(SafeArrayGetElement(array.Get(), indices, &value), S_OK);
            EXPECT_EQ(value, i * 100 + j);
        }
    }
    // The first dimension varies fastest.
    EXPECT_EQ(static_cast<LONG*>(array.Get()->pvData)[1], 210);
}

struct IndexCase {
    const char* name;
    LONG index;
    HRESULT expected;
};

std::ostream& operator<<(std::ostream& out, const IndexCase& c) {
    return out << c.name;
}

class VectorIndex : public testing::TestWithParam<IndexCase> {};

TEST_P(VectorIndex, IsCheckedAgainstTheBounds) {
    UniqueSafeArray array = UniqueSafeArray::Vector(VT_I2, -2, 4);  // -2 .. 1
    LONG index = GetParam().index;
    SHORT value = 7;
    // Put and get must agree on what is in range: a refused index may neither write nor read a
    // cell.
    EXPECT_EQ(SafeArrayPutElement(array.Get(), &index, &value), GetParam().expected);
    EXPECT_EQ(SafeArrayGetElement(array.Get(), &index, &value), GetParam().expected);
}

// Four elements from -2 end at -2 + 4 - 1 = 1, so -3 and 2 are the nearest bad indices. INT32_MIN
// is the far end of LONG, where the arithmetic of the check must not bring it back into range.
INSTANTIATE_TEST_SUITE_P(Indices, VectorIndex,
                         testing::Values(IndexCase{"Lower", -2, S_OK}, IndexCase{"Upper", 1, S_OK},
                                         IndexCase{"BelowLower", -3, DISP_E_BADINDEX},
                                         IndexCase{"AboveUpper", 2, DISP_E_BADINDEX},
                                         IndexCase{"FarAway", INT32_MIN, DISP_E_BADINDEX}),
                         [](const auto& info) { return info.param.name; });

TEST(SafeArray, RefusesBoundsWhoseUpperBoundOverflows) {
    // The upper bound would be INT32_MAX + 2 - 1, which no LONG can hold. With one element it is
    // INT32_MAX itself, which fits. Record vectors and arrays of no dimensions are refused with
    // null too.
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, INT32_MAX, 2), nullptr);
    SafeArrayDestroy(SafeArrayCreateVector(VT_VARIANT, INT32_MAX, 1));
    EXPECT_EQ(SafeArrayCreateVector(VT_RECORD, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, nullptr), nullptr);
}

TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
    UniqueSafeArray array = UniqueSafeArray::Vector(VT_BSTR, 0, 1);
    LONG index = 0;
    {
        UniqueBstr text = UniqueBstr::FromUtf8("alpha");
        ASSERT_EQ(SafeArrayPutElement(array.Get(), &index, text.Get()), S_OK);
    }  // the array keeps its own copy
    UniqueBstr out;
    ASSERT_EQ(SafeArrayGetElement(array.Get(), &index, out.Put()), S_OK);
    EXPECT_EQ(out.Utf8(), "alpha");
    // The string read out is a second copy, which `out` frees; if it were the array's own pointer,
    // it would be freed twice.
    EXPECT_NE(out.Get(), static_cast<BSTR*>(array.Get()->pvData)[0]);
    // Replacing an element frees the old one (ASan reports a leak otherwise).
    UniqueBstr second = UniqueBstr::FromUtf8("beta");
    ASSERT_EQ(SafeArrayPutElement(array.Get(), &index, second.Get()), S_OK);
}

TEST(SafeArray, CannotBeDestroyedWhileLocked) {
    // Held as a raw pointer, because the test itself calls destroy, once in vain and once for
    // good.
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(data, array->pvData);
    // Access took a lock, so destroy refuses and the array stays valid. Unaccess brings the lock
    // count back to zero, one more unlock is an error, and then destroy succeeds.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

UniqueVariant TextVariant(const char* text) {
    return UniqueVariant(UniqueBstr::FromUtf8(text));
}

// A variant array {"one", 2, "three"} from index 1.
UniqueVariant MixedVariantArray() {
    UniqueSafeArray array = UniqueSafeArray::Vector(VT_VARIANT, 1, 3);
    // The items die at the end of this function while the array lives on, so the array must hold
    // its own copies of the texts. Array index i takes item i - 1, as the array starts at 1.
    UniqueVariant items[] = {TextVariant("one"), UniqueVariant::FromLong(2), TextVariant("three")};
    for (LONG i = 1; i <= 3; ++i) {
        EXPECT_EQ(SafeArrayPutElement(array.Get(), &i, items[i - 1].Get()), S_OK);
    }
    return UniqueVariant(std::move(array), VT_VARIANT);
}

std::string TextAt(const VARIANT* variant, LONG index) {
    UniqueVariant element;
    EXPECT_EQ(SafeArrayGetElement(variant->parray, &index, element.Get()), S_OK);
    // The element frees its own string, and UniqueBstr frees what it is given, hence the extra
    // allocation. A value that is no text gives "?", so a wrong type shows up in the comparison.
    return element->vt == VT_BSTR ? UniqueBstr(SysAllocString(element->bstrVal)).Utf8() : "?";
}

TEST(Variant, CopyOfAVariantArrayIsDeep) {
    UniqueVariant original = MixedVariantArray();
    UniqueVariant copy = original;
    ASSERT_EQ(copy->vt, VT_ARRAY | VT_VARIANT);
    ASSERT_NE(copy->parray, original->parray);
    // Overwrite element 1 of the copy; the original keeps its text.
    LONG index = 1;
    UniqueVariant replacement = TextVariant("changed");
    // If the copy shared its elements with the original, this write would change both. The
    // untouched element 3 and the lower bound 1 must have come across too.
    ASSERT_EQ(SafeArrayPutElement(copy->parray, &index, replacement.Get()), S_OK);
    EXPECT_EQ(TextAt(original.Get(), 1), "one");
    EXPECT_EQ(TextAt(copy.Get(), 1), "changed");
    EXPECT_EQ(TextAt(copy.Get(), 3), "three");
    LONG lower = 0;
    SafeArrayGetLBound(copy->parray, 1, &lower);
    EXPECT_EQ(lower, 1);
}

TEST(Variant, CopyOfABstrArrayIsDeep) {
    UniqueSafeArray array = UniqueSafeArray::Vector(VT_BSTR, 0, 2);
    // Element 0 is left unset on purpose: a null string must stay null in the copy and not become
    // an allocated empty one.
    LONG index = 1;
    UniqueBstr text = UniqueBstr::FromUtf8("x");
    SafeArrayPutElement(array.Get(), &index, text.Get());
    UniqueVariant original(std::move(array), VT_BSTR);
    UniqueVariant copy = original;
    BSTR* originalData = static_cast<BSTR*>(original->parray->pvData);
    BSTR* copyData = static_cast<BSTR*>(copy->parray->pvData);
    EXPECT_EQ(copyData[0], nullptr);
    ASSERT_NE(copyData[1], nullptr);
    EXPECT_NE(copyData[1], originalData[1]);
    EXPECT_EQ(std::u16string(copyData[1]), u"x");
}

TEST(Variant, ByReferenceOwnsNothing) {
    UniqueVariant target = MixedVariantArray();
    VARIANT reference;
    // A local VARIANT starts with undefined bytes, so it must be initialised before VariantCopy or
    // VariantClear looks at its type.
    VariantInit(&reference);
    reference.vt = VT_VARIANT | VT_BYREF;
    reference.pvarVal = target.Get();
    VARIANT shallow;
    VariantInit(&shallow);
    ASSERT_EQ(VariantCopy(&shallow, &reference), S_OK);
    EXPECT_EQ(shallow.pvarVal, target.Get());
    // Clearing a by-reference variant resets its type and frees nothing. If it followed the
    // pointer, the array would be gone and the last read would touch freed memory.
    ASSERT_EQ(VariantClear(&reference), S_OK);
    ASSERT_EQ(VariantClear(&shallow), S_OK);
    EXPECT_EQ(reference.vt, VT_EMPTY);
    // The array is untouched and still owned by `target`.
    EXPECT_EQ(TextAt(target.Get(), 3), "three");
}

TEST(Variant, CopyIndFollowsTheReference) {
    UniqueBstr text = UniqueBstr::FromUtf8("by reference");
    // A by-reference variant holds the address of a BSTR variable, so the string pointer needs a
    // named variable that lives as long as the reference does.
    BSTR raw = text.Get();
    VARIANT bstrReference;
    VariantInit(&bstrReference);
    bstrReference.vt = VT_BSTR | VT_BYREF;
    bstrReference.pbstrVal = &raw;
    UniqueVariant direct;
    // Unlike VariantCopy, this follows the pointer: VT_BYREF is dropped and the result owns a
    // string of its own, hence the different address.
    ASSERT_EQ(VariantCopyInd(direct.Get(), &bstrReference), S_OK);
    ASSERT_EQ(direct->vt, VT_BSTR);
    EXPECT_NE(direct->bstrVal, raw);
    EXPECT_EQ(std::u16string(direct->bstrVal), u"by reference");

    UniqueVariant array = MixedVariantArray();
    SAFEARRAY* rawArray = array->parray;
    VARIANT arrayReference;
    VariantInit(&arrayReference);
    arrayReference.vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
    arrayReference.pparray = &rawArray;
    UniqueVariant arrayCopy;
    ASSERT_EQ(VariantCopyInd(arrayCopy.Get(), &arrayReference), S_OK);
    ASSERT_EQ(arrayCopy->vt, VT_ARRAY | VT_VARIANT);
    EXPECT_NE(arrayCopy->parray, rawArray);
    EXPECT_EQ(TextAt(arrayCopy.Get(), 1), "one");
}

TEST(Variant, UnknownTypeIsRefusedAndLeftAlone) {
    VARIANT odd;
    VariantInit(&odd);
    // A type that the functions do not know, so they cannot tell what the value would own.
    odd.vt = 0x0FFF;
    odd.lVal = 42;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(odd.vt, 0x0FFF);
    UniqueVariant target = TextVariant("kept");
    // The source must be tested before the target is cleared, or "kept" would be lost in a copy
    // that fails.
    EXPECT_EQ(VariantCopy(target.Get(), &odd), DISP_E_BADVARTYPE);
    ASSERT_EQ(target->vt, VT_BSTR);
    EXPECT_EQ(std::u16string(target->bstrVal), u"kept");
}

// An object that counts its references, to see copies add and clears release.
struct CountedObject : IUnknown {
    // Starts at 1 for the test's own reference. Release only counts down and deletes nothing,
    // since the object lives on the stack.
    ULONG references = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
};

TEST(Variant, InterfaceReferencesAreCountedByCopyAndClear) {
    CountedObject object;
    {
        UniqueVariant holder;
        holder->vt = VT_UNKNOWN;
        holder->punkVal = &object;
        // The holder's pointer was set by hand, so its reference must be added by hand as well.
        // The count runs 1 + 1 = 2 here, 3 after the copy and 4 after the array takes the object;
        // at the end of the block all three let go and 1 is left.
        object.AddRef();
        UniqueVariant copy = holder;
        EXPECT_EQ(object.references, 3u);
        UniqueSafeArray array = UniqueSafeArray::Vector(VT_UNKNOWN, 0, 1);
        LONG index = 0;
        SafeArrayPutElement(array.Get(), &index, &object);
        EXPECT_EQ(object.references, 4u);
    }
    EXPECT_EQ(object.references, 1u);
}

}  // namespace

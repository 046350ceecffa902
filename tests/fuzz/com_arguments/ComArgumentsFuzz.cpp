// COM argument decoding. The input describes, byte by byte, the Servers, Users and Passwords
// arguments as a client could pass them: variants, by-reference chains, arrays with their
// bounds, flags and element sizes, and elements of every kind. Every piece of memory is really
// there, as a well-behaved caller's would be; only what it says is chosen by the fuzzer.
// Property: the password's text never appears in any result text, error descriptions included,
// except as the value that Password() returns.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "deploy/component/VariantArguments.h"
#include "platform/Error.h"
#include "platform/com/oleauto.h"

namespace {

// Both constants spell the same text, since kSecret goes in as a BSTR and kSecretUtf8 is what
// Check searches for; change them together and keep the '-', which Text leaves out of other
// strings.
const char16_t kSecret[] = u"S3cret-Pw";
const std::string kSecretUtf8 = "S3cret-Pw";

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Reads past the end give 0, so an input of any length is complete. With zeros FillVariant
    // picks an empty string, which also ends the nesting.
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Everything made for one argument; freed with it.
struct Arena {
    // Owns the strings. The BSTR pointers in variants, slots and array cells are plain copies, so
    // clearing those variants as well would free a string twice.
    std::vector<BSTR> strings;
    // Held by pointer so that a variant's address stays the same while nested calls grow the
    // vector.
    std::vector<std::unique_ptr<VARIANT>> variants;
    std::vector<std::unique_ptr<BSTR>> stringSlots;
    std::vector<std::unique_ptr<SAFEARRAY*>> arraySlots;
    std::vector<std::unique_ptr<LONG>> longs;
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    ~Arena() {
        for (BSTR s : strings) {
            SysFreeString(s);
        }
    }
    BSTR Text(Input& in, bool secret) {
        BSTR s = nullptr;
        if (secret) {
            s = SysAllocString(kSecret);
        } else {
            std::u16string text;
            for (int n = in.Byte() % 6; n > 0; --n) {
                // Never a '-', so that no text but the password's can hold the password.
                const auto unit = static_cast<char16_t>(in.Word());
                text += unit == u'-' ? u'_' : unit;
            }
            // The length is passed, so NUL units inside the text are kept.
            s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        }
        strings.push_back(s);
        return s;
    }
    VARIANT* NewVariant() {
        variants.push_back(std::make_unique<VARIANT>());
        return variants.back().get();
    }
    SAFEARRAY* Array(Input& in, bool secret, int depth);
    void FillVariant(VARIANT& v, Input& in, bool secret, int depth);
};

// The array is filled in by hand so that its flags, element size and dimensions can disagree with
// each other and with the type code of the variant that holds it.
SAFEARRAY* Arena::Array(Input& in, bool secret, int depth) {
    const std::uint8_t dims = in.Byte() % 3;
    // SAFEARRAY already contains one bound, so two dimensions need room for one more, while none
    // or one need nothing extra.
    const std::size_t header =
        sizeof(SAFEARRAY) + (dims > 1 ? (dims - 1) * sizeof(SAFEARRAYBOUND) : 0);
    blocks.push_back(std::make_unique<unsigned char[]>(header));
    auto* array = new (blocks.back().get()) SAFEARRAY{};
    array->cDims = dims;
    const std::uint8_t kind = in.Byte();
    // Bits 0 and 1 of kind set the flags, bits 2 and 3 the element size. For example, kind 5 gives
    // FADF_BSTR with cells of sizeof(VARIANT).
    array->fFeatures =
        static_cast<USHORT>((kind & 1 ? FADF_BSTR : 0) | (kind & 2 ? FADF_VARIANT : 0));
    const ULONG sizes[] = {sizeof(BSTR), sizeof(VARIANT), 1, 0};
    array->cbElements = sizes[(kind >> 2) % 4];
    ULONG count = in.Byte() % 5;
    array->rgsabound[0].cElements = count;
    array->rgsabound[0].lLbound = static_cast<std::int16_t>(in.Word());
    // One byte value in eight moves the lower bound to 0x7FFF0000 or just above, beyond 16 bits,
    // yet low enough that adding up to four elements does not overflow a LONG.
    if (in.Byte() % 8 == 0) {
        array->rgsabound[0].lLbound = static_cast<LONG>(0x7FFF0000 + in.Byte());
    }
    // One element in the second dimension leaves the total at count, which the allocation below
    // relies on.
    for (std::uint8_t d = 1; d < dims; ++d) {
        array->rgsabound[d].cElements = 1;
    }
    if (in.Byte() % 16 == 0) {
        return array;  // no data at all
    }
    // At least one byte, so pvData points to real memory even with no elements or an element size
    // of 0.
    const std::size_t bytes = std::max<std::size_t>(count * array->cbElements, 1);
    blocks.push_back(std::make_unique<unsigned char[]>(bytes));
    array->pvData = blocks.back().get();
    for (ULONG i = 0; i < count; ++i) {
        unsigned char* cell = static_cast<unsigned char*>(array->pvData) + i * array->cbElements;
        // The element size alone decides what a cell holds, whatever the flags say, so a write
        // never runs past its cell.
        if (array->cbElements == sizeof(BSTR)) {
            *reinterpret_cast<BSTR*>(cell) = in.Byte() % 4 == 0 ? nullptr : Text(in, secret);
        } else if (array->cbElements == sizeof(VARIANT)) {
            FillVariant(*new (cell) VARIANT{}, in, secret, depth + 1);
        } else if (array->cbElements != 0) {
            cell[0] = in.Byte();
        }
    }
    return array;
}

// Beyond depth 20 the choice is forced to a plain string, which bounds the recursion. Array passes
// depth on unchanged and adds one for its VARIANT cells.
void Arena::FillVariant(VARIANT& v, Input& in, bool secret, int depth) {
    const std::uint8_t choice = depth > 20 ? 0 : in.Byte() % 12;
    switch (choice) {
        case 0:
            v.vt = VT_BSTR;
            v.bstrVal = Text(in, secret);
            break;
        case 1:
            v.vt = VT_BSTR | VT_BYREF;
            stringSlots.push_back(std::make_unique<BSTR>(Text(in, secret)));
            // The slot is made before the null is chosen, so the string is built and owned either
            // way.
            v.pbstrVal = in.Byte() % 4 == 0 ? nullptr : stringSlots.back().get();
            break;
        case 2: {
            v.vt = VT_VARIANT | VT_BYREF;
            if (in.Byte() % 4 == 0) {
                v.pvarVal = nullptr;
            } else {
                VARIANT* inner = NewVariant();
                FillVariant(*inner, in, secret, depth + 1);
                v.pvarVal = inner;
            }
            break;
        }
        case 3:
            v.vt = VT_I4;
            v.lVal = static_cast<LONG>(in.Word());
            break;
        case 4:
            v.vt = VT_I4 | VT_BYREF;
            longs.push_back(std::make_unique<LONG>(in.Word()));
            v.plVal = longs.back().get();
            break;
        case 5:
        case 6:
            // Array is not told this type code, so an array declared as strings may hold VARIANT
            // cells, or the reverse.
            v.vt = static_cast<VARTYPE>(VT_ARRAY | (choice == 5 ? VT_BSTR : VT_VARIANT));
            v.parray = Array(in, secret, depth);
            break;
        case 7:
            v.vt =
                static_cast<VARTYPE>(VT_ARRAY | VT_BYREF | (in.Byte() % 2 ? VT_BSTR : VT_VARIANT));
            arraySlots.push_back(std::make_unique<SAFEARRAY*>(Array(in, secret, depth)));
            v.pparray = in.Byte() % 4 == 0 ? nullptr : arraySlots.back().get();
            break;
        case 8:
            v.vt = VT_EMPTY;
            break;
        case 9:
            v.vt = VT_NULL;
            break;
        case 10:
            v.vt = static_cast<VARTYPE>(VT_ARRAY | VT_I4);
            v.parray = Array(in, secret, depth);
            break;
        default:
            // Any other type code; the value is never followed for these.
            v.vt = static_cast<VARTYPE>(in.Word() & ~(VT_BYREF | VT_ARRAY));
            // The code above can still come out as a pointer type such as VT_BSTR, and zero makes
            // that a null pointer, not a stray one.
            v.llVal = 0;
            break;
    }
}

void Check(const std::string& text, const char* where) {
    if (text.find(kSecretUtf8) != std::string::npos) {
        std::fprintf(stderr, "the password in %s: %s\n", where, text.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    Arena arena;
    const VARIANT* arguments[3] = {};
    for (int a = 0; a < 3; ++a) {
        // A null argument stands for one byte value in eight, and for whatever the input no longer
        // covers.
        if (in.Byte() % 8 != 0) {
            VARIANT* v = arena.NewVariant();
            // Only the third argument, the passwords, carries the secret.
            arena.FillVariant(*v, in, a == 2, 0);
            arguments[a] = v;
        }
    }
    // Declared after the arena and so destroyed before it, which keeps the memory behind the
    // arguments alive for as long as this object.
    const brindle::component::VariantArguments decoded(arguments[0], arguments[1], arguments[2]);
    try {
        const auto [lower, upper] = decoded.ServerBounds();
        // The int counter can step past an upper bound of 32767 and stop, where a 16-bit one would
        // wrap. At most five indices are tried.
        for (int i = lower; i <= upper && i <= lower + 4; ++i) {
            // Caught per element, so one refused server does not keep the later ones from being
            // read.
            try {
                Check(decoded.Server(static_cast<std::int16_t>(i)), "a server");
            } catch (const platform::Error& e) {
                Check(e.Description(), "a server's error");
            }
        }
    } catch (const platform::Error& e) {
        Check(e.Description(), "the servers' error");
    }
    try {
        Check(decoded.User(), "the user");
    } catch (const platform::Error& e) {
        Check(e.Description(), "the user's error");
    }
    try {
        decoded.Password();  // the one place where the text may come back
    } catch (const platform::Error& e) {
        Check(e.Description(), "the password's error");
    }
    return 0;
}

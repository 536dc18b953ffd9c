// The text conversions of the foundation and of the tools over arbitrary
// values: PLU codes (text, bytes, double), dates and times (packed form, the
// eight text formats, day addition), decimal numbers (text, rounding,
// arithmetic), and field access's text-to-bytes conversion of every type.
//
// Every text is written into a heap buffer of exactly the size given, so an
// overrun of one byte is caught.
//
// Properties: no crash, overrun or undefined behaviour; decimal PLU text of a
// code reads back as the same code; a valid date survives its packed form; a
// Double's "%f" text is printf's.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/datetime.h"
#include "core/base/numerics.h"
#include "core/base/plu.h"
#include "core/base/text_numbers.h"
#include "fuzz_util.h"
#include "interchange/dfaccess.h"
#include "tools/import/data_file_builder.h"
#include "tools/import/field_structure.h"

namespace {

void PluCodes(FuzzedDataProvider& in) {
    const std::string text = in.ConsumeRandomLengthString(32);
    unsigned char code[PLUCode::SIZE];
    PLUCode::from_ascii(text.c_str(), code);
    char back[PLUCode::TEXT_SIZE];
    PLUCode::to_ascii(back, code);
    unsigned char again[PLUCode::SIZE];
    PLUCode::from_ascii(back, again);
    if (std::memcmp(code, again, PLUCode::SIZE) != 0) fuzz::Fail("a PLU code's text reads back as another code");
    if (PLUCode::compare_plu(code, again) != 0) fuzz::Fail("a PLU code differs from itself");

    PLU plu(text.c_str());
    if (PLU(plu.ToDouble()).ToDouble() != plu.ToDouble()) fuzz::Fail("a PLU code's double reads back differently");
    plu.ToASCII(back);
    PLU(in.ConsumeFloatingPoint<double>()).ToASCII(back);
    StockPLU stock(text.c_str());
    BottleLink link;
    link.FromASCII(text.c_str(), back);
    link.ToASCII(back, nullptr);
    if (Import::GetBinaryPLUNumber(text).size() != 14) fuzz::Fail("a binary PLU text is not five bytes");
}

void Dates(FuzzedDataProvider& in) {
    const uint32_t packed = in.ConsumeIntegral<uint32_t>();
    DateTime::Date date(packed);
    if (!date.IsInvalid() && !(DateTime::Date(date.GetBinaryRepresentation()) == date))
        fuzz::Fail("a valid date changed through its packed form");
    DateTime::Date wild(in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>());
    wild.GetBinaryRepresentation();
    wild.IsInvalid();
    const unsigned size = in.ConsumeIntegralInRange<unsigned>(0, 40);
    const unsigned format = in.ConsumeIntegralInRange<unsigned>(0, 9);
    std::vector<char> buffer(size);
    date.ToASCII(buffer.data(), size, static_cast<DateTime::Date::Formats>(format));
    wild.ToASCII(buffer.data(), size, static_cast<DateTime::Date::Formats>(format));
    if (size > 0 && std::memchr(buffer.data(), '\0', size) == nullptr) fuzz::Fail("a date text is not terminated");
    wild.AddDays(in.ConsumeIntegral<uint32_t>());
    wild.ToASCII(buffer.data(), size, static_cast<DateTime::Date::Formats>(format));
    (void)(date < wild);

    DateTime::Time time(in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>());
    time.IsInvalid();
    time.ToASCII(buffer.data(), size, in.ConsumeBool());
}

void Decimals(FuzzedDataProvider& in) {
    const double value = in.ConsumeFloatingPoint<double>();
    char printed[400];
    std::snprintf(printed, sizeof printed, "%f", value);
    if (TextNumbers::FormatFixed(value) != printed) fuzz::Fail("a Double's text differs from printf's \"%f\"");
    const unsigned precision =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<unsigned>(0, 110) : in.ConsumeIntegral<unsigned>();
    real number(value, in.ConsumeBool(), precision);
    const real other(in.ConsumeFloatingPoint<double>(), in.ConsumeBool(), in.ConsumeIntegralInRange<unsigned>(0, 8));
    const unsigned size = in.ConsumeIntegralInRange<unsigned>(0, 400);
    std::vector<char> buffer(size);
    const unsigned written = number.ascii(buffer.data(), size);
    if (size > 0 && written >= size) fuzz::Fail("a decimal text was not cut to its buffer");
    number.rounded_value();
    number.rounded_value(in.ConsumeIntegral<unsigned>());
    (void)(number / other);
    (void)(number % other);
    (void)(number * other);
    (void)real::Compare(number, other);
    number += other;
    number.round();
    Numerics::Amount amount(value);
    amount.currency(buffer.data(), size);
    Numerics::Quantity quantity(number);
    quantity.ascii(buffer.data(), size);
}

void FieldTexts(FuzzedDataProvider& in) {
    const int type = in.ConsumeIntegralInRange<int>(-1, 5);
    const unsigned size = in.ConsumeIntegralInRange<unsigned>(0, 40);
    const std::string text = in.ConsumeRandomLengthString(200);
    std::vector<unsigned char> bytes(size);
    dfAccess access;
    access.ConvertField(text, type, size, bytes.data());
    (void)TextNumbers::ReadInt(text);
    (void)TextNumbers::ReadHex(text);
    (void)TextNumbers::IsTrueText(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: PluCodes(in); break;
        case 1: Dates(in); break;
        case 2: Decimals(in); break;
        default: FieldTexts(in); break;
    }
    return 0;
}

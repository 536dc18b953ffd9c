// Export then import gives back the data file byte for byte, and exporting
// the result again gives the same interchange files: for CSV, CSV in ANSI
// mode, CSV with titles and XML, over a file with every field type and size
// and the awkward values, and over files written by the record store (the
// ticket-item files with their padded records included).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"
#include "import_test_util.h"

namespace {

using namespace import_test;
using Rows = std::vector<std::vector<std::string>>;

const std::vector<FieldDef> kRichFields = {
    {"Codigo", dfAccess::Binary, 5},  // article code
    {"Descripcion", dfAccess::String, 24}, {"Chico", dfAccess::Integer, 1}, {"Medio", dfAccess::Integer, 2},
    {"Grande", dfAccess::Integer, 4},      {"Precio", dfAccess::Double, 8}, {"Activo", dfAccess::Bool, 1},
    {"Familias", dfAccess::Binary, 10},    {"Vacio", dfAccess::Binary, 0},  {"Letra", dfAccess::String, 1},
    {"Texto", dfAccess::String, 60},       {"Envase", dfAccess::Binary, 5},  // another article code
    {"Otro", dfAccess::Binary, 3},
};  // 124 bytes a record, 4 to a block

// Strings with separators, quotes, markup characters, blanks at the ends,
// code page 850 letters and graphics.
const std::vector<std::string> kStrings = {
    "",
    "Bebidas, fr\xA1"
    "as",
    "Pan \"casero\"",
    "  con blancos  ",
    "   ",
    "l\xA1nea\nnueva",
    "\xA4\xA5\xA0\x82\x81\x87\x99\x9A",  // letters of code page 850
    "\xB0\xC9\xCD\xDB\xFE",              // graphics that ISO-8859-1 lacks
    "tab\tdentro",
    "acaba en tab\t",
    "a&b<c>'d' &lt;",
    ",",
    "\"",
    "\"\"",
    " 7",
    "\xA8"
    "C\xA2mo? \xAD"
    "S\xA1!",
    "x",
};
// Line ends, tabs and blanks, also making up a whole value: XML carries
// them as character references, CSV inside quotes.
const std::vector<std::string> kWhitespaceStrings = {
    "l\xA1nea\r\nnueva", "CR\rsolo", "\r\n", "\n", "\r", "\t", "\t\t ", " ", " \r\n\t ", "\n\n", "\"a\",\r\n\"b\"",
};
// Strings that only CSV carries: control bytes, which XML 1.0 cannot hold.
const std::vector<std::string> kCsvOnlyStrings = {
    "ctl\x01\x1F\x7F",
};

const std::vector<std::string> kCodes = {"00 00 00 00 00", "FF FF FF FF FF", "00 00 00 30 39", "00 00 00 01 00",
                                         "80 00 00 00 01"};
const std::vector<std::string> kDoubles = {"0.000000",       "1.500000",     "-2.250000",
                                           "1234567.125000", "0.000001",     "1000000000000000.000000",
                                           "-0.000000",      "99999.999999", "-0.500000"};
const std::vector<std::string> kChico = {"-128", "127", "-1", "0", "5"};
const std::vector<std::string> kMedio = {"-32768", "32767", "0", "300", "-2"};
const std::vector<std::string> kGrande = {"-2147483648", "2147483647", "0", "123456789", "-7"};

Rows RichRows(bool csvOnlyValues) {
    std::vector<std::string> strings = kStrings;
    strings.insert(strings.end(), kWhitespaceStrings.begin(), kWhitespaceStrings.end());
    if (csvOnlyValues) strings.insert(strings.end(), kCsvOnlyStrings.begin(), kCsvOnlyStrings.end());
    Rows rows;
    const size_t count = 3 * strings.size();  // many blocks
    for (size_t r = 0; r < count; ++r) {
        char familias[64];
        std::snprintf(familias, sizeof familias, "%02zX 00 FF 10 0A %02zX 7F 80 01 %02zX", r, 255 - r, r * 7 % 256);
        char otro[32];
        std::snprintf(otro, sizeof otro, "%02zX 0A FF", r);
        const std::string& s = strings[r % strings.size()];
        const std::string& t = strings[(r * 5 + 3) % strings.size()];
        rows.push_back({kCodes[r % kCodes.size()], s, kChico[r % kChico.size()], kMedio[r % kMedio.size()],
                        kGrande[r % kGrande.size()], kDoubles[r % kDoubles.size()], r % 3 ? "Yes" : "No", familias, "",
                        "", s + " | " + t + " | " + s, kCodes[(r + 2) % kCodes.size()], otro});
    }
    return rows;
}

class RoundTrip : public ::testing::Test {
protected:
    // Exports "rich.f" with `exportOptions`, imports the result into
    // back/rich.f with `importOptions`, and exports that again from back/.
    void ExpectRoundTrip(const std::string& exportOptions, const std::string& importOptions, const std::string& data,
                         const std::string& structure, const std::string& file = "rich.f") {
        fs::create_directory(dir.Path("back"));
        Result r = RunProgram(dir, "export", exportOptions + " -h " + structure + " " + file + " " + data);
        ASSERT_EQ(r.status, 0) << r.err;
        r = RunImport(dir, importOptions + " " + data + " " + structure + " back/" + file);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.Path("back/" + file)), ReadFile(dir.Path(file))) << "data file differs";
        r = RunProgram(dir, "export", exportOptions + " -h " + structure + " " + file + " " + data, "back");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(dir.Path("back/" + data)), ReadFile(dir.Path(data))) << "data export differs";
        EXPECT_EQ(ReadFile(dir.Path("back/" + structure)), ReadFile(dir.Path(structure))) << "structure differs";
    }

    WorkDir dir;
};

// Each format and option: the rich data file exported, imported back and
// exported again gives the same bytes at every step.
struct RoundTripCase {
    const char* name;
    const char* exportOptions;
    const char* importOptions;
    const char* data;
    const char* structure;
};

class RoundTripFormats : public RoundTrip, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripFormats, GiveBackTheSameBytes) {
    const RoundTripCase& c = GetParam();
    const bool csv = std::string(c.data).ends_with(".csv");
    MakeDataFile(dir.Path("rich.f"), kRichFields, RichRows(csv));
    ExpectRoundTrip(c.exportOptions, c.importOptions, c.data, c.structure);
}

INSTANTIATE_TEST_SUITE_P(
    RoundTrip, RoundTripFormats,
    ::testing::Values(RoundTripCase{"Csv", "-c", "-c", "rich.csv", "rich_campos.csv"},
                      RoundTripCase{"CsvInAnsiMode", "-c -a", "-c -a", "rich.csv", "rich_campos.csv"},
                      RoundTripCase{"CsvWithTitles", "-c -t", "-c -t", "rich.csv", "rich_campos.csv"},
                      RoundTripCase{"Xml", "-x", "-x -a", "rich.xml", "rich_campos.xml"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST_F(RoundTrip, XmlOfADataFileWhoseNameIsNoElementName) {
    // The root element takes the name's sanitised form; the import reads any root.
    MakeDataFile(dir.Path("1rich.f"), kRichFields, RichRows(false));
    ExpectRoundTrip("-x", "-x -a", "rich.xml", "rich_campos.xml", "1rich.f");
    EXPECT_EQ(ReadFile(dir.Path("rich.xml")).substr(45, 10), "<_1rich.f>");
}

TEST_F(RoundTrip, EmptyDataFile) {
    MakeDataFile(dir.Path("rich.f"), kRichFields, {});
    ExpectRoundTrip("-c", "-c", "rich.csv", "rich_campos.csv");
    ExpectRoundTrip("-x", "-x -a", "rich.xml", "rich_campos.xml");
}

// A data file written by the record store: its descriptors and every
// record's bytes come back (the store's header may differ elsewhere).
class RecordStoreRoundTrip : public RoundTrip {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.Work());
        const DatafileField* fields;
        unsigned count;
        dbUtil::GetFields<PLU>(fields, count);
        DataFile<PLU> store;
        ASSERT_TRUE(store.Create("plu.f", fields, count));
        const char* const descriptions[] = {"Agua", "Vino \"tinto\", 1l", "  Pa\xA4uelos  ", "", "Caf\x82"};
        for (unsigned i = 0; i < 40; ++i) {
            PLU record(static_cast<double>(i == 0 ? 1099511627775.0 : i * 977));
            std::strncpy(record.Descripcion, descriptions[i % 5], sizeof record.Descripcion - 1);
            record.Departamento = static_cast<uint16_t>(i * 1700);
            record.Flags = 0x80000001u * (i % 2) + i;
            record.Precio = i * 1.25 - 3;
            record.IVA = static_cast<uint8_t>(i * 7);
            record.IVA_FacturaA = static_cast<uint8_t>(255 - i);
            record.ImpInterno = i % 4 ? 0.5 : -0.0;
            ASSERT_TRUE(store.WriteRecord(record));
        }
        store.Close();
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    // Descriptors (field count and the slots in use) and records of a file.
    static std::pair<std::string, std::vector<std::string>> Contents(const std::string& path) {
        const std::string bytes = ReadFile(path);
        if (bytes.size() < DatafileFormat::HEADER_SIZE) return {};
        const DatafileFormat::Header header =
            DatafileFormat::DecodeHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
        const std::string descriptors =
            bytes.substr(DatafileFormat::FIELD_COUNT_OFFSET, 2 + DatafileFormat::FIELD_SIZE * header.fieldCount);
        std::vector<std::string> records;
        for (uint32_t r = 0; r < header.recordCount; ++r)
            records.push_back(bytes.substr(DatafileFormat::OffsetOf(r, sizeof(PLU)), sizeof(PLU)));
        return {descriptors, records};
    }

    std::filesystem::path previous;
};

TEST_F(RecordStoreRoundTrip, CsvAndXml) {
    const auto original = Contents(dir.Path("plu.f"));
    ASSERT_EQ(original.second.size(), 40u);
    for (const auto& [exportOptions, importOptions, data, structure] :
         {std::tuple{"-c", "-c", "plu.csv", "plu_campos.csv"},
          std::tuple{"-c -a", "-c -a", "plu.csv", "plu_campos.csv"},
          std::tuple{"-x", "-x -a", "plu.xml", "plu_campos.xml"}}) {
        SCOPED_TRACE(data + std::string(" ") + importOptions);
        fs::create_directory(dir.Path("back"));
        Result r = RunProgram(dir, "export", std::string(exportOptions) + " -h " + structure + " plu.f " + data);
        ASSERT_EQ(r.status, 0) << r.err;
        r = RunImport(dir, std::string(importOptions) + " " + data + " " + structure + " back/plu.f");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Contents(dir.Path("back/plu.f")), original);
        fs::remove_all(dir.Path("back"));
    }
}

// The two ticket-item files hold records longer than their fields (alignment
// padding). Written by the record store, they come back byte for byte, and
// the values exported are the record store's values.
template <class Item>
void WriteItems(const std::string& path, unsigned count, std::vector<Item>& items) {
    const DatafileField* fields;
    unsigned fieldCount;
    dbUtil::GetFields<Item>(fields, fieldCount);
    DataFile<Item> store;
    ASSERT_TRUE(store.Create(path.c_str(), fields, fieldCount));
    std::mt19937 random(7);
    for (unsigned n = 0; n < count; ++n) {
        Item item{};
        item.Numero = n * 2654435761u;
        item.Tipo = static_cast<uint8_t>(n * 37);
        for (auto& b : item.Blob) b = static_cast<unsigned char>(random());
        if constexpr (requires { item.Monto; }) {
            item.Monto = n * 1.25 - 7;
            item.Anulado = n % 2;
        }
        ASSERT_TRUE(store.AppendRecord(item));
        items.push_back(item);
    }
}

TEST_F(RoundTrip, TicketItemFilesOfTheRecordStore) {
    std::vector<TicketTemporario::Item> tickets;
    WriteItems(dir.Path("ticket.f"), 10, tickets);  // 3 records a block: 4 blocks
    std::vector<TicketRecover::Item> recovered;
    WriteItems(dir.Path("recover.f"), 15, recovered);  // 7 a block
    ASSERT_EQ(ReadFile(dir.Path("ticket.f")).size(), 512u * 4 + 136);
    ASSERT_EQ(ReadFile(dir.Path("recover.f")).size(), 512u * 3 + 72);

    // Field access finds every record where the record store put it.
    const Rows ticketRows = ReadRows(dir.Path("ticket.f"));
    ASSERT_EQ(ticketRows.size(), tickets.size());
    for (size_t n = 0; n < tickets.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ticketRows[n][0], std::to_string(static_cast<int32_t>(tickets[n].Numero)));
        EXPECT_EQ(ticketRows[n][1], std::to_string(static_cast<int8_t>(tickets[n].Tipo)));
        char monto[64];
        std::snprintf(monto, sizeof monto, "%f", tickets[n].Monto);
        EXPECT_EQ(ticketRows[n][2], monto);
        EXPECT_EQ(ticketRows[n][3], tickets[n].Anulado ? "Yes" : "No");
        char last[3];
        std::snprintf(last, sizeof last, "%02X", tickets[n].Blob[111]);
        EXPECT_EQ(ticketRows[n][4].substr(0, 2), last);
    }
    const Rows recoverRows = ReadRows(dir.Path("recover.f"));
    ASSERT_EQ(recoverRows.size(), recovered.size());
    char first[3];
    std::snprintf(first, sizeof first, "%02X", recovered[14].Blob[0]);
    EXPECT_EQ(recoverRows[14][2].substr(3 * 63), first);

    ExpectRoundTrip("-c", "-c", "ticket.csv", "ticket_campos.csv", "ticket.f");
    ExpectRoundTrip("-x", "-x -a", "ticket.xml", "ticket_campos.xml", "ticket.f");
    ExpectRoundTrip("-c", "-c", "recover.csv", "recover_campos.csv", "recover.f");
    ExpectRoundTrip("-x", "-x -a", "recover.xml", "recover_campos.xml", "recover.f");
}

}  // namespace

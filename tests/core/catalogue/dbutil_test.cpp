// The catalogue's table and lookups.
#include "core/catalogue/dbutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace dbUtil;

// Rows are in code order with codes 16 and 19 skipped, so from ticket.f on the index i no longer
// equals the code. Literals with "\xA1" are split after the escape so it stops after two hex
// digits; otherwise the following "c" would be read as a third.
TEST(Catalogue, TableHoldsTheTwentyOneFilesInCodeOrder) {
    struct Expected {
        unsigned code;
        const char* name;
        const char* description;
        unsigned capacity;
        bool transmissible;
    };
    const Expected rows[] = {
        {1, "acumfam.f", "Acumulado de familias", 4200, false},
        {2, "acumplu.f",
         "Acumulado de art\xA1"
         "culos",
         15000, false},
        {3, "cajeros.f", "Cajeros", 30, true},
        {4, "clientes.f", "Clientes", 2000, true},
        {5, "dtos.f", "Departamentos", 100, true},
        {6, "flatplu.f",
         "Art\xA1"
         "culos en tecla",
         30, true},
        {7, "iva.f", "Tabla de IVA", 20, true},
        {8, "messages.f", "Mensajes", 500, true},
        {9, "reportes.f", "Opciones de reporte", 20, true},
        {10, "pagos.f", "Medios de pago", 20, true},
        {11, "plu.f",
         "Art\xA1"
         "culos",
         15000, true},
        {12, "recdesc.f", "Recargos/Descuentos", 10, true},
        {13, "bottles.f", "Envases", 100, true},
        {14, "keyboard.f", "Teclado", 100, true},
        {15, "prefs.f", "Preferencias", 100, true},
        {17, "ticket.f", "Ticket Temporario", 2000, false},
        {18, "recover.f", "Ticket Recuperacion", 2000, false},
        {20, "updates.f", "Actualizaciones", 17600, false},
        {21, "cfams.f", "Consolidado de Familias", 2100000, false},
        {22, "cplu.f",
         "Consolidado de Art\xA1"
         "culos",
         7500000, false},
        {23, "stock.f",
         "Stock de art\xA1"
         "culos",
         15000, false},
    };
    // The loop below indexes FileInfos by position up to this size, so the size is checked before
    // any row is read.
    ASSERT_EQ(InfoTableSize, 21u);
    for (unsigned i = 0; i < InfoTableSize; ++i) {
        const FileInfo& row = FileInfos[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(row.getFilecode(), rows[i].code);
        EXPECT_STREQ(row.getFilename(), rows[i].name);
        EXPECT_STREQ(row.description, rows[i].description);
        EXPECT_EQ(row.maxRecords, rows[i].capacity);
        EXPECT_EQ(row.transmissible, rows[i].transmissible);
        // Every lookup must round-trip for each row: name to code, code to name, name to capacity,
        // code to description and description to code.
        EXPECT_EQ(GetFilecodeFromFilename(rows[i].name), rows[i].code);
        EXPECT_STREQ(GetFilenameFromFilecode(Filecodes::Codes(rows[i].code)), rows[i].name);
        EXPECT_EQ(GetMaxRecordsWithFilename(rows[i].name), rows[i].capacity);
        EXPECT_STREQ(GetDescriptionFromFilecode(Filecodes::Codes(rows[i].code)), rows[i].description);
        EXPECT_EQ(GetFilecodeFromDescription(rows[i].description), rows[i].code);
    }
}

TEST(Catalogue, FilenamesSitAtThePositionOfTheirCode) {
    // Names exist for codes that have no table row, such as drivers.a and host.a.
    EXPECT_STREQ(Filenames::Drivers, "drivers.a");
    EXPECT_STREQ(Filenames::HostSettings, "host.a");
    EXPECT_STREQ(Filenames::ConsolidPLU, "cplu.f");
    EXPECT_EQ(Maximos::AcumFam, 4200u);
}

TEST(Catalogue, NameLookupsIgnoreCaseAndCapacityUsesTheBaseName) {
    EXPECT_EQ(GetFilecodeFromFilename("PLU.F"), Filecodes::PLUs);
    // The capacity lookup keeps only the base name and accepts either separator, unlike
    // GetFilecodeFromFilename, which ends the process on "data/plu.f".
    EXPECT_EQ(GetMaxRecordsWithFilename("data/plu.f"), 15000u);
    EXPECT_EQ(GetMaxRecordsWithFilename("data\\PLU.f"), 15000u);
    EXPECT_EQ(GetKeySizeWithFilename("PREFS.F"), 2u);
    EXPECT_EQ(GetKeySizeWithFilename("x/cplu.f"), 9u);
    EXPECT_EQ(GetKeySizeWithFilecode(Filecodes::ConsolidPLU), 9u);
}

// The non-aborting look-up for callers inside a host program.
TEST(Catalogue, FindFilecodeFromFilenameRefusesWithoutEnding) {
    // 99 is a marker showing whether a call wrote to code.
    Filecodes::Codes code = Filecodes::Codes(99);
    EXPECT_TRUE(FindFilecodeFromFilename("Plu.F", code));
    EXPECT_EQ(code, Filecodes::PLUs);
    // A full path, a name outside the table, an empty name, a trailing space and null are all
    // refused with false, and code keeps its 99.
    for (const char* name : {"data/plu.f", "host.a", "", "plu.f ", static_cast<const char*>(nullptr)}) {
        code = Filecodes::Codes(99);
        EXPECT_FALSE(FindFilecodeFromFilename(name, code)) << (name != nullptr ? name : "(null)");
        EXPECT_EQ(code, Filecodes::Codes(99));
    }
}

TEST(Catalogue, BasenameTakesTheTextAfterTheLastSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"c.f", "c.f"}, {"a/b/c.f", "c.f"}, {"a/b\\c.f", "c.f"}, {"a\\b/c.f", "c.f"}, {"dir/", ""}, {"", ""},
    };
    // The base name is taken after the last '/' or '\\', whichever comes later. A trailing
    // separator gives "".
    for (const auto& [path, base] : cases) EXPECT_STREQ(Basename(path), base) << path;
}

TEST(Catalogue, UnknownCodeHasAFixedDescription) {
    // A gap code (0, 16, 19), the first code past the table (24) and a far-off code all give the
    // fixed text without ending the process.
    for (unsigned code : {0u, 16u, 19u, 24u, 1000u})
        EXPECT_STREQ(GetDescriptionFromFilecode(Filecodes::Codes(code)), "Unknown datafile") << code;
}

TEST(Catalogue, TransmissibleFilesAreCodesThreeToFifteen) {
    std::vector<Filecodes::Codes> expected;
    for (unsigned c = 3; c <= 15; ++c) expected.push_back(Filecodes::Codes(c));
    // Matches the rows flagged transmissible in the table, returned in ascending code order.
    EXPECT_EQ(GetTransmissibleFilecodes(), expected);
}

TEST(CatalogueDeathTest, LookupsOfUnknownFilesEndTheProcessSilently) {
    // "threadsafe" runs each death statement in a fresh run of the test binary. The "^$" pattern
    // then demands that nothing at all is written to stderr before exit status 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto silentExit1 = ::testing::ExitedWithCode(1);
    EXPECT_EXIT(GetFilecodeFromFilename("data/plu.f"), silentExit1, "^$");
    EXPECT_EXIT(GetFilecodeFromFilename("host.a"), silentExit1, "^$");
    EXPECT_EXIT(GetFilenameFromFilecode(Filecodes::Codes(19)), silentExit1, "^$");
    EXPECT_EXIT(GetFilenameFromFilecode(Filecodes::Codes(16)), silentExit1, "^$");
    EXPECT_EXIT(GetMaxRecordsWithFilename("data/nothing.f"), silentExit1, "^$");
    // The description lookup tells case apart: "art\xA1culos" differs from the listed description
    // only in its first letter, and it ends the process.
    EXPECT_EXIT(GetFilecodeFromDescription("art\xA1"
                                           "culos"),
                silentExit1, "^$");
    EXPECT_EXIT(GetKeySizeWithFilename("host.a"), silentExit1, "^$");
    EXPECT_EXIT(GetKeySizeWithFilecode(Filecodes::Codes(16)), silentExit1, "^$");
}

}  // namespace

// Generic record operations by file code and file name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/catalogue/dbutil.h"
#include "core/catalogue/records.h"
#include "support/fresh_catalogue.h"

namespace {

using testsupport::Exists;
using testsupport::FreshCatalogue;
using testsupport::ReadFile;

// Cajero c{} leaves every field zero; snprintf cuts the name to fit Nombre and always ends it with
// a NUL, so the unused name bytes stay zero. The key is Numero and Clave follows from it, e.g.
// Cashier(5, ...) gets Clave 1005.
Cajero Cashier(std::uint16_t number, const char* name) {
    Cajero c{};
    c.Numero = number;
    c.Clave = 1000u + number;
    std::snprintf(c.Nombre, sizeof c.Nombre, "%s", name);
    return c;
}

class GenericOps : public ::testing::Test {
protected:
    // Writes cashiers through the generic interface.
    static void Store(std::initializer_list<Cajero> cashiers) {
        // Each update has to report the full record size. An ASSERT inside this void helper ends
        // only the helper, so the calling test carries on after a failure. The cashier is copied
        // because the call takes a non-const pointer.
        for (Cajero c : cashiers) ASSERT_EQ(dbUtil::UpdateWithFilecode(Filecodes::Cajeros, &c), sizeof(Cajero));
    }
    // The cashier numbers in the order the generic reads give them.
    static std::string Walk() {
        // Each number is followed by a space, so three records read "2 7 30 " and an empty file
        // reads "".
        std::string numbers;
        Cajero c{};
        for (unsigned n = dbUtil::ReadFirstWithFilecode(Filecodes::Cajeros, &c); n != 0;
             n = dbUtil::ReadNextWithFilecode(Filecodes::Cajeros, &c)) {
            // Every successful read has to give exactly one whole record.
            EXPECT_EQ(n, sizeof(Cajero));
            numbers += std::to_string(c.Numero) + " ";
        }
        return numbers;
    }

    FreshCatalogue catalogue;
};

// The code, file name, record length and key length for each catalogue file. Codes 16 and 19 are
// not listed because they are gaps that end the process (see the death test below).
TEST_F(GenericOps, EveryCodeDispatchesToItsOwnRecordType) {
    struct Row {
        Filecodes::Codes code;
        const char* file;
        unsigned recordLength, keyLength;
    } rows[] = {
        {Filecodes::AcumFam, "acumfam.f", 22, 6},
        {Filecodes::AcumPLU, "acumplu.f", 21, 5},
        {Filecodes::Cajeros, "cajeros.f", 37, 2},
        {Filecodes::Clientes, "clientes.f", 153, 13},
        {Filecodes::Departamentos, "dtos.f", 36, 2},
        {Filecodes::FlatPLUs, "flatplu.f", 18, 2},
        {Filecodes::IVAs, "iva.f", 9, 1},
        {Filecodes::Mensajes, "messages.f", 52, 2},
        {Filecodes::Reportes, "reportes.f", 30, 2},
        {Filecodes::Pagos, "pagos.f", 46, 2},
        {Filecodes::PLUs, "plu.f", 53, 5},
        {Filecodes::RecargoDescuento, "recdesc.f", 44, 2},
        {Filecodes::Envases, "bottles.f", 10, 10},
        {Filecodes::Keyboard, "keyboard.f", 13, 1},
        {Filecodes::Preferences, "prefs.f", 83, 2},
        {Filecodes::TicketTemporario, "ticket.f", 136, 4},
        {Filecodes::TicketRecover, "recover.f", 72, 4},
        {Filecodes::Updates, "updates.f", 28, 4},
        {Filecodes::ConsolidFam, "cfams.f", 26, 10},
        {Filecodes::ConsolidPLU, "cplu.f", 25, 9},
        {Filecodes::Stock, "stock.f", 29, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        // The key size is asked for first, while the file does not exist yet. The next check
        // proves that this lookup opened nothing.
        EXPECT_EQ(dbUtil::GetKeySizeWithFilecode(r.code), r.keyLength);
        EXPECT_FALSE(Exists(r.file));  // the key length opens nothing
        // Asking for the record size opens the file, which creates it. A new file holds only its
        // 485-byte header and no records.
        EXPECT_EQ(dbUtil::GetRecSizeWithFilecode(r.code), r.recordLength);
        EXPECT_TRUE(Exists(r.file));
        EXPECT_EQ(ReadFile(r.file).size(), 485u);  // created empty, header only
        EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(r.code), 0u);
    }
    // One entry per row above, each opened once by the record-size call in the loop.
    EXPECT_EQ(dbUtil::dbs.size(), 21u);
}

TEST_F(GenericOps, ByNameTheBaseNameSelectsTheCatalogueFile) {
    // The name lookup ignores case, and asking only for the key size leaves the file uncreated.
    EXPECT_EQ(dbUtil::GetKeySizeWithFilename("PREFS.F"), 2u);
    EXPECT_FALSE(Exists("prefs.f"));
    // The directory part is dropped, so "x/prefs.f" opens prefs.f in the current directory and no
    // "x" is created.
    EXPECT_EQ(dbUtil::GetRecSizeWithFilename("x/prefs.f"), 83u);
    EXPECT_TRUE(Exists("prefs.f"));  // the current directory's, not x/
    EXPECT_FALSE(Exists("x"));
}

TEST_F(GenericOps, ReadingAnEmptyFileGivesNothing) {
    // The buffer holds a real key, so the by-key read has something to look for. It still finds
    // nothing in an empty file.
    Cajero c = Cashier(1, "x");
    EXPECT_EQ(dbUtil::ReadFirstWithFilecode(Filecodes::Cajeros, &c), 0u);
    EXPECT_EQ(dbUtil::ReadNextWithFilecode(Filecodes::Cajeros, &c), 0u);
    EXPECT_EQ(dbUtil::ReadRecordWithFilecode(Filecodes::Cajeros, &c), 0u);
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::Cajeros), 0u);
}

TEST_F(GenericOps, UpdatesAreReadBackInKeyOrder) {
    // Stored in the order 30, 2, 7 but read back as 2, 7, 30.
    Store({Cashier(30, "c"), Cashier(2, "a"), Cashier(7, "b")});
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::Cajeros), 3u);
    EXPECT_EQ(Walk(), "2 7 30 ");

    // Same key: replaced, not added.
    Store({Cashier(7, "changed")});
    // Storing key 7 a second time replaces its record, so the count stays at 3.
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::Cajeros), 3u);
    // Only the key field Numero needs a value for a by-key read.
    Cajero probe{};
    probe.Numero = 7;
    ASSERT_EQ(dbUtil::ReadRecordWithFilecode(Filecodes::Cajeros, &probe), sizeof(Cajero));
    EXPECT_STREQ(probe.Nombre, "changed");
}

TEST_F(GenericOps, ReadByKeyOverwritesTheWholeBuffer) {
    Store({Cashier(5, "stored")});
    // The probe has the stored key but a different name and Clave. After the read it must match
    // the stored record byte for byte, so no field of the caller's buffer is left over.
    Cajero probe = Cashier(5, "given");
    probe.Clave = 0xDEADBEEF;
    ASSERT_EQ(dbUtil::ReadRecordWithFilecode(Filecodes::Cajeros, &probe), sizeof(Cajero));
    const Cajero stored = Cashier(5, "stored");
    EXPECT_EQ(std::memcmp(&probe, &stored, sizeof probe), 0);

    Cajero absent = Cashier(6, "absent");
    const Cajero before = absent;
    // A key that is not found gives 0 and leaves the buffer exactly as it was.
    EXPECT_EQ(dbUtil::ReadRecordWithFilecode(Filecodes::Cajeros, &absent), 0u);
    EXPECT_EQ(std::memcmp(&absent, &before, sizeof absent), 0);
}

TEST_F(GenericOps, UnsortedUpdatesCountOnlyAfterSorting) {
    Store({Cashier(10, "sorted")});
    // These unsorted updates are written but not counted yet: the count stays 1 until
    // SortWithFilecode, then becomes 4, in key order 1 3 10 12.
    for (std::uint16_t n : {3, 12, 1}) {
        Cajero c = Cashier(n, "waiting");
        ASSERT_EQ(dbUtil::UpdateNoSortWithFilecode(Filecodes::Cajeros, &c), sizeof(Cajero));
    }
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::Cajeros), 1u);
    EXPECT_TRUE(dbUtil::SortWithFilecode(Filecodes::Cajeros));
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::Cajeros), 4u);
    EXPECT_EQ(Walk(), "1 3 10 12 ");
}

TEST_F(GenericOps, AppendAndDelete) {
    Store({Cashier(1, "a")});
    Cajero next = Cashier(9, "appended");
    // Appending key 9 after key 1 keeps key order, so the walk reads "1 9 ".
    EXPECT_EQ(dbUtil::AppendWithFilecode(Filecodes::Cajeros, &next), sizeof(Cajero));
    EXPECT_EQ(Walk(), "1 9 ");

    Cajero key{};
    key.Numero = 1;
    EXPECT_TRUE(dbUtil::DeleteWithFilecode(Filecodes::Cajeros, &key));
    EXPECT_EQ(Walk(), "9 ");
    // Deleting a key that is already gone answers false.
    EXPECT_FALSE(dbUtil::DeleteWithFilecode(Filecodes::Cajeros, &key));
}

TEST_F(GenericOps, ClearEmptiesTheFileAndAnswersTrue) {
    Store({Cashier(1, "a"), Cashier(2, "b")});
    EXPECT_TRUE(dbUtil::ClearWithFilecode(Filecodes::Cajeros));
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::Cajeros), 0u);
    EXPECT_EQ(Walk(), "");
    // Clearing a file that is already empty still answers true.
    EXPECT_TRUE(dbUtil::ClearWithFilecode(Filecodes::Cajeros));
}

TEST_F(GenericOps, RecordBufferMayBeMisaligned) {
    // Ticket items are naturally aligned records; the buffer handed over is not.
    alignas(8) unsigned char storage[1 + sizeof(TicketTemporario::Item)] = {};
    TicketTemporario::Item item{};
    item.Numero = 42;
    std::memcpy(storage + 1, &item, sizeof item);
    EXPECT_EQ(dbUtil::UpdateWithFilecode(Filecodes::TicketTemporario, storage + 1), 136u);
    // The buffer is filled with 0xFF before the read, so a read that wrote nothing, or wrote at
    // the wrong offset, would show.
    std::memset(storage, 0xFF, sizeof storage);
    EXPECT_EQ(dbUtil::ReadFirstWithFilecode(Filecodes::TicketTemporario, storage + 1), 136u);
    TicketTemporario::Item back;
    std::memcpy(&back, storage + 1, sizeof back);
    EXPECT_EQ(back.Numero, 42u);
}

TEST_F(GenericOps, OperationsWithoutABufferGiveNothing) {
    Store({Cashier(1, "a")});
    // A null buffer gives 0 for both the update and the read, and the count of 1 shows nothing was
    // written.
    EXPECT_EQ(dbUtil::UpdateWithFilecode(Filecodes::Cajeros, nullptr), 0u);
    EXPECT_EQ(dbUtil::ReadFirstWithFilecode(Filecodes::Cajeros, nullptr), 0u);
    EXPECT_EQ(dbUtil::GetRecordCountWithFilecode(Filecodes::Cajeros), 1u);
}

using GenericOpsDeathTest = GenericOps;

TEST_F(GenericOpsDeathTest, CodesAndNamesOutsideTheCatalogueEndTheProcess) {
    Cajero c{};
    // Codes 16 and 19 fall in the gaps of the table. host.a and unknown.f are not catalogue files.
    // Each of these ends the process with exit status 1.
    EXPECT_EXIT(dbUtil::ReadFirstWithFilecode(static_cast<Filecodes::Codes>(16), &c), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(dbUtil::GetRecordCountWithFilecode(static_cast<Filecodes::Codes>(19)), ::testing::ExitedWithCode(1),
                "");
    EXPECT_EXIT(dbUtil::GetKeySizeWithFilecode(static_cast<Filecodes::Codes>(16)), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(dbUtil::GetRecSizeWithFilename("host.a"), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(dbUtil::GetKeySizeWithFilename("dir/unknown.f"), ::testing::ExitedWithCode(1), "");
}

}  // namespace

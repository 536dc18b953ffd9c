/*
 * Tests for loading a register's data files into a NodeState and dumping them back out. Records
 * are built as raw PLU bytes, written through the record store's own DataFile, loaded with
 * LoadDataFile and compared with Records(filecode). Dumps are checked byte for byte against a file
 * the store writes itself. A refused load must leave the node untouched and name the file or
 * filecode in its error, and FilecodeOfPath maps base names to filecodes.
 */
#include "tools/regsim/node_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/base/plu.h"
#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using regsim::NodeState;
using Bytes = std::vector<unsigned char>;

// Lays the record out by hand in a zeroed buffer: the code goes low byte first in bytes 0 and 1
// (500 gives F4 01), the description from offset 5, and everything else stays zero. The buffer is
// then copied whole into a PLU.
PLU MakePlu(unsigned code, const char* description) {
    PLU p{};
    Bytes raw(sizeof(PLU), 0);
    raw[0] = static_cast<unsigned char>(code);
    raw[1] = static_cast<unsigned char>(code >> 8);
    std::memcpy(raw.data() + 5, description, std::strlen(description));
    std::memcpy(&p, raw.data(), sizeof p);
    return p;
}

// The record's raw bytes, the form in which NodeState takes and returns records.
Bytes BytesOf(const PLU& p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&p);
    return Bytes(b, b + sizeof p);
}

// A data file written by the record store itself, records given in order.
void WriteStoreFile(const std::string& path, const std::vector<PLU>& records) {
    // The field list comes from the catalogue for PLU. An ASSERT failure returns only from this
    // helper, so the calling test still runs and fails on its later checks.
    const DatafileField* fields;
    unsigned count;
    dbUtil::GetFields<PLU>(fields, count);
    DataFile<PLU> db;
    ASSERT_TRUE(db.Create(path.c_str(), fields, count));
    for (const PLU& p : records) ASSERT_TRUE(db.WriteRecord(p));
}

TEST(NodeFiles, LoadsADataFileInKeyOrderAndDumpsItByteForByte) {
    testsupport::TempDir dir;
    const PLU a = MakePlu(500, "AGUA"), b = MakePlu(7, "PAN"), c = MakePlu(40000, "VINO");
    WriteStoreFile(dir.file("plu.f"), {a, b, c});

    NodeState node;
    std::string error;
    ASSERT_TRUE(regsim::LoadDataFile(node, dir.file("plu.f"), error)) << error;
    // Written as 500, 7, 40000 but held in key order 7, 500, 40000; plu.f is filecode 11.
    EXPECT_EQ(node.Records(11), (std::vector<Bytes>{BytesOf(b), BytesOf(a), BytesOf(c)}));

    ASSERT_TRUE(regsim::DumpDataFiles(node, dir.file("out"), error)) << error;
    testsupport::TempDir expected;
    WriteStoreFile(expected.file("plu.f"), {b, a, c});
    // The dump must equal what the store writes for the same records in key order, and it must be
    // the only file in out.
    EXPECT_EQ(testsupport::ReadFile(dir.file("out/plu.f")), testsupport::ReadFile(expected.file("plu.f")));
    EXPECT_EQ(testsupport::Listing(dir.path() / "out"), std::vector<std::string>{"plu.f"});
}

TEST(NodeFiles, DumpsAnEmptiedFileAsAnEmptyDataFileAndReplacesOldOnes) {
    testsupport::TempDir dir;
    NodeState node;
    node.files[3];  // cleared on the register: present, no records
    // A stale file of the same name, which the dump must replace.
    testsupport::WriteFile(dir.file("cajeros.f"), "old contents");
    std::string error;
    ASSERT_TRUE(regsim::DumpDataFiles(node, dir.path().string(), error)) << error;
    NodeState back;
    ASSERT_TRUE(regsim::LoadDataFile(back, dir.file("cajeros.f"), error)) << error;
    // Filecode 3 is cajeros.f, and reading it back shows that the dump wrote a readable data file
    // with no rows.
    EXPECT_TRUE(back.files.count(3));
    EXPECT_TRUE(back.Records(3).empty());
}

TEST(NodeFiles, RefusesWhatIsNotADataFileAndLeavesTheNodeAlone) {
    testsupport::TempDir dir;
    // Three kinds of refusal: bytes that are no data file, an empty file, and a file that does not
    // exist.
    testsupport::WriteFile(dir.file("plu.f"), std::string(600, 'x'));
    testsupport::WriteFile(dir.file("notes.f"), "");
    NodeState node;
    node.PutRecord(11, BytesOf(MakePlu(1, "X")));
    const std::vector<Bytes> before = node.Records(11);
    for (const std::string name : {"plu.f", "notes.f", "cajeros.f"}) {
        std::string error;
        EXPECT_FALSE(regsim::LoadDataFile(node, dir.file(name), error)) << name;
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
    // The failed loads must leave the single record and the single file entry as they were.
    EXPECT_EQ(node.Records(11), before);
    EXPECT_EQ(node.files.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("cajeros.f")));  // a missing file is not created
}

TEST(NodeFiles, DumpRefusesAnUncataloguedFile) {
    testsupport::TempDir dir;
    NodeState node;
    // An empty entry under filecode 16; the dump must fail, and its error must name 16.
    node.files[16];
    std::string error;
    EXPECT_FALSE(regsim::DumpDataFiles(node, dir.path().string(), error));
    EXPECT_NE(error.find("16"), std::string::npos);
}

TEST(NodeFiles, FilecodeOfPathUsesTheBaseNameIgnoringCase) {
    // Only the base name counts and case is ignored; an unknown name or an extra suffix gives 0.
    EXPECT_EQ(regsim::FilecodeOfPath("PLU.F"), 11u);
    EXPECT_EQ(regsim::FilecodeOfPath("some/dir/cajeros.f"), 3u);
    EXPECT_EQ(regsim::FilecodeOfPath("host.a"), 0u);
    EXPECT_EQ(regsim::FilecodeOfPath("plu.f.bak"), 0u);
}

}  // namespace

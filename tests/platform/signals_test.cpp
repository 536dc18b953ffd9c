// The interruption cleanup: what its handler does before the process ends
// (remove every registered file), run in-process without ending it.
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/crt_io.h"
#include "platform/file_commit.h"
#include "platform/registered_files.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using testsupport::Listing;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The handlers' removal, recording each call's errno (0 when it succeeded).
std::vector<int> removals;

void Remove(const char* path) { removals.push_back(crt::unlink(path) == 0 ? 0 : errno); }

// An interruption while a replacement is being written: its temporary file is
// open twice, by the replacement and by a record store that opened it by name
// (as a data file's new version is), when the handler removes it.
TEST(InterruptionCleanup, RemovesATemporaryFileThatIsStillOpen) {
    testsupport::TempDir dir;
    const std::string target = dir.file("plu.f");
    WriteFile(target, "old");

    platform::FileReplacement replacement;
    ASSERT_TRUE(replacement.Create(target.c_str()));
    ASSERT_EQ(crt::write(replacement.Descriptor(), "new", 3), 3);
    const std::string temporary = replacement.TemporaryPath();
    const int store = crt::open(temporary.c_str(), crt::RDWR | crt::BINARY);
    ASSERT_GE(store, 0);

    removals.clear();
    platform::ForEachRegisteredFile(Remove);
    EXPECT_EQ(removals, std::vector<int>{0});

    // The process's end closes every descriptor. The replacement's own is
    // closed here as well: its destructor would remove the file on its own.
    EXPECT_EQ(crt::close(store), 0);
    EXPECT_EQ(crt::close(replacement.Descriptor()), 0);
    EXPECT_EQ(crt::access(temporary.c_str(), crt::EXISTS), -1);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"plu.f"});
    EXPECT_EQ(ReadFile(target), "old");
}

}  // namespace

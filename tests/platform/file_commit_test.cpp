// Replacing a finished file: where the new file goes, what it keeps of the
// target, and that a failed commit leaves the target and no temporary file.
#include "platform/file_commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "support/commit_double.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Listing;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Records a non-fatal failure when stat fails and still returns the zero-filled struct, so the
// calling test runs on and compares against zero fields.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits: a
// regular file whose st_mode is 0100640 gives 0640.
unsigned ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// Each test gets a fresh temporary directory, and Path names a file inside it, so listings of that
// directory show exactly what a replacement left behind.
class FileReplacementTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir.file(name); }

    // Replaces `target` with `bytes`; true when the commit succeeded.
    static bool Replace(const std::string& target, const std::string& bytes) {
        // The replacement is a local object, so any early return before Commit destroys it
        // uncommitted, which removes its temporary (see
        // DestructionWithoutCommitRemovesTheTemporary). A short write counts as a failure.
        platform::FileReplacement file;
        if (!file.Create(target.c_str())) return false;
        if (::write(file.Descriptor(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
        return file.Commit();
    }

    testsupport::TempDir dir;
};

// Two replacements of one target may be open at once, and each gets its own temporary.
TEST_F(FileReplacementTest, TemporaryIsPrivateUniqueAndBesideTheTarget) {
    WriteFile(Path("x.f"), "old");
    ASSERT_EQ(::chmod(Path("x.f").c_str(), 0644), 0);
    platform::FileReplacement first;
    platform::FileReplacement second;
    ASSERT_TRUE(first.Create(Path("x.f").c_str()));
    ASSERT_TRUE(second.Create(Path("x.f").c_str()));
    EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
    EXPECT_EQ(fs::path(first.TemporaryPath()).parent_path(), dir.path());
    // The temporary is 0600 although the target is 0644, so the target's mode is not given to the
    // temporary at Create.
    EXPECT_EQ(ModeOf(first.TemporaryPath()), 0600u);
    EXPECT_EQ(ReadFile(Path("x.f")), "old");
    second.Abandon();
    EXPECT_FALSE(fs::exists(second.TemporaryPath()));
    // Two entries: x.f and the first replacement's temporary, which stays until first is
    // committed, abandoned or destroyed at the end of the test.
    EXPECT_EQ(Listing(dir.path()).size(), 2u);
}

// An existing target keeps its mode through the commit, while a new file's mode follows the
// process umask.
TEST_F(FileReplacementTest, CommitKeepsTheTargetsModeAndGivesANewFileTheUsualMode) {
    WriteFile(Path("x.f"), "old");
    ASSERT_EQ(::chmod(Path("x.f").c_str(), 0640), 0);
    ASSERT_TRUE(Replace(Path("x.f"), "new"));
    EXPECT_EQ(ReadFile(Path("x.f")), "new");
    EXPECT_EQ(ModeOf(Path("x.f")), 0640u);

    // The umask is restored before the assertion, because a failing ASSERT returns at once and
    // would leave 027 set for later tests; 0666 under mask 027 gives the expected 0640.
    const mode_t mask = ::umask(027);
    const bool replaced = Replace(Path("new.f"), "fresh");
    ::umask(mask);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(ModeOf(Path("new.f")), 0640u);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"new.f", "x.f"}));
}

TEST_F(FileReplacementTest, CommitKeepsTheTargetsOwnerAndGroup) {
    // Only a privileged process may chown the file to the uid and gid used below, so other users
    // skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "only a privileged user can give a file another owner";
    WriteFile(Path("x.f"), "old");
    ASSERT_EQ(::chown(Path("x.f").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(Path("x.f").c_str(), 0664), 0);
    ASSERT_TRUE(Replace(Path("x.f"), "new"));
    const struct stat info = StatOf(Path("x.f"));
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
}

// A chain of two links, the second absolute and pointing to the first, is followed to the real
// file, and neither link is turned into a regular file.
TEST_F(FileReplacementTest, LinksAreFollowedToTheFileTheyName) {
    fs::create_directory(Path("real"));
    WriteFile(Path("real/x.f"), "old");
    fs::create_symlink("real/x.f", Path("first"));
    fs::create_symlink(Path("first"), Path("second"));  // absolute, to a link
    fs::create_symlink("real/missing.f", Path("dangling"));

    ASSERT_TRUE(Replace(Path("second"), "new"));
    EXPECT_EQ(ReadFile(Path("real/x.f")), "new");
    EXPECT_TRUE(fs::is_symlink(Path("first")));
    EXPECT_TRUE(fs::is_symlink(Path("second")));

    // The file a dangling link names is created there.
    ASSERT_TRUE(Replace(Path("dangling"), "created"));
    // The dangling link stays a link, and the file it names is created beside x.f in real.
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
    EXPECT_EQ(ReadFile(Path("real/missing.f")), "created");
    EXPECT_EQ(Listing(Path("real")), (std::vector<std::string>{"missing.f", "x.f"}));
}

// pathconf gives -1 when it knows no limit, and NAME_MAX is used then. A target name of the
// longest length is still replaced, and the listing holding only that name shows no temporary
// remains.
TEST_F(FileReplacementTest, TargetNameOfTheLongestLengthIsReplaced) {
    const long nameMax = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    const std::string name(nameMax > 0 ? static_cast<size_t>(nameMax) : NAME_MAX, 'n');
    WriteFile(Path(name), "old");
    ASSERT_EQ(ReadFile(Path(name)), "old");
    ASSERT_TRUE(Replace(Path(name), "new"));
    EXPECT_EQ(ReadFile(Path(name)), "new");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{name});
}

// Create refuses a directory, a FIFO and a path under a missing directory, and the listing shows
// none of these refusals left a temporary behind.
TEST_F(FileReplacementTest, WhatIsNoRegularFileIsNeitherReplacedNorReplaceable) {
    fs::create_directory(Path("dir.f"));
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    platform::FileReplacement file;
    EXPECT_FALSE(file.Create(Path("dir.f").c_str()));
    EXPECT_FALSE(file.Create(Path("pipe").c_str()));
    EXPECT_FALSE(file.Create(Path("nodir/x.f").c_str()));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"dir.f", "pipe"}));

    WriteFile(Path("x.f"), "");
    fs::create_symlink("x.f", Path("link"));
    const struct {
        std::string path;
        bool replaceable;
    } cases[] = {
        {Path("x.f"), true},   {Path("link"), true}, {Path("missing.f"), true}, {Path("dir.f"), false},
        {Path("pipe"), false}, {"/dev/null", false}, {"/dev/stdout", false},    {"/proc/self/fd/1", false},
    };
    // A regular file, a link to one and a missing name can be replaced; a directory, a FIFO,
    // device nodes and a /proc descriptor link cannot.
    for (const auto& c : cases) EXPECT_EQ(platform::IsReplaceable(c.path.c_str()), c.replaceable) << c.path;
}

// SameTarget compares names of a file that does not exist yet, so "." and ".." parts and a link to
// "out" must resolve to it, while another directory or a longer name does not.
TEST_F(FileReplacementTest, SameTargetSeesThroughSpellingsOfAFileNotYetThere) {
    fs::create_directory(Path("sub"));
    fs::create_symlink("out", Path("link"));
    const std::string out = Path("out");
    const struct {
        std::string other;
        bool same;
    } cases[] = {
        {out, true},          {Path("./out"), true},    {Path("sub/../out"), true},
        {Path("link"), true}, {Path("sub/out"), false}, {Path("out2"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::SameTarget(out.c_str(), c.other.c_str()), c.same) << c.other;
}

// The double built from each plan makes fsync or rename fail. Replace then returns false after at
// least one sync attempt, the target keeps its old bytes, and no temporary remains. The double
// lives for one iteration only.
TEST_F(FileReplacementTest, FailedSyncOrRenameLeavesTheTargetAndNoTemporary) {
    struct Case {
        const char* name;
        testsupport::CommitDouble::Plan plan;
    };
    const Case cases[] = {
        {"fsync fails", testsupport::CommitDouble::SyncFails()},
        {"rename fails", testsupport::CommitDouble::RenameFails()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("x.f"), "old");
        testsupport::CommitDouble calls(c.plan);
        EXPECT_FALSE(Replace(Path("x.f"), "new"));
        EXPECT_GE(calls.Syncs(), 1);
        EXPECT_EQ(ReadFile(Path("x.f")), "old");
        EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"x.f"});
    }
}

TEST_F(FileReplacementTest, WrittenSetsTheDeviceToWorkButNeitherPutsInPlaceNorSparesTheSync) {
    // Counts large enough that every call sets the device to work.
    const size_t kMany = size_t{64} << 20;
    // kMany is 64 MiB, much more than the bytes actually written; the count handed to Written only
    // has to be large.
    WriteFile(Path("x.f"), "old");
    {
        platform::FileReplacement file;
        ASSERT_TRUE(file.Create(Path("x.f").c_str()));
        ASSERT_EQ(::write(file.Descriptor(), "half", 4), 4);
        // Written neither renames the temporary into place nor changes the target; leaving the
        // block destroys the replacement, which removes the temporary.
        file.Written(kMany);
        EXPECT_EQ(ReadFile(Path("x.f")), "old");
    }
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"x.f"});

    // A default plan injects no failure and only counts syncs.
    testsupport::CommitDouble calls(testsupport::CommitDouble::Plan{});
    platform::FileReplacement file;
    ASSERT_TRUE(file.Create(Path("x.f").c_str()));
    ASSERT_EQ(::write(file.Descriptor(), "new ", 4), 4);
    file.Written(kMany);
    ASSERT_EQ(::write(file.Descriptor(), "file", 4), 4);
    file.Written(4);
    // Zero syncs after two Written calls: Written does not count as the sync, so Commit must still
    // do one.
    EXPECT_EQ(calls.Syncs(), 0);
    ASSERT_TRUE(file.Commit());
    EXPECT_GE(calls.Syncs(), 1);
    EXPECT_EQ(ReadFile(Path("x.f")), "new file");
    // After the commit Written finds nothing open, and it creates no file.
    file.Written(kMany);  // after the commit: nothing open, nothing done
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"x.f"});
}

// Leaving the scope without Commit keeps the target's old bytes and removes the written temporary.
TEST_F(FileReplacementTest, DestructionWithoutCommitRemovesTheTemporary) {
    WriteFile(Path("x.f"), "old");
    {
        platform::FileReplacement file;
        ASSERT_TRUE(file.Create(Path("x.f").c_str()));
        ASSERT_EQ(::write(file.Descriptor(), "new", 3), 3);
    }
    EXPECT_EQ(ReadFile(Path("x.f")), "old");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"x.f"});
}

}  // namespace

// The regsim program as scripts use it: the device path on the first line,
// serving until told to stop, the frame log and the dump of the nodes' files.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/catalogue/record_info.h"
#include "core/store/datafile.h"
#include "regsim_test_util.h"
#include "support/arguments.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using regsimtest::Bytes;
using regsimtest::HostLine;

// regsim started with its standard input on a pipe the test holds.
class Regsim {
public:
    Regsim(const testsupport::TempDir& dir, std::vector<std::string> args)
        : out_(dir.file("regsim.out")), err_(dir.file("regsim.err")) {
        const std::string path = testsupport::BuiltProgram("regsim");
        testsupport::Arguments arguments(path.c_str(), std::move(args));
        int input[2];
        if (pipe(input) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(input[0], 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
                chdir(dir.path().c_str()) != 0)
                _exit(127);
            close(input[1]);
            execv(path.c_str(), arguments.argv());
            _exit(127);
        }
        close(input[0]);
        stdin_ = input[1];
    }
    ~Regsim() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            testsupport::Wait(pid_);
        }
        CloseInput();
    }

    // The first line of the output, once it is there.
    std::string DevicePath() {
        std::string out;
        if (testsupport::WaitUntil([&] {
                out = testsupport::ReadFile(out_);
                return out.find('\n') != std::string::npos;
            }))
            return out.substr(0, out.find('\n'));
        ADD_FAILURE() << "regsim printed no device path; stderr: " << testsupport::ReadFile(err_);
        return "";
    }
    void CloseInput() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }
    int Signal(int sig) {
        kill(pid_, sig);
        return WaitExit();
    }
    int WaitExit() {
        const int status = testsupport::Wait(pid_);
        pid_ = -1;
        return status;
    }
    std::string Err() const { return testsupport::ReadFile(err_); }
    std::string Out() const { return testsupport::ReadFile(out_); }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    int stdin_ = -1;
};

TEST(RegsimProgram, ServesUntilSigtermThenDumpsFilesAndKeepsALog) {
    testsupport::TempDir dir;
    Regsim regsim(dir, {"-n", "1,2", "-l", "frames.log", "-d", "dump"});
    const std::string device = regsim.DevicePath();
    ASSERT_FALSE(device.empty());
    {
        HostLine host(device);
        host.Send(1, 0x3, 'N');
        Bytes block{3, 1, 0};
        const Bytes cashier = regsimtest::MakeRecord(37, {4, 0}, 'c');
        block.insert(block.end(), cashier.begin(), cashier.end());
        block.push_back(0);
        EXPECT_EQ(host.Exchange(2, 3, 'M', block), Bytes{0});
    }
    EXPECT_EQ(regsim.Signal(SIGTERM), 0) << regsim.Err();
    EXPECT_EQ(regsim.Out(), device + "\n");

    DataFile<Cajero> db;
    ASSERT_TRUE(db.Open(dir.file("dump/2/cajeros.f").c_str()));
    ASSERT_EQ(db.Rows(), 1u);
    Cajero read{};
    ASSERT_TRUE(db.ReadRecord(read));
    EXPECT_EQ(Bytes(reinterpret_cast<unsigned char*>(&read), reinterpret_cast<unsigned char*>(&read) + 37),
              regsimtest::MakeRecord(37, {4, 0}, 'c'));
    EXPECT_FALSE(std::filesystem::exists(dir.file("dump/1/cajeros.f")));

    const std::string log = testsupport::ReadFile(dir.file("frames.log"));
    EXPECT_NE(log.find("host>sim seq=1 src=32 mask=00000003 cmd=N len=0 ok"), std::string::npos) << log;
    EXPECT_NE(log.find("sim>host seq=3 src=2 mask=80000000 cmd=M len=1 ok 00"), std::string::npos) << log;
}

TEST(RegsimProgram, StopsWhenItsInputCloses) {
    testsupport::TempDir dir;
    Regsim regsim(dir, {});
    ASSERT_FALSE(regsim.DevicePath().empty());
    regsim.CloseInput();
    EXPECT_EQ(regsim.WaitExit(), 0);
}

TEST(RegsimProgram, LoadsInitialFiles) {
    testsupport::TempDir dir;
    {
        const DatafileField* fields;
        unsigned count;
        dbUtil::GetFields<Cajero>(fields, count);
        DataFile<Cajero> db;
        ASSERT_TRUE(db.Create(dir.file("cajeros.f").c_str(), fields, count));
        Cajero c{};
        const Bytes raw = regsimtest::MakeRecord(37, {9, 0}, 'k');
        std::memcpy(&c, raw.data(), raw.size());
        ASSERT_TRUE(db.WriteRecord(c));
    }
    Regsim regsim(dir, {"--nodes", "3-4", "--load", "4:cajeros.f"});
    HostLine host(regsim.DevicePath());
    host.Send(1, regsim::NodeBit(3) | regsim::NodeBit(4), 'N');
    Bytes expected{3};
    const Bytes raw = regsimtest::MakeRecord(37, {9, 0}, 'k');
    expected.insert(expected.end(), raw.begin(), raw.end());
    EXPECT_EQ(host.Exchange(4, 3, 'f', {3, 0}), expected);
    EXPECT_EQ(host.Exchange(3, 4, 'f', {3, 0}), Bytes{7});
    EXPECT_EQ(regsim.Signal(SIGINT), 0);
}

TEST(RegsimProgram, RefusesBadOptionsAndUnreadableFiles) {
    testsupport::TempDir dir;
    {
        Regsim regsim(dir, {"-n", "0"});
        EXPECT_EQ(regsim.WaitExit(), 1);
        EXPECT_NE(regsim.Err().find("usage: regsim"), std::string::npos);
        EXPECT_EQ(regsim.Out(), "");
    }
    {
        Regsim regsim(dir, {"-i", "1:plu.f"});
        EXPECT_EQ(regsim.WaitExit(), 2);
        EXPECT_NE(regsim.Err().find("plu.f"), std::string::npos);
    }
}

}  // namespace

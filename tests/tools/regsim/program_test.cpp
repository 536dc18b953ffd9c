// The regsim program as scripts use it: the device path on the first line,
// serving until told to stop, the frame log and the dump of the nodes' files.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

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

// The first line of regsim's output (the file `out`), once it is there.
std::string DeviceLine(const std::string& out, const std::string& err) {
    std::string text;
    if (testsupport::WaitUntil([&] {
            text = testsupport::ReadFile(out);
            return text.find('\n') != std::string::npos;
        }))
        return text.substr(0, text.find('\n'));
    ADD_FAILURE() << "regsim printed no device path; stderr: " << testsupport::ReadFile(err);
    return "";
}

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
    std::string DevicePath() { return DeviceLine(out_, err_); }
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

// The state letter of a process's main thread (R running, S asleep, T
// stopped...), from /proc; '?' when it cannot be read.
char MainThreadState(pid_t pid) {
    const std::string id = std::to_string(pid);
    const std::string stat = testsupport::ReadFile("/proc/" + id + "/task/" + id + "/stat");
    const auto name = stat.rfind(')');  // the command name may hold spaces and parentheses
    return name == std::string::npos || name + 2 >= stat.size() ? '?' : stat[name + 2];
}

// Whether a process has a handler installed for `sig`, from /proc.
bool Catches(pid_t pid, int sig) {
    const std::string status = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    return (std::stoull(status.substr(at + 7), nullptr, 16) >> (sig - 1) & 1) != 0;
}

// regsim as a job of an interactive shell: its standard input is the
// controlling terminal of a session of its own, a pseudo-terminal whose
// master side the test holds, so that what the test writes there is what a
// user types. The session's leader, a child of the test standing for the
// shell, starts regsim either in its own process group, the terminal's
// foreground group, or in a group of its own, as `regsim &` does; on request
// it makes regsim's group the foreground one, as `fg` does. The leader ends
// when regsim does, with an exit status that tells how.
class TerminalJob {
public:
    // The leader's exit status: regsim's own, or one of these.
    static constexpr int KILLED = 150;   // + the signal that ended regsim
    static constexpr int STOPPED = 200;  // + the signal that stopped regsim (which the leader then kills)
    static constexpr int NO_SESSION = 126;

    // `typed` is written to the terminal before regsim starts, and has
    // reached the terminal's input when it does.
    TerminalJob(const testsupport::TempDir& dir, bool background, const std::string& typed)
        : out_(dir.file("regsim.out")), err_(dir.file("regsim.err")) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[256];
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, name, sizeof name) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        const int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0) {
            ADD_FAILURE() << name << ": " << std::strerror(errno);
            return;
        }
        Type(typed);
        // The end-of-input character ends a line without being part of it.
        const int readable = static_cast<int>(typed.size() - std::count(typed.begin(), typed.end(), '\x04'));
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            int waiting = -1;
            return ioctl(terminal, TIOCINQ, &waiting) == 0 && waiting == readable;
        }));

        const std::string path = testsupport::BuiltProgram("regsim");
        testsupport::Arguments arguments(path.c_str(), {"-n", "1"});
        int report[2], control[2];
        if (pipe2(report, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0) std::abort();
        leader_ = fork();
        if (leader_ == 0) {
            // Only async-signal-safe calls from here on.
            close(report[0]);
            close(control[1]);
            if (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(NO_SESSION);
            const pid_t job = fork();
            if (job == 0) {
                const int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if ((background && setpgid(0, 0) != 0) || o < 0 || e < 0 || dup2(terminal, 0) < 0 || dup2(o, 1) < 0 ||
                    dup2(e, 2) < 0 || chdir(dir.path().c_str()) != 0)
                    _exit(127);
                execv(path.c_str(), arguments.argv());
                _exit(127);
            }
            if (job < 0) _exit(NO_SESSION);
            if (background) setpgid(job, job);  // as a shell does, whichever of the two comes first
            if (write(report[1], &job, sizeof job) != sizeof job) _exit(NO_SESSION);
            char request;
            while (read(control[0], &request, 1) == 1) tcsetpgrp(terminal, job);
            int status = 0;
            while (waitpid(job, &status, WUNTRACED) < 0)
                if (errno != EINTR) _exit(NO_SESSION);
            if (WIFSTOPPED(status)) {
                kill(job, SIGKILL);
                waitpid(job, nullptr, 0);
                _exit(STOPPED + WSTOPSIG(status));
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : KILLED + WTERMSIG(status));
        }
        close(terminal);
        close(report[1]);
        close(control[0]);
        control_ = control[1];
        if (read(report[0], &job_, sizeof job_) != sizeof job_) job_ = -1;
        close(report[0]);
        EXPECT_GT(job_, 0) << "the session leader started no regsim";
    }
    ~TerminalJob() {
        if (leader_ > 0) {
            if (job_ > 0) kill(job_, SIGKILL);
            EndRequests();
            testsupport::Wait(leader_);
        }
        EndRequests();
        if (master_ >= 0) close(master_);
    }

    std::string DevicePath() const { return DeviceLine(out_, err_); }
    // Waits until regsim waits for a stop: its handler for SIGTERM installed
    // (the first step of that wait) and its main thread asleep or stopped.
    // The state of the main thread then.
    char WaitUntilWaiting() const {
        char state = '?';
        testsupport::WaitUntil([&] {
            state = MainThreadState(job_);
            return Catches(job_, SIGTERM) && (state == 'S' || state == 'T' || state == 't');
        });
        return state;
    }
    void Type(const std::string& keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void BringToForeground() { ASSERT_EQ(write(control_, "f", 1), 1); }
    void Signal(int sig) { kill(job_, sig); }
    // The leader's exit status, once regsim has ended; a regsim still
    // running after the wait limit is killed.
    int WaitExit() {
        EndRequests();
        int status = 0;
        pid_t ended = 0;
        if (!testsupport::WaitUntil([&] { return (ended = waitpid(leader_, &status, WNOHANG)) != 0; })) {
            kill(job_, SIGKILL);
            ended = waitpid(leader_, &status, 0);
        }
        leader_ = -1;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err() const { return testsupport::ReadFile(err_); }
    std::string Out() const { return testsupport::ReadFile(out_); }

private:
    void EndRequests() {
        if (control_ >= 0) close(control_);
        control_ = -1;
    }

    std::string out_, err_;
    int master_ = -1;
    int control_ = -1;
    pid_t leader_ = -1;
    pid_t job_ = -1;
};

// regsim with its input on its terminal, as typed at an interactive shell.
// In the foreground the end of input (Ctrl-D) stops it. In the background
// (`regsim &`) it does not read what is typed, which would stop the whole
// job, nor stop on it: it serves until a signal ends it, or until it is
// brought to the foreground, where the end of input typed meanwhile stops
// it. What is typed for a background job is there before regsim starts, so
// that its first look at its input finds it.
TEST(RegsimProgram, OnATerminalTheEndOfInputStopsItOnlyInTheForeground) {
    const std::string typed = "hello\n\x04\n";
    enum class End { Typed, Sigterm, Foreground };
    const struct {
        const char* what;
        bool background;
        std::string typedBefore;
        End end;
    } cases[] = {
        {"foreground, Ctrl-D typed", false, "", End::Typed},
        {"background, ended by SIGTERM", true, typed, End::Sigterm},
        {"background, then brought to the foreground", true, typed, End::Foreground},
    };
    // A row that fails an assertion leaves the next rows to run.
    const auto run = [&](const auto& c) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        TerminalJob job(dir, c.background, c.typedBefore);
        const std::string device = job.DevicePath();
        ASSERT_FALSE(device.empty());
        const char state = job.WaitUntilWaiting();
        ASSERT_EQ(state, 'S') << "regsim's main thread is not waiting for a stop (T: stopped at the terminal)";
        {
            HostLine host(device);
            host.Send(1, regsim::NodeBit(1), 'N');
            EXPECT_EQ(host.Exchange(1, 2, 'f', {3, 0}), Bytes{7});
        }
        switch (c.end) {
            case End::Typed: job.Type(typed); break;
            case End::Sigterm: job.Signal(SIGTERM); break;
            case End::Foreground: job.BringToForeground(); break;
        }
        EXPECT_EQ(job.WaitExit(), 0) << "(" << TerminalJob::KILLED << "+: killed by a signal, " << TerminalJob::STOPPED
                                     << "+: stopped) " << job.Err();
        EXPECT_EQ(job.Out(), device + "\n");
    };
    for (const auto& c : cases) run(c);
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

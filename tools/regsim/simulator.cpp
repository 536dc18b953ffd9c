#include "tools/regsim/simulator.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "platform/pty.h"
#include "platform/sleep.h"

namespace regsim {

namespace {

// Silence after which a frame broken off half-way is dropped.
constexpr auto FRAME_GAP = std::chrono::milliseconds(1000);

LoggedFrame Logged(Direction direction, DecodedFrame decoded, std::chrono::steady_clock::time_point time) {
    Frame& f = decoded.frame;
    return {direction, f.sequence, f.source, f.mask, f.command, std::move(f.data), time, decoded.checksumOk};
}

}  // namespace

std::string FormatLoggedFrame(const LoggedFrame& frame, std::chrono::steady_clock::time_point origin) {
    const double seconds = std::chrono::duration<double>(frame.time - origin).count();
    char head[128];
    const unsigned char c = frame.command;
    std::snprintf(head, sizeof head, "%.6f %s seq=%u src=%u mask=%08x cmd=%c len=%zu %s", seconds,
                  frame.direction == Direction::HostToSim ? "host>sim" : "sim>host", frame.sequence, frame.source,
                  static_cast<unsigned>(frame.mask), c >= 0x20 && c < 0x7F ? c : '?', frame.data.size(),
                  frame.checksumOk ? "ok" : "bad-checksum");
    std::string line = head;
    for (unsigned char b : frame.data) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", b);
        line += hex;
    }
    return line;
}

Simulator::Simulator(std::vector<unsigned> nodes) : network_(std::move(nodes)) {
    std::string error;
    pty_ = platform::Pty::Open(error);
    if (!pty_) throw std::runtime_error("cannot open a pseudo-terminal: " + error);
    devicePath_ = pty_->SlavePath();
    started_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this] { Serve(); });
}

Simulator::~Simulator() {
    Stop();
    pty_.reset();
}

const std::string& Simulator::DevicePath() const { return devicePath_; }
const std::vector<unsigned>& Simulator::Nodes() const { return network_.Nodes(); }
std::chrono::steady_clock::time_point Simulator::Started() const { return started_; }

void Simulator::SetFaults(unsigned node, const Faults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    network_.FaultsOf(node) = faults;
}

Faults Simulator::GetFaults(unsigned node) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return network_.FaultsOf(node);
}

void Simulator::WithNode(unsigned node, const std::function<void(NodeState&)>& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f(network_.Node(node));
}

NodeState Simulator::Node(unsigned node) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return network_.Node(node);
}

std::vector<LoggedFrame> Simulator::Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void Simulator::ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

bool Simulator::WaitForLog(const std::function<bool(const std::vector<LoggedFrame>&)>& done,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return logChanged_.wait_for(lock, timeout, [&] { return done(log_); });
}

void Simulator::SetLogListener(std::function<void(const LoggedFrame&)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void Simulator::KeepLog(bool keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    keepLog_ = keep;
    if (!keep) log_.clear();
}

void Simulator::Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void Simulator::Disconnect() {
    if (std::this_thread::get_id() == thread_.get_id()) {
        // From the log listener, on the serving thread: the line goes at
        // once, before anything more is answered; the thread then ends.
        stopping_ = true;
    } else {
        Stop();
    }
    pty_->Close();
}

void Simulator::AddToLog(LoggedFrame frame) {
    std::function<void(const LoggedFrame&)> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keepLog_) log_.push_back(frame);
        listener = listener_;
    }
    logChanged_.notify_all();
    if (listener) listener(frame);
}

void Simulator::Serve() {
    FrameDecoder decoder;
    unsigned char buffer[1024];
    auto lastByte = std::chrono::steady_clock::now();
    while (!stopping_) {
        const long got = pty_->Read(buffer, sizeof buffer, 100);
        if (got < 0) {
            // Cannot happen while the kept slave descriptor is open; wait
            // rather than spin should the line fail anyway.
            platform::Sleep(50);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (got == 0) {
            if (decoder.InFrame() && now - lastByte > FRAME_GAP) decoder.Reset();
            continue;
        }
        lastByte = now;
        for (long i = 0; i < got && !stopping_; ++i)
            if (std::optional<DecodedFrame> decoded = decoder.Feed(buffer[i])) HandleFrame(*decoded);
    }
}

void Simulator::HandleFrame(const DecodedFrame& frame) {
    const auto seen = std::chrono::steady_clock::now();
    RegisterNetwork::Reply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reply = network_.Take(frame);
        // A new conversation: whatever an earlier host left unread on the
        // line is stale.
        if (reply.newConversation) pty_->DiscardUnreadOutput();
    }
    // Logged once it has been acted on (and before any answer goes out), so
    // that whoever waits for it in the log finds its effects in place.
    AddToLog(Logged(Direction::HostToSim, frame, seen));
    for (Transmission& t : reply.sent) Send(t);
}

void Simulator::Send(Transmission& t) {
    // Each frame is logged just before its bytes go out, so that whatever the
    // host has read is already in the log. Nothing goes out on a line
    // disconnected meanwhile (by the log listener).
    if (t.delayMs > 0) platform::Sleep(t.delayMs);
    if (!pty_->IsOpen()) return;
    for (DecodedFrame& frame : t.framesBefore)
        AddToLog(Logged(Direction::SimToHost, std::move(frame), std::chrono::steady_clock::now()));
    if (!t.before.empty()) pty_->WriteAll(t.before.data(), t.before.size());
    AddToLog(Logged(Direction::SimToHost, std::move(t.frame), std::chrono::steady_clock::now()));
    if (const std::size_t half = t.SplitAt(); half > 0) {
        pty_->WriteAll(t.bytes.data(), half);
        platform::Sleep(t.splitPauseMs);
        pty_->WriteAll(t.bytes.data() + half, t.bytes.size() - half);
    } else {
        pty_->WriteAll(t.bytes.data(), t.bytes.size());
    }
}

}  // namespace regsim

/*
 * Records a PulseAudio source by running parec as a child process and reading its raw mono float
 * samples from a pipe. A reader thread appends them to samples_ and keeps an estimate of when the
 * first one was recorded. The queries take the same mutex and use that estimate to turn a moment
 * into a sample index. If the pipe or the child cannot be made, no thread starts and the recording
 * stays empty.
 */
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <quillmarsh/testing/source_recorder.hpp>

extern char** environ;

namespace qm::testing {

SourceRecorder::SourceRecorder(std::string pulse_server, std::string source) {
    int pipe[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child. The duplicate made as its
    // standard output below does not carry the flag and stays open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    // A short buffer, so that what the source carries arrives here soon after.
    std::vector<std::string> argv = {
        "parec",        "--server=" + pulse_server, "--device=" + source,
        "--raw",        "--format=float32le",       "--rate=48000",
        "--channels=1", "--latency-msec=20"};
    // These pointers lead into the strings of `argv`, which must stay unchanged until the spawn
    // has returned.
    std::vector<char*> args;
    for (std::string& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, "parec", &actions, nullptr, args.data(), environ) != 0) {
        pid_ = -1;
    }
    // The parent's write end is closed next: while it stayed open, read() would not report the end
    // of the stream after parec exits, and the destructor would wait in join().
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (pid_ <= 0) {
        ::close(pipe[0]);
        return;
    }
    out_ = pipe[0];
    reader_ = std::thread([this] { read_loop(); });
}

// The order matters: ending the child closes the last write end, which lets read_loop() return and
// the join finish. Only then is the descriptor closed, as the thread reads from it until the end.
// waitpid() last of all reaps the child.
SourceRecorder::~SourceRecorder() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (out_ >= 0) {
        ::close(out_);
    }
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void SourceRecorder::read_loop() {
    char buffer[8192];
    std::size_t carried = 0;  // bytes of a sample split between two reads
    while (true) {
        const ssize_t n = ::read(out_, buffer + carried, sizeof buffer - carried);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        const Clock::time_point arrived = Clock::now();
        const std::size_t bytes = carried + static_cast<std::size_t>(n);
        // A read can end inside a sample: 10 bytes hold two floats, and the other 2 move to the
        // front of the buffer, where the next read continues after them.
        const std::size_t count = bytes / sizeof(float);
        std::lock_guard lock(mutex_);
        const std::size_t first = samples_.size();
        samples_.resize(first + count);
        std::memcpy(samples_.data() + first, buffer, count * sizeof(float));
        carried = bytes - count * sizeof(float);
        std::memmove(buffer, buffer + count * sizeof(float), carried);
        const auto recorded = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(samples_.size()) / rate_hz));
        // Late delivery can only make this estimate too late, so the earliest one is kept. If 480
        // samples are there at 110 ms, the first was recorded at about 100 ms.
        first_sample_at_ = std::min(first_sample_at_, arrived - recorded);
    }
}

std::size_t SourceRecorder::frames() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

std::vector<float> SourceRecorder::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

// Takes no lock: since() and wait_for_frames_since() call it with mutex_ held. At 48000 Hz a
// moment half a second after the first sample gives 24000, which may lie beyond what has arrived.
std::size_t SourceRecorder::index_at(Clock::time_point moment) const {
    if (first_sample_at_ == Clock::time_point::max() || moment <= first_sample_at_) {
        return 0;
    }
    const double seconds = std::chrono::duration<double>(moment - first_sample_at_).count();
    return static_cast<std::size_t>(seconds * rate_hz);
}

std::vector<float> SourceRecorder::since(Clock::time_point moment, std::size_t length) const {
    std::lock_guard lock(mutex_);
    // A moment past the end of the recording gives an empty result, and a length of 0 means
    // everything up to the end.
    const std::size_t first = std::min(index_at(moment), samples_.size());
    const std::size_t last =
        length == 0 ? samples_.size() : std::min(samples_.size(), first + length);
    return std::vector<float>(samples_.begin() + static_cast<std::ptrdiff_t>(first),
                              samples_.begin() + static_cast<std::ptrdiff_t>(last));
}

bool SourceRecorder::wait_until_recording(std::chrono::milliseconds limit) const {
    // The earliest possible moment maps to index 0, so this waits for a single sample.
    return wait_for_frames_since(Clock::time_point::min(), 1, limit);
}

bool SourceRecorder::wait_for_frames_since(Clock::time_point moment, std::size_t count,
                                           std::chrono::milliseconds limit) const {
    const Clock::time_point end = Clock::now() + limit;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (first_sample_at_ != Clock::time_point::max() &&
                samples_.size() >= index_at(moment) + count) {
                return true;
            }
        }
        if (Clock::now() > end) {
            return false;
        }
        // The lock is released before the sleep, so the reader can append meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace qm::testing

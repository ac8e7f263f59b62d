// The audio host's own thread on the scripted back end: its name, its end when the request
// channel closes, and a main output that is unplugged and comes back while it serves.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <quillmarsh/audio-io/audio_host.hpp>
#include <quillmarsh/audio-io/fake_backend.hpp>

#include "thread_names.hpp"

namespace qm::audio {
namespace {

using domain::DeviceKey;

// The scripted back end shared by the host thread and the test thread: every call, and every
// stream's start and end, under one lock.
struct SharedFake {
    std::mutex mutex;
    // Only touched with the mutex held, by the wrappers below and by the tests when they change or
    // count devices.
    FakeBackend fake{"Fake"};
    // Atomic because the tests read it without taking the mutex.
    std::atomic<std::size_t> opened{0};
};

class LockedStream final : public BackendStream {
  public:
    LockedStream(std::shared_ptr<SharedFake> shared, std::unique_ptr<BackendStream> inner)
        : shared_(std::move(shared)), inner_(std::move(inner)) {}
    // The inner stream is dropped in the body, while the guard is alive. Left to the member's own
    // destruction it would close after the guard had released the mutex, unprotected against the
    // other thread.
    ~LockedStream() override {
        std::lock_guard lock(shared_->mutex);
        inner_.reset();
    }
    std::expected<void, StreamError> start() override {
        std::lock_guard lock(shared_->mutex);
        return inner_->start();
    }

  private:
    // Shared ownership keeps the mutex alive for as long as a stream may still have to lock it.
    std::shared_ptr<SharedFake> shared_;
    std::unique_ptr<BackendStream> inner_;
};

class LockedBackend final : public DeviceBackend {
  public:
    explicit LockedBackend(std::shared_ptr<SharedFake> shared) : shared_(std::move(shared)) {}
    // Needs no lock, as it reads nothing shared. The text matches the host part of the DeviceKey
    // that the tests request.
    std::string host_name() const override { return "Fake"; }
    std::vector<BackendDevice> devices(Direction direction) override {
        std::lock_guard lock(shared_->mutex);
        return shared_->fake.devices(direction);
    }
    std::optional<BackendDevice> default_device(Direction direction) override {
        std::lock_guard lock(shared_->mutex);
        return shared_->fake.default_device(direction);
    }
    std::expected<std::unique_ptr<BackendStream>, StreamError> open_stream(
        const BackendDevice& device, const StreamConfigChoice& config,
        std::unique_ptr<StreamDataCallback> data, StreamErrorCallback errors) override {
        std::lock_guard lock(shared_->mutex);
        // Counted before the result is known, so a refused open counts too, and a total of 0 means
        // that no open was even tried.
        shared_->opened.fetch_add(1);
        auto stream = shared_->fake.open_stream(device, config, std::move(data), std::move(errors));
        if (!stream) {
            return std::unexpected(std::move(stream.error()));
        }
        return std::make_unique<LockedStream>(shared_, std::move(*stream));
    }

  private:
    std::shared_ptr<SharedFake> shared_;
};

std::shared_ptr<SharedFake> speakers_and_microphone() {
    auto shared = std::make_shared<SharedFake>();
    shared->fake.add_device(fake_device(Direction::Input, "mic", "Microphone", 48000, 1));
    shared->fake.add_device(fake_device(Direction::Output, "spk", "Speakers", 48000, 2));
    shared->fake.set_default(Direction::Input, "mic");
    shared->fake.set_default(Direction::Output, "spk");
    return shared;
}

AudioHostOptions options_for(const std::shared_ptr<SharedFake>& shared) {
    // The factory captures the pointer by value, so each back end it makes works on the same
    // scripted devices that the test changes.
    return {.backend_factory = [shared] { return std::make_unique<LockedBackend>(shared); },
            .registry = nullptr,
            .log = [](const HostLogLine&) {},
            .service_interval = std::chrono::milliseconds(50)};
}

// Calls `done` every 5 ms until it holds, giving up after 30 s. Call it without holding the shared
// mutex: the host thread needs that for its device calls and would stall until the deadline.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(AudioHostThread, EndsWithoutTouchingADeviceWhenDroppedBeforeAnyRequest) {
    auto shared = speakers_and_microphone();
    auto host = spawn_audio_host(options_for(shared));
    ASSERT_TRUE(host.has_value());
    // The name is cut to Linux's 15 bytes.
    EXPECT_TRUE(eventually([] { return thread_named("quillmarsh-audi"); }));
    // Resets the pointer inside the expected, which destroys the host; `host` itself still holds a
    // value.
    host->reset();
    EXPECT_EQ(shared->opened.load(), 0u);
    // Checked once, without polling, so the thread has to be gone by the time the reset returns.
    EXPECT_FALSE(thread_named("quillmarsh-audi"));
}

TEST(AudioHostThread, ServesAnUnpluggedMainOutputUntilItReturns) {
    auto shared = speakers_and_microphone();
    auto host = spawn_audio_host(options_for(shared));
    ASSERT_TRUE(host.has_value());
    AudioStatusCell& status = *(*host)->status();
    (*host)->send(HostRequest{.main_output = DeviceKey{"Fake", "spk", "Speakers"}});
    // An empty optional equals neither true nor false, so the wait goes on while there is no state
    // to take.
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional(true); }));

    {
        std::lock_guard lock(shared->mutex);
        shared->fake.remove_device(Direction::Output, "spk");
    }
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional(false); }));
    {
        std::lock_guard lock(shared->mutex);
        // Same key as the unplugged device and no new request: the host has to find it again from
        // the request it already holds.
        shared->fake.add_device(fake_device(Direction::Output, "spk", "Speakers", 48000, 2));
    }
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional(true); }));
    {
        std::lock_guard lock(shared->mutex);
        EXPECT_EQ(shared->fake.open_streams(), 2u);
    }
    host->reset();
    // Locked only after the reset, because closing a stream takes this mutex as well.
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->fake.open_streams(), 0u);  // closed by the thread on its way out
}

TEST(AudioHostThread, AFailedStreamAndARequestWakeItBeforeItsServiceIsDue) {
    auto shared = speakers_and_microphone();
    AudioHostOptions options = options_for(shared);
    // Far beyond the 30 s that `eventually` waits, so a change seen in time cannot come from the
    // periodic service.
    options.service_interval = std::chrono::hours(1);
    auto host = spawn_audio_host(std::move(options));
    ASSERT_TRUE(host.has_value());
    AudioStatusCell& status = *(*host)->status();
    (*host)->send(HostRequest{.main_output = DeviceKey{"Fake", "spk", "Speakers"}});
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional(true); }));
    {
        // One lock around all three edits, so the host thread cannot see the speakers gone before
        // the headphones are the default.
        std::lock_guard lock(shared->mutex);
        shared->fake.add_device(fake_device(Direction::Output, "phones", "Headphones", 48000, 2));
        shared->fake.set_default(Direction::Output, "phones");
        shared->fake.remove_device(Direction::Output, "spk");
    }
    // The request still names the speakers, so the new default must not take their place unasked.
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional(false); }));
    (*host)->send(HostRequest{});  // the system default now
    ASSERT_TRUE(eventually([&] { return status.take_main_state() == std::optional(true); }));
    // The thread has to be woken here too, or the reset could wait out the hour.
    host->reset();
}

}  // namespace
}  // namespace qm::audio

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quillmarsh/audio-io/device_backend.hpp>

namespace qm::audio {

// A scripted device back end for tests. Devices come and go as the test says (hot-plug, device
// loss); open streams run on a simulated clock, one per device, whose rate can be off by a chosen
// number of parts per million. Nothing runs by itself: `run_for` advances the simulated time and
// calls every due stream callback, in time order, on the calling thread, with the simulated time
// as the callback's timestamp.
//
//     FakeBackend fake("Fake");
//     fake.add_device(fake_device(Direction::Output, "spk", "Speakers", 48000, 2));
//     fake.set_clock_error_ppm("spk", 100.0);
//     auto stream = fake.open_stream(device, config, std::move(callback), on_error);
//     (*stream)->start();
//     fake.run_for(1'000'000'000);  // one simulated second of callbacks
class FakeBackend final : public DeviceBackend {
  public:
    // Generates a microphone's sample for a frame number and a channel.
    using Signal = std::function<float(std::uint64_t frame, std::uint16_t channel)>;

    explicit FakeBackend(std::string host = "Fake");
    ~FakeBackend() override;

    // Scripting the device lists.
    void add_device(BackendDevice device);
    // The device leaves the list; its open streams stop and report the device as unavailable.
    void remove_device(Direction direction, std::string_view id);
    void set_default(Direction direction, std::optional<std::string> id);
    void set_clock_error_ppm(std::string_view id, double ppm);
    void set_input_signal(std::string_view id, Signal signal);
    // Streams of the device opened from now on report this device-side latency.
    void set_stream_latency_frames(std::string_view id, std::uint32_t frames);
    // The next open_stream fails with this error.
    void fail_next_open(StreamError error);
    // Reports an error on every open stream of the device.
    void inject_error(std::string_view id, const StreamError& error);

    // Running the simulated clock.
    void run_for(std::uint64_t duration_ns);
    std::uint64_t now_ns() const noexcept;
    // Everything the output streams of a device have played, as f32, interleaved.
    const std::vector<float>& played(std::string_view id) const;
    std::size_t open_streams() const noexcept;

    // DeviceBackend
    std::string host_name() const override;
    std::vector<BackendDevice> devices(Direction direction) override;
    std::optional<BackendDevice> default_device(Direction direction) override;
    std::expected<std::unique_ptr<BackendStream>, StreamError> open_stream(
        const BackendDevice& device, const StreamConfigChoice& config,
        std::unique_ptr<StreamDataCallback> data, StreamErrorCallback errors) override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// A device with one F32 range around `rate_hz` (8 kHz to 192 kHz), that rate and channel count as
// its default, and buffer sizes 16 to 4096 frames.
BackendDevice fake_device(Direction direction, std::string id, std::string name,
                          std::uint32_t rate_hz, std::uint16_t channels);

}  // namespace qm::audio

#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <quillmarsh/audio-io/device_backend.hpp>

namespace qm::audio {

// The device back end over RtAudio: WASAPI on Windows, PulseAudio or ALSA here.
//
// RtAudio numbers its devices by position and names them, and tells neither a stable endpoint
// identifier nor the buffer sizes a device takes. So a device's id is its name (positions move
// when devices come and go; names do not), its configuration ranges leave the buffer size
// unspecified (the stream then asks for ceil(rate / 100) frames), and its default configuration
// is its preferred rate with all its channels in F32, which RtAudio converts to any native
// format. Errors are classified by RtAudio's error types; status flags in a data callback
// (input overflow, output underflow) are reported as xruns.
//
//     auto backend = RtAudioBackend::create("pulse");
//     DeviceSnapshot snapshot = DeviceSnapshot::take(**backend);
class RtAudioBackend final : public DeviceBackend {
  public:
    // `api` is RtAudio's short name ("pulse", "alsa", "wasapi"); none picks RtAudio's default.
    static std::expected<std::unique_ptr<RtAudioBackend>, StreamError> create(
        std::optional<std::string_view> api = std::nullopt);
    ~RtAudioBackend() override;

    std::string host_name() const override;
    std::vector<BackendDevice> devices(Direction direction) override;
    std::optional<BackendDevice> default_device(Direction direction) override;
    std::expected<std::unique_ptr<BackendStream>, StreamError> open_stream(
        const BackendDevice& device, const StreamConfigChoice& config,
        std::unique_ptr<StreamDataCallback> data, StreamErrorCallback errors) override;

    struct Impl;

  private:
    explicit RtAudioBackend(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace qm::audio

#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <quillmarsh/ui/core/event.hpp>
#include <quillmarsh/ui/core/theme.hpp>

namespace qm::ui {

// A message published by a widget for the application's update step. The runtime is not tied
// to one message type; the application publishes its own and casts back with std::any_cast.
using Message = std::any;

// A message that reached a place expecting another type (a message mapping, the
// application) is dropped there. Every such loss is counted, and in debug builds logged with
// both type names, so a part of the view built on the erased interface with the wrong
// message shows up at once.
void report_undelivered(const Message& message, const std::type_info& expected);
// [any thread] Messages dropped so far in this process.
std::uint64_t undelivered_messages();

// When the window should be drawn again: not at all, at the next frame, or at an instant.
class RedrawRequest {
  public:
    static RedrawRequest wait() { return RedrawRequest(); }
    static RedrawRequest next_frame() { return RedrawRequest(true, {}); }
    static RedrawRequest at(Instant when) { return RedrawRequest(false, when); }

    bool is_wait() const { return !next_frame_ && !at_; }
    bool is_next_frame() const { return next_frame_; }
    std::optional<Instant> instant() const { return at_; }
    // The earlier of two requests.
    RedrawRequest merged(const RedrawRequest& other) const;
    friend bool operator==(const RedrawRequest&, const RedrawRequest&) = default;

  private:
    RedrawRequest() = default;
    RedrawRequest(bool next, std::optional<Instant> at) : next_frame_(next), at_(at) {}
    bool next_frame_ = false;
    std::optional<Instant> at_;
};

// The system clipboard, or an in-memory one in tests.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual std::optional<std::string> read() = 0;
    virtual void write(std::string text) = 0;
};

// The clipboard of a process without one: text is kept in memory.
class MemoryClipboard final : public Clipboard {
  public:
    std::optional<std::string> read() override { return text_; }
    void write(std::string text) override { text_ = std::move(text); }

  private:
    std::optional<std::string> text_;
};

// What a widget handling one event can do: publish messages (kept in order), capture the
// event so the widgets after it leave it alone, and ask for a redraw. It also tells the
// theme in use (an animated widget snaps its springs when motion is reduced).
class Shell {
  public:
    Shell(std::vector<Message>& messages, Clipboard& clipboard, Theme theme = {})
        : messages_(&messages), clipboard_(&clipboard), theme_(theme) {}

    void publish(Message message) { messages_->push_back(std::move(message)); }
    void capture_event() { captured_ = true; }
    bool is_event_captured() const { return captured_; }
    void request_redraw() { request_redraw(RedrawRequest::next_frame()); }
    void request_redraw_at(Instant when) { request_redraw(RedrawRequest::at(when)); }
    void request_redraw(const RedrawRequest& request) {
        if (!request.is_wait()) {
            redraw_ = redraw_.merged(request);
            ++redraw_requests_;
        }
    }
    // How many redraws were asked for so far, for containers to tell which child asked.
    std::uint32_t redraw_requests() const { return redraw_requests_; }
    const RedrawRequest& redraw_request() const { return redraw_; }
    // The widget's size or its children changed without a new view: lay out again.
    void invalidate_layout() { layout_invalid_ = true; }
    bool is_layout_invalid() const { return layout_invalid_; }
    Clipboard& clipboard() { return *clipboard_; }
    const Theme& theme() const { return theme_; }

  private:
    std::vector<Message>* messages_;
    Clipboard* clipboard_;
    Theme theme_;
    bool captured_ = false;
    bool layout_invalid_ = false;
    RedrawRequest redraw_ = RedrawRequest::wait();
    std::uint32_t redraw_requests_ = 0;
};

}  // namespace qm::ui

// A headless application loop for tests: a window without a screen, a hand-moved clock and a
// small pool. `drive` simulates a display refreshing at 60 Hz over a stretch of time.
#pragma once

#include <chrono>

#include <quillmarsh/ui/qt/headless_window.hpp>
#include <quillmarsh/ui/runtime/application.hpp>
#include <quillmarsh/ui/widgets/space.hpp>

namespace qm::ui::testing {

inline Space empty_view() {
    return Space(Length::fixed(10), Length::fixed(10));
}

struct Headless {
    HeadlessWindow window{Size{320, 200}};
    ManualScheduler clock;
    ThreadPool pool{2};

    // Runs the loop's wake-ups and the frames due over `span`, at a 60 Hz display; returns
    // the number of frames delivered.
    int drive(std::chrono::nanoseconds span) {
        constexpr auto refresh = std::chrono::nanoseconds(16'666'667);
        int frames = 0;
        const Instant end = clock.now() + span;
        while (clock.now() < end) {
            clock.advance(refresh);
            clock.run_due();
            if (window.frame_due(clock.now())) {
                window.frame(clock.now());
                ++frames;
            }
        }
        return frames;
    }
    // Runs the loop until `done` holds, waiting (bounded) for tasks and streams on other
    // threads to send something.
    template <typename Done>
    bool run_until(Done done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            clock.wait_for_wake(std::chrono::milliseconds(10));
            clock.run_due();
        }
        return done();
    }
};

}  // namespace qm::ui::testing

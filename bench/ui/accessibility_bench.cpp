// What keeping the accessible tree in step costs a rebuild, while assistive technology listens:
// the tree collected from the new view, compared with the last one, and handed to the host
// window's accessible objects. The view holds 100 effect-card-like cards, each a labelled list
// item with a labelled name, two labelled buttons and a labelled slider (500 nodes); one
// card's state changes per rebuild.
#include <QAccessible>
#include <QGuiApplication>
#include <QWindow>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <quillmarsh/ui/core/accessible_tree.hpp>
#include <quillmarsh/ui/core/user_interface.hpp>
#include <quillmarsh/ui/qt/application.hpp>
#include <quillmarsh/ui/qt/host_window.hpp>
#include <quillmarsh/ui/qt/painter.hpp>
#include <quillmarsh/ui/widgets/accessible.hpp>
#include <quillmarsh/ui/widgets/button.hpp>
#include <quillmarsh/ui/widgets/container.hpp>
#include <quillmarsh/ui/widgets/flex.hpp>
#include <quillmarsh/ui/widgets/scrollable.hpp>
#include <quillmarsh/ui/widgets/slider.hpp>
#include <quillmarsh/ui/widgets/text.hpp>

namespace {

using namespace qm::ui;

constexpr Size kWindow{1280, 800};
constexpr int kCards = 100;

Element card(int index, int counter) {
    const std::string name = "Effect " + std::to_string(index);
    Column text;
    text.push(Text(name + " \xC2\xB7 " + std::to_string(counter)).id("a11y:Name " + name).size(18))
        .push(Text("Pitch shift with formants").size(14));
    Row buttons;
    buttons.push(Button(Text("Play").size(14)).id("a11y:Play " + name).on_press(index))
        .push(Button(Text("Edit").size(14)).id("a11y:Edit " + name).on_press(-index));
    Element volume =
        Container(Slider<Message>(0.0f, 100.0f, 50.0f, [](float v) { return Message(v); })
                      .width(Length::fixed(120)))
            .id("a11y:Volume " + name);
    Element content = Column{}
                          .spacing(8)
                          .push(std::move(text))
                          .push(std::move(buttons).spacing(8))
                          .push(std::move(volume));
    return Container(Accessible(std::move(content), AccessibleRole::ListItem))
        .id("a11y:Card " + name)
        .padding(Padding::all(12))
        .width(Length::fill());
}

Element view(const std::vector<int>& counters) {
    Column grid;
    for (int row = 0; row * 4 < kCards; ++row) {
        Row r;
        for (int i = row * 4; i < (row + 1) * 4; ++i) {
            r.push(card(i, counters[static_cast<std::size_t>(i)]));
        }
        grid.push(std::move(r).spacing(16).width(Length::fill()));
    }
    return Scrollable(std::move(grid).spacing(16).width(Length::fill()))
        .width(Length::fill())
        .height(Length::fill());
}

// Rebuilds as the loop does after a message, one card changed each time; with `in_step` the
// figure is the time keeping the accessible tree in step takes after each rebuild (collected,
// compared, handed to the host window), timed alone: whole rebuilds vary by more than that on
// a shared machine.
void rebuild(benchmark::State& bench, bool in_step) {
    ensure_gui_application();
    QtRenderer renderer;
    HostWindow window({.title = "bench", .size = kWindow, .min_size = {}});
    Tree cache;
    std::vector<int> counters(kCards, 0);
    AccessibleTreeKeeper keeper;
    int frame = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        ++counters[static_cast<std::size_t>(frame++ % 4)];
        UserInterface ui(view(counters), kWindow, std::move(cache), renderer);
        const auto built = std::chrono::steady_clock::now();
        // What the loop does after each rebuild while assistive technology listens.
        if (in_step) {
            if (auto next = keeper.update(ui, renderer)) {
                window.update_accessibility(std::move(next->tree), next->changes);
            }
        }
        const auto end = std::chrono::steady_clock::now();
        bench.SetIterationTime(
            std::chrono::duration<double>(in_step ? end - built : built - start).count());
        cache = std::move(ui).into_cache();
        benchmark::DoNotOptimize(cache);
    }
}

void BM_RebuildOneCardChanged(benchmark::State& s) {
    rebuild(s, false);
}
void BM_AccessibleTreeKeptInStepAfterARebuild(benchmark::State& s) {
    rebuild(s, true);
}

// The host window's part: its accessible objects follow a change of one card (every node has
// its object, as after a screen reader read the whole window).
void BM_HostWindowFollowsOneCardChanged(benchmark::State& bench) {
    ensure_gui_application();
    QtRenderer renderer;
    HostWindow window({.title = "bench", .size = kWindow, .min_size = {}});
    std::vector<int> counters(kCards, 0);
    const auto tree_of = [&] {
        UserInterface ui(view(counters), kWindow, Tree::empty(), renderer);
        return std::make_shared<const AccessibleTree>(collect_accessible_tree(ui, renderer));
    };
    const auto before = tree_of();
    ++counters[0];
    const auto after = tree_of();
    window.update_accessibility(before, diff_accessible_trees(AccessibleTree{}, *before));
    std::vector<QAccessibleInterface*> open{window.qt_window().accessibleRoot()};
    while (!open.empty()) {
        QAccessibleInterface* object = open.back();
        open.pop_back();
        for (int i = 0; i < object->childCount(); ++i) {
            open.push_back(object->child(i));
        }
    }
    const AccessibleChanges forth = diff_accessible_trees(*before, *after);
    const AccessibleChanges back = diff_accessible_trees(*after, *before);
    bool at_after = false;
    for (auto _ : bench) {
        window.update_accessibility(at_after ? before : after, at_after ? back : forth);
        at_after = !at_after;
    }
}

// The tree alone: collected from a built view (in the storage of the one before) and compared
// with the last one, which it equals.
void BM_AccessibleTreeCollectAndDiff(benchmark::State& bench) {
    ensure_gui_application();
    QtRenderer renderer;
    const std::vector<int> counters(kCards, 0);
    UserInterface ui(view(counters), kWindow, Tree::empty(), renderer);
    AccessibleTreeKeeper keeper;
    const auto first = keeper.update(ui, renderer);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(keeper.update(ui, renderer));
    }
    bench.counters["nodes"] = static_cast<double>(first ? first->tree->nodes.size() : 0);
}

BENCHMARK(BM_RebuildOneCardChanged)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessibleTreeKeptInStepAfterARebuild)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessibleTreeCollectAndDiff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostWindowFollowsOneCardChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

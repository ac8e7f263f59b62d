#pragma once

#include <QAccessible>
#include <QWindow>
#include <memory>
#include <vector>

#include <quillmarsh/ui/runtime/window.hpp>

namespace qm::ui {

class AccessibleNodeInterface;

// The window's accessible tree as Qt's accessibility layer sees it (AT-SPI on Linux): one
// accessible object for the window and one per node, each kept by its node across rebuilds.
// Every update moves the objects of the nodes that stayed to their new places, makes the new
// ones, drops the gone ones and announces the changes; objects are made only for the nodes
// that are announced or asked for. Actions go to the loop through the requests; the
// activation of assistive technology is reported there too. GUI thread only.
//
//     AccessibleWindow accessible(window);                // window: the host's QWindow
//     accessible.set_requests(std::move(requests));
//     accessible.update(tree, changes);                   // after every change of the view
//     QAccessibleInterface* root = accessible.root();     // the window's accessibleRoot()
class AccessibleWindow final : private QAccessible::ActivationObserver {
  public:
    explicit AccessibleWindow(QWindow& window);
    ~AccessibleWindow() override;
    AccessibleWindow(const AccessibleWindow&) = delete;
    AccessibleWindow& operator=(const AccessibleWindow&) = delete;

    QAccessibleInterface* root() const;
    // Assistive technology listens.
    static bool active();
    void set_requests(AccessibilityRequests requests) { requests_ = std::move(requests); }
    void update(std::shared_ptr<const AccessibleTree> tree, const AccessibleChanges& changes);

    // What the objects read.
    QWindow& window() const { return window_; }
    const AccessibleTree& tree() const { return *tree_; }
    // The object of a node (made when first asked for); none past the end.
    QAccessibleInterface* node(std::size_t index) const;
    // The node's children, and where one is among them.
    int child_count(std::int32_t parent) const;
    QAccessibleInterface* child(std::int32_t parent, int index) const;
    // The child whose shown area holds the point (screen coordinates).
    QAccessibleInterface* child_at(std::int32_t parent, QPoint global) const;
    // Window coordinates to the screen's.
    QRect on_screen(const Rect& bounds) const;
    void act(std::size_t index, const AccessibleAction& action) const;

  private:
    void accessibilityActiveChanged(bool active) override;
    // Forgets every node object (they are deleted through Qt's registry).
    void drop_nodes();

    QWindow& window_;
    QAccessible::Id root_id_ = 0;
    std::shared_ptr<const AccessibleTree> tree_;
    // By node index; null until made.
    mutable std::vector<AccessibleNodeInterface*> nodes_;
    // A tree was handed over since assistive technology began to listen.
    bool shown_ = false;
    AccessibilityRequests requests_;
};

}  // namespace qm::ui

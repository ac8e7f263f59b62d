/*
 * Exposes a window's tree of accessible nodes to assistive technology through Qt's accessibility
 * interfaces. Objects are made on demand by AccessibleWindow::node(), registered with Qt, and read
 * names, states and bounds from the current tree by index. Requests go back through act(), which
 * queues them under the node's key, so a result shows only when update() brings a new tree.
 * update() carries existing objects over to their new indices, deletes the rest and announces the
 * differences. nodes_ and tree_ must stay parallel, and both are emptied when accessibility is
 * switched off.
 */
#include "qt/accessible_window.hpp"

#include <QGuiApplication>
#include <QMetaObject>
#include <cmath>

namespace qm::ui {

namespace {

QString qt_text(std::string_view text) {
    // A string_view need not end in a zero, so the length is passed along. The result counts
    // UTF-16 units, which the text offsets further down refer to.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QAccessible::Role qt_role(AccessibleRole role) {
    switch (role) {
        case AccessibleRole::Group:
            return QAccessible::Grouping;
        case AccessibleRole::Button:
            return QAccessible::Button;
        case AccessibleRole::Toggle:
            return QAccessible::CheckBox;
        case AccessibleRole::Slider:
            return QAccessible::Slider;
        case AccessibleRole::TextField:
            return QAccessible::EditableText;
        case AccessibleRole::ListItem:
            return QAccessible::ListItem;
        case AccessibleRole::Dialog:
            return QAccessible::Dialog;
        case AccessibleRole::Text:
            return QAccessible::StaticText;
    }
    return QAccessible::Grouping;
}

// Derives Qt's flags from the role as well as the node's own flags. A disabled text field turns
// read-only and loses editable, so one change of Disabled flips three flags in changed_flags().
QAccessible::State qt_state(const AccessibleNode& node) {
    QAccessible::State state;
    state.disabled = node.has(AccessibleState::Disabled);
    state.focusable = node.has(AccessibleState::Focusable);
    state.focused = node.has(AccessibleState::Focused);
    if (node.role == AccessibleRole::Toggle) {
        state.checkable = true;
        state.checked = node.has(AccessibleState::Checked);
    }
    if (node.role == AccessibleRole::TextField) {
        state.editable = !state.disabled;
        state.readOnly = state.disabled;
        state.passwordEdit = node.has(AccessibleState::Secure);
    }
    if (node.role == AccessibleRole::Text) {
        state.readOnly = true;
    }
    return state;
}

// The state flags that differ between two states.
QAccessible::State changed_flags(QAccessible::State a, QAccessible::State b) {
    // A set flag here means that it changed, not that it is now on: going from checked to
    // unchecked yields checked = true, the form QAccessibleStateChangeEvent takes.
    QAccessible::State out;
    out.disabled = a.disabled != b.disabled;
    out.focusable = a.focusable != b.focusable;
    out.focused = a.focused != b.focused;
    out.checked = a.checked != b.checked;
    out.editable = a.editable != b.editable;
    out.readOnly = a.readOnly != b.readOnly;
    return out;
}

void announce(QAccessibleInterface* object, QAccessible::Event event) {
    QAccessibleEvent e(object, event);
    QAccessible::updateAccessibility(&e);
}

}  // namespace

// One node as an accessible object. It reads its node from the window's current tree by the
// index the last update gave it, so it needs no copy of its own.
class AccessibleNodeInterface final : public QAccessibleInterface,
                                      public QAccessibleActionInterface,
                                      public QAccessibleValueInterface,
                                      public QAccessibleTextInterface,
                                      public QAccessibleEditableTextInterface {
  public:
    AccessibleNodeInterface(const AccessibleWindow& owner, std::size_t index)
        : owner_(owner), index_(index) {}

    // Called by update() with the node's index in the new tree, so that assistive technology keeps
    // the same object for a node that moved.
    void move_to(std::size_t index) { index_ = index; }
    std::size_t index() const { return index_; }
    const AccessibleWindow& owner() const { return owner_; }

    // node() indexes the tree unchecked, so the accessors built on it need this to hold first.
    bool isValid() const override { return index_ < owner_.tree().nodes.size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return &owner_.window(); }
    QAccessibleInterface* childAt(int x, int y) const override {
        return owner_.child_at(self(), QPoint(x, y));
    }
    QAccessibleInterface* parent() const override {
        // A negative parent marks a top-level node, whose accessible parent is the window's root
        // object.
        return node().parent < 0 ? owner_.root()
                                 : owner_.node(static_cast<std::size_t>(node().parent));
    }
    QAccessibleInterface* child(int index) const override { return owner_.child(self(), index); }
    int childCount() const override { return owner_.child_count(self()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* other = dynamic_cast<const AccessibleNodeInterface*>(child);
        // Validity is checked before node() is read, and the parent must match, so a grandchild or
        // an object from another window gives -1.
        if (other == nullptr || &other->owner_ != &owner_ || !other->isValid() ||
            other->node().parent != self()) {
            return -1;
        }
        return static_cast<int>(other->node().index_in_parent);
    }
    QString text(QAccessible::Text t) const override {
        const AccessibleNode& n = node();
        switch (t) {
            case QAccessible::Name:
                return qt_text(n.name);
            case QAccessible::Value:
                if (n.role == AccessibleRole::Slider) {
                    return QString::number(static_cast<double>(n.range.value));
                }
                return qt_text(n.text);
            default:
                return {};
        }
    }
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value && node().role == AccessibleRole::TextField) {
            set_text(text);
        }
    }
    QRect rect() const override { return owner_.on_screen(node().bounds); }
    QAccessible::Role role() const override { return qt_role(node().role); }
    QAccessible::State state() const override { return qt_state(node()); }
    // The result travels as void*, so each cast must first name the exact interface base: with
    // multiple inheritance the base subobjects lie at different addresses, and returning this
    // itself could hand Qt the wrong one. Roles that do not support an interface get null.
    void* interface_cast(QAccessible::InterfaceType type) override {
        const AccessibleRole role = node().role;
        switch (type) {
            case QAccessible::ActionInterface:
                return static_cast<QAccessibleActionInterface*>(this);
            case QAccessible::ValueInterface:
                return role == AccessibleRole::Slider
                           ? static_cast<QAccessibleValueInterface*>(this)
                           : nullptr;
            case QAccessible::TextInterface:
                return role == AccessibleRole::TextField || role == AccessibleRole::Text
                           ? static_cast<QAccessibleTextInterface*>(this)
                           : nullptr;
            case QAccessible::EditableTextInterface:
                return role == AccessibleRole::TextField
                           ? static_cast<QAccessibleEditableTextInterface*>(this)
                           : nullptr;
            default:
                return nullptr;
        }
    }

    // Actions: what the role takes, and a focus move where the node takes the focus.
    QStringList actionNames() const override {
        const AccessibleNode& n = node();
        QStringList names;
        // A disabled node offers nothing, not even the focus move.
        if (n.has(AccessibleState::Disabled)) {
            return names;
        }
        switch (n.role) {
            case AccessibleRole::Button:
                names << pressAction();
                break;
            case AccessibleRole::Toggle:
                names << toggleAction();
                break;
            case AccessibleRole::Slider:
                names << increaseAction() << decreaseAction();
                break;
            default:
                break;
        }
        if (n.has(AccessibleState::Focusable)) {
            names << setFocusAction();
        }
        return names;
    }
    // Names are compared with Qt's own action names, the ones actionNames() hands out; an unknown
    // name does nothing. The effect comes later, since act() only queues.
    void doAction(const QString& name) override {
        using Kind = AccessibleAction::Kind;
        if (name == pressAction()) {
            owner_.act(index_, {.kind = Kind::Press});
        } else if (name == toggleAction()) {
            owner_.act(index_, {.kind = Kind::Toggle});
        } else if (name == increaseAction()) {
            owner_.act(index_, {.kind = Kind::Increase});
        } else if (name == decreaseAction()) {
            owner_.act(index_, {.kind = Kind::Decrease});
        } else if (name == setFocusAction()) {
            owner_.act(index_, {.kind = Kind::Focus});
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QVariant currentValue() const override { return static_cast<double>(node().range.value); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double v = value.toDouble(&ok);
        if (ok) {
            owner_.act(index_,
                       {.kind = AccessibleAction::Kind::SetValue, .value = static_cast<float>(v)});
        }
    }
    QVariant maximumValue() const override { return static_cast<double>(node().range.max); }
    QVariant minimumValue() const override { return static_cast<double>(node().range.min); }
    QVariant minimumStepSize() const override { return static_cast<double>(node().range.step); }

    // Text, always plain: no attributes, no selection, the caret at the end.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override {
        const QString all = qt_text(node().text);
        // Start is clamped first because it is the lower bound for end. A negative end means the
        // end of the text: for "hello", 1 and -1 become 1 and 5 and give "ello".
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end < 0 ? static_cast<int>(all.size()) : end, start,
                         static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(qt_text(node().text).size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // Edits make the field's whole new text (a secure field's on top of the nothing it shows).
    void deleteText(int start, int end) override { replaceText(start, end, {}); }
    // An insertion is a replacement of length zero: X at offset 2 of abcd gives abXcd.
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        QString all = qt_text(node().text);
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end, start, static_cast<int>(all.size()));
        set_text(all.replace(start, end - start, text));
    }

  private:
    const AccessibleNode& node() const { return owner_.tree().nodes[index_]; }
    std::int32_t self() const { return static_cast<std::int32_t>(index_); }
    // Sends the whole text as UTF-8 and leaves the node untouched; the node shows the new text
    // once a later tree carries it.
    void set_text(const QString& text) const {
        owner_.act(index_, {.kind = AccessibleAction::Kind::SetText, .text = text.toStdString()});
    }

    const AccessibleWindow& owner_;
    std::size_t index_;
};

// The window itself: its title, and the top of the tree as its children.
class AccessibleRootInterface final : public QAccessibleInterface {
  public:
    explicit AccessibleRootInterface(const AccessibleWindow& owner) : owner_(owner) {}

    bool isValid() const override { return true; }
    QObject* object() const override { return &owner_.window(); }
    QWindow* window() const override { return &owner_.window(); }
    QAccessibleInterface* focusChild() const override {
        const auto focused = owner_.tree().focused();
        return focused ? owner_.node(*focused) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // -1 stands for the window itself as a parent, here and in the calls below.
        return owner_.child_at(-1, QPoint(x, y));
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(qApp);
    }
    QAccessibleInterface* child(int index) const override { return owner_.child(-1, index); }
    int childCount() const override { return owner_.child_count(-1); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* node = dynamic_cast<const AccessibleNodeInterface*>(child);
        if (node == nullptr || &node->owner() != &owner_ || !node->isValid()) {
            return -1;
        }
        const AccessibleNode& n = owner_.tree().nodes[node->index()];
        // Only top-level nodes are children of the root; a deeper node's index_in_parent counts
        // within another parent, so it gets -1.
        return n.parent < 0 ? static_cast<int>(n.index_in_parent) : -1;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? owner_.window().title() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return owner_.window().geometry(); }
    QAccessible::Role role() const override { return QAccessible::Window; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.active = owner_.window().isActive();
        state.invisible = !owner_.window().isVisible();
        return state;
    }

  private:
    const AccessibleWindow& owner_;
};

AccessibleWindow::AccessibleWindow(QWindow& window)
    : window_(window), tree_(std::make_shared<const AccessibleTree>()) {
    // Registration hands the root object to Qt's cache, which owns it from then on; the id is what
    // the destructor uses to delete it.
    root_id_ = QAccessible::registerAccessibleInterface(new AccessibleRootInterface(*this));
    QAccessible::installActivationObserver(this);
}

AccessibleWindow::~AccessibleWindow() {
    // Stops activation callbacks first, then deletes the nodes before the root they name as
    // parent.
    QAccessible::removeActivationObserver(this);
    drop_nodes();
    QAccessible::deleteAccessibleInterface(root_id_);
}

QAccessibleInterface* AccessibleWindow::root() const {
    return QAccessible::accessibleInterface(root_id_);
}

bool AccessibleWindow::active() {
    return QAccessible::isActive();
}

void AccessibleWindow::accessibilityActiveChanged(bool active) {
    // The objects are dropped at once when accessibility goes off. drop_nodes() also resets
    // shown_, so the next tree counts as a first one and is taken over without announcements.
    if (!active) {
        drop_nodes();
    }
    // After Qt has finished switching: the loop answers with a whole tree.
    QMetaObject::invokeMethod(
        &window_,
        [this, active] {
            if (requests_.listening) {
                requests_.listening(active);
            }
        },
        Qt::QueuedConnection);
}

void AccessibleWindow::drop_nodes() {
    // Deletion goes through Qt by id, because registration gave Qt the objects; a plain delete
    // would leave stale entries in its cache. The empty tree below matches the emptied nodes_.
    for (AccessibleNodeInterface* node : nodes_) {
        if (node != nullptr) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
        }
    }
    nodes_.clear();
    tree_ = std::make_shared<const AccessibleTree>();
    shown_ = false;
}

// Creates an object the first time it is asked for, so a null slot means assistive technology has
// not yet been given that node; update() relies on this to stay silent about changes to it. Const,
// yet it fills nodes_. An index outside nodes_ gives null.
QAccessibleInterface* AccessibleWindow::node(std::size_t index) const {
    if (index >= nodes_.size()) {
        return nullptr;
    }
    if (nodes_[index] == nullptr) {
        nodes_[index] = new AccessibleNodeInterface(*this, index);
        QAccessible::registerAccessibleInterface(nodes_[index]);
    }
    return nodes_[index];
}

int AccessibleWindow::child_count(std::int32_t parent) const {
    return static_cast<int>(tree_->children(parent).size());
}

QAccessibleInterface* AccessibleWindow::child(std::int32_t parent, int index) const {
    const std::vector<std::size_t> children = tree_->children(parent);
    return index >= 0 && static_cast<std::size_t>(index) < children.size()
               ? node(children[static_cast<std::size_t>(index)])
               : nullptr;
}

QAccessibleInterface* AccessibleWindow::child_at(std::int32_t parent, QPoint global) const {
    // Node bounds are in window coordinates, so the point is converted once. Only direct children
    // are tested, so a caller has to descend level by level.
    const QPointF local = window_.mapFromGlobal(QPointF(global));
    const Point p{static_cast<float>(local.x()), static_cast<float>(local.y())};
    std::optional<std::size_t> hit;
    // The last one holding the point is drawn on top.
    for (const std::size_t i : tree_->children(parent)) {
        if (tree_->nodes[i].bounds.contains(p)) {
            hit = i;
        }
    }
    return hit ? node(*hit) : nullptr;
}

QRect AccessibleWindow::on_screen(const Rect& bounds) const {
    // Position and size are rounded separately to the nearest pixel: x 10.4 with width 20.6
    // becomes 10 and 21.
    const QPoint top_left = window_.mapToGlobal(
        QPoint(static_cast<int>(std::lround(bounds.x)), static_cast<int>(std::lround(bounds.y))));
    return {top_left, QSize(static_cast<int>(std::lround(bounds.width)),
                            static_cast<int>(std::lround(bounds.height)))};
}

// Passes on the node's key, not its index, because an update() that comes before the queued call
// runs may move the node to another index. Key and action are both copied into the call, since the
// caller's reference may be gone by then.
void AccessibleWindow::act(std::size_t index, const AccessibleAction& action) const {
    if (index >= tree_->nodes.size()) {
        return;
    }
    // Run after the call returns: the action may rebuild the view and remove the very object
    // that was asked.
    QMetaObject::invokeMethod(
        &window_,
        [this, key = std::string(tree_->nodes[index].key()), action] {
            if (requests_.act) {
                requests_.act(key, action);
            }
        },
        Qt::QueuedConnection);
}

void AccessibleWindow::update(std::shared_ptr<const AccessibleTree> tree,
                              const AccessibleChanges& changes) {
    // previous holds, for each new node, its index in the old tree, or a negative number if it is
    // new. A shorter list would be read out of range below, so an update whose lengths differ is
    // ignored whole.
    if (!tree || changes.previous.size() != tree->nodes.size()) {
        return;
    }
    const std::shared_ptr<const AccessibleTree> old = tree_;
    const bool first = !shown_;
    shown_ = true;
    std::vector<AccessibleNodeInterface*> old_nodes = std::move(nodes_);
    // Gives each old index a slot, null where no object was ever made, so the lookups below need
    // no further size check against old_nodes.
    old_nodes.resize(old->nodes.size(), nullptr);

    // The gone, announced while the old tree still answers for them: only the top of each
    // gone subtree, and only what assistive technology has seen.
    std::vector<bool> gone(old->nodes.size(), false);
    for (const std::uint32_t r : changes.removed) {
        if (r >= gone.size()) {
            continue;
        }
        // The parent test sees only entries marked so far, so removed has to list a parent before
        // its children. If node 2 and its child 3 both go, only 2 is considered for an
        // announcement.
        gone[r] = true;
        const std::int32_t p = old->nodes[r].parent;
        if (old_nodes[r] != nullptr && (p < 0 || !gone[static_cast<std::size_t>(p)])) {
            announce(old_nodes[r], QAccessible::ObjectDestroyed);
        }
    }

    // The objects of the nodes that stayed follow them to their new places.
    tree_ = std::move(tree);
    // From here on the objects answer from the new tree, so the survivors must get their new
    // indices before anything else is announced.
    nodes_.assign(tree_->nodes.size(), nullptr);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const std::int32_t was = changes.previous[i];
        if (was >= 0 && static_cast<std::size_t>(was) < old_nodes.size()) {
            // Taking the pointer out leaves null behind, so what remains in old_nodes afterwards
            // is what no new node claimed, and the next loop deletes just that.
            nodes_[i] = std::exchange(old_nodes[static_cast<std::size_t>(was)], nullptr);
            if (nodes_[i] != nullptr) {
                nodes_[i]->move_to(i);
            }
        }
    }
    for (AccessibleNodeInterface* node : old_nodes) {
        if (node != nullptr) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(node));
        }
    }
    if (first) {
        // Assistive technology reads a new tree from the top when it needs it.
        return;
    }

    const std::vector<AccessibleNode>& nodes = tree_->nodes;
    for (const std::uint32_t a : changes.added) {
        const std::int32_t p = nodes[a].parent;
        // Only the top of an added subtree is announced: its parent is the window or a node that
        // was there before. node() makes the object here if needed.
        if (p < 0 || changes.previous[static_cast<std::size_t>(p)] >= 0) {
            announce(node(a), QAccessible::ObjectCreated);
        }
    }
    for (const AccessibleChanges::Changed& c : changes.changed) {
        AccessibleNodeInterface* object = nodes_[c.index];
        if (object == nullptr) {
            // Never seen: nothing to tell about it.
            continue;
        }
        const AccessibleNode& now = nodes[c.index];
        // Needs a previous index of 0 or more, so a node listed as changed must have existed
        // before. old keeps the former tree alive for reading its earlier state and text.
        const AccessibleNode& was = old->nodes[static_cast<std::size_t>(changes.previous[c.index])];
        const auto has = [&](AccessibleChange change) {
            return (c.what & static_cast<std::uint8_t>(change)) != 0;
        };
        if (has(AccessibleChange::States)) {
            QAccessibleStateChangeEvent e(object, changed_flags(qt_state(was), qt_state(now)));
            QAccessible::updateAccessibility(&e);
        }
        if (has(AccessibleChange::Value)) {
            QAccessibleValueChangeEvent e(object, static_cast<double>(now.range.value));
            QAccessible::updateAccessibility(&e);
        }
        if (has(AccessibleChange::Text)) {
            // The event spans the whole text: all of the old text is reported as replaced from
            // offset 0, without searching for the part that differs.
            QAccessibleTextUpdateEvent e(object, 0, qt_text(was.text), qt_text(now.text));
            QAccessible::updateAccessibility(&e);
        }
        if (has(AccessibleChange::Bounds)) {
            announce(object, QAccessible::LocationChanged);
        }
    }
    // Focus comes last, after new objects were announced, so the focused node can be one that was
    // just added.
    if (changes.focus_moved) {
        if (const auto focused = tree_->focused()) {
            announce(node(*focused), QAccessible::Focus);
        }
    }
}

}  // namespace qm::ui

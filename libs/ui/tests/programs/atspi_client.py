#!/usr/bin/python3
"""A screen reader's view of the accessible window test program, through AT-SPI (pyatspi).

Usage: atspi_client.py <application name>

Finds the application's window, lists its accessible tree, reads a text, presses the button "Save", toggles
the switch "Mute", sets the slider "Volume" to 42, replaces the text of the field "Name", and
presses Tab (through the registry's keyboard, as a real key) watching where the focus goes.
Prints what it saw, one finding a line; each step waits (bounded) for the window to answer.
"""
import sys
import time

import pyatspi

TAB_KEYCODE = 23  # X keycode of Tab on the standard layout


def wait_for(condition, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = condition()
        except Exception:  # the object may not answer while it is being rebuilt
            value = None
        if value:
            return value
        time.sleep(0.05)
    return None


def find_window(app_name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == app_name and app.childCount > 0:
            return app[0]
    return None


def tree_lines(acc, depth=0):
    lines = []
    for child in acc:
        states = child.getState()
        flags = [word for state, word in ((pyatspi.STATE_FOCUSABLE, "focusable"),
                                          (pyatspi.STATE_CHECKED, "checked"),
                                          (pyatspi.STATE_SENSITIVE, "sensitive"))
                 if states.contains(state)]
        lines.append("  " * depth + "%s %r %s" % (child.getRoleName(), child.name, " ".join(flags)))
        lines.extend(tree_lines(child, depth + 1))
    return lines


def by_name(window, name):
    for child in window:
        if child.name == name:
            return child
    return None


def focused_name(window):
    for child in window:
        if child.getState().contains(pyatspi.STATE_FOCUSED):
            return child.name
    return None


def main():
    window = wait_for(lambda: find_window(sys.argv[1]), seconds=60.0)
    if window is None:
        print("no window")
        return
    # The tree arrives once the window knows someone listens.
    wait_for(lambda: window.childCount > 0)
    print("window", window.name)
    for line in tree_lines(window):
        print(line)

    title = by_name(window, "Title").queryText()
    print("title", title.getText(0, -1))

    save = by_name(window, "Save")
    action = save.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    print("save actions", " ".join(names))
    action.doAction(names.index("Press"))

    mute = by_name(window, "Mute")
    print("mute checked", mute.getState().contains(pyatspi.STATE_CHECKED))
    toggle = mute.queryAction()
    toggle_names = [toggle.getName(i) for i in range(toggle.nActions)]
    toggle.doAction(toggle_names.index("Toggle"))
    print("mute checked", bool(wait_for(
        lambda: by_name(window, "Mute").getState().contains(pyatspi.STATE_CHECKED))))

    volume = by_name(window, "Volume").queryValue()
    print("volume range", volume.minimumValue, volume.maximumValue, volume.currentValue)
    volume.currentValue = 42.0
    print("volume", wait_for(
        lambda: by_name(window, "Volume").queryValue().currentValue == 42.0 and 42.0))

    name = by_name(window, "Name")
    print("name", name.queryText().getText(0, -1))
    name.queryEditableText().setTextContents("Giant")
    print("name", wait_for(
        lambda: by_name(window, "Name").queryText().getText(0, -1) == "Giant" and "Giant"))

    focus = []
    for _ in range(5):
        before = focused_name(window)
        pyatspi.Registry.generateKeyboardEvent(TAB_KEYCODE, None, pyatspi.KEY_PRESSRELEASE)
        focus.append(str(wait_for(lambda: (lambda now: now if now and now != before else None)(
            focused_name(window)), seconds=10.0)))
    print("focus on tab", " ".join(focus))


if __name__ == "__main__":
    main()

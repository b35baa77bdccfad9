#!/usr/bin/python3
"""Drives a program's windows through AT-SPI as a screen reader user would.

Usage: atspi_driver.py APPLICATION STEP...
A step is "expect:ROLE:NAME" (a control of that role and accessible name
exists), "shown:ROLE:NAME" (one is shown), "absent:ROLE:NAME" (none is
shown), "press:ROLE:NAME" (its first action is done), "type:ROLE:NAME=TEXT"
(its editable text becomes TEXT), "set:ROLE:NAME=NUMBER" (its value becomes
NUMBER, as a screen reader sets a slider), "value:ROLE:NAME=NUMBER" (its
value is NUMBER), "disabled:ROLE:NAME" (a shown one is not enabled) or
"read:ROLE:NAME=TEXT" (its text, or else its name, reads TEXT). A label is
found by its name or by its description, which says what it shows ("Status")
while its name is the text shown. Each step waits up to 20 s for the control
(and for the text). Prints one line per step; exits 1 on the first
failure.

Also "choose:combo box:NAME=ENTRY": the combo box's list is opened, and
ENTRY is picked in it with the Down (or Up) and Return keys, from the X
server as from the keyboard (XTest on $DISPLAY), as a user picks it; a Qt
combo box acts on its keys as it does for its user, which its entries' own
actions do not. A NAME ending in "*" is a prefix.

Also input from the X server, as a user gives it by mistake:
"wheel:ROLE:NAME=NOTCHES" turns the mouse wheel NOTCHES notches (up when
positive, down when negative) with the pointer resting on the control's
centre; "key:ROLE:NAME=KEY" presses the key (an X key name) on the control,
given the keyboard focus first unless it has it or its list is open. And
"expanded:ROLE:NAME" (its list is open) or "collapsed:ROLE:NAME" (it is not).

Also "announces:ROLE:NAME=TEXT" (a TEXT ending in "*" is a prefix): since the
driver started, the control told of a new name TEXT (a label found by its
description) or a new description TEXT, a change a screen reader announces; "every-control-named": every control of the
application has a name; "announces-state:ROLE:NAME=STATE": since the driver
started, the control told that it took the state (an AT-SPI state name, such
as "enabled"), or lost it ("not enabled").

And a combo box's list as a screen reader walks it: "list-box:combo
box:NAME" opens the list as a user does and holds when it reads as Qt's list
boxes do: each entry's parent is the list, whose parent is the combo box,
each entry has the action "Toggle", and the list's table tells the combo
box's entry as the one selected; "disabled-entry:combo box:NAME=ENTRY" (the
entry is neither enabled nor sensitive) and "enabled-entry:combo
box:NAME=ENTRY" (it is both).
"""
import ctypes
import sys
import time

import pyatspi
from gi.repository import GLib


def application(name, timeout):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name.lower() == name.lower():
                return app
        time.sleep(0.2)
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(node, role, name, shown_only, depth=0):
    """The first control of that role and name under node (shown only, or
    any)."""
    if node is None or depth > 40:
        return None
    try:
        named = matches(node.name, name) or (role == "label" and matches(node.description, name))
        if node.getRoleName() == role and named and (not shown_only or showing(node)):
            return node
        for index in range(node.childCount):
            found = find(node.getChildAtIndex(index), role, name, shown_only, depth + 1)
            if found is not None:
                return found
    except Exception:  # a control that went away while being walked
        return None
    return None


def dump(node, depth=0):
    if node is None or depth > 12:
        return
    try:
        about = f" ({node.description})" if node.description else ""
        hidden = "" if showing(node) else " [hidden]"
        print("  " * depth + f"{node.getRoleName()}: {node.name}{about}{hidden}", flush=True)
        for index in range(node.childCount):
            dump(node.getChildAtIndex(index), depth + 1)
    except Exception:
        return


def shown_text(control):
    try:
        text = control.queryText()
        contents = text.getText(0, -1)
        if contents:
            return contents
    except NotImplementedError:
        pass
    return control.name


def act(kind, control, argument):
    """Does the step on the control; True when it is done (or holds). A
    control is used only once it is enabled, as a user must wait for it."""
    if kind in ("press", "type", "set", "choose", "wheel", "key") and not control.getState().contains(
            pyatspi.STATE_ENABLED):
        return False
    if kind == "press":
        action = control.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        # A button with a menu opens it with its menu action.
        menu = [i for i, n in enumerate(names) if "menu" in n.lower()]
        action.doAction(menu[0] if menu else 0)
    elif kind == "type":
        control.queryEditableText().setTextContents(argument)
    elif kind == "set":
        control.queryValue().currentValue = float(argument)
    elif kind == "choose":
        return choose(control, argument)
    elif kind == "wheel":
        extents = control.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return turn_wheel(extents.x + extents.width // 2, extents.y + extents.height // 2, int(argument))
    elif kind == "key":
        state = control.getState()
        if not (state.contains(pyatspi.STATE_FOCUSED) or state.contains(pyatspi.STATE_EXPANDED)):
            control.queryComponent().grabFocus()
            if not wait_for(lambda: control.getState().contains(pyatspi.STATE_FOCUSED), 5):
                return False
        return press_key(argument)
    elif kind == "value":
        return control.queryValue().currentValue == float(argument)
    elif kind == "read":
        return shown_text(control) == argument
    elif kind == "list-box":
        return reads_as_list_box(control)
    elif kind in ("disabled-entry", "enabled-entry"):
        entry = next((item for item in list_and_entries(control)[1] if item.name == argument), None)
        if entry is None:
            return fault(f"no entry {argument!r}")
        state = entry.getState()
        usable = [state.contains(pyatspi.STATE_ENABLED), state.contains(pyatspi.STATE_SENSITIVE)]
        wanted = kind == "enabled-entry"
        return usable == [wanted, wanted] or fault(f"{argument!r} is enabled, sensitive: {usable}")
    return True


# Why the last check of a list box failed, for the report.
last_fault = ""


def fault(why):
    global last_fault
    last_fault = why
    return False


def x_input(send):
    """Runs send(x11, xtest, display) against the X server of $DISPLAY and
    waits until the server has taken the input; False when the server cannot
    be reached or send fails."""
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    try:
        if not send(x11, xtest, display):
            return False
        x11.XSync(display, 0)
        return True
    finally:
        x11.XCloseDisplay(display)


def press_key(keysym):
    """Presses and releases the key on the X server of $DISPLAY; False when
    the server or the key cannot be reached."""
    def send(x11, xtest, display):
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym.encode()))
        if code == 0:
            return False
        for down in (1, 0):
            xtest.XTestFakeKeyEvent(display, code, down, 0)
        return True
    return x_input(send)


def turn_wheel(x, y, notches):
    """Rests the pointer at (x, y) and turns the wheel: buttons 4 (up) and 5
    (down) are the wheel's notches on X."""
    def send(x11, xtest, display):
        xtest.XTestFakeMotionEvent(display, -1, x, y, 0)
        for _ in range(abs(notches)):
            for down in (1, 0):
                xtest.XTestFakeButtonEvent(display, 4 if notches > 0 else 5, down, 0)
        return True
    return x_input(send)


def list_and_entries(combo):
    """The combo box's list and its entries, in order; (None, []) without a
    list."""
    for index in range(combo.childCount):
        listing = combo.getChildAtIndex(index)
        if listing is not None and listing.getRoleName() == "list":
            return listing, [listing.getChildAtIndex(row) for row in range(listing.childCount)]
    return None, []


def list_items(combo):
    """The entries of the combo box's list, in order: (name, highlighted)."""
    items = []
    for item in list_and_entries(combo)[1]:
        state = item.getState()
        items.append((item.name, state.contains(pyatspi.STATE_SELECTED) or state.contains(pyatspi.STATE_FOCUSED)))
    return items


def reads_as_list_box(combo):
    """Opens the combo box's list with its press, as a user does, and tells
    whether the list reads as Qt's list boxes do: a client that walks up
    from an entry finds the list and then the box, each entry can be acted
    on with "Toggle", and the list's table names the box's entry as the one
    selected."""
    if not combo.getState().contains(pyatspi.STATE_EXPANDED):
        act("press", combo, None)
        if not wait_for(lambda: combo.getState().contains(pyatspi.STATE_EXPANDED), 5):
            return fault("the list did not open")
    listing, entries = list_and_entries(combo)
    if listing is None or not entries:
        return fault("no list with entries")
    if listing.parent != combo:
        return fault(f"the list's parent is a {listing.parent.getRoleName()} named {listing.parent.name!r}")
    for entry in entries:
        if entry.parent != listing:
            return fault(f"the parent of {entry.name!r} is not the list")
        try:
            action = entry.queryAction()
        except NotImplementedError:
            return fault(f"{entry.name!r} has no actions")
        if "Toggle" not in [action.getName(i) for i in range(action.nActions)]:
            return fault(f"{entry.name!r} has no action Toggle")
    try:
        selected = [entries[row].name for row in listing.queryTable().getSelectedRows()]
    except NotImplementedError:
        return fault("the list has no table")
    return selected == [combo.name] or fault(f"the list's selection is {selected}")


def choose(combo, entry):
    """Opens the combo box's list, moves its highlight to the entry with the
    Down or Up key, and picks it there with Return; False when it is not
    reached. Only the entry is picked, none on the way."""
    if combo.name == entry:
        return True
    act("press", combo, None)
    if not wait_for(lambda: combo.getState().contains(pyatspi.STATE_EXPANDED), 5):
        return False
    names = [name for name, _ in list_items(combo)]
    if entry not in names:
        press_key("Escape")
        return False
    target = names.index(entry)
    for _ in range(len(names) + 1):
        highlighted = [row for row, (_, lit) in enumerate(list_items(combo)) if lit]
        if highlighted and highlighted[0] == target:
            break
        before = highlighted
        if not press_key("Down" if not highlighted or highlighted[0] < target else "Up"):
            return False
        wait_for(lambda: [row for row, (_, lit) in enumerate(list_items(combo)) if lit] != before, 5)
    if not press_key("Return"):
        return False
    return wait_for(lambda: combo.name == entry, 5)


def step_done(app, kind, role, name, argument):
    control = find(app, role, name, True)
    if kind == "absent":
        return control is None, control
    if kind == "shown":
        return control is not None, control
    if kind == "disabled":
        return control is not None and not control.getState().contains(pyatspi.STATE_ENABLED), control
    if kind in ("expanded", "collapsed"):
        return control is not None and control.getState().contains(pyatspi.STATE_EXPANDED) == (
            kind == "expanded"), control
    # A shown control first; else one the window holds hidden.
    control = control or find(app, role, name, False)
    return control is not None and act(kind, control, argument), control


# Names and descriptions the controls told of: (role, name, description).
heard = []


def hear(event):
    try:
        source = event.source
        heard.append((source.getRoleName(), source.name, source.description))
    except Exception:  # a control that went away before being read
        pass


# States the controls told they took or lost: (role, name, "STATE" or "not STATE").
heard_states = []


def hear_state(event):
    try:
        state = event.type.split(":")[-1]
        source = event.source
        heard_states.append((source.getRoleName(), source.name, state if event.detail1 else "not " + state))
    except Exception:  # a control that went away before being read
        pass


def wait_for(condition, seconds):
    """Waits (bounded) until the condition holds; whether it does."""
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        pump(0.1)
    return condition()


def pump(seconds):
    """Waits while the events of the AT-SPI bus are handled."""
    end = time.time() + seconds
    context = GLib.MainContext.default()
    while time.time() < end:
        while context.iteration(False):
            pass
        time.sleep(0.05)


NAMED_ROLES = {"push button", "toggle button", "check box", "radio button", "combo box", "slider",
               "spin button", "progress bar", "text", "password text", "label", "page tab", "menu item",
               "link", "image"}


def unnamed(node, depth=0):
    if node is None or depth > 40:
        return []
    try:
        role = node.getRoleName()
        found = [f"{role} in {node.parent.name!r}"] if role in NAMED_ROLES and not node.name.strip() else []
        for index in range(node.childCount):
            found += unnamed(node.getChildAtIndex(index), depth + 1)
        return found
    except Exception:
        return []


def matches(value, text):
    return value is not None and (value.startswith(text[:-1]) if text.endswith("*") else value == text)


def reading_step(app, step):
    """Runs a step of what a screen reader reads; False when it failed."""
    if step == "every-control-named":
        missing = unnamed(app)
        print(f"FAIL {step}: {missing}" if missing else f"OK {step}", flush=True)
        return not missing
    kind, role, name = step.split(":", 2)
    name, text = name.split("=", 1)
    end = time.time() + 20
    seen = []
    while time.time() < end:
        if kind == "announces-state":
            seen = [s for (r, n, s) in heard_states if r == role and n == name]
        else:
            seen = [n for (r, n, d) in heard if r == role and d == name]
            seen += [d for (r, n, d) in heard if r == role and n == name]
        if any(matches(value, text) for value in seen):
            print(f"OK {step}", flush=True)
            return True
        pump(0.2)
    print(f"FAIL {step}: saw {seen}", flush=True)
    return False


READING_STEPS = ("announces:", "announces-state:", "every-control-named")


def main():
    app_name, steps = sys.argv[1], sys.argv[2:]
    app = application(app_name, 30)
    if app is None:
        names = [app.name for app in pyatspi.Registry.getDesktop(0) if app is not None]
        print(f"no application {app_name} among {names}", flush=True)
        return 1
    if any(step.startswith("announces:") for step in steps):
        pyatspi.Registry.registerEventListener(hear, "object:property-change:accessible-name",
                                               "object:property-change:accessible-description")
        pump(0.5)
    if any(step.startswith("announces-state:") for step in steps):
        pyatspi.Registry.registerEventListener(hear_state, "object:state-changed")
        pump(0.5)
    for step in steps:
        if step.startswith(READING_STEPS):
            if not reading_step(app, step):
                return 1
            continue
        kind, role, name = step.split(":", 2)
        argument = None
        if kind in ("type", "set", "value", "read", "choose", "wheel", "key", "disabled-entry", "enabled-entry"):
            name, argument = name.split("=", 1)
        done = False
        control = None
        end = time.time() + 20
        while not done and time.time() < end:
            try:
                done, control = step_done(app, kind, role, name, argument)
            except Exception:  # a control that went away while being used
                done = False
            if not done:
                time.sleep(0.2)
        if not done:
            seen = " (still shown)" if kind == "absent" else ""
            try:
                if control is not None and kind == "read":
                    seen = f" (reads {shown_text(control)!r})"
            except Exception:
                pass
            if kind in ("list-box", "disabled-entry", "enabled-entry"):
                seen = f" ({last_fault})"
            print(f"FAIL {step}{seen}", flush=True)
            dump(app)
            return 1
        print(f"OK {step}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

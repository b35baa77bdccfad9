#!/usr/bin/python3
"""Drives a program's windows through AT-SPI as a screen reader user would.

Usage: atspi_driver.py APPLICATION STEP...
A step is "expect:ROLE:NAME" (a control of that role and accessible name
exists) or "press:ROLE:NAME" (its first action is done). Each step waits up
to 20 s for the control. Prints one line per step; exits 1 on the first
failure.
"""
import sys
import time

import pyatspi


def application(name, timeout):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name.lower() == name.lower():
                return app
        time.sleep(0.2)
    return None


def find(node, role, name, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.getRoleName() == role and node.name == name:
            return node
        for index in range(node.childCount):
            found = find(node.getChildAtIndex(index), role, name, depth + 1)
            if found is not None:
                return found
    except Exception:  # a control that went away while being walked
        return None
    return None


def dump(node, depth=0):
    if node is None or depth > 12:
        return
    try:
        print("  " * depth + f"{node.getRoleName()}: {node.name}", flush=True)
        for index in range(node.childCount):
            dump(node.getChildAtIndex(index), depth + 1)
    except Exception:
        return


def main():
    app_name, steps = sys.argv[1], sys.argv[2:]
    app = application(app_name, 30)
    if app is None:
        names = [app.name for app in pyatspi.Registry.getDesktop(0) if app is not None]
        print(f"no application {app_name} among {names}", flush=True)
        return 1
    for step in steps:
        kind, role, name = step.split(":", 2)
        control = None
        end = time.time() + 20
        while control is None and time.time() < end:
            control = find(app, role, name)
            if control is None:
                time.sleep(0.2)
        if control is None:
            print(f"FAIL {step}", flush=True)
            dump(app)
            return 1
        if kind == "press":
            action = control.queryAction()
            names = [action.getName(i) for i in range(action.nActions)]
            # A button with a menu opens it with its menu action.
            menu = [i for i, n in enumerate(names) if "menu" in n.lower()]
            action.doAction(menu[0] if menu else 0)
        print(f"OK {step}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
# A screen reader's view of the running brisvale, through the accessibility bus (AT-SPI):
#   atspi_client.py dump                  every showing node of the program's windows, one a line:
#                                         depth, role, name (line breaks as blanks), actions (comma
#                                         separated), x y w h, states (checked, focused, insensitive;
#                                         comma separated), description
#   atspi_client.py wait NAME [ROLE]      until a showing node of that name (and role) exists
#   atspi_client.py gone NAME [ROLE]      until no showing node of that name (and role) exists
#   atspi_client.py do NAME ROLE ACTION   does the action of the first showing node of that name and role
#   atspi_client.py says NAME ROLE TEXT   until that node's description is TEXT
#   atspi_client.py hears NAME ROLE SECS  prints "LISTENING", then waits (up to SECS seconds) to be
#                                         told that a node of that name and role began to show,
#                                         as a screen reader is told; prints "heard ROLE: NAME:
#                                         DESCRIPTION" (line breaks as blanks)
# Names match whole; fields of a dump line are separated by tabs. Exit status 0 on success,
# 1 when the node never came (the waits give up after 60 seconds), 2 on a usage error.
import sys
import time

import pyatspi

LIMIT = 60.0


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Brisvale":
            return app
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, depth=0):
    """Yields (depth, node) for the showing nodes below node."""
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        if child is None or not showing(child):
            continue
        yield depth, child
        yield from walk(child, depth + 1)


def actions(node):
    try:
        a = node.queryAction()
        return [a.getName(i) for i in range(a.nActions)]
    except NotImplementedError:
        return []
    except Exception:
        return []


def extents(node):
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height
    except Exception:
        return 0, 0, 0, 0


def states(node):
    try:
        s = node.getState()
    except Exception:
        return []
    out = []
    if s.contains(pyatspi.STATE_CHECKED):
        out.append("checked")
    if s.contains(pyatspi.STATE_FOCUSED):
        out.append("focused")
    if not s.contains(pyatspi.STATE_SENSITIVE):
        out.append("insensitive")
    return out


def find(name, role=None):
    app = program()
    if app is None:
        return None
    for _, node in walk(app):
        if node.name == name and (role is None or node.getRoleName() == role):
            return node
    return None


def until(condition):
    end = time.monotonic() + LIMIT
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    return None


def hears(name, role, seconds):
    from gi.repository import GLib

    heard = []

    def showing(event):
        try:
            node = event.source
            if event.detail1 == 1 and node.name == name and node.getRoleName() == role:
                heard.append(" ".join((node.description or "").split()))
                pyatspi.Registry.stop()
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(showing, "object:state-changed:showing")
    print("LISTENING", flush=True)
    GLib.timeout_add(int(seconds * 1000), lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()
    if not heard:
        return 1
    print("heard %s: %s: %s" % (role, name, heard[0]), flush=True)
    return 0


def main(argv):
    if len(argv) < 2:
        return 2
    command = argv[1]
    if command == "dump":
        app = until(program)
        if app is None:
            return 1
        for depth, node in walk(app):
            x, y, w, h = extents(node)
            name = " ".join(node.name.split())  # one line whatever the text's breaks
            description = " ".join((node.description or "").split())
            print("\t".join([str(depth), node.getRoleName(), name, ",".join(actions(node)), f"{x} {y} {w} {h}",
                             ",".join(states(node)), description]))
        return 0
    if command in ("wait", "gone") and len(argv) >= 3:
        role = argv[3] if len(argv) > 3 else None
        if command == "wait":
            return 0 if until(lambda: find(argv[2], role)) else 1
        return 0 if until(lambda: find(argv[2], role) is None) else 1
    if command == "do" and len(argv) == 5:
        node = until(lambda: find(argv[2], argv[3]))
        if node is None:
            return 1
        a = node.queryAction()
        for i in range(a.nActions):
            if a.getName(i) == argv[4]:
                a.doAction(i)
                return 0
        print("no action " + argv[4] + " among " + ",".join(actions(node)), file=sys.stderr)
        return 1
    if command == "hears" and len(argv) == 5:
        return hears(argv[2], argv[3], float(argv[4]))
    if command == "says" and len(argv) == 5:
        if until(lambda: (lambda n: n is not None and n.description == argv[4])(find(argv[2], argv[3]))):
            return 0
        node = find(argv[2], argv[3])
        print("it says: " + (node.description if node is not None else "(no such node)"), file=sys.stderr)
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

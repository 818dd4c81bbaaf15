#!/usr/bin/python3
"""What a screen reader finds of the program on the accessibility bus, through libatspi.

  atspi_probe.py tree NAME       the application NAME and its objects, one "key value" a line
  atspi_probe.py absent NAME     waits until no application NAME is on the desktop
  atspi_probe.py press NAME      the first push button's action 0
  atspi_probe.py listen NAME EVENT...
                                 "listening", then "event TYPE DETAIL1 ROLE NAME X,Y,W,H" for each
                                 event from NAME (the source's extents in its window), until
                                 standard input ends

Each waits up to 10 s for the application; "missing NAME" when it does not come.
"""
import select
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

WAIT_SECONDS = 10

# The interface getters that libatspi 2.46 marks deprecated are the ones it still offers.
warnings.filterwarnings("ignore", category=DeprecationWarning)


def spin(seconds):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def applications():
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    return [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]


def find(name, present=True):
    end = time.monotonic() + WAIT_SECONDS
    while True:
        found = [a for a in applications() if a is not None and a.get_name() == name]
        if bool(found) == present or time.monotonic() > end:
            return found[0] if found else None
        spin(0.1)


def states(accessible):
    state_set = accessible.get_state_set()
    return ",".join(sorted(s.value_nick for s in state_set.get_states()))


def rect(component, coords):
    e = component.get_extents(coords)
    return "%d,%d,%d,%d" % (e.x, e.y, e.width, e.height)


def describe(prefix, accessible):
    print(prefix + ".name", accessible.get_name())
    print(prefix + ".role", accessible.get_role_name())
    print(prefix + ".states", states(accessible))
    print(prefix + ".children", accessible.get_child_count())
    print(prefix + ".index", accessible.get_index_in_parent())
    component = accessible.get_component_iface()
    if component is not None:
        for label, coords in (("screen", Atspi.CoordType.SCREEN),
                              ("window", Atspi.CoordType.WINDOW),
                              ("parent", Atspi.CoordType.PARENT)):
            print(prefix + ".extents." + label, rect(component, coords))
    action = accessible.get_action_iface()
    if action is not None:
        names = [action.get_action_name(i) for i in range(action.get_n_actions())]
        print(prefix + ".actions", ",".join(names))


def tree(app):
    print("application.name", app.get_name())
    print("application.role", app.get_role_name())
    print("application.toolkit", app.get_toolkit_name())
    print("application.version", app.get_toolkit_version())
    print("application.atspi", app.get_atspi_version())
    print("application.id", app.get_id())
    print("application.bus", app.app.bus_name)
    print("application.children", app.get_child_count())
    dialog = app.get_child_at_index(0)
    describe("dialog", dialog)
    print("dialog.parent-is-application", dialog.get_parent() == app)
    for i in range(dialog.get_child_count()):
        control = dialog.get_child_at_index(i)
        describe("control%d" % i, control)
        print("control%d.parent-is-dialog" % i, control.get_parent() == dialog)


def press(app):
    control = app.get_child_at_index(0).get_child_at_index(0)
    print("pressed", control.get_action_iface().do_action(0))


def listen(name, events):
    def heard(event):
        source = event.source
        if source is None or source.get_application() is None:
            return
        if source.get_application().get_name() != name:
            return
        component = source.get_component_iface()
        where = rect(component, Atspi.CoordType.WINDOW) if component is not None else "-"
        print("event", event.type, event.detail1, source.get_role_name(), source.get_name(),
              where, flush=True)

    listener = Atspi.EventListener.new(heard)
    for event in events:
        listener.register(event)
    print("listening", flush=True)
    end = time.monotonic() + 30
    while time.monotonic() < end:
        spin(0.05)
        readable, _, _ = select.select([sys.stdin], [], [], 0)
        if readable and not sys.stdin.readline():
            break


def main():
    command, name = sys.argv[1], sys.argv[2]
    Atspi.init()
    if command == "absent":
        print("absent" if find(name, present=False) is None else "present " + name)
        return
    app = find(name)
    if app is None:
        print("missing", name)
        return
    if command == "tree":
        tree(app)
    elif command == "press":
        press(app)
    elif command == "listen":
        listen(name, sys.argv[3:])


if __name__ == "__main__":
    main()

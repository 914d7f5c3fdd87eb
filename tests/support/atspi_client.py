#!/usr/bin/python3
# An assistive tool for tests: walks an application's tree over AT-SPI with pyatspi, acts on it,
# and prints what it found as one JSON object.
#
#   atspi_client.py dump APP                    every node: role, name, states, actions, extents
#   atspi_client.py act APP GO_FIFO SCRIPT_JSON  listens for object and focus events, waits for a
#                                               line on GO_FIFO (the test has seen the listener),
#                                               then runs the steps in SCRIPT_JSON
#
# Steps: {"find": NAME, "role": ROLE_NAME?}  remembers the first such node by NAME ("@KEY": by
#                                            the label of the node remembered as KEY)
#        {"state": NAME}                     records its states
#        {"action": NAME}                    runs the action of that name
#        {"awaitEvent": TYPE, "source": NAME?, "count": N?, "detail1": D?}
#                                            waits (up to 10 s) for N (1) such events from NAME
#                                            (any source without one; that detail1 when given)
#        {"value": NAME}                     records Value's current, minimum, maximum and
#                                            minimum increment
#        {"first": ROLE_NAME, "as": KEY}     remembers the first enabled, showing, named node of
#                                            the role as KEY (waiting for it up to 10 s)
#        {"setValue": NAME, "to": NUMBER}    sets Value's current value ("middle": halfway, or the
#                                            minimum when it is there already)
#        {"text": NAME}                      records Text's characters
#        {"actions": NAME}                   records the action names
#        {"extents": NAME}                   records screen extents
#        {"dump": true}                      records every node, as the dump mode does
#        {"keys": [KEY, ...]}                types the keys on the display (xdotool), recording
#                                            its exit status
#        {"awaitGone": TEXT, "seconds": N?}   waits until no node's name starts with TEXT
#        {"awaitName": TEXT, "as": KEY?, "role": ROLE_NAME?, "seconds": N?}
#                                            remembers the first node whose name starts with TEXT
#                                            as KEY (TEXT itself without one), waiting up to N s
#        {"pressUntil": NAME, "role": ROLE_NAME?, "shows": TEXT, "whileDescription": D?, "seconds": N?}
#                                            presses the node named NAME until a node whose name
#                                            starts with TEXT shows, for up to N s (10): each node
#                                            once (one the application replaced is a new node), and
#                                            only while its description reads D when given (a
#                                            folded part still closed); waits on events between
import json
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib


# What the steps did so far, shown with an error.
PROGRESS = {}


def find_app(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def walk(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def states(node):
    return sorted(pyatspi.stateToString(s) for s in node.getState().getStates())


def action_names(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return [e.x, e.y, e.width, e.height]


def describe(node, depth):
    out = {"depth": depth, "role": node.getRoleName(), "name": node.name, "states": states(node)}
    names = action_names(node)
    if names:
        out["actions"] = names
    if depth > 1:
        out["extents"] = extents(node)
    try:
        v = node.queryValue()
        out["value"] = [v.currentValue, v.minimumValue, v.maximumValue]
    except NotImplementedError:
        pass
    return out


def dump(app_name):
    app = find_app(app_name)
    if app is None:
        return {"error": "no application named " + app_name}
    return {"nodes": [describe(n, d) for n, d in walk(app)]}


def act(app_name, fifo, steps):
    events = []

    def on_event(e):
        source = e.source.name if e.source is not None else None
        events.append({"type": str(e.type), "detail1": e.detail1, "source": source, "at": time.monotonic()})

    # The number a value event carries (the library hands it on as 0): read off the bus itself, as
    # "value" events with the object's path.
    def on_value(_connection, _sender, path, _interface, _signal, parameters, _data):
        args = parameters.unpack()
        if isinstance(args[3], (int, float)):
            events.append({"type": "value", "path": path, "value": float(args[3]), "at": time.monotonic()})

    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    a11y = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    a11y.signal_subscribe(None, "org.a11y.atspi.Event.Object", "PropertyChange", None, "accessible-value",
                          Gio.DBusSignalFlags.NONE, on_value, None)

    pyatspi.Registry.registerEventListener(
        on_event, "object:state-changed", "object:property-change", "object:children-changed", "focus:")
    with open(fifo) as go:
        go.readline()
    app = find_app(app_name)
    if app is None:
        return {"error": "no application named " + app_name}
    out = PROGRESS
    out["steps"] = []
    found = {}
    context = GLib.MainContext.default()

    def node(name):
        if name not in found:
            raise RuntimeError("not found yet: " + name)
        return found[name]

    for step in steps:
        record = {"step": step}
        out["steps"].append(record)
        if "find" in step:
            match = None
            wanted = found[step["find"][1:]].name if step["find"].startswith("@") else step["find"]
            for n, _ in walk(app):
                if n.name == wanted and ("role" not in step or n.getRoleName() == step["role"]):
                    match = n
                    break
            record["found"] = match is not None
            if match is not None:
                found[step["find"]] = match
                record["role"] = match.getRoleName()
                record["path"] = match.path
        elif "first" in step:
            # The first enabled, named node of a role; looked for again after each event until
            # it shows (a page the steps before opened), for up to 10 s.
            def first():
                for n, _ in walk(app):
                    st = n.getState()
                    if (n.getRoleName() == step["first"] and n.name and st.contains(pyatspi.STATE_ENABLED)
                            and st.contains(pyatspi.STATE_SHOWING)):
                        return n
                return None
            timed_out = []
            timer = GLib.timeout_add(10000, lambda: timed_out.append(True) or False)
            match = first()
            while match is None and not timed_out:
                context.iteration(True)
                match = first()
            if not timed_out:
                GLib.source_remove(timer)
            record["found"] = match is not None
            if match is not None:
                found[step["as"]] = match
                record["name"] = match.name
                try:
                    v = match.queryValue()
                    record["value"] = [v.currentValue, v.minimumValue, v.maximumValue]
                except NotImplementedError:
                    pass
        elif "awaitGone" in step:
            def present():
                return any(n.name and n.name.startswith(step["awaitGone"]) for n, _ in walk(app))
            timed_out = []
            timer = GLib.timeout_add(int(1000 * step.get("seconds", 10)), lambda: timed_out.append(True) or False)
            while present() and not timed_out:
                context.iteration(True)
            if not timed_out:
                GLib.source_remove(timer)
            record["gone"] = not present()
        elif "awaitName" in step:
            # The first node whose name starts with the text (and of the role, when given); looked
            # for again after each event until it shows, for up to `seconds` (10).
            def named():
                for n, _ in walk(app):
                    if (n.name and n.name.startswith(step["awaitName"])
                            and ("role" not in step or n.getRoleName() == step["role"])):
                        return n
                return None
            timed_out = []
            timer = GLib.timeout_add(int(1000 * step.get("seconds", 10)), lambda: timed_out.append(True) or False)
            match = named()
            while match is None and not timed_out:
                context.iteration(True)
                match = named()
            if not timed_out:
                GLib.source_remove(timer)
            record["found"] = match is not None
            if match is not None:
                found[step.get("as", step["awaitName"])] = match
                record["name"] = match.name
                record["role"] = match.getRoleName()
        elif "pressUntil" in step:
            # A window still filling in may replace the node between finding and pressing it, or
            # after the press: the press is judged by what it shows, not by its answer.
            def shown():
                return any(n.name and n.name.startswith(step["shows"]) for n, _ in walk(app))

            def pressable():
                for n, _ in walk(app):
                    if (n.name == step["pressUntil"] and ("role" not in step or n.getRoleName() == step["role"])
                            and n.getState().contains(pyatspi.STATE_SHOWING)):
                        return n
                return None
            pressed = set()
            record["presses"] = []
            timed_out = []
            timer = GLib.timeout_add(int(1000 * step.get("seconds", 10)), lambda: timed_out.append(True) or False)
            while not shown() and not timed_out:
                target = pressable()
                if (target is not None and target.path not in pressed
                        and ("whileDescription" not in step or target.description == step["whileDescription"])):
                    try:
                        names = action_names(target)
                        ran = "press" in names and target.queryAction().doAction(names.index("press"))
                    except Exception:  # gone before the press reached it
                        ran = False
                    record["presses"].append({"path": target.path, "ran": bool(ran)})
                    if ran:
                        pressed.add(target.path)
                        continue
                context.iteration(True)
            if not timed_out:
                GLib.source_remove(timer)
            record["found"] = shown()
        elif "dump" in step:
            record["nodes"] = [describe(n, d) for n, d in walk(app)]
        elif "keys" in step:
            record["status"] = subprocess.run(["xdotool", "key"] + step["keys"]).returncode
        elif "state" in step:
            record["states"] = states(node(step["state"]))
        elif "action" in step:
            target = node(step["action"]) if "on" not in step else node(step["on"])
            names = action_names(target)
            record["ran"] = step["action"] in names and target.queryAction().doAction(names.index(step["action"]))
        elif "awaitEvent" in step:
            timed_out = []
            timer = GLib.timeout_add(10000, lambda: timed_out.append(True) or False)

            source = step.get("source")
            source = found[source].name if source in found else source

            def seen():
                return sum(1 for e in events if e["type"].startswith(step["awaitEvent"])
                           and (source is None or e["source"] == source)
                           and ("detail1" not in step or e["detail1"] == step["detail1"])) >= step.get("count", 1)

            while not seen() and not timed_out:
                context.iteration(True)
            if not timed_out:
                GLib.source_remove(timer)
            record["seen"] = seen()
        elif "value" in step:
            v = node(step["value"]).queryValue()
            record["current"], record["minimum"], record["maximum"] = v.currentValue, v.minimumValue, v.maximumValue
            record["increment"] = v.minimumIncrement
        elif "setValue" in step:
            v = node(step["setValue"]).queryValue()
            if step["to"] == "middle":
                middle = (v.minimumValue + v.maximumValue) / 2
                target = v.minimumValue if v.currentValue == middle else middle
            else:
                target = float(step["to"])
            record["to"] = target
            v.currentValue = target
        elif "text" in step:
            t = node(step["text"]).queryText()
            record["characters"] = t.getText(0, -1)
            record["count"] = t.characterCount
        elif "actions" in step:
            record["names"] = action_names(node(step["actions"]))
        elif "extents" in step:
            record["extents"] = extents(node(step["extents"]))
    # Events still on their way are taken before answering.
    while context.pending():
        context.iteration(False)
    out["events"] = events
    return out


def main():
    mode, app_name = sys.argv[1], sys.argv[2]
    try:
        if mode == "dump":
            result = dump(app_name)
        else:
            with open(sys.argv[4]) as f:
                result = act(app_name, sys.argv[3], json.load(f))
    except Exception as e:  # the test shows what went wrong
        result = {"error": repr(e), "progress": PROGRESS}
    print(json.dumps(result))


if __name__ == "__main__":
    main()

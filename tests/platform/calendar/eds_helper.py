#!/usr/bin/env python3
"""Changes the test's calendar store as another program would: adds an event, removes a source."""
import sys

import gi

gi.require_version("EDataServer", "1.2")
gi.require_version("ECal", "2.0")
gi.require_version("ICalGLib", "3.0")
from gi.repository import ECal, EDataServer, ICalGLib  # noqa: E402


def main():
    command, uid = sys.argv[1], sys.argv[2]
    registry = EDataServer.SourceRegistry.new_sync(None)
    source = registry.ref_source(uid)
    if source is None:
        print("no source " + uid, file=sys.stderr)
        return 2
    if command == "add":
        client = ECal.Client.connect_sync(source, ECal.ClientSourceType.EVENTS, 1, None)
        component = ICalGLib.Component.new_from_string(sys.stdin.read())
        client.create_object_sync(component, ECal.OperationFlags.NONE, None)
    elif command == "remove":
        source.remove_sync(None)
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

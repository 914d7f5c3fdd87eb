#!/usr/bin/python3
# Another program on the test's display, written with GTK (which speaks the clipboard and XDND
# protocols itself):
#   gtk_helper.py read-clipboard OUT        writes the CLIPBOARD's text to OUT
#   gtk_helper.py own-clipboard TEXT READY  takes the CLIPBOARD with TEXT, writes READY, serves 8 s
#   gtk_helper.py drag-source X Y URIS READY   a window at X,Y whose drag offers URIS (one per line),
#                                              or an image when URIS is "image"
#   gtk_helper.py drop-target X Y OUT READY    a window at X,Y that writes what is dropped on it to OUT
#                                              (addresses or text; an image as "image WxH")
#   gtk_helper.py own-image W H READY       takes the CLIPBOARD with a W x H red image, serves 8 s
#   gtk_helper.py read-image OUT            writes the CLIPBOARD's image as "image WxH" to OUT
#   gtk_helper.py read-types OUT            writes the CLIPBOARD's targets, one a line, each image
#                                           one with the size of its bytes ("image/tiff 1234")
#   gtk_helper.py toplevel TITLE READY      an ordinary window titled TITLE; writes READY once
#                                           mapped, lives 30 s
#   gtk_helper.py desktop RGB READY         a desktop-type window over the whole screen in colour
#                                           RGB (hex, "2a6f3c"); writes READY once mapped, lives 120 s
#   gtk_helper.py coloured X Y W H RGB TITLE READY
#                                           an ordinary window titled TITLE at X,Y, W x H, in
#                                           colour RGB; writes READY once mapped, lives 120 s
#   gtk_helper.py password-field GRAB OUT READY
#                                           a hidden-text entry; with GRAB "grab" it holds the
#                                           keyboard like a screen locker; writes READY once it
#                                           listens, writes the entry's text to OUT on Return;
#                                           with a fifth path KEYS, writes it each time GTK has
#                                           taken a new key map
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def ready(path):
    with open(path, "w") as f:
        f.write("ready")


def later(seconds):
    GLib.timeout_add(int(seconds * 1000), Gtk.main_quit)


def painted(w, rgb):
    # By style rather than a draw handler: cairo's Python binding is not needed.
    css = Gtk.CssProvider()
    css.load_from_data(("window { background-color: #%s; }" % rgb).encode())
    w.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)


def window_at(x, y, on_mapped):
    w = Gtk.Window(type=Gtk.WindowType.POPUP)
    w.move(x, y)
    w.set_default_size(120, 120)
    w.connect("map-event", lambda *a: on_mapped())
    return w


mode = sys.argv[1]
if mode == "read-clipboard":
    text = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text()
    with open(sys.argv[2], "w") as f:
        f.write(text or "")
elif mode == "own-clipboard":
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[2], -1)
    ready(sys.argv[3])
    later(8)
    Gtk.main()
elif mode == "drag-source":
    x, y, uris, flag = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split("\n"), sys.argv[5]
    box = Gtk.EventBox()
    w = window_at(x, y, lambda: ready(flag))
    w.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    if uris == ["image"]:  # a 20 x 10 green image instead of addresses
        from gi.repository import GdkPixbuf  # noqa: E402

        pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, 20, 10)
        pixbuf.fill(0x00FF00FF)
        box.drag_source_add_image_targets()
        box.connect("drag-data-get", lambda wid, ctx, data, info, t: data.set_pixbuf(pixbuf))
    else:
        box.drag_source_add_uri_targets()
        box.connect("drag-data-get", lambda wid, ctx, data, info, t: data.set_uris(uris))
    # What the drag did, for a test's failure message.
    box.connect("drag-begin", lambda *a: print("drag-begin", flush=True))
    box.connect("drag-end", lambda *a: print("drag-end", flush=True))
    box.connect("drag-failed", lambda wid, ctx, why: print("drag-failed", why.value_nick, flush=True) and False)
    w.show_all()
    later(15)
    Gtk.main()
elif mode == "drop-target":
    x, y, out, flag = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    box = Gtk.EventBox()
    w = window_at(x, y, lambda: ready(flag))
    w.add(box)
    box.drag_dest_set(Gtk.DestDefaults.ALL, [], Gdk.DragAction.COPY)
    box.drag_dest_add_uri_targets()
    box.drag_dest_add_image_targets()
    box.drag_dest_add_text_targets()

    def received(wid, ctx, x, y, data, info, t):
        pixbuf = data.get_pixbuf()
        with open(out, "w") as f:
            if pixbuf:
                f.write("image %dx%d" % (pixbuf.get_width(), pixbuf.get_height()))
            else:
                f.write("\n".join(data.get_uris() or []) or (data.get_text() or ""))

    box.connect("drag-data-received", received)
    w.show_all()
    later(15)
    Gtk.main()
elif mode == "own-image":
    from gi.repository import GdkPixbuf  # noqa: E402

    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, int(sys.argv[2]), int(sys.argv[3]))
    pixbuf.fill(0xFF0000FF)
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_image(pixbuf)
    ready(sys.argv[4])
    later(8)
    Gtk.main()
elif mode == "read-image":
    pixbuf = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_image()
    with open(sys.argv[2], "w") as f:
        f.write("image %dx%d" % (pixbuf.get_width(), pixbuf.get_height()) if pixbuf else "")
elif mode == "read-types":
    board = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    found, targets = board.wait_for_targets()
    lines = []
    for atom in (targets if found else []):
        name = atom.name()
        if name.startswith("image/"):
            data = board.wait_for_contents(atom)
            name += " %d" % (len(data.get_data()) if data else 0)
        lines.append(name)
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(lines))
elif mode == "toplevel":
    w = Gtk.Window(title=sys.argv[2])
    w.set_default_size(200, 120)
    w.connect("map-event", lambda *a: ready(sys.argv[3]))
    w.show_all()
    later(30)
    Gtk.main()
elif mode == "desktop":
    w = Gtk.Window(title="Desktop")
    w.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
    root = Gdk.get_default_root_window()
    w.move(0, 0)
    w.set_default_size(root.get_width(), root.get_height())
    painted(w, sys.argv[2])
    w.connect("map-event", lambda *a: ready(sys.argv[3]))
    w.show_all()
    later(120)
    Gtk.main()
elif mode == "coloured":
    x, y, width, height = (int(v) for v in sys.argv[2:6])
    w = Gtk.Window(title=sys.argv[7])
    w.move(x, y)
    w.set_default_size(width, height)
    painted(w, sys.argv[6])
    w.connect("map-event", lambda *a: ready(sys.argv[8]))
    w.show_all()
    later(120)
    Gtk.main()
elif mode == "password-field":
    grab, out, flag = sys.argv[2], sys.argv[3], sys.argv[4]
    w = Gtk.Window()
    w.set_default_size(300, 60)
    entry = Gtk.Entry()
    entry.set_visibility(False)
    w.add(entry)

    def done(e):
        with open(out, "w", encoding="utf-8") as f:
            f.write(e.get_text())
        Gtk.main_quit()

    entry.connect("activate", done)

    if len(sys.argv) > 5:
        keys_file = sys.argv[5]

        def keys_changed(*_):
            with open(keys_file, "w") as f:
                f.write("changed")

        Gdk.Keymap.get_for_display(Gdk.Display.get_default()).connect("keys-changed", keys_changed)

    def take_keyboard():
        gw = w.get_window()
        gw.focus(Gdk.CURRENT_TIME)
        entry.grab_focus()
        if grab == "grab":
            seat = Gdk.Display.get_default().get_default_seat()
            status = seat.grab(gw, Gdk.SeatCapabilities.KEYBOARD, False, None, None, None, None)
            if status != Gdk.GrabStatus.SUCCESS:
                return True  # try again on the next tick
        ready(flag)
        return False

    w.connect("map-event", lambda *a: GLib.timeout_add(50, take_keyboard) and False)
    w.show_all()
    later(60)
    Gtk.main()

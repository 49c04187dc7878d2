#!/usr/bin/python3
# Makes thumbnails of FILES as a file manager does, into ~/.cache/thumbnails, and prints each
# one's path (or "-" and why): "gnome" through GNOME's own thumbnail factory, which runs the
# thumbnailer under bubblewrap as Nautilus does; "tumbler" through Tumbler's D-Bus service, Thunar's.
import hashlib
import os
import subprocess
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
from gi.repository import Gio, GLib  # noqa: E402


def file_facts(path):
    f = Gio.File.new_for_path(path)
    info = f.query_info("standard::content-type,time::modified", Gio.FileQueryInfoFlags.NONE, None)
    return f.get_uri(), info.get_content_type(), info.get_attribute_uint64("time::modified")


def thumbnail_path(uri):
    # Where file managers look for the normal size of a file's thumbnail, in the freedesktop.org layout.
    name = hashlib.md5(uri.encode()).hexdigest() + ".png"
    return os.path.join(os.environ["HOME"], ".cache", "thumbnails", "normal", name)


def by_gnome(paths):
    from gi.repository import GnomeDesktop

    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
    for path in paths:
        uri, mime, mtime = file_facts(path)
        if not factory.can_thumbnail(uri, mime, mtime):
            print("- no thumbnailer for", mime)
            continue
        try:
            picture = factory.generate_thumbnail(uri, mime, None)
            factory.save_thumbnail(picture, uri, mtime, None)
            print(factory.lookup(uri, mtime) or "- not saved")
        except GLib.Error as e:
            print("-", e.message.replace("\n", " "))


def by_tumbler(paths):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    daemon = subprocess.Popen([sys.argv[2]])
    name = "org.freedesktop.thumbnails.Thumbnailer1"
    try:
        loop = GLib.MainLoop()
        owned = []
        watch = Gio.bus_watch_name_on_connection(bus, name, Gio.BusNameWatcherFlags.NONE,
                                                 lambda *a: (owned.append(1), loop.quit()), None)
        GLib.timeout_add_seconds(20, loop.quit)
        loop.run()
        Gio.bus_unwatch_name(watch)
        if not owned:
            for _ in paths:
                print("- tumblerd took no name on the bus")
            return
        facts = [file_facts(p) for p in paths]
        errors = {}
        finished = []

        def on_signal(_c, _s, _p, _i, signal, args):
            if signal == "Error":
                for uri in args[1]:
                    errors[uri] = args[3]
            elif signal == "Finished":
                finished.append(args[0])
                loop.quit()

        bus.signal_subscribe(None, name, None, "/org/freedesktop/thumbnails/Thumbnailer1", None,
                             Gio.DBusSignalFlags.NONE, on_signal)
        reply = bus.call_sync(name, "/org/freedesktop/thumbnails/Thumbnailer1", name, "Queue",
                              GLib.Variant("(asasssu)", ([f[0] for f in facts], [f[1] for f in facts],
                                                         "normal", "default", 0)),
                              None, Gio.DBusCallFlags.NONE, 10000, None)
        handle = reply.unpack()[0]
        GLib.timeout_add_seconds(30, loop.quit)
        while handle not in finished:
            before = len(finished)
            loop.run()
            if len(finished) == before:
                break
        for uri, _mime, _mtime in facts:
            where = thumbnail_path(uri)
            print("- " + errors[uri] if uri in errors else where if os.path.exists(where) else "- not made")
    finally:
        daemon.terminate()
        daemon.wait()


if __name__ == "__main__":
    if sys.argv[1] == "gnome":
        by_gnome(sys.argv[2:])
    else:
        by_tumbler(sys.argv[3:])

#!/usr/bin/python3
# GNOME's own thumbnail factory on one file: what a file manager does for it.
# Prints one line: "mime TYPE", then "can 0|1", then "made W H ALPHA" or
# "failed REASON", then "saved PATH" when a thumbnail was saved.
import sys

import gi

gi.require_version("GnomeDesktop", "3.0")
from gi.repository import Gio, GnomeDesktop  # noqa: E402

path = sys.argv[1]
file = Gio.File.new_for_path(path)
info = file.query_info("standard::content-type,time::modified", Gio.FileQueryInfoFlags.NONE, None)
mime = info.get_content_type()
mtime = info.get_attribute_uint64("time::modified")
print("mime", mime)
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
uri = file.get_uri()
print("can", int(factory.can_thumbnail(uri, mime, mtime)))
try:
    pixbuf = factory.generate_thumbnail(uri, mime)
except Exception as error:  # the factory raises when the thumbnailer fails
    pixbuf = None
    print("failed", str(error).replace("\n", " "))
if pixbuf is not None:
    print("made", pixbuf.get_width(), pixbuf.get_height(), int(pixbuf.get_has_alpha()))
    factory.save_thumbnail(pixbuf, uri, mtime)
    print("saved", GnomeDesktop.desktop_thumbnail_path_for_uri(uri, GnomeDesktop.DesktopThumbnailSize.NORMAL))

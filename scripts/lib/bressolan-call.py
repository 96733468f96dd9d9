#!/usr/bin/python3
"""Runs one command text on the application server, as the dialog does.

    bressolan-call.py PROVIDER COMMAND_TEXT

Calls Tarniq.Bressolan.Provider.Execute on the session bus (which starts the
server by bus activation when it is not running) and prints the result: a
first line of NAME:TYPE:WIDTH per column (TYPE 1 Text, 2 Real, 3 Integer),
then one line per row, cells separated by tabs, NULL as \\N. The rows are
read from the sealed memfd the reply carries (docs/wire-format.md).

A D-Bus error reply goes to stderr as "ERROR_NAME: message", exit code 1.
Needs the Debian package python3-dbus.
"""

import mmap
import os
import struct
import sys

import dbus

TEXT, REAL, INTEGER = 1, 2, 3


def read_rows(data, types):
    """The rows of a result in layout 2: a header, a directory at the end
    naming, per column, its data size and the extents (file offset, length)
    of its three parts (null bitmap, offsets, cell bytes)."""
    magic, version, column_count = struct.unpack_from("<4sII", data, 0)
    row_count, directory_at, directory_bytes = struct.unpack_from("<QQQ", data, 16)
    if magic != b"VRNR" or version != 2 or column_count != len(types):
        raise ValueError("not a result of layout 2 with %d columns" % len(types))
    if directory_at + directory_bytes != len(data):
        raise ValueError("the result's directory does not end the file")
    at = directory_at

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return values

    columns = []
    for kind in types:
        (data_size,) = take("<Q")
        parts = []
        for _part in range(3):
            (count,) = take("<Q")
            parts.append(b"".join(bytes(data[o : o + n]) for o, n in (take("<QQ") for _ in range(count))))
        nulls, offset_bytes, cells = parts
        offsets = struct.unpack_from("<%dI" % (row_count + 1), offset_bytes, 0)
        cells = cells[:data_size]
        values = []
        for r in range(row_count):
            if nulls[r // 8] >> (r % 8) & 1:
                values.append("\\N")
                continue
            cell = cells[offsets[r] : offsets[r + 1]]
            if kind == TEXT:
                values.append(cell.decode("utf-8"))
            elif kind == REAL:
                values.append(repr(struct.unpack("<d", cell)[0]))
            else:
                values.append(str(struct.unpack("<q", cell)[0]))
        columns.append(values)
    return [[column[r] for column in columns] for r in range(row_count)]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    provider, text = sys.argv[1], sys.argv[2]
    bus = dbus.SessionBus()
    server = bus.get_object("Tarniq.Bressolan", "/Tarniq/Bressolan", introspect=False)
    try:
        names, types, widths, rows = server.Execute(
            provider, text, dbus_interface="Tarniq.Bressolan.Provider", timeout=120
        )
    except dbus.exceptions.DBusException as e:
        print("%s: %s" % (e.get_dbus_name(), e.get_dbus_message()), file=sys.stderr)
        return 1
    fd = rows.take()
    try:
        size = os.fstat(fd).st_size
        data = mmap.mmap(fd, size, prot=mmap.PROT_READ) if size else b""
    finally:
        os.close(fd)
    print("\t".join("%s:%d:%d" % column for column in zip(names, types, widths)))
    for row in read_rows(data, [int(t) for t in types]):
        print("\t".join(row))
    return 0


if __name__ == "__main__":
    sys.exit(main())

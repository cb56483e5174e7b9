#!/usr/bin/env python3
"""Dates a linked Windows program by the last commit instead of by the moment it was linked.

    pe_timestamp.py PROGRAM [SOURCE-FOLDER]

The linker writes the link time into the COFF header and into the export directory; zig's linker
driver accepts no option to leave it out. Both become SOURCE_DATE_EPOCH when that is set, else
the date of the last commit in SOURCE-FOLDER. With neither (a build from an unpacked archive
without git), the program is left as it was linked. A header checksum, if the linker wrote one,
is made again over the new bytes.
"""

import os
import struct
import subprocess
import sys


def source_date(folder):
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        return int(subprocess.check_output(["git", "-C", folder, "log", "-1", "--format=%ct"],
                                           stderr=subprocess.DEVNULL))
    except (OSError, subprocess.CalledProcessError, ValueError):
        return None


def file_offset(image, sections, rva):
    """The file offset of the relative virtual address `rva`, or None outside every section."""
    for start in range(sections[0], sections[0] + 40 * sections[1], 40):
        size, address, raw_size, raw_start = struct.unpack_from("<IIII", image, start + 8)
        if address <= rva < address + max(size, raw_size):
            return raw_start + rva - address
    return None


def pe_checksum(image, checksum_at):
    """The image checksum: 16-bit words summed with end-around carry, plus the file's length."""
    data = bytes(image[:checksum_at]) + b"\0\0\0\0" + bytes(image[checksum_at + 4:])
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("<%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(image)


def set_timestamp(image, stamp):
    """Writes `stamp` where the link time stands in `image` (a bytearray); raises on a non-PE."""
    (header,) = struct.unpack_from("<I", image, 0x3C)
    if image[:2] != b"MZ" or image[header:header + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    coff = header + 4
    section_count, = struct.unpack_from("<H", image, coff + 2)
    optional_size, = struct.unpack_from("<H", image, coff + 16)
    optional = coff + 20
    magic, = struct.unpack_from("<H", image, optional)
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    sections = (optional + optional_size, section_count)

    struct.pack_into("<I", image, coff + 4, stamp)
    export_rva, export_size = struct.unpack_from("<II", image, directories)
    if export_size:
        export = file_offset(image, sections, export_rva)
        if export is not None:
            struct.pack_into("<I", image, export + 4, stamp)
    checksum_at = optional + 64
    if struct.unpack_from("<I", image, checksum_at)[0]:
        struct.pack_into("<I", image, checksum_at, pe_checksum(image, checksum_at))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: pe_timestamp.py PROGRAM [SOURCE-FOLDER]")
    program = sys.argv[1]
    stamp = source_date(sys.argv[2] if len(sys.argv) == 3 else os.path.dirname(program))
    if stamp is None:
        return
    with open(program, "rb") as file:
        image = bytearray(file.read())
    set_timestamp(image, stamp)
    with open(program, "r+b") as file:
        file.write(image)


if __name__ == "__main__":
    main()

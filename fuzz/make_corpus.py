#!/usr/bin/env python3
"""Writes the seed corpora (corpus/<target>/) and the reproducers of past
findings (reproducers/<target>/) of the fuzz targets in this folder.

Run it from anywhere; it writes next to itself. The files are kept in the
repository; run it again only to change them. Besides what it writes, each
corpus holds a few inputs that scripts/fuzz found to reach new code (named
found_<n>, kept as found).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(kind, target, name, data):
    folder = os.path.join(HERE, kind, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- link frames ------------------------------------------------------------

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def frame(payload):
    crc = crc16(payload + b"\x03")
    return b"\x10\x02" + payload.replace(b"\x10", b"\x10\x10") + b"\x10\x03" + struct.pack("<H", crc)


def bcd(value, width):
    digits = str(value).rjust(2 * width, "0")
    return bytes(int(digits[i]) << 4 | int(digits[i + 1]) for i in range(0, 2 * width, 2))


def header_data(poll_type=b"X", area=1):
    data = bytes([0]) + poll_type + bytes([area]) + bcd(6, 1) + bcd(15, 1) + bcd(24, 1)
    data += bytes([0x01, 0x2C]) + bcd(1003, 2) + bytes([1]) + bcd(7, 1)
    data += bytes([7, 7, 1]) + bytes(21)
    assert len(data) == 36
    return data


def link_frames():
    put("corpus", "link_frames", "command", frame(b"\xd0\x21" + b"0012" + b"\x01\x24"))
    put("corpus", "link_frames", "block_with_dle", frame(b"\x00\x01\x10\x20\x10\x03\x10"))
    put("corpus", "link_frames", "error_reply", frame(b"\x00\x00\xff\x05"))
    put("corpus", "link_frames", "header_block", frame(b"\x00\x01" + header_data()))
    put("corpus", "link_frames", "ack", b"\x10\x06")
    put("corpus", "link_frames", "bad_crc", frame(b"\x00\x01abc")[:-1] + b"\x00")
    # Frames cut short, and one longer than the receive buffer.
    put("reproducers", "link_frames", "short_frames", b"\x10\x02\x10")
    put("reproducers", "link_frames", "too_long", frame(bytes(range(256)) * 24))


# --- object records ---------------------------------------------------------

def tstr(text):
    data = text.encode("cp1252")
    if len(data) <= 255:
        return bytes([6, len(data)]) + data
    return bytes([0x0C]) + struct.pack("<I", len(data)) + data


def tint(value):
    if -128 <= value <= 127:
        return bytes([2]) + struct.pack("<b", value)
    if -32768 <= value <= 32767:
        return bytes([3]) + struct.pack("<h", value)
    return bytes([4]) + struct.pack("<i", value)


def text_float(value):
    # An 80-bit extended float from a double: exact.
    import math
    if value == 0.0:
        sign = 0x8000 if math.copysign(1.0, value) < 0 else 0
        return bytes([5]) + bytes(8) + struct.pack("<H", sign)
    sign = 0x8000 if value < 0 else 0
    mantissa, exponent = math.frexp(abs(value))  # value = m * 2**e, 0.5 <= m < 1
    m = int(mantissa * (1 << 64))
    return bytes([5]) + struct.pack("<Q", m) + struct.pack("<H", sign | (exponent - 1 + 16383))


def record(name, body, version=1):
    return b"TPF0" + tstr(name) + struct.pack("<H", version) + body


NIL = b"TPF0" + tstr("*NilObject*")


def combo(text, nested=None):
    if nested is None:
        return record("TStringCombo", tstr(text) + b"\x08")
    return record("TStringCombo", tstr(text) + b"\x09" + nested)


def array(item_class, compare, items, capacity=1, delta=1):
    body = tstr(item_class) + tstr(compare) + tint(len(items)) + tint(max(capacity, len(items)))
    body += tint(delta) + b"\x08" + b"".join(items)
    return record("TArray", body)


def program(class_name, prefix, last_mod=0.0):
    body = tstr(prefix) + text_float(last_mod) + text_float(0.0) + text_float(45366.5)
    body += b"".join(text_float(float(i)) for i in range(10))
    body += b"".join(tint(i * 100) for i in range(10))
    return record(class_name, body)


def driver(class_name, programs, reports=()):
    return record(class_name, array("tEcrPrg", "ComparePrgs", list(programs))
                  + array("tEcrRpt", "CompareRpts", list(reports)))


def object_records():
    put("corpus", "object_record", "nil", NIL)
    put("corpus", "object_record", "empty_list",
        record("TUnorderedList", tstr("TStringCombo") + tstr("CompareStringComboNoCase") + tint(0)))
    put("corpus", "object_record", "combos",
        array("TStringCombo", "CompareStringComboNoCase",
              [combo("\u20ac5 \u201cq\u201d"), combo("outer", combo("inner", NIL))], capacity=4, delta=4))
    put("corpus", "object_record", "memory_stream", record("TMemoryStream", tint(5) + b"\x00\x01\x02\x10\xff"))
    put("corpus", "object_record", "kwa2000_driver", driver("tEcrKwa2000", [program("tEcrPrg", "Store5")]))
    # Findings: a program ID that cannot name a table, a date of huge
    # magnitude, and records nested far deeper than any real object.
    put("reproducers", "object_record", "program_id_with_hash",
        driver("tEcrKwa2000", [program("tEcrPrg", "Store#5"), program("tEcrPrg", "Other")]))
    put("reproducers", "object_record", "huge_date", driver("tEcrKwa2000", [program("tEcrPrg", "S", 1e300)]))
    deep = NIL
    for _ in range(300):
        deep = combo("d", deep)
    put("reproducers", "object_record", "deep_nesting", deep)


# --- INI files, registry, engine configuration ------------------------------

def ini_files():
    put("corpus", "ini_file", "settings",
        b"; program settings\r\n[History]\r\nInitRetry=3\r\n  WaitTime = 30 \r\n\r\n[Reports]\r\nZero Skip=1\r\n")
    put("corpus", "ini_file", "quirks",
        b"K=before\n[S\nA='x'\nB=\"y\"\nbroken line\n[s] junk\nA=2\n[T]\nC=a=b")
    put("reproducers", "ini_file", "blank_names_and_mixed_ends", b"[Sec ]\nKey=old\r\n[ Other]\r\nX=1\r")
    # A new entry in one section left the sections below it looking up the
    # wrong header line: the next write into them added a second key.
    put("reproducers", "ini_file", "entry_above_a_later_section", b"[A]\nX=1\n[B]\nKey=old\n")


def registry():
    put("corpus", "registry", "ports",
        b"KwaParlan registry 1\n\n[Software\\KwaParlan\\Ports]\n\"COM3\"=\"/dev/ttyUSB0\"\n"
        b"\"Size\"=int:-5\n\"Data\"=hex:00ff10\n\n[Software\\Borland\\Database Engine]\n"
        b"\"CONFIGFILE01\"=\"C:\\\\Program Files\\\\BDE\\\\IDAPI32.CFG\"\n\nend\n")
    put("corpus", "registry", "escapes",
        b"KwaParlan registry 1\r\n[]\r\n\"a\\\"b\"=\"x\\ny\\t\\u00e9\"\r\n[A\\B\\C]\r\nend")
    put("corpus", "registry", "cut_off", b"KwaParlan registry 1\n[A]\n\"x\"=int:1\n")
    put("reproducers", "registry", "deep_key_line",
        b"KwaParlan registry 1\n[" + b"k\\" * 600 + b"k]\nend\n")


def engine_config():
    put("corpus", "engine_config", "aliases",
        b"[DATABASES\\Qd4_KWA_DATA\\DB INFO]\r\nTYPE=STANDARD\r\n"
        b"PATH=C:\\Program Files\\VANTILL SYSTEMS\\Qd4_KWA_DATA\r\nDEFAULT DRIVER=PARADOX\r\n"
        b"ENABLE BCD=FALSE\r\n\r\n[SYSTEM\\INIT]\r\nLOCAL SHARE=TRUE\r\n")
    put("corpus", "engine_config", "other_driver",
        b"[DATABASES\\Remote\\DB INFO]\nTYPE=INTRBASE\nSERVER NAME=db.gdb\n[DRIVERS\\PARADOX\\TABLE CREATE]\nLEVEL=4\n")
    put("reproducers", "engine_config", "path_with_semicolon",
        b"[DATABASES\\Shop\\DB INFO]\nTYPE=STANDARD\nPATH=C:\\Shop;2\\Data\nDEFAULT DRIVER=PARADOX\n")


# --- work files -------------------------------------------------------------

def stored(payload):
    # A received block as the work file keeps it: the frame with its DLE
    # doubling removed.
    crc = crc16(payload + b"\x03")
    return b"\x10\x02" + payload + b"\x10\x03" + struct.pack("<H", crc)


def work_file(blocks):
    out = struct.pack("<i", len(blocks))
    for b in blocks:
        out += struct.pack("<i", len(b)) + b
    return out


def work_files():
    records = [bcd(n + 1, 2) + bytes((n * 7 + i) % 256 for i in range(33)) for n in range(7)]
    put("corpus", "work_file", "inventory",
        work_file([stored(b"\x01\x01" + header_data()), stored(b"\x00\x07" + b"".join(records))]))
    put("corpus", "work_file", "header_only", work_file([stored(b"\x00\x01" + header_data(b"Z", 3))]))
    put("corpus", "work_file", "bad_length", work_file([stored(b"\x00\x01" + header_data())])[:-3])
    # A header with a stray DLE left in it: one byte too long.
    put("reproducers", "work_file", "header_with_stray_dle",
        work_file([stored(b"\x00\x01" + header_data()[:2] + b"\x10" + header_data()[2:])]))


if __name__ == "__main__":
    link_frames()
    object_records()
    ini_files()
    registry()
    engine_config()
    work_files()

#!/usr/bin/env python3
"""Writes the seed corpora (corpus/<target>/) and the reproducers of past
findings (reproducers/<target>/) of the fuzz targets in this folder.

Run it from anywhere; it writes next to itself. The files are kept in the
repository; run it again only to change them. Besides what it writes, each
corpus holds a few inputs that scripts/fuzz found to reach new code (named
found_<n>, kept as found), and corpus/installer_archive/compressor_made,
an archive that installer_archive_seed writes with the installer's own
compressor (see the README.md beside it).
"""
import base64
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


# --- calendar files -----------------------------------------------------------

def calendar_lines():
    put("corpus", "calendar_lines", "calendar",
        b"4/30/2024\r\n0=Gamma\r\n1=Alpha\r\n3=alpha\tBeta\r\n")
    put("corpus", "calendar_lines", "autosets",
        b"Alpha\tBeta=5/1/2024,12/31/2024,1,3\r\nGamma=5/1/2024,12/31/2024,2,2,0100000\r\n"
        b"Beta=1/1/2024,12/31/2024,3,31\r\nAlpha=5/1/2024,5/31/2024,1,0,0100010\r\nBeta=5/1/2024,5/2/2024,1,1\r\n")
    # Findings: a day number and a date far from today overflowed an int, and
    # a year past 9999 was written in five digits that did not read back.
    put("reproducers", "calendar_lines", "far_dates",
        b"12/31/9999\r\n2147483647=Alpha\r\n-2147483648=Beta\r\nAlpha=1/1/0001,12/31/9999,2,3,1000000\r\n")
    put("reproducers", "calendar_lines", "year_past_9999",
        b"A=5/1/2024,1/1/10000,1,1\r\nB=1/1/2147483647,1/2/2147483647,2,1,1111111\r\n")


# --- schedule records --------------------------------------------------------

FALSE, TRUE = b"\x08", b"\x09"


def sch_event(machine, script, time):
    return record("tSchEvent", tstr(machine) + tstr(script) + text_float(time))


def schedule(sid, events, marker=True, item_class="tSchEvent"):
    body = tstr("VERSION2(9-27-2001)") + tstr(sid) + tstr("C:\\out\\polls.txt") + tint(1) if marker else tstr(sid)
    body += FALSE + TRUE + array(item_class, "CompareSchEvent", events, capacity=max(1, len(events)))
    return record("tSchedule", body + tstr(""))


def schedule_records():
    put("corpus", "schedule_record", "two_events",
        schedule("Night", [sch_event("Store1", "Z1", 23.5 / 24), sch_event("Store2", "X", 0.25)]))
    put("corpus", "schedule_record", "older_layout", schedule("Old", [sch_event("M", "S", 0.5)], marker=False))
    # Findings: an event time a hair below zero read as 1.0 and wrote back as
    # 0; an events array of another class was used as events.
    put("reproducers", "schedule_record", "tiny_negative_time", schedule("T", [sch_event("M", "S", -1e-17)]))
    put("reproducers", "schedule_record", "events_of_another_class",
        schedule("Outer", [schedule("Inner", [])], item_class="tSchedule"))


# --- inventory file ----------------------------------------------------------

def inventory_record(fields):
    rec = bytearray(60)
    rec[0] = 1
    for offset, data in fields:
        rec[offset:offset + len(data)] = data
    return bytes(rec)


def inventory_files():
    put("corpus", "inventory_file", "missing", b"")
    put("corpus", "inventory_file", "fresh", inventory_record([(9, b"\x01")]))
    header = inventory_record([(9, b"\x01"), (10, struct.pack("<HH", 5, 2)), (14, b"\x05Front"),
                               (36, struct.pack("<H", 1)), (42, struct.pack("<I", 2))])
    item = inventory_record([(1, struct.pack("<I", 1)), (10, b"\x04item"), (26, struct.pack("<H", 1)),
                             (28, struct.pack("<qq", 12000, 18500))])
    end = inventory_record([(9, b"\x01"), (38, struct.pack("<I", 0))])
    put("corpus", "inventory_file", "one_poll", header + item + end)
    # Finding: an amount whose added decimal overflowed before the range check
    # (the amount of the first item is taken from bytes 8 to 15).
    put("reproducers", "inventory_file", "amount_overflow",
        inventory_record([(9, b"\x01"), (8, struct.pack("<q", 2**63 // 10 + 1))]))


# --- version manifests -------------------------------------------------------

def version_manifests():
    put("corpus", "version_manifest", "full",
        b"[Version]\r\nFileVersion=4.0.1.2\r\nProductVersion=4.0.1.2\r\nFileOS=0x40004\r\nFileType=1\r\n"
        b"FileSubType=0\r\nTranslation=040904E4,040704E4\r\n\r\n[StringFileInfo\\040904E4]\r\n"
        b"CompanyName=Kwa\r\nProductVersion=4.0 beta\r\n\r\n[StringFileInfo\\040704E4]\r\nCompanyName=Kwa GmbH\r\n")
    put("corpus", "version_manifest", "bare", b"[Version]\nFileVersion=1.0.0.0\n")
    # Findings: a value with a lone CR read but could not be written; a value
    # with blanks or quotes at its ends, and names differing in case, came
    # back changed.
    put("reproducers", "version_manifest", "lone_cr",
        b"[Version]\r\nFileVersion=1.2.3.4\r\n[StringFileInfo\\040904E4]\r\nCompanyName=Kwa\rGmbH\r\n")
    put("reproducers", "version_manifest", "quotes_blanks_and_case",
        b"[Version]\nFileVersion=1.2.3.4\nTranslation= a, ,b\n[StringFileInfo\\A]\nComments=\" x \"\n"
        b"Name='\"q\"'\n[StringFileInfo\\a]\ncomments=second\n")
    # Finding: a translation id with a letter whose upper case is outside
    # Latin-1 read but could not be written.
    put("reproducers", "version_manifest", "translation_outside_a_to_z",
        b"[Version]\nFileVersion=1.2.3.4\nTranslation=04\xb5\n[StringFileInfo\\\xff]\nA=b\n")
    # Finding: a string table without values (a header without "]", followed
    # by another header that ends at a lone CR) read but was not written.
    put("reproducers", "version_manifest", "empty_string_table", base64.b64decode(
        b"W1ZlcnNpb25dDQpGaWxlVmVyc2lvbj0xLjIuMy40DQpbU3RyaW5nRmlsZUluZm9cMDQwOTAyLjMuNA0KW1N0cml5J2FtZT1Ld2ENR21iSA0K"))


# --- installer: archive trailer and remote file list ------------------------

def remote_file_list(records):
    out = struct.pack("<i", len(records))
    for size, date, name, version in records:
        out += struct.pack("<id", size, date) + name.ljust(40, b"\0")[:40] + version.ljust(20, b"\0")[:20]
    return out


def self_extract_trailer(setup_start, setup_end, files_start, files_end):
    return (bytes([14]) + b"SELFEXTRACTING" + b"\0"
            + struct.pack("<iiii", setup_start, setup_end, files_start, files_end) + bytes(24))


def installer_archive():
    put("corpus", "installer_archive", "file_list",
        remote_file_list([(1234, 45000.5, b"KwaParlan", b"4.0.1.2"), (0, 0.0, b"readme", b"")]))
    put("corpus", "installer_archive", "self_extractor",
        b"MZ" + bytes(range(100)) + self_extract_trailer(2, 50, 51, 101))
    # Finding: a record whose name or version fills its field to the last
    # byte read one character more than a record can hold.
    put("reproducers", "installer_archive", "full_name_field",
        remote_file_list([(1, 1.0, b"N" * 40, b"V" * 20)]))
    # Finding: a name with a byte the code page leaves undefined (0x9D) was
    # written back as "?".
    put("reproducers", "installer_archive", "undefined_code_page_byte", base64.b64decode(
        b"AQAAAAEAAAAAAAAAAADwP05OTk6TTk5OTk5OTp2dnZ2dTk5OTk5OTk5OTk5OTk5OTk5OTk5OsqxOTk5OTk5WVlZWVlZWVhUVFRUVFRUV"
        b"FRUVFRUVFRUVFRUVFRUVFRUVFRUVFRVWVlZWVlZWVlYAAABOAAAAAAAAAAAAAAAAADEAAFZWVlZWVgAAAAAAAAAAAFZWVg=="))


# --- text backups ------------------------------------------------------------

def backup_restore():
    put("corpus", "backup_restore", "rows",
        b"1,Cola,7,2.125,18.5,True,,,,0,0\r\n2,\"Say \"\"hi\"\", there\",-3,-0.5,-2.25,False,,,,0,0\r\n")
    put("corpus", "backup_restore", "memo_and_blob", b"3,Memo,,,,,,,,4,2\r\n\0noteXY")
    put("corpus", "backup_restore", "duplicate_key", b"7,again,,,,,,,,0,0\r\n8,new,,,,,,,,0,0\r\n")
    # Files that start with the bytes of the marks of UTF-16 texts: a
    # backup's first value, an import's first piece before its header.
    put("corpus", "backup_restore", "mark_bytes_first", b"\xff\xfeTea,2,,,,,,,,,\r\n8,Cola\r\n")
    put("corpus", "backup_restore", "mark_bytes_import", b"\xfe\xff,\"Number\",\"Name\"\r\nx,9,\xff\xfe\r\n")
    # A bad line after a good one: nothing of the file may stay.
    put("reproducers", "backup_restore", "bad_line_after_a_good_one",
        b"8,new,,,,,,,,0,0\r\nnot a number,x,,,,,,,,0,0\r\n9,memo,,,,,,,,99,0\r\n\0short")


# --- items attached to the program -------------------------------------------

JRT_START, JRT_END = 0x6A4A61A3, 0x8CF9BF0D


def jrt_check(data):
    r = 0
    for b in data:
        r = (3 * r + b) & 0xFFFFFFFF
    return r


def jrt_frame(buf):
    buf[0:4] = struct.pack("<I", JRT_START)
    buf[-4:] = struct.pack("<I", JRT_END)
    buf[-8:-4] = struct.pack("<I", jrt_check(buf[:-8]))
    return bytes(buf)


def jrt_short(buf, offset, text):
    buf[offset] = len(text)
    buf[offset + 1:offset + 1 + len(text)] = text


def jrt_session(file, session, items):
    import zlib
    first = len(file)
    total = 0
    for name, data in items:
        packed = zlib.compress(data, 6)
        header = bytearray(544)
        jrt_short(header, 4, name)
        jrt_short(header, 260, b"C:\\Program Files\\Somewhere")
        header[516:536] = struct.pack("<IIIII", len(data), len(packed), 0xBAA22000, 0x01BF544F, 2)
        file += jrt_frame(header) + packed
        total += len(data)
    trailer = bytearray(278)
    trailer[62:66] = struct.pack("<I", first)
    trailer[70:74] = struct.pack("<I", len(items))
    trailer[78:82] = struct.pack("<I", total)
    jrt_short(trailer, 146, session)
    return file + jrt_frame(trailer)


def attached_items():
    program = b"MZ the program itself"
    put("corpus", "attached_items", "pre_release",
        jrt_session(program, b"PreReleaseData", [(b"notes.txt", b"PRERELEASE\r\nbuild 7\r\n")]))
    put("corpus", "attached_items", "two_sessions",
        jrt_session(jrt_session(program, b"PreReleaseData", [(b"a.bin", b"a" * 5000), (b"b.txt", b"bee")]),
                    b"Extras", [(b"c.txt", b"sea")]))
    put("reproducers", "attached_items", "item_name_is_a_path",
        jrt_session(program, b"PreReleaseData", [(b"..\\..\\evil.txt", b"x"), (b"/tmp/evil", b"y")]))


# --- DDE macros --------------------------------------------------------------

def dde_macros():
    put("corpus", "dde_macros", "machine_list", b"MachineList\t\tmachines.txt")
    put("corpus", "dde_macros", "poll", b"Poll\tStore1\tpoll.txt\t12\t1\r\nsecond line")
    put("corpus", "dde_macros", "items", b"Items\tStore1\tC:\\Answers\\items.txt\t3")
    put("reproducers", "dde_macros", "answer_outside_the_folder",
        b"MachineList\tx\t..\\outside.txt\r\nMachineList\tx\tC:\\outside.txt")


if __name__ == "__main__":
    link_frames()
    object_records()
    ini_files()
    registry()
    engine_config()
    work_files()
    calendar_lines()
    schedule_records()
    inventory_files()
    version_manifests()
    installer_archive()
    backup_restore()
    attached_items()
    dde_macros()

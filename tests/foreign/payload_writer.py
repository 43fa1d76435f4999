"""A writer of installer payload archives that shares no code with the project's own tools.

Written from the format's description alone, so that the real installer can be tried on
archives that neither mkinst nor any other code of ours produced: a 40-byte header per
entry (a name of at most 30 characters with its kind prefix, NUL, zeros up to byte 30 and
">" in byte 31; DOS time and date; a 32-bit size), "$" for a directory, "*" for a file kept
byte for byte, no prefix for a file in the PKWARE implode format. Implode streams come from
StormLib's pklib encoder (libstorm), called through ctypes.

The DOS program in front is taken as it is and padded with zeros to byte 65536, where the
payload begins; nothing is written into the filler, so an installer from here carries no
record beyond the payload.
"""

import ctypes
import ctypes.util
import struct

PAYLOAD_OFFSET = 65536
HEADER_BYTES = 40
NAME_BYTES = 32
NAME_MAX = 30  # kind prefix included; the NUL must fit before byte 31

STORED, IMPLODED, DIRECTORY = "*", "", "$"

BINARY, ASCII = 0, 1  # StormLib's names for plain and Huffman-coded literals


def dos_stamp(year, month, day, hour=0, minute=0, second=0):
    """(time, date) words as DOS keeps them in a directory entry."""
    time = hour << 11 | minute << 5 | second // 2
    date = (year - 1980) << 9 | month << 5 | day
    return time, date


def header(name, size, stamp=(0, 0x21), raw_name=None):
    """One header. raw_name gives the 32 name bytes as they stand, rules or not."""
    if raw_name is None:
        encoded = name.encode("cp437")
        if len(encoded) > NAME_MAX:
            raise ValueError("name longer than %d characters: %s" % (NAME_MAX, name))
        raw_name = encoded + bytes(NAME_BYTES - 1 - len(encoded)) + b">"
    if len(raw_name) != NAME_BYTES:
        raise ValueError("a name field has 32 bytes")
    return raw_name + struct.pack("<HHI", stamp[0], stamp[1], size)


class _Storm:
    """StormLib's implode, which the library exports without a header declaring it."""

    READ = ctypes.CFUNCTYPE(ctypes.c_uint, ctypes.POINTER(ctypes.c_char),
                            ctypes.POINTER(ctypes.c_uint), ctypes.c_void_p)
    WRITE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_char),
                             ctypes.POINTER(ctypes.c_uint), ctypes.c_void_p)
    WORK_BYTES = 65536  # more than the library's compression record needs

    def __init__(self):
        path = ctypes.util.find_library("storm") or "libstorm.so.9"
        self.lib = ctypes.CDLL(path)
        self.lib.implode.restype = ctypes.c_uint
        self.lib.implode.argtypes = [self.READ, self.WRITE, ctypes.c_char_p, ctypes.c_void_p,
                                     ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
        self.lib.explode.restype = ctypes.c_uint
        self.lib.explode.argtypes = [self.READ, self.WRITE, ctypes.c_char_p, ctypes.c_void_p]

    @staticmethod
    def _pipe(data):
        at = [0]
        out = bytearray()

        def read(buffer, size, _param):
            n = min(size[0], len(data) - at[0])
            ctypes.memmove(buffer, data[at[0]:at[0] + n], n)
            at[0] += n
            return n

        def write(buffer, size, _param):
            out.extend(ctypes.string_at(buffer, size[0]))

        return read, write, out

    def explode(self, stream):
        read, write, out = self._pipe(stream)
        work = ctypes.create_string_buffer(self.WORK_BYTES)
        status = self.lib.explode(self.READ(read), self.WRITE(write), work, None)
        return status, bytes(out)

    def implode(self, data, literals, dictionary):
        read, write, out = self._pipe(data)
        work = ctypes.create_string_buffer(self.WORK_BYTES)
        kind = ctypes.c_uint(literals)
        dsize = ctypes.c_uint(dictionary)
        status = self.lib.implode(self.READ(read), self.WRITE(write), work, None,
                                  ctypes.byref(kind), ctypes.byref(dsize))
        if status != 0:
            raise RuntimeError("StormLib's implode failed with %d" % status)
        return bytes(out)


_storm = None


def _library():
    global _storm
    if _storm is None:
        _storm = _Storm()
    return _storm


def implode(data, literals=BINARY, dictionary=2048):
    """One implode stream of data, as StormLib writes it."""
    return _library().implode(bytes(data), literals, dictionary)


def explode(stream):
    """StormLib's decoding of one stream: (status, 0 when valid; the bytes it gave)."""
    return _library().explode(bytes(stream))


class Entry:
    """One entry: name as stored (kind prefix included), the data behind the header, and
    the size field, which a damaged archive may give apart from the data."""

    def __init__(self, name, data=b"", stamp=(0, 0x21), size=None, raw_name=None):
        self.name = name
        self.data = bytes(data)
        self.stamp = stamp
        self.size = len(self.data) if size is None else size
        self.raw_name = raw_name

    def bytes(self):
        return header(self.name, self.size, self.stamp, self.raw_name) + self.data


def directory(path, stamp=(0, 0x21)):
    return Entry(DIRECTORY + path, b"", stamp)


def stored(path, content, stamp=(0, 0x21)):
    return Entry(STORED + path, content, stamp)


def imploded(path, content, stamp=(0, 0x21), literals=BINARY, dictionary=2048):
    return Entry(path, implode(content, literals, dictionary), stamp)


def program_image(exe):
    """The DOS program of an installer: its MZ header's size fields say where it ends,
    which drops whatever a builder put into the filler behind it."""
    if exe[:2] != b"MZ":
        raise ValueError("not a DOS program")
    last_page, pages = struct.unpack_from("<HH", exe, 2)
    length = pages * 512 - (512 - last_page if last_page else 0)
    if length > PAYLOAD_OFFSET or length > len(exe):
        raise ValueError("the program does not end before the payload")
    return exe[:length]


def installer(program, entries, tail=b""):
    """The installer's file: the program, zeros to byte 65536, the entries, then tail."""
    image = program_image(program)
    body = b"".join(e.bytes() if isinstance(e, Entry) else bytes(e) for e in entries)
    return image + bytes(PAYLOAD_OFFSET - len(image)) + body + tail


def walk(payload):
    """The entries of a payload as a reader of the format sees them: (offset, name, size)."""
    at, found = 0, []
    while len(payload) - at >= HEADER_BYTES:
        name = payload[at:at + NAME_BYTES].split(b"\0", 1)[0].decode("cp437")
        size = struct.unpack_from("<I", payload, at + 36)[0]
        found.append((at, name, size))
        at += HEADER_BYTES + (0 if name.startswith(DIRECTORY) else size)
    return found

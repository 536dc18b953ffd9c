#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/<target>/.

The seeds are small, well-formed instances of each input: the sample
department file "dtos.f" as the export tests' fixtures hold it (CSV, XML and
their field-structure files), a header with 25 fields, "plu.f" and "ticket.f"
records, settings files, and an empty input. Run it again after changing
the seeds' shape; libFuzzer mutates from them.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
EXPORT_FIXTURES = os.path.join(ROOT, "tests", "data", "export")

MAGIC = 0x19730302
INTEGER, STRING, DOUBLE, BOOL, BINARY = range(5)


def header(fields, count):
    image = struct.pack("<IIH", MAGIC, count, len(fields))
    for name, kind, size in fields:
        image += struct.pack("<16sBH", name.encode("cp850"), kind, size)
    image += b"\0" * (485 - len(image))
    return image + b"\0" * 27


def data_file(fields, records, length=None):
    """A data file with `records` (byte strings) placed as the format says."""
    length = length or sum(size for _, _, size in fields)
    per_block = 512 // length
    body = bytearray()
    for n, record in enumerate(records):
        assert len(record) == length
        if n and n % per_block == 0:
            body += b"\0" * (512 - per_block * length)
        body += record
    return header(fields, len(records)) + bytes(body)


DTOS = [("Numero", INTEGER, 2), ("Descripcion", STRING, 24), ("EsEnvase", BOOL, 1),
        ("IVA", INTEGER, 1), ("ImpuestoInterno", DOUBLE, 8)]


def dtos_record(number, text, bottle, vat, tax):
    return struct.pack("<H24sBBd", number, text.encode("cp850"), bottle, vat, tax)


DTOS_F = data_file(DTOS, [dtos_record(1, "Bebidas, fr\u00edas", 0, 1, 0.0),
                          dtos_record(2, 'Pan "casero"', 1, 2, 1.5)])

# 25 fields of every type, 2 rows.
WIDE = []
for i in range(25):
    kind = i % 5
    size = {INTEGER: 4, STRING: 12, DOUBLE: 8, BOOL: 1, BINARY: 3}[kind]
    WIDE.append(("Campo%d" % i, kind, size))
WIDE_LENGTH = sum(size for _, _, size in WIDE)


def wide_record(seed):
    out = b""
    for i, (_, kind, size) in enumerate(WIDE):
        if kind == INTEGER:
            out += struct.pack("<i", (seed * 1000 + i) * (-1) ** i)
        elif kind == STRING:
            out += ("t%d-%d" % (seed, i)).encode().ljust(size, b"\0")[:size]
        elif kind == DOUBLE:
            out += struct.pack("<d", seed + i / 4)
        elif kind == BOOL:
            out += bytes([(seed + i) & 1])
        else:
            out += bytes([seed, i, 0xFF])[:size]
    return out


WIDE_F = data_file(WIDE, [wide_record(1), wide_record(2)])

PLU_FIELDS = [("Codigo", BINARY, 5), ("Descripcion", STRING, 24), ("Departamento", INTEGER, 2),
              ("Flags", INTEGER, 4), ("Precio", DOUBLE, 8), ("IVA", INTEGER, 1),
              ("IVA_FacturaA", INTEGER, 1), ("ImpInterno", DOUBLE, 8)]


def plu_record(code, text, price):
    return (code.to_bytes(5, "little") + text.encode("cp850").ljust(24, b"\0")
            + struct.pack("<HIdBBd", 1, 0, price, 1, 0, 0.0))


# Out of key order on purpose, with a duplicate key, over two blocks.
PLU_F = data_file(PLU_FIELDS, [plu_record(c, "Art %d" % c, c / 100)
                               for c in (7790001, 12, 12, 99999999, 5, 40, 1, 2, 3, 4, 1099511627775)])

TICKET_FIELDS = [("Numero", INTEGER, 4), ("Tipo", INTEGER, 1), ("Monto", DOUBLE, 8),
                 ("Anulado", BOOL, 1), ("Blob", BINARY, 112)]


def ticket_record(number, amount):
    # 136 bytes: Numero, Tipo, 3 bytes of padding, Monto, Anulado, Blob, 7 of padding.
    return (struct.pack("<IB3xdB", number, 1, amount, 0) + bytes(range(112)) + b"\0" * 7)


TICKET_F = data_file(TICKET_FIELDS, [ticket_record(n, n * 1.25) for n in (3, 1, 2, 5)], length=136)

HOST_A = (b"; host settings\r\n[Communications]\r\nDriver=Serial1\r\nNode=32\r\n\r\n"
          b"[Serial1]\r\nBaud=115200\r\nDataBits=8\r\nParity=N\r\nStopBits=1\r\nRS485=Y\r\n")


def fixture(name):
    """A file of the export tests' fixtures: the sample department file exported."""
    with open(os.path.join(EXPORT_FIXTURES, name), "rb") as f:
        return f.read()


def wide_structure_csv():
    return "".join("%s,%d,%d\r\n" % field for field in WIDE).encode()


def wide_structure_xml():
    body = "".join("\t<Campo%d>\n\t\t<Nombre>%s</Nombre>\n\t\t<Tipo>%s</Tipo>\n\t\t<Bytes>%d</Bytes>\n\t</Campo%d>\n"
                   % (i, name, ["Integer", "String", "Double", "Bool", "Binary"][kind], size, i)
                   for i, (name, kind, size) in enumerate(WIDE))
    return ('<?xml version="1.0" encoding="ISO-8859-1"?>\n<wide.f>\n%s</wide.f>\n' % body).encode()


SEEDS = {
    "fuzz_field_access": {
        "dtos.f": DTOS_F,
        "wide25.f": WIDE_F,
        "plu.f": PLU_F,
        "ticket.f": TICKET_F,
        "header_only.f": header(DTOS, 0)[:485],
        "count_too_high.f": header(DTOS, 7)[:512] + DTOS_F[512:],
        "empty": b"",
    },
    # First byte: even "plu.f", odd "ticket.f".
    "fuzz_record_store": {
        "plu.f": b"\0" + PLU_F,
        "plu_cut.f": b"\0" + PLU_F[:512 + 53 * 3 + 20],
        "plu_count_too_high.f": b"\0" + header(PLU_FIELDS, 40) + PLU_F[512:],
        "ticket.f": b"\1" + TICKET_F,
        "ticket_header_only.f": b"\1" + header(TICKET_FIELDS, 0)[:485],
        "empty": b"",
    },
    # First byte: even in memory, odd from a file.
    "fuzz_xml_reader": {
        "dtos.xml": b"\0" + fixture("dtos.xml"),
        "dtos_file.xml": b"\1" + fixture("dtos.xml"),
        "dtos_campos.xml": b"\0" + fixture("dtos_campos.xml"),
        "wide_campos.xml": b"\1" + wide_structure_xml(),
        "empty": b"",
    },
    # First byte: mode (value % 3) and flags (4 ANSI, 8 titles); structure and
    # input split at the first NUL.
    "fuzz_import": {
        "csv_parser": b"\0" + fixture("dtos.csv"),
        "csv": b"\1" + fixture("dtos_campos.csv") + b"\0" + fixture("dtos.csv"),
        "csv_titles": bytes([1 + 12]) + fixture("dtos_campos.csv") + b"\0" + fixture("dtos_titles.csv"),
        "csv_wide": b"\1" + wide_structure_csv() + b"\0" + b"1,a,0.5,Yes,01 02 03\r\n",
        "xml": b"\2" + fixture("dtos_campos.xml") + b"\0" + fixture("dtos.xml"),
        "xml_wide": b"\2" + wide_structure_xml() + b"\0" + b"<w><Rec0><Campo1>x</Campo1></Rec0><Rec1/></w>",
        "empty": b"",
    },
    "fuzz_config": {
        "host.a": HOST_A,
        "odd.a": b"x=1\n[ A ]\n k = v = w \n=\n;c=d\n[B]\nk==v\r\n[]\n[C\nk=1\n",
        "empty": b"",
    },
    "fuzz_conversions": {
        "plu": b"\0" + b"1099511627775" + b"\0" * 8,
        "date": b"\1" + struct.pack("<IIIII", 0x05012006, 2006, 2, 29, 40),
        "decimal": b"\2" + struct.pack("<dI", 12.125, 2) + b"\1" * 8,
        "field": b"\3" + b"\4\5" + b"00 00 00 30 39",
        "empty": b"",
    },
    # Node byte, cut byte, then line traffic: a status poll and an end of
    # transmission, noise, a frame with escaped bytes and a broken one.
    "fuzz_link_frames": {
        "poll": b"\0\x10" + bytes.fromhex("02002001000000531b02031b0200"),
        "end": b"\1\3" + bytes.fromhex("0205201b030000004503000000"),
        "mixed": b"\0\0" + b"noise" + bytes.fromhex("02052001000000411b1b1b0203" "1b1b00")
        + bytes.fromhex("0209") + bytes.fromhex("0201200100000041420342 00".replace(" ", "")),
        "empty": b"",
    },
    # Command byte, node-count byte, record-length byte, then one answer per
    # node behind its length byte.
    "fuzz_link_answers": {
        "read_plu": b"\0\0\x0b" + b"\x0d" + b"\x0b" + b"R" * 11 + b"\x0b" * 0,
        "status": b"\3\2\x0b" + b"\1\0" + b"\1\x14" + b"\1\0",
        "version": b"\x0a\1\0" + b"\2\1\4" + b"\1\2",
        "z_report": b"\x0c\0\0" + bytes([72]) + bytes(range(72)),
        "init_data": b"\x10\0\0" + bytes([120]) + b"A" * 120,
        "full": b"\x01\0\xff" + b"\xff" + b"x" * 32,
        "empty": b"",
    },
    # The arguments after the program name, separated by NUL bytes.
    "fuzz_net_command_line": {
        "transmit": b"-t\0-f\0-v\0-e\0errores.txt\0-a\0log.txt\0001_4\0plu.f\0dtos.f",
        "receive": b"-r\0-u\0-l\0005\0-b\0009600\0-d\00020\0003\0plu.f",
        "usage": b"-x\0-t\0-r",
        "numbers": b"-tf\0-l99\0-b-1\0-d\0 +7\0001,2,4_9\0a.f",
        "empty": b"",
    },
}


def main():
    for target, files in SEEDS.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, content in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)


if __name__ == "__main__":
    main()

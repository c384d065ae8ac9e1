#!/usr/bin/env python3
"""An encoder of the second-generation device description, written from the format alone.

  bb2_descriptor.py make OUTDIR
      writes the chunks of a described device (chunk_N.bin, blob.bin), the JSON that
      `qv-zqapi describe` must print for it (expected.json), and hostile variants, one folder per
      case under OUTDIR/hostile with the chunk files it replaces and the result it must give
      (hostile.json: {case: {"chunks": {id: file}, "blob": file or null, "result": name}}).
  bb2_descriptor.py check EXPECTED ACTUAL
      compares two JSON documents; prints the first difference and exits 1 when they differ.

Integers are big-endian: one byte 0x00-0x7F (7-bit two's complement), 10xxxxxx + 1 byte (14
bits), 110xxxxx + 2 (21), 1110xxxx + 3 (28), 11110xxx + 4 (35), 0xF8 + 8 bytes (64), and 0xFF
for an absent value (0). Every integer here is written in a form picked at random among those
that can hold it, so the reader meets long forms, the 64-bit form and 0xFF alike.
"""
import json
import os
import random
import sys

RNG = random.Random(67)


def int_forms(v):
    forms = []
    for n in range(1, 6):
        bits = 7 * n
        if -(1 << (bits - 1)) <= v < (1 << (bits - 1)):
            u = v & ((1 << bits) - 1)
            raw = u.to_bytes(n, "big")
            prefix = [0x00, 0x80, 0xC0, 0xE0, 0xF0][n - 1]
            forms.append(bytes([raw[0] | prefix]) + raw[1:])
    forms.append(b"\xF8" + (v & (2**64 - 1)).to_bytes(8, "big"))
    if v == 0:
        forms.append(b"\xFF")
    return forms


def I(v, form=None):
    forms = int_forms(v)
    return forms[0] if form == "short" else RNG.choice(forms)


def T(s):
    b = s.encode("latin-1") if isinstance(s, str) else s
    assert b"\0" not in b
    return b + b"\0"


def record(tag, body, tail=b""):
    body = body + tail
    return bytes([tag]) + I(len(body)) + body


def table(tag, bodies):
    out = I(len(bodies))
    for b in bodies:
        # Some records carry bytes a reader of this format does not know yet.
        out += record(tag, b, bytes(RNG.randrange(256) for _ in range(RNG.choice([0, 0, 1, 5]))))
    return out


def text_json(s):
    return s


# ---- the device ----

SCOPE_WIRE = {3: 0, 0: 1, 1: 2, 2: 3}  # kept scope -> byte
UNIT_WIRE = {2: 0, 0: 1, 1: 2, 3: 3, 4: 4}
MEMBER_WIRE = {0: 0, 1: 1, 3: 2, 2: 3}


def make_device():
    info = {
        "number1": 2179, "number2": 4, "number3": -1, "version": [6, 5, 0],
        "number4": 123456789, "text1": "ZQ-2179 \u00e9", "text2": "2179000007", "text3": "",
        "textList1": ["alpha", "", "\u00ff\u0001quoted\"\\"],
        "number5": -70000, "flagA": False, "optText1": "first", "flagB": False, "optText2": "second",
        "textList2": ["x", "y"],
        "history": [
            {"number": 1, "date": "2021-03-04 05:06", "year": 2021, "month": 3, "day": 4, "hour": 5, "minute": 6,
             "notes": [{"kind": 0, "text1": "made", "text2": ""}, {"kind": 2, "text1": "a", "text2": "b"}]},
            {"number": 2, "date": "2024/12/31T23.59:00Z", "year": 2024, "month": 12, "day": 31, "hour": 23,
             "minute": 59, "notes": []},
        ],
    }
    c0 = b"".join(I(v) for v in [info["number1"], info["number2"], info["number3"]] + info["version"])
    c1 = I(info["number4"]) + T(info["text1"]) + T(info["text2"]) + T(info["text3"]) + I(len(info["textList1"])) + \
        b"".join(T(t) for t in info["textList1"])
    c2 = I(info["number5"]) + b"\x00" + T(info["optText1"]) + b"\x00" + T(info["optText2"]) + \
        I(len(info["textList2"])) + b"".join(T(t) for t in info["textList2"])
    c3 = I(len(info["history"]))
    for h in info["history"]:
        c3 += I(h["number"]) + T(h["date"]) + I(len(h["notes"]))
        for n in h["notes"]:
            c3 += bytes([n["kind"]]) + T(n["text1"]) + T(n["text2"])

    # Register sets and named values.
    fields = [  # set, name, access kind (wire nibble), mode, flag, kind, unit, value set
        (1, "Control.BlockEnable", 1, 0, True, 0, 2, 10),
        (1, "Control.OperationalMode", 4, 1, False, 2, 0, 11),  # nibble 4 reads as access kind 2
        (1, "BlockId.Version", 0, 0, False, 1, 4, -1),
        (2, "Control.Invert", 3, 0, False, 0, 3, -1),
    ]
    values = [(10, "", "DISABLED", 0), (10, "", "ENABLED", 1), (11, "idle", "IDLE", 0), (11, "", "STANDBY", 1),
              (11, "", "RUN", 4294967295)]
    ports = [
        {"functions": [("IqDemodRx", ["RxData", "IqBurstFifo"], [(2, 7)])],
         "blocks": [("RxData", 0, 1, ("a", "", "c")), ("IqBurstFifo", 3, 1, ("", "", "")), ("IqInvert", 4, 2, ("", "", ""))],
         "streams": [("Rx", 0)],
         "traits": [("RX_IQ", "flag", None), ("RX_BANDWIDTH", "value", 8000000),
                    ("RX_SAMPLRATE", "ranges", [[9140000, 9150000]]),
                    ("RX_RFFREQ", "ranges", [[47000000, 300000000], [300000000, 880000000]])],
         # Worked out by hand: RX_IQ with the 8 MHz profile (profiles 3, 7 and 8), VHF and UHF.
         "caps": ["RX_ADV", "RX_ADV_BASIC", "RX_ADV_T2", "VHF", "UHF", "INPUT", "TRPMODE", "TS", "DEMOD",
                  "RX_DVBC2", "RX_DVBT", "RX_DVBT2", "RX_IQ", "RX_T2MI"]},
        {"functions": [("AsiRx", ["RxData"], [])],
         "blocks": [("RxData", 0, 2, ("", "", ""))],
         "streams": [],
         "traits": [("RX_ASI", "flag", None), ("RX_L3MODE", "value", 1), ("RX_SDSDI", "flag", None)],
         "caps": ["INPUT", "MATRIX2", "ASI", "SDI", "525I59_94", "625I50"]},
        {"functions": [], "blocks": [], "streams": [],
         "traits": [("TX_ASI", "flag", None), ("RX_DVBS2", "flag", None), ("RX_RFFREQ", "ranges", [[950000000, 2150000000]])],
         "caps": ["LBAND", "INPUT", "OUTPUT", "TS", "ASI", "DEMOD", "RX_DVBS2"]},
    ]
    properties = [("Device.NumPorts", 1, 0, "int", len(ports)), ("Device.Bus", 1, 0, "text", "PCIE"),
                  ("Device.VendorId", 1, 0, "int", 0x1A0E), ("Vpd.RoStart", 0, 3, "int", -(2**40)),
                  ("Device.Architecture", 2, 1, "text", "Bb2 \u00b5")]

    t16, t20, t24, t26, t28, t36, t40 = [], [], [], [], [], [], []
    block_pos = {}
    for p, port in enumerate(ports, start=1):
        for role, number, rset, texts in port["blocks"]:
            block_pos[(p, role)] = len(t16)
            t16.append(I(p) + T(role) + I(number) + I(rset) + b"".join(T(t) for t in texts))
        for name, kind in port["streams"]:
            t24.append(I(p) + T(name) + bytes([kind]))
        for name, kind, v in port["traits"]:
            body = I(p) + T(name) + bytes([{"flag": 0, "value": 1, "ranges": 2}[kind]])
            if kind == "value":
                body += I(v)
            elif kind == "ranges":
                body += I(len(v)) + b"".join(I(lo) + I(hi) for lo, hi in v)
            t36.append(body)
    for p, port in enumerate(ports, start=1):
        for name, roles, others in port["functions"]:
            f = len(t26)
            t26.append(I(p) + T(name))
            for role in roles:
                t28.append(I(f) + bytes([MEMBER_WIRE[0]]) + I(block_pos[(p, role)]))
            for kind, member in others:
                t28.append(I(f) + bytes([MEMBER_WIRE[kind]]) + I(member))
    for rset, name, nibble, mode, flag, kind, unit, vset in fields:
        t20.append(I(rset) + T(name) + bytes([(nibble << 4) | (mode << 1) | int(flag)]) + I(0) + T("") + T("") +
                   I(0) + T("") + I(0) + bytes([(kind << 4) | UNIT_WIRE[unit]]) + T("") + I(vset))
    for vset, text1, name, v in values:
        t40.append(I(vset) + T(text1) + T(name) + I(v))
    t30 = []
    for name, scope, index, kind, v in properties:
        t30.append(T(name) + bytes([SCOPE_WIRE[scope]]) + I(index) +
                   (b"\x00" + I(v) if kind == "int" else b"\x01" + T(v)))
    t18 = [T("k1") + T("") + T("z")]
    t22 = [I(1) + T("d22") + b"\x01" + I(5) + I(-5)]
    t34 = [I(1) + T("d34") + b"\x00" + I(1) + I(2) + I(3) + T("t")]
    t38 = [I(2) + T("d38")]

    chunks = {0: c0, 1: c1, 2: c2, 3: c3, 16: table(17, t16), 18: table(19, t18), 20: table(21, t20),
              22: table(23, t22), 24: table(25, t24), 26: table(27, t26), 28: table(29, t28), 30: table(31, t30),
              34: table(35, t34), 36: table(37, t36), 38: table(39, t38), 40: table(41, t40),
              48: I(0)}

    # What describe must show.
    access = {0: 0, 1: 1, 2: 2, 3: 3, 4: 2}

    def fields_of(rset):
        out = []
        for s, name, nibble, mode, flag, kind, unit, vset in fields:
            if s != rset:
                continue
            vals = [{"name": n, "text1": t1, "value": v} for vs, t1, n, v in values if vs == vset and vset != -1]
            out.append({"name": name, "accessKind": access[nibble], "mode": mode, "flag": flag, "kind": kind,
                        "unit": unit, "valueSet": vset, "values": vals})
        return out

    def info_json(i):
        return {k: i[k] for k in ["number1", "number2", "number3", "version", "number4", "text1", "text2", "text3",
                                  "textList1", "number5", "flagA", "optText1", "flagB", "optText2", "textList2"]} | {
            "history": [{k: h[k] for k in ["number", "year", "month", "day", "hour", "minute", "notes"]}
                        for h in info["history"]]}

    expected = {
        "serial": 2179000007, "type": 2179,
        "info": info_json(info), "listed": info_json(info),
        "properties": [{"name": n, "scope": s, "index": ix, "type": k, "value": v} for n, s, ix, k, v in properties],
        "ports": [],
    }
    for p, port in enumerate(ports, start=1):
        expected["ports"].append({
            "port": p,
            "functions": [{"name": n, "blocks": roles, "members": [{"kind": k, "member": m} for k, m in others]}
                          for n, roles, others in port["functions"]],
            "blocks": [{"role": r, "number": num, "registerSet": rs, "texts": list(tx), "fields": fields_of(rs)}
                       for r, num, rs, tx in port["blocks"]],
            "streams": [{"name": n, "kind": k} for n, k in port["streams"]],
            "traits": [{"name": n, "kind": k} | ({"value": v} if k == "value" else {"ranges": v} if k == "ranges" else {})
                       for n, k, v in port["traits"]],
            "caps": port["caps"],
        })
    blob = b"\x01\x02\x03\x04" + b"".join(bytes([i]) + I(len(chunks[i])) + chunks[i] for i in [2, 0, 3, 1])
    return chunks, blob, expected


def hostile_cases(chunks):
    """Chunks made to hurt, each with the result the attach must give."""
    one_function = record(27, I(1) + T("AsiRx"))
    c0 = lambda ver: b"".join(I(v, "short") for v in [1, 2, 3] + ver)
    cases = {
        # A count of 2^31-1 in five bytes, then one record.
        "huge_count": ({26: b"\xF0\x7F\xFF\xFF\xFF" + one_function}, None, "ZQAPI_E_INVALID_FORMAT"),
        "history_huge_count": ({3: b"\xF0\x7F\xFF\xFF\xFF" + b"\x00" * 40}, None, "ZQAPI_E_INVALID_FORMAT"),
        "body_past_end": ({26: I(1) + b"\x1B" + I(200) + I(1) + T("AsiRx")}, None, "ZQAPI_E_INVALID_FORMAT"),
        "fields_past_body": ({26: I(1) + b"\x1B" + I(2) + I(1) + T("AsiRx")}, None, "ZQAPI_E_INVALID_FORMAT"),
        "no_nul": ({26: I(1) + b"\x1B" + I(4) + I(1) + b"Asi"}, None, "ZQAPI_E_INVALID_FORMAT"),
        "int_f9": ({16: b"\xF9" + b"\x00" * 8}, None, "ZQAPI_E_INVALID_FORMAT"),
        "int_fe_in_record": ({26: I(1) + record(27, b"\xFE" + T("AsiRx"))}, None, "ZQAPI_E_INVALID_FORMAT"),
        "wrong_tag": ({36: I(1) + record(27, I(1) + T("RX_ASI") + b"\x00")}, None, "ZQAPI_E_INVALID_FORMAT"),
        "trait_kind_3": ({36: I(1) + record(37, I(1) + T("RX_ASI") + b"\x03")}, None, "ZQAPI_E_INVALID_FORMAT"),
        "ranges_huge_count": ({36: I(1) + record(37, I(1) + T("RX_RFFREQ") + b"\x02" + b"\xF0\x7F\xFF\xFF\xFF")},
                              None, "ZQAPI_E_INVALID_FORMAT"),
        "int32_overflow": ({26: I(1) + record(27, b"\xF8" + (2**31).to_bytes(8, "big") + T("AsiRx"))}, None,
                           "ZQAPI_E_INVALID_FORMAT"),
        "duplicate_functions": ({26: I(2) + one_function + one_function}, None, "ZQAPI_E_CONFIG"),
        "duplicate_traits": ({36: I(2) + record(37, I(1) + T("RX_ASI") + b"\x00") * 2}, None, "ZQAPI_E_CONFIG"),
        "version_6_5_1": ({0: c0([6, 5, 1])}, None, "ZQAPI_E_FIRMW_INCOMP"),
        "version_7_0_0": ({0: c0([7, 0, 0])}, None, "ZQAPI_E_FIRMW_INCOMP"),
        "version_6_4_99": ({0: c0([6, 4, 99])}, None, "ok"),
        "chunk0_short": ({0: I(1) + I(2)}, None, "ZQAPI_E_INVALID_FORMAT"),
        "date_short": ({3: I(1) + I(1) + T("2021-03-04 05:0") + I(0)}, None, "ZQAPI_E_INVALID_FORMAT"),
        "numports_text": ({30: I(1) + record(31, T("Device.NumPorts") + b"\x02" + I(0) + b"\x01" + T("3"))}, None,
                          "ZQAPI_E_INVALID_TYPE"),
        "numports_absent": ({30: I(0)}, None, "ZQAPI_E_NOT_FOUND"),
        # Blobs only change what the device list shows; the attach itself goes through.
        "blob_without_section_2": ({}, b"\0\0\0\0" + b"".join(bytes([i]) + I(len(chunks[i])) + chunks[i]
                                                               for i in [0, 1, 3]), "listed:ZQAPI_E_INVALID_FORMAT"),
        "blob_section_past_end": ({}, b"\0\0\0\0" + b"\x00" + I(100000) + chunks[0], "listed:ZQAPI_E_INVALID_FORMAT"),
        "blob_of_four_bytes": ({}, b"\0\0\0\0", "listed:ZQAPI_E_INVALID_FORMAT"),
    }
    return cases


def make(outdir):
    chunks, blob, expected = make_device()
    os.makedirs(outdir, exist_ok=True)
    for cid, data in chunks.items():
        with open(os.path.join(outdir, "chunk_%d.bin" % cid), "wb") as f:
            f.write(data)
    with open(os.path.join(outdir, "blob.bin"), "wb") as f:
        f.write(blob)
    with open(os.path.join(outdir, "expected.json"), "w") as f:
        json.dump(expected, f, indent=1)
    hostile = {}
    for name, (replaced, hblob, result) in hostile_cases(chunks).items():
        d = os.path.join(outdir, "hostile", name)
        os.makedirs(d, exist_ok=True)
        files = {}
        for cid, data in replaced.items():
            path = os.path.join(d, "chunk_%d.bin" % cid)
            with open(path, "wb") as f:
                f.write(data)
            files[str(cid)] = path
        blob_path = None
        if hblob is not None:
            blob_path = os.path.join(d, "blob.bin")
            with open(blob_path, "wb") as f:
                f.write(hblob)
        hostile[name] = {"chunks": files, "blob": blob_path, "result": result}
    with open(os.path.join(outdir, "hostile.json"), "w") as f:
        json.dump(hostile, f, indent=1)
    # The same as lines for a reader without JSON: name, result, blob file or "-", then id=file.
    with open(os.path.join(outdir, "hostile.txt"), "w") as f:
        for name, h in hostile.items():
            f.write("\t".join([name, h["result"], h["blob"] or "-"] +
                              ["%s=%s" % (k, v) for k, v in h["chunks"].items()]) + "\n")


def first_difference(a, b, path="$"):
    if type(a) is not type(b):
        return "%s: %r != %r" % (path, a, b)
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                return "%s.%s: only in %s" % (path, k, "expected" if k in a else "actual")
            d = first_difference(a[k], b[k], path + "." + k)
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return "%s: %d entries != %d" % (path, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, "%s[%d]" % (path, i))
            if d:
                return d
        return None
    return None if a == b else "%s: %r != %r" % (path, a, b)


def check(expected_path, actual_path):
    with open(expected_path) as f:
        expected = json.load(f)
    with open(actual_path) as f:
        actual = json.load(f)
    d = first_difference(expected, actual)
    if d:
        print(d)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "make":
        make(sys.argv[2])
        sys.exit(0)
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    sys.exit(__doc__)

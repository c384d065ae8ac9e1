#!/usr/bin/env python3
"""A network device's discovery side, written from the message tables: it joins the discovery
group 239.255.255.250:3702 on the given local addresses, logs every Probe it gets (one file per
message identifier) and answers each Probe once with the answers of a JSON file, good, malformed
or hostile, sent to the Probe's source.

    wsd_responder.py --addrs 10.77.0.1,10.77.0.2 --answers answers.json --log DIR --ready FILE
    wsd_responder.py --answers answers.json --log DIR --print MESSAGE_ID   (answer-N.xml, no network)

An answer is an object: "raw" (text sent as it stands), or the fields of a ProbeMatches:
"serial", "type", "fw", "variant", "ip", "mac", "opmode", "port" (DeviceInfoShort), "xaddrs"
(null: no XAddrs), "relates" ("probe", "other" or "none"), "extra_in_match", "extra_in_info",
"two_matches", "no_epr" (booleans), "only_from" (answer only Probes from this address);
"flood_ms" with "raw": the text sent again every so many milliseconds, for ever.
"""
import argparse
import json
import os
import socket
import threading
import time
import struct
import xml.etree.ElementTree as ET

ENV = "http://www.w3.org/2003/05/soap-envelope"
WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
WSD = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
ZQ = "http://www.morvik.example/ws/v1/zqapi"


def match_xml(a, n):
    info = "".join(
        "<%s>%d</%s>" % (name, a.get(key, default), name)
        for name, key, default in (
            ("Serial", "serial", 3100000000 + n),
            ("TypeNumber", "type", 3100),
            ("FirmwareVersion", "fw", 4),
            ("FirmwareVariant", "variant", 0),
            ("Ip", "ip", 0),
            ("Mac", "mac", 0x0014F4000000 + n),
            ("OpMode", "opmode", 0),
            ("Port", "port", 8000),
        )
    )
    if a.get("extra_in_info"):
        info += "<Vendor>x</Vendor>"
    epr = "" if a.get("no_epr") else (
        "<wsa:EndpointReference><wsa:Address>urn:uuid:0000-%04d</wsa:Address></wsa:EndpointReference>" % n)
    xaddrs = a.get("xaddrs", "http://10.77.0.%d:8000/" % (100 + n))
    x = "" if xaddrs is None else "<wsd:XAddrs>%s</wsd:XAddrs>" % xaddrs
    extra = "<z:Location>rack 4</z:Location>" if a.get("extra_in_match") else ""
    return ("<wsd:ProbeMatch>%s<wsd:Types>z:ZQE</wsd:Types>%s<wsd:MetadataVersion>1</wsd:MetadataVersion>"
            "<z:DeviceInfoShort>%s</z:DeviceInfoShort>%s</wsd:ProbeMatch>" % (epr, x, info, extra))


def answer(a, n, message_id):
    if "raw" in a:
        return a["raw"].encode()
    relates = {"probe": message_id, "other": "00000000-0000-0000d0", "none": None}[a.get("relates", "probe")]
    header = "<wsa:MessageID>urn:uuid:answer-%d</wsa:MessageID>" % n
    if relates is not None:
        header += "<wsa:RelatesTo>%s</wsa:RelatesTo>" % relates
    header += ("<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
               "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>")
    matches = match_xml(a, n) * (2 if a.get("two_matches") else 1)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<s:Envelope xmlns:s="%s" xmlns:wsa="%s" xmlns:wsd="%s" xmlns:z="%s">'
            "<s:Header>%s</s:Header><s:Body><wsd:ProbeMatches>%s</wsd:ProbeMatches></s:Body></s:Envelope>"
            % (ENV, WSA, WSD, ZQ, header, matches)).encode()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--addrs")
    p.add_argument("--answers", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--ready")
    p.add_argument("--print")
    args = p.parse_args()
    with open(args.answers) as f:
        answers = json.load(f)
    if args.print:
        for n, a in enumerate(answers):
            with open(os.path.join(args.log, "answer-%d.xml" % n), "wb") as f:
                f.write(answer(a, n, args.print))
        return
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("", 3702))
    for addr in args.addrs.split(","):
        mreq = struct.pack("4s4s", socket.inet_aton("239.255.255.250"), socket.inet_aton(addr))
        s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, mreq)
    with open(args.ready + ".tmp", "w") as f:
        f.write("ready\n")
    os.rename(args.ready + ".tmp", args.ready)
    seen = set()
    while True:
        data, source = s.recvfrom(65536)
        try:
            root = ET.fromstring(data)
            message_id = root.find("{%s}Header/{%s}MessageID" % (ENV, WSA)).text
        except Exception:
            continue
        if message_id in seen:
            continue  # the looped-back copy of a Probe already answered
        seen.add(message_id)
        path = os.path.join(args.log, "probe-%s.xml" % message_id)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.rename(path + ".tmp", path)
        for n, a in enumerate(answers):
            if a.get("only_from") and a["only_from"] != source[0]:
                continue
            s.sendto(answer(a, n, message_id), source)
            if a.get("flood_ms"):
                def flood(data=answer(a, n, message_id), period=a["flood_ms"] / 1000.0, to=source):
                    while True:
                        time.sleep(period)
                        s.sendto(data, to)
                threading.Thread(target=flood, daemon=True).start()


if __name__ == "__main__":
    main()

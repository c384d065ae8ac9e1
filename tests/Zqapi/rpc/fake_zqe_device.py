#!/usr/bin/env python3
"""A network device's five SOAP services, written from the message tables alone.

It answers every operation of the device, input-channel, output-channel, debug and
manufacturing services with ZqapiResult 0 and zero values, or with what a plan file says, and
checks each request against the tables: the envelope's declared prefixes, no header, the request
element and its children in order, the media type and the length. Each request becomes one JSON
line in the log.

    fake_zqe_device.py --host 127.77.0.250 --port-file F --log L [--plan P]

The plan (JSON, read again for every request) maps a request element ("ZqDev:GetDisplayName")
to a list of replies used in turn, the last one repeating:
    {"status": 200, "ctype": "...", "body": "raw text"}         sent as it stands
    {"fields": "<Name>x</Name>", "result": "4166", "element": "..."}   a built answer
    {"silent": 8}                                                 answers nothing for 8 s
"""

import argparse
import base64
import http.server
import json
import os
import re
import sys
import threading
import time
import xml.etree.ElementTree as ET
import zlib

BASE = "http://www.morvik.example/ws/v1"
ENV12 = "http://www.w3.org/2003/05/soap-envelope"
NS = {
    "Zqapi": BASE + "/zqapi",
    "ZqDev": BASE + "/zqapi/ZqDevice",
    "ZqInp": BASE + "/zqapi/ZqInpChannel",
    "ZqOutp": BASE + "/zqapi/ZqOutpChannel",
    "ZqDbg": BASE + "/ZqDebug",
    "ZqManuf": BASE + "/ZqManuf",
}
ENV_PREFIXES = ["SOAP-ENV", "SOAP-ENC", "xsi", "xsd"]
TABLE_PREFIXES = {
    "ZqDev": ENV_PREFIXES + ["Zqapi", "ZqDev"],
    "ZqInp": ENV_PREFIXES + ["ZqInp"],
    "ZqOutp": ENV_PREFIXES + ["ZqOutp"],
    "ZqDbg": ENV_PREFIXES + ["ZqDbg"],
    "ZqManuf": ENV_PREFIXES + ["Zqapi", "ZqManuf"],
}

# Operation: request fields; response fields after ZqapiResult. Types: i int, u unsignedInt,
# l long, b boolean, d double, s string, B base64 block, P ZqTsIpPars, S statistics list,
# T transmitter list, C constellation list, D device description.
OPS = """
ZqDev:Attach | | DeviceId:u
ZqDev:Detach | DeviceId:u |
ZqDev:FlashDisplay | DeviceId:u NumFlashes:i OnTime:i OffTime:i |
ZqDev:GetDescriptor | | ZqeDeviceInfo:D
ZqDev:GetDisplayName | DeviceId:u | Name:s
ZqDev:GetFirmwareVersion | DeviceId:u | Version:i
ZqDev:GetIoConfig | DeviceId:u Port:i | IoConfig:i ParXtra:i
ZqDev:GetRefClkCnt | DeviceId:u | RefClkCnt:i
ZqDev:GetRefClkFreq | DeviceId:u | RefClkFreq:i
ZqDev:I2CRead | DeviceId:u DvcAddr:i NumBytesToRead:i | Buffer:s
ZqDev:I2CWrite | DeviceId:u DvcAddr:i NumBytesToWrite:i Buffer:s |
ZqDev:LedControl | DeviceId:u LedControl:i |
ZqDev:SetDisplayName | DeviceId:u Name:s |
ZqDev:SetIoConfig | DeviceId:u Port:i IoConfig:i ParXtra:i |
ZqDev:VpdDelete | DeviceId:u Keyword:s |
ZqDev:VpdRead | DeviceId:u Keyword:s ItemSize:i | VpdItem:B
ZqDev:VpdWrite | DeviceId:u Keyword:s VpdItem:B |
ZqInp:Attach | PortIdx:i ProbeOnly:b | ChannelId:u
ZqInp:BlindScan | ChannelId:u NumEntries:i FreqHzSteps:l StartFreqHz:l EndFreqHz:l | Transmitter:T
ZqInp:ClearFifo | ChannelId:u |
ZqInp:ClearFlags | ChannelId:u Latched:i |
ZqInp:Detach | ChannelId:u |
ZqInp:GetConnectionParams | ChannelId:i | MaxTxIdleTime:i MaxRxTime:i MaxTxErrorBurst:i
ZqInp:GetConstellationPoints | ChannelId:u NumPoints:i | Points:C
ZqInp:GetDemodControl | ChannelId:u | ModType:i ParXtra0:i ParXtra1:i ParXtra2:i
ZqInp:GetDemodStatus | ChannelId:u | FLock:i RLock:i MER:i
ZqInp:GetFifoLoad | ChannelId:u | FifoLoad:i
ZqInp:GetFlags | ChannelId:u | Flags:i Latched:i
ZqInp:GetIpPars | ChannelId:u | TsIpPars:P
ZqInp:GetMaxFifoSize | ChannelId:u | MaxFifoSize:i
ZqInp:GetReceiveByteCount | ChannelId:u | ByteCount:i
ZqInp:GetRfLevel | ChannelId:u Bandwidth:u | LeveldBmV:i
ZqInp:GetRxControl | ChannelId:u | RxControl:i
ZqInp:GetRxMode | ChannelId:u | RxMode:i
ZqInp:GetStatistics | ChannelId:u Count:i Statistics:S | Statistics:S
ZqInp:GetStatisticsD | ChannelId:u Type:i UseCache:i | Statistic:d
ZqInp:GetStatisticsI | ChannelId:u Type:i UseCache:i | Statistic:i
ZqInp:GetStatus | ChannelId:u | PacketSize:i NumInv:i ClkDet:i AsiLock:i RateOk:i AsiInv:i
ZqInp:GetSupportedStatistics | ChannelId:u Count:i | Statistics:S
ZqInp:GetTsRateBps | ChannelId:u | TsRate:i
ZqInp:GetTunerFrequency | ChannelId:u | FreqHz:l
ZqInp:LedControl | ChannelId:u LedControl:i |
ZqInp:LnbEnable | ChannelId:u Enable:b |
ZqInp:LnbEnableTone | ChannelId:u Enable:b |
ZqInp:LnbSendBurst | ChannelId:u BurstType:u |
ZqInp:LnbSendDiseqcMsg | ChannelId:u MsgOut:B | MsgIn:B
ZqInp:LnbSetVoltage | ChannelId:u Level:u |
ZqInp:PolarityControl | ChannelId:u Polarity:i |
ZqInp:Reset | ChannelId:u ResetMode:i |
ZqInp:SetAntPower | ChannelId:u AntPower:i |
ZqInp:SetConnectionParams | ChannelId:i MaxTxIdleTime:i MaxRxTime:i MaxTxErrorBurst:i |
ZqInp:SetDemodControl | ChannelId:u ModType:i ParXtra0:i ParXtra1:i ParXtra2:i |
ZqInp:SetErrorStatMode | ChannelId:u ModType:i Mode:i |
ZqInp:SetIpPars | ChannelId:u TsIpPars:P |
ZqInp:SetRxControl | ChannelId:u RxControl:i |
ZqInp:SetRxMode | ChannelId:u RxMode:i |
ZqInp:SetTunerFrequency | ChannelId:u FreqHz:l |
ZqInp:Tune | ChannelId:u FreqHz:l ModType:i ParXtra0:i ParXtra1:i ParXtra2:i |
ZqOutp:Attach | PortIdx:i ProbeOnly:b | ChannelId:u
ZqOutp:ClearFifo | ChannelId:u |
ZqOutp:ClearFlags | ChannelId:u Latched:i |
ZqOutp:Detach | ChannelId:u |
ZqOutp:GetConnectionParams | ChannelId:i | MaxRxIdleTime:i MaxRxTime:i MaxRxErrorBurst:i
ZqOutp:GetFifoLoad | ChannelId:u | FifoLoad:i
ZqOutp:GetFifoSize | ChannelId:u | FifoSize:i
ZqOutp:GetFlags | ChannelId:u | Flags:i Latched:i
ZqOutp:GetIpPars | ChannelId:u | TsIpPars:P
ZqOutp:GetMaxFifoSize | ChannelId:u | MaxFifoSize:i
ZqOutp:GetTransmitByteCount | ChannelId:u | ByteCount:i
ZqOutp:GetTsRateBps | ChannelId:u | TsRate:i
ZqOutp:GetTxControl | ChannelId:u | TxControl:i
ZqOutp:GetTxMode | ChannelId:u | TxMode:i StuffMode:i
ZqOutp:Reset | ChannelId:u ResetMode:i |
ZqOutp:SetConnectionParams | ChannelId:i MaxRxIdleTime:i MaxRxTime:i MaxRxErrorBurst:i |
ZqOutp:SetFifoSize | ChannelId:u FifoSize:i |
ZqOutp:SetIpPars | ChannelId:u TsIpPars:P |
ZqOutp:SetTsRateBps | ChannelId:u TsRate:i |
ZqOutp:SetTxControl | ChannelId:u TxControl:i |
ZqOutp:SetTxMode | ChannelId:u TxPacketMode:i TxStuffMode:i |
ZqOutp:SetTxPolarity | ChannelId:u Polarity:i |
ZqDbg:ReadRegister | Type:u Offset:u | Value:u
ZqDbg:RegisterCmd | Type:u CmdIn:B | CmdOut:B
ZqDbg:WriteRegister | Type:u Offset:u Value:u |
ZqManuf:Attach | Key:u | DeviceId:u
ZqManuf:Detach | DeviceId:u |
ZqManuf:ExecuteTest | DeviceId:u Cmd:u Arg:u Flags:u | Code:u
ZqManuf:GetApplication | DeviceId:u | Application:u
ZqManuf:SetApplication | DeviceId:u Application:u Flags:u |
ZqManuf:UploadFirmware | DeviceId:u Data:B Flags:u | Progress:u
ZqManuf:VpdDelete | DeviceId:u SectionType:u Flags:u Keyword:s |
ZqManuf:VpdRead | DeviceId:u SectionType:u Flags:u Keyword:s ItemSize:i | VpdItem:B
ZqManuf:VpdReadRaw | DeviceId:u SectionType:u Flags:u Offset:u Size:i | VpdData:B
ZqManuf:VpdWrite | DeviceId:u SectionType:u Flags:u Keyword:s VpdItem:B |
ZqManuf:VpdWriteRaw | DeviceId:u SectionType:u Flags:u Offset:u VpdData:B |
"""

OPTIONAL_TYPES = "sPBSTC"  # may be left out of a request (null)


def parse_ops():
    ops = {}
    for line in OPS.strip().splitlines():
        name, req, resp = [p.strip() for p in line.split("|")]
        fields = lambda t: [tuple(f.split(":")) for f in t.split()]
        ops[name] = (fields(req), fields(resp))
    return ops


OPERATIONS = parse_ops()

# The manufacturing token: output bit i is input bit (7 i + 3) mod 32; input bits 0-15 the
# device id, 16-23 the sub-value, 24-31 the call counter.
PERMUTATION = [(i * 7 + 3) % 32 for i in range(32)]


def decode_token(token):
    value = 0
    for i in range(32):
        if (token >> i) & 1:
            value |= 1 << PERMUTATION[i]
    return [value & 0xFFFF, (value >> 16) & 0xFF, (value >> 24) & 0xFF]


def local(tag):
    return tag.split("}", 1)[1] if tag.startswith("{") else tag


def describe(elem):
    """An element as JSON: its text, or a list of [name, value] for its children."""
    kids = list(elem)
    if not kids:
        return elem.text or ""
    return [[local(k.tag), describe(k)] for k in kids]


def block_info(text):
    text = text or ""
    data = base64.b64decode(text) if text else b""
    return {"chars": len(text), "newline": "\n" in text, "bytes": len(data), "crc32": zlib.crc32(data),
            "python": base64.b64encode(data).decode() == text}


def default_value(kind):
    if kind in "iul":
        return "0"
    if kind == "b":
        return "false"
    if kind == "d":
        return "0"
    if kind == "D":
        return ("<m-Serial>0</m-Serial><m-TypeNumber>0</m-TypeNumber><m-FirmwareVersion>0</m-FirmwareVersion>"
                "<m-FirmwareVariant>0</m-FirmwareVariant><m-Ip><item>0</item><item>0</item><item>0</item>"
                "<item>0</item></m-Ip><m-Mac>" + "<item>0</item>" * 6 + "</m-Mac><m-OpMode>0</m-OpMode>"
                "<m-Port>0</m-Port>")
    return None  # left out


def build_answer(op, reply):
    prefix, name = op.split(":")
    element = reply.get("element") or (
        "ChannelSetIpParsResponse" if name == "SetIpPars" and prefix in ("ZqInp", "ZqOutp") else name + "Response")
    if "fields" in reply:
        fields = reply["fields"]
    else:
        parts = []
        for field, kind in OPERATIONS[op][1]:
            value = default_value(kind)
            if value is not None:
                parts.append("<%s>%s</%s>" % (field, value, field))
        fields = "".join(parts)
    result = reply.get("result", "0")
    result_xml = "" if result is None else "<ZqapiResult>%s</ZqapiResult>" % result
    ns = reply.get("ns", NS[prefix])
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" xmlns:%s="%s"><SOAP-ENV:Body>'
            '<%s:%s>%s%s</%s:%s></SOAP-ENV:Body></SOAP-ENV:Envelope>'
            % (ENV12, prefix, ns, prefix, element, result_xml, fields, prefix, element))


class Device:
    def __init__(self, log_path, plan_path):
        self.log_path = log_path
        self.plan_path = plan_path
        self.used = {}
        self.lock = threading.Lock()

    def plan(self, op):
        if not self.plan_path:
            return {}
        try:
            with open(self.plan_path) as f:
                info = os.fstat(f.fileno())
                text = f.read()
                # A file's inode may be reused by the next plan: its time and text tell them apart.
                identity = (info.st_ino, info.st_mtime_ns, text)
                plan = json.loads(text)
        except (OSError, ValueError):
            return {}
        with self.lock:
            # A new plan starts its reply lists from the beginning.
            if identity != getattr(self, "plan_identity", None):
                self.plan_identity = identity
                self.used = {}
        replies = plan.get(op) or plan.get("*")
        if not replies:
            return {}
        with self.lock:
            n = self.used.get(op, 0)
            self.used[op] = n + 1
        return replies[min(n, len(replies) - 1)]

    def log(self, record):
        with self.lock:
            with open(self.log_path, "a") as f:
                f.write(json.dumps(record) + "\n")


def check_request(headers, body, path):
    record = {"path": path, "errors": []}
    errors = record["errors"]
    record["content_type"] = headers.get("Content-Type", "")
    length = headers.get("Content-Length")
    record["content_length_ok"] = length is not None and int(length) == len(body)
    text = body.decode("utf-8", "replace")
    start = re.search(r"<([\w.-]+:)?Envelope\b[^>]*>", text)
    record["prefixes"] = re.findall(r'xmlns:([\w.-]+)="', start.group(0)) if start else []
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        errors.append("not well-formed: %s" % e)
        return record, None
    if root.tag != "{%s}Envelope" % ENV12:
        errors.append("envelope " + root.tag)
    record["header"] = root.find("{%s}Header" % ENV12) is not None
    soap_body = root.find("{%s}Body" % ENV12)
    if soap_body is None or len(soap_body) != 1:
        errors.append("body must hold one element")
        return record, None
    request = soap_body[0]
    uri, name = request.tag[1:].split("}")
    prefix = next((p for p, u in NS.items() if u == uri and p != "Zqapi"), None)
    op = "%s:%s" % (prefix, name)
    record["op"] = op
    if op not in OPERATIONS:
        errors.append("unknown operation " + request.tag)
        return record, None
    if record["prefixes"] != TABLE_PREFIXES[prefix]:
        errors.append("prefixes %s" % record["prefixes"])
    if record["header"]:
        errors.append("header present")
    wanted = OPERATIONS[op][0]
    children = list(request)
    record["children"] = []
    names = []
    for child in children:
        if child.tag.startswith("{"):
            errors.append("qualified member " + child.tag)
        names.append(local(child.tag))
        kind = dict(wanted).get(local(child.tag))
        value = block_info(child.text) if kind == "B" else describe(child)
        record["children"].append([local(child.tag), value])
        types = [k.get("{http://www.w3.org/2001/XMLSchema-instance}type") for k in child.iter()]
        if child.get("{http://www.w3.org/2001/XMLSchema-instance}type") is not None:
            errors.append("xsi:type on " + local(child.tag))
        record.setdefault("xsi_types", []).extend(t for t in types if t)
    expected = [f for f, k in wanted if f in names or k not in OPTIONAL_TYPES]
    if names != expected:
        errors.append("children %s, wanted %s" % (names, [f for f, _ in wanted]))
    if prefix == "ZqManuf" and name != "Attach" and children:
        record["token"] = decode_token(int(children[0].text or "0"))
    return record, op


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    device = None

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        record, op = check_request(self.headers, body, self.path)
        reply = self.device.plan(op) if op else {}
        record["reply"] = sorted(reply.keys())
        self.device.log(record)
        if "silent" in reply:
            time.sleep(float(reply["silent"]))
            self.close_connection = True
            return
        status = int(reply.get("status", 200))
        if "body" in reply:
            text = reply["body"]
        elif op:
            text = build_answer(op, reply)
        else:
            text = ""
            status = 400
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", reply.get("ctype", "application/soap+xml; charset=utf-8"))
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    def server_bind(self):
        # The base class looks the address's name up, which may wait for a resolver.
        import socketserver
        socketserver.TCPServer.server_bind(self)
        self.server_name = self.server_address[0]
        self.server_port = self.server_address[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--plan")
    args = parser.parse_args()
    Handler.device = Device(args.log, args.plan)
    server = Server((args.host, args.port), Handler)
    server.daemon_threads = True
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

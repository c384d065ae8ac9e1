#!/usr/bin/env python3
"""scripts/sent-packets on captures written here, never sent.

A discovery Probe and a DNS query from the machine's address are named, whatever else the capture
holds; a group join of a test is named, the kernel's reports for groups joined before are not;
received packets, loopback traffic and the machine's upkeep (DHCP, neighbour discovery, ICMP errors
about foreign packets, multicast DNS announcements) pass; a capture cut in its last record is read up
to it; a file that is no capture fails with 2.
"""
import ipaddress
import os
import shutil
import struct
import subprocess
import sys
import tempfile

OWN_MAC = bytes.fromhex("02fc00000001")
PEER_MAC = bytes.fromhex("02fc000000fe")
OWN4, OWN6, OWN_LL = "192.0.2.2", "fd00::2", "fe80::fc:ff:fe00:1"
OWN = ["--own", OWN4, "--own", OWN6, "--own", OWN_LL, "--own", "02:fc:00:00:00:01"]
JOINED = ["--joined", "224.0.0.251", "--joined", "ff02::fb", "--joined", "ff02::1:ff00:1"]


def checksum_free_ipv4(src, dst, proto, payload, fragment=0):
    return struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), 1, fragment, 64, proto, 0,
                       ipaddress.IPv4Address(src).packed, ipaddress.IPv4Address(dst).packed) + payload


def ipv6(src, dst, nxt, payload, hop_by_hop=False):
    if hop_by_hop:  # router alert, as MLD carries it
        payload = bytes([nxt, 0, 5, 2, 0, 0, 1, 0]) + payload
        nxt = 0
    return struct.pack(">IHBB16s16s", 6 << 28, len(payload), nxt, 1, ipaddress.IPv6Address(src).packed,
                       ipaddress.IPv6Address(dst).packed) + payload


def udp(sport, dport, payload):
    return struct.pack(">HHHH", sport, dport, 8 + len(payload), 0) + payload


def eth(ip, src=OWN_MAC, dst=PEER_MAC, vlan=None):
    ethertype = 0x0800 if ip[0] >> 4 == 4 else 0x86DD
    tag = struct.pack(">HH", 0x8100, vlan) if vlan is not None else b""
    return dst + src + tag + struct.pack(">H", ethertype) + ip


def dns(name, qtype=1, answer=False):
    labels = b"".join(bytes([len(l)]) + l.encode() for l in name.split(".")) + b"\0"
    return struct.pack(">HHHHHH", 0x1234, 0x8180 if answer else 0x0100, 1, 0, 0, 0) + labels + struct.pack(">HH", qtype, 1)


PROBE = (b'<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope><SOAP-ENV:Body><wsd:Probe>'
         b"<wsd:Types>Zqapi:ZQE</wsd:Types></wsd:Probe></SOAP-ENV:Body></SOAP-ENV:Envelope>")
PROBE_MATCH = b"<SOAP-ENV:Envelope><SOAP-ENV:Body><wsd:ProbeMatches/></SOAP-ENV:Body></SOAP-ENV:Envelope>"


def igmpv3_report(*groups):
    records = b"".join(struct.pack(">BBH4s", 4, 0, 0, ipaddress.IPv4Address(g).packed) for g in groups)
    return struct.pack(">BBHHH", 0x22, 0, 0, 0, len(groups)) + records


def mldv2_report(*groups):
    records = b"".join(struct.pack(">BBH16s", 4, 0, 0, ipaddress.IPv6Address(g).packed) for g in groups)
    return struct.pack(">BBHHH", 143, 0, 0, 0, len(groups)) + records


def port_unreachable(quoted):
    return struct.pack(">BBHI", 3, 3, 0, 0) + quoted[:28]


# The packets a test must never send.
probe = eth(checksum_free_ipv4(OWN4, "239.255.255.250", 17, udp(40001, 3702, PROBE)), dst=bytes.fromhex("01005e7ffffa"))
lookup = eth(checksum_free_ipv4(OWN4, "10.255.255.53", 17, udp(53211, 53, dns("no-such-host.invalid"))))
join = eth(checksum_free_ipv4(OWN4, "224.0.0.22", 2, igmpv3_report("239.1.2.3")))
join6 = eth(ipv6(OWN_LL, "ff02::16", 58, mldv2_report("ff3e::1234"), hop_by_hop=True))
stream6 = eth(ipv6(OWN6, "ff3e::1234", 17, udp(5000, 5004, bytes(1316)), hop_by_hop=True), vlan=7)
ping = eth(checksum_free_ipv4(OWN4, "198.51.100.7", 1, struct.pack(">BBHHH", 8, 0, 0, 1, 1)))
later_fragment = eth(checksum_free_ipv4(OWN4, "239.1.1.1", 17, bytes(100), fragment=185))

# Packets that are not the tests'.
foreign_answer = eth(checksum_free_ipv4("192.0.2.9", OWN4, 17, udp(3702, 40001, PROBE_MATCH)), src=PEER_MAC, dst=OWN_MAC)
resolver_answer = eth(checksum_free_ipv4("10.255.255.53", OWN4, 17, udp(53, 53211, dns("u", answer=True))), src=PEER_MAC, dst=OWN_MAC)
loopback = eth(checksum_free_ipv4("127.0.0.1", "127.0.0.1", 17, udp(40002, 3702, PROBE)), src=bytes(6), dst=bytes(6))
dhcp = eth(checksum_free_ipv4("0.0.0.0", "255.255.255.255", 17, udp(68, 67, bytes(300))), dst=b"\xff" * 6)
dhcp6 = eth(ipv6(OWN_LL, "ff02::1:2", 17, udp(546, 547, bytes(40))))
ntp = eth(checksum_free_ipv4(OWN4, "192.0.2.1", 17, udp(41000, 123, bytes(48))))
solicit = eth(ipv6(OWN_LL, "ff02::1:ff00:fe", 58, struct.pack(">BBHI16s", 135, 0, 0, 0, ipaddress.IPv6Address("fe80::fe").packed)))
router_solicit = eth(ipv6(OWN_LL, "ff02::2", 58, struct.pack(">BBHI", 133, 0, 0, 0)))
kernel_igmp = eth(checksum_free_ipv4(OWN4, "224.0.0.22", 2, igmpv3_report("224.0.0.251")))
kernel_mld = eth(ipv6(OWN_LL, "ff02::16", 58, mldv2_report("ff02::fb", "ff02::1:ff00:1"), hop_by_hop=True))
foreign_udp = checksum_free_ipv4("192.0.2.9", OWN4, 17, udp(5000, 9, bytes(10)))
answer_to_foreign = eth(checksum_free_ipv4(OWN4, "192.0.2.9", 1, port_unreachable(foreign_udp)))
mdns_announcement = eth(checksum_free_ipv4(OWN4, "224.0.0.251", 17, udp(5353, 5353, dns("host.local", answer=True))))
arp = OWN_MAC + PEER_MAC + b"\x08\x06" + bytes(28)


def pcap(frames, linktype=1):
    head = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype)
    return head + b"".join(struct.pack("<IIII", 1, 0, len(f), len(f)) + f for f in frames)


def pcapng(interfaces, packets):
    def block(kind, body):
        body += bytes(-len(body) % 4)
        return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)

    out = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))
    for name, linktype in interfaces:
        opt = name.encode()
        options = struct.pack("<HH", 2, len(opt)) + opt + bytes(-len(opt) % 4) + struct.pack("<HH", 0, 0)
        out += block(1, struct.pack("<HHI", linktype, 0, 65535) + options)
    for index, frame in packets:
        out += block(6, struct.pack("<IIIII", index, 0, 0, len(frame), len(frame)) + frame)
    return out


def run(script, directory, name, data, extra=()):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    r = subprocess.run([sys.executable, script, *OWN, *JOINED, *extra, path], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout + r.stderr


def main():
    script = sys.argv[1]
    failures = []

    def check(name, data, code, named=(), unnamed=(), extra=()):
        with tempfile.TemporaryDirectory() as d:
            got, text = run(script, d, name, data, extra)
        if got != code:
            failures.append(f"{name}: exit {got}, expected {code}\n{text}")
        for n in named:
            if n not in text:
                failures.append(f"{name}: {n!r} not named\n{text}")
        for n in unnamed:
            if n in text:
                failures.append(f"{name}: {n!r} named\n{text}")

    background = [foreign_answer, resolver_answer, loopback, dhcp, dhcp6, ntp, solicit, router_solicit,
                  kernel_igmp, kernel_mld, answer_to_foreign, mdns_announcement, arp]
    # Both sent packets of the issue among the background, in both file formats; each is named
    # with its interface, its source and where it went.
    frames = background[:6] + [probe] + background[6:] + [lookup]
    check("probe-and-lookup.pcap", pcap(frames), 1,
          named=["1 x 192.0.2.2 -> 239.255.255.250:3702: WS-Discovery Probe",
                 "1 x 192.0.2.2 -> 10.255.255.53:53: DNS query for no-such-host.invalid (A)", "2 packet(s)"])
    check("probe-and-lookup.pcapng", pcapng([("lo", 1), ("eth0", 1)], [(0, loopback), (1, probe), (1, probe),
                                                                      (1, dhcp), (1, lookup), (0, loopback)]), 1,
          named=["2 x on eth0 192.0.2.2 -> 239.255.255.250:3702: WS-Discovery Probe",
                 "1 x on eth0 192.0.2.2 -> 10.255.255.53:53: DNS query for no-such-host.invalid (A)"])
    # Only background and loopback: nothing is named.
    check("background.pcap", pcap(background), 0, unnamed=["packet"])
    check("background.pcapng", pcapng([("eth0", 1)], [(0, f) for f in background]), 0, unnamed=["packet"])
    check("empty.pcap", b"", 0)
    # A test's joins, streams and pings; a kernel report that also names a new group names it alone.
    mixed_report = eth(checksum_free_ipv4(OWN4, "224.0.0.22", 2, igmpv3_report("224.0.0.251", "239.9.9.9")))
    check("joins.pcap", pcap([join, join6, stream6, ping, later_fragment, mixed_report]), 1,
          named=["IGMP report for 239.1.2.3", "MLD report for ff3e::1234", "[ff3e::1234]:5004: UDP from port 5000",
                 "ICMP echo request", "later fragment", "IGMP report for 239.9.9.9"],
          unnamed=["224.0.0.251"])
    # The same packets from an address that is not the machine's were received, not sent.
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "others.pcap")
        with open(path, "wb") as f:
            f.write(pcap([probe, lookup]))
        r = subprocess.run([sys.executable, script, "--own", "192.0.2.77", path], capture_output=True, text=True, timeout=60)
        if r.returncode != 0 or r.stdout:
            failures.append(f"others.pcap: exit {r.returncode}\n{r.stdout}{r.stderr}")
    # A record cut by the end of the capture is not read; the whole ones before it are.
    whole = pcap([probe])
    check("cut.pcap", whole + pcap([lookup])[24:-5], 1, named=["WS-Discovery Probe"], unnamed=["DNS"])
    cut_ng = pcapng([("eth0", 1)], [(0, probe), (0, lookup)])
    check("cut.pcapng", cut_ng[:-7], 1, named=["WS-Discovery Probe"], unnamed=["DNS"])
    # Raw-IP and cooked link types read as Ethernet does; a frame of a link type that cannot be read
    # is named rather than passed over.
    raw = checksum_free_ipv4(OWN4, "10.255.255.53", 17, udp(53211, 53, dns("user", qtype=28)))
    check("raw.pcap", pcap([raw], linktype=101), 1, named=["DNS query for user (AAAA)"])
    check("cooked.pcap", pcap([struct.pack(">HHH8sH", 4, 1, 6, OWN_MAC + b"\0\0", 0x0800) + raw], linktype=113), 1,
          named=["DNS query for user (AAAA)"])
    check("unknown-link.pcap", pcap([b"\x01\x02\x03"], linktype=147), 1, named=["a frame of link type 147"])
    check("not-a-capture.pcap", b"this is text, not a capture", 2, named=["cannot read the capture"])

    # The fixtures are what they are said to be: an independent dissector reads the same two packets
    # from the machine's address.
    if shutil.which("tshark"):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "peer.pcap")
            with open(path, "wb") as f:
                f.write(pcap(frames))
            r = subprocess.run(["tshark", "-r", path, "-Y", f"ip.src == {OWN4} && (udp.dstport == 3702 || dns.flags.response == 0)",
                                "-T", "fields", "-e", "ip.dst", "-e", "udp.dstport", "-e", "dns.qry.name"],
                               capture_output=True, text=True, timeout=60)
            peer = [line.split("\t") for line in r.stdout.splitlines()]
            if peer != [["239.255.255.250", "3702", ""], ["10.255.255.53", "53", "no-such-host.invalid"]]:
                failures.append(f"tshark reads the fixture otherwise: {peer} {r.stderr}")

    for f in failures:
        print("FAIL: " + f)
    if failures:
        return 1
    print("all captures read as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())

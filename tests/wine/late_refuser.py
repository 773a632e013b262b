#!/usr/bin/env python3
"""A DNS server that goes away while its clients wait (tests/wine/in-namespace.sh late-refusal).

Takes the queries that come to 127.0.0.1:PORT within a short spell, waits
DELAY milliseconds, closes the port and then sends, through a raw socket, one
datagram from each query's own address and port to the closed port: the
system answers each with "port unreachable" for the query's socket, as it
would for a server whose reply never comes because it has just stopped. Then
it opens the port again for the next round. Needs CAP_NET_RAW (root in the
network namespace). Writes "ready" to READY_FILE once it listens.

Usage: late_refuser.py PORT DELAY_MS READY_FILE
"""
import socket
import struct
import sys
import time


def forged_datagram(source_port, port):
    # UDP header without a checksum (0 is allowed for IPv4) and one byte.
    payload = b"x"
    return struct.pack("!HHHH", source_port, port, 8 + len(payload), 0) + payload


def main():
    port, delay_ms, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_UDP)
    announced = False
    while True:
        server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        server.bind(("127.0.0.1", port))
        if not announced:
            with open(ready, "w") as f:
                f.write("ready\n")
            announced = True
        server.settimeout(None)
        askers = [server.recvfrom(4096)[1]]
        # The rest of a batch comes within moments of its first query.
        server.settimeout(0.05)
        try:
            while True:
                askers.append(server.recvfrom(4096)[1])
        except socket.timeout:
            pass
        time.sleep(delay_ms / 1000.0)
        server.close()
        for address, source_port in askers:
            raw.sendto(forged_datagram(source_port, port), (address, 0))


if __name__ == "__main__":
    main()

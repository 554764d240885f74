#!/usr/bin/python3
# The plain client beside `dravelo-cli read A`: opens the port with pyserial, sends the read frame, takes the
# reply up to its CR and prints the number as JSON. No device table, no settings store, no time-out logic
# beyond pyserial's read time-out.
import json
import sys

import serial

port = serial.Serial(sys.argv[1], 9600, timeout=2)
address = sys.argv[2] if len(sys.argv) > 2 else "A"
port.write(b">" + address.encode() + b"t\r")
reply = port.read_until(b"\r")
port.close()
if not reply.startswith(b"#"):
    sys.exit(4 if not reply else 5)
print(json.dumps({"address": address, "value": int(reply[1:].strip() or 0)}))

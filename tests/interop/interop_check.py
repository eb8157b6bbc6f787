#!/usr/bin/env python3
"""An independent implementation of the enciphered text and fingerprint formats, checked
against vorn-tool in both directions: what one side enciphers the other deciphers, and both
compute the same fingerprints for files of every size class."""
import hashlib
import json
import os
import random
import subprocess
import sys
import tempfile

TOOL, KEY = sys.argv[1], sys.argv[2]


def units(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def from_units(values):
    return b"".join(v.to_bytes(2, "little") for v in values).decode("utf-16-le", "surrogatepass")


def encipher(text, off):
    out, k = ["%02X" % off], 0
    for c in units(text):
        k = k + 1 if k < len(KEY) else 1
        v = ((c + off) % 255) ^ ord(KEY[k - 1])
        out.append("%02X" % v)
        off = v
    return "".join(out)


def decipher(text):
    off, p, k, out = int(text[0:2], 16), 2, 0, []
    while True:
        s = int(text[p:p + 2], 16)
        k = k + 1 if k < len(KEY) else 1
        t = ord(KEY[k - 1]) ^ s
        out.append(t - off if t > off else t + 255 - off)
        off, p = s, p + 2
        if not p + 1 < len(text):
            break
    return from_units(out)


def fingerprint(data):
    buf, digests = bytearray(1024), []
    size = len(data)
    pos = 0
    for target in (0, size // 2, size - 1024):
        if target >= 0:
            pos = target
        chunk = data[pos:pos + 1024]
        buf[0:len(chunk)] = chunk
        pos += len(chunk)
        digests.append(hashlib.md5(bytes(buf)).hexdigest().upper())
    return "".join(digests)


def tool(*args, stdin=b""):
    r = subprocess.run([TOOL, *args], input=stdin, capture_output=True, check=True)
    return r.stdout


passed = failed = 0


def check(name, ok):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL:", name)


texts = ["hello", " padded text ", '{"URL_BASE":"http://127.0.0.1:8080","Token":"abc"}',
         "ação é ñ ü", "x" * 200, "".join(chr(c) for c in range(1, 255))]
rng = random.Random(1)
for text in texts:
    enc_here = encipher(text, rng.randrange(256))
    check("tool deciphers " + text[:20], tool("crypt", "decrypt", stdin=enc_here.encode()).decode() == text)
    enc_tool = tool("crypt", "encrypt", stdin=text.encode()).decode()
    check("tool output shape " + text[:20], len(enc_tool) == 2 + 2 * len(units(text)))
    check("we decipher the tool's " + text[:20], decipher(enc_tool) == text)

with tempfile.TemporaryDirectory() as d:
    for size in (0, 1, 600, 1023, 1024, 1025, 1500, 2047, 2048, 3000, 100003):
        path = os.path.join(d, "f%d.bin" % size)
        data = bytes(rng.randrange(256) for _ in range(size))
        with open(path, "wb") as f:
            f.write(data)
        check("fingerprint %d" % size, tool("fingerprint", path).decode().strip() == fingerprint(data))

    sealed = os.path.join(d, "config.json")
    obj = '{"URL_BASE":"http://h","MAX_CLIENTS":2,"Nome":"João"}'
    tool("config", "seal", sealed, stdin=obj.encode())
    with open(sealed) as f:
        check("sealed file deciphers here", json.loads(decipher(f.read())) == json.loads(obj))
    with open(sealed, "w") as f:
        f.write(encipher('{"Token":"t0k","n":7}', 200))
    check("tool reads our file", tool("config", "get", sealed, "Token").decode() == "t0k\n")
    check("number as text", tool("config", "get", sealed, "n").decode() == "7\n")

print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)

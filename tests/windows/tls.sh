#!/usr/bin/env bash
# HTTPS through Schannel: vorn-tool.exe refuses a loopback server whose self-signed certificate
# the Windows store does not trust, and downloads from it once the certificate is in the current
# user's trusted roots (added, then removed again, by the trust_cert helper).
# Usage: tls.sh WINE VORN_TOOL_EXE TRUST_CERT_EXE
set -euo pipefail
WINE=$1 TOOL_EXE=$2 TRUST=$3
export WINEDEBUG=-all
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  [ -f "$work/cert.der" ] && "$WINE" "$TRUST" "$work/cert.der" --remove </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
mkdir "$work/site" && head -c 300000 /dev/urandom > "$work/site/update.bin"

python3 - "$work" >"$work/port" 2>/dev/null <<'PY' &
import http.server, os, ssl, sys
work = sys.argv[1]
os.chdir(os.path.join(work, "site"))
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(work, "cert.pem"), os.path.join(work, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
server=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="https://localhost:$(cat "$work/port")/update.bin"

if "$WINE" "$TOOL_EXE" download "$url" "$work/untrusted.bin" </dev/null >"$work/untrusted.log" 2>&1; then
  echo "FAILED: an untrusted certificate was accepted"; exit 1
fi
[ ! -e "$work/untrusted.bin" ] || { echo "FAILED: a refused download left a file"; exit 1; }
grep -qi "certif\|SEC_E\|trust" "$work/untrusted.log" || { echo "FAILED: the refusal does not name the certificate:"; cat "$work/untrusted.log"; exit 1; }
echo "refused while untrusted: $(tr '\n' ' ' <"$work/untrusted.log" | cut -c1-160)"

"$WINE" "$TRUST" "$work/cert.der" </dev/null || { echo "FAILED: the certificate could not be added to the store"; exit 1; }
"$WINE" "$TOOL_EXE" download "$url" "$work/trusted.bin" </dev/null >"$work/trusted.log" 2>&1 || {
  echo "FAILED: the trusted download failed:"; cat "$work/trusted.log"; exit 1; }
cmp -s "$work/trusted.bin" "$work/site/update.bin" || { echo "FAILED: the downloaded bytes differ"; exit 1; }
echo "downloaded once trusted through the Windows store"

#!/usr/bin/env bash
# Downloads and verifies a 100 MB update from a loopback HTTPS server:
# ./dev bench updates [MEGABYTES]
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
ROOT=$PWD
MB=${1:-100}
BENCH=$ROOT/build/bench/updates_bench
[ -x "$BENCH" ] || { echo "bench: $BENCH is missing; run ./dev build" >&2; exit 2; }

WORK=$(mktemp -d)
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir "$WORK/root"
cd "$WORK"

# A throw-away CA and a certificate for localhost.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 1 \
  -subj '/CN=Brindal bench CA' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
  -subj /CN=localhost 2>/dev/null
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -out server.pem \
  -extfile server.ext 2>/dev/null

head -c "$((MB * 1000 * 1000))" /dev/urandom >root/update.bin
KEY=$ROOT/tests/fixtures/minisign-test.key
minisign -S -s "$KEY" -m root/update.bin -x update.minisig </dev/null >/dev/null
minisign -S -l -s "$KEY" -m root/update.bin -x update-legacy.minisig </dev/null >/dev/null

/usr/bin/python3 "$ROOT/tests/support/feed_server.py" server.pem server.key root port requests.log &
SERVER_PID=$!
for _ in $(seq 100); do [ -e port ] && break; sleep 0.05; done
[ -e port ] || { echo "bench: the server did not start" >&2; exit 1; }

echo "== updates: $MB MB over HTTPS on loopback, minisign-verified"
SSL_CERT_FILE=$WORK/ca.pem SSL_CERT_DIR=$WORK "$BENCH" "https://localhost:$(cat port)/file/update.bin" \
  update.minisig update-legacy.minisig "$ROOT/tests/fixtures/minisign-test.pub"

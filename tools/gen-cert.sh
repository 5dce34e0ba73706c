#!/usr/bin/env bash
# Makes the self-signed certificate of the loopback HTTPS server that the
# demo and test builds trust. Usage: tools/gen-cert.sh OUT_DIR
# Writes OUT_DIR/cert.pem and OUT_DIR/key.pem (never committed: OUT_DIR is a
# build folder). An existing pair that still has a day to live is kept, so a
# rebuild does not invalidate the certificate compiled into the shell.
set -euo pipefail

out="${1:?usage: gen-cert.sh OUT_DIR}"
mkdir -p "$out"
cert="$out/cert.pem"
key="$out/key.pem"

if [[ -s "$cert" && -s "$key" ]] && openssl x509 -in "$cert" -noout -checkend 86400 >/dev/null 2>&1; then
  exit 0
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
# One leaf for every loopback name the servers answer on: the service host,
# the second service domain and the foreign-origin address of the tests.
openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days 825 \
  -keyout "$tmp/key.pem" -out "$tmp/cert.pem" \
  -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2" \
  -addext "basicConstraints=critical,CA:FALSE" \
  -addext "keyUsage=critical,digitalSignature,keyEncipherment" \
  -addext "extendedKeyUsage=serverAuth" >/dev/null 2>&1
chmod 600 "$tmp/key.pem"
mv "$tmp/key.pem" "$key"
mv "$tmp/cert.pem" "$cert"
echo "gen-cert: wrote $cert"

#!/usr/bin/env bash
# Makes the certificates the TLS tests use (committed beside this script, valid for a century,
# the expired one long past): a test authority and another one, a server certificate for
# 127.0.0.1 and localhost, the same key made out for another name, and an expired one.
# Run it in this folder to make them anew.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quiet() { "$@" 2>/dev/null; }
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 36500 \
  -subj "/CN=Harbourline Test CA"
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/other.key" -out other-ca.crt \
  -days 36500 -subj "/CN=Another Test CA"
quiet openssl genrsa -out server.key 2048
quiet openssl req -new -key server.key -out "$work/server.csr" -subj "/CN=127.0.0.1"
quiet openssl req -new -key server.key -out "$work/wrong.csr" -subj "/CN=broker.example.org"
printf "subjectAltName=IP:127.0.0.1,DNS:localhost\n" > "$work/san.ext"
printf "subjectAltName=DNS:broker.example.org\n" > "$work/wrong.ext"
quiet openssl x509 -req -in "$work/server.csr" -CA ca.crt -CAkey ca.key -set_serial 1 \
  -out server.crt -days 36500 -extfile "$work/san.ext"
quiet openssl x509 -req -in "$work/wrong.csr" -CA ca.crt -CAkey ca.key -set_serial 2 \
  -out wrong-name.crt -days 36500 -extfile "$work/wrong.ext"
# Fixed past dates need the CA command.
mkdir -p "$work/db"
: > "$work/db/index.txt"
echo 03 > "$work/db/serial"
cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = $work/db/index.txt
serial = $work/db/serial
new_certs_dir = $work/db
certificate = ca.crt
private_key = ca.key
default_md = sha256
policy = any
[any]
commonName = supplied
CNF
quiet openssl ca -batch -config "$work/ca.cnf" -in "$work/server.csr" -out expired.crt -notext \
  -startdate 20200101000000Z -enddate 20200201000000Z -extfile "$work/san.ext"
rm -f ca.key

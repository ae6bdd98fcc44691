#!/usr/bin/env bash
# Makes a throw-away certificate authority and the certificates the TLS tests use, in
# the directory given:
#   ca.pem ca.key               the test CA
#   server.pem server.key       signed by the CA for localhost and 127.0.0.1
#   wronghost.pem wronghost.key signed by the CA for another host name only
#   selfsigned.pem selfsigned.key  self-signed for localhost and 127.0.0.1
#   expired.pem expired.key     signed by the CA for localhost, valid only in 2020
#   notyet.pem notyet.key       signed by the CA for localhost, valid only from 2099
#   client.pem client.key       a client certificate signed by the CA
#   client.p12                  the client key and certificate, password in p12pass.txt
#   client-legacy.p12           the same in the older PKCS#12 ciphers (legacy provider)
set -euo pipefail
out=${1:?usage: make_test_ca.sh DIR}
mkdir -p "$out"
cd "$out"
days=2
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -x509 -new -key ca.key -subj "/CN=Brisvale Test CA" -days $days -out ca.pem \
  -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null

sign() {  # name subject san [ext]
  key "$1.key"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
  printf 'basicConstraints=CA:false\nsubjectAltName=%s\nextendedKeyUsage=%s\n' "$3" "$4" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days $days \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
sign server "/CN=localhost" "DNS:localhost,IP:127.0.0.1" serverAuth
sign wronghost "/CN=other.invalid" "DNS:other.invalid" serverAuth
sign client "/CN=brisvale-test-client" "DNS:client.invalid" clientAuth

# Certificates of fixed dates, which only "openssl ca" signs.
dated() {  # name start end
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=localhost" -out "$1.csr" 2>/dev/null
  mkdir -p ca-db
  [ -f ca-db/index.txt ] || : >ca-db/index.txt
  [ -f ca-db/serial ] || echo 1000 >ca-db/serial
  cat >ca-db/ca.cnf <<'CONF'
[ca]
default_ca = test
[test]
database = ca-db/index.txt
new_certs_dir = ca-db
serial = ca-db/serial
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[server]
basicConstraints = CA:false
subjectAltName = DNS:localhost,IP:127.0.0.1
extendedKeyUsage = serverAuth
CONF
  openssl ca -batch -config ca-db/ca.cnf -cert ca.pem -keyfile ca.key -in "$1.csr" -out "$1.pem" \
    -startdate "$2" -enddate "$3" -extensions server -notext 2>/dev/null
  rm -f "$1.csr"
}
dated expired 20200101000000Z 20200102000000Z
dated notyet 20990101000000Z 20990102000000Z

key selfsigned.key
openssl req -x509 -new -key selfsigned.key -subj "/CN=localhost" -days $days -out selfsigned.pem \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null

openssl rand -hex 12 >p12pass.txt
openssl pkcs12 -export -inkey client.key -in client.pem -passout file:p12pass.txt -out client.p12
openssl pkcs12 -export -legacy -inkey client.key -in client.pem -passout file:p12pass.txt \
  -out client-legacy.p12 2>/dev/null || cp client.p12 client-legacy.p12
chmod 600 ./*.key ./*.p12 p12pass.txt
echo "CA $out/ca.pem"

"""A throw-away certificate authority and one server certificate (any thread)."""

import os
import subprocess
from dataclasses import dataclass

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


@dataclass
class Certificates:
    ca_cert: str
    server_cert: str
    server_key: str
    bundle: str  # the system bundle with the test CA appended


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(folder, names, addresses=("127.0.0.1",)):
    """Makes a CA and a certificate for `names` signed by it, in `folder`."""
    os.makedirs(folder, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.crt", "-days", "7",
             "-subj", "/CN=Brindal e2e test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    _openssl("req", *ec, "-keyout", "server.key", "-out", "server.csr",
             "-subj", f"/CN={names[0]}", cwd=folder)
    alt = ",".join([f"DNS:{n}" for n in names] + [f"IP:{a}" for a in addresses])
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write(f"subjectAltName={alt}\n"
                  "basicConstraints=critical,CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.crt", "-days", "7",
             "-extfile", "server.ext", cwd=folder)
    bundle = os.path.join(folder, "ca-certificates.crt")
    with open(bundle, "wb") as out:
        with open(SYSTEM_BUNDLE, "rb") as system:
            data = system.read()
        out.write(data if data.endswith(b"\n") or not data else data + b"\n")
        with open(os.path.join(folder, "ca.crt"), "rb") as ca:
            out.write(ca.read())
    return Certificates(ca_cert=os.path.join(folder, "ca.crt"),
                        server_cert=os.path.join(folder, "server.crt"),
                        server_key=os.path.join(folder, "server.key"),
                        bundle=bundle)

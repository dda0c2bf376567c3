#!/usr/bin/python3
"""The PKCS #11 module under clients no one here wrote: OpenSC's pkcs11-tool, OpenSSH
(ssh-keygen -D, ssh -I against a local sshd), OpenSSL with the libp11 engine, GnuTLS's p11tool
and PyKCS11. Every token lives in a store of this test's own.

Usage: clients_test.py STAGE_DIR   (the folder holding libobrion-pkcs11.so, TovikAPI.so, obr)
"""
import faulthandler
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

STAGE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
MODULE = os.path.join(STAGE or ".", "libobrion-pkcs11.so")
OBR = os.path.join(STAGE or ".", "obr")
PIN = "123456"
WORK = None


def run(args, check=True, env=None, **kw):
    done = subprocess.run(args, capture_output=True, text=True, timeout=180, env=env, **kw)
    if check and done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s\n%s" % (args, done.returncode, done.stdout, done.stderr))
    return done


def tool(*args, check=True):
    return run(["pkcs11-tool", "--module", MODULE] + list(args), check=check)


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="obr-p11-")
    os.chmod(WORK, 0o700)
    os.environ["OBR_TOKEN_STORE"] = os.path.join(WORK, "store")
    os.environ["HOME"] = WORK
    run([OBR, "token", "create", "p11-a"])


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Clients(unittest.TestCase):
    # unittest runs the methods in name order: the key pair of test_10 serves the later ones.

    def test_00_slots(self):
        out = tool("--list-slots").stdout
        self.assertIn("(0x101)", out)  # port 1, first application
        self.assertIn("token label        : DEFAULT", out)
        self.assertIn("token initialized", out)
        self.assertIn("user PIN to be changed", out)  # the new token's default PIN

    def test_10_keypairgen_and_objects(self):
        tool("--login", "--pin", PIN, "--keypairgen", "--key-type", "rsa:2048", "--id", "01",
             "--label", "p11key")
        public = tool("--list-objects").stdout  # no login: public objects only
        self.assertIn("Public Key Object; RSA 2048 bits", public)
        self.assertIn("ID:         01", public)
        self.assertNotIn("Private Key Object", public)
        private = tool("--login", "--pin", PIN, "--list-objects").stdout
        self.assertIn("Private Key Object; RSA", private)

    def test_20_sign_verify_decrypt(self):
        data = os.path.join(WORK, "data.txt")
        with open(data, "w") as f:
            f.write("signed by the token\n")
        sig = os.path.join(WORK, "data.sig")
        for mech in ("SHA256-RSA-PKCS", "SHA1-RSA-PKCS"):
            tool("--login", "--pin", PIN, "--sign", "--mechanism", mech, "--id", "01",
                 "--input-file", data, "--output-file", sig)
            out = tool("--verify", "--mechanism", mech, "--id", "01", "--input-file", data,
                       "--signature-file", sig).stdout
            self.assertIn("Signature is valid", out)
        # Encrypt with OpenSSL under the exported public key, decrypt on the token.
        pub = os.path.join(WORK, "pub.der")
        tool("--read-object", "--type", "pubkey", "--id", "01", "--output-file", pub)
        enc = os.path.join(WORK, "data.enc")
        run(["openssl", "pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", pub,
             "-in", data, "-out", enc])
        dec = os.path.join(WORK, "data.dec")
        tool("--login", "--pin", PIN, "--decrypt", "--mechanism", "RSA-PKCS", "--id", "01",
             "--input-file", enc, "--output-file", dec)
        with open(dec) as f:
            self.assertEqual(f.read(), "signed by the token\n")

    def test_30_self_test(self):
        # pkcs11-tool --test exits 0 whatever it finds: its output is the verdict.
        out = tool("--test", "--login", "--pin", PIN, check=False).stdout
        self.assertIn("No errors", out)
        for section in ("Signatures", "Decryption"):
            part = out.split(section, 1)[1]
            line = part.split("testing key 0", 1)[1].split("\n", 1)[0]
            self.assertNotIn("skipping", line, section)
        self.assertIn("RSA-PKCS: OK", out.split("Decryption", 1)[1])

    def test_40_ssh_keygen(self):
        out = run(["ssh-keygen", "-D", MODULE]).stdout
        self.assertTrue(out.startswith("ssh-rsa "), out)

    def test_41_ssh_login(self):
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        if os.geteuid() != 0:
            # CI runs as root: there a skipped login would hide that it was never tried.
            if os.environ.get("CI") == "true":
                self.fail("the local sshd needs root, and CI runs as root")
            self.skipTest("the local sshd needs root")
        d = os.path.join(WORK, "ssh")
        os.makedirs(d, mode=0o700, exist_ok=True)
        os.makedirs("/run/sshd", exist_ok=True)
        hostkey = os.path.join(d, "host_key")
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", hostkey])
        auth = os.path.join(d, "authorized_keys")
        with open(auth, "w") as f:
            f.write(run(["ssh-keygen", "-D", MODULE]).stdout)
        os.chmod(auth, 0o600)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        # Without PAM, sshd refuses an account whose password is locked ("!"), as root's is on
        # some installations; PAM's account check does not look at that.
        with open("/etc/shadow") as f:
            root = [line.split(":") for line in f if line.startswith("root:")]
        pam = "yes" if root and root[0][1].startswith("!") else "no"
        config = os.path.join(d, "sshd_config")
        with open(config, "w") as f:
            f.write("ListenAddress 127.0.0.1\nPort %d\nHostKey %s\nAuthorizedKeysFile %s\n"
                    "PubkeyAuthentication yes\nPasswordAuthentication no\n"
                    "KbdInteractiveAuthentication no\nUsePAM %s\nStrictModes no\n"
                    "PermitRootLogin prohibit-password\nPidFile %s/sshd.pid\n"
                    % (port, hostkey, auth, pam, d))
        server = subprocess.Popen([sshd, "-D", "-e", "-f", config], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    time.sleep(0.05)
            askpass = os.path.join(d, "askpass")
            with open(askpass, "w") as f:
                f.write("#!/bin/sh\necho %s\n" % PIN)
            os.chmod(askpass, 0o700)
            env = dict(os.environ, SSH_ASKPASS=askpass, SSH_ASKPASS_REQUIRE="force", DISPLAY=":0")
            out = run(["ssh", "-F", "/dev/null", "-I", MODULE, "-p", str(port),
                       "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                       "-o", "PreferredAuthentications=publickey", "-o", "IdentityFile=none",
                       "-v", "root@127.0.0.1", "echo", "logged-in-by-token"],
                      env=env, stdin=subprocess.DEVNULL, check=False)
            self.assertIn("logged-in-by-token", out.stdout, out.stderr)
        finally:
            server.terminate()
            server.wait(10)

    def test_50_openssl_engine(self):
        conf = os.path.join(WORK, "openssl.cnf")
        with open(conf, "w") as f:
            f.write("openssl_conf = init\n[init]\nengines = engines\n[engines]\n"
                    "pkcs11 = pkcs11_section\n[pkcs11_section]\nengine_id = pkcs11\n"
                    "MODULE_PATH = %s\ninit = 0\n" % MODULE)
        env = dict(os.environ, OPENSSL_CONF=conf)
        msg = os.path.join(WORK, "msg.bin")
        with open(msg, "wb") as f:
            f.write(b"\x5a" * 32)
        sig = os.path.join(WORK, "msg.sig")
        run(["openssl", "pkeyutl", "-engine", "pkcs11", "-keyform", "engine", "-inkey",
             "pkcs11:token=DEFAULT;id=%01;type=private;pin-value=" + PIN, "-sign",
             "-pkeyopt", "digest:sha256", "-in", msg, "-out", sig], env=env)
        pub = os.path.join(WORK, "pub.pem")
        run(["openssl", "pkey", "-engine", "pkcs11", "-inform", "engine", "-pubin", "-in",
             "pkcs11:token=DEFAULT;id=%01;type=public", "-pubout", "-out", pub], env=env)
        out = run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", pub, "-pkeyopt",
                   "digest:sha256", "-in", msg, "-sigfile", sig]).stdout
        self.assertIn("Signature Verified Successfully", out)

    def test_60_p11tool(self):
        tokens = run(["p11tool", "--provider", MODULE, "--list-tokens"]).stdout
        self.assertIn("token=DEFAULT", tokens)
        objects = run(["p11tool", "--provider", MODULE, "--list-all", "pkcs11:token=DEFAULT"]).stdout
        self.assertIn("Public key (RSA-2048)", objects)
        self.assertIn("ID: 01", objects)

    def test_70_pykcs11(self):
        import PyKCS11
        from PyKCS11 import LowLevel as LL
        lib = PyKCS11.PyKCS11Lib()
        lib.load(MODULE)
        slot = lib.getSlotList(tokenPresent=True)[0]
        session = lib.openSession(slot, PyKCS11.CKF_SERIAL_SESSION | PyKCS11.CKF_RW_SESSION)
        with self.assertRaises(PyKCS11.PyKCS11Error) as wrong:
            session.login("654321")
        self.assertEqual(wrong.exception.value, PyKCS11.CKR_PIN_INCORRECT)
        self.assertTrue(lib.getTokenInfo(slot).flags & PyKCS11.CKF_USER_PIN_COUNT_LOW)
        session.login(PIN)
        self.assertFalse(lib.getTokenInfo(slot).flags & PyKCS11.CKF_USER_PIN_COUNT_LOW)
        key = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PRIVATE_KEY),
                                   (PyKCS11.CKA_ID, (0x01,))])[0]
        sig = session.sign(key, b"python", PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS))
        pub = session.findObjects([(PyKCS11.CKA_CLASS, PyKCS11.CKO_PUBLIC_KEY),
                                   (PyKCS11.CKA_ID, (0x01,))])[0]
        self.assertTrue(session.verify(pub, b"python", sig,
                                       PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS)))
        self.assertFalse(session.verify(pub, b"pythoN", sig,
                                        PyKCS11.Mechanism(PyKCS11.CKM_SHA256_RSA_PKCS)))
        # CKR_ATTRIBUTE_SENSITIVE: PyKCS11 gives None for the value.
        self.assertEqual(session.getAttributeValue(key, [PyKCS11.CKA_PRIVATE_EXPONENT]), [None])
        session.logout()
        session.closeSession()
        # Hot plug: a second token plugged in, then pulled out, each shows as a slot event.
        while True:  # drain what the start-up left
            try:
                lib.waitForSlotEvent(PyKCS11.CKF_DONT_BLOCK)
            except PyKCS11.PyKCS11Error:
                break
        # The token is plugged in (then pulled out) by another process a moment after the wait
        # has begun, so the wait really blocks. The middleware may see a token more than once
        # while obr writes it, so each step waits until the slot list shows the change. A wait
        # that never ends stops the whole program after a minute (faulthandler's watchdog needs
        # no Python thread, which the blocked call may hold).
        for command, present in (("create", True), ("unplug", False)):
            later = subprocess.Popen(["sh", "-c", 'sleep 1; exec "$0" token %s p11-b' % command,
                                      OBR], stdout=subprocess.DEVNULL)
            try:
                for _ in range(8):
                    faulthandler.dump_traceback_later(60, exit=True)
                    try:
                        slot = lib.waitForSlotEvent()
                    finally:
                        faulthandler.cancel_dump_traceback_later()
                    self.assertEqual(slot >> 8, 2, command)  # port 2
                    if (0x201 in lib.getSlotList(tokenPresent=True)) == present:
                        break
                else:
                    self.fail("the slot list never showed the token's %s" % command)
            finally:
                self.assertEqual(later.wait(60), 0, command)
        self.assertIn(0x101, lib.getSlotList(tokenPresent=True))

    def test_80_fork_child(self):
        import PyKCS11
        lib = PyKCS11.PyKCS11Lib()
        lib.load(MODULE)
        lib.getSlotList()
        pid = os.fork()
        if pid == 0:
            codes = []
            for call in (lambda: lib.getSlotList(), lambda: lib.lib.C_Initialize()):
                try:
                    rv = call()  # the low-level call answers its CK_RV
                    codes.append(rv if isinstance(rv, int) else 0)
                except PyKCS11.PyKCS11Error as e:
                    codes.append(e.value)
                except Exception:
                    codes.append(-1)
            ok = codes[0] == PyKCS11.CKR_CRYPTOKI_NOT_INITIALIZED
            ok = ok and codes[1] == PyKCS11.CKR_GENERAL_ERROR
            os._exit(0 if ok else 1)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(status, 0)
        self.assertTrue(lib.getSlotList())  # the parent goes on


if __name__ == "__main__":
    unittest.main(verbosity=2)

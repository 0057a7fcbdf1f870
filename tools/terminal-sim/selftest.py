#!/usr/bin/python3
"""Self-test of terminal-sim.

Runs the simulator (as a program, the way installers and tests use it) against a small stub
station defined in this file, and talks to its `terminal` and `cloud` modes with plain sockets.
Everything stays on 127.0.0.1 with ports chosen by the system. The FTP tests need
python3-pyftpdlib (the terminal's FTP side, and a stand-in for the station's upload server).
The raw Ethernet tests (EtherTest) need root: they make their own network namespace and veth
pair and remove them at the end; without root they are skipped.

    /usr/bin/python3 tools/terminal-sim/selftest.py        (-v for names)
"""

import datetime as dt
import ftplib
import io
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(HERE, "terminal-sim")
GBK = "gbk"
PLATE = "京A12345"
FTP_PASSWORD_TEXT = b"tormel58"      # the terminals' root password


def load_sim_module():
    """The simulator's code as a module (its main() does not run)."""
    module = types.ModuleType("terminal_sim")
    module.__file__ = SIM
    with open(SIM, encoding="utf-8") as f:
        exec(compile(f.read(), SIM, "exec"), module.__dict__)
    return module


def wire(msg):
    return json.dumps(msg, ensure_ascii=False, separators=(",", ":")).encode(GBK)


# --------------------------------------------------------------------------------------------
# Stub station: the station's side of the terminal conversation, as small as it can be
# --------------------------------------------------------------------------------------------

class StubStation:
    """UDP and TCP servers on one loopback port.

    Login: "OK" (+ Logined 1, DisPicture 0) for known codes, else "NOTFOUND"; time; Src/Dst.
    STORE: Result 1 for a new card/time pair, 2 for one already stored; Info.
    NewCard: kept, never answered. Anything else: echoed unchanged.
    Text must be strict GBK JSON: a bad TCP line ends the connection, a bad datagram is dropped.
    drop_every=n: the answer to every n-th STORE is not sent. mangle(answer): spoils STORE answers.
    per_machine: the duplicate test wrongly looks only at the sending terminal's own records.
    """

    def __init__(self, known=(), drop_every=0, mangle=None, per_machine=False):
        self.known = set(known)
        self.drop_every = drop_every
        self.mangle = mangle
        self.per_machine = per_machine
        self.lock = threading.Lock()
        self.records = {}            # (CardID, IoDate) -> message as stored
        self.store_count = 0
        self.newcards = []
        self.received = []           # (transport, connection id, raw bytes, message)
        self.bad_inputs = []         # (transport, raw bytes)
        self.closed_for_bad_line = 0
        self.stopping = threading.Event()
        for _ in range(20):
            self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.tcp.bind(("127.0.0.1", 0))
            self.port = self.tcp.getsockname()[1]
            self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                self.udp.bind(("127.0.0.1", self.port))
                break
            except OSError:
                self.tcp.close()
                self.udp.close()
        else:
            raise RuntimeError("no free port pair")
        self.tcp.listen(50)
        self.tcp.settimeout(0.2)
        self.udp.settimeout(0.2)
        self.threads = [threading.Thread(target=self._accept_loop, daemon=True),
                        threading.Thread(target=self._udp_loop, daemon=True)]
        for t in self.threads:
            t.start()

    def close(self):
        self.stopping.set()
        for t in self.threads:
            t.join(2)
        self.tcp.close()
        self.udp.close()

    @staticmethod
    def parse(data):
        try:
            obj = json.loads(data.decode(GBK))
        except (UnicodeDecodeError, ValueError):
            return None
        return obj if isinstance(obj, dict) else None

    def answer(self, msg):
        cmd = msg.get("CMD")
        if cmd == "Login":
            msg = dict(msg)
            msg["Result"] = "NOTFOUND"
            if msg.get("Src") in self.known:
                msg.update(DisPicture=0, Result="OK", Logined=1)
            msg["time"] = dt.datetime.now().strftime("%Y-%m-%d %H:%M:%S")
            msg["Dst"], msg["Src"] = msg.get("Src", ""), "MARLO"
            return msg
        if cmd == "STORE":
            msg = dict(msg)
            msg["Dst"], msg["Src"] = msg.get("Src", ""), "MARLO"
            msg["PlateNoYun"] = msg.get("PlateNo", "")
            key = (msg.get("CardID"), msg.get("IoDate"))
            if self.per_machine:
                key += (msg.get("machine"),)
            with self.lock:
                self.store_count += 1
                drop = self.drop_every and self.store_count % self.drop_every == 0
                if key in self.records:
                    msg.update(Result=2, Info="存储记录重复已过滤:%s %s" % key[:2])
                else:
                    self.records[key] = dict(msg)
                    msg.update(Result=1, Info="存储记录成功: %s %s %s"
                               % (msg.get("PlateNo"), msg.get("IoDate"), msg.get("IoState")))
            if self.mangle:
                self.mangle(msg)
            return None if drop else msg
        if cmd == "NewCard":
            with self.lock:
                self.newcards.append(msg)
            return None
        return msg

    def _udp_loop(self):
        while not self.stopping.is_set():
            try:
                data, peer = self.udp.recvfrom(65535)
            except socket.timeout:
                continue
            except OSError:
                continue
            msg = self.parse(data)
            with self.lock:
                if msg is None:
                    self.bad_inputs.append(("udp", data))
                else:
                    self.received.append(("udp", peer, data, msg))
            if msg is None:
                continue
            answer = self.answer(msg)
            if answer is not None:
                self.udp.sendto(wire(answer), peer)

    def _accept_loop(self):
        while not self.stopping.is_set():
            try:
                conn, peer = self.tcp.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            threading.Thread(target=self._serve, args=(conn, peer), daemon=True).start()

    def _serve(self, conn, peer):
        conn.settimeout(0.2)
        buf = b""
        try:
            while not self.stopping.is_set():
                try:
                    chunk = conn.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    return
                buf += chunk
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    raw = line + b"\n"
                    line = line[:-1] if line.endswith(b"\r") else line
                    msg = self.parse(line)
                    if msg is None:
                        with self.lock:
                            self.bad_inputs.append(("tcp", raw))
                            self.closed_for_bad_line += 1
                        return
                    with self.lock:
                        self.received.append(("tcp", peer, raw, msg))
                    answer = self.answer(msg)
                    if answer is not None:
                        conn.sendall(wire(answer) + b"\r\n")
        except OSError:
            pass
        finally:
            conn.close()


# --------------------------------------------------------------------------------------------
# helpers
# --------------------------------------------------------------------------------------------

def run_sim(*args, timeout=60):
    env = dict(os.environ, PYTHONIOENCODING="utf-8")
    return subprocess.run([SIM] + [str(a) for a in args], capture_output=True, text=True,
                          encoding="utf-8", timeout=timeout, env=env)


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


class SimServer:
    """A `terminal-sim terminal` or `cloud` process; port read from its READY line."""

    def __init__(self, *args):
        env = dict(os.environ, PYTHONIOENCODING="utf-8")
        self.proc = subprocess.Popen([SIM] + [str(a) for a in args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, encoding="utf-8", env=env)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.proc.kill()
            raise RuntimeError("no READY line: %r %r" % (line, self.proc.stderr.read()))
        self.ready = line.split()
        host, port = self.ready[-1].rsplit(":", 1)
        self.host, self.port = host, int(port)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


class UdpClient:
    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.peer = ("127.0.0.1", port)

    def send(self, msg_or_bytes):
        data = msg_or_bytes if isinstance(msg_or_bytes, bytes) else wire(msg_or_bytes)
        self.sock.sendto(data, self.peer)

    def recv(self, timeout=2.0):
        self.sock.settimeout(timeout)
        try:
            data, _ = self.sock.recvfrom(65535)
        except socket.timeout:
            return None
        self.last_raw = data
        return json.loads(data.decode(GBK))

    def ask(self, msg, timeout=2.0):
        self.send(msg)
        return self.recv(timeout)

    def close(self):
        self.sock.close()


# --------------------------------------------------------------------------------------------
# tests
# --------------------------------------------------------------------------------------------

class WireFormTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = load_sim_module()

    def test_program_is_executable_with_debian_python(self):
        with open(SIM, "rb") as f:
            self.assertEqual(f.readline(), b"#!/usr/bin/python3\n")
        self.assertTrue(os.access(SIM, os.X_OK))

    def test_encoding_is_compact_gbk_without_unicode_escapes(self):
        data = self.sim.encode_message({"Src": "A", "PlateNo": PLATE, "Q": 'say "hi" \\'})
        self.assertEqual(data, '{"Src":"A","PlateNo":"京A12345","Q":"say \\"hi\\" \\\\"}'.encode(GBK))
        self.assertNotIn(b"\\u", data)
        self.assertNotIn(PLATE.encode("utf-8"), data)

    def test_characters_outside_gbk_become_json_escapes(self):
        data = self.sim.encode_message({"X": "车\U0001F69A"})
        self.assertEqual(json.loads(data.decode(GBK)), {"X": "车\U0001F69A"})
        self.assertIn(b"\\ud83d\\ude9a", data)

    def test_decoding_reports_bad_gbk_and_non_objects(self):
        obj, _, problem = self.sim.decode_message(b'{"A":"\xff"}')
        self.assertIn("GBK", problem)
        obj, _, problem = self.sim.decode_message(b"[1,2]")
        self.assertIsNone(obj)
        self.assertIn("object", problem)
        obj, _, problem = self.sim.decode_message(wire({"PlateNo": PLATE}))
        self.assertEqual((obj, problem), ({"PlateNo": PLATE}, None))

    def test_machine_codes_are_twelve_characters(self):
        self.assertEqual(self.sim.machine_code("SIM", 7), "SIM000000007")
        self.assertEqual(self.sim.machine_code("ABCDEFGHIJK", 3), "ABCDEFGHIJK3")
        with self.assertRaises(ValueError):
            self.sim.machine_code("ABCDEFGHIJK", 10)


class PushTest(unittest.TestCase):
    def setUp(self):
        self.stations = []

    def tearDown(self):
        for s in self.stations:
            s.close()

    def station(self, **kw):
        s = StubStation(**kw)
        self.stations.append(s)
        return s

    def push(self, station, *extra, transport="tcp"):
        res = run_sim("push", "--host", "127.0.0.1", "--port", station.port, "--transport", transport,
                      "--json", *extra)
        self.assertTrue(res.stdout.strip(), res.stderr)
        return res.returncode, json.loads(res.stdout)

    def check_clean_run(self, station, transport, terminals, records, dups):
        rc, s = self.push(station, "--terminals", terminals, "--records", records, "--duplicates", dups,
                          "--login", "--seed", 7, "--start", "2024-01-31 08:00:00", "--plate", PLATE,
                          transport=transport)
        self.assertEqual(rc, 0, s)
        self.assertTrue(s["ok"])
        total = terminals * (records + dups)
        self.assertEqual((s["sent"], s["answered"]), (total, total))
        self.assertEqual((s["stored"], s["duplicates"], s["failed"]), (terminals * records, terminals * dups, 0))
        self.assertEqual((s["missing"], s["unexpected"], s["mismatch_count"], s["mismatches"]), (0, 0, 0, []))
        self.assertEqual(s["logins"]["sent"], terminals)
        self.assertGreater(s["records_per_second"], 0)
        # what the station got: distinct records from 12-character machine codes, GBK plates
        self.assertEqual(len(station.records), terminals * records)
        stores = [(t, raw, m) for t, _, raw, m in station.received if m["CMD"] == "STORE"]
        self.assertEqual(len(stores), total)
        self.assertTrue(all(t == transport for t, _, _ in stores))
        machines = {m["Src"] for _, _, m in stores}
        self.assertEqual(machines, set(s["machines"]))
        self.assertTrue(all(len(code) == 12 for code in machines))
        self.assertTrue(all(m["machine"] == m["Src"] for _, _, m in stores))
        for _, raw, m in stores:
            self.assertEqual(m["PlateNo"], PLATE)
            self.assertIn(PLATE.encode(GBK), raw)
            self.assertRegex(m["IoDate"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
            self.assertRegex(m["IoState"], r"^第\d+次刷卡$")
            self.assertTrue(m["img1"].startswith("/mnt/mmc/DCIM/2024013"))
            self.assertEqual(len(m["CardID"]), 8)
        # every duplicate comes after its first send, on the same terminal
        seen = set()
        for _, _, m in stores:
            key = (m["Src"], m["CardID"], m["IoDate"])
            if key in seen:
                continue
            self.assertNotIn((m["CardID"], m["IoDate"]), {(k[1], k[2]) for k in seen if k[0] != m["Src"]})
            seen.add(key)
        return s

    def test_push_tcp_with_logins_and_duplicates(self):
        station = self.station(known={"SIM000000001", "SIM000000002"})
        s = self.check_clean_run(station, "tcp", terminals=3, records=10, dups=4)
        self.assertEqual(s["logins"], {"sent": 3, "answered": 3, "ok": 2, "notfound": 1, "missing": 0})
        logins = [m for t, _, _, m in station.received if m["CMD"] == "Login"]
        self.assertEqual(sorted(m["Src"] for m in logins), ["SIM000000001", "SIM000000002", "SIM000000003"])
        # each terminal logged in before its first record
        order = [(m["CMD"], m["Src"]) for _, _, _, m in station.received]
        for code in s["machines"]:
            self.assertEqual(next(c for c, src in order if src == code), "Login")

    def test_push_udp(self):
        station = self.station(known={"SIM000000001"})
        s = self.check_clean_run(station, "udp", terminals=2, records=8, dups=3)
        self.assertEqual(s["logins"]["ok"], 1)
        self.assertEqual(s["logins"]["notfound"], 1)

    def test_second_identical_push_is_reported_as_wrong(self):
        station = self.station()
        args = ("--terminals", 2, "--records", 5, "--seed", 3, "--start", "2024-02-01 10:00:00")
        rc, s = self.push(station, *args)
        self.assertEqual((rc, s["stored"]), (0, 10))
        rc, s = self.push(station, *args)
        self.assertEqual(rc, 1)
        self.assertFalse(s["ok"])
        self.assertEqual((s["stored"], s["duplicates"], s["answered"]), (0, 10, 10))
        self.assertEqual(s["mismatch_count"], 10)
        self.assertIn("Result 2, expected 1", s["mismatches"][0]["problem"])

    def test_missing_answers_are_counted(self):
        station = self.station(drop_every=3)
        rc, s = self.push(station, "--records", 9, "--timeout", 0.5, transport="udp")
        self.assertEqual(rc, 1)
        self.assertEqual((s["sent"], s["answered"], s["missing"], s["stored"]), (9, 6, 3, 6))

    def test_spoiled_answers_are_mismatches(self):
        cases = [
            (lambda m: m.update(Dst="SOMEONEELSE1"), "Dst 'SOMEONEELSE1', expected 'SIM000000001'"),
            (lambda m: m.update(Src="marlo"), "Src 'marlo', expected 'MARLO'"),
            (lambda m: m.pop("Info"), "Info missing or empty"),
            (lambda m: m.update(Result="1"), "Result '1', expected 1"),
            (lambda m: m.update(PlateNo="?A12345"), "PlateNo '?A12345', sent '京A12345'"),
            (lambda m: m.update(CMD="Store"), "CMD 'Store', expected 'STORE'"),
            (lambda m: m.update(machine=""), "machine '', sent 'SIM000000001'"),
            (lambda m: m.update(IoDate=m["IoDate"][:10]), "IoDate '2024-01-31', sent '2024-01-31 08:00:00'"),
        ]
        for mangle, problem in cases:
            with self.subTest(problem=problem):
                station = self.station(mangle=mangle)
                rc, s = self.push(station, "--records", 2, "--plate", PLATE, "--start", "2024-01-31 08:00:00")
                self.assertEqual(rc, 1)
                self.assertEqual(s["mismatch_count"], 2)
                self.assertIn(problem, s["mismatches"][0]["problem"])
                self.assertEqual(s["missing"], 0)

    def test_answer_with_another_card_is_a_mismatch_over_udp(self):
        station = self.station(mangle=lambda m: m.update(CardID="00000000"))
        rc, s = self.push(station, "--records", 2, transport="udp")
        self.assertEqual(rc, 1)
        self.assertEqual(s["mismatch_count"], 2)
        self.assertIn("CardID '00000000'", s["mismatches"][0]["problem"])

    def test_login_expectation(self):
        station = self.station()
        rc, s = self.push(station, "--records", 1, "--login", "--expect-login", "OK")
        self.assertEqual(rc, 1)
        self.assertIn("NOTFOUND", s["mismatches"][0]["problem"])

    def test_shared_records_are_stored_once(self):
        station = self.station()
        rc, s = self.push(station, "--terminals", 3, "--records", 5, "--shared-records", "--window", 2)
        self.assertEqual(rc, 0, s)
        self.assertEqual((s["stored"], s["duplicates"]), (5, 10))
        self.assertEqual(len(station.records), 5)

    def test_same_record_stored_by_two_terminals_is_reported(self):
        station = self.station(per_machine=True)
        rc, s = self.push(station, "--terminals", 2, "--records", 3, "--shared-records")
        self.assertEqual(rc, 1)
        self.assertEqual((s["stored"], s["duplicates"]), (6, 0))
        self.assertEqual(s["mismatch_count"], 3)
        self.assertIn("stored 2 times across terminals", s["mismatches"][0]["problem"])

    def test_crlf_lines(self):
        station = self.station()
        rc, s = self.push(station, "--records", 2, "--crlf")
        self.assertEqual(rc, 0, s)
        self.assertTrue(all(raw.endswith(b"}\r\n") for _, _, raw, _ in station.received))

    def test_unreachable_station_fails(self):
        station = self.station()
        port = station.port
        station.close()
        self.stations.remove(station)
        res = run_sim("push", "--port", port, "--records", 2, "--json")
        s = json.loads(res.stdout)
        self.assertEqual(res.returncode, 1)
        self.assertEqual(s["missing"], 2)
        self.assertIn("cannot connect", s["errors"][0]["error"])

    def test_human_summary(self):
        station = self.station()
        res = run_sim("push", "--port", station.port, "--terminals", 2, "--records", 3)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertIn("6 stored (1)", res.stdout)
        self.assertIn("RESULT: OK", res.stdout)


class SendTest(unittest.TestCase):
    def setUp(self):
        self.station = StubStation(known={"SIM000000001"})

    def tearDown(self):
        self.station.close()

    def send(self, *extra):
        return run_sim("send", "--port", self.station.port, "--timeout", 1.5, *extra)

    def test_two_lines_on_one_connection_are_echoed_in_order(self):
        msg = {"Src": "SIM000000009", "Dst": "X", "CMD": "Hello", "PlateNo": PLATE, "N": 1}
        res = self.send("--json", json.dumps(msg, ensure_ascii=False), "--lines", 2)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(json_lines(res.stdout), [msg, msg])
        got = [(t, peer, raw) for t, peer, raw, m in self.station.received]
        self.assertEqual(len(got), 2)
        self.assertEqual(got[0][1], got[1][1])                      # the same connection
        self.assertIn(PLATE.encode(GBK), got[0][2])
        self.assertTrue(got[0][2].endswith(b"}\n"))

    def test_udp_echo_and_expectations(self):
        msg = '{"Src":"SIM000000009","CMD":"Ping","PlateNo":"京A12345"}'
        res = self.send("--transport", "udp", "--json", msg, "--expect", "CMD=Ping", "--expect", "PlateNo=京A12345")
        self.assertEqual(res.returncode, 0, res.stderr)
        res = self.send("--transport", "udp", "--json", msg, "--expect", "CMD=Pong")
        self.assertEqual(res.returncode, 1)
        self.assertIn("CMD is \"Ping\", expected \"Pong\"", res.stderr)

    def test_newcard_is_never_answered(self):
        for transport in ("tcp", "udp"):
            res = run_sim("newcard", "--port", self.station.port, "--transport", transport,
                          "--card", "87654321", "--plate", "京B99999")
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertEqual(res.stdout, "")
        self.assertEqual([(m["CardID"], m["PlateNo"]) for m in self.station.newcards],
                         [("87654321", "京B99999")] * 2)
        # a raw NewCard that waits for an answer fails; with --no-answer it passes
        newcard = '{"Src":"SIM000000001","CMD":"NewCard","CardID":"1"}'
        self.assertEqual(self.send("--json", newcard, "--timeout", 0.5).returncode, 1)
        self.assertEqual(self.send("--json", newcard, "--timeout", 0.5, "--no-answer").returncode, 0)
        # and an echo when none is expected fails
        self.assertEqual(self.send("--json", '{"CMD":"X"}', "--no-answer", "--timeout", 0.5).returncode, 1)

    def test_login_shortcut(self):
        res = run_sim("login", "--port", self.station.port, "--machine", "SIM000000001", "--expect", "OK")
        self.assertEqual(res.returncode, 0, res.stderr)
        answer = json_lines(res.stdout)[0]
        self.assertEqual((answer["Result"], answer["Logined"], answer["Dst"], answer["Src"]),
                         ("OK", 1, "SIM000000001", "MARLO"))
        res = run_sim("login", "--port", self.station.port, "--machine", "SIM000000002", "--expect", "OK")
        self.assertEqual(res.returncode, 1)
        self.assertIn("NOTFOUND", res.stderr)
        res = run_sim("login", "--port", self.station.port, "--transport", "udp", "--machine", "SIM000000002",
                      "--expect", "NOTFOUND")
        self.assertEqual(res.returncode, 0, res.stderr)

    def test_bad_tcp_line_closes_the_connection(self):
        res = self.send("--raw-bytes", "ff fe 0a", "--expect-close")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(self.station.closed_for_bad_line, 1)
        # without --expect-close the same input fails: the echo that --json asks for never comes
        res = self.send("--raw-bytes", "ff0a", "--json", '{"CMD":"Echo"}')
        self.assertEqual(res.returncode, 1)

    def test_bad_datagram_then_good_one(self):
        res = self.send("--transport", "udp", "--raw-bytes", "7b ff", "--json", '{"CMD":"AfterBad"}')
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(json_lines(res.stdout), [{"CMD": "AfterBad"}])
        self.assertEqual(self.station.bad_inputs, [("udp", b"\x7b\xff")])

    def test_long_line(self):
        res = self.send("--long-line", 5000)
        self.assertEqual(res.returncode, 0, res.stderr)
        answer = json_lines(res.stdout)[0]
        self.assertEqual(answer["CMD"], "LongLine")
        raw = self.station.received[0][2]
        self.assertEqual(len(raw), 5000)
        self.assertEqual(len(answer["pad"]), 5000 - len(b'{"Src":"SIMLONGLINE0","CMD":"LongLine","pad":""}\n'))


class TerminalModeTest(unittest.TestCase):
    RECORDS = [
        {"CardID": "11112222", "PlateNo": PLATE, "IoDate": "2024-01-31 08:00:05"},
        {"CardID": "33334444", "PlateNo": "沪B54321", "IoDate": "2024-01-31 09:30:00", "TimesIdx": 7,
         "img1": "/mnt/mmc/DCIM/20240131/b.jpg"},
        {"CardID": "11112222", "PlateNo": PLATE, "IoDate": "2024-02-01 10:00:00"},
    ]

    def setUp(self):
        self.proc = None
        self.tmp = tempfile.TemporaryDirectory()
        self.records_file = os.path.join(self.tmp.name, "records.json")
        with open(self.records_file, "w", encoding="utf-8") as f:
            json.dump(self.RECORDS, f, ensure_ascii=False)
        self.log_file = os.path.join(self.tmp.name, "terminal.log")
        self.servers = []
        self.clients = []

    def tearDown(self):
        for c in self.clients:
            c.close()
        for s in self.servers:
            s.stop()
        self.tmp.cleanup()

    def server(self, *args):
        s = SimServer(*args)
        self.servers.append(s)
        return s

    def terminal(self, *extra):
        return self.server("terminal", "--port", 0, "--machine", "SIMTERM00042", "--records", self.records_file,
                           "--log", self.log_file, "--quiet", *extra)

    def client(self, port):
        c = UdpClient(port)
        self.clients.append(c)
        return c

    def log(self):
        with open(self.log_file, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def test_listens_only_on_loopback(self):
        t = self.terminal()
        self.assertEqual(t.host, "127.0.0.1")

    def test_get_info_and_settings(self):
        t = self.terminal()
        c = self.client(t.port)
        a = c.ask({"Src": "MLX", "CMD": "GetInfo"})
        self.assertEqual((a["Result"], a["Src"], a["Dst"], a["CMD"]), ("OK", "SIMTERM00042", "MLX", "GetInfo"))
        for key in ("Addr", "Class1", "Class2", "Class3", "BrushBetween", "AppVer", "CardCount"):
            self.assertIn(key, a)
        state = {"Src": "MLX", "CMD": "GetInfo", "RecLeft": 0, "TFCard": "", "UDisk": "", "eth0": "", "eth1": "",
                 "eth2": "", "cam1": "", "cam2": "", "LED": "", "Reader": "", "datetime": ""}
        a = c.ask(state)
        self.assertEqual(a["RecLeft"], 3)
        for key in state:
            if key not in ("Src", "CMD", "RecLeft"):
                self.assertIsInstance(a[key], str)
                self.assertTrue(a[key], key)
        self.assertRegex(a["datetime"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        # settings and cards sent by the station are kept and reported back
        a = c.ask({"Src": "MLX", "Dst": "SIMTERM00042", "CMD": "SetMem", "Addr": 7, "BrushBetween": 30,
                   "Class1": "07:00", "Class2": "19:00", "Class3": "02:00", "DisAddCard": 0})
        self.assertEqual(a["Result"], "OK")
        a = c.ask({"Src": "MLX", "Dst": "SIMTERM00042", "CMD": "AddCard", "CardID": "55556666",
                   "PlateNo": "粤C00001", "Used": 1, "grpName": "车队一"})
        self.assertEqual((a["Result"], a["PlateNo"]), ("OK", "粤C00001"))
        self.assertIn("粤C00001".encode(GBK), c.last_raw)
        a = c.ask({"Src": "MLX", "CMD": "GetInfo"})
        self.assertEqual((a["Addr"], a["BrushBetween"], a["Class3"], a["CardCount"]), (7, 30, "02:00", 1))

    def test_record_pull_with_acknowledgements(self):
        t = self.terminal()
        c = self.client(t.port)
        request = {"Src": "WinApp", "CMD": "GetIoData"}
        first = c.ask(request)
        self.assertEqual((first["CMD"], first["Result"], first["Src"], first["Dst"]),
                         ("GetIoData", "OK", "SIMTERM00042", "WinApp"))
        self.assertEqual((first["CardID"], first["PlateNo"], first["IoDate"], first["szTime"], first["TimesIdx"]),
                         ("11112222", PLATE, "2024-01-31 08:00:05", "20240131080005", 1))
        self.assertTrue(first["img1"].startswith("/mnt/mmc/DCIM/20240131/"))
        self.assertIn(PLATE.encode(GBK), c.last_raw)
        # not acknowledged: offered again
        self.assertEqual(c.ask(request)["CardID"], "11112222")
        # an acknowledgement carrying the real time instead of szTime matches nothing (and is not answered)
        c.send({"CMD": "SAVEOK", "CardID": "11112222", "IoDate": "2024-01-31 08:00:05", "sign": 4})
        self.assertIsNone(c.recv(0.4))
        self.assertEqual(c.ask(request)["IoDate"], "2024-01-31 08:00:05")
        # the proper acknowledgement moves on
        expected = [("33334444", 7, "/mnt/mmc/DCIM/20240131/b.jpg"), ("11112222", 2, None)]
        ack_of = first
        for card, idx, img in expected:
            c.send({"CMD": "SAVEOK", "CardID": ack_of["CardID"], "IoDate": ack_of["szTime"], "sign": 4})
            nxt = c.ask(request)
            self.assertEqual((nxt["Result"], nxt["CardID"], nxt["TimesIdx"]), ("OK", card, idx))
            if img:
                self.assertEqual(nxt["img1"], img)
            ack_of = nxt
        c.send({"CMD": "SAVEOK", "CardID": ack_of["CardID"], "IoDate": ack_of["szTime"], "sign": 4})
        done = c.ask(request)
        self.assertEqual((done["CMD"], done["Result"]), ("GetIoData", "NoRecord"))
        self.assertNotIn("CardID", done)
        self.assertEqual(c.ask({"Src": "MLX", "CMD": "GetInfo", "RecLeft": 0})["RecLeft"], 0)
        # re-read of a time range offers those records again
        a = c.ask({"Src": "MLX", "Dst": "SIMTERM00042", "CMD": "ReRead", "StartTime": "202401310900",
                   "EndTime": "202401310930", "sign": 0})
        self.assertEqual((a["Result"], a["Effected"]), ("OK", 1))
        self.assertEqual(c.ask(request)["CardID"], "33334444")
        # the log tells what the station sent, acknowledgements with whether they matched
        saveoks = [e for e in self.log() if e.get("dir") == "in" and e.get("cmd") == "SAVEOK"]
        self.assertEqual([e["note"]["matched"] for e in saveoks], [False, True, True, True])
        self.assertEqual(saveoks[1]["msg"]["IoDate"], "20240131080005")

    def test_clock_echo_and_bad_input(self):
        t = self.terminal()
        c = self.client(t.port)
        a = c.ask({"Src": "MLX", "CMD": "SetDateTime", "datetime": "2030-01-02 03:04:05"})
        self.assertEqual(a["Result"], "OK")
        self.assertTrue(a["datetime"].startswith("2030-01-02 03:0"), a)
        self.assertTrue(c.ask({"Src": "MLX", "CMD": "GetInfo"})["datetime"].startswith("2030-01-02 03:0"))
        unknown = {"Src": "MLX", "Dst": "SIMTERM00042", "CMD": "Whatever", "Text": "中文", "n": 3}
        self.assertEqual(c.ask(unknown), unknown)
        c.send(b"\xff\xfe not json")
        self.assertIsNone(c.recv(0.4))
        self.assertEqual(c.ask({"CMD": "Still"})["CMD"], "Still")
        bad = [e for e in self.log() if e.get("dir") == "in" and "error" in e]
        self.assertEqual(len(bad), 1)
        self.assertEqual(bad[0]["hex"], (b"\xff\xfe not json").hex())
        self.assertIn("GBK", bad[0]["error"])

    def test_answer_delay(self):
        t = self.terminal("--answer-delay", 600)
        c = self.client(t.port)
        started = time.monotonic()
        c.send({"Src": "MLX", "CMD": "GetInfo"})
        self.assertIsNone(c.recv(0.3))          # late: the station's wait would be over
        a = c.recv(2.0)
        self.assertGreaterEqual(time.monotonic() - started, 0.55)
        self.assertEqual(a["Result"], "OK")
        out = [e for e in self.log() if e.get("dir") == "out"]
        self.assertEqual(out[0]["delay_ms"], 600)

    def test_answered_acknowledgements(self):
        t = self.terminal("--answer-saveok")
        c = self.client(t.port)
        first = c.ask({"Src": "WinApp", "CMD": "GetIoData"})
        a = c.ask({"CMD": "SAVEOK", "CardID": first["CardID"], "IoDate": first["szTime"], "sign": 4})
        self.assertEqual((a["CMD"], a["Result"], a["Src"]), ("SAVEOK", "OK", "SIMTERM00042"))
        a = c.ask({"CMD": "SAVEOK", "CardID": "00000000", "IoDate": "20000101000000", "sign": 4})
        self.assertEqual(a["Result"], "NOTFOUND")

    def test_silent_and_failing_commands(self):
        t = self.terminal("--no-answer-to", "GetInfo", "--fail", "SetMem")
        c = self.client(t.port)
        self.assertIsNone(c.ask({"Src": "MLX", "CMD": "GetInfo"}, timeout=0.4))
        self.assertEqual(c.ask({"Src": "MLX", "CMD": "SetMem", "Addr": 2})["Result"], "FAIL")

    def test_generated_records_and_norecord_card(self):
        t = self.server("terminal", "--port", 0, "--generate", 2, "--start", "2024-03-01 06:00:00",
                        "--norecord-card", "99998888:津D11111", "--quiet")
        c = self.client(t.port)
        request = {"Src": "WinApp", "CMD": "GetIoData"}
        seen = []
        for _ in range(2):
            a = c.ask(request)
            self.assertEqual(a["Result"], "OK")
            seen.append(a["IoDate"])
            c.send({"CMD": "SAVEOK", "CardID": a["CardID"], "IoDate": a["szTime"], "sign": 4})
        self.assertEqual(seen, ["2024-03-01 06:00:00", "2024-03-01 06:07:00"])
        a = c.ask(request)
        self.assertEqual((a["Result"], a["CardID"], a["PlateNo"]), ("NoRecord", "99998888", "津D11111"))

    def test_send_command_talks_to_terminal(self):
        t = self.terminal()
        res = run_sim("send", "--port", t.port, "--transport", "udp", "--json", '{"Src":"MLX","CMD":"GetInfo"}',
                      "--expect", "Result=OK", "--expect", "Src=SIMTERM00042")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(json_lines(res.stdout)[0]["AppVer"], "SIM-1.0.0")

    def test_cloud_relay(self):
        t = self.terminal()
        cloud_log = os.path.join(self.tmp.name, "cloud.log")
        cloud = self.server("cloud", "--port", 0, "--terminal", "SIMTERM00042=127.0.0.1:%d" % t.port,
                            "--log", cloud_log, "--quiet", "--relay-timeout", 1, "--store-mode", "accept")
        self.assertEqual(cloud.host, "127.0.0.1")
        c = self.client(cloud.port)
        a = c.ask({"Src": "MLX", "Dst": "SIMTERM00042", "CMD": "GetInfo"})
        self.assertEqual((a["Result"], a["Src"], a["machine"]), ("OK", "SIMTERM00042", "SIMTERM00042"))
        # a machine code the cloud does not know gets nothing
        self.assertIsNone(c.ask({"Src": "MLX", "Dst": "UNKNOWN00001", "CMD": "GetInfo"}, timeout=0.5))
        # the cloud's record store: accepted once, then a duplicate
        rec = {"Src": "SIMTERM00042", "Dst": "TRANS", "CMD": "STORE", "DBName": "Brumo", "CardID": "1",
               "PlateNo": PLATE, "IoDate": "2024-01-31 08:00:05"}
        self.assertEqual(c.ask(rec)["Result"], 1)
        self.assertEqual(c.ask(rec)["Result"], 2)
        with open(cloud_log, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f]
        ins = [e for e in entries if e.get("dir") == "in"]
        self.assertEqual([e["msg"]["Dst"] for e in ins], ["SIMTERM00042", "UNKNOWN00001", "TRANS", "TRANS"])
        self.assertEqual([e["route"] for e in ins], ["relay", None, "store", "store"])
        terminal_in = [e for e in self.log() if e.get("dir") == "in"]
        self.assertEqual(len(terminal_in), 1)
        self.assertEqual(terminal_in[0]["msg"]["Dst"], "SIMTERM00042")

    def test_cloud_store_decoy_comes_from_another_port(self):
        cloud = self.server("cloud", "--port", 0, "--quiet", "--store-mode", "refuse", "--decoy")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            s.settimeout(2)
            rec = {"Src": "SIMTERM00042", "Dst": "TRANS", "CMD": "STORE", "CardID": "1",
                   "IoDate": "2024-01-31 08:00:05"}
            s.sendto(json.dumps(rec, ensure_ascii=False).encode("gbk"), ("127.0.0.1", cloud.port))
            answers = []
            for _ in range(2):
                data, peer = s.recvfrom(65536)
                answers.append((peer[1], json.loads(data.decode("gbk"))["Result"]))
        self.assertEqual(len(answers), 2)
        self.assertNotEqual(answers[0][0], cloud.port)
        self.assertEqual(answers[0][1], 1)
        self.assertEqual(answers[1], (cloud.port, 0))

    def test_terminates_cleanly(self):
        t = self.terminal()
        self.servers.remove(t)
        self.assertEqual(t.stop(), 0)


class UpgradeTest(unittest.TestCase):
    """The upgrade commands: the main application's port and the communication module's."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.tmp.name, "home")
        os.mkdir(self.home)
        self.servers, self.clients = [], []

    def tearDown(self):
        for c in self.clients:
            c.close()
        for s in self.servers:
            s.stop()
        self.tmp.cleanup()

    def start(self, *extra):
        s = SimServer("terminal", "--port", 0, "--module-port", 0, "--home", self.home, "--quiet",
                      "--app-ver", "V1.2_rtsp_Mar 20240301", *extra)
        self.servers.append(s)
        module_line = s.proc.stdout.readline().split()
        self.assertEqual(module_line[:3], ["READY", "module", "udp"])
        main, module = UdpClient(s.port), UdpClient(int(module_line[3].rsplit(":", 1)[1]))
        self.clients += [main, module]
        return main, module

    def put(self, name, content=b"x"):
        with open(os.path.join(self.home, name), "wb") as f:
            f.write(content)

    @staticmethod
    def exec_(text):
        return {"Src": "MLX", "CMD": "EXEC", "Text": text}

    def test_current_software(self):
        main, module = self.start()
        self.put("Brumo.zip")
        self.put("update.htm")
        self.assertEqual(main.ask(self.exec_("chmod +x /home/root/update.htm&"))["Result"], "OK")
        self.assertIn(b'"Result":"OK"', main.last_raw)
        self.assertEqual(module.ask({"Src": "MLX", "CMD": "GetInfo"})["Result"], "OK")
        # the script needs the main application stopped
        self.assertEqual(module.ask(self.exec_("/home/root/update.htm"))["Result"], 1)
        self.assertEqual(main.ask({"Src": "MLX", "CMD": "Exit"})["Result"], "Terminated")
        self.assertIsNone(main.ask({"Src": "MLX", "CMD": "GetInfo"}, timeout=0.5))
        self.assertEqual(module.ask(self.exec_("/home/root/update.htm"))["Result"], 0)
        self.assertIn(b'"Result":0', module.last_raw)
        self.assertEqual(module.ask({"Src": "MLX", "CMD": "RunBrumo"})["RunBrumo"], 0)
        self.assertEqual(main.ask({"Src": "MLX", "CMD": "GetInfo"})["AppVer"], "SIM-2.0.0 20260101")

    def test_script_needs_its_files(self):
        main, module = self.start()
        self.assertEqual(main.ask(self.exec_("chmod +x /home/root/update.htm&"))["Result"], "FAIL")
        self.put("update.htm")
        self.assertEqual(main.ask(self.exec_("chmod +x /home/root/update.htm&"))["Result"], "OK")
        main.ask({"Src": "MLX", "CMD": "Exit"})
        answer = module.ask(self.exec_("/home/root/update.htm"))
        self.assertEqual((answer["Result"], answer["Error"]), (1, "update.htm or Brumo.zip missing"))

    def test_module_fails_a_step_when_told(self):
        main, module = self.start("--module-fail", "EXEC", "--module-fail", "RunBrumo")
        self.put("update.htm")
        self.put("Brumo.zip")
        main.ask(self.exec_("chmod +x /home/root/update.htm&"))
        main.ask({"Src": "MLX", "CMD": "Exit"})
        answer = module.ask(self.exec_("/home/root/update.htm"))
        self.assertEqual((answer["Result"], answer["Error"]), (1, "forced failure"))
        self.assertEqual(module.ask({"Src": "MLX", "CMD": "RunBrumo"})["RunBrumo"], 1)
        self.assertIsNone(main.ask({"Src": "MLX", "CMD": "GetInfo"}, timeout=0.5))

    def test_duplicate_answers(self):
        main, module = self.start("--duplicate-answer", "EXEC", "--module-duplicate-answer", "GetInfo")
        self.put("update.htm")
        chmod = self.exec_("chmod +x /home/root/update.htm&")
        self.assertEqual(main.ask(chmod)["Text"], chmod["Text"])
        copy = main.recv(1.0)  # the copy, from the command port
        self.assertEqual((copy["CMD"], copy["Text"], copy["Result"]), ("EXEC", chmod["Text"], "OK"))
        # an answer not named stays single
        self.assertEqual(main.ask({"Src": "MLX", "CMD": "GetInfo"})["CMD"], "GetInfo")
        self.assertIsNone(main.recv(0.5))
        self.assertEqual(module.ask({"Src": "MLX", "CMD": "GetInfo"})["ModuleVer"], "SIM-CONNECT-1")
        # asked at once, the module answers only once the copy is out
        answers = [module.ask({"Src": "MLX", "CMD": "RunBrumo"})]
        answers.append(module.recv(1.0))
        self.assertEqual([a["CMD"] for a in answers], ["GetInfo", "RunBrumo"])
        self.assertIsNone(module.recv(0.5))

    def test_older_software_installs_the_module(self):
        main, module = self.start("--module-off")
        self.assertIsNone(module.ask({"Src": "MLX", "CMD": "GetInfo"}, timeout=0.5))
        self.assertEqual(main.ask(self.exec_("killall connect&"))["Result"], "OK")
        self.assertEqual(main.ask(self.exec_("cp /home/root/connect.zip /home/root/connect&"))["Result"], "FAIL")
        self.put("connect.zip", b"MODULE")
        self.assertEqual(main.ask(self.exec_("chmod +x /home/root/connect.zip&"))["Result"], "OK")
        self.assertEqual(main.ask(self.exec_("cp /home/root/connect.zip /home/root/connect&"))["Result"], "OK")
        with open(os.path.join(self.home, "connect"), "rb") as f:
            self.assertEqual(f.read(), b"MODULE")
        self.assertIsNone(module.ask({"Src": "MLX", "CMD": "GetInfo"}, timeout=0.5))
        self.assertEqual(main.ask(self.exec_("reboot&"))["Result"], "OK")
        self.assertEqual(module.ask({"Src": "MLX", "CMD": "GetInfo"})["Result"], "OK")

    def test_spaced_answers_and_other_exec(self):
        main, _ = self.start("--spaced-json")
        self.put("update.htm")
        main.ask(self.exec_("chmod +x /home/root/update.htm&"))
        self.assertIn(b'"Result": "OK"', main.last_raw)
        # an EXEC the upgrade does not know is left to the other handlers
        self.assertEqual(main.ask(self.exec_("ls /tmp"))["Text"], "ls /tmp")


# --------------------------------------------------------------------------------------------
# FTP side: the terminal's photos, the pull client and the upload client
# --------------------------------------------------------------------------------------------

class CameraConsoleTest(unittest.TestCase):
    """The camera commands, the terminal's card table and the scripted telnet console."""

    RECORDS = TerminalModeTest.RECORDS
    setUp, tearDown = TerminalModeTest.setUp, TerminalModeTest.tearDown
    server, terminal = TerminalModeTest.server, TerminalModeTest.terminal
    client, log = TerminalModeTest.client, TerminalModeTest.log

    def test_camera_search_swipe_and_sql(self):
        t = self.terminal("--swipe-card", "12345678:%s:0:now" % PLATE, "--camera-setting", "Disp1=1")
        c = self.client(t.port)
        a = c.ask({"Src": "MLX", "CMD": "EXEC", "Text": "/home/root/camcheck -nodb -print "})
        lines = a["CmdMsg"].split("\n")
        rtsp = [i for i, line in enumerate(lines) if line.startswith("rtsp:")]
        self.assertEqual(len(rtsp), 1)
        self.assertIn("@192.168.1.64/", lines[rtsp[0] - 1])
        self.assertEqual(c.ask({"Src": "MLX", "CMD": "EXEC", "Text": "iptables -t nat -F&"})["CmdMsg"], "")
        self.assertEqual(c.ask({"Src": "MLX", "CMD": "GetInfo", "Disp1": 0})["Disp1"], 1)
        swipe = {"Src": "MLX", "CMD": "CD", "CardID": "12345678"}
        self.assertEqual(c.ask(swipe)["Result"], "未授权卡:12345678")
        self.assertEqual(c.ask({"Src": "MLX", "CMD": "SQL",
                                "Text": "UPDATE CardInfo SET Used=1 WHERE CardID='12345678' "})["Result"], "OK")
        self.assertEqual(c.ask(swipe)["Result"], "%s-重复刷卡(60秒内)" % PLATE)
        c.ask({"Src": "MLX", "CMD": "SQL", "Text": "UPDATE CardInfo SET lstTime=0 WHERE CardID='12345678' "})
        self.assertEqual(c.ask(swipe)["Result"], "%s-第1次刷卡" % PLATE)
        self.assertEqual(c.ask({"Src": "MLX", "CMD": "SQL", "Text": "NOT SQL"})["Result"], "FAIL")
        notes = [e.get("note", {}) for e in self.log() if e.get("cmd") == "EXEC"]
        self.assertEqual(notes[1]["exec"], "iptables -t nat -F&")

    def test_telnet_console(self):
        t = self.terminal("--telnet-port", 0)
        line = t.proc.stdout.readline().split()
        self.assertEqual(line[:2], ["READY", "telnet"])
        conn = socket.create_connection(("127.0.0.1", int(line[-1].rsplit(":", 1)[1])), timeout=3)
        got = bytearray()

        def until(text):
            while text not in got:
                got.extend(conn.recv(4096))

        until(b"am335x login: ")
        self.assertTrue(got.startswith(bytes([255, 253, 24, 255, 251, 1, 255, 251, 3, 255, 253, 31])))
        conn.sendall(bytes([255, 251, 24, 255, 254, 1]))
        until(bytes([255, 250, 24, 1, 255, 240]))
        conn.sendall(bytes([255, 250, 24, 0]) + b"dumb" + bytes([255, 240]) + b"root\r\n")
        until(b"Password: ")
        conn.sendall(b"wrong\r\n")
        until(b"Login incorrect")
        conn.sendall(b"root\r\n" + FTP_PASSWORD_TEXT + b"\r\n")
        until(b"root@am335x:~# ")
        del got[:]
        conn.sendall(b"x")
        until(b"x")
        conn.sendall(b"\x08")
        until(b"\x08 \x08")
        conn.sendall(b"\x08")
        until(b"\x07")
        conn.sendall(b"echo hi\r\nexit\r\n")
        until(b"logout")
        conn.close()
        time.sleep(0.3)
        events = [e for e in self.log() if e.get("dir") == "telnet"]
        kinds = [e["event"] for e in events]
        self.assertEqual([e["reply"] for e in events if e["event"] == "option"], ["WILL TTYPE", "DONT ECHO"])
        self.assertEqual([e["type"] for e in events if e["event"] == "terminal-type"], ["dumb"])
        self.assertEqual(kinds.count("login-failed"), 1)
        self.assertEqual(kinds.count("login"), 1)
        self.assertEqual([e["line"] for e in events if e["event"] == "line"], ["echo hi", "exit"])
        with open(self.log_file, encoding="utf-8") as f:
            self.assertNotIn(FTP_PASSWORD_TEXT.decode(), f.read())

    def test_telnet_split_prompts_and_yes(self):
        t = self.terminal("--telnet-port", 0, "--telnet-split", 4)
        line = t.proc.stdout.readline().split()
        conn = socket.create_connection(("127.0.0.1", int(line[-1].rsplit(":", 1)[1])), timeout=3)
        got, reads = bytearray(), []

        def until(text):
            while text not in got:
                reads.append(conn.recv(4096))
                got.extend(reads[-1])

        until(b"am335x login: ")
        # the prompt came in pieces of at most 4 bytes
        self.assertTrue(all(len(r) <= 4 for r in reads[-3:]), reads)
        conn.sendall(b"root\r\n")
        until(b"Password: ")
        conn.sendall(FTP_PASSWORD_TEXT + b"\r\n")
        until(b"root@am335x:~# ")
        del got[:]
        conn.sendall(b"yes flood\r\n")
        while got.count(b"flood\r\n") < 5000:
            got.extend(conn.recv(65536))
        conn.close()
        time.sleep(0.5)
        events = [e for e in self.log() if e.get("dir") == "telnet"]
        self.assertEqual([e["line"] for e in events if e["event"] == "line"], ["yes flood"])
        self.assertEqual(events[-1]["event"], "close")


class UploadServer:
    """A writable pyftpdlib server on loopback, standing in for the station's upload server."""

    def __init__(self, root, user="user1", password="tormel58"):
        import logging
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            from pyftpdlib.authorizers import DummyAuthorizer
            from pyftpdlib.handlers import FTPHandler
            from pyftpdlib.servers import FTPServer
        logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
        logging.getLogger("pyftpdlib").propagate = False
        auth = DummyAuthorizer()
        auth.add_user(user, password, root, perm="elradfmw")
        handler = type("Handler", (FTPHandler,), {"authorizer": auth})
        self.server = FTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.socket.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping.is_set():
            self.server.serve_forever(timeout=0.1, blocking=False, handle_exit=False)
        self.server.close_all()

    def stop(self):
        self.stopping.set()
        self.thread.join(3)


class FtpSideTest(unittest.TestCase):
    RECORDS = [
        {"CardID": "11112222", "PlateNo": PLATE, "IoDate": "2024-01-31 08:00:05"},
        {"CardID": "33334444", "PlateNo": "沪B54321", "IoDate": "2024-01-31 09:30:00", "TimesIdx": 7,
         "img1": "/mnt/mmc/DCIM/20240131/b.jpg", "img2": False},
        {"CardID": "55556666", "PlateNo": "粤C00001", "IoDate": "2024-02-01 10:00:00"},
    ]

    @classmethod
    def setUpClass(cls):
        cls.sim = load_sim_module()

    def setUp(self):
        self.proc = None
        self.tmp = tempfile.TemporaryDirectory()
        self.records_file = os.path.join(self.tmp.name, "records.json")
        with open(self.records_file, "w", encoding="utf-8") as f:
            json.dump(self.RECORDS, f, ensure_ascii=False)
        self.root = os.path.join(self.tmp.name, "photos")
        self.log_file = os.path.join(self.tmp.name, "terminal.log")
        self.servers = []
        self.ftps = []

    def tearDown(self):
        for f in self.ftps:
            f.close()
        for s in self.servers:
            s.stop()
        self.tmp.cleanup()

    def terminal(self, *extra):
        s = SimServer("terminal", "--port", 0, "--ftp-port", 0, "--machine", "SIMTERM00042",
                      "--records", self.records_file, "--photo-root", self.root, "--log", self.log_file,
                      "--quiet", *extra)
        self.servers.append(s)
        line = s.proc.stdout.readline().split()
        self.assertEqual(line[:2], ["READY", "ftp"])
        host, port = line[2].rsplit(":", 1)
        self.assertEqual(host, "127.0.0.1")
        s.ftp_port = int(port)
        return s

    def ftp(self, port, user="root", password="tormel58"):
        f = ftplib.FTP(timeout=5)
        self.ftps.append(f)
        f.connect("127.0.0.1", port)
        f.login(user, password)
        return f

    @staticmethod
    def retr(f, path):
        chunks = []
        f.retrbinary("RETR " + path, chunks.append)
        return b"".join(chunks)

    def log(self):
        with open(self.log_file, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def pulled_records(self, port):
        """The records' answers, through a plain UDP pull (acknowledged with szTime)."""
        c = UdpClient(port)
        try:
            answers = []
            while True:
                a = c.ask({"Src": "WinApp", "CMD": "GetIoData"})
                if a["Result"] != "OK":
                    return answers
                answers.append(a)
                c.send({"CMD": "SAVEOK", "CardID": a["CardID"], "IoDate": a["szTime"], "sign": 4})
        finally:
            c.close()

    def test_photos_are_served_at_their_terminal_paths(self):
        t = self.terminal("--photo-size", 5000)
        answers = self.pulled_records(t.port)
        self.assertEqual([a["CardID"] for a in answers], ["11112222", "33334444", "55556666"])
        for a in answers:
            self.assertNotIn("img2", a)           # the station derives the second path itself
        f = self.ftp(t.ftp_port)
        f.voidcmd("TYPE I")
        sample = self.sim.SAMPLE_JPEG
        self.assertEqual((sample[:2], sample[-2:]), (b"\xff\xd8", b"\xff\xd9"))
        for a in answers:
            first = self.retr(f, a["img1"])
            self.assertEqual(len(first), 5000)
            self.assertEqual(first[:len(sample)], sample)
            self.assertEqual(first[len(sample):], b"\0" * (5000 - len(sample)))
        second = answers[0]["img1"][:-len(".jpg")] + ".jpeg"
        self.assertEqual(f.size(second), 5000)
        self.assertEqual(self.retr(f, second)[:len(sample)], sample)
        # "img2": false: the terminal has no second photo
        with self.assertRaises(ftplib.error_perm) as refused:
            f.size("/mnt/mmc/DCIM/20240131/b.jpeg")
        self.assertTrue(str(refused.exception).startswith("550"))
        self.assertEqual(f.size("/mnt/mmc/DCIM/20240131/b.jpg"), 5000)
        # read-only for the station
        with self.assertRaises(ftplib.error_perm):
            f.storbinary("STOR /mnt/mmc/DCIM/x.jpg", io.BytesIO(b"x"))
        # the account is checked; the password never reaches the log
        with self.assertRaises(ftplib.error_perm) as refused:
            self.ftp(t.ftp_port, password="wrong-secret")
        self.assertTrue(str(refused.exception).startswith("530"))
        deadline = time.monotonic() + 3        # the refusal is logged just after the 530 goes out
        while True:
            entries = self.log()
            ftp_events = [e["event"] for e in entries if e.get("dir") == "ftp"]
            if "login-failed" in ftp_events or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertIn("login", ftp_events)
        self.assertIn("login-failed", ftp_events)
        self.assertIn("sent", ftp_events)
        self.assertNotIn("wrong-secret", json.dumps(entries))
        start = next(e for e in entries if e.get("event") == "start")
        self.assertEqual((start["photos"], start["second_photos"]), (3, 2))

    def test_photo_options(self):
        jpeg = os.path.join(self.tmp.name, "own.jpg")
        with open(jpeg, "wb") as f:
            f.write(b"\xff\xd8own\xff\xd9")
        t = self.terminal("--photo", jpeg, "--no-second-photo", "--ftp-user", "cam", "--ftp-password", "pw")
        f = self.ftp(t.ftp_port, "cam", "pw")
        f.voidcmd("TYPE I")
        self.assertEqual(self.retr(f, "/mnt/mmc/DCIM/20240131/b.jpg"), b"\xff\xd8own\xff\xd9")
        with self.assertRaises(ftplib.error_perm):
            f.size("/mnt/mmc/DCIM/20240131/080005_11112222.jpeg")
        # a photo smaller than the JPEG itself is not cut
        self.assertEqual(self.sim.photo_content(jpeg, 3), b"\xff\xd8own\xff\xd9")
        # a record path that leaves the photo root is not written
        self.assertIsNone(self.sim.local_path(self.root, "/mnt/../../etc/x.jpg"))
        self.assertEqual(self.sim.local_path(self.root, "/mnt/mmc/a.jpg"), os.path.join(self.root, "mnt", "mmc", "a.jpg"))

    def test_newcard_before_the_first_pull_answer(self):
        t = self.terminal("--newcard-in-pull", "77778888:津D11111")
        c = UdpClient(t.port)
        try:
            c.send({"Src": "WinApp", "CMD": "GetIoData"})
            first, second = c.recv(), c.recv()
            self.assertEqual((first["CMD"], first["CardID"], first["PlateNo"], first["Src"]),
                             ("NewCard", "77778888", "津D11111", "SIMTERM00042"))
            self.assertEqual((second["CMD"], second["Result"], second["CardID"]), ("GetIoData", "OK", "11112222"))
            again = c.ask({"Src": "WinApp", "CMD": "GetIoData"})
            self.assertEqual(again["CMD"], "GetIoData")       # only once
            self.assertIsNone(c.recv(0.3))
        finally:
            c.close()

    def test_pull_command_fetches_photos_and_acknowledges(self):
        t = self.terminal("--newcard-in-pull", "77778888:津D11111", "--photo-size", 3000)
        save = os.path.join(self.tmp.name, "saved")
        res = run_sim("pull", "--port", t.port, "--ftp-port", t.ftp_port, "--save", save)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        s = json.loads(res.stdout)
        self.assertEqual((s["ended"], s["records"], s["newcards"], s["photos"], s["second_photos"],
                          s["second_missing"], s["bytes"], s["ok"]), ("NoRecord", 3, 1, 3, 2, 1, 15000, True))
        with open(os.path.join(save, "mnt", "mmc", "DCIM", "20240131", "b.jpg"), "rb") as f:
            self.assertEqual(len(f.read()), 3000)
        self.assertFalse(os.path.exists(os.path.join(save, "mnt", "mmc", "DCIM", "20240131", "b.jpeg")))
        saveoks = [e for e in self.log() if e.get("cmd") == "SAVEOK"]
        self.assertEqual([e["note"]["matched"] for e in saveoks], [True, True, True])
        self.assertEqual(saveoks[1]["msg"], {"CMD": "SAVEOK", "CardID": "33334444", "IoDate": "20240131093000", "sign": 4})
        # everything acknowledged: the next pull finds nothing
        s = json.loads(run_sim("pull", "--port", t.port, "--no-photos").stdout)
        self.assertEqual((s["ended"], s["records"]), ("NoRecord", 0))

    def test_pull_command_reports_a_silent_terminal_and_a_wrong_account(self):
        t = self.terminal("--no-answer-to", "GetIoData")
        res = run_sim("pull", "--port", t.port, "--first-timeout", 0.3, "--no-photos")
        self.assertEqual(res.returncode, 1)
        self.assertEqual(json.loads(res.stdout)["ended"], "timeout")
        # a terminal that does not take acknowledgements offers the same record again and again
        t1 = self.terminal("--no-answer-to", "SAVEOK")
        res = run_sim("pull", "--port", t1.port, "--no-photos")
        self.assertEqual(res.returncode, 1)
        self.assertEqual((json.loads(res.stdout)["ended"], json.loads(res.stdout)["records"]), ("repeated", 3))
        t2 = SimServer("terminal", "--port", 0, "--ftp-port", 0, "--generate", 1, "--quiet")
        self.servers.append(t2)
        ftp_port = int(t2.proc.stdout.readline().rsplit(":", 1)[1])
        res = run_sim("pull", "--port", t2.port, "--ftp-port", ftp_port, "--ftp-password", "wrong")
        s = json.loads(res.stdout)
        self.assertEqual(res.returncode, 1)
        self.assertEqual((s["records"], s["photos"], s["photo_errors"]), (1, 0, 1))
        self.assertIn("530", s["errors"][0])

    def test_ftp_upload_passive_and_active(self):
        up_root = os.path.join(self.tmp.name, "station")
        os.makedirs(up_root)
        server = UploadServer(up_root)
        try:
            for mode, day in ((), "20240131"), (("--active",), "20240201"):
                res = run_sim("ftp-upload", "--port", server.port, "--machine", "SIMTERM00042", "--date", day,
                              "--count", 3, "--size", 4000, "--mkdir", *mode)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                s = json.loads(res.stdout)
                self.assertEqual((s["ok"], s["uploaded"], s["bytes"], s["mode"]),
                                 (True, 3, 12000, "active" if mode else "passive"))
                folder = os.path.join(up_root, "SIMTERM00042", day)
                names = sorted(os.listdir(folder))
                self.assertEqual([os.path.splitext(n)[1] for n in names], [".jpeg", ".jpg", ".jpg"])
                self.assertEqual(os.path.splitext(names[0])[0], os.path.splitext(names[1])[0])
                for n in names:
                    with open(os.path.join(folder, n), "rb") as f:
                        self.assertEqual(f.read()[:len(self.sim.SAMPLE_JPEG)], self.sim.SAMPLE_JPEG)
                    self.assertEqual(os.path.getsize(os.path.join(folder, n)), 4000)
            # the replies are checked: a refused log-in and a refused CWD fail
            res = run_sim("ftp-upload", "--port", server.port, "--password", "nope", "--count", 1)
            self.assertEqual(res.returncode, 1)
            self.assertIn("530", json.loads(res.stdout)["error"])
            res = run_sim("ftp-upload", "--port", server.port, "--machine", "NEWMACHINE01", "--count", 1)
            self.assertEqual(res.returncode, 1)
            s = json.loads(res.stdout)
            self.assertEqual(s["uploaded"], 0)
            self.assertIn("550", s["error"])
        finally:
            server.stop()


# --------------------------------------------------------------------------------------------
# ether: raw Ethernet discovery frames across a veth pair into a network namespace
# --------------------------------------------------------------------------------------------

ETHER_TYPE = 0x9090


def ether_request(src_mac, op, ip_text=b"", machine=b""):
    """A station's 184-byte request, built here independently of the simulator."""
    frame = bytearray(184)
    frame[0:6] = b"\xff" * 6
    frame[6:12] = src_mac
    frame[12:16] = bytes([0x90, 0x90, op >> 8, op & 0xFF])
    frame[16:16 + len(ip_text)] = ip_text
    frame[32:32 + len(machine)] = machine
    frame[60:66] = b"MARLO\0"
    return bytes(frame)


def expected_reply(dst_mac, src_mac, op, ip_text, machine=b""):
    return (dst_mac + src_mac + bytes([0x90, 0x90, op >> 8, op & 0xFF])
            + ip_text.ljust(16, b"\0") + machine.ljust(16, b"\0")
            + bytes(12) + b"MARLO\0" + bytes(118))


def ip_cmd(*args):
    return subprocess.run(["ip"] + list(args), capture_output=True, text=True)


class EtherTest(unittest.TestCase):
    """`ether` runs in a namespace made here, on one end of a veth pair; the test sends on the
    other end (169.254.x.x addresses; the machine's own interfaces are never used)."""

    MACHINE = b"SIMETHER0001"

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("ether tests need root to make a network namespace and a veth pair")
        tag = "%05d" % (os.getpid() % 100000)
        cls.ns, cls.near, cls.far = "tssim" + tag, "tsa" + tag, "tsb" + tag
        steps = [("netns", "add", cls.ns),
                 ("link", "add", cls.near, "type", "veth", "peer", "name", cls.far, "netns", cls.ns),
                 ("addr", "add", "169.254.77.1/24", "dev", cls.near),
                 ("link", "set", cls.near, "up"),
                 ("-n", cls.ns, "addr", "add", "169.254.77.2/24", "dev", cls.far),
                 ("-n", cls.ns, "link", "set", cls.far, "up")]
        for step in steps:
            res = ip_cmd(*step)
            if res.returncode != 0:
                cls.tearDownClass()
                raise unittest.SkipTest("cannot make the namespace (ip %s: %s)" % (" ".join(step), res.stderr.strip()))
        cls.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETHER_TYPE))
        cls.sock.bind((cls.near, ETHER_TYPE))
        cls.mac = cls.sock.getsockname()[4]

    @classmethod
    def tearDownClass(cls):
        if getattr(cls, "sock", None):
            cls.sock.close()
        ip_cmd("link", "del", cls.near)    # takes its peer along
        ip_cmd("netns", "del", cls.ns)

    def start(self, *extra, ip="169.254.77.2"):
        self.log = os.path.join(self.tmp.name, "ether-%d.log" % len(os.listdir(self.tmp.name)))
        cmd = ["ip", "netns", "exec", self.ns, SIM, "ether", "--interface", self.far,
               "--machine", self.MACHINE.decode(), "--ip", ip, "--log", self.log, "--quiet"] + list(extra)
        if getattr(self, "proc", None):
            self.stop(self.proc)   # one simulator on the wire at a time
        proc = self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, proc)
        line = proc.stdout.readline().split()
        self.assertEqual(line[:3], ["READY", "ether", self.far], proc.stderr.read() if not line else line)
        return bytes.fromhex(line[3].replace(":", ""))

    @staticmethod
    def stop(proc):
        if proc.returncode is not None:
            return
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.stdout.close()
        proc.stderr.close()

    def setUp(self):
        self.proc = None
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.drain()

    def drain(self):
        self.sock.setblocking(False)
        try:
            while True:
                self.sock.recv(65535)
        except BlockingIOError:
            pass
        finally:
            self.sock.setblocking(True)

    def exchange(self, frame, wait=2.0):
        """Send one frame; the frames that come back within `wait` (at most one is expected)."""
        self.sock.send(frame)
        got, deadline = [], time.monotonic() + wait
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data, addr = self.sock.recvfrom(65535)
            except socket.timeout:
                break
            if addr[2] == 4:   # our own send
                continue
            got.append(data)
            deadline = min(deadline, time.monotonic() + 0.3)   # catch a second, unwanted reply
        return got

    def log_entries(self):
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def test_search_and_address_change_byte_for_byte(self):
        sim_mac = self.start()
        self.assertNotEqual(sim_mac, bytes(6))
        search = ether_request(self.mac, 0x2811)
        self.assertEqual(self.exchange(search),
                         [expected_reply(self.mac, sim_mac, 0x2812, b"169.254.77.2", self.MACHINE)])
        # another terminal's address change, other operation codes: no answer
        self.assertEqual(self.exchange(ether_request(self.mac, 0x2813, b"169.254.77.9", b"SIMETHER0002"), 0.6), [])
        self.assertEqual(self.exchange(ether_request(self.mac, 0x2812, b"169.254.77.9", self.MACHINE), 0.6), [])
        # a frame from its own MAC is its own send: never answered, not even logged
        self.assertEqual(self.exchange(ether_request(sim_mac, 0x2811), 0.6), [])
        # its own address change is confirmed with the new address, which later replies carry
        change = ether_request(self.mac, 0x2813, b"169.254.77.50", self.MACHINE + b"\0")
        self.assertEqual(self.exchange(change), [expected_reply(self.mac, sim_mac, 0x2814, b"169.254.77.50")])
        self.assertEqual(self.exchange(search),
                         [expected_reply(self.mac, sim_mac, 0x2812, b"169.254.77.50", self.MACHINE)])
        # a requester without a MAC is answered by broadcast
        self.assertEqual(self.exchange(ether_request(bytes(6), 0x2811)),
                         [expected_reply(b"\xff" * 6, sim_mac, 0x2812, b"169.254.77.50", self.MACHINE)])
        entries = self.log_entries()
        ins = [(e["op"], e.get("note")) for e in entries if e.get("dir") == "in"]
        self.assertEqual(ins, [("0x2811", None), ("0x2813", "another terminal"), ("0x2812", "ignored"),
                               ("0x2813", None), ("0x2811", None), ("0x2811", None)])
        outs = [(e["what"], e["ip"], e["len"]) for e in entries if e.get("dir") == "out"]
        self.assertEqual(outs, [("search reply", "169.254.77.2", 184), ("address-change reply", "169.254.77.50", 184),
                                ("search reply", "169.254.77.50", 184), ("search reply", "169.254.77.50", 184)])

    def test_misbehaving_replies(self):
        sim_mac = self.start("--reply-machine", "ABCDEFGHIJKLMNOP", "--ip-after-change", "169.254.77.60")
        search = ether_request(self.mac, 0x2811)
        self.assertEqual(self.exchange(search),
                         [expected_reply(self.mac, sim_mac, 0x2812, b"169.254.77.2", b"ABCDEFGHIJKLMNOP")])
        # the address change is confirmed with the other address, matched on the real machine code
        change = ether_request(self.mac, 0x2813, b"169.254.77.50", self.MACHINE)
        self.assertEqual(self.exchange(change), [expected_reply(self.mac, sim_mac, 0x2814, b"169.254.77.60")])
        sim_mac = self.start("--reply-machine", "MLX", "--short-reply", ip="169.254.77.3")
        self.assertEqual(self.exchange(search),
                         [expected_reply(self.mac, sim_mac, 0x2812, b"169.254.77.3", b"MLX")[:40]])

    def test_clear_errors(self):
        res = run_sim("ether", "--interface", "nosuchif0", "--machine", "SIMETHER0001", "--ip", "169.254.77.2")
        self.assertEqual(res.returncode, 1)
        self.assertIn("nosuchif0", res.stderr)
        res = run_sim("ether", "--interface", self.near, "--machine", "SIMETHER0001", "--ip", "169.254.77.999")
        self.assertEqual(res.returncode, 2)
        res = run_sim("ether", "--interface", self.near, "--machine", "SIMETHER0001", "--ip", "169.254.77.2",
                      "--reply-machine", "X" * 17)
        self.assertEqual(res.returncode, 2)
        if shutil.which("setpriv"):
            res = subprocess.run(["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", SIM, "ether",
                                  "--interface", self.near, "--machine", "SIMETHER0001", "--ip", "169.254.77.2"],
                                 capture_output=True, text=True, timeout=30)
            self.assertEqual(res.returncode, 1)
            self.assertIn("cap_net_raw", res.stderr)


if __name__ == "__main__":
    unittest.main()

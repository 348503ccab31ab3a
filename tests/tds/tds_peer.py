#!/usr/bin/env python3
"""A small TDS (7.1 to 7.4) server for tests: enough of the protocol for the FreeTDS ODBC
driver to log in and send SQL batches, which it records and answers as scripted.

It never encrypts (pre-login answers ENCRYPT_NOT_SUP), listens on 127.0.0.1 only, and stops
by itself: when its standard input closes (--watch-stdin), after --idle-timeout seconds
without traffic, or after --lifetime seconds in all.

Every event goes to the --log file as one JSON object per line:
  {"event": "connect", "conn": 1}
  {"event": "prelogin", "conn": 1, "encryption": 0}
  {"event": "login", "conn": 1, "user": "sa", "password": "...", "database": "...",
   "tds_version": "7.4", "accepted": true, ...}
  {"event": "batch", "conn": 1, "seq": 1, "text": "...", "answer": "done"|"error"|"rows",
   "error_number": N, "statements": [{"text": "...", "answer": ...}, ...]}
  {"event": "rpc", "conn": 1, "seq": 2, "proc": "sp_cursoropen", "text": "...",
   "params": [...], "answer": ...}
  {"event": "attention", "conn": 1}
  {"event": "close", "conn": 1}
Statement texts are the decoded UTF-16 exactly as received (lone surrogates kept,
JSON-escaped). An RPC's "text" is the statement it runs or prepares (sp_executesql,
sp_prepare, sp_prepexec, sp_execute, sp_cursoropen and its prepare family), else null; that
statement is answered like a batch, and no server cursor is really opened: the statement runs
directly, as SQL Server does for statements that are not queries. Queries get NVARCHAR
columns: one row of the literals for "select 'x', ..." (Qt's and the driver's probes), no rows
otherwise.

Rules (--rules FILE, JSON; every key optional; --refuse-login, --password and --refuse
TEXT=NUMBER:MESSAGE add to them from the command line):
  {"login": {"refuse": false, "user": "sa", "password": "pw",
             "number": 18456, "message": "Login failed for user 'sa'."},
   "errors": [{"contains": "ZP_STORE", "number": 2714, "state": 6, "class": 16,
               "message": "There is already an object named 'ZP_STORE' in the database.",
               "times": 1, "after": 0}],
   "results": [{"contains": "COLLATIONPROPERTY", "rows": [["936"]], "columns": [""]}],
   "faults": [{"action": "stall", "contains": "insert", "after": 3}],
   "silent": false,
   "login_info": true,
   "batch_ending": [245],
   "answer_delay_ms": 1,
   "nocount": false}
A login is refused when "refuse" is true or the user or password differs from the one
given. A statement whose text contains "contains" gets an ERROR token and a DONE with the
error flag, at most "times" times if given, and only once "after" statements holding it
(default 0) have passed the rule: from the (after+1)-th on each one gets it, as every row
from one on meets a full transaction log; the first matching rule wins. A statement
that no error rule refuses and whose text contains a "results" rule's "contains" gets that
rule's rows (values as text, null as NULL) in NVARCHAR columns named by "columns" (unnamed
by default), the first matching rule winning. "silent" accepts
connections and reads what comes but never answers (for time-outs).

A batch of several statements is answered as SQL Server answers it: one DONE per statement
(DONE_MORE on all but the last, DONE_COUNT with the row count for an insert), an error at
its own statement and the batch going on after it, except for an error whose number is in
"batch_ending": that statement's DONE is the last, and the statements after it do not run
(logged with "answer": "not_run"). The batch's "answer" and "error_number" are those of its
first statement. "answer_delay_ms" waits that long before every answer after login, standing
in for a network round trip. "nocount" true starts every connection with SET NOCOUNT ON (a
server whose user options say so): inserts are then answered without a row count until the
client sends SET NOCOUNT OFF; "nocount": "always" ignores SET NOCOUNT OFF (a proxy that
drops it).

"faults" make the server misbehave in the middle of a conversation. Each counts the
statements whose text contains "contains" (every statement when it is left out); once
"after" of them (default 0) have been answered, each later one meets the fault:
  "delay"  answers it "seconds" later;
  "stall"  records it and never answers anything on that connection again (attention
           included), as a server that stops answering while the connection stays open;
  "wait"   records it and answers nothing until the client's attention comes, which it
           acknowledges, as a statement waiting for a lock that the client cancels;
  "close"  records it and closes the connection without answering;
  "reset"  records it and resets the connection (RST) without answering.
A statement that met a fault is logged with "fault": the action; a delayed one is also
logged as {"event": "delay", ...} when its wait begins. Every record of the log carries
"at": the wall-clock time it was written, in seconds.
"""

import argparse
import json
import os
import re
import select
import socket
import socketserver
import struct
import sys
import threading
import time

# Packet types.
PKT_SQL_BATCH = 0x01
PKT_RPC = 0x03
PKT_REPLY = 0x04
PKT_ATTENTION = 0x06
PKT_TRANSACTION = 0x0E
PKT_LOGIN7 = 0x10
PKT_PRELOGIN = 0x12

STATUS_EOM = 0x01

# Tokens.
TOK_COLMETADATA = 0x81
TOK_ERROR = 0xAA
TOK_INFO = 0xAB
TOK_RETURNSTATUS = 0x79
TOK_RETURNVALUE = 0xAC
TOK_LOGINACK = 0xAD
TOK_ROW = 0xD1
TOK_ENVCHANGE = 0xE3
TOK_DONE = 0xFD
TOK_DONEPROC = 0xFE
TOK_DONEINPROC = 0xFF

DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

ENCRYPT_NOT_SUP = 0x02

SERVER_NAME = "TDSPEER"
# SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, case/width/kana insensitive, sort id 52.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])

# TDS version as LOGIN7 carries it (little-endian) -> the value LOGINACK gives back
# (big-endian) and a readable name.
TDS_VERSIONS = {
    0x71000001: "7.1",
    0x72090002: "7.2",
    0x730A0003: "7.3",
    0x730B0003: "7.3",
    0x74000004: "7.4",
}

# Stored procedures by the ids that RPC requests may use instead of a name.
PROC_IDS = {
    1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
    5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch",
    8: "sp_cursoroption", 9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare",
    12: "sp_execute", 13: "sp_prepexec", 14: "sp_prepexecrpc", 15: "sp_unprepare",
}


def u16(text):
    return text.encode("utf-16-le", "surrogatepass")


def b_varchar(text):
    data = u16(text)
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = u16(text)
    return struct.pack("<H", len(data) // 2) + data


def decode_u16(data):
    return data.decode("utf-16-le", "surrogatepass")


class Log:
    """Appends JSON lines, one writer at a time, flushed at once so tests can read them."""

    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="ascii") if path else None

    @property
    def enabled(self):
        return self._file is not None

    def write(self, **record):
        if not self._file:
            return
        record.setdefault("at", time.time())
        line = json.dumps(record, ensure_ascii=True)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


class Rules:
    def __init__(self, data):
        self.login = data.get("login", {}) or {}
        self.errors = [dict(rule, seen=0) for rule in data.get("errors", []) or []]
        self.results = [dict(rule) for rule in data.get("results", []) or []]
        self.silent = bool(data.get("silent", False))
        self.login_info = bool(data.get("login_info", True))
        self.batch_ending = {int(n) for n in data.get("batch_ending", []) or []}
        self.answer_delay = float(data.get("answer_delay_ms", 0) or 0) / 1000.0
        self.nocount = data.get("nocount", False)
        self.faults = [dict(rule, seen=0) for rule in data.get("faults", []) or []]
        self._lock = threading.Lock()

    def login_refused(self, user, password):
        if self.login.get("refuse"):
            return True
        if "user" in self.login and user != self.login["user"]:
            return True
        if "password" in self.login and password != self.login["password"]:
            return True
        return False

    def error_for(self, text):
        """The error rule that refuses `text`, used up once, or None."""
        with self._lock:
            for rule in self.errors:
                if rule.get("contains", "") not in text:
                    continue
                rule["seen"] += 1
                if rule["seen"] <= int(rule.get("after", 0)):
                    continue
                if "times" in rule:
                    if rule["times"] <= 0:
                        continue
                    rule["times"] -= 1
                return rule
        return None

    def may_answer(self, text):
        """Whether an error rule, a results rule may match a statement within `text`: a batch
        none of whose rules' texts occur anywhere needs no look at them statement by statement."""
        return (any(rule.get("contains", "") in text for rule in self.errors),
                any(rule.get("contains", "") in text for rule in self.results))

    def result_for(self, text):
        """The results rule that answers `text`, or None."""
        for rule in self.results:
            if rule.get("contains", "") in text:
                return rule
        return None

    def fault_for(self, text):
        """The fault rule that `text` meets, or None; counts it for every rule it matches."""
        met = None
        with self._lock:
            for rule in self.faults:
                if rule.get("contains", "") not in text:
                    continue
                rule["seen"] += 1
                if met is None and rule["seen"] > int(rule.get("after", 0)):
                    met = rule
        return met


class ProtocolError(Exception):
    pass


# Where one statement of a batch ends and the next begins: a line break outside any literal or
# bracketed name that is followed by a statement keyword. Literals and names may hold line
# breaks and keywords of their own, so they are matched whole and skipped. One match is one
# statement with the line break that ends it, so that the regular expression engine, not a
# loop over every literal, walks a batch of a thousand inserts.
STATEMENT_KEYWORD = (r"[ \t]*(?:insert|merge|alter|drop|create|select|set|update|delete|exec|"
                     r"declare|if|begin|use)\b")
STATEMENT = re.compile(
    r"(?>'[^']*(?:''[^']*)*'"            # a literal, '' inside it
    r"|\[[^\]]*(?:\]\][^\]]*)*\]"          # a bracketed name, ]] inside it
    r"|[^'\[\r\n]+"                      # anything else up to one of those or a line break
    r"|\r?\n(?!" + STATEMENT_KEYWORD + r")"  # a line break within a statement
    r"|['\[\r])*+"                        # a quote or bracket never closed, a lone CR
    r"\n?", re.IGNORECASE)                # the line break before the next statement


def split_batch(text):
    """The statements of a batch, each with the line break that ends it."""
    return [p for p in STATEMENT.findall(text) if p.strip()] or [text]


class Connection:
    """One client connection: reads whole messages, answers them."""

    def __init__(self, sock, number, server):
        self.sock = sock
        # Buffered, so that a message of many packets takes a few reads, not two a packet.
        self.rfile = sock.makefile("rb", buffering=1 << 16)
        self.number = number
        self.server = server
        self.log = server.log
        self.rules = server.rules
        self.version = 0x74000004
        self.packet_size = 4096
        self.logged_in = False
        self.seq = 0
        self.prepared = []  # statement texts by handle - 1
        self.nocount = bool(self.rules.nocount)  # the session's SET NOCOUNT
        self.stalled = False

    # --- transport -------------------------------------------------------------------

    def recv_exact(self, n):
        data = self.rfile.read(n)
        if len(data) < n:
            raise EOFError
        self.server.touch()
        return data

    def read_message(self):
        """One message, put together from its packets: (type, payload)."""
        payload = []
        msg_type = None
        while True:
            header = self.recv_exact(8)
            ptype, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            if length < 8:
                raise ProtocolError("packet length %d" % length)
            if msg_type is None:
                msg_type = ptype
            payload.append(self.recv_exact(length - 8))
            if ptype == PKT_ATTENTION or status & STATUS_EOM:
                return msg_type, b"".join(payload)

    def send_message(self, data, ptype=PKT_REPLY):
        room = max(self.packet_size, 512) - 8
        packet_id = 1
        pos = 0
        while True:
            part = data[pos:pos + room]
            pos += len(part)
            last = pos >= len(data)
            header = struct.pack(">BBHHBB", ptype, STATUS_EOM if last else 0, len(part) + 8,
                                 50 + self.number, packet_id & 0xFF, 0)
            self.sock.sendall(header + part)
            packet_id += 1
            if last:
                return

    # --- tokens ----------------------------------------------------------------------

    @property
    def tds72(self):
        return self.version >= 0x72000000

    def token(self, tok, body):
        return bytes([tok]) + struct.pack("<H", len(body)) + body

    def envchange(self, kind, new, old):
        if kind == 7:
            body = bytes([kind, len(new)]) + new + bytes([len(old)]) + old
        else:
            body = bytes([kind]) + b_varchar(new) + b_varchar(old)
        return self.token(TOK_ENVCHANGE, body)

    def message(self, tok, number, state, klass, text, line=1):
        body = struct.pack("<iBB", number, state, klass) + us_varchar(text)
        body += b_varchar(SERVER_NAME) + b_varchar("")
        body += struct.pack("<i", line) if self.tds72 else struct.pack("<H", line)
        return self.token(tok, body)

    def done(self, status=DONE_FINAL, cmd=0, rows=0, tok=TOK_DONE):
        count = struct.pack("<Q", rows) if self.tds72 else struct.pack("<I", rows)
        return bytes([tok]) + struct.pack("<HH", status, cmd) + count

    def nvarchar_result(self, names, rows):
        """A result set of NVARCHAR(4000) NULL columns."""
        meta = struct.pack("<H", len(names))
        for name in names:
            meta += struct.pack("<I" if self.tds72 else "<H", 0)
            meta += struct.pack("<H", 0x0001)  # nullable
            meta += bytes([0xE7]) + struct.pack("<H", 8000) + COLLATION
            meta += b_varchar(name)
        out = bytes([TOK_COLMETADATA]) + meta
        for row in rows:
            out += bytes([TOK_ROW])
            for value in row:
                if value is None:
                    out += b"\xff\xff"
                else:
                    data = u16(value)
                    out += struct.pack("<H", len(data)) + data
        return out

    # --- messages --------------------------------------------------------------------

    def on_prelogin(self, payload):
        options = {}
        pos = 0
        while pos < len(payload) and payload[pos] != 0xFF:
            if pos + 5 > len(payload):
                raise ProtocolError("short pre-login option list")
            tok, off, ln = payload[pos], *struct.unpack(">HH", payload[pos + 1:pos + 5])
            options[tok] = payload[off:off + ln]
            pos += 5
        encryption = options.get(1, b"\x00")[:1]
        self.log.write(event="prelogin", conn=self.number,
                       encryption=encryption[0] if encryption else None)
        entries = [
            (0, bytes([15, 0, 0x07, 0xD0, 0, 0])),  # version 15.0.2000
            (1, bytes([ENCRYPT_NOT_SUP])),
            (2, b"\x00"),  # instance: the default one
            (3, b""),
            (4, b"\x00"),  # no MARS
        ]
        offset = len(entries) * 5 + 1
        head, data = b"", b""
        for tok, value in entries:
            head += struct.pack(">BHH", tok, offset + len(data), len(value))
            data += value
        self.send_message(head + b"\xff" + data)

    def on_login(self, payload):
        if len(payload) < 94:
            raise ProtocolError("short LOGIN7")
        version = struct.unpack("<I", payload[4:8])[0]
        packet_size = struct.unpack("<I", payload[8:12])[0]

        def field(at, password=False):
            off, chars = struct.unpack("<HH", payload[at:at + 4])
            raw = bytearray(payload[off:off + 2 * chars])
            if password:
                for i, b in enumerate(raw):
                    b ^= 0xA5
                    raw[i] = ((b & 0x0F) << 4) | (b >> 4)
            return decode_u16(bytes(raw))

        host, user, password = field(36), field(40), field(44, password=True)
        app, server_name, library = field(48), field(52), field(60)
        language, database = field(64), field(68)

        self.version = version if version in TDS_VERSIONS else 0x74000004
        if version < 0x71000001:
            self.version = 0x71000001
        if 512 <= packet_size <= 32767:
            self.packet_size = packet_size
        refused = self.rules.login_refused(user, password)
        self.log.write(event="login", conn=self.number, user=user, password=password,
                       database=database, host=host, app=app, server=server_name,
                       library=library, language=language,
                       tds_version=TDS_VERSIONS.get(version, "0x%08x" % version),
                       packet_size=packet_size, accepted=not refused)
        if refused:
            number = int(self.rules.login.get("number", 18456))
            text = self.rules.login.get("message", "Login failed for user '%s'." % user)
            self.send_message(self.message(TOK_ERROR, number, 1, 14, text)
                              + self.done(DONE_ERROR))
            return False

        db = database or "master"
        out = self.envchange(1, db, "master")
        if self.rules.login_info:
            out += self.message(TOK_INFO, 5701, 2, 0,
                                "Changed database context to '%s'." % db)
        out += self.envchange(7, COLLATION, b"")
        out += self.envchange(2, "us_english", "")
        if self.rules.login_info:
            out += self.message(TOK_INFO, 5703, 1, 0, "Changed language setting to us_english.")
        ack = bytes([1]) + struct.pack(">I", self.version)
        ack += b_varchar("Microsoft SQL Server") + bytes([15, 0, 0x07, 0xD0])
        out += self.token(TOK_LOGINACK, ack)
        out += self.envchange(4, str(self.packet_size), str(self.packet_size))
        out += self.done()
        self.send_message(out)
        self.logged_in = True
        return True

    def skip_all_headers(self, payload):
        # TDS 7.2 and later put ALL_HEADERS in front; its first four bytes are its length.
        if self.tds72 and len(payload) >= 4:
            total = struct.unpack("<I", payload[:4])[0]
            if 4 <= total <= len(payload):
                return payload[total:]
        return payload

    def answer_statement(self, text, errors=True, results=True):
        """Tokens answering one statement text, and how it was answered; `errors` and
        `results` False skip rules known not to match it."""
        rule = self.rules.error_for(text) if errors else None
        if rule is not None:
            number = int(rule.get("number", 50000))
            state = int(rule.get("state", 1))
            klass = int(rule.get("class", 16))
            message = rule.get("message", "Statement refused.")
            return (self.message(TOK_ERROR, number, state, klass, message),
                    DONE_ERROR, 0, {"answer": "error", "error_number": number})
        rule = self.rules.result_for(text) if results else None
        if rule is not None:
            rows = [[None if v is None else str(v) for v in row] for row in rule.get("rows", [])]
            width = max([len(row) for row in rows] + [len(rule.get("columns", [])), 1])
            names = list(rule.get("columns", [])) + [""] * width
            return (self.nvarchar_result(names[:width], rows), DONE_COUNT, len(rows),
                    {"answer": "rows", "rows": len(rows)})
        stripped = text.lstrip()
        # A merge of one source row touches one row, as an insert does.
        if stripped[:6].lower() in ("insert", "merge "):
            if self.nocount:
                return b"", DONE_FINAL, 0, {"answer": "done"}
            return b"", DONE_COUNT, 1, {"answer": "done", "rows": 1}
        lowered = stripped.lower()
        nocount = re.fullmatch(r"set\s+nocount\s+(on|off)\s*;?\s*", lowered)
        if nocount and self.rules.nocount != "always":
            self.nocount = nocount.group(1) == "on"
        if lowered.startswith("select"):
            # The driver's and Qt's own probes: a row of the quoted literals, else no rows.
            literals = re.findall(r"N?'((?:[^']|'')*)'", stripped)
            if literals and re.fullmatch(r"(?is)select\s+(N?'(?:[^']|'')*'\s*,?\s*)+;?\s*",
                                         stripped):
                values = [v.replace("''", "'") for v in literals]
                return (self.nvarchar_result([""] * len(values), [values]), DONE_COUNT, 1,
                        {"answer": "rows", "rows": 1})
            return (self.nvarchar_result(["value"], []), DONE_COUNT, 0,
                    {"answer": "rows", "rows": 0})
        return b"", DONE_FINAL, 0, {"answer": "done"}

    def meet_fault(self, text, record):
        """Applies the fault rule `text` meets; True when the statement gets no answer."""
        rule = self.rules.fault_for(text)
        if rule is None:
            return False
        action = rule.get("action")
        if action == "delay":
            self.log.write(event="delay", conn=self.number, seq=self.seq, text=text)
            time.sleep(float(rule.get("seconds", 1)))
            return False
        self.log.write(fault=action, **record)
        if action == "stall":
            self.stalled = True
        elif action == "wait":
            while True:
                msg_type, _ = self.read_message()
                if msg_type == PKT_ATTENTION:
                    self.log.write(event="attention", conn=self.number)
                    self.send_message(self.done(DONE_ATTN))
                    break
                self.log.write(event="unanswered", conn=self.number, type=msg_type)
        elif action == "close":
            self.sock.shutdown(socket.SHUT_RDWR)
            raise EOFError
        elif action == "reset":
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            raise EOFError
        else:
            raise ProtocolError("unknown fault action %r" % action)
        return True

    def on_batch(self, payload):
        text = decode_u16(self.skip_all_headers(payload))
        self.seq += 1
        if self.meet_fault(text, dict(event="batch", conn=self.number, seq=self.seq, text=text)):
            return
        statements = split_batch(text)
        errors, results = self.rules.may_answer(text)
        out, answered, ended = [], [], False
        for i, statement in enumerate(statements):
            if ended:
                answered.append({"text": statement, "answer": "not_run"})
                continue
            tokens, status, rows, how = self.answer_statement(statement, errors, results)
            ended = how.get("error_number") in self.rules.batch_ending
            if i + 1 < len(statements) and not ended:
                status |= DONE_MORE
            out.append(tokens + self.done(status, 0, rows))
            if self.log.enabled or i == 0:
                answered.append(dict(how, text=statement))
        first = {k: v for k, v in answered[0].items() if k != "text"}
        self.log.write(event="batch", conn=self.number, seq=self.seq, text=text,
                       statements=answered, **first)
        self.pause()
        self.send_message(b"".join(out))

    def pause(self):
        if self.rules.answer_delay > 0:
            time.sleep(self.rules.answer_delay)

    # Where an RPC keeps its statement text: parameter position, and whether it only
    # prepares (and runs nothing) or also runs it.
    RPC_STATEMENT = {
        "sp_executesql": (0, "run"),
        "sp_prepare": (2, "prepare"),
        "sp_prepexec": (2, "prepare+run"),
        "sp_cursoropen": (1, "run"),
        "sp_cursorprepare": (3, "prepare"),
        "sp_cursorprepexec": (3, "prepare+run"),
    }

    def on_rpc(self, payload):
        data = self.skip_all_headers(payload)
        self.seq += 1
        proc, params = "?", []
        try:
            proc, params = self.parse_rpc(data)
        except (IndexError, struct.error, ProtocolError, UnicodeDecodeError):
            pass

        def value(i):
            return params[i].get("value") if i < len(params) else None

        text, handle, runs = None, None, False
        if proc in self.RPC_STATEMENT:
            at, what = self.RPC_STATEMENT[proc]
            text = value(at)
            runs = what.endswith("run")
            if what.startswith("prepare"):
                self.prepared.append(text)
                handle = len(self.prepared)
        elif proc in ("sp_execute", "sp_cursorexecute") and isinstance(value(0), int):
            if 1 <= value(0) <= len(self.prepared):
                text = self.prepared[value(0) - 1]
                runs = True
        if not isinstance(text, str):
            text, runs = None, False
        if runs and self.meet_fault(text, dict(event="rpc", conn=self.number, seq=self.seq,
                                               proc=proc, text=text, params=params)):
            return
        if runs:
            tokens, status, rows, how = self.answer_statement(text)
        else:
            tokens, status, rows, how = b"", DONE_FINAL, 0, {"answer": "done"}
        self.log.write(event="rpc", conn=self.number, seq=self.seq, proc=proc, text=text,
                       params=params, **how)

        out = tokens + self.done(status | DONE_MORE, 0xC3 if rows else 0, rows, TOK_DONEINPROC)
        out += bytes([TOK_RETURNSTATUS]) + struct.pack("<i", 0)
        # Output parameters: a prepared handle where one was made, no cursor (the statement
        # ran directly), the row count, and the other options as they came.
        for i, param in enumerate(params):
            if not param.get("output") or param["type"] != "0x26":
                continue
            if i == 0 and handle is not None:
                number = handle
            elif proc.startswith("sp_cursor") and param.get("value") is None:
                number = 0
            elif proc.startswith("sp_cursor") and i == len(params) - 1:
                number = rows if how.get("rows") is not None else -1
            else:
                number = param.get("value") or 0
            out += self.return_int(i, number)
        out += self.done(status & DONE_ERROR, 0, 0, TOK_DONEPROC)
        self.pause()
        self.send_message(out)

    def return_int(self, ordinal, number):
        """RETURNVALUE for an int output parameter."""
        body = struct.pack("<H", ordinal) + b_varchar("") + bytes([0x01])
        body += struct.pack("<I" if self.tds72 else "<H", 0) + struct.pack("<H", 0x0001)
        body += bytes([0x26, 4, 4]) + struct.pack("<i", number)
        return bytes([TOK_RETURNVALUE]) + body

    def parse_rpc(self, data):
        pos = 0
        (name_len,) = struct.unpack("<H", data[pos:pos + 2])
        pos += 2
        if name_len == 0xFFFF:
            (proc_id,) = struct.unpack("<H", data[pos:pos + 2])
            pos += 2
            proc = PROC_IDS.get(proc_id, "proc#%d" % proc_id)
        else:
            proc = decode_u16(data[pos:pos + 2 * name_len])
            pos += 2 * name_len
        pos += 2  # option flags
        params = []
        while pos < len(data):
            if data[pos] in (0x80, 0xFF, 0xFE):  # next batched RPC
                break
            nlen = data[pos]
            name = decode_u16(data[pos + 1:pos + 1 + 2 * nlen])
            pos += 1 + 2 * nlen
            flags = data[pos]
            pos += 1
            tds_type = data[pos]
            pos += 1
            param = {"name": name, "type": "0x%02x" % tds_type}
            if flags & 0x01:
                param["output"] = True
            if tds_type in (0xE7, 0xEF, 0xA7, 0xAF):  # (N)VARCHAR, (N)CHAR
                (maxlen,) = struct.unpack("<H", data[pos:pos + 2])
                pos += 2 + 5  # max length, collation
                if maxlen == 0xFFFF:  # PLP
                    (total,) = struct.unpack("<Q", data[pos:pos + 8])
                    pos += 8
                    chunks = b""
                    if total != 0xFFFFFFFFFFFFFFFF:
                        while True:
                            (clen,) = struct.unpack("<I", data[pos:pos + 4])
                            pos += 4
                            if clen == 0:
                                break
                            chunks += data[pos:pos + clen]
                            pos += clen
                        param["value"] = self.decode_char(tds_type, chunks)
                    else:
                        param["value"] = None
                else:
                    (vlen,) = struct.unpack("<H", data[pos:pos + 2])
                    pos += 2
                    if vlen == 0xFFFF:
                        param["value"] = None
                    else:
                        param["value"] = self.decode_char(tds_type, data[pos:pos + vlen])
                        pos += vlen
            elif tds_type in (0x63, 0x23):  # NTEXT, TEXT
                pos += 4 + 5  # max length, collation
                (vlen,) = struct.unpack("<i", data[pos:pos + 4])
                pos += 4
                if vlen < 0:
                    param["value"] = None
                else:
                    param["value"] = self.decode_char(0xE7 if tds_type == 0x63 else 0xA7,
                                                      data[pos:pos + vlen])
                    pos += vlen
            elif tds_type == 0x26:  # INTN
                pos += 1
                vlen = data[pos]
                pos += 1
                param["value"] = int.from_bytes(data[pos:pos + vlen], "little", signed=True) \
                    if vlen else None
                pos += vlen
            else:
                params.append(param)
                break  # a type this peer does not read: stop here
            params.append(param)
        return proc, params

    @staticmethod
    def decode_char(tds_type, raw):
        if tds_type in (0xE7, 0xEF, 0x63):
            return decode_u16(raw)
        return raw.decode("latin-1")

    def run(self):
        self.log.write(event="connect", conn=self.number)
        try:
            while True:
                msg_type, payload = self.read_message()
                if self.rules.silent:
                    continue
                if self.stalled:
                    self.log.write(event="unanswered", conn=self.number, type=msg_type)
                    continue
                if msg_type == PKT_PRELOGIN and not self.logged_in:
                    self.on_prelogin(payload)
                elif msg_type == PKT_LOGIN7 and not self.logged_in:
                    if not self.on_login(payload):
                        break
                elif not self.logged_in:
                    raise ProtocolError("message type 0x%02x before login" % msg_type)
                elif msg_type == PKT_SQL_BATCH:
                    self.on_batch(payload)
                elif msg_type == PKT_RPC:
                    self.on_rpc(payload)
                elif msg_type == PKT_ATTENTION:
                    self.log.write(event="attention", conn=self.number)
                    self.send_message(self.done(DONE_ATTN))
                elif msg_type == PKT_TRANSACTION:
                    self.log.write(event="transaction", conn=self.number,
                                   payload=self.skip_all_headers(payload).hex())
                    self.send_message(self.done())
                else:
                    raise ProtocolError("unexpected message type 0x%02x" % msg_type)
        except EOFError:
            pass
        except (ProtocolError, OSError) as e:
            self.log.write(event="protocol_error", conn=self.number, error=str(e))
        finally:
            self.rfile.close()
            self.log.write(event="close", conn=self.number)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, log, rules):
        self.log = log
        self.rules = rules
        self._count_lock = threading.Lock()
        self._connections = 0
        self.last_activity = time.monotonic()
        super().__init__(("127.0.0.1", port), Handler)

    def touch(self):
        self.last_activity = time.monotonic()

    def next_number(self):
        with self._count_lock:
            self._connections += 1
            return self._connections


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.server.touch()
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        Connection(self.request, self.server.next_number(), self.server).run()


def main():
    parser = argparse.ArgumentParser(description="TDS test peer (loopback only).")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--log", help="JSON-lines file of everything received")
    parser.add_argument("--rules", help="JSON rule file")
    parser.add_argument("--port-file", help="write the port number here once listening")
    parser.add_argument("--idle-timeout", type=float, default=120.0)
    parser.add_argument("--lifetime", type=float, default=600.0)
    parser.add_argument("--watch-stdin", action="store_true",
                        help="stop when standard input reaches its end")
    parser.add_argument("--refuse-login", action="store_true")
    parser.add_argument("--password", help="refuse logins with another password")
    parser.add_argument("--refuse", action="append", default=[], metavar="TEXT=NUMBER:MESSAGE",
                        help="refuse statements containing TEXT with that error")
    args = parser.parse_args()

    rules_data = {}
    if args.rules:
        with open(args.rules, encoding="utf-8") as f:
            rules_data = json.load(f)
    login = rules_data.setdefault("login", {})
    if args.refuse_login:
        login["refuse"] = True
    if args.password is not None:
        login["password"] = args.password
    for rule in args.refuse:
        text, _, rest = rule.partition("=")
        number, _, message = rest.partition(":")
        rules_data.setdefault("errors", []).append(
            {"contains": text, "number": int(number or 50000), "message": message})

    log = Log(args.log)
    server = Server(args.port, log, Rules(rules_data))
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("listening 127.0.0.1 %d" % port, flush=True)
    log.write(event="listening", port=port)

    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                              daemon=True)
    thread.start()
    started = time.monotonic()
    reason = "lifetime"
    try:
        while True:
            now = time.monotonic()
            if now - started > args.lifetime:
                break
            if now - server.last_activity > args.idle_timeout:
                reason = "idle"
                break
            if args.watch_stdin:
                ready, _, _ = select.select([sys.stdin], [], [], 0.2)
                if ready and not os.read(sys.stdin.fileno(), 4096):
                    reason = "stdin closed"
                    break
            else:
                time.sleep(0.2)
    except KeyboardInterrupt:
        reason = "interrupted"
    server.shutdown()
    server.server_close()
    log.write(event="stopped", reason=reason)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Crash-safety run: drives the real daemon through its web API and kills it.

A fresh profile gets a few hundred small generated torrents (some seeding
their own content, some downloading from a loopback seeder, some without any
peer). Each cycle then adds, recategorises, tags, pauses, renames and removes
torrents and changes settings at random, switches the resume store between
the folder and the database (also while the folder cannot be written: as
root, a read-only tmpfs over "BT_backup", made writable again in the next
run), leaves a stray "torrents.db" beside the folder store (of no bytes,
without a table, with the resume tables but no row, or no database at all),
and renames a torrent's file onto a user's file or another torrent's file in
the same folder; the daemon is killed with SIGKILL at a random moment: during
the start-up restore, in the middle of the changes, or during a clean
shutdown. After every kill the records are read straight from the profile
(from both stores), the daemon is started again, and once it serves its web
API again the run checks that

- every torrent the daemon had listed after a start, and every one whose add
  was answered and whose record reached either store, is back, once, unless
  its removal was sent; with a name that was acknowledged for it; and with
  the save path, category, tags and stopped state of one of its records;
- no torrent whose removal was answered (and whose files are gone) is back;
- every store file is readable: the settings file, the JSON stores, each
  ".fastresume" and ".torrent" of "BT_backup", and "torrents.db"
  (PRAGMA integrity_check through the sqlite3 program);
- no "_new" or temporary file is left beside them;
- every rename onto an existing name was refused with 409, and the user's
  files and the other torrents' files it aimed at are unchanged byte for byte.

The seeder needs Debian's python3-libtorrent (run this with /usr/bin/python3);
without it the downloading torrents have no peer and the run says so.

Usage: crashcheck.py --program build/qt6/src/fernwhistle-headless
       [--cycles 100] [--torrents 300] [--store folder|sqlite|both] [--seed N]
"""

import argparse
import configparser
import glob
import hashlib
import http.cookiejar
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

# the resume database of a fresh profile
SCHEMA = ("CREATE TABLE `meta` (`id` INTEGER PRIMARY KEY,`name` TEXT NOT NULL UNIQUE,`value` BLOB);"
          "INSERT INTO `meta` (`name`,`value`) VALUES ('version',3);"
          "CREATE TABLE `torrents` (`id` INTEGER PRIMARY KEY,`torrent_id` BLOB NOT NULL UNIQUE,"
          "`queue_position` INTEGER NOT NULL DEFAULT -1,`name` TEXT,`category` TEXT,`tags` TEXT,"
          "`target_save_path` TEXT,`download_path` TEXT,`content_layout` TEXT NOT NULL,"
          "`ratio_limit` INTEGER NOT NULL,`seeding_time_limit` INTEGER NOT NULL,"
          "`has_outer_pieces_priority` INTEGER NOT NULL,`has_seed_status` INTEGER NOT NULL,"
          "`operating_mode` TEXT NOT NULL,`stopped` INTEGER NOT NULL,"
          "`stop_condition` TEXT NOT NULL DEFAULT `None`,`libtorrent_resume_data` BLOB NOT NULL,`metadata` BLOB);")

USERNAME = "keeper"
PASSWORD = "crash-check-pass"
PIECE_LENGTH = 16384

# --- bencoding -------------------------------------------------------------


def bencode(value):
    if isinstance(value, bool):
        value = int(value)
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(bencode(v) for v in value) + b"e"
    if isinstance(value, dict):
        items = sorted((k.encode() if isinstance(k, str) else k, v) for k, v in value.items())
        return b"d" + b"".join(bencode(k) + bencode(v) for k, v in items) + b"e"
    raise TypeError(type(value))


class BdecodeError(Exception):
    pass


def bdecode(data):
    """Strict decoder: the whole input must be exactly one value."""
    def parse(pos, depth):
        if depth > 100 or pos >= len(data):
            raise BdecodeError("truncated or too deep")
        c = data[pos:pos + 1]
        if c == b"i":
            end = data.index(b"e", pos)
            text = data[pos + 1:end]
            if not text or not text.lstrip(b"-").isdigit():
                raise BdecodeError("bad integer")
            return int(text), end + 1
        if c == b"l":
            pos += 1
            out = []
            while data[pos:pos + 1] != b"e":
                item, pos = parse(pos, depth + 1)
                out.append(item)
            return out, pos + 1
        if c == b"d":
            pos += 1
            out = {}
            while data[pos:pos + 1] != b"e":
                key, pos = parse(pos, depth + 1)
                if not isinstance(key, bytes):
                    raise BdecodeError("key is not a string")
                out[key], pos = parse(pos, depth + 1)
            return out, pos + 1
        if c.isdigit():
            colon = data.index(b":", pos)
            length = int(data[pos:colon])
            end = colon + 1 + length
            if end > len(data):
                raise BdecodeError("truncated string")
            return data[colon + 1:end], end
        raise BdecodeError("unexpected byte at %d" % pos)

    try:
        value, pos = parse(0, 0)
    except (ValueError, IndexError) as e:
        raise BdecodeError(str(e))
    if pos != len(data):
        raise BdecodeError("trailing bytes")
    return value


# --- generated torrents ----------------------------------------------------


class Item:
    """One generated torrent and what the run knows about it."""

    def __init__(self, index, kind, size, rng):
        self.name = "crash-%04d-%s" % (index, kind)
        self.kind = kind  # "seed": content in place, "fetch": from the seeder, "idle": no peer
        content = rng.randbytes(size)
        pieces = b"".join(hashlib.sha1(content[i:i + PIECE_LENGTH]).digest()
                          for i in range(0, size, PIECE_LENGTH))
        info = {"name": self.name, "length": size, "piece length": PIECE_LENGTH, "pieces": pieces}
        self.torrent = bencode({"info": info, "created by": "crashcheck"})
        self.hash = hashlib.sha1(bencode(info)).hexdigest()
        self.content = content
        self.answered = False
        self.last_op = "none"  # the last operation sent for it, and whether it was answered
        # listed by the daemon after a start: its record was stored
        self.established = False
        # the names it may have now: the one listed after the last start and
        # every one sent since
        self.names = {self.name}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- the daemon ------------------------------------------------------------


class Daemon:
    def __init__(self, program, root, store):
        self.program = program
        self.root = root
        self.profile = os.path.join(root, "profile")
        self.base = os.path.join(self.profile, "Fernwhistle")
        self.config = os.path.join(self.base, "config")
        self.data = os.path.join(self.base, "data")
        self.downloads = os.path.join(root, "downloads")
        self.web_port = free_port()
        self.bt_port = free_port()
        self.store = store
        self.proc = None
        self.opener = None
        os.makedirs(self.config, exist_ok=True)
        os.makedirs(self.downloads, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("FWH_")}
        for name in ("home", "xdgconfig", "xdgdata", "xdgcache"):
            os.makedirs(os.path.join(root, name), exist_ok=True)
        self.env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "xdgconfig"),
                        XDG_DATA_HOME=os.path.join(root, "xdgdata"), XDG_CACHE_HOME=os.path.join(root, "xdgcache"),
                        LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen")
        self.write_settings()

    def write_settings(self):
        salt = os.urandom(16)
        key = hashlib.pbkdf2_hmac("sha512", PASSWORD.encode(), salt, 100000, 64)
        import base64
        secret = base64.b64encode(salt).decode() + ":" + base64.b64encode(key).decode()
        store_type = "SQLite" if self.store == "sqlite" else "Legacy"
        text = f"""[BitTorrent]
Session\\DHTEnabled=false
Session\\LSDEnabled=false
Session\\PeXEnabled=false
Session\\InterfaceAddress=127.0.0.1
Session\\MultiConnectionsPerIp=true
Session\\Port={self.bt_port}
Session\\ResumeDataStorageType={store_type}
Session\\DefaultSavePath={self.downloads}

[LegalNotice]
Accepted=true

[Meta]
MigrationVersion=4

[Network]
PortForwardingEnabled=false
GeoIP\\DownloadBaseURL=https://127.0.0.1:{free_port()}

[Preferences]
WebUI\\Address=127.0.0.1
WebUI\\Port={self.web_port}
WebUI\\Username={USERNAME}
WebUI\\Password_PBKDF2="@ByteArray({secret})"
"""
        with open(os.path.join(self.config, "Fernwhistle.conf"), "w") as f:
            f.write(text)

    def start(self):
        if self.running():
            raise RuntimeError("harness fault: the previous daemon still runs")
        log = open(os.path.join(self.root, "daemon-output.log"), "ab")
        self.proc = subprocess.Popen([self.program, "--profile=" + self.profile], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        self.opener = None

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        if self.proc:
            self.proc.wait()

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def url(self, action):
        return "http://127.0.0.1:%d/api/v2/%s" % (self.web_port, action)

    def wait_ready(self, timeout=120):
        """Logs in once the web UI is up: it starts only after the restore."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.running():
                raise RuntimeError("daemon exited with %s" % self.proc.returncode)
            jar = http.cookiejar.CookieJar()
            opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
            try:
                body = urllib.parse.urlencode({"username": USERNAME, "password": PASSWORD}).encode()
                with opener.open(self.url("auth/login"), body, timeout=5) as r:
                    if r.read() == b"Ok.":
                        self.opener = opener
                        return
            except (urllib.error.URLError, ConnectionError, socket.timeout, OSError):
                pass
            time.sleep(0.1)
        raise RuntimeError("web API not up after %d s" % timeout)

    def call(self, action, fields=None, files=None, timeout=30):
        if files:
            boundary = "----crashcheck%x" % random.getrandbits(64)
            parts = []
            for k, v in (fields or {}).items():
                parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{k}"\r\n\r\n{v}\r\n'.encode())
            for k, (fname, data) in files.items():
                parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{k}"; filename="{fname}"\r\n'
                             f'Content-Type: application/x-bittorrent\r\n\r\n'.encode() + data + b"\r\n")
            body = b"".join(parts) + f"--{boundary}--\r\n".encode()
            req = urllib.request.Request(self.url(action), body,
                                         {"Content-Type": "multipart/form-data; boundary=" + boundary})
        elif fields is not None:
            req = urllib.request.Request(self.url(action), urllib.parse.urlencode(fields).encode())
        else:
            req = urllib.request.Request(self.url(action))
        with self.opener.open(req, timeout=timeout) as r:
            return r.read()

    def torrents(self):
        return json.loads(self.call("torrents/info"))


# --- the loopback seeder (a child under Debian's python with libtorrent) ----

SEEDER_CODE = r"""
import sys, time, libtorrent as lt
folder, port = sys.argv[1], int(sys.argv[2])
ses = lt.session({"listen_interfaces": "127.0.0.1:0", "enable_dht": False, "enable_lsd": False,
                  "enable_upnp": False, "enable_natpmp": False, "allow_multiple_connections_per_ip": True,
                  "enable_outgoing_utp": False, "enable_incoming_utp": False})
import os
handles = []
for name in sorted(os.listdir(folder)):
    if name.endswith(".torrent"):
        p = lt.add_torrent_params()
        p.ti = lt.torrent_info(os.path.join(folder, name))
        p.save_path = folder
        p.flags |= lt.torrent_flags.seed_mode
        handles.append(ses.add_torrent(p))
print("seeding", len(handles), flush=True)
while True:
    for h in handles:
        if h.status().num_peers == 0:
            h.connect_peer(("127.0.0.1", port))
    time.sleep(1)
"""


def start_seeder(folder, items, port):
    try:
        subprocess.run(["/usr/bin/python3", "-c", "import libtorrent"], check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError):
        print("note: /usr/bin/python3 has no libtorrent module: the downloading torrents get no seeder")
        return None
    os.makedirs(folder, exist_ok=True)
    for item in items:
        with open(os.path.join(folder, item.name), "wb") as f:
            f.write(item.content)
        with open(os.path.join(folder, item.name + ".torrent"), "wb") as f:
            f.write(item.torrent)
    return subprocess.Popen(["/usr/bin/python3", "-c", SEEDER_CODE, folder, str(port)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# --- reading the stores ----------------------------------------------------


def text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else (value or "")


class Snapshot:
    """The records in the profile right after a kill, in either store, and the
    files that did not read."""

    def __init__(self, daemon, junk_database=False):
        self.junk_database = junk_database
        self.records = {}  # hash -> [dict(name, category, tags, save_path, stopped)], one a store
        self.duplicates = []
        self.unreadable = []
        self.leftovers = leftovers(daemon)
        self.read(daemon)

    def bad(self, path, why):
        self.unreadable.append("%s: %s" % (os.path.relpath(path, os.path.dirname(os.path.dirname(path))), why))

    def add(self, tid, record):
        self.records.setdefault(tid, []).append(record)

    def read(self, d):
        conf = os.path.join(d.config, "Fernwhistle.conf")
        fallback = os.path.join(d.config, "Fernwhistle_new.conf")
        # killed between replacing the file and renaming the new one: the next
        # start takes the new one
        if not os.path.exists(conf) and os.path.exists(fallback):
            conf = fallback
        try:
            parser = configparser.ConfigParser(interpolation=None, strict=False)
            with open(conf, encoding="utf-8") as f:
                parser.read_file(f)
            if not parser.has_option("Preferences", "WebUI\\Port"):
                self.bad(conf, "settings incomplete")
        except (OSError, configparser.Error, UnicodeDecodeError) as e:
            self.bad(conf, str(e))
        for folder in (d.config, d.data):
            for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
                if name.endswith(".json"):
                    path = os.path.join(folder, name)
                    try:
                        with open(path, encoding="utf-8") as f:
                            json.load(f)
                    except (OSError, ValueError) as e:
                        self.bad(path, str(e))
        self.folder_opened = folder_opened(d, conf)
        self.read_folder(d)
        self.read_database(d)

    def read_folder(self, d):
        folder = os.path.join(d.data, "BT_backup")
        if not os.path.isdir(folder):
            return
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not (name.endswith(".fastresume") or name.endswith(".torrent")):
                continue
            try:
                with open(path, "rb") as f:
                    value = bdecode(f.read())
                if not isinstance(value, dict):
                    raise BdecodeError("not a dictionary")
            except (OSError, BdecodeError) as e:
                self.bad(path, str(e))
                continue
            if name.endswith(".fastresume"):
                self.add(name[:40].lower(), {
                    "name": text(value.get(b"fWh-name")),
                    "category": text(value.get(b"fWh-category")),
                    "tags": sorted(text(t) for t in value.get(b"fWh-tags", [])),
                    "save_path": text(value.get(b"fWh-savePath")),
                    "stopped": bool(value.get(b"paused", 0)) and not value.get(b"auto_managed", 0),
                })

    def read_database(self, d):
        path = os.path.join(d.data, "torrents.db")
        content = database_content(path)
        if content in ("none", "empty"):
            return
        # a file the run made to be no database is the daemon's to set aside
        if content == "unreadable" and self.junk_database:
            return
        # Read a copy: a hot journal left by the kill is rolled back on open,
        # and that is the daemon's to do, not ours.
        with tempfile.TemporaryDirectory() as tmp:
            for suffix in ("", "-journal", "-wal", "-shm"):
                if os.path.exists(path + suffix):
                    shutil.copy2(path + suffix, os.path.join(tmp, "torrents.db" + suffix))
            copy = os.path.join(tmp, "torrents.db")
            try:
                check = subprocess.run(["sqlite3", copy, "PRAGMA integrity_check;"], capture_output=True,
                                       text=True, timeout=60)
                if check.returncode != 0 or check.stdout.strip() != "ok":
                    self.bad(path, (check.stdout + check.stderr).strip()[:300])
                    return
                rows = subprocess.run(["sqlite3", "-json", copy,
                                       "SELECT torrent_id, name, category, tags, target_save_path, stopped, "
                                       "hex(libtorrent_resume_data) AS resume, hex(metadata) AS metadata FROM torrents;"],
                                      capture_output=True, text=True, timeout=60, check=True).stdout
            except (subprocess.SubprocessError, OSError) as e:
                self.bad(path, str(e))
                return
        seen = set()
        for row in json.loads(rows or "[]"):
            tid = str(row["torrent_id"]).lower()
            try:
                bdecode(bytes.fromhex(row["resume"]))
                if row["metadata"]:
                    bdecode(bytes.fromhex(row["metadata"]))
            except (BdecodeError, ValueError) as e:
                self.bad(path, "row %s: %s" % (tid, e))
                continue
            if tid in seen:
                self.duplicates.append(tid)
            seen.add(tid)
            self.add(tid, {
                "name": row["name"] or "",
                "category": row["category"] or "",
                "tags": sorted(t for t in (row["tags"] or "").split(",") if t),
                "save_path": row["target_save_path"] or "",
                "stopped": bool(row["stopped"]),
            })


def configured_store(conf):
    """The resume store kind the settings file names; the folder by default."""
    try:
        with open(conf, encoding="utf-8") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                if key.lower() == "session\\resumedatastoragetype":
                    return "sqlite" if value.strip() == "SQLite" else "folder"
    except OSError:
        pass
    return "folder"


def database_content(path):
    """"none" (no file, no bytes, or no table), "empty" (no row in its torrents
    table), "records", or "unreadable" (no database, or no torrents table)."""
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return "none"
    with tempfile.TemporaryDirectory() as tmp:
        for suffix in ("", "-journal"):
            if os.path.exists(path + suffix):
                shutil.copy2(path + suffix, os.path.join(tmp, "torrents.db" + suffix))
        copy = os.path.join(tmp, "torrents.db")
        tables = subprocess.run(["sqlite3", copy, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table';"],
                                capture_output=True, text=True, timeout=60)
        if tables.returncode != 0:
            return "unreadable"
        if tables.stdout.strip() == "0":
            return "none"
        rows = subprocess.run(["sqlite3", copy, "SELECT COUNT(*) FROM torrents;"],
                              capture_output=True, text=True, timeout=60)
    if rows.returncode != 0:
        return "unreadable"
    return "empty" if rows.stdout.strip() == "0" else "records"


def folder_opened(d, conf):
    """Whether the next start opens the folder store: it is configured, or a
    conversion from it is due or to be finished."""
    if configured_store(conf) == "folder":
        return True
    db = os.path.join(d.data, "torrents.db")
    folder = os.path.join(d.data, "BT_backup")
    if not os.path.isdir(folder):
        return False
    markers = os.path.exists(db + ".converting") or os.path.exists(folder + ".converting")
    return markers or database_content(db) in ("none", "empty")


# a safe-save file's temporary copy: the target's name and six random characters
SAVE_TEMP = re.compile(r"(\.(fastresume|torrent|conf|json|db)|^queue)\.[A-Za-z0-9]{6}$")


def leftovers(d):
    """Files of interrupted writes in the profile: path -> modification time.

    Stale lock files are not among them: a lock whose owner is gone is taken over."""
    found = {}
    for folder, _dirs, files in os.walk(d.base):
        for name in files:
            if name.endswith(".lock"):
                continue
            if "_new" in name or name.endswith(".tmp") or SAVE_TEMP.search(name):
                path = os.path.join(folder, name)
                try:
                    found[os.path.relpath(path, d.base)] = os.stat(path).st_mtime_ns
                except OSError:
                    pass
    return found


# --- the run ---------------------------------------------------------------


class Run:
    def __init__(self, args, store, root):
        self.args = args
        self.rng = random.Random(args.seed + (1 if store == "sqlite" else 0))
        self.d = Daemon(args.program, root, store)
        self.store = store
        self.items = {}
        self.next_index = 0
        self.removed = {}  # hash -> item whose removal was answered
        self.in_flight = "none"
        self.cycles = 0
        self.checked = 0
        self.lost = []
        self.unreadable = []
        self.seeder = None
        self.configured = store  # the store kind last asked for
        self.user_files = {}  # path -> bytes: files of the user beside the torrents' files
        self.rename_targets = {}  # hash of a torrent whose file a rename aimed at -> its path
        self.events = {"switch": 0, "unwritable switch": 0, "stray": 0, "rename onto": 0}
        self.running_store = store  # the store the daemon that runs now writes
        # a read-only tmpfs over "BT_backup": "ro" until the run after the
        # switch, then "rw" until the next kill
        self.mount = None
        self.no_switch = False  # a switch now would make the next start fail or undo the case
        self.junk_database = False

    def new_item(self):
        kind = self.rng.choice(["seed", "fetch", "idle"])
        size = self.rng.randint(2, 16) * PIECE_LENGTH if kind != "fetch" else self.rng.randint(32, 128) * PIECE_LENGTH
        item = Item(self.next_index, kind, size, self.rng)
        self.next_index += 1
        folder = os.path.join(self.d.downloads, kind)
        os.makedirs(folder, exist_ok=True)
        if kind == "seed":
            with open(os.path.join(folder, item.name), "wb") as f:
                f.write(item.content)
        return item

    def add(self, item):
        fields = {"savepath": os.path.join(self.d.downloads, item.kind), "autoTMM": "false",
                  "paused": self.rng.choice(["true", "false"])}
        if self.rng.random() < 0.5:
            fields["category"] = self.rng.choice(["films", "music", "books"])
        if self.rng.random() < 0.5:
            fields["tags"] = ",".join(self.rng.sample(["red", "green", "blue", "old"], 2))
        item.last_op = "add %s (sent)" % fields
        self.items[item.hash] = item
        self.in_flight = "add " + item.name
        reply = self.d.call("torrents/add", fields, {"torrents": (item.name + ".torrent", item.torrent)})
        if reply != b"Ok.":
            raise RuntimeError("add refused: %r" % reply)
        item.last_op = "add %s (answered)" % fields
        item.answered = True

    def prepare(self):
        print("[%s] preparing %d torrents" % (self.store, self.args.torrents), flush=True)
        self.d.start()
        self.d.wait_ready()
        for name in ("films", "music", "books"):
            self.d.call("torrents/createCategory", {"category": name})
        self.d.call("app/setPreferences", {"json": json.dumps({"dl_limit": 262144})})
        fetch = []
        for _ in range(self.args.torrents):
            item = self.new_item()
            self.add(item)
            if item.kind == "fetch":
                fetch.append(item)
        self.seeder = start_seeder(os.path.join(self.d.root, "seeder"), fetch, self.d.bt_port)
        deadline = time.monotonic() + 120
        while len(self.d.torrents()) < self.args.torrents and time.monotonic() < deadline:
            time.sleep(0.2)
        self.d.proc.send_signal(signal.SIGTERM)
        self.d.proc.wait(timeout=120)
        self.snapshot = Snapshot(self.d)

    def operation(self):
        listing = self.current
        hashes = [h for h in listing if h in self.items]
        op = self.rng.choices(["add", "category", "tag", "untag", "pause", "resume", "rename", "remove", "prefs",
                               "switch", "stray", "renameonto"],
                              [3, 3, 3, 2, 3, 3, 2, 2, 2, 1, 1, 2])[0]
        if op == "add" or not hashes:
            self.add(self.new_item())
            return
        if op == "switch":
            if self.no_switch:
                return
            if (self.mount is None and self.configured == "sqlite" and self.running_store == "sqlite"
                    and os.geteuid() == 0 and self.rng.random() < 0.3):
                self.switch_to_unwritable_folder()
                return
            self.configured = "sqlite" if self.configured == "folder" else "folder"
            value = "SQLite" if self.configured == "sqlite" else "Legacy"
            self.in_flight = "switch the resume store to %s" % value
            self.d.call("app/setPreferences", {"json": json.dumps({"resume_data_storage_type": value})})
            self.events["switch"] += 1
            return
        if op == "stray":
            self.make_stray_database()
            return
        if op == "renameonto":
            self.rename_onto_existing(hashes)
            return
        if op == "prefs":
            prefs = self.rng.choice([{"max_connec": self.rng.randint(50, 500)}, {"max_uploads": self.rng.randint(5, 50)},
                                     {"up_limit": self.rng.choice([0, 1048576])},
                                     {"dl_limit": self.rng.choice([131072, 262144, 524288])}])
            self.in_flight = "setPreferences %s" % prefs
            self.d.call("app/setPreferences", {"json": json.dumps(prefs)})
            return
        item = self.items[self.rng.choice(hashes)]
        fields = {"hashes": item.hash}
        if op == "category":
            action, fields["category"] = "torrents/setCategory", self.rng.choice(["", "films", "music", "books"])
        elif op == "tag":
            action, fields["tags"] = "torrents/addTags", self.rng.choice(["red", "green", "blue", "old", "new"])
        elif op == "untag":
            action, fields["tags"] = "torrents/removeTags", self.rng.choice(["red", "green", "blue", "old", "new"])
        elif op == "pause":
            action = "torrents/pause"
        elif op == "resume":
            action = "torrents/resume"
        elif op == "rename":
            action, fields = "torrents/rename", {"hash": item.hash, "name": item.name + "-r%d" % self.rng.randint(0, 999)}
            item.names.add(fields["name"])
        else:
            action, fields["deleteFiles"] = "torrents/delete", "true"
        if op == "remove":
            # only content that was there can be seen deleted
            item.had_files = os.path.exists(os.path.join(self.d.downloads, item.kind, item.name))
            item.removal_sent = True
        item.last_op = "%s %s (sent)" % (action, fields)
        self.in_flight = "%s on %s" % (action, item.name)
        self.d.call(action, fields)
        item.last_op = "%s %s (answered)" % (action, fields)
        if op == "remove":
            self.removed[item.hash] = item
            del self.items[item.hash]

    def make_stray_database(self):
        """A "torrents.db" of no torrent where none is: no bytes at all or a
        file without any table (as the sqlite3 shell leaves one), the resume
        tables without a row (copied from a fresh profile), or, beside the
        folder store, no database at all."""
        path = os.path.join(self.d.data, "torrents.db")
        if os.path.exists(path):
            return
        kind = self.rng.choice(["empty", "tableless", "schema", "junk"])
        if kind == "junk":
            # the database store cannot start on it
            if self.configured != "folder":
                return
            self.no_switch = True
            self.junk_database = True
        self.in_flight = "stray %s torrents.db" % kind
        if kind == "empty":
            open(path, "ab").close()
        elif kind == "junk":
            with open(path, "wb") as f:
                f.write(self.rng.randbytes(4096))
        else:
            sql = "CREATE TABLE stray (x); DROP TABLE stray;" if kind == "tableless" else SCHEMA
            subprocess.run(["sqlite3", path, sql], check=True, capture_output=True, timeout=60)
        self.events["stray"] += 1

    def switch_to_unwritable_folder(self):
        """To the folder store while the folder cannot be written ("pending"):
        the next start converts into it and fails to write ("ro"); the next
        cycle makes it writable again ("rw") and adds into it, and the kill
        that ends that cycle puts it back onto the disk."""
        folder = os.path.join(self.d.data, "BT_backup")
        # not while a conversion of this run is still settling the folder
        if os.path.exists(folder) or glob.glob(os.path.join(self.d.data, "*.converting")):
            return
        os.makedirs(folder)
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["cp", "-a", folder + "/.", tmp], check=True, capture_output=True)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", folder],
                              capture_output=True).returncode:
                return
            subprocess.run(["cp", "-a", tmp + "/.", folder], check=True, capture_output=True)
        subprocess.run(["mount", "-o", "remount,ro", folder], check=True, capture_output=True)
        self.mount = "pending"
        self.no_switch = True
        self.configured = "folder"
        self.in_flight = "switch the resume store to Legacy, the folder unwritable"
        self.d.call("app/setPreferences", {"json": json.dumps({"resume_data_storage_type": "Legacy"})})
        self.events["unwritable switch"] += 1

    def settle_mount(self):
        """After a kill: a folder made writable again goes back onto the disk
        with what the daemon wrote into it."""
        if self.mount != "rw":
            return
        folder = os.path.join(self.d.data, "BT_backup")
        self.no_switch = False
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["cp", "-a", folder + "/.", tmp], check=True, capture_output=True)
            subprocess.run(["umount", "-l", folder], check=True, capture_output=True)
            shutil.rmtree(folder)
            shutil.copytree(tmp, folder, symlinks=True)
        self.mount = None

    def rename_onto_existing(self, hashes):
        """A seeding torrent's file renamed onto a user's file or another
        seeding torrent's file in the same folder: refused, nothing changes."""
        seeds = [self.items[h] for h in hashes if self.items[h].kind == "seed"]
        if not seeds:
            return
        item = self.rng.choice(seeds)
        folder = os.path.join(self.d.downloads, "seed")
        # only a file that is there can be replaced
        others = [o for o in seeds if o is not item and os.path.exists(os.path.join(folder, o.name))]
        if others and self.rng.random() < 0.5:
            other = self.rng.choice(others)
            target = other.name
            self.rename_targets[other.hash] = os.path.join(folder, other.name)
        else:
            target = "user-file-%d.txt" % len(self.user_files)
            path = os.path.join(folder, target)
            data = self.rng.randbytes(self.rng.randint(1, 4096))
            with open(path, "wb") as f:
                f.write(data)
            self.user_files[path] = data
        self.in_flight = "torrents/renameFile %s onto %s" % (item.name, target)
        try:
            self.d.call("torrents/renameFile", {"hash": item.hash, "oldPath": item.name, "newPath": target})
        except urllib.error.HTTPError as e:
            if e.code != 409:
                self.lost.append("renameFile of %s onto existing %s answered %d" % (item.name, target, e.code))
            self.events["rename onto"] += 1
            return
        self.lost.append("renameFile of %s onto existing %s was accepted" % (item.name, target))
        self.events["rename onto"] += 1

    def check_rename_targets(self, listing, when):
        for path, data in self.user_files.items():
            try:
                with open(path, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                self.lost.append("user's file %s changed or gone (%s)" % (os.path.basename(path), when))
        for tid, path in list(self.rename_targets.items()):
            item = self.items.get(tid)
            # a removal cut short by the kill may have taken the files already
            if item is None or tid in self.removed or tid not in listing:
                del self.rename_targets[tid]
                continue
            try:
                with open(path, "rb") as f:
                    same = f.read() == item.content
            except OSError:
                same = False
            if not same:
                self.lost.append("file of %s, aimed at by a rename, changed or gone (%s)" % (item.name, when))

    def run_operations(self, stop_at):
        try:
            while time.monotonic() < stop_at and self.d.running():
                self.operation()
        except (urllib.error.URLError, ConnectionError, socket.timeout, OSError, RuntimeError):
            pass  # the kill cut the request short

    def kill_at(self, when):
        timer = threading.Timer(max(0.0, when - time.monotonic()), self.d.kill)
        timer.start()
        return timer

    def check(self, listing, snapshot, when):
        self.unreadable += ["%s (%s)" % (u, when) for u in snapshot.unreadable]
        for tid in snapshot.duplicates:
            self.lost.append("%s: stored twice (%s)" % (tid, when))
        names = {}
        for t in listing.values():
            names.setdefault(t["name"], []).append(t["hash"])
        for name, hashes in names.items():
            if len(hashes) > 1:
                self.lost.append("%s: listed %d times (%s)" % (name, len(hashes), when))
        # what the daemon acknowledged, whatever the stores hold
        for tid, item in self.items.items():
            records = snapshot.records.get(tid, [])
            t = listing.get(tid)
            if t is None:
                # a removal sent, or an add whose record never reached a store:
                # either outcome is right
                if getattr(item, "removal_sent", False) or not (item.established or (item.answered and records)):
                    continue
                self.checked += 1
                self.lost.append("%s: missing after restart (%s); records at the kill %s; last operation %s;"
                                 " in flight %s (%s)" % (item.name, "listed after the last start" if item.established
                                                         else "its add was answered and its record stored",
                                                         records, item.last_op, self.in_flight, when))
                continue
            self.checked += 1
            if t["name"] not in item.names:
                self.lost.append("%s: restored as %r, acknowledged names %s; last operation %s; in flight %s (%s)"
                                 % (item.name, t["name"], sorted(item.names), item.last_op, self.in_flight, when))
            got = {"name": t["name"], "category": t["category"],
                   "tags": sorted(x.strip() for x in t["tags"].split(",") if x.strip()),
                   "save_path": t["save_path"].rstrip("/"),
                   "stopped": t["state"] in ("pausedDL", "pausedUP")}

            def matches(rec):
                want = dict(rec, save_path=rec["save_path"].rstrip("/"))
                return all(want[k] == got[k] for k in want if k != "name" or want["name"])
            if records and not any(matches(rec) for rec in records):
                self.lost.append("%s: restored as stored? no: restored %s, stored %s; last operation %s; in flight %s (%s)"
                                 % (item.name, got, records, item.last_op, self.in_flight, when))
        for tid, item in self.removed.items():
            if tid in listing and getattr(item, "confirmed", False):
                self.lost.append("%s: came back after its removal was answered and its files deleted; its record %s"
                                 " at the kill (%s)" % (item.name, "was still stored" if tid in snapshot.records
                                                        else "was gone", when))

    def confirm_removals(self):
        for item in self.removed.values():
            if not hasattr(item, "confirmed"):
                content = os.path.join(self.d.downloads, item.kind, item.name)
                item.confirmed = item.had_files and not os.path.exists(content)

    def restart_and_check(self, when):
        self.d.start()
        self.d.wait_ready()
        # a torrent still checking its resume data does not show whether it is stopped yet
        deadline = time.monotonic() + 60
        while True:
            listing = {t["hash"]: t for t in self.d.torrents()}
            if time.monotonic() > deadline or all(t["state"] != "checkingResumeData" for t in listing.values()):
                break
            time.sleep(0.1)
        self.check(listing, self.snapshot, when)
        self.check_rename_targets(listing, when)
        # what the kill left must be taken up or cleared by the next start
        now = leftovers(self.d)
        # a folder store that this start did not open is cleared when one opens it
        unused = os.path.join("data", "BT_backup") + os.sep if not self.snapshot.folder_opened else None
        self.unreadable += ["%s: temporary file left by the kill is still there after the restart (%s)" % (f, when)
                            for f, mtime in self.snapshot.leftovers.items()
                            if now.get(f) == mtime and not (unused and f.startswith(unused))]
        # what the daemon holds now is the truth the next cycle builds on
        for h in list(self.removed):
            if h in listing:
                self.items[h] = self.removed.pop(h)
        for h in list(self.items):
            if h not in listing:
                del self.items[h]
                continue
            item = self.items[h]
            item.established = True
            item.removal_sent = False
            item.names = {listing[h]["name"]}
        self.current = listing
        self.running_store = configured_store(os.path.join(self.d.config, "Fernwhistle.conf"))
        self.configured = self.running_store
        if self.mount == "pending":
            self.mount = "ro"
        elif self.mount is None:
            self.no_switch = False
        # a start that serves has set the junk aside
        self.junk_database = False

    def cycle(self, number):
        """Starts with the daemon serving and checked, and ends so again."""
        mode = self.rng.choices(["restore", "changes", "shutdown"], [2, 6, 2])[0]
        when = "cycle %d, kill %s" % (number, {"restore": "during start-up restore", "changes": "during changes",
                                                "shutdown": "during shutdown"}[mode])
        if self.mount == "ro":
            subprocess.run(["mount", "-o", "remount,rw", os.path.join(self.d.data, "BT_backup")], check=True,
                           capture_output=True)
            self.mount = "rw"
        start = time.monotonic()
        if mode == "restore":
            self.d.kill()
            self.d.start()
            self.in_flight = "start-up restore"
            time.sleep(self.rng.uniform(0, 3))
            self.d.kill()
        elif mode == "changes":
            timer = self.kill_at(start + self.rng.uniform(0, 3))
            self.run_operations(start + 3.5)
            timer.join()
        else:
            self.run_operations(start + self.rng.uniform(0, 2))
            self.in_flight = "shutdown"
            if self.d.running():
                self.d.proc.send_signal(signal.SIGTERM)
            time.sleep(self.rng.uniform(0, 1.5))
            self.d.kill()
        self.confirm_removals()
        self.settle_mount()
        self.snapshot = Snapshot(self.d, self.junk_database)
        self.restart_and_check(when)
        self.cycles += 1

    def run(self):
        self.prepare()
        self.restart_and_check("after preparation")
        for n in range(1, self.args.cycles + 1):
            self.cycle(n)
            if n % 10 == 0:
                print("[%s] %d cycles, %d torrents checked, %d lost, %d unreadable"
                      % (self.store, n, self.checked, len(self.lost), len(self.unreadable)), flush=True)
        self.d.proc.send_signal(signal.SIGTERM)
        try:
            self.d.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.d.kill()
            self.unreadable.append("daemon did not end within 60 s of SIGTERM")

    def close(self):
        self.d.kill()
        if self.mount:
            subprocess.run(["umount", "-l", os.path.join(self.d.data, "BT_backup")], capture_output=True)
        if self.seeder:
            self.seeder.kill()
            self.seeder.wait()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--program", required=True)
    p.add_argument("--cycles", type=int, default=100)
    p.add_argument("--torrents", type=int, default=300)
    p.add_argument("--store", choices=["folder", "sqlite", "both"], default="both")
    p.add_argument("--seed", type=int, default=int(time.time()))
    p.add_argument("--keep", action="store_true", help="keep the profiles of the run")
    args = p.parse_args()
    print("seed %d" % args.seed)
    failed = False
    for store in (["folder", "sqlite"] if args.store == "both" else [args.store]):
        root = tempfile.mkdtemp(prefix="crashcheck-%s-" % store)
        run = Run(args, store, root)
        try:
            run.run()
        except Exception as e:  # a harness failure is a failed run, with its reason
            run.unreadable.append("run stopped: %s: %s" % (type(e).__name__, e))
        finally:
            run.close()
        print("[%s] cycles run: %d, torrents checked: %d, torrents lost: %d, files unreadable: %d;"
              " store switches %d (%d of them while the folder was unwritable), stray databases %d,"
              " renames onto existing names %d"
              % (store, run.cycles, run.checked, len(run.lost), len(run.unreadable),
                 run.events["switch"] + run.events["unwritable switch"], run.events["unwritable switch"],
                 run.events["stray"], run.events["rename onto"]), flush=True)
        for line in run.lost:
            print("  LOST " + line)
        for line in run.unreadable:
            print("  UNREADABLE " + line)
        if run.lost or run.unreadable or run.cycles < args.cycles:
            failed = True
            print("  profile kept in " + root)
        elif not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

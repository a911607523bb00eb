#!/usr/bin/python3
"""The benchmarks: the daemon side by side with a bare client over the same
engine and the same engine settings, in the same run, reported as ratios.

Every process listens on 127.0.0.1 only, with DHT, LSD, PeX and port
forwarding off. A benchmark is a function that takes the Bench and returns
rows; add new ones to BENCHMARKS.
"""

import argparse
import base64
import hashlib
import http.client
import json
import os
import secrets
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.parse

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
WEBUI_USER = "bench"

FULL = {
    "payload_mib": 1024, "payload_files": 8, "throughput_rounds": 5,
    "restore_counts": [1000, 10000], "restore_rounds": 2,
    "settle_s": 10, "idle_window_s": 60,
    "rss_items": 10000, "rss_feeds": 200, "rss_per_feed": 50, "rss_rounds": 5, "rss_big_feed": 100000,
    "http_s": 10,
    "ipfilter_ranges": 500000, "ipfilter_rounds": 3,
    "webapi_torrents": 10000, "webapi_rounds": 9,
    "storm_torrents": 1000, "storm_s": 60, "storm_settle_s": 10,
    "frontend_torrents": 10000, "frontend_updates": 20, "frontend_rounds": 3,
    "scale_counts": [10000, 100000], "scale_rounds": 7, "scale_transmission_s": 300,
    "scale_frontend_updates": 10, "scale_renames": 15,
}
SMOKE = {
    "payload_mib": 16, "payload_files": 3, "throughput_rounds": 1,
    "restore_counts": [20, 50], "restore_rounds": 1,
    "settle_s": 1, "idle_window_s": 2,
    "rss_items": 100, "rss_feeds": 10, "rss_per_feed": 5, "rss_rounds": 1, "rss_big_feed": 200,
    "http_s": 1,
    "ipfilter_ranges": 2000, "ipfilter_rounds": 1,
    "webapi_torrents": 50, "webapi_rounds": 1,
    "storm_torrents": 20, "storm_s": 2, "storm_settle_s": 1,
    "frontend_torrents": 50, "frontend_updates": 2, "frontend_rounds": 1,
    "scale_counts": [20, 100], "scale_rounds": 1, "scale_transmission_s": 60,
    "scale_frontend_updates": 2, "scale_renames": 2,
}


def password_digest(password):
    """The stored form of a web UI password: PBKDF2-HMAC-SHA512, 100000 rounds."""
    salt = os.urandom(16)
    key = hashlib.pbkdf2_hmac("sha512", password.encode(), salt, 100000)
    return base64.b64encode(salt).decode() + ":" + base64.b64encode(key).decode()


_reserved_ports = []


def free_port():
    """A port on 127.0.0.1 kept from every other port-0 bind until this
    script ends. The socket never listens, so a server that sets
    SO_REUSEADDR itself (the daemon, the engine) can still bind it."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    _reserved_ports.append(s)
    return s.getsockname()[1]


def process_figures(pid):
    """Resident bytes and CPU seconds (user + system) of a running process."""
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1]) * 1024
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    return rss, cpu


def stop_process(proc, grace_s=120):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(grace_s)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def read_line_with(proc, needle, timeout_s):
    """Reads the process's output until a line holds needle; returns it."""
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            if proc.poll() is not None:
                raise RuntimeError(f"process ended ({proc.returncode}) before printing {needle!r}")
            continue
        if needle in line:
            return line
    raise RuntimeError(f"no {needle!r} within {timeout_s} s")


def answers_http(port):
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=1)
        conn.request("GET", "/")
        conn.getresponse().read()
        conn.close()
        return True
    except OSError:
        return False


class Bench:
    def __init__(self, args):
        self.program = os.path.abspath(args.program)
        self.engine = os.path.join(args.bench_bin, "fwh-bench-engine")
        self.tool = os.path.join(args.bench_bin, "fwh-bench-tool")
        self.rss_tool = os.path.join(args.bench_bin, "fwh-bench-rss")
        self.work = os.path.abspath(args.work)
        self.sizes = SMOKE if args.smoke else FULL
        os.makedirs(self.work, exist_ok=True)
        self.settings_file = None
        # a password so that the daemon starts configured; the http group logs in with it
        self.password = secrets.token_urlsafe(18)
        self.password_digest = password_digest(self.password)

    def run(self, cmd, **kwargs):
        return subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, text=True,
                              stdout=subprocess.PIPE, **kwargs).stdout

    def write_profile(self, root, extra=None):
        """The daemon's settings file for a profile at root; returns the
        torrenting port and the web UI port."""
        torrent_port, webui_port = free_port(), free_port()
        values = {
            "BitTorrent/Session/DHTEnabled": "false",
            "BitTorrent/Session/LSDEnabled": "false",
            "BitTorrent/Session/PeXEnabled": "false",
            "BitTorrent/Session/InterfaceAddress": "127.0.0.1",
            "BitTorrent/Session/MultiConnectionsPerIp": "true",
            "BitTorrent/Session/Port": str(torrent_port),
            "Network/PortForwardingEnabled": "false",
            "Preferences/WebUI/Address": "127.0.0.1",
            "Preferences/WebUI/Port": str(webui_port),
            # a configured daemon: no temporary password to make at start
            "Preferences/WebUI/Username": WEBUI_USER,
            "Preferences/WebUI/Password_PBKDF2": self.password_digest,
            "LegalNotice/Accepted": "true",
            "Meta/MigrationVersion": "4",
        }
        values.update(extra or {})
        sections = {}
        for key, value in values.items():
            group, _, rest = key.partition("/")
            sections.setdefault(group, []).append(f"{rest.replace('/', chr(92))}={value}")
        config = os.path.join(root, "Fernwhistle", "config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "Fernwhistle.conf"), "w") as f:
            for group, lines in sections.items():
                f.write(f"[{group}]\n" + "\n".join(lines) + "\n\n")
        return torrent_port, webui_port

    def engine_settings(self):
        """The engine settings the daemon applies, dumped once per run."""
        if self.settings_file is None:
            root = os.path.join(self.work, "settings-profile")
            shutil.rmtree(root, ignore_errors=True)
            self.write_profile(root)
            self.settings_file = os.path.join(self.work, "engine-settings.dat")
            self.run([self.tool, "settings", root, self.settings_file])
        return self.settings_file

    def start_daemon(self, root, extra_args=()):
        return subprocess.Popen([self.program, f"--profile={root}", *extra_args],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, bufsize=1)


def median(values):
    return statistics.median(values) if values else float("nan")


# -- throughput ---------------------------------------------------------------
#
# One payload, one kind of seeder (the engine with its own defaults, TCP),
# five downloaders: the daemon on a default profile, the bare engine with its
# defaults, the bare engine with the daemon's settings (our code against our
# settings), aria2c and transmission-daemon. The seeder times each transfer
# from the first payload byte to the last; the downloader's CPU seconds are
# counted from the moment it is ready to the last byte.

GIB = 1024 * 1024 * 1024


def payload(bench):
    mib, files = bench.sizes["payload_mib"], bench.sizes["payload_files"]
    folder = os.path.join(bench.work, f"payload-v1-{mib}-{files}")
    torrent = os.path.join(folder, "payload.torrent")
    if not os.path.exists(torrent):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        bench.run([bench.engine, "make-torrent", folder, torrent + ".part", str(mib), str(files)])
        os.rename(torrent + ".part", torrent)
    return folder, torrent


def seed_to(bench, torrent, data, port, seeders):
    out = bench.run([bench.engine, "seed", torrent, data, "-", str(port), "600", str(seeders)])
    figures = dict(line.split(None, 1) for line in out.splitlines() if line.strip())
    return float(figures["rate_mib_s"]), int(figures["bytes"])


def download_from_seeder(bench, proc, ready, torrent, data, port, save, seeders):
    """Seeds to a started downloader once ready() returns; the rate and the
    downloader's CPU seconds per GiB."""
    try:
        ready()
        cpu_before = process_figures(proc.pid)[1]
        rate, size = seed_to(bench, torrent, data, port, seeders)
        cpu = process_figures(proc.pid)[1] - cpu_before
        return rate, cpu * GIB / size
    finally:
        stop_process(proc)
        shutil.rmtree(save, ignore_errors=True)


def fresh_save_folder(bench):
    save = os.path.join(bench.work, "throughput-save")
    shutil.rmtree(save, ignore_errors=True)
    os.makedirs(save)
    return save


def wait_for_listener(proc, port, timeout_s=120):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"downloader ended ({proc.returncode}) before listening")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port} within {timeout_s} s")


def throughput_daemon(bench, torrent, data, seeders, extra=None):
    root = os.path.join(bench.work, "throughput-daemon")
    shutil.rmtree(root, ignore_errors=True)
    save = fresh_save_folder(bench)
    port, _ = bench.write_profile(root, {"BitTorrent/Session/DefaultSavePath": save, **(extra or {})})
    proc = bench.start_daemon(root, [torrent])
    return download_from_seeder(bench, proc, lambda: read_line_with(proc, "WebUI at:", 120),
                                torrent, data, port, save, seeders)


def throughput_daemon_plaintext(bench, torrent, data, seeders):
    """The daemon with encryption off: a default profile always takes the
    stream cipher when the peer offers it, which the engine's defaults
    never do; this side shows what the daemon's own code costs beside it."""
    return throughput_daemon(bench, torrent, data, seeders, {"BitTorrent/Session/Encryption": "2"})


def throughput_bare(bench, torrent, data, seeders, settings):
    save = fresh_save_folder(bench)
    port = free_port()
    proc = subprocess.Popen([bench.engine, "download", torrent, save, settings, str(port)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True, bufsize=1)
    return download_from_seeder(bench, proc, lambda: read_line_with(proc, "ready", 120),
                                torrent, data, port, save, seeders)


def throughput_engine_defaults(bench, torrent, data, seeders):
    return throughput_bare(bench, torrent, data, seeders, "-")


def throughput_engine_daemon_settings(bench, torrent, data, seeders):
    return throughput_bare(bench, torrent, data, seeders, bench.engine_settings())


def throughput_aria2(bench, torrent, data, seeders):
    save = fresh_save_folder(bench)
    port = free_port()
    # seeds on (ratio 0: no end) so that its CPU figures can still be read
    proc = subprocess.Popen(["aria2c", "--quiet=true", f"--dir={save}", f"--listen-port={port}",
                             "--interface=127.0.0.1", "--disable-ipv6=true", "--enable-dht=false",
                             "--enable-dht6=false", "--bt-enable-lpd=false", "--enable-peer-exchange=false",
                             "--file-allocation=none", "--seed-ratio=0.0", torrent],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return download_from_seeder(bench, proc, lambda: wait_for_listener(proc, port),
                                torrent, data, port, save, seeders)


def throughput_transmission(bench, torrent, data, seeders):
    root = os.path.join(bench.work, "throughput-transmission")
    shutil.rmtree(root, ignore_errors=True)
    save = fresh_save_folder(bench)
    proc, rpc_port = start_transmission(bench, root, save)
    try:
        with open(os.path.join(root, "settings.json")) as f:
            port = json.load(f)["peer-port"]
        with open(torrent, "rb") as f:
            metainfo = base64.b64encode(f.read()).decode()
        TransmissionRPC(rpc_port).call("torrent-add", {"metainfo": metainfo, "download-dir": save, "paused": False})
    except BaseException:
        stop_process(proc)
        raise
    return download_from_seeder(bench, proc, lambda: wait_for_listener(proc, port),
                                torrent, data, port, save, seeders)


THROUGHPUT_SIDES = {
    "daemon": throughput_daemon,
    "daemon, encryption off": throughput_daemon_plaintext,
    "engine defaults": throughput_engine_defaults,
    "engine, daemon's settings": throughput_engine_daemon_settings,
    "aria2c": throughput_aria2,
    "transmission-daemon": throughput_transmission,
}
# the swarm: the daemon and the engine with its defaults only
SWARM_SIDES = ("daemon", "daemon, encryption off", "engine defaults")
SWARM_SEEDERS = 8


def bench_throughput(bench):
    for tool in ("aria2c", "transmission-daemon"):
        if shutil.which(tool) is None:
            raise RuntimeError(f"{tool} is not installed (scripts/install-deps.sh --with-tests)")
    data, torrent = payload(bench)
    runs = [(name, 1) for name in THROUGHPUT_SIDES] + [(name, SWARM_SEEDERS) for name in SWARM_SIDES]
    results = {run: [] for run in runs}
    for round_ in range(bench.sizes["throughput_rounds"]):
        # each round starts with the next one: the page cache and the
        # machine's load drift during a run
        shift = round_ % len(runs)
        for name, seeders in runs[shift:] + runs[:shift]:
            results[(name, seeders)].append(THROUGHPUT_SIDES[name](bench, torrent, data, seeders))

    def fig(name, seeders, index):
        return median([r[index] for r in results[(name, seeders)]])

    mib = bench.sizes["payload_mib"]
    rounds = bench.sizes["throughput_rounds"]
    rows = []
    for seeders, others, title in ((1, list(THROUGHPUT_SIDES)[2:], "one seeder"),
                                   (SWARM_SEEDERS, list(SWARM_SIDES)[2:], f"{SWARM_SEEDERS} seeders")):
        # the daemon's goals: 0.95 of the engine, ahead of the other clients;
        # with encryption off against the engine's defaults as well
        pairs = [("daemon", other) for other in others] \
            + [("daemon, encryption off", other) for other in others if other in ("engine defaults", "aria2c")]
        for unit, index in (("MiB/s", 0), ("CPU s/GiB", 1)):
            for side, other in pairs:
                if index == 0:
                    goal = 0.95 if other.startswith("engine") else 1.0
                else:
                    goal = 1.1 if other == "engine defaults" else None
                rows.append(Row(f"download {mib} MiB from {title} ({unit}, median of {rounds}), {side} : {other}",
                                fig(side, seeders, index), fig(other, seeders, index),
                                higher_is_better=(index == 0), goal=goal))
    return rows


# -- restore, memory, idle CPU ------------------------------------------------

SQLITE_STORE = {"BitTorrent/Session/ResumeDataStorageType": "SQLite"}


def stored_torrents(bench, count, sqlite=False, v1_only=False):
    """A profile resume folder (or with sqlite its torrents.db) with count
    torrents, made once per work folder; v1_only: without v2 hashes."""
    folder = os.path.join(bench.work, f"store-{count}" + ("-sqlite" if sqlite else "") + ("-v1" if v1_only else ""))
    done = os.path.join(folder, "done")
    if not os.path.exists(done):
        shutil.rmtree(folder, ignore_errors=True)
        profile = os.path.join(folder, "profile")
        bench.write_profile(profile)
        bench.run([bench.tool, "generate", profile, os.path.join(folder, "data"), str(count)]
                  + (["--sqlite"] if sqlite else []) + (["--v1-only"] if v1_only else []))
        open(done, "w").close()
    return os.path.join(folder, "profile", "Fernwhistle", "data", "torrents.db" if sqlite else "BT_backup")


def measure_idle(pid, settle_s, window_s):
    time.sleep(settle_s)
    rss, cpu_start = process_figures(pid)
    cpu_per_min = None
    if window_s:
        time.sleep(window_s)
        cpu_per_min = (process_figures(pid)[1] - cpu_start) * 60 / window_s
    return rss, cpu_per_min


def restore_daemon(bench, backup, window_s, sqlite=False):
    root = os.path.join(bench.work, "restore-daemon")
    shutil.rmtree(root, ignore_errors=True)
    _, webui_port = bench.write_profile(root, SQLITE_STORE if sqlite else None)
    data = os.path.join(root, "Fernwhistle", "data")
    if sqlite:
        os.makedirs(data, exist_ok=True)
        shutil.copy2(backup, os.path.join(data, "torrents.db"))
    else:
        shutil.copytree(backup, os.path.join(data, "BT_backup"))
    started = time.monotonic()
    proc = bench.start_daemon(root)
    try:
        read_line_with(proc, "WebUI at:", 600)
        restored = time.monotonic() - started
        while not answers_http(webui_port):
            if time.monotonic() - started > 600:
                raise RuntimeError("the web UI did not answer")
            time.sleep(0.01)
        answered = time.monotonic() - started
        rss, cpu = measure_idle(proc.pid, bench.sizes["settle_s"], window_s)
        return {"restored": restored, "webui": answered, "rss": rss, "cpu": cpu}
    finally:
        stop_process(proc)
        shutil.rmtree(root, ignore_errors=True)


def restore_bare(bench, backup, window_s):
    started = time.monotonic()
    proc = subprocess.Popen([bench.engine, "restore", backup, bench.engine_settings(), str(free_port())],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True, bufsize=1)
    try:
        read_line_with(proc, "restored", 600)
        restored = time.monotonic() - started
        read_line_with(proc, "settled", 1800)
        rss, cpu = measure_idle(proc.pid, bench.sizes["settle_s"], window_s)
        return {"restored": restored, "rss": rss, "cpu": cpu}
    finally:
        stop_process(proc)


def bench_restore(bench):
    counts = bench.sizes["restore_counts"]
    largest = counts[-1]
    runs = {}  # (side, count) -> list of figures
    for count in [0, *counts]:
        backup = stored_torrents(bench, count)
        rounds = bench.sizes["restore_rounds"] if count == largest else 1
        window = bench.sizes["idle_window_s"] if count == largest else 0
        for round_ in range(rounds):
            order = [("daemon", restore_daemon), ("bare", restore_bare)]
            for name, side in (order if round_ % 2 == 0 else order[::-1]):
                runs.setdefault((name, count), []).append(side(bench, backup, window))

    # the database store against the same bare runs (the bare client reads
    # the folder: it has no database)
    database = stored_torrents(bench, largest, sqlite=True)
    for _ in range(bench.sizes["restore_rounds"]):
        runs.setdefault(("daemon-sqlite", largest), []).append(restore_daemon(bench, database, 0, sqlite=True))

    def fig(side, count, key):
        return median([r[key] for r in runs[(side, count)]])

    rows = [
        Row(f"restore {largest} torrents until restored (s)",
            fig("daemon", largest, "restored"), fig("bare", largest, "restored"), goal=1.3),
        Row(f"restore {largest} torrents from torrents.db until restored (s)",
            fig("daemon-sqlite", largest, "restored"), fig("bare", largest, "restored"), goal=1.3),
        Row(f"restore {largest} torrents until the web UI answers (s)",
            fig("daemon", largest, "webui"), None),
    ]
    for count in counts:
        per = {side: (fig(side, count, "rss") - fig(side, 0, "rss")) / count / 1024 for side in ("daemon", "bare")}
        rows.append(Row(f"resident memory per idle torrent at {count} (KiB)", per["daemon"], per["bare"], goal=1.3))
    rows.append(Row(f"CPU while idle with {largest} torrents (CPU s/min)",
                    fig("daemon", largest, "cpu"), fig("bare", largest, "cpu")))
    return rows


def bench_rss(bench):
    """The feed parser and the folder article list, in the daemon's code
    alone (no bare-engine side): absolute goals."""
    sizes = bench.sizes
    out = bench.run([bench.rss_tool, str(sizes["rss_items"]), str(sizes["rss_feeds"]),
                     str(sizes["rss_per_feed"]), str(sizes["rss_rounds"])])
    figures = dict(line.split() for line in out.splitlines() if line.strip())
    return [
        Row(f"parse an RSS document of {sizes['rss_items']} items (s)",
            float(figures["parse_ms"]) / 1000, None, limit=1.0),
        Row(f"list the root's articles over {sizes['rss_feeds']} feeds of {sizes['rss_per_feed']} (ms)",
            float(figures["list_ms"]), None, limit=50.0),
    ]


def big_feed_file(bench, items):
    """An RSS document of items items, newest first, made once per work folder."""
    folder = os.path.join(bench.work, f"feed-{items}")
    path = os.path.join(folder, "big.xml")
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        with open(path + ".part", "w") as f:
            f.write('<?xml version="1.0"?>\n<rss version="2.0"><channel><title>Big</title>\n')
            start = time.mktime((2024, 1, 1, 0, 0, 0, 0, 1, 0))
            for i in range(items):
                date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(start - 60 * i))
                # about 100 bytes an item: 100,000 of them make a 10 MB feed
                f.write(f"<item><title>Show.S01E{i}</title><guid>g{i}</guid><pubDate>{date}</pubDate>"
                        f"<link>http://127.0.0.1/{i}</link></item>\n")
            f.write("</channel></rss>\n")
        os.rename(path + ".part", path)
    return folder


def serve_folder(folder):
    """A loopback HTTP server for the files of folder, in a thread; returns it."""
    import http.server
    import threading

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=folder, **kwargs)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def peak_rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def bench_rss_feed_memory(bench):
    """One feed of many items read by the daemon: it keeps the feed's
    maximum of articles, and once idle its memory is back near where it was."""
    items = bench.sizes["rss_big_feed"]
    server = serve_folder(big_feed_file(bench, items))
    root = os.path.join(bench.work, "rss-daemon")
    shutil.rmtree(root, ignore_errors=True)
    _, webui_port = bench.write_profile(root)
    proc = bench.start_daemon(root)
    try:
        read_line_with(proc, "WebUI at:", 600)
        cookie = webui_login(webui_port, bench.password)
        headers = {"Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"}
        time.sleep(bench.sizes["settle_s"])
        before, _ = process_figures(proc.pid)
        peak_before = peak_rss(proc.pid)
        # idle connections are dropped after 7 s: this one is made now
        conn = KeptAlive(webui_port)
        url = f"http://127.0.0.1:{server.server_address[1]}/big.xml"
        _, status, _, _ = conn.request("POST", "/api/v2/rss/addFeed", f"url={url}&path=big", headers)
        if status != 200:
            raise RuntimeError(f"rss/addFeed answered {status}")
        conn.request("POST", "/api/v2/rss/refreshItem", "itemPath=big", headers)
        deadline = time.monotonic() + 600
        while True:
            _, _, _, body = conn.request("GET", "/api/v2/rss/items?withData=true", None, {"Cookie": cookie})
            feed = json.loads(body).get("big", {})
            if feed.get("articles") and not feed.get("isLoading"):
                break
            if feed.get("hasError") and not feed.get("isLoading"):
                raise RuntimeError("the feed could not be read (see the daemon's log)")
            if time.monotonic() > deadline:
                raise RuntimeError("the feed was not read")
            time.sleep(0.5)
        kept = len(feed["articles"])
        conn.close()
        peak = peak_rss(proc.pid)
        # the idle trimmer runs 5 s after the last large piece of work
        time.sleep(bench.sizes["settle_s"] + 5)
        after, _ = process_figures(proc.pid)
    finally:
        stop_process(proc)
        server.shutdown()
        shutil.rmtree(root, ignore_errors=True)
    if kept != 50:
        raise RuntimeError(f"the feed kept {kept} articles instead of 50")
    return [
        Row(f"peak resident memory growth reading a feed of {items} items (MiB)",
            max(0, peak - max(peak_before, before)) / 2**20, None),
        Row(f"resident memory growth once idle after a feed of {items} items (MiB)",
            (after - before) / 2**20, None, limit=20.0),
    ]


# -- http -----------------------------------------------------------------------

# The landed web server on this kind of machine (wrk -t4 -c50, keep-alive).
HTTP_LANDED = {"/": 25000, "/api/v2/log/main": 10000}
HTTP_LANDED_P99_MS = 10.0


def wrk_figures(output):
    """Requests per second and the 99th percentile latency in ms of a wrk --latency run."""
    rate, p99 = None, None
    units = {"us": 0.001, "ms": 1.0, "s": 1000.0}
    for line in output.splitlines():
        words = line.split()
        if line.startswith("Requests/sec:"):
            rate = float(words[1])
        elif len(words) == 2 and words[0] == "99%":
            value = words[1]
            for unit in ("us", "ms", "s"):
                if value.endswith(unit):
                    p99 = float(value[:-len(unit)]) * units[unit]
                    break
    return rate, p99


def webui_login(port, password):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    body = f"username={WEBUI_USER}&password={password}"
    conn.request("POST", "/api/v2/auth/login", body, {"Content-Type": "application/x-www-form-urlencoded"})
    reply = conn.getresponse()
    reply.read()
    cookie = reply.getheader("set-cookie") or ""
    conn.close()
    if not cookie.startswith("SID="):
        raise RuntimeError(f"login failed: {reply.status}")
    return cookie.split(";", 1)[0]


def bench_http(bench):
    """The web server under wrk: requests per second and p99 latency against the landed figures."""
    wrk = shutil.which("wrk")
    if wrk is None:
        raise RuntimeError("wrk is not installed (scripts/install-deps.sh --with-tests)")
    root = os.path.join(bench.work, "http-daemon")
    shutil.rmtree(root, ignore_errors=True)
    # wrk's 50 connections all come from 127.0.0.1: trusted as a reverse
    # proxy, it is not held to the per-address connection limit
    _, webui_port = bench.write_profile(root, {
        "Preferences/WebUI/ReverseProxySupportEnabled": "true",
        "Preferences/WebUI/TrustedReverseProxiesList": "127.0.0.1",
    })
    proc = bench.start_daemon(root)
    rows = []
    try:
        read_line_with(proc, "WebUI at:", 600)
        cookie = webui_login(webui_port, bench.password)
        for path in HTTP_LANDED:
            headers = ["-H", f"Cookie: {cookie}"] if path.startswith("/api/") else []
            output = bench.run([wrk, "-t4", "-c50", f"-d{bench.sizes['http_s']}s", "--latency", *headers,
                                f"http://127.0.0.1:{webui_port}{path}"])
            rate, p99 = wrk_figures(output)
            rows.append(Row(f"http GET {path} (requests/s, landed figure beside)", rate, HTTP_LANDED[path],
                            higher_is_better=True, goal=0.9))
            rows.append(Row(f"http GET {path} p99 latency (ms, landed bound beside)", p99, HTTP_LANDED_P99_MS,
                            goal=1.0))
    finally:
        stop_process(proc)
        shutil.rmtree(root, ignore_errors=True)
    return rows
# -- IP filter ----------------------------------------------------------------

def filter_file(bench, count):
    """An eMule filter file of count disjoint IPv4 ranges, made once per work folder."""
    path = os.path.join(bench.work, f"ipfilter-{count}.dat")
    if not os.path.exists(path):
        with open(path + ".part", "w") as f:
            f.write("# generated for the benchmark\n")
            for i in range(count):
                # 8192 addresses apart: 500,000 ranges fit below 255.255.255.255
                first = i * 8192
                last = first + 100 + i % 4000
                quad = lambda n: ".".join(f"{(n >> shift) & 255:03d}" for shift in (24, 16, 8, 0))
                f.write(f"{quad(first)} - {quad(last)} , 000 , Range number {i}\n")
        os.rename(path + ".part", path)
    return path


def filter_figures(bench, cmd, count):
    out = bench.run(cmd)
    figures = dict(line.split(None, 1) for line in out.splitlines() if line.strip())
    if int(figures["rules"]) != count:
        raise RuntimeError(f"{cmd[0]} read {figures['rules']} of {count} IP filter ranges")
    return float(figures["seconds"])


def bench_ipfilter(bench):
    count = bench.sizes["ipfilter_ranges"]
    path = filter_file(bench, count)
    daemon, bare = [], []
    for _ in range(bench.sizes["ipfilter_rounds"]):
        daemon.append(filter_figures(bench, [bench.tool, "ipfilter", path], count))
        # the baseline: the engine's filter fed the same ranges, read beforehand
        bare.append(filter_figures(bench, [bench.engine, "ipfilter", path], count))
    seconds, bare_seconds = median(daemon), median(bare)
    return [
        Row(f"parse a {count}-range .dat IP filter (s)", seconds, bare_seconds),
        Row(f"IP filter rules per second, {count}-range .dat", count / seconds, count / bare_seconds,
            higher_is_better=True),
    ]


# -- web API --------------------------------------------------------------------

# The facts of the 49 fields of a torrents/info record, as transmission's
# "torrent-get" names them (what it has no field for is left out):
#   hash, infohash_v1/v2: hashString      name: name       magnet_uri: magnetLink
#   size: sizeWhenDone    progress: percentDone            dlspeed: rateDownload
#   upspeed: rateUpload   priority: queuePosition          state: status, error, errorString
#   num_seeds: peersSendingToUs            num_leechs: peersGettingFromUs
#   num_complete, num_incomplete: peersConnected           eta: eta
#   category, tags: labels                 save_path, content_path: downloadDir
#   added_on: addedDate   completion_on: doneDate          tracker, trackers_count: trackers
#   dl_limit: downloadLimit                up_limit: uploadLimit
#   downloaded: downloadedEver             uploaded: uploadedEver
#   downloaded_session, uploaded_session: corruptEver (nearest per-run counter)
#   amount_left: leftUntilDone             completed: haveValid
#   max_ratio: seedRatioLimit              max_seeding_time: seedIdleLimit
#   ratio: uploadRatio    ratio_limit: seedRatioMode       seeding_time_limit: seedIdleMode
#   seen_complete: startDate               last_activity: activityDate
#   time_active: secondsDownloading        seeding_time: secondsSeeding
#   availability: desiredAvailable         total_size: totalSize
#   seq_dl, f_l_piece_prio, super_seeding, force_start, auto_tmm, download_path: none
TRANSMISSION_FIELDS = [
    "id", "hashString", "name", "magnetLink", "sizeWhenDone", "percentDone", "rateDownload", "rateUpload",
    "queuePosition", "status", "error", "errorString", "peersSendingToUs", "peersGettingFromUs",
    "peersConnected", "eta", "labels", "downloadDir", "addedDate", "doneDate", "trackers", "downloadLimit",
    "uploadLimit", "downloadedEver", "uploadedEver", "corruptEver", "leftUntilDone", "haveValid",
    "seedRatioLimit", "seedIdleLimit", "uploadRatio", "seedRatioMode", "seedIdleMode", "startDate",
    "activityDate", "secondsDownloading", "secondsSeeding", "desiredAvailable", "totalSize", "isFinished",
]


class KeptAlive:
    """One kept-alive HTTP connection; each call returns (seconds from the
    request being sent to the last body byte, status, headers, body)."""

    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
        self.conn.connect()
        # a body is read into this one buffer: a fresh one of 100 MiB would
        # charge the server being measured with this client's page faults
        self.buffer = bytearray()

    def request(self, method, path, body=None, headers=None):
        headers = dict(headers or {})
        headers.setdefault("Accept-Encoding", "identity")
        started = time.perf_counter()
        self.conn.request(method, path, body, headers)
        reply = self.conn.getresponse()
        length = reply.getheader("Content-Length")
        if method == "HEAD" or length is None or not length.isdigit() or int(length) < 65536:
            data = reply.read()
            return time.perf_counter() - started, reply.status, reply, data
        size = int(length)
        if len(self.buffer) < size:
            self.buffer = bytearray(size)
        view = memoryview(self.buffer)[:size]
        got = 0
        while got < size:
            read = reply.readinto(view[got:])
            if not read:
                raise RuntimeError(f"{method} {path}: the body ended after {got} of {size} bytes")
            got += read
        seconds = time.perf_counter() - started
        return seconds, reply.status, reply, bytes(view)

    def close(self):
        self.conn.close()


class TransmissionRPC:
    def __init__(self, port):
        self.http = KeptAlive(port)
        self.session_id = ""

    def call(self, method, arguments):
        body = json.dumps({"method": method, "arguments": arguments})
        for _ in range(2):
            seconds, status, reply, data = self.http.request(
                "POST", "/transmission/rpc", body,
                {"X-Transmission-Session-Id": self.session_id, "Content-Type": "application/json"})
            if status == 409:
                self.session_id = reply.getheader("X-Transmission-Session-Id")
                continue
            if status != 200:
                raise RuntimeError(f"transmission {method}: {status}")
            answer = json.loads(data)
            if answer.get("result") != "success":
                raise RuntimeError(f"transmission {method}: {answer.get('result')}")
            return seconds, data, answer
        raise RuntimeError("transmission kept asking for a session id")


def start_transmission(bench, root, download_dir):
    rpc_port, peer_port = free_port(), free_port()
    os.makedirs(root, exist_ok=True)
    settings = {
        "rpc-enabled": True, "rpc-bind-address": "127.0.0.1", "rpc-port": rpc_port,
        "rpc-authentication-required": False, "rpc-whitelist-enabled": True, "rpc-whitelist": "127.0.0.1",
        "rpc-host-whitelist-enabled": False,
        "bind-address-ipv4": "127.0.0.1", "bind-address-ipv6": "::1", "peer-port": peer_port,
        "peer-port-random-on-start": False, "dht-enabled": False, "lpd-enabled": False, "pex-enabled": False,
        "port-forwarding-enabled": False, "utp-enabled": False, "start-added-torrents": False,
        "download-dir": download_dir, "incomplete-dir-enabled": False, "watch-dir-enabled": False,
        "message-level": 1, "cache-size-mb": 4,
    }
    with open(os.path.join(root, "settings.json"), "w") as f:
        json.dump(settings, f)
    proc = subprocess.Popen(["transmission-daemon", "-f", "-g", root], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not answers_http(rpc_port):
        if proc.poll() is not None or time.monotonic() > deadline:
            stop_process(proc)
            raise RuntimeError("transmission-daemon did not answer")
        time.sleep(0.05)
    return proc, rpc_port


def webapi_get(conn, cookie, path):
    seconds, status, _, data = conn.request("GET", path, headers={"Cookie": cookie})
    if status != 200:
        raise RuntimeError(f"GET {path}: {status}")
    return seconds, data


def bench_webapi(bench):
    """The torrents list and the sync main data of the daemon with the
    generated torrents restored, against transmission-daemon holding the
    same .torrent files, added paused."""
    if shutil.which("transmission-daemon") is None:
        raise RuntimeError("transmission-daemon is not installed (scripts/install-deps.sh --with-tests)")
    count = bench.sizes["webapi_torrents"]
    # transmission 3.00 reads no v2 torrent
    backup = stored_torrents(bench, count, v1_only=True)
    data = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(backup)))), "data")

    root = os.path.join(bench.work, "webapi-daemon")
    peer_root = os.path.join(bench.work, "webapi-transmission")
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(peer_root, ignore_errors=True)
    _, webui_port = bench.write_profile(root)
    shutil.copytree(backup, os.path.join(root, "Fernwhistle", "data", "BT_backup"))
    proc = bench.start_daemon(root)
    peer = None
    figures = {}
    try:
        read_line_with(proc, "WebUI at:", 600)
        peer, rpc_port = start_transmission(bench, peer_root, data)
        rpc = TransmissionRPC(rpc_port)
        for name in sorted(os.listdir(backup)):
            if name.endswith(".torrent"):
                rpc.call("torrent-add", {"filename": os.path.join(backup, name), "paused": True,
                                         "download-dir": data})
        _, _, answer = rpc.call("torrent-get", {"fields": ["id"]})
        if len(answer["arguments"]["torrents"]) != count:
            raise RuntimeError(f"transmission holds {len(answer['arguments']['torrents'])} of {count} torrents")

        cookie = webui_login(webui_port, bench.password)
        conn = KeptAlive(webui_port)
        deadline = time.monotonic() + 600
        while len(json.loads(webapi_get(conn, cookie, "/api/v2/torrents/info")[1])) != count:
            if time.monotonic() > deadline:
                raise RuntimeError("the daemon did not list every torrent")
            time.sleep(0.5)

        def record(key, seconds, body):
            figures.setdefault(key, []).append((seconds, len(body)))

        rid = 0
        for round_ in range(bench.sizes["webapi_rounds"]):
            def daemon_side():
                nonlocal rid
                seconds, body = webapi_get(conn, cookie, "/api/v2/sync/maindata")
                record("maindata_full", seconds, body)
                rid = json.loads(body)["rid"]
                # the first partial answers may still carry what moved meanwhile
                for _ in range(3):
                    seconds, body = webapi_get(conn, cookie, f"/api/v2/sync/maindata?rid={rid}")
                    rid = json.loads(body)["rid"]
                record("maindata_idle", seconds, body)
                seconds, body = webapi_get(conn, cookie, "/api/v2/torrents/info")
                record("info", seconds, body)

            def peer_side():
                seconds, body, _ = rpc.call("torrent-get", {"fields": TRANSMISSION_FIELDS})
                record("peer_full", seconds, body)
                seconds, body, _ = rpc.call("torrent-get", {"fields": TRANSMISSION_FIELDS, "format": "table"})
                record("peer_table", seconds, body)

            for side in ((daemon_side, peer_side) if round_ % 2 == 0 else (peer_side, daemon_side)):
                side()
        conn.close()
        rpc.http.close()
    finally:
        stop_process(proc)
        if peer is not None:
            stop_process(peer)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(peer_root, ignore_errors=True)

    def ms(key):
        return median([s for s, _ in figures[key]]) * 1000

    def size(key):
        return median([b for _, b in figures[key]])

    return [
        Row(f"full sync/maindata of {count} torrents (ms, transmission's full torrent-get beside)",
            ms("maindata_full"), ms("peer_full"), goal=1 / 3),
        Row(f"full sync/maindata of {count} torrents (bytes, the same beside)",
            size("maindata_full"), size("peer_full")),
        Row(f"idle incremental sync/maindata of {count} torrents (ms)", ms("maindata_idle"), None, limit=2.0),
        Row(f"idle incremental sync/maindata of {count} torrents (bytes)", size("maindata_idle"), None, limit=200),
        Row(f"torrents/info of {count} torrents (ms, transmission's table format beside)",
            ms("info"), ms("peer_table"), goal=1.0),
        Row(f"torrents/info of {count} torrents (bytes, the same beside)", size("info"), size("peer_table")),
    ]


# -- load storm -------------------------------------------------------------------

STORM_PATHS = ("/api/v2/sync/maindata", "/api/v2/torrents/info")


def storm_daemon(bench, backup, torrent, data, storm):
    """One daemon with the stored torrents and the payload to download from
    a loopback seeder; with storm, wrk hammers the API from before the
    download starts until storm_s have passed. Returns the download rate
    and the resident bytes before the storm and once it ended."""
    root = os.path.join(bench.work, "storm-daemon")
    save = os.path.join(bench.work, "storm-save")
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(save, ignore_errors=True)
    # wrk's connections all come from 127.0.0.1: trusted as a reverse proxy,
    # it is not held to the per-address connection limit
    port, webui_port = bench.write_profile(root, {
        "BitTorrent/Session/DefaultSavePath": save,
        "Preferences/WebUI/ReverseProxySupportEnabled": "true",
        "Preferences/WebUI/TrustedReverseProxiesList": "127.0.0.1",
    })
    shutil.copytree(backup, os.path.join(root, "Fernwhistle", "data", "BT_backup"))
    proc = bench.start_daemon(root, [torrent])
    storms = []
    try:
        read_line_with(proc, "WebUI at:", 600)
        cookie = webui_login(webui_port, bench.password)
        conn = KeptAlive(webui_port)
        # every torrent restored and listed once, so that what the lists
        # keep is there before the first figure
        deadline = time.monotonic() + 600
        while len(json.loads(webapi_get(conn, cookie, "/api/v2/torrents/info")[1])) < bench.sizes["storm_torrents"]:
            if time.monotonic() > deadline:
                raise RuntimeError("the daemon did not list every torrent")
            time.sleep(0.5)
        webapi_get(conn, cookie, "/api/v2/sync/maindata")
        conn.close()
        time.sleep(bench.sizes["storm_settle_s"])
        rss_before, _ = process_figures(proc.pid)
        started = time.monotonic()
        if storm:
            for path in STORM_PATHS:
                storms.append(subprocess.Popen(
                    ["wrk", "-t2", "-c8", f"-d{bench.sizes['storm_s']}s", "-H", f"Cookie: {cookie}",
                     f"http://127.0.0.1:{webui_port}{path}"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True))
        rate, _ = seed_to(bench, torrent, data, port, 1)
        requests = 0
        for wrk in storms:
            output = wrk.communicate(timeout=bench.sizes["storm_s"] + 120)[0]
            figures, _ = wrk_figures(output)
            requests += int((figures or 0) * bench.sizes["storm_s"])
        if storm and (time.monotonic() - started) < bench.sizes["storm_s"]:
            raise RuntimeError("the storm ended early")
        time.sleep(bench.sizes["storm_settle_s"])
        rss_after, _ = process_figures(proc.pid)
        return {"rate": rate, "rss_before": rss_before, "rss_after": rss_after, "requests": requests}
    finally:
        for wrk in storms:
            if wrk.poll() is None:
                wrk.kill()
                wrk.wait()
        stop_process(proc)
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(save, ignore_errors=True)


def bench_storm(bench):
    """Keep-alive requests against the torrent list and the sync main data
    while a download runs: the download's rate against an undisturbed run,
    and the resident memory once the storm is over."""
    if shutil.which("wrk") is None:
        raise RuntimeError("wrk is not installed (scripts/install-deps.sh --with-tests)")
    count = bench.sizes["storm_torrents"]
    backup = stored_torrents(bench, count)
    data, torrent = payload(bench)
    quiet = storm_daemon(bench, backup, torrent, data, storm=False)
    loud = storm_daemon(bench, backup, torrent, data, storm=True)
    seconds = bench.sizes["storm_s"]
    mib = bench.sizes["payload_mib"]
    return [
        Row(f"download {mib} MiB during a {seconds} s API storm, {count} torrents (MiB/s, undisturbed beside)",
            loud["rate"], quiet["rate"], higher_is_better=True, goal=0.8),
        # the download itself leaves the engine's state for a finished
        # torrent: the storm's share is what the storm run holds beyond the
        # undisturbed one
        Row(f"resident memory once the storm ended (MiB, the undisturbed run beside; {loud['requests']} requests)",
            loud["rss_after"] / 2**20, quiet["rss_after"] / 2**20, goal=1.05),
        Row("resident memory before the storm (MiB, before the undisturbed download beside)",
            loud["rss_before"] / 2**20, quiet["rss_before"] / 2**20),
    ]


# -- front-end ------------------------------------------------------------------

FRONTEND_CHANGED = 100


def bench_frontend(bench):
    """The web UI in headless Chromium over the daemon with the generated
    torrents restored: login to the first full list, script time per
    incremental update while torrents change between polls, page heap."""
    here = os.path.dirname(os.path.abspath(__file__))
    script = os.path.join(here, "frontend.mjs")
    if shutil.which("node") is None or not os.path.exists("/usr/bin/chromium"):
        raise RuntimeError("node or chromium is missing (scripts/install-deps.sh --with-tests)")
    if not os.path.isdir(os.path.join(here, "..", "tests", "node_modules", "playwright-core")):
        raise RuntimeError("playwright-core is missing (cd tests && npm ci)")
    count = bench.sizes["frontend_torrents"]
    changed = min(FRONTEND_CHANGED, count)
    runs = frontend_runs(bench, count, bench.sizes["frontend_rounds"], bench.sizes["frontend_updates"])

    def fig(key):
        return median([r[key] for r in runs])

    return [
        Row(f"front-end: login to the first full list of {count} torrents (ms)", fig("first_list_ms"), None,
            limit=1000),
        Row(f"front-end: script time per incremental update, {changed} torrents changed (ms, median)",
            fig("update_script_ms"), None, limit=16),
        Row("front-end: script time of the slowest incremental update (ms)", fig("update_script_max_ms"), None),
        # an upper bound: all main-thread work from the change to the drawn update, waiting included
        Row("front-end: main-thread task time around an incremental update (ms, median)", fig("update_task_ms"), None),
        Row(f"front-end: page JS heap with {count} torrents (MiB)", fig("heap_mib"), None, limit=150),
    ]


def frontend_runs(bench, count, rounds, updates):
    here = os.path.dirname(os.path.abspath(__file__))
    script = os.path.join(here, "frontend.mjs")
    backup = stored_torrents(bench, count, v1_only=True)
    changed = min(FRONTEND_CHANGED, count)
    runs = []
    for _ in range(rounds):
        root = os.path.join(bench.work, "frontend-daemon")
        shutil.rmtree(root, ignore_errors=True)
        _, webui_port = bench.write_profile(root)
        shutil.copytree(backup, os.path.join(root, "Fernwhistle", "data", "BT_backup"))
        proc = bench.start_daemon(root)
        try:
            read_line_with(proc, "WebUI at:", 600)
            env = dict(os.environ, FWH_BASE_URL=f"http://127.0.0.1:{webui_port}", FWH_USERNAME=WEBUI_USER,
                       FWH_PASSWORD=bench.password, FWH_TORRENT_COUNT=str(count),
                       FWH_UPDATES=str(updates), FWH_CHANGED=str(changed))
            output = bench.run(["node", script], env=env, timeout=3600)
            runs.append(json.loads(output.strip().splitlines()[-1]))
        finally:
            stop_process(proc)
            shutil.rmtree(root, ignore_errors=True)
    return runs


# -- scale ------------------------------------------------------------------------


def webapi_post(conn, cookie, path, fields):
    body = "&".join(f"{k}={urllib.parse.quote(v, safe='')}" for k, v in fields.items())
    seconds, status, _, data = conn.request("POST", path, body, {
        "Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"})
    return seconds, status, data


def wait_listed(conn, cookie, count):
    """The full torrents/info once it lists count torrents."""
    deadline = time.monotonic() + 1800
    while len(info := json.loads(webapi_get(conn, cookie, "/api/v2/torrents/info")[1])) != count:
        if time.monotonic() > deadline:
            raise RuntimeError("the daemon did not list every torrent")
        time.sleep(0.5)
    return info


RENAMED_BENCH_FILE = "bench-renamed.bin"


def scale_renames(conn, cookie, info, rounds):
    """The answer of torrents/renameFile for the file of one generated
    torrent, each rename carried out before the next is sent, and of one
    onto another torrent's file, refused: the checks look at the one
    torrent's files and the session's index of file paths, never at the
    other torrents one by one."""
    by_name = {t["name"]: t["hash"] for t in info}
    first, other = "bench-00000.bin", "bench-00001.bin"
    torrent = by_name[first]

    def rename(old, new, expected):
        seconds, status, data = webapi_post(conn, cookie, "/api/v2/torrents/renameFile",
                                            {"hash": torrent, "oldPath": old, "newPath": new})
        if status != expected:
            raise RuntimeError(f"renameFile {old} -> {new}: {status} {data[:200]!r}")
        return seconds

    def wait_for(name):
        deadline = time.monotonic() + 60
        while json.loads(webapi_get(conn, cookie, f"/api/v2/torrents/files?hash={torrent}")[1])[0]["name"] != name:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the rename to {name} was not carried out")
            time.sleep(0.01)

    accepted, refused = [], []
    for _ in range(rounds):
        accepted.append(rename(first, RENAMED_BENCH_FILE, 200))
        wait_for(RENAMED_BENCH_FILE)
        refused.append(rename(RENAMED_BENCH_FILE, other, 409))
        accepted.append(rename(RENAMED_BENCH_FILE, first, 200))
        wait_for(first)
    return {"rename_ms": median(accepted) * 1000, "rename_refused_ms": median(refused) * 1000}


def put_back_renamed_bench_file(data):
    """A run that stopped between a rename and its way back leaves the
    stored torrent's file under the other name."""
    renamed = os.path.join(data, RENAMED_BENCH_FILE)
    original = os.path.join(data, "bench-00000.bin")
    if os.path.exists(renamed) and not os.path.exists(original):
        os.rename(renamed, original)


def scale_webapi(bench, count, transmission_s):
    """The full and idle lists of the daemon with count generated torrents
    restored, and transmission-daemon beside with as many of the same
    torrents as it takes in transmission_s; the daemon's resident memory
    before any client asked and once it answered and went idle."""
    backup = stored_torrents(bench, count, v1_only=True)
    data = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(backup)))), "data")
    root = os.path.join(bench.work, "scale-daemon")
    peer_root = os.path.join(bench.work, "scale-transmission")
    shutil.rmtree(root, ignore_errors=True)
    shutil.rmtree(peer_root, ignore_errors=True)
    _, webui_port = bench.write_profile(root)
    shutil.copytree(backup, os.path.join(root, "Fernwhistle", "data", "BT_backup"))
    proc = bench.start_daemon(root)
    peer = None
    figures = {}
    try:
        read_line_with(proc, "WebUI at:", 1800)
        cookie = webui_login(webui_port, bench.password)
        # nothing asked for the torrents yet: the daemon holds no record of them
        rss_unasked, _ = measure_idle(proc.pid, bench.sizes["settle_s"], 0)
        # connected only now: the server drops a connection idle for 7 s
        conn = KeptAlive(webui_port)

        def record(key, seconds, body):
            figures.setdefault(key, []).append((seconds, len(body)))

        info = wait_listed(conn, cookie, count)
        few = "|".join(t["hash"] for t in info[:10])
        for _ in range(bench.sizes["scale_rounds"]):
            seconds, body = webapi_get(conn, cookie, "/api/v2/sync/maindata")
            record("maindata_full", seconds, body)
            rid = json.loads(body)["rid"]
            for _ in range(3):
                seconds, body = webapi_get(conn, cookie, f"/api/v2/sync/maindata?rid={rid}")
                rid = json.loads(body)["rid"]
            # the idle figure: the median of many polls, each under a
            # millisecond, most of it this client's own time
            for _ in range(20):
                seconds, body = webapi_get(conn, cookie, f"/api/v2/sync/maindata?rid={rid}")
                rid = json.loads(body)["rid"]
                record("maindata_idle", seconds, body)
            seconds, body = webapi_get(conn, cookie, "/api/v2/torrents/info")
            record("info", seconds, body)
        # after the idle lists, which a rename's changes would disturb
        figures["renames"] = scale_renames(conn, cookie, info, bench.sizes["scale_renames"])
        del info
        conn.close()
        # the idle trimmer hands back what the large answers took
        rss_polled, _ = measure_idle(proc.pid, max(6, bench.sizes["settle_s"]), 0)
        # a client that polls a filtered list faster than the long list's
        # buffer is kept, right after a long list
        conn = KeptAlive(webui_port)
        webapi_get(conn, cookie, "/api/v2/torrents/info")
        for _ in range(20):
            time.sleep(1)
            webapi_get(conn, cookie, f"/api/v2/torrents/info?hashes={few}")
        rss_filtered, _ = process_figures(proc.pid)
        conn.close()
    finally:
        stop_process(proc)
        shutil.rmtree(root, ignore_errors=True)
        put_back_renamed_bench_file(data)

    held = 0
    try:
        peer, rpc_port = start_transmission(bench, peer_root, data)
        rpc = TransmissionRPC(rpc_port)
        stop_adding = time.monotonic() + transmission_s
        for name in sorted(os.listdir(backup)):
            if not name.endswith(".torrent"):
                continue
            if time.monotonic() > stop_adding:
                break
            rpc.call("torrent-add", {"filename": os.path.join(backup, name), "paused": True, "download-dir": data})
        _, _, answer = rpc.call("torrent-get", {"fields": ["id"]})
        held = len(answer["arguments"]["torrents"])
        for _ in range(bench.sizes["scale_rounds"]):
            seconds, body, _ = rpc.call("torrent-get", {"fields": TRANSMISSION_FIELDS})
            record("peer_full", seconds, body)
            seconds, body, _ = rpc.call("torrent-get", {"fields": TRANSMISSION_FIELDS, "format": "table"})
            record("peer_table", seconds, body)
        rpc.http.close()
    finally:
        if peer is not None:
            stop_process(peer)
        shutil.rmtree(peer_root, ignore_errors=True)

    def ms(key):
        return median([s for s, _ in figures[key]]) * 1000

    def size(key):
        return median([b for _, b in figures[key]])

    return {"full_ms": ms("maindata_full"), "full_bytes": size("maindata_full"),
            "idle_ms": ms("maindata_idle"), "idle_bytes": size("maindata_idle"), "info_ms": ms("info"),
            "peer_full_ms": ms("peer_full"), "peer_full_bytes": size("peer_full"),
            "peer_table_ms": ms("peer_table"), "peer_held": held,
            "rss_unasked": rss_unasked, "rss_polled": rss_polled, "rss_filtered": rss_filtered,
            **figures["renames"]}


def scale_rename_rows(bench, figures):
    """figures: by library size, the figures of scale_renames."""
    small, large = bench.sizes["scale_counts"]
    rows = []
    for count in (small, large):
        rows.append(Row(f"scale: torrents/renameFile of one torrent's file among {count} (ms, median)",
                        figures[count]["rename_ms"], None, limit=5))
        rows.append(Row(f"scale: torrents/renameFile onto another torrent's file among {count}, refused (ms, median)",
                        figures[count]["rename_refused_ms"], None, limit=5))
    rows.append(Row(f"scale: torrents/renameFile, {large} against {small} (ms)",
                    figures[large]["rename_ms"], figures[small]["rename_ms"], goal=1.5))
    return rows


def bench_scale_renames(bench):
    """The scale group's rename rows alone: the daemon restores each of the
    two libraries and renames, without the lists, transmission and the
    front-end."""
    figures = {}
    for count in bench.sizes["scale_counts"]:
        backup = stored_torrents(bench, count, v1_only=True)
        data = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(backup)))), "data")
        root = os.path.join(bench.work, "scale-daemon")
        shutil.rmtree(root, ignore_errors=True)
        _, webui_port = bench.write_profile(root)
        shutil.copytree(backup, os.path.join(root, "Fernwhistle", "data", "BT_backup"))
        proc = bench.start_daemon(root)
        try:
            read_line_with(proc, "WebUI at:", 1800)
            cookie = webui_login(webui_port, bench.password)
            conn = KeptAlive(webui_port)
            figures[count] = scale_renames(conn, cookie, wait_listed(conn, cookie, count), bench.sizes["scale_renames"])
            conn.close()
        finally:
            stop_process(proc)
            shutil.rmtree(root, ignore_errors=True)
            put_back_renamed_bench_file(data)
    return scale_rename_rows(bench, figures)


def bench_scale(bench):
    """Restore, memory and the web API's lists at two library sizes, the
    larger ten times the smaller: what follows the number of torrents must
    grow with it no faster than linearly, and an idle poll not at all; the
    front-end's first list and updates at the larger size."""
    if shutil.which("transmission-daemon") is None:
        raise RuntimeError("transmission-daemon is not installed (scripts/install-deps.sh --with-tests)")
    small, large = bench.sizes["scale_counts"]
    empty = stored_torrents(bench, 0, v1_only=True)
    base = {"daemon": restore_daemon(bench, empty, 0), "bare": restore_bare(bench, empty, 0)}
    restore = {}
    api = {}
    for count in (small, large):
        backup = stored_torrents(bench, count, v1_only=True)
        restore[count] = {"daemon": restore_daemon(bench, backup, 0), "bare": restore_bare(bench, backup, 0)}
        api[count] = scale_webapi(bench, count, bench.sizes["scale_transmission_s"])

    rows = []
    for count in (small, large):
        r = restore[count]
        rows.append(Row(f"scale: restore {count} torrents until restored (s)",
                        r["daemon"]["restored"], r["bare"]["restored"], goal=1.3))
    for count in (small, large):
        per = {side: (restore[count][side]["rss"] - base[side]["rss"]) / count / 1024 for side in ("daemon", "bare")}
        rows.append(Row(f"scale: resident memory per idle torrent at {count} (KiB)", per["daemon"], per["bare"], goal=1.3))
        rows.append(Row(f"scale: resident memory per idle torrent at {count}, the daemon alone (KiB)",
                        per["daemon"], None, limit=10))
        polled = (api[count]["rss_polled"] - base["daemon"]["rss"]) / count / 1024
        rows.append(Row(f"scale: resident memory per torrent at {count} once a client polled (KiB)", polled, None))
        rows.append(Row(f"scale: resident memory idle, whole daemon, {count} torrents (MiB)",
                        restore[count]["daemon"]["rss"] / 2**20, None))
        rows.append(Row(f"scale: resident memory after 20 polls of a filtered torrents/info at {count}, "
                        f"its idle figure once a client polled beside (MiB)",
                        api[count]["rss_filtered"] / 2**20, api[count]["rss_polled"] / 2**20, goal=1.1))
    for count in (small, large):
        a = api[count]
        held = a["peer_held"]
        beside = "transmission's full torrent-get beside" if held == count else \
            f"transmission held {held} of {count} in {bench.sizes['scale_transmission_s']} s: its figure for those"
        rows.append(Row(f"scale: full sync/maindata of {count} torrents (ms, {beside})", a["full_ms"], a["peer_full_ms"],
                        goal=(1 / 3) if (count == small and held == count) else None))
        rows.append(Row(f"scale: full sync/maindata of {count} torrents (bytes, the same beside)",
                        a["full_bytes"], a["peer_full_bytes"]))
    rows.append(Row(f"scale: full sync/maindata, {large} against {small} (ms)",
                    api[large]["full_ms"], api[small]["full_ms"], goal=11))
    for count in (small, large):
        rows.append(Row(f"scale: idle incremental sync/maindata of {count} torrents (ms)", api[count]["idle_ms"], None,
                        limit=2.0))
        rows.append(Row(f"scale: idle incremental sync/maindata of {count} torrents (bytes)", api[count]["idle_bytes"],
                        None, limit=200))
    rows.append(Row(f"scale: idle incremental sync/maindata, {large} against {small} (ms)",
                    api[large]["idle_ms"], api[small]["idle_ms"], goal=1.2))
    for count in (small, large):
        a = api[count]
        held = a["peer_held"]
        beside = "transmission's table format beside" if held == count else \
            f"transmission's table format for its {held}"
        rows.append(Row(f"scale: torrents/info of {count} torrents (ms, {beside})", a["info_ms"], a["peer_table_ms"],
                        goal=1.0 if (count == small and held == count) else None))
    rows.append(Row(f"scale: torrents/info, {large} against {small} (ms)",
                    api[large]["info_ms"], api[small]["info_ms"], goal=11))
    rows += scale_rename_rows(bench, api)

    if shutil.which("node") is None or not os.path.exists("/usr/bin/chromium"):
        raise RuntimeError("node or chromium is missing (scripts/install-deps.sh --with-tests)")
    runs = frontend_runs(bench, large, 1, bench.sizes["scale_frontend_updates"])
    rows.append(Row(f"scale: front-end: login to the first full list of {large} torrents (ms)",
                    median([r["first_list_ms"] for r in runs]), None, limit=5000))
    rows.append(Row(f"scale: front-end: script time per incremental update at {large}, "
                    f"{min(FRONTEND_CHANGED, large)} changed (ms, median)",
                    median([r["update_script_ms"] for r in runs]), None, limit=16))
    rows.append(Row(f"scale: front-end: script time of the slowest incremental update at {large} (ms)",
                    median([r["update_script_max_ms"] for r in runs]), None, limit=16))
    rows.append(Row(f"scale: front-end: page JS heap with {large} torrents (MiB)",
                    median([r["heap_mib"] for r in runs]), None))
    return rows


# -- report ---------------------------------------------------------------------

class Row:
    def __init__(self, name, daemon, bare, higher_is_better=False, goal=None, limit=None):
        """goal: for the ratio to the bare engine; limit: for the daemon's
        own figure, where there is nothing to compare with."""
        self.name, self.daemon, self.bare = name, daemon, bare
        self.higher_is_better, self.goal, self.limit = higher_is_better, goal, limit

    def ratio(self):
        if self.bare is None or self.bare <= 0:
            return None
        return self.daemon / self.bare

    def verdict(self):
        if self.limit is not None:
            met = self.daemon >= self.limit if self.higher_is_better else self.daemon <= self.limit
            sign = ">=" if self.higher_is_better else "<="
            return f"{'met' if met else 'MISSED'} ({sign} {self.limit})"
        ratio = self.ratio()
        if self.goal is None or ratio is None:
            return ""
        met = ratio >= self.goal if self.higher_is_better else ratio <= self.goal
        sign = ">=" if self.higher_is_better else "<="
        return f"{'met' if met else 'MISSED'} ({sign} {self.goal})"


def number(value):
    return "-" if value is None else f"{value:.3f}"


def print_table(rows):
    header = ("benchmark", "daemon", "beside", "ratio", "goal")
    table = [header] + [(r.name, number(r.daemon), number(r.bare), number(r.ratio()), r.verdict()) for r in rows]
    widths = [max(len(line[i]) for line in table) for i in range(len(header))]
    for line in table:
        print("  ".join(cell.ljust(width) for cell, width in zip(line, widths)).rstrip())


BENCHMARKS = {
    "throughput": bench_throughput,
    "restore": bench_restore,
    "rss": lambda bench: bench_rss(bench) + bench_rss_feed_memory(bench),
    "http": bench_http,
    "ipfilter": bench_ipfilter,
    "webapi": bench_webapi,
    "storm": bench_storm,
    "frontend": bench_frontend,
    # minutes and gigabytes at full size: only when asked for, or at the smoke sizes
    "scale": bench_scale,
    # the scale group's rename rows alone, only when asked for
    "scale-renames": bench_scale_renames,
}
DEFAULT_BENCHMARKS = [name for name in BENCHMARKS if name not in ("scale", "scale-renames")]
SMOKE_BENCHMARKS = [name for name in BENCHMARKS if name != "scale-renames"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(here, "..", "build", "qt6", "src", "fernwhistle-headless"))
    parser.add_argument("--bench-bin", default=os.path.join(here, "..", "build", "qt6", "bench"))
    parser.add_argument("--work", default=os.path.join(here, "..", "build", "bench-work"))
    parser.add_argument("--smoke", action="store_true", help="tiny sizes, to check that the harness works")
    parser.add_argument("--only", default=None, help="comma-separated: " + ", ".join(BENCHMARKS)
                        + " (default: all but scale and scale-renames; --smoke adds scale)")
    parser.add_argument("--scale-counts", default=None,
                        help="the scale group's two library sizes, e.g. 1000,10000 where 100,000 do not fit on disk")
    args = parser.parse_args()
    if args.only is None:
        args.only = ",".join(SMOKE_BENCHMARKS if args.smoke else DEFAULT_BENCHMARKS)

    bench = Bench(args)
    if args.scale_counts:
        bench.sizes = dict(bench.sizes, scale_counts=[int(c) for c in args.scale_counts.split(",")])
    rows = []
    for name in args.only.split(","):
        if name not in BENCHMARKS:
            parser.error(f"unknown benchmark {name!r}")
        rows += BENCHMARKS[name](bench)
    print_table(rows)
    if args.smoke and any(r.daemon is None or r.daemon != r.daemon for r in rows):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

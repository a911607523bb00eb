#!/usr/bin/python3
"""A seeding engine session on 127.0.0.1 for the transfer tests.

seed.py TORRENT DATA_DIR UPLOAD_LIMIT: seeds TORRENT from DATA_DIR with the
torrent's upload limited to UPLOAD_LIMIT bytes per second, announcing to the
torrent's trackers; prints "seeding PORT" once it listens and runs until its
standard input closes.
"""

import sys
import threading

import libtorrent as lt


def main():
    torrent, data, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
    session = lt.session({
        "listen_interfaces": "127.0.0.1:0",
        "outgoing_interfaces": "127.0.0.1",
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "dht_bootstrap_nodes": "",
        "allow_multiple_connections_per_ip": True,
        "alert_mask": lt.alert.category_t.error_notification,
    })
    params = lt.add_torrent_params()
    params.ti = lt.torrent_info(torrent)
    params.save_path = data
    params.flags = lt.torrent_flags.seed_mode
    handle = session.add_torrent(params)
    # the torrent's own limit holds for local peers too, unlike the session's
    handle.set_upload_limit(limit)
    print(f"seeding {session.listen_port()}", flush=True)

    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    done.wait()


if __name__ == "__main__":
    main()

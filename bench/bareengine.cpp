// The baseline of the benchmarks: a bare client over the same engine, with
// the settings the daemon applies (dumped by fwh-bench-tool), and no toolkit
// or bookkeeping of its own.
//
//   fwh-bench-engine make-torrent DATA_DIR OUT.torrent TOTAL_MIB FILES
//   fwh-bench-engine seed TORRENT DATA_DIR SETTINGS PEER_PORT TIMEOUT_S [SEEDERS]
//   fwh-bench-engine download TORRENT SAVE_DIR SETTINGS PORT
//   fwh-bench-engine restore BACKUP_DIR SETTINGS PORT
//   fwh-bench-engine ipfilter FILTER_FILE
//
// Every session listens on 127.0.0.1 only, with DHT, LSD, PeX, UPnP and
// NAT-PMP off. SETTINGS "-" stands for the engine's own defaults. Results go
// to standard output as "key value" lines.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_metadata.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
    [[noreturn]] void fail(const std::string &message)
    {
        std::cerr << "fwh-bench-engine: " << message << '\n';
        std::exit(1);
    }

    std::vector<char> readFile(const fs::path &path)
    {
        std::ifstream in {path, std::ios::binary};
        if (!in)
            fail("cannot read " + path.string());
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void writeFile(const fs::path &path, const std::vector<char> &data)
    {
        std::ofstream out {path, std::ios::binary | std::ios::trunc};
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out)
            fail("cannot write " + path.string());
    }

    double secondsSince(const Clock::time_point start)
    {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The daemon's own engine settings, then the loopback rules of the bench.
    lt::settings_pack loadSettings(const fs::path &settingsFile, const int port)
    {
        lt::settings_pack pack;
        if (settingsFile != "-")
        {
            const std::vector<char> buf = readFile(settingsFile);
            pack = lt::read_session_params(buf, lt::session_handle::save_settings).settings;
        }
        else
        {
            // connecting over uTP first costs seconds against a TCP-only peer
            pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
        }
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:" + std::to_string(port));
        pack.set_str(lt::settings_pack::outgoing_interfaces, "");
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_str(lt::settings_pack::dht_bootstrap_nodes, "");
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        return pack;
    }

    // The daemon's plug-ins: no peer exchange, which the bench keeps off.
    std::unique_ptr<lt::session> startSession(const lt::settings_pack &pack)
    {
        auto ses = std::make_unique<lt::session>(lt::session_params(pack, {}));
        ses->add_extension(&lt::create_smart_ban_plugin);
        ses->add_extension(&lt::create_ut_metadata_plugin);
        return ses;
    }

    // xorshift: fast, and the same bytes on every run
    void fillData(std::vector<char> &buf, std::uint64_t &state)
    {
        auto *words = reinterpret_cast<std::uint64_t *>(buf.data());
        for (std::size_t i = 0; i < (buf.size() / 8); ++i)
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
    }

    int makeTorrent(const fs::path &dataDir, const fs::path &out, const long totalMiB, const int files)
    {
        if ((totalMiB <= 0) || (files <= 0))
            fail("size and file count must be positive");
        const fs::path root = dataDir / "payload";
        fs::create_directories(root);
        const std::int64_t total = static_cast<std::int64_t>(totalMiB) * 1024 * 1024;
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        std::vector<char> chunk(4 * 1024 * 1024);
        lt::file_storage storage;
        for (int i = 0; i < files; ++i)
        {
            // uneven sizes, so that pieces straddle file boundaries
            const std::int64_t size = (i == (files - 1))
                ? (total - (total / files) * (files - 1) + 12345 * i)
                : ((total / files) - 12345);
            const std::string name = "file-" + std::to_string(i) + ".bin";
            std::ofstream f {root / name, std::ios::binary | std::ios::trunc};
            for (std::int64_t written = 0; written < size; )
            {
                fillData(chunk, state);
                const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(chunk.size(), (size - written)));
                f.write(chunk.data(), n);
                written += n;
            }
            if (!f)
                fail("cannot write payload");
            storage.add_file("payload/" + name, size);
        }
        // v1 only: every downloader of the bench reads it, and no padding
        // aligns the files to pieces
        lt::create_torrent ct {storage, (1024 * 1024), lt::create_torrent::v1_only};
        lt::set_piece_hashes(ct, dataDir.string());
        std::vector<char> buf;
        lt::bencode(std::back_inserter(buf), ct.generate());
        writeFile(out, buf);
        std::cout << "pieces " << ct.num_pieces() << "\nbytes " << storage.total_size() << std::endl;
        return 0;
    }

    // Seeds to the one peer at PEER_PORT from SEEDERS sessions at once and
    // times the transfer as the seeders see it: from the first payload byte
    // sent to the last one. The same yardstick for every downloader, which
    // starts with nothing.
    int seed(const fs::path &torrentFile, const fs::path &dataDir, const fs::path &settingsFile
        , const int peerPort, const int timeoutSeconds, const int seeders)
    {
        if (seeders <= 0)
            fail("the seeder count must be positive");
        lt::settings_pack pack = loadSettings(settingsFile, 0);
        pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
        // TCP, as most of a home server's bulk traffic; the engine would try
        // uTP first, which is far slower on loopback and hides the rest
        pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);

        const auto ti = std::make_shared<lt::torrent_info>(torrentFile.string());
        std::vector<std::unique_ptr<lt::session>> sessions;
        std::vector<lt::torrent_handle> handles;
        for (int i = 0; i < seeders; ++i)
        {
            sessions.push_back(startSession(pack));
            lt::add_torrent_params atp;
            atp.ti = ti;
            atp.save_path = dataDir.string();
            atp.flags |= lt::torrent_flags::seed_mode;
            atp.flags &= ~lt::torrent_flags::auto_managed;
            atp.flags &= ~lt::torrent_flags::paused;
            handles.push_back(sessions.back()->add_torrent(atp));
        }
        // hybrid torrents align files with padding that is never sent
        std::int64_t totalSize = 0;
        const lt::file_storage &files = ti->files();
        for (const lt::file_index_t i : files.file_range())
        {
            if (!(files.file_flags(i) & lt::file_storage::flag_pad_file))
                totalSize += files.file_size(i);
        }

        const Clock::time_point started = Clock::now();
        const lt::tcp::endpoint peer {lt::make_address("127.0.0.1"), static_cast<unsigned short>(peerPort)};
        Clock::time_point lastConnect {};
        Clock::time_point firstByte {};
        Clock::time_point lastByte {};
        std::int64_t lastSent = 0;
        bool sending = false;
        while (secondsSince(started) < timeoutSeconds)
        {
            std::int64_t sent = 0;
            int connected = 0;
            bool unconnected = false;
            for (const lt::torrent_handle &handle : handles)
            {
                const lt::torrent_status status = handle.status({});
                sent += status.total_payload_upload;
                connected += status.num_peers;
                unconnected = unconnected || ((status.num_peers == 0) && (status.total_payload_upload == 0));
            }
            const Clock::time_point now = Clock::now();
            if (!sending && (sent > 0))
            {
                sending = true;
                firstByte = now;
            }
            if (sent > lastSent)
            {
                lastSent = sent;
                lastByte = now;
            }
            // with several seeders the downloader may fetch a block twice
            // near the end: done once it has had it all and either left
            // every seeder (a finished peer drops seeds) or went quiet
            const bool done = (seeders == 1) ? (sent >= totalSize)
                : ((sent >= totalSize) && ((connected == 0) || ((now - lastByte) > std::chrono::seconds(2))));
            if (done)
            {
                const double seconds = std::chrono::duration<double>(lastByte - firstByte).count();
                std::cout << "bytes " << totalSize << "\nsent " << sent << "\nseconds " << seconds
                    << "\nrate_mib_s " << ((static_cast<double>(totalSize) / (1024 * 1024)) / seconds) << std::endl;
                return 0;
            }
            // every seeder keeps calling until it has the peer
            if (unconnected && (lastSent < totalSize) && ((now - lastConnect) > std::chrono::milliseconds(250)))
            {
                for (const lt::torrent_handle &handle : handles)
                {
                    const lt::torrent_status status = handle.status({});
                    if ((status.num_peers == 0) && (status.total_payload_upload == 0))
                        handle.connect_peer(peer);
                }
                lastConnect = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        fail("the peer did not finish in time");
    }

    int download(const fs::path &torrentFile, const fs::path &saveDir, const fs::path &settingsFile, const int port)
    {
        const std::unique_ptr<lt::session> session = startSession(loadSettings(settingsFile, port));
        lt::session &ses = *session;
        lt::add_torrent_params atp;
        atp.ti = std::make_shared<lt::torrent_info>(torrentFile.string());
        atp.save_path = saveDir.string();
        ses.add_torrent(atp);
        std::cout << "ready" << std::endl;

        const Clock::time_point started = Clock::now();
        std::vector<lt::alert *> alerts;
        while (true)
        {
            ses.wait_for_alert(std::chrono::seconds(1));
            ses.pop_alerts(&alerts);
            for (const lt::alert *a : alerts)
            {
                if (lt::alert_cast<lt::torrent_finished_alert>(a))
                {
                    std::cout << "finished " << secondsSince(started) << std::endl;
                    return 0;
                }
            }
        }
    }

    // Adds every stored torrent of the daemon's folder store, reports when
    // the last one is in, then idles like the daemon does: a status update
    // every refresh interval, alerts handled, until killed.
    int restore(const fs::path &backupDir, const fs::path &settingsFile, const int port)
    {
        const Clock::time_point started = Clock::now();
        const std::unique_ptr<lt::session> session = startSession(loadSettings(settingsFile, port));
        lt::session &ses = *session;
        ses.pause();

        std::size_t added = 0;
        for (const fs::directory_entry &entry : fs::directory_iterator(backupDir))
        {
            if (entry.path().extension() != ".fastresume")
                continue;
            const std::vector<char> data = readFile(entry.path());
            lt::error_code ec;
            lt::add_torrent_params atp = lt::read_resume_data(data, ec);
            if (ec)
                fail("bad resume data " + entry.path().string() + ": " + ec.message());
            fs::path metadata = entry.path();
            metadata.replace_extension(".torrent");
            if (fs::exists(metadata))
                atp.ti = std::make_shared<lt::torrent_info>(metadata.string());
            ses.async_add_torrent(std::move(atp));
            ++added;
        }

        std::size_t confirmed = 0;
        std::size_t checked = 0;
        std::vector<lt::alert *> alerts;
        while (confirmed < added)
        {
            ses.wait_for_alert(std::chrono::seconds(1));
            ses.pop_alerts(&alerts);
            for (const lt::alert *a : alerts)
            {
                if (const auto *addAlert = lt::alert_cast<lt::add_torrent_alert>(a))
                {
                    if (addAlert->error)
                        fail("cannot add a torrent: " + addAlert->error.message());
                    ++confirmed;
                }
                else if (lt::alert_cast<lt::torrent_checked_alert>(a))
                {
                    ++checked;
                }
            }
        }
        ses.resume();
        std::cout << "torrents " << confirmed << "\nrestored " << secondsSince(started) << std::endl;

        // The engine checks the stored torrents after they are in, at its
        // own pace; the idle figures are taken once every one is checked (or
        // nothing was checked for a while).
        bool settled = false;
        Clock::time_point lastChecked = Clock::now();
        Clock::time_point nextRefresh = Clock::now();
        while (true)
        {
            if (Clock::now() >= nextRefresh)
            {
                ses.post_torrent_updates();
                nextRefresh = Clock::now() + std::chrono::milliseconds(1500);
            }
            ses.wait_for_alert(std::chrono::milliseconds(500));
            // the daemon reads every status update; so does the baseline
            ses.pop_alerts(&alerts);
            std::size_t updated = 0;
            for (const lt::alert *a : alerts)
            {
                if (const auto *update = lt::alert_cast<lt::state_update_alert>(a))
                {
                    updated += update->status.size();
                }
                else if (lt::alert_cast<lt::torrent_checked_alert>(a))
                {
                    ++checked;
                    lastChecked = Clock::now();
                }
            }
            (void)updated;

            if (!settled && ((checked >= confirmed) || ((Clock::now() - lastChecked) > std::chrono::seconds(20))))
            {
                settled = true;
                std::cout << "checked " << checked << "\nsettled " << secondsSince(started) << std::endl;
            }
        }
    }
}

namespace
{
    // The engine's filter fed the ranges of an eMule file that were read
    // beforehand, untimed: what the daemon's parse adds is the difference.
    int ipFilter(const fs::path &filterFile)
    {
        std::ifstream in {filterFile};
        if (!in)
            fail("cannot read " + filterFile.string());
        std::vector<std::pair<lt::address, lt::address>> ranges;
        std::string line;
        while (std::getline(in, line))
        {
            unsigned int a[8];
            if (std::sscanf(line.c_str(), "%u.%u.%u.%u - %u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7]) != 8)
                continue;
            ranges.emplace_back(lt::address_v4((a[0] << 24) | (a[1] << 16) | (a[2] << 8) | a[3])
                , lt::address_v4((a[4] << 24) | (a[5] << 16) | (a[6] << 8) | a[7]));
        }

        const Clock::time_point start = Clock::now();
        lt::ip_filter filter;
        for (const auto &[first, last] : ranges)
            filter.add_rule(first, last, lt::ip_filter::blocked);
        const double seconds = secondsSince(start);
        std::cout << "seconds " << seconds << "\nrules " << ranges.size() << '\n';
        return 0;
    }
}

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try
    {
        if ((args.size() == 5) && (args[0] == "make-torrent"))
            return makeTorrent(args[1], args[2], std::stol(args[3]), std::stoi(args[4]));
        if (((args.size() == 6) || (args.size() == 7)) && (args[0] == "seed"))
            return seed(args[1], args[2], args[3], std::stoi(args[4]), std::stoi(args[5])
                , ((args.size() == 7) ? std::stoi(args[6]) : 1));
        if ((args.size() == 5) && (args[0] == "download"))
            return download(args[1], args[2], args[3], std::stoi(args[4]));
        if ((args.size() == 4) && (args[0] == "restore"))
            return restore(args[1], args[2], std::stoi(args[3]));
        if ((args.size() == 2) && (args[0] == "ipfilter"))
            return ipFilter(args[1]);
    }
    catch (const std::exception &e)
    {
        fail(e.what());
    }
    std::cerr << "usage: fwh-bench-engine make-torrent|seed|download|restore|ipfilter ...\n";
    return 2;
}

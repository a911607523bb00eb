#pragma once

#include <QHash>
#include <QtGlobal>

#include "foundation/path.h"

namespace BitTorrent
{
    class TorrentImpl;

    // The absolute paths of every torrent's files in a session, where they
    // lie and where they are to lie, and the names that accepted renames
    // are about to take: a rename asks one lookup per name, however many
    // torrents there are. A path is kept as a 64-bit hash of its text; two
    // texts of one hash count as one name, which can refuse a rename but
    // never let one through.
    class FilePathIndex
    {
    public:
        using Key = quint64;

        // The hash of the folder's text and a '/': the start of the key of
        // every path below it, whichever folder the path is split at.
        static Key folderKey(const Path &folder);
        static Key pathKey(Key folderKey, const Path &relativePath);

        // the files of torrents, by owner
        void insert(Key key, const TorrentImpl *owner);
        // takes out one entry of the owner under the key
        void remove(Key key, const TorrentImpl *owner);

        // the names of accepted renames, whoever asked for them, until the
        // engine has answered
        void claim(Key key);
        void release(Key key);

        // a file of another owner than the one asking, or any rename's claim
        bool isTaken(Key key, const TorrentImpl *askingOwner) const;

    private:
        // Nearly every path has one owner: a plain entry, without the
        // multi-hash's list per key; the further owners of a path that
        // torrents share go beside.
        QHash<Key, const TorrentImpl *> m_files;
        QMultiHash<Key, const TorrentImpl *> m_sharedFiles;
        QHash<Key, int> m_claims;
    };
}

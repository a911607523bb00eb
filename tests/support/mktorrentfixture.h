#pragma once

// Fixture torrents made by mktorrent, an implementation other than the
// engine's, for tests that drop torrent files into folders.

#include <QByteArray>
#include <QString>

namespace MktorrentFixture
{
    // Writes size bytes of deterministic content (seeded) at contentPath and
    // returns the .torrent bytes mktorrent makes for it; empty on failure.
    QByteArray make(const QString &contentPath, qint64 size, int seed);
}

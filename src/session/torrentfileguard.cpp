#include "torrentfileguard.h"

#include <QString>

#include "foundation/global.h"
#include "foundation/settingsstorage.h"

namespace
{
    const QString KEY_AUTO_DELETE_MODE = u"Core/AutoDeleteAddedTorrentFile"_qs;

    Path guardedPath(const Path &path, const TorrentFileGuard::AutoDeleteMode mode)
    {
        return ((mode == TorrentFileGuard::IfAdded) || (mode == TorrentFileGuard::Always)) ? path : Path();
    }
}

TorrentFileGuard::TorrentFileGuard(const Path &path)
    : TorrentFileGuard(path, autoDeleteMode())
{
}

TorrentFileGuard::TorrentFileGuard(const Path &path, const AutoDeleteMode mode)
    : m_fileGuard {guardedPath(path, mode)}
    , m_path {path}
    , m_mode {mode}
{
}

TorrentFileGuard::~TorrentFileGuard()
{
    // A file that did not load is removed by Always only when it is named as
    // a torrent file: the path may come from a web API client, and must not
    // become a way to delete any file the program can reach.
    const bool keep = !m_wasAdded
        && ((m_mode != Always) || !m_path.hasExtension(u".torrent"));
    if (keep)
        m_fileGuard.setAutoRemove(false);
}

void TorrentFileGuard::setAddedToSession() noexcept
{
    m_wasAdded = true;
}

TorrentFileGuard::AutoDeleteMode TorrentFileGuard::autoDeleteMode()
{
    // by exact name only: "ifadded", a number or a scoped name is Never
    const QString text = SettingsStorage::instance()->value(KEY_AUTO_DELETE_MODE).toString();
    const QMetaEnum metaEnum = QMetaEnum::fromType<AutoDeleteMode>();
    for (int i = 0; i < metaEnum.keyCount(); ++i)
    {
        if (text == QLatin1String(metaEnum.key(i)))
            return static_cast<AutoDeleteMode>(metaEnum.value(i));
    }
    return Never;
}

void TorrentFileGuard::setAutoDeleteMode(const AutoDeleteMode mode)
{
    const char *name = QMetaEnum::fromType<AutoDeleteMode>().valueToKey(mode);
    SettingsStorage::instance()->setValue(KEY_AUTO_DELETE_MODE, QVariant(QString::fromLatin1(name)));
}

#pragma once

#include <QMetaEnum>

#include "foundation/path.h"
#include "fileguard.h"

// Decides, at the end of an add from a local torrent file, whether that file
// is deleted; the user's choice is the setting "Core/AutoDeleteAddedTorrentFile".
class TorrentFileGuard
{
    Q_GADGET
    Q_DISABLE_COPY_MOVE(TorrentFileGuard)

public:
    enum AutoDeleteMode : int
    {
        Never = 0,
        IfAdded = 1,
        Always = 2
    };
    Q_ENUM(AutoDeleteMode)

    explicit TorrentFileGuard(const Path &path);
    TorrentFileGuard(const Path &path, AutoDeleteMode mode);
    ~TorrentFileGuard();

    // The file was read and handed to the session, whatever the session
    // then made of it.
    void setAddedToSession() noexcept;

    static AutoDeleteMode autoDeleteMode();
    static void setAutoDeleteMode(AutoDeleteMode mode);

private:
    FileGuard m_fileGuard;
    Path m_path;
    AutoDeleteMode m_mode;
    bool m_wasAdded = false;
};

#include "resumedatastorage.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include <libtorrent/bdecode.hpp>
#include <libtorrent/torrent_flags.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include "foundation/exceptions.h"
#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/profile.h"

namespace
{
    const int torrentIDListTypeId = qRegisterMetaType<QList<BitTorrent::TorrentID>>("QList<BitTorrent::TorrentID>");

    const char *const METADATA_KEYS[] = {"info", "creation date", "created by", "comment"};

    // An equal value takes the text of the last one read, so that torrents
    // stored one after another in the same folder keep one copy of it.
    template <typename T>
    void shareWithLast(T &value, T &last)
    {
        if (value == last)
            value = last;
        else
            last = value;
    }
}

BitTorrent::ResumeDataStorage::ResumeDataStorage(const Path &path, QObject *parent)
    : QObject(parent)
    , m_path {path}
{
    Q_UNUSED(torrentIDListTypeId);
}

Path BitTorrent::ResumeDataStorage::path() const
{
    return m_path;
}

// An empty order is what a store keeps for no queue at all; a store with
// positions kept elsewhere clears them in its own override.
void BitTorrent::ResumeDataStorage::clearStoredQueue() const
{
    saveQueue({});
}

QString BitTorrent::ResumeDataStorage::nameInMetadata(const QByteArray &metadata)
{
    lt::error_code ec;
    const lt::bdecode_node root = lt::bdecode({metadata.constData(), static_cast<std::ptrdiff_t>(metadata.size())}
        , ec, nullptr, BDECODE_DEPTH_LIMIT, BDECODE_TOKEN_LIMIT);
    if (ec || (root.type() != lt::bdecode_node::dict_t))
        return {};
    const lt::string_view name = root.dict_find_dict("info").dict_find_string_value("name");
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

PathList BitTorrent::ResumeDataStorage::recordFiles(const TorrentID &) const
{
    return {m_path};
}

void BitTorrent::ResumeDataStorage::loadAll()
{
    auto *loadingThread = QThread::create([this] { runLoadingThread(); });
    connect(loadingThread, &QThread::finished, loadingThread, &QObject::deleteLater);
    m_loadingThread = loadingThread;
    loadingThread->start();
}

void BitTorrent::ResumeDataStorage::runLoadingThread()
{
    // Start-up waits for loadFinished, so a failing loader must still end.
    try
    {
        runLoadAll();
        return;
    }
    catch (const Exception &err)
    {
        logMessage(QCoreApplication::translate("BitTorrent::ResumeDataStorage", "Couldn't load resume data. Error: %1")
            .arg(err.message()), Log::CRITICAL);
    }
    catch (const std::exception &err)
    {
        logMessage(QCoreApplication::translate("BitTorrent::ResumeDataStorage", "Couldn't load resume data. Error: %1")
            .arg(QString::fromLocal8Bit(err.what())), Log::CRITICAL);
    }
    catch (...)
    {
        logMessage(QCoreApplication::translate("BitTorrent::ResumeDataStorage", "Couldn't load resume data. Error: %1")
            .arg(u"unknown error"_qs), Log::CRITICAL);
    }
    m_loadFailed = true;
    emit loadFinished();
}

bool BitTorrent::ResumeDataStorage::hasLoadFailed() const
{
    return m_loadFailed.load();
}

QList<BitTorrent::ResumeDataEntry> BitTorrent::ResumeDataStorage::takeResumeDataEntries()
{
    // the whole list with its room: room kept here would stay for the
    // program's life, as large as the loader ever ran ahead
    const QMutexLocker locker {&m_loadedEntriesMutex};
    return std::exchange(m_loadedEntries, {});
}

void BitTorrent::ResumeDataStorage::appendResumeDataEntry(const TorrentID &torrentID, const ResumeDataReadResult &result
    , const QString &name, const QString &damage)
{
    bool wasEmpty = false;
    {
        const QMutexLocker locker {&m_loadedEntriesMutex};
        wasEmpty = m_loadedEntries.isEmpty();
        m_loadedEntries.append({torrentID, result, name, damage});
    }
    if (wasEmpty)
        emit resumeDataEntriesAvailable();
}

bool BitTorrent::ResumeDataStorage::isLoadingAborted() const
{
    return m_loadingAborted.load();
}

void BitTorrent::ResumeDataStorage::abortLoading()
{
    m_loadingAborted = true;
    if (m_loadingThread)
        m_loadingThread->wait();
}

Path BitTorrent::ResumeDataStorage::toStoredPath(const Path &path)
{
    const Profile *profile = Profile::instance();
    return profile ? profile->toStoredPath(path) : path;
}

Path BitTorrent::ResumeDataStorage::fromStoredPath(const Path &path)
{
    const Profile *profile = Profile::instance();
    return profile ? profile->fromStoredPath(path) : path;
}

lt::add_torrent_params BitTorrent::ResumeDataStorage::prepareEngineParams(const StoredTorrentParams &resumeData)
{
    lt::add_torrent_params params = resumeData.ltAddTorrentParams;
    if (resumeData.stopped)
    {
        params.flags |= lt::torrent_flags::paused;
        params.flags &= ~lt::torrent_flags::auto_managed;
    }
    else if (resumeData.operatingMode == TorrentOperatingMode::Forced)
    {
        params.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
    }
    else
    {
        params.flags |= lt::torrent_flags::auto_managed;
    }

    params.save_path = toStoredPath(Path(params.save_path)).toString().toStdString();
    return params;
}

lt::entry BitTorrent::ResumeDataStorage::takeMetadata(lt::entry &resumeDict)
{
    lt::entry metadata {lt::entry::dictionary_t};
    lt::entry::dictionary_type &source = resumeDict.dict();
    lt::entry::dictionary_type &target = metadata.dict();
    for (const char *key : METADATA_KEYS)
    {
        const auto it = source.find(key);
        if (it == source.end())
            continue;
        target.emplace(it->first, std::move(it->second));
        source.erase(it);
    }
    return metadata;
}

void BitTorrent::ResumeDataStorage::finishReading(StoredTorrentParams &resumeData)
{
    lt::add_torrent_params &params = resumeData.ltAddTorrentParams;
    params.save_path = fromStoredPath(Path(params.save_path)).toString().toStdString();

    // each loading thread keeps its own
    thread_local Path lastSavePath;
    thread_local Path lastDownloadPath;
    thread_local QString lastCategory;
    shareWithLast(resumeData.savePath, lastSavePath);
    shareWithLast(resumeData.downloadPath, lastDownloadPath);
    shareWithLast(resumeData.category, lastCategory);

    if (params.flags & lt::torrent_flags::stop_when_ready)
    {
        params.flags &= ~lt::torrent_flags::stop_when_ready;
        resumeData.stopCondition = Torrent::StopCondition::FilesChecked;
    }
}

int BitTorrent::ResumeDataStorage::ratioToStored(const qreal ratio)
{
    const double scaled = ratio * 1000;
    if (std::isnan(scaled))
        return 0;
    // Values typed as decimals (2.3) land a hair below the integer they
    // stand for; truncating those would lose a thousandth on every save.
    const double nearest = std::round(scaled);
    const double whole = (std::abs(scaled - nearest) < 1e-6) ? nearest : std::trunc(scaled);
    return static_cast<int>(std::clamp<double>(whole, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qreal BitTorrent::ResumeDataStorage::ratioFromStored(const qint64 stored)
{
    return static_cast<qreal>(stored) / 1000;
}

/*
 * Keeps each torrent's resume record on disk as a bencoded .fastresume file, with its metadata in
 * a .torrent file beside it and the queue order in one text file. The constructor scans the folder
 * and puts the known torrents in queue order before it starts the I/O thread. Reads run on the
 * calling thread, whereas writes and removals are posted to the Worker on the I/O thread and run
 * there in the order they were posted. Writes that fail are handed to FailedResumeWrites, whose
 * callback brings them back through Worker::retry. The destructor lets the posted work finish
 * before the thread ends.
 */
#include "bencoderesumedatastorage.h"

#include <libtorrent/bdecode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/read_resume_data.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/write_resume_data.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include "foundation/exceptions.h"
#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/io.h"
#include "foundation/logger.h"
#include "failedresumewrites.h"

namespace
{
    const QString RESUME_FILE_PATTERN = u"%1.fastresume"_qs;
    const QString METADATA_FILE_PATTERN = u"%1.torrent"_qs;
    const QString QUEUE_FILENAME = u"queue"_qs;

    QString fromLTString(const lt::string_view str)
    {
        // The size is passed along because a string_view need not end in a null byte. Bytes are
        // taken as UTF-8, matching what toStdString produces in toLTString.
        return QString::fromUtf8(str.data(), static_cast<qsizetype>(str.size()));
    }

    std::string toLTString(const QString &str)
    {
        return str.toStdString();
    }

    // Reads a whole file, telling "missing" apart from "unreadable".
    nonstd::expected<QByteArray, QString> readFile(const Path &path)
    {
        QFile file {path.data()};
        if (!file.open(QIODevice::ReadOnly))
            return nonstd::make_unexpected(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Cannot read file %1: %2").arg(path.toString(), file.errorString()));

        // readAll has no way to report a failure and returns whatever it got until then, so the
        // error check that follows keeps a partly read file from passing as a complete one.
        QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return nonstd::make_unexpected(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Cannot read file %1: %2").arg(path.toString(), file.errorString()));
        return data;
    }
}

// Does the disk writes. Once the constructor has moved it to the I/O thread, the storage reaches
// it through invokeMethod, so its methods run one at a time and need no lock.
class BitTorrent::BencodeResumeDataStorage::Worker final : public QObject
{
public:
    explicit Worker(const Path &resumeDataDir)
        : m_resumeDataDir {resumeDataDir}
        , m_failedWrites {new FailedResumeWrites([this](const FailedResumeWrites::Writes &writes) { retry(writes); }, this)}
    {
    }

    void store(const TorrentID &id, const StoredTorrentParams &resumeData) const;
    void remove(const TorrentID &id) const;
    void saveQueue(const QList<TorrentID> &queue) const;
    bool allWritten() const { return m_failedWrites->isEmpty(); }
    void finishFailedWrites() const { m_failedWrites->finish(); }

private:
    void retry(const FailedResumeWrites::Writes &writes) const;

    const Path m_resumeDataDir;
    // only touched on the worker thread
    FailedResumeWrites *const m_failedWrites;
};

BitTorrent::BencodeResumeDataStorage::BencodeResumeDataStorage(const Path &path, QObject *parent)
    : ResumeDataStorage(path, parent)
    , m_ioThread {new QThread}
    , m_asyncWorker {new Worker(path)}
{
    // A constructor that throws gets no destructor call, so the worker has to be deleted by hand
    // here. The thread has not been started yet and needs no stopping.
    if (!path.exists() && !Utils::FileSystem::makeFolderPath(path))
    {
        delete m_asyncWorker;
        throw RuntimeError(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Cannot create torrent resume folder: \"%1\"").arg(path.toString()));
    }

    // The temporary copies of writes cut short by a crash: the files they
    // were to replace are intact, and nothing else would ever remove them.
    const QRegularExpression saveTempPattern {u"^([A-Fa-f0-9]{40}\\.(fastresume|torrent)|queue)\\.[A-Za-z0-9]{6}$"_qs};
    for (const QString &filename : QDir(path.data()).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted))
    {
        // For example, "queue.a1B2c3" matches and is deleted, while "queue" itself and a plain
        // .fastresume file stay, because the pattern demands six more letters or digits after a
        // further dot.
        if (saveTempPattern.match(filename).hasMatch())
            Utils::FileSystem::deleteFile(path / Path(filename));
    }

    const QStringList filenames = QDir(path.data()).entryList({u"*.fastresume"_qs}, QDir::Files, QDir::Unsorted);
    // The wildcard also lets through names such as "backup.fastresume"; an id can be made only
    // from a name of exactly forty hex digits. A .torrent file without a .fastresume beside it
    // registers nothing.
    const QRegularExpression filenamePattern {u"^([A-Fa-f0-9]{40})\\.fastresume$"_qs};

    m_registeredTorrents.reserve(filenames.size());
    for (const QString &filename : filenames)
    {
        const QRegularExpressionMatch match = filenamePattern.match(filename);
        if (match.hasMatch())
            m_registeredTorrents.append(TorrentID::fromString(match.captured(1)));
    }

    // Has to follow the scan, since it reorders the list the scan has built and adds nothing to
    // it.
    loadQueue(path / Path(QUEUE_FILENAME));

    m_asyncWorker->moveToThread(m_ioThread.get());
    // The worker belongs to the thread from here on, so it is deleted as the thread finishes and
    // not by the storage's destructor.
    connect(m_ioThread.get(), &QThread::finished, m_asyncWorker, &QObject::deleteLater);
    m_ioThread->start();
}

BitTorrent::BencodeResumeDataStorage::~BencodeResumeDataStorage()
{
    abortLoading();

    // Quitting from here could stop the thread with writes still queued; a
    // quit queued behind them runs only after the last one.
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker]
    {
        // the disk may have room by now
        worker->finishFailedWrites();
        // This runs on the worker's thread, so the current thread is m_ioThread and its event loop
        // is the one that ends.
        QThread::currentThread()->quit();
    });
    // Blocks until the posted quit has run, so destruction takes as long as the writes still
    // waiting.
    m_ioThread->wait();
}

QList<BitTorrent::TorrentID> BitTorrent::BencodeResumeDataStorage::storedTorrents() const
{
    // The list dates from construction: store and remove do not change it. Torrents named in the
    // queue file come first, in that order; the rest follow in no particular order.
    return m_registeredTorrents;
}

void BitTorrent::BencodeResumeDataStorage::runLoadAll()
{
    emit loadStarted(m_registeredTorrents);

    for (const TorrentID &torrentID : m_registeredTorrents)
    {
        // Checked between torrents, so an abort takes effect once the record in hand has been read
        // and reported. loadFinished is emitted after an abort as well.
        if (isLoadingAborted())
            break;
        QString damage;
        // A result can be good and still come with a damage text: the metadata file did not parse,
        // but the record could be identified without it.
        const ResumeDataReadResult result = loadRecord(torrentID, &damage);
        if (result)
        {
            appendResumeDataEntry(torrentID, result, result.value().name, damage);
            continue;
        }

        // a record that did not load is named by its metadata when that reads
        QString name;
        const Path torrentFilePath = path() / Path(METADATA_FILE_PATTERN.arg(torrentID.toString()));
        if (const auto metadata = readFile(torrentFilePath); metadata)
            name = nameInMetadata(metadata.value());
        appendResumeDataEntry(torrentID, result, name);
    }

    emit loadFinished();
}

BitTorrent::ResumeDataReadResult BitTorrent::BencodeResumeDataStorage::load(const TorrentID &id) const
{
    // Without a place for the damage text, a record whose metadata file is broken but which is
    // otherwise usable comes back as a plain success.
    return loadRecord(id, nullptr);
}

// Reads the files of one record and leaves their meaning to parseResumeData. The .fastresume file
// is required; the .torrent file may be missing, as it is for a torrent whose metadata is not
// known yet.
BitTorrent::ResumeDataReadResult BitTorrent::BencodeResumeDataStorage::loadRecord(const TorrentID &id, QString *damage) const
{
    const QString idString = id.toTransientString();
    const Path fastresumePath = path() / Path(RESUME_FILE_PATTERN.arg(idString));
    const Path torrentFilePath = path() / Path(METADATA_FILE_PATTERN.arg(idString));

    const auto resumeData = readFile(fastresumePath);
    if (!resumeData)
        return nonstd::make_unexpected(resumeData.error());

    QByteArray metadata;
    if (torrentFilePath.exists())
    {
        // A metadata file that exists but cannot be read fails the whole load, unlike one that is
        // absent or one that is read but does not parse.
        const auto metadataRead = readFile(torrentFilePath);
        if (!metadataRead)
            return nonstd::make_unexpected(metadataRead.error());
        metadata = metadataRead.value();
    }

    return parseResumeData(resumeData.value(), metadata, damage);
}

PathList BitTorrent::BencodeResumeDataStorage::recordFiles(const TorrentID &id) const
{
    // Holds just the files present at the time of the call, so the result may have two entries,
    // one or none.
    PathList files;
    for (const QString &pattern : {RESUME_FILE_PATTERN, METADATA_FILE_PATTERN})
    {
        const Path file = path() / Path(pattern.arg(id.toString()));
        if (file.exists())
            files.append(file);
    }
    return files;
}

// Moves the torrents named in the queue file to the front of m_registeredTorrents, in file order.
// Positions before start are settled, and each match is swapped into start. With A, B, C
// registered and a file listing C then A, the first swap gives C, B, A and the second C, A, B; B
// was not listed and ends up last.
void BitTorrent::BencodeResumeDataStorage::loadQueue(const Path &queueFilename)
{
    QFile queueFile {queueFilename.data()};
    if (!queueFile.exists())
        return;

    if (!queueFile.open(QFile::ReadOnly))
    {
        // A queue that cannot be read costs the order alone: the torrents found by the scan stay
        // registered.
        logMessage(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Couldn't load torrents queue: %1").arg(queueFile.errorString()), Log::WARNING);
        return;
    }

    const QRegularExpression hashPattern {u"^([A-Fa-f0-9]{40})$"_qs};
    qsizetype start = 0;
    while (!queueFile.atEnd())
    {
        const QString line = QString::fromLatin1(queueFile.readLine().trimmed());
        // An empty line is a queue position no torrent held, not the end.
        if (line.isEmpty())
            continue;

        const QRegularExpressionMatch match = hashPattern.match(line);
        if (!match.hasMatch())
            continue;

        const TorrentID torrentID = TorrentID::fromString(match.captured(1));
        // Searching from start leaves settled entries out, so an id listed twice keeps its first
        // position. An id with no record on disk is not found and is passed over.
        const qsizetype pos = m_registeredTorrents.indexOf(torrentID, start);
        if (pos != -1)
        {
            std::swap(m_registeredTorrents[start], m_registeredTorrents[pos]);
            ++start;
        }
    }
}

// Builds a record from the bytes of its two files. The program's own "fWh-" keys are read first,
// then the engine's fields, then the separate metadata, which may supply the torrent info. The
// last check decides whether what was gathered is enough to identify a torrent. Missing keys fall
// back to defaults, so they do not make a record invalid by themselves.
BitTorrent::ResumeDataReadResult BitTorrent::BencodeResumeDataStorage::parseResumeData(const QByteArray &data, const QByteArray &metadata, QString *damage) const
{
    const auto *dataBegin = data.constData();
    lt::error_code ec;
    // The decoded nodes point into data instead of copying it, so data must stay alive and
    // unchanged while root is in use. The two limits bound how deep and how large an input the
    // decoder accepts.
    const lt::bdecode_node root = lt::bdecode({dataBegin, static_cast<std::ptrdiff_t>(data.size())}
        , ec, nullptr, BDECODE_DEPTH_LIMIT, BDECODE_TOKEN_LIMIT);
    if (ec)
        return nonstd::make_unexpected(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Cannot parse resume data: %1").arg(QString::fromStdString(ec.message())));
    // The lookups below are valid on a dictionary only, and well-formed bencoding may just as well
    // be a list, a number or a string.
    if (root.type() != lt::bdecode_node::dict_t)
        return nonstd::make_unexpected(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Cannot parse resume data: invalid format"));

    StoredTorrentParams torrentParams;
    torrentParams.category = fromLTString(root.dict_find_string_value("fWh-category"));
    torrentParams.name = fromLTString(root.dict_find_string_value("fWh-name"));
    torrentParams.hasSeedStatus = root.dict_find_int_value("fWh-seedStatus");
    torrentParams.firstLastPiecePriority = root.dict_find_int_value("fWh-firstLastPiecePriority");
    // A file without this key gets the global limit, not zero.
    torrentParams.seedingTimeLimit = static_cast<int>(root.dict_find_int_value("fWh-seedingTimeLimit", Torrent::UseGlobalSeedingTime));

    torrentParams.savePath = fromStoredPath(Path(fromLTString(root.dict_find_string_value("fWh-savePath"))));
    // No save path is how a record says that automatic management is on; the download path then
    // has no meaning and is not read.
    torrentParams.useAutoTMM = torrentParams.savePath.isEmpty();
    if (!torrentParams.useAutoTMM)
        torrentParams.downloadPath = fromStoredPath(Path(fromLTString(root.dict_find_string_value("fWh-downloadPath"))));

    // Older files only tell whether the content had a root folder.
    const lt::bdecode_node contentLayoutNode = root.dict_find("fWh-contentLayout");
    if (contentLayoutNode.type() == lt::bdecode_node::string_t)
    {
        torrentParams.contentLayout = enumFromName<TorrentContentLayout>(fromLTString(contentLayoutNode.string_value()));
    }
    else
    {
        // A file with neither key reads as 0 here and so gets NoSubfolder.
        const bool hasRootFolder = root.dict_find_int_value("fWh-hasRootFolder");
        torrentParams.contentLayout = hasRootFolder ? TorrentContentLayout::Original : TorrentContentLayout::NoSubfolder;
    }

    torrentParams.stopCondition = enumFromName<Torrent::StopCondition>(fromLTString(root.dict_find_string_value("fWh-stopCondition")));

    // Older files hold the ratio as decimal text.
    const lt::bdecode_node ratioLimitNode = root.dict_find("fWh-ratioLimit");
    // Text such as "1.5" is converted directly. An empty string goes to the other branch, where
    // the lookup finds no integer and returns its default, so it means the global ratio, as a
    // missing key does.
    if ((ratioLimitNode.type() == lt::bdecode_node::string_t) && !ratioLimitNode.string_value().empty())
        torrentParams.ratioLimit = fromLTString(ratioLimitNode.string_value()).toDouble();
    else
        torrentParams.ratioLimit = ratioFromStored(root.dict_find_int_value("fWh-ratioLimit", ratioToStored(Torrent::UseGlobalRatio)));

    const lt::bdecode_node tagsNode = root.dict_find("fWh-tags");
    if (tagsNode.type() == lt::bdecode_node::list_t)
    {
        for (int i = 0; i < tagsNode.list_size(); ++i)
        {
            const lt::bdecode_node tagNode = tagsNode.list_at(i);
            // Entries of another type are skipped, and the remaining tags are kept.
            if (tagNode.type() == lt::bdecode_node::string_t)
                torrentParams.tags.insert(fromLTString(tagNode.string_value()));
        }
    }

    lt::add_torrent_params &p = torrentParams.ltAddTorrentParams;
    // Judged by the checks below, not by the engine's error.
    lt::error_code resumeError;
    // Replaces the whole of p, which refers to the params inside torrentParams. Anything to be set
    // in p, such as p.ti from the metadata file, must therefore come later.
    p = lt::read_resume_data(root, resumeError);

    QString metadataDamage;
    // Empty metadata means there was no .torrent file or it held nothing; the caller's damage text
    // is then left as it was.
    if (!metadata.isEmpty())
    {
        const auto *metadataBegin = metadata.constData();
        lt::error_code metadataError;
        const lt::bdecode_node torentInfoRoot = lt::bdecode({metadataBegin, static_cast<std::ptrdiff_t>(metadata.size())}
            , metadataError, nullptr, BDECODE_DEPTH_LIMIT, BDECODE_TOKEN_LIMIT);
        if (metadataError)
        {
            metadataDamage = QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Cannot parse torrent info: %1").arg(QString::fromStdString(metadataError.message()));
        }
        else if (torentInfoRoot.type() != lt::bdecode_node::dict_t)
        {
            metadataDamage = QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Cannot parse torrent info: invalid format");
        }
        else
        {
            auto torrentInfo = std::make_shared<lt::torrent_info>(torentInfoRoot, metadataError);
            // The engine can refuse metadata without an error code (a nameless
            // entry in a v2 file tree); an engine given that object fails later.
            if (!metadataError && !torrentInfo->is_valid())
                metadataError = lt::errors::torrent_file_parse_failed;
            // Damaged metadata does not end the read. The message is kept, p.ti stays as the
            // resume data left it, and the final check decides whether the record can do without.
            if (metadataError)
                metadataDamage = QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Cannot parse torrent info: %1").arg(QString::fromStdString(metadataError.message()));
            else
                p.ti = std::move(torrentInfo);
        }
        // Also written when the metadata was good, which clears the caller's text.
        if (damage)
            *damage = metadataDamage;
    }

    const bool paused = static_cast<bool>(p.flags & lt::torrent_flags::paused);
    const bool autoManaged = static_cast<bool>(p.flags & lt::torrent_flags::auto_managed);
    // The engine's two flags become two settings. Paused alone means stopped; paused and
    // auto-managed together means not stopped, merely held by the engine's queue. With neither
    // flag the torrent runs in Forced mode, and in the other three cases the mode is AutoManaged.
    torrentParams.stopped = paused && !autoManaged;
    torrentParams.operatingMode = (paused || autoManaged) ? TorrentOperatingMode::AutoManaged : TorrentOperatingMode::Forced;

    finishReading(torrentParams);

    const bool hasMetadata = (p.ti && p.ti->is_valid());
    // One of the two is enough to tell which torrent this is. A record with broken metadata and an
    // "info-hash" key therefore loads, while one without the key fails, with the metadata's own
    // error where there is one, since that says more than the general message.
    if (!hasMetadata && !root.dict_find("info-hash"))
    {
        if (!metadataDamage.isEmpty())
            return nonstd::make_unexpected(metadataDamage);
        return nonstd::make_unexpected(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Resume data is invalid: neither metadata nor info-hash was found"));
    }

    return torrentParams;
}

void BitTorrent::BencodeResumeDataStorage::store(const TorrentID &id, const StoredTorrentParams &resumeData) const
{
    // The call returns before the write is done, so the id and the data are captured by value. A
    // failure is not reported to the caller. Because posted calls keep their order, a remove
    // posted after a store leaves no new files behind.
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, id, resumeData]
    {
        worker->store(id, resumeData);
    });
}

void BitTorrent::BencodeResumeDataStorage::remove(const TorrentID &id) const
{
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, id]
    {
        worker->remove(id);
    });
}

void BitTorrent::BencodeResumeDataStorage::saveQueue(const QList<TorrentID> &queue) const
{
    // The order is copied as it stands now; later changes to the caller's list do not reach the
    // file.
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, queue]
    {
        worker->saveQueue(queue);
    });
}

// Queues the callback behind the writes posted so far. It runs on the I/O thread, where
// m_failedWrites may be touched, so a callback that works on another thread's objects must pass
// the result over itself. The flag is false while a failed write is still outstanding.
void BitTorrent::BencodeResumeDataStorage::afterQueuedWrites(std::function<void (bool allWritten)> callback) const
{
    QMetaObject::invokeMethod(m_asyncWorker, [worker = m_asyncWorker, callback = std::move(callback)]
    {
        callback(worker->allWritten());
    });
}

// Writes the metadata first and the resume file second. The .fastresume file is what registers a
// torrent at the next start, so a stop between the two writes leaves at worst a .torrent file that
// the scan ignores, not a new record lacking its metadata.
void BitTorrent::BencodeResumeDataStorage::Worker::store(const TorrentID &id, const StoredTorrentParams &resumeData) const
{
    const lt::add_torrent_params params = prepareEngineParams(resumeData);
    lt::entry data = lt::write_resume_data(params);

    const QString idString = id.toString();

    // A record without metadata leaves the stored metadata alone.
    if (params.ti && params.ti->is_valid())
    {
        const lt::entry metadata = takeMetadata(data);
        const Path torrentFilepath = m_resumeDataDir / Path(METADATA_FILE_PATTERN.arg(idString));
        const auto result = Utils::FileSystem::writeWholeFile(torrentFilepath, metadata);
        if (!result)
        {
            // The full record is handed over, so a retry repeats both writes. The return value
            // decides whether this failure is logged.
            if (m_failedWrites->storeFailed(id, resumeData))
            {
                logMessage(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Couldn't save torrent metadata to '%1'. Error: %2.")
                    .arg(torrentFilepath.toString(), result.error()), Log::CRITICAL);
            }
            // The resume file is left untouched, so it does not get ahead of metadata that could
            // not be saved.
            return;
        }
    }

    // Bencoding has no fractions, so the ratio is saved in the integer form that ratioFromStored
    // turns back.
    data["fWh-ratioLimit"] = ratioToStored(resumeData.ratioLimit);
    data["fWh-seedingTimeLimit"] = resumeData.seedingTimeLimit;
    data["fWh-category"] = toLTString(resumeData.category);

    lt::entry::list_type tags;
    tags.reserve(static_cast<std::size_t>(resumeData.tags.count()));
    for (const QString &tag : resumeData.tags)
        tags.emplace_back(toLTString(tag));
    data["fWh-tags"] = std::move(tags);

    data["fWh-name"] = toLTString(resumeData.name);
    // Bencoding has no booleans either; 1 and 0 are read back as true and false.
    data["fWh-seedStatus"] = resumeData.hasSeedStatus ? 1 : 0;
    data["fWh-contentLayout"] = toLTString(enumToName(resumeData.contentLayout));
    data["fWh-firstLastPiecePriority"] = resumeData.firstLastPiecePriority ? 1 : 0;
    data["fWh-stopCondition"] = toLTString(enumToName(resumeData.stopCondition));

    // With automatic management both paths are left out, and parseResumeData takes the missing
    // "fWh-savePath" as the sign of it.
    if (!resumeData.useAutoTMM)
    {
        data["fWh-savePath"] = toLTString(toStoredPath(resumeData.savePath).data());
        data["fWh-downloadPath"] = toLTString(toStoredPath(resumeData.downloadPath).data());
    }

    const Path resumeFilepath = m_resumeDataDir / Path(RESUME_FILE_PATTERN.arg(idString));
    const auto result = Utils::FileSystem::writeWholeFile(resumeFilepath, data);
    if (!result)
    {
        if (m_failedWrites->storeFailed(id, resumeData))
        {
            logMessage(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Couldn't save torrent resume data to '%1'. Error: %2.")
                .arg(resumeFilepath.toString(), result.error()), Log::CRITICAL);
        }
        return;
    }
    // Reached only when each file that had to be written was written, so an older failure of this
    // torrent no longer needs a retry.
    m_failedWrites->stored(id);
}

void BitTorrent::BencodeResumeDataStorage::Worker::remove(const TorrentID &id) const
{
    const QString idString = id.toString();
    // The resume file goes first, as it is the one that registers the torrent: if the program
    // stops in between, the leftover .torrent file does not bring the torrent back.
    Utils::FileSystem::deleteFile(m_resumeDataDir / Path(RESUME_FILE_PATTERN.arg(idString)));
    Utils::FileSystem::deleteFile(m_resumeDataDir / Path(METADATA_FILE_PATTERN.arg(idString)));
    // a record that failed to be written must not come back later
    m_failedWrites->removed(id);
}

void BitTorrent::BencodeResumeDataStorage::Worker::saveQueue(const QList<TorrentID> &queue) const
{
    QByteArray data;
    // Two hex digits per byte and a newline: for a 20-byte id that is 41 bytes a line, or 123 for
    // three torrents.
    data.reserve(((BitTorrent::TorrentID::length * 2) + 1) * queue.size());
    for (const TorrentID &torrentID : queue)
        data += (torrentID.toString().toLatin1() + '\n');

    const Path filepath = m_resumeDataDir / Path(QUEUE_FILENAME);
    const auto result = Utils::FileSystem::writeWholeFile(filepath, data);
    if (!result)
    {
        // The complete order is handed over, since the file is always replaced as a whole and a
        // retry needs every line again.
        if (m_failedWrites->queueFailed(queue))
        {
            logMessage(QCoreApplication::translate("BitTorrent::BencodeResumeDataStorage", "Couldn't save data to '%1'. Error: %2")
                .arg(filepath.toString(), result.error()), Log::CRITICAL);
        }
        return;
    }
    m_failedWrites->queueSaved();
}

// Sends failed writes through the same methods as new ones, so a write that fails again is
// recorded again and one that succeeds is struck off. Those methods call back into m_failedWrites
// during the loop, so writes must not change along with it.
void BitTorrent::BencodeResumeDataStorage::Worker::retry(const FailedResumeWrites::Writes &writes) const
{
    for (auto it = writes.records.cbegin(); it != writes.records.cend(); ++it)
        store(it.key(), it.value());
    // The flag is tested and not the list, because an empty queue is also a valid order to save.
    if (writes.hasQueue)
        saveQueue(writes.queue);
}

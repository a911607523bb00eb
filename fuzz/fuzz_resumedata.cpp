// Resume data: the "<id>.fastresume" and "<id>.torrent" files of the folder
// store, read back at start-up (and possibly left damaged by a crash).
//
// Input: the resume file, optionally followed by METADATA_MARK and the
// metadata file.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <libtorrent/torrent_info.hpp>

#include "resumestore/bencoderesumedatastorage.h"
#include "torrent/torrentid.h"

#include "fuzzsupport.h"

namespace
{
    const QByteArray METADATA_MARK = QByteArrayLiteral("\n#metadata#\n");
    const QString ID_TEXT = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

    struct Store
    {
        Store()
            : storage {Path(folder.path())}
        {
        }

        QTemporaryDir folder;
        BitTorrent::BencodeResumeDataStorage storage;
    };

    Store *store = nullptr;

    void writeFile(const QString &name, const QByteArray &data)
    {
        QFile file {store->folder.filePath(name)};
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(data) == data.size());
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    FuzzSupport::startApplication("fuzz_resumedata");
    static Store theStore;
    store = &theStore;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const qsizetype mark = input.indexOf(METADATA_MARK);

    writeFile(ID_TEXT + u".fastresume", ((mark < 0) ? input : input.left(mark)));
    if (mark >= 0)
        writeFile(ID_TEXT + u".torrent", input.mid(mark + METADATA_MARK.size()));
    else
        QFile::remove(store->folder.filePath(ID_TEXT + u".torrent"));

    const BitTorrent::ResumeDataReadResult result = store->storage.load(BitTorrent::TorrentID::fromString(ID_TEXT));
    if (!result)
    {
        FUZZ_CHECK(!result.error().isEmpty());
        return 0;
    }

    // Accepted metadata must be usable by the engine.
    const lt::add_torrent_params &params = result.value().ltAddTorrentParams;
    FUZZ_CHECK(!params.ti || params.ti->is_valid());
    return 0;
}

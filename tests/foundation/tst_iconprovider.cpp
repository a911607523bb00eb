/*
 * Checks icon path lookup against a resource file built while the test runs. The set-up finds Qt's
 * resource compiler, writes a one-icon set into a temporary folder, compiles and registers it,
 * then creates the shared provider that the icon tests query. The clean-up destroys the provider
 * and unregisters the file. Without the compiler the set-up skips and the tests do not run.
 */
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/applicationcomponent.h"
#include "foundation/global.h"
#include "foundation/iconprovider.h"

namespace
{
    QString rccProgram()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // The first folder that holds the program wins. Newer Qt 6 installs keep rcc among the
        // library executables, older ones among the binaries, so both are searched.
        const QStringList folders {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)
            , QLibraryInfo::path(QLibraryInfo::BinariesPath)};
#else
        const QStringList folders {QLibraryInfo::location(QLibraryInfo::BinariesPath)
            , QLibraryInfo::location(QLibraryInfo::LibraryExecutablesPath)};
#endif
        for (const QString &folder : folders)
        {
            const QString rcc = folder + u"/rcc";
            if (QFile::exists(rcc))
                return rcc;
        }
        return {};
    }

    // True only if the file opens and takes the whole content; the file is closed when the local
    // object goes out of scope.
    bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile file {path};
        return file.open(QIODevice::WriteOnly) && (file.write(content) == content.size());
    }
}

class TestIconProvider final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // An embedded icon set with one scalable icon, as the program's resources hold them.
        const QString rcc = rccProgram();
        if (rcc.isEmpty())
            QSKIP("the resource compiler of this Qt is not installed");

        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath(u"icons"_qs));
        QVERIFY(writeFile(m_dir.filePath(u"icons/torrent-start.svg"_qs), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
        QVERIFY(writeFile(m_dir.filePath(u"icons.qrc"_qs)
            , "<RCC><qresource prefix=\"/\"><file>icons/torrent-start.svg</file></qresource></RCC>"));

        QProcess process;
        // The names passed to rcc and those inside the .qrc file are relative, so they resolve
        // only from this folder.
        process.setWorkingDirectory(m_dir.path());
        process.start(rcc, {u"-binary"_qs, u"icons.qrc"_qs, u"-o"_qs, u"icons.rcc"_qs});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // With the prefix "/" the icon becomes :/icons/torrent-start.svg, the path prefersSvg()
        // expects.
        QVERIFY(QResource::registerResource(m_dir.filePath(u"icons.rcc"_qs)));

        IconProvider::createInstance();
    }

    void cleanupTestCase()
    {
        IconProvider::destroyInstance();
        QVERIFY(!IconProvider::instance());
        // the toolkit frees a registered file's data only when it is unregistered
        if (m_dir.isValid())
            QResource::unregisterResource(m_dir.filePath(u"icons.rcc"_qs));
    }

    void singleInstance()
    {
        IconProvider *const provider = IconProvider::instance();
        QVERIFY(provider);
        // A second create must keep the existing object, or pointers already handed out would go
        // stale.
        IconProvider::createInstance();
        QCOMPARE(IconProvider::instance(), provider);
    }

    void prefersSvg()
    {
        const Path path = IconProvider::instance()->iconPath(u"torrent-start"_qs);
        QCOMPARE(path.data(), u":/icons/torrent-start.svg"_qs);
        QVERIFY(QFile::exists(path.data()));
    }

    void fallsBackToPngUnchecked()
    {
        const Path path = IconProvider::instance()->iconPath(u"no-such-icon"_qs);
        QCOMPARE(path.data(), u":/icons/no-such-icon.png"_qs);
        // The returned .png path names nothing, so a caller cannot take a path as proof that the
        // icon exists.
        QVERIFY(!QFile::exists(path.data()));
    }

    void applicationComponentKeepsPointer()
    {
        int dummy = 0;
        // Only the address matters here: it is stored and compared, and no member is called
        // through it.
        auto *app = reinterpret_cast<IApplication *>(&dummy);
        const ApplicationComponent component {app};
        QCOMPARE(component.app(), app);
        QCOMPARE(ApplicationComponent(nullptr).app(), nullptr);
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestIconProvider)
#include "tst_iconprovider.moc"

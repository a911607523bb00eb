/*
 * Checks where a profile puts its folders and settings file, and how it converts paths for
 * storage, for the default, custom and portable cases. Tests in this process hold the global
 * profile through ProfileGuard, so it is gone before the next one creates its own. Cases that need
 * other environment variables, or that abort, run the same program as a child, which prints its
 * folders for the parent to parse. main() points HOME at a temporary folder before the application
 * object exists, and the expected default paths are built from that folder.
 */
#include <cstdio>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/profile.h"
#include "support/fcorechild.h"

namespace
{
    // Child: creates the profile and prints its folders, one "kind=path" a line.
    int printProfile(const QString &root, const QString &configurationName)
    {
        // A failed folder creation aborts; no core file for that.
        const rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);

        // Folders are created in here, and a failure aborts the process, so nothing has been
        // printed at that point. uncreatableFolderIsFatal() relies on the empty output.
        Profile::createInstance(Path(root), configurationName, false);
        const Profile *profile = Profile::instance();
        // All five values go into one arg() call, which replaces the markers in a single pass.
        // With chained calls, a path that contains "%2" would be changed by the next one.
        const QString text = u"cache=%1\nconfig=%2\ndata=%3\ndownloads=%4\nsettings=%5\n"_qs
            .arg(profile->folderPath(ProfileFolder::Cache).data(), profile->folderPath(ProfileFolder::Config).data()
                , profile->folderPath(ProfileFolder::Data).data(), profile->folderPath(ProfileFolder::Downloads).data()
                , profile->openSettings(u"Fernwhistle"_qs)->fileName());
        std::fputs(text.toUtf8().constData(), stdout);
        Profile::destroyInstance();
        return 0;
    }

    QHash<QString, QString> parseLines(const QByteArray &out)
    {
        QHash<QString, QString> result;
        for (const QString &line : QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts))
        {
            // Splits at the first equals sign only, so a path may contain more of them:
            // "data=/a=b" gives the key "data" and the value "/a=b".
            const qsizetype eq = line.indexOf(u'=');
            result.insert(line.left(eq), line.mid(eq + 1));
        }
        return result;
    }

    // A failed QCOMPARE or QVERIFY returns from the test at once. The destructor still runs then,
    // so the profile does not leak into the next test.
    struct ProfileGuard
    {
        ProfileGuard(const Path &root, const QString &configurationName, const bool relative)
        {
            Profile::createInstance(root, configurationName, relative);
        }
        ~ProfileGuard()
        {
            Profile::destroyInstance();
        }
    };
}

class TestProfile final : public QObject
{
    Q_OBJECT

public:
    explicit TestProfile(const QString &home) : m_home {home} {}

private slots:
    void defaultProfile_data();
    void defaultProfile();
    void defaultProfileFollowsXdg();
    void legacyDataFolder();
    void customProfile();
    void relativeStorage_data();
    void relativeStorage();
    void noConversion();
    void unknownFolderKind();
    void uncreatableFolderIsFatal();

private:
    // The temporary home that main() has put into HOME; the expected default paths start from it.
    QString m_home;
};

void TestProfile::defaultProfile_data()
{
    QTest::addColumn<QString>("configurationName");
    QTest::addColumn<QString>("suffix");

    // A configuration name is appended with an underscore, giving Fernwhistle_alt, while an empty
    // name adds nothing, not even the underscore.
    QTest::newRow("plain") << QString() << QString();
    QTest::newRow("alt") << u"alt"_qs << u"_alt"_qs;
}

void TestProfile::defaultProfile()
{
    QFETCH(QString, configurationName);
    QFETCH(QString, suffix);

    // An empty root selects the default profile, which spreads its folders over the home directory
    // and does not keep them under one base.
    const ProfileGuard guard {Path(), configurationName, false};
    const Profile *profile = Profile::instance();
    const Path home {m_home};

    const Path config = home / Path(u".config/Fernwhistle"_qs + suffix);
    const Path data = home / Path(u".local/share/Fernwhistle"_qs + suffix);
    const Path cache = home / Path(u".cache/Fernwhistle"_qs + suffix);
    const Path downloads = home / Path(u"Downloads"_qs);
    QCOMPARE(profile->folderPath(ProfileFolder::Config), config);
    QCOMPARE(profile->folderPath(ProfileFolder::Data), data);
    QCOMPARE(profile->folderPath(ProfileFolder::Cache), cache);
    QCOMPARE(profile->folderPath(ProfileFolder::Downloads), downloads);
    // The free function has to give the same answer as the method, since it works on the current
    // profile.
    QCOMPARE(profileFolderPath(ProfileFolder::Config), config);

    // Created at start: cache, config and data, not the downloads folder.
    QVERIFY(QFileInfo(config.data()).isDir());
    QVERIFY(QFileInfo(data.data()).isDir());
    QVERIFY(QFileInfo(cache.data()).isDir());
    QVERIFY(!downloads.exists());

    const auto settings = profile->openSettings(u"Fernwhistle"_qs);
    QCOMPARE(Path(settings->fileName()), config / Path(u"Fernwhistle.conf"_qs));
}

void TestProfile::defaultProfileFollowsXdg()
{
    QTemporaryDir xdg;
    QVERIFY(xdg.isValid());
    // The variables are changed in a copy meant for the child. This process keeps them unset,
    // which the other default profile tests need.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_qs, xdg.filePath(u"conf"_qs));
    env.insert(u"XDG_DATA_HOME"_qs, xdg.filePath(u"share"_qs));
    env.insert(u"XDG_CACHE_HOME"_qs, xdg.filePath(u"cache"_qs));

    const FcoreTest::ChildResult result = FcoreTest::runSelf({u"--profile-print"_qs, QString(), u"alt"_qs}, env);
    QVERIFY2(result.finished && (result.exitCode == 0), result.err.constData());
    const QHash<QString, QString> folders = parseLines(result.out);
    QCOMPARE(folders[u"config"_qs], xdg.filePath(u"conf/Fernwhistle_alt"_qs));
    QCOMPARE(folders[u"data"_qs], xdg.filePath(u"share/Fernwhistle_alt"_qs));
    QCOMPARE(folders[u"cache"_qs], xdg.filePath(u"cache/Fernwhistle_alt"_qs));
    QCOMPARE(folders[u"settings"_qs], xdg.filePath(u"conf/Fernwhistle_alt/Fernwhistle.conf"_qs));
    // The three folders did not exist below the temporary directory, so the child must have
    // created them along with their parents.
    QVERIFY(QFileInfo(xdg.filePath(u"share/Fernwhistle_alt"_qs)).isDir());
}

void TestProfile::legacyDataFolder()
{
    const QString legacy = m_home + u"/.local/share/data/Fernwhistle_legacy"_qs;
    const QString current = m_home + u"/.local/share/Fernwhistle_legacy"_qs;
    // Must exist before the profile is created: its presence is what makes the profile choose the
    // old location over the current one. The configuration name "legacy" is not used elsewhere, so
    // the other tests do not meet this folder.
    QVERIFY(QDir().mkpath(legacy));

    const QByteArray warning = "The legacy data directory '" + QFile::encodeName(legacy)
        + "' is used. It is recommended to move its content to '" + QFile::encodeName(current) + "'";
    // Each call covers one message and has to come before the code that prints it. If the warning
    // does not appear, QtTest fails the test, so these lines are checks as well. This first one
    // belongs to the profile's creation.
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    const ProfileGuard guard {Path(), u"legacy"_qs, false};

    // The warning comes again on every request.
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    QCOMPARE(profileFolderPath(ProfileFolder::Data), Path(legacy));
    QTest::ignoreMessage(QtWarningMsg, warning.constData());
    QCOMPARE(profileFolderPath(ProfileFolder::Data), Path(legacy));
    // Using the old folder must not create the new one beside it.
    QVERIFY(!QFileInfo::exists(current));
}

void TestProfile::customProfile()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The folder "p" does not exist yet, so creating the profile has to make the root itself too.
    const Path root {tmp.filePath(u"p"_qs)};
    const ProfileGuard guard {root, u"alt"_qs, false};

    const Path base = root / Path(u"Fernwhistle_alt"_qs);
    QCOMPARE(profileFolderPath(ProfileFolder::Config), base / Path(u"config"_qs));
    QCOMPARE(profileFolderPath(ProfileFolder::Data), base / Path(u"data"_qs));
    QCOMPARE(profileFolderPath(ProfileFolder::Cache), base / Path(u"cache"_qs));
    QCOMPARE(profileFolderPath(ProfileFolder::Downloads), base / Path(u"downloads"_qs));
    QVERIFY(QFileInfo((base / Path(u"config"_qs)).data()).isDir());
    QVERIFY(!(base / Path(u"downloads"_qs)).exists());

    const auto settings = Profile::instance()->openSettings(u"Fernwhistle"_qs);
    QCOMPARE(settings->format(), QSettings::IniFormat);
    QCOMPARE(Path(settings->fileName()), base / Path(u"config/Fernwhistle.conf"_qs));
}

void TestProfile::relativeStorage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stored");

    QTemporaryDir probe;
    // Counts the steps from the base up to the file system root. A temporary path such as "/tmp/x"
    // has two slashes and so two levels; "p" and "Fernwhistle" add two more, so "/data/x" is
    // stored as "../../../../data/x". The folder made later by the test lies at the same depth as
    // this probe.
    const qsizetype depth = Path(probe.path()).data().count(u'/') + 2;  // root/p/Fernwhistle
    QString up;
    for (qsizetype i = 0; i < depth; ++i)
        up += u"../"_qs;

    // %BASE% stands for the profile's base folder, which is not known until the test creates its
    // own temporary directory.
    QTest::newRow("inside") << u"%BASE%/downloads/x"_qs << u"downloads/x"_qs;
    QTest::newRow("base itself") << u"%BASE%"_qs << u"."_qs;
    QTest::newRow("outside") << u"/data/x"_qs << (up + u"data/x"_qs);
    QTest::newRow("empty") << QString() << QString();
}

void TestProfile::relativeStorage()
{
    QFETCH(QString, path);
    QFETCH(QString, stored);

    // A portable profile: custom root and paths stored relative to it.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const Path base = Path(tmp.filePath(u"p"_qs)) / Path(u"Fernwhistle"_qs);
    const ProfileGuard guard {Path(tmp.filePath(u"p"_qs)), QString(), true};
    const Profile *profile = Profile::instance();

    const Path original {QString(path).replace(u"%BASE%"_qs, base.data())};
    // Checks both directions: the path must shorten to the stored text, and that text must lead
    // back to the same path. An empty path stays empty and does not turn into ".", which is the
    // stored form of the base itself.
    QCOMPARE(profile->toStoredPath(original).data(), stored);
    QCOMPARE(profile->fromStoredPath(Path(stored)), original);

    // Absolute stored paths (written before relative storage was chosen) stay.
    QCOMPARE(profile->fromStoredPath(Path(u"/srv/x"_qs)), Path(u"/srv/x"_qs));
}

void TestProfile::noConversion()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const ProfileGuard guard {Path(tmp.path()), QString(), false};
    // Without relative storage both conversions hand the path back as it is, and that includes
    // relative and empty ones.
    for (const QString &text : {u"/data/x"_qs, u"rel/x"_qs, QString()})
    {
        QCOMPARE(Profile::instance()->toStoredPath(Path(text)), Path(text));
        QCOMPARE(Profile::instance()->fromStoredPath(Path(text)), Path(text));
    }
}

void TestProfile::unknownFolderKind()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const ProfileGuard guard {Path(tmp.path()), QString(), false};
    // The number 7 matches no folder kind, and the answer has to be an empty path.
    QVERIFY(profileFolderPath(static_cast<ProfileFolder>(7)).isEmpty());
}

void TestProfile::uncreatableFolderIsFatal()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString file = tmp.filePath(u"plainfile"_qs);
    QFile f {file};
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    // A root below a plain file can never hold folders, not even for root.
    const FcoreTest::ChildResult result = FcoreTest::runSelf({u"--profile-print"_qs, file, QString()});
    // An abort can show up as a child that did not finish normally or as a nonzero exit code, so
    // either is accepted.
    QVERIFY(!result.finished || (result.exitCode != 0));
    QVERIFY(result.out.isEmpty());
    // The cache folder is named because it is the first one the profile tries to create. A new
    // creation order would change this text.
    const QByteArray expected = "Could not create required directory '" + QFile::encodeName(file) + "/Fernwhistle/cache'";
    QVERIFY2(result.err.contains(expected), result.err.constData());
}

int main(int argc, char *argv[])
{
    // Never the real user's folders: a fresh home with XDG variables unset.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    // Collected by hand because the mode must be known before the application object exists, and
    // QCoreApplication::arguments() needs that object.
    const QStringList childArgs = [&]
    {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list.append(QString::fromLocal8Bit(argv[i]));
        return list;
    }();
    const bool child = (!childArgs.isEmpty() && (childArgs.first() == u"--profile-print"));
    // A child keeps the environment its parent gave it. Clearing the XDG variables here would undo
    // what defaultProfileFollowsXdg() passes in.
    if (!child)
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"})
            qunsetenv(name);
    }

    QCoreApplication app {argc, argv};
    QCoreApplication::setApplicationName(u"Fernwhistle"_qs);
    // value() returns an empty string for an argument that was not given, so a missing root means
    // the default profile and a missing name means no suffix.
    if (child)
        return printProfile(childArgs.value(1), childArgs.value(2));

    TestProfile test {home.path()};
    return QTest::qExec(&test, argc, argv);
}

#include "tst_profile.moc"

#pragma once

#include <QString>
#include <QStringList>

// Framework folders and fixture plug-ins for the search tests.
namespace SearchFixtures
{
    // The six embedded framework scripts and the two empty "__init__.py"
    // in folder, with an "engines" folder below it.
    bool writeFramework(const QString &folder);
    // A fixture plug-in's script with its class renamed to asName.
    QByteArray renamedPlugin(const QString &sourceFolder, const QString &fixture, const QString &asName);
    // Copies a fixture plug-in script into an engines folder, under its own
    // name or asName.
    bool addPlugin(const QString &sourceFolder, const QString &enginesFolder, const QString &fixture
        , const QString &asName = {});
    bool writeFile(const QString &path, const QByteArray &data);
    QByteArray readFile(const QString &path);
    // Relative path and content of every file below folder, sorted.
    QStringList folderSnapshot(const QString &folder);
    // Live processes of a process group, from every /proc/<pid>/stat.
    int runningInGroup(qint64 group);
}

// Categories: the table, its file "categories.json", subcategories and the
// locations each category resolves to.

#include "sessionimpl.h"

#include <utility>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimer>
#include <QVariantMap>

#include "foundation/fs.h"
#include "foundation/global.h"
#include "foundation/io.h"
#include "foundation/logger.h"
#include "foundation/profile.h"
#include "foundation/settingsstorage.h"

using namespace BitTorrent;

namespace
{
    const QString CATEGORIES_FILE_NAME = u"categories.json"_qs;
    const int CATEGORIES_SAVE_RETRY_INTERVAL = 5000;
    const QString LEGACY_CATEGORIES_KEY = u"BitTorrent/Session/Categories"_qs;
    // more copies than anyone keeps; only bounds the search for a free name
    const int MAX_DAMAGED_COPIES = 10000;

    Path categoriesFilePath()
    {
        return profileFolderPath(ProfileFolder::Config) / Path(CATEGORIES_FILE_NAME);
    }

    // The name itself when it can be a category; the empty name never is.
    bool isStorableCategoryName(const QString &name)
    {
        return !name.isEmpty() && Session::isValidCategoryName(name);
    }

    Path resolvedCategoryPath(const QString &categoryName, Path path, const Path &basePath)
    {
        if (path.isEmpty())
            path = Utils::FileSystem::sanitizePath(categoryName, u" "_qs);
        return path.isAbsolute() ? path : (basePath / path);
    }
}

QStringList SessionImpl::categories() const
{
    return m_categoryTable.keys();
}

CategoryOptions SessionImpl::categoryOptions(const QString &categoryName) const
{
    return m_categoryTable.value(categoryName);
}

Path SessionImpl::categorySavePath(const QString &categoryName) const
{
    const Path basePath = defaultSavePath();
    if (categoryName.isEmpty())
        return basePath;

    return resolvedCategoryPath(categoryName, m_categoryTable.value(categoryName).savePath, basePath);
}

Path SessionImpl::categoryDownloadPath(const QString &categoryName) const
{
    const CategoryOptions options = m_categoryTable.value(categoryName);
    const CategoryOptions::DownloadPathSetting setting = options.downloadPath.value_or(
            CategoryOptions::DownloadPathSetting {isTempPathEnabled(), tempPath()});
    if (!setting.enabled)
        return {};

    const Path basePath = tempPath();
    if (categoryName.isEmpty())
        return basePath;

    return resolvedCategoryPath(categoryName, setting.path, basePath);
}

bool SessionImpl::addCategory(const QString &name, const CategoryOptions &options)
{
    if (!isStorableCategoryName(name) || m_categoryTable.contains(name))
        return false;

    if (isSubcategoriesEnabled())
    {
        const QStringList parents = categoryAndParents(name);
        for (qsizetype i = 0; i < (parents.size() - 1); ++i)
        {
            const QString &parent = parents.at(i);
            if (m_categoryTable.contains(parent))
                continue;

            m_categoryTable.insert(parent, {});
            emit categoryAdded(parent);
        }
    }

    m_categoryTable.insert(name, options);
    saveCategories();
    emit categoryAdded(name);
    return true;
}

bool SessionImpl::editCategory(const QString &name, const CategoryOptions &options)
{
    const auto it = m_categoryTable.find(name);
    if ((it == m_categoryTable.end()) || (it.value() == options))
        return false;

    it.value() = options;
    saveCategories();

    // switched after the change, so that the manual paths are the new ones
    const bool disableAutoTMM = isDisableAutoTMMWhenCategorySavePathChanged();
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
    {
        if (torrent->category() != name)
            continue;

        if (disableAutoTMM)
            torrent->setAutoTMMEnabled(false);
        else
            torrent->handleManagedPathsChanged();
    }

    return true;
}

bool SessionImpl::removeCategory(const QString &name)
{
    for (TorrentImpl *const torrent : std::as_const(m_torrentTable))
    {
        if (torrent->isInCategory(name))
            torrent->setCategory(u""_qs);
    }

    bool removed = false;
    if (isSubcategoriesEnabled())
    {
        const QString prefix = name + u'/';
        QStringList subcategories;
        for (auto it = m_categoryTable.cbegin(); it != m_categoryTable.cend(); ++it)
        {
            if (it.key().startsWith(prefix))
                subcategories.append(it.key());
        }

        for (const QString &subcategory : std::as_const(subcategories))
        {
            emit categoryRemoved(subcategory);
            m_categoryTable.remove(subcategory);
            removed = true;
        }
    }

    if (m_categoryTable.remove(name) > 0)
        removed = true;

    if (!removed)
        return false;

    saveCategories();
    emit categoryRemoved(name);
    return true;
}

bool SessionImpl::isSubcategoriesEnabled() const
{
    return m_isSubcategoriesEnabled;
}

void SessionImpl::setSubcategoriesEnabled(const bool value)
{
    if (isSubcategoriesEnabled() == value)
        return;

    if (value)
    {
        m_categoryTable = withParentCategories(m_categoryTable);
        saveCategories();
    }
    else
    {
        // the parents added only in memory go again
        loadCategories();
    }

    m_isSubcategoriesEnabled = value;
    emit subcategoriesSupportChanged();
}

QStringList SessionImpl::categoryAndParents(const QString &name)
{
    QStringList result;
    qsizetype index = 0;
    while ((index = name.indexOf(u'/', index)) >= 0)
    {
        result.append(name.left(index));
        ++index;
    }
    result.append(name);
    return result;
}

QMap<QString, CategoryOptions> SessionImpl::withParentCategories(const QMap<QString, CategoryOptions> &categories)
{
    QMap<QString, CategoryOptions> result = categories;
    for (auto it = categories.cbegin(); it != categories.cend(); ++it)
    {
        for (const QString &name : categoryAndParents(it.key()))
        {
            if (!result.contains(name))
                result.insert(name, {});
        }
    }
    return result;
}

QSet<QString> SessionImpl::categoriesUnderSavePath() const
{
    // an empty save path is relative too: the category's name below the default
    QSet<QString> result {u""_qs};
    for (auto it = m_categoryTable.cbegin(); it != m_categoryTable.cend(); ++it)
    {
        if (it.value().savePath.isRelative())
            result.insert(it.key());
    }
    return result;
}

QSet<QString> SessionImpl::categoriesUnderDownloadPath() const
{
    const CategoryOptions::DownloadPathSetting sessionSetting {isTempPathEnabled(), tempPath()};
    QSet<QString> result {u""_qs};
    for (auto it = m_categoryTable.cbegin(); it != m_categoryTable.cend(); ++it)
    {
        const CategoryOptions::DownloadPathSetting setting = it.value().downloadPath.value_or(sessionSetting);
        if (setting.enabled && setting.path.isRelative())
            result.insert(it.key());
    }
    return result;
}

void SessionImpl::saveCategories()
{
    const Path filePath = categoriesFilePath();

    // The damaged file may be replaced only once a copy of it exists; what
    // stood in the way of the copy may be gone by now.
    if (m_categoriesFileLocked)
    {
        if (filePath.exists())
            keepDamagedCategoriesFile(filePath, nullptr);
        else
            m_categoriesFileLocked = false;  // nothing left to keep
    }

    QString error;
    if (m_categoriesFileLocked)
    {
        error = tr("The damaged file could not be copied aside, so it is not replaced");
    }
    else
    {
        QJsonObject jsonObj;
        for (auto it = m_categoryTable.cbegin(); it != m_categoryTable.cend(); ++it)
            jsonObj.insert(it.key(), it.value().toJSON());

        const QByteArray data = QJsonDocument(jsonObj).toJson(QJsonDocument::Indented);
        const auto result = Utils::FileSystem::writeWholeFile(filePath, data);
        if (!result)
            error = result.error();
    }

    if (!error.isEmpty())
    {
        // a full disk fails every attempt: report it once, and write the
        // table again later even when nothing changes meanwhile
        if (!std::exchange(m_categoriesSaveFailing, true))
        {
            logMessage(tr("Failed to save Categories configuration. File: \"%1\". Error: \"%2\"")
                .arg(filePath.toString(), error), Log::WARNING);
        }
        if (!std::exchange(m_categoriesRetryScheduled, true))
        {
            QTimer::singleShot(CATEGORIES_SAVE_RETRY_INTERVAL, this, [this]
            {
                m_categoriesRetryScheduled = false;
                if (m_categoriesSaveFailing)
                    saveCategories();
            });
        }
        return;
    }

    m_categoriesSaveFailing = false;
    m_damagedCategoriesFileKept = false;
}

void SessionImpl::loadCategories()
{
    m_categoryTable.clear();

    const Path filePath = categoriesFilePath();
    if (!filePath.exists())
    {
        migrateLegacyCategories();
        m_upgradeDownloadPaths = true;
        // a failed write has been reported; the migrated table stands
        if (!filePath.exists())
            return;
    }

    QFile file {filePath.data()};
    if (!file.open(QIODevice::ReadOnly))
    {
        logMessage(tr("Failed to load Categories. File: \"%1\". Error: \"%2\"")
            .arg(filePath.toString(), file.errorString()), Log::CRITICAL);
        keepDamagedCategoriesFile(filePath, nullptr);
        return;
    }

    const QByteArray data = file.readAll();
    file.close();

    QJsonParseError jsonError;
    const QJsonDocument jsonDoc = QJsonDocument::fromJson(data, &jsonError);
    if (jsonError.error != QJsonParseError::NoError)
    {
        logMessage(tr("Failed to parse Categories configuration. File: \"%1\". Error: \"%2\"")
            .arg(filePath.toString(), jsonError.errorString()), Log::WARNING);
        keepDamagedCategoriesFile(filePath, &data);
        return;
    }

    if (!jsonDoc.isObject())
    {
        logMessage(tr("Failed to load Categories configuration. File: \"%1\". Reason: invalid data format")
            .arg(filePath.toString()), Log::WARNING);
        keepDamagedCategoriesFile(filePath, &data);
        return;
    }

    bool skipped = false;
    const QJsonObject jsonObj = jsonDoc.object();
    for (auto it = jsonObj.constBegin(); it != jsonObj.constEnd(); ++it)
    {
        const QString name = it.key();
        if (!isStorableCategoryName(name))
        {
            logMessage(tr("Skipped invalid category in the configuration file. File: \"%1\". Category: \"%2\"")
                .arg(filePath.toString(), name), Log::WARNING);
            skipped = true;
            continue;
        }

        m_categoryTable.insert(name, CategoryOptions::fromJSON(it.value().toObject()));
    }

    // the next save would drop what was skipped
    if (skipped)
        keepDamagedCategoriesFile(filePath, &data);
}

void SessionImpl::migrateLegacyCategories()
{
    const QVariantMap legacyCategories = SettingsStorage::instance()->value(LEGACY_CATEGORIES_KEY).toMap();
    for (auto it = legacyCategories.cbegin(); it != legacyCategories.cend(); ++it)
    {
        if (!isStorableCategoryName(it.key()))
        {
            logMessage(tr("Skipped invalid category in the configuration file. File: \"%1\". Category: \"%2\"")
                .arg(LEGACY_CATEGORIES_KEY, it.key()), Log::WARNING);
            continue;
        }

        CategoryOptions options;
        options.savePath = Path(it.value().toString());
        m_categoryTable.insert(it.key(), options);
    }

    saveCategories();
}

// A categories file that was not taken whole is the user's data: its bytes
// are kept beside it before anything may replace it.
void SessionImpl::keepDamagedCategoriesFile(const Path &filePath, const QByteArray *data)
{
    if (m_damagedCategoriesFileKept)
        return;

    QByteArray readData;
    if (!data)
    {
        QFile file {filePath.data()};
        if (file.open(QIODevice::ReadOnly))
        {
            readData = file.readAll();
            if (file.error() == QFileDevice::NoError)
                data = &readData;
        }
    }

    QString error = tr("The file cannot be read");
    if (data)
    {
        error = tr("No free name for a copy");
        for (int i = 0; i < MAX_DAMAGED_COPIES; ++i)
        {
            const Path copyPath = filePath + ((i == 0) ? u".bad"_qs : u".bad.%1"_qs.arg(i));
            if (copyPath.exists())
                continue;

            // never replaces a file, not even one that appeared just now
            QFile copy {copyPath.data()};
            if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            {
                if (copyPath.exists())
                    continue;
                error = copy.errorString();
                break;
            }

            const bool written = (copy.write(*data) == data->size()) && copy.flush();
            if (!written)
            {
                error = copy.errorString();
                copy.close();
                copy.remove();
                break;
            }

            copy.close();
            m_damagedCategoriesFileKept = true;
            m_categoriesFileLocked = false;
            logMessage(tr("Kept a copy of the Categories configuration that could not be loaded. File: \"%1\". Copy: \"%2\"")
                .arg(filePath.toString(), copyPath.toString()), Log::WARNING);
            return;
        }
    }

    // every save tries again; the reason is told once
    if (std::exchange(m_categoriesFileLocked, true))
        return;
    logMessage(tr("Could not keep a copy of the Categories configuration that could not be loaded;"
            " the file will not be changed. File: \"%1\". Error: \"%2\"")
        .arg(filePath.toString(), error), Log::CRITICAL);
}

#pragma once

#include <optional>

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QVariantHash>

#include "foundation/path.h"
#include "torrent/torrentcontentlayout.h"

class QJsonObject;

namespace RSS
{
    struct AutoDownloadRuleData;

    // Which articles to download and how to add their torrents. Copies share
    // one record until either is changed; matching notes its run-time state
    // in the shared record.
    class AutoDownloadRule
    {
    public:
        explicit AutoDownloadRule(const QString &name = {});
        AutoDownloadRule(const AutoDownloadRule &other);
        AutoDownloadRule &operator=(const AutoDownloadRule &other);
        ~AutoDownloadRule();

        QString name() const;
        void setName(const QString &name);

        bool isEnabled() const;
        void setEnabled(bool enable);

        QString mustContain() const;
        void setMustContain(const QString &tokens);
        QString mustNotContain() const;
        void setMustNotContain(const QString &tokens);
        QStringList affectedFeeds() const;
        void setAffectedFeeds(const QStringList &urls);
        int ignoreDays() const;
        void setIgnoreDays(int d);
        QDateTime lastMatch() const;
        void setLastMatch(const QDateTime &lastMatch);
        bool useRegex() const;
        void setUseRegex(bool enabled);
        bool useSmartFilter() const;
        void setUseSmartFilter(bool enabled);
        QString episodeFilter() const;
        void setEpisodeFilter(const QString &e);

        QStringList previouslyMatchedEpisodes() const;
        void setPreviouslyMatchedEpisodes(const QStringList &previouslyMatchedEpisodes);

        Path savePath() const;
        void setSavePath(const Path &savePath);
        std::optional<bool> addPaused() const;
        void setAddPaused(std::optional<bool> addPaused);
        std::optional<BitTorrent::TorrentContentLayout> torrentContentLayout() const;
        void setTorrentContentLayout(std::optional<BitTorrent::TorrentContentLayout> contentLayout);
        QString assignedCategory() const;
        void setAssignedCategory(const QString &category);

        bool matches(const QVariantHash &articleData) const;
        bool accepts(const QVariantHash &articleData);

        friend bool operator==(const AutoDownloadRule &left, const AutoDownloadRule &right);
        friend bool operator!=(const AutoDownloadRule &left, const AutoDownloadRule &right);

        QJsonObject toJsonObject() const;
        static AutoDownloadRule fromJsonObject(const QJsonObject &jsonObj, const QString &name = {});
        static AutoDownloadRule fromOldSettingsMap(const QVariantHash &varHash);
        // Whether matching can read the text as an episode filter (empty:
        // no filter); one it cannot read rejects every article.
        static bool isValidEpisodeFilter(const QString &filter);

    private:
        bool matchesMustContainExpression(const QString &articleTitle) const;
        bool matchesMustNotContainExpression(const QString &articleTitle) const;
        bool matchesEpisodeFilterExpression(const QString &articleTitle) const;
        bool matchesSmartEpisodeFilter(const QString &articleTitle) const;
        bool matchesExpression(const QString &articleTitle, const QString &expression) const;
        QRegularExpression cachedRegex(const QString &expression, bool isRegex = true) const;

        QSharedDataPointer<AutoDownloadRuleData> m_dataPtr;
    };

    bool operator==(const AutoDownloadRule &left, const AutoDownloadRule &right);
    bool operator!=(const AutoDownloadRule &left, const AutoDownloadRule &right);

    // The episode an article title names, "1x5" for "S01E05"; empty when the
    // smart episode pattern does not match.
    QString episodeIdentifier(const QString &title);
}

/*
 * Decides whether a single rule takes a feed article, and converts that rule to and from its
 * stored forms. accepts() calls matches(), which checks the ignore period and then runs the title
 * through the must-contain, must-not-contain, episode and smart filters in that order; on success
 * it records the article's date and episode so that later calls can refuse repeats. The settings
 * sit in a shared AutoDownloadRuleData block, which also holds the compiled expressions and the
 * episodes found by the latest check. Loading goes through the setters, where setUseRegex() has to
 * come before the two expression setters.
 */
#include "rssautodownloadrule.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaEnum>
#include <QSharedData>

#include "foundation/global.h"
#include "foundation/text.h"
#include "parsedate.h"
#include "rssarticle.h"
#include "rssautodownloader.h"

namespace
{
    // These strings are the keys of stored rules. If one is changed, the values saved under the
    // old key are no longer found and fall back to their defaults.
    const QString S_NAME = u"name"_qs;
    const QString S_ENABLED = u"enabled"_qs;
    const QString S_USE_REGEX = u"useRegex"_qs;
    const QString S_MUST_CONTAIN = u"mustContain"_qs;
    const QString S_MUST_NOT_CONTAIN = u"mustNotContain"_qs;
    const QString S_EPISODE_FILTER = u"episodeFilter"_qs;
    // Season, "x", then episode parts that each end in a semicolon, including the last:
    // "1x2;8-15;30-;" captures "1" and "2;8-15;30-;". Validation and matching both use this
    // pattern, so they agree on the outer form of a filter.
    const QString EPISODE_FILTER_PATTERN = u"(^\\d{1,4})x(.*;$)"_qs;
    const QString S_AFFECTED_FEEDS = u"affectedFeeds"_qs;
    const QString S_SAVE_PATH = u"savePath"_qs;
    const QString S_ASSIGNED_CATEGORY = u"assignedCategory"_qs;
    const QString S_LAST_MATCH = u"lastMatch"_qs;
    const QString S_IGNORE_DAYS = u"ignoreDays"_qs;
    const QString S_ADD_PAUSED = u"addPaused"_qs;
    const QString S_CONTENT_LAYOUT = u"torrentContentLayout"_qs;
    // Read only as a fallback for rules stored without a content layout key; toJsonObject() does
    // not write it.
    const QString S_CREATE_SUBFOLDER = u"createSubfolder"_qs;
    const QString S_SMART_FILTER = u"smartFilter"_qs;
    const QString S_PREVIOUSLY_MATCHED = u"previouslyMatchedEpisodes"_qs;

    // Null, a missing key and values of other types all give no value, which keeps "not set" apart
    // from false.
    std::optional<bool> toOptionalBool(const QJsonValue &jsonVal)
    {
        if (jsonVal.isBool())
            return jsonVal.toBool();
        return std::nullopt;
    }

    // An unset option becomes JSON null, which toOptionalBool() turns back into no value.
    QJsonValue toJsonValue(const std::optional<bool> boolValue)
    {
        return boolValue.has_value() ? QJsonValue(*boolValue) : QJsonValue();
    }

    // The old settings kept this choice as a number. A missing entry arrives here as 0 and so ends
    // up as "not set".
    std::optional<bool> addPausedLegacyToOptionalBool(const int val)
    {
        switch (val)
        {
        case 1:
            return true;
        case 2:
            return false;
        default:
            return std::nullopt;
        }
    }

    // An empty or non-string value means the rule sets no layout, while a name the enum does not
    // know falls back to Original.
    std::optional<BitTorrent::TorrentContentLayout> jsonValueToContentLayout(const QJsonValue &jsonVal)
    {
        const QString str = jsonVal.toString();
        if (str.isEmpty())
            return std::nullopt;

        const QMetaEnum metaEnum = QMetaEnum::fromType<BitTorrent::TorrentContentLayout>();
        bool ok = false;
        const int value = metaEnum.keyToValue(str.toLatin1().constData(), &ok);
        return ok ? static_cast<BitTorrent::TorrentContentLayout>(value) : BitTorrent::TorrentContentLayout::Original;
    }

    // The enumerator's name is stored, not its number, so reordering the enum keeps saved rules
    // intact. Renaming an enumerator does not: the old name would then load as Original.
    QJsonValue contentLayoutToJsonValue(const std::optional<BitTorrent::TorrentContentLayout> contentLayout)
    {
        if (!contentLayout)
            return {};
        return QString::fromLatin1(QMetaEnum::fromType<BitTorrent::TorrentContentLayout>()
            .valueToKey(static_cast<int>(*contentLayout)));
    }

    // Accepts a lone string as a list of one as well as an array. Any other type gives an empty
    // list, because toArray() returns an empty array for it.
    QStringList stringListFromJson(const QJsonValue &jsonVal)
    {
        if (jsonVal.isString())
            return {jsonVal.toString()};

        QStringList result;
        const QJsonArray array = jsonVal.toArray();
        for (const QJsonValue &value : array)
            result.append(value.toString());
        return result;
    }

    // A decimal 32-bit number, 0 for anything else.
    int toInt(const QString &text)
    {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        return ok ? value : 0;
    }

    // In wildcard mode "|" separates alternatives, so "a|b" gives two entries. In regex mode it
    // belongs to the pattern's own syntax, so the text stays whole. Empty text gives an empty
    // list, which the matching methods read as "no condition"; without that step it would be a
    // list holding one empty expression.
    QStringList splitExpressions(const QString &tokens, const bool useRegex)
    {
        QStringList result = useRegex ? QStringList {tokens} : tokens.split(u'|');
        if ((result.size() == 1) && result.first().isEmpty())
            result.clear();
        return result;
    }
}

namespace RSS
{
    // The data behind AutoDownloadRule. QSharedData supplies the reference count that lets copies
    // of a rule share one block.
    struct AutoDownloadRuleData : public QSharedData
    {
        QString name;
        bool enabled = true;

        // Alternatives as split by splitExpressions() under the useRegex value at the time of
        // setting; a later change of useRegex does not split them again.
        QStringList mustContain;
        QStringList mustNotContain;
        QString episodeFilter;
        QStringList affectedFeeds;
        bool useRegex = false;
        // Zero or less turns the ignore period off.
        int ignoreDays = 0;
        // Date of the article accepted last, not the time of the check. It is invalid while
        // nothing has matched.
        QDateTime lastMatch;

        Path savePath;
        QString category;
        std::optional<bool> addPaused;
        std::optional<BitTorrent::TorrentContentLayout> contentLayout;

        bool smartFilter = false;
        // History for the smart filter, in the form episodeIdentifier() returns, such as "1x2",
        // with "-REPACK" or "-PROPER" added for repeats that were let through.
        QStringList previouslyMatchedEpisodes;

        // Run-time state: shared by every copy, never stored or compared.
        mutable QStringList lastComputedEpisodes;
        mutable QHash<QString, QRegularExpression> cachedRegexes;

        // A new setting has to be compared here as well, or two rules that differ only in it would
        // count as equal.
        bool operator==(const AutoDownloadRuleData &other) const
        {
            return (name == other.name)
                && (enabled == other.enabled)
                && (mustContain == other.mustContain)
                && (mustNotContain == other.mustNotContain)
                && (episodeFilter == other.episodeFilter)
                && (affectedFeeds == other.affectedFeeds)
                && (useRegex == other.useRegex)
                && (ignoreDays == other.ignoreDays)
                && (lastMatch == other.lastMatch)
                && (savePath == other.savePath)
                && (category == other.category)
                && (addPaused == other.addPaused)
                && (contentLayout == other.contentLayout)
                && (smartFilter == other.smartFilter);
        }
    };
}

using namespace RSS;

// Builds a normalised key from the groups that the smart episode expression captures in a title.
// If they are "01" and "02", the result is "1x2", the same as for a title that yields "1" and "2".
// The result is empty when there is no AutoDownloader, the title does not match or nothing was
// captured; matchesSmartEpisodeFilter() lets such titles pass.
QString RSS::episodeIdentifier(const QString &title)
{
    const AutoDownloader *autoDownloader = AutoDownloader::instance();
    if (!autoDownloader)
        return {};

    const QRegularExpressionMatch match = autoDownloader->smartEpisodeRegex().match(title);
    if (!match.hasMatch())
        return {};

    QStringList ret;
    for (int i = 1; i <= match.lastCapturedIndex(); ++i)
    {
        const QString matchedText = match.captured(i);
        // Groups that took no part in the match are empty and must not leave a stray "x" in the
        // key.
        if (matchedText.isEmpty())
            continue;

        bool ok = false;
        // The conversion to a number drops leading zeros, so different spellings of an episode
        // share one key. Text that is not a number is kept as it is.
        const int intValue = matchedText.toInt(&ok, 10);
        ret.append(ok ? QString::number(intValue) : matchedText);
    }

    return ret.join(u'x');
}

// A new rule is enabled and has no conditions, so matches() accepts every article until some are
// set.
AutoDownloadRule::AutoDownloadRule(const QString &name)
    : m_dataPtr {new AutoDownloadRuleData}
{
    m_dataPtr->name = name;
}

// Defaulted here and not in the class, because copying and destroying the shared pointer needs the
// complete AutoDownloadRuleData, which is defined above.
AutoDownloadRule::AutoDownloadRule(const AutoDownloadRule &other) = default;
AutoDownloadRule &AutoDownloadRule::operator=(const AutoDownloadRule &other) = default;
AutoDownloadRule::~AutoDownloadRule() = default;

// Compiles an expression on first use and then reuses it, since the same few expressions are tried
// on every title. Matching ignores case.
QRegularExpression AutoDownloadRule::cachedRegex(const QString &expression, const bool isRegex) const
{
    // The cache is keyed by the text alone: a rule's expressions are either
    // all patterns or all wildcards, and the cache goes when that changes.
    QRegularExpression &regex = m_dataPtr->cachedRegexes[expression];
    // The hash lookup inserts a default-constructed expression for a new key, so an empty pattern
    // marks an entry that still has to be compiled.
    if (regex.pattern().isEmpty())
    {
        const QString pattern = isRegex ? expression : Utils::Text::wildcardAsRegex(expression);
        regex = QRegularExpression {pattern, QRegularExpression::CaseInsensitiveOption};
    }
    return regex;
}

// Tests one alternative. A regex is searched for as a whole; wildcard text is cut at whitespace
// and each piece has to match on its own, so "foo bar" needs both words but not in that order.
bool AutoDownloadRule::matchesExpression(const QString &articleTitle, const QString &expression) const
{
    // An empty alternative matches every title. The wildcard text "a|" therefore accepts
    // everything as a must-contain value and rejects everything as a must-not-contain value.
    if (expression.isEmpty())
        return true;

    if (m_dataPtr->useRegex)
        return cachedRegex(expression).match(articleTitle).hasMatch();

    const QRegularExpression whitespace {u"\\s+"_qs};
    const QStringList tokens = expression.split(whitespace, Qt::SkipEmptyParts);
    for (const QString &token : tokens)
    {
        if (!cachedRegex(token, false).match(articleTitle).hasMatch())
            return false;
    }
    return true;
}

// One matching alternative is enough, and a rule without any puts no limit on the title.
bool AutoDownloadRule::matchesMustContainExpression(const QString &articleTitle) const
{
    if (m_dataPtr->mustContain.isEmpty())
        return true;

    return std::any_of(m_dataPtr->mustContain.cbegin(), m_dataPtr->mustContain.cend()
        , [this, &articleTitle](const QString &expression) { return matchesExpression(articleTitle, expression); });
}

// Returns true when the title may pass, so a single matching alternative is enough to make it
// false.
bool AutoDownloadRule::matchesMustNotContainExpression(const QString &articleTitle) const
{
    if (m_dataPtr->mustNotContain.isEmpty())
        return true;

    return std::none_of(m_dataPtr->mustNotContain.cbegin(), m_dataPtr->mustNotContain.cend()
        , [this, &articleTitle](const QString &expression) { return matchesExpression(articleTitle, expression); });
}

// Stricter than the matching code, which checks only the outer pattern: here each part must also
// be a number, a range or an open range. An empty filter is valid and means no restriction.
bool AutoDownloadRule::isValidEpisodeFilter(const QString &filter)
{
    if (filter.isEmpty())
        return true;

    static const QRegularExpression filterRegex {EPISODE_FILTER_PATTERN, QRegularExpression::CaseInsensitiveOption};
    const QRegularExpressionMatch matcher = filterRegex.match(filter);
    if (!matcher.hasMatch())
        return false;

    // each part: an episode, "first-last" or "first-" (empty parts are skipped)
    static const QRegularExpression partRegex {u"^\\d+(?:-\\d*)?$"_qs};
    const QStringList parts = matcher.captured(2).split(u';', Qt::SkipEmptyParts);
    return std::all_of(parts.cbegin(), parts.cend(), [](const QString &part) { return partRegex.match(part).hasMatch(); });
}

// Checks the title against a filter such as "1x2;8-15;30-;", whose parts are alternatives: the
// first one that fits accepts the title.
bool AutoDownloadRule::matchesEpisodeFilterExpression(const QString &articleTitle) const
{
    // This has to run before the early returns. matches() calls this method just before the smart
    // filter, so the clearing keeps episodes computed for an earlier title from being recorded for
    // this one.
    m_dataPtr->lastComputedEpisodes.clear();

    if (m_dataPtr->episodeFilter.isEmpty())
        return true;

    const QRegularExpression filterRegex {cachedRegex(EPISODE_FILTER_PATTERN)};
    const QRegularExpressionMatch matcher {filterRegex.match(m_dataPtr->episodeFilter)};
    // A filter that does not fit the pattern, such as "1x2" without its closing semicolon, rejects
    // every title.
    if (!matcher.hasMatch())
        return false;

    const QString season {matcher.captured(1)};
    const QStringList episodes {matcher.captured(2).split(u';')};
    const int seasonOurs {toInt(season)};

    for (QString episode : episodes)
    {
        if (episode.isEmpty())
            continue;

        // Leading zeros go because the expression below adds an optional one itself, so "02"
        // becomes "2" and a lone "0" stays. A range like "0-5" turns into "-5", which still works
        // because toInt() reads the empty start as 0.
        while ((episode.size() > 1) && episode.startsWith(u'0'))
            episode = episode.right(episode.size() - 1);

        if (!episode.contains(u'-'))
        {
            // For season 1 and episode 2 this finds "S01E02", "s1e2", "S01.E02" and "1x02". The
            // closing group demands a non-digit or a word boundary, so "S01E20" is not taken for
            // episode 2.
            const QString expStr {u"\\b(?:s0?%1[ _.\\-]?e0?%2|%1x0?%2)(?:\\D|\\b)"_qs.arg(season, episode)};
            if (cachedRegex(expStr).match(articleTitle).hasMatch())
                return true;
            continue;
        }

        // Ranges need the title's numbers, not just a yes or no. The "S01E09" form is tried first
        // and "1x09" only if that fails; a title with neither cannot satisfy a range.
        QRegularExpressionMatch matched = cachedRegex(u"\\bs0?(\\d{1,4})[ _.\\-]?e(0?\\d{1,4})(?:\\D|\\b)"_qs).match(articleTitle);
        if (!matched.hasMatch())
            matched = cachedRegex(u"\\b(\\d{1,4})x(0?\\d{1,4})(?:\\D|\\b)"_qs).match(articleTitle);
        if (!matched.hasMatch())
            continue;

        const int seasonTheirs {toInt(matched.captured(1))};
        const int episodeTheirs {toInt(matched.captured(2))};

        if (episode.endsWith(u'-'))
        {
            const int episodeOurs {toInt(episode.left(episode.size() - 1))};
            // An open range runs on into later seasons: "1x5-;" accepts S01E05, S01E12 and S02E01,
            // but not S01E04.
            if (((seasonTheirs == seasonOurs) && (episodeTheirs >= episodeOurs)) || (seasonTheirs > seasonOurs))
                return true;
            continue;
        }

        const QStringList range {episode.split(u'-')};
        const int episodeOursFirst {toInt(range.first())};
        const int episodeOursLast {toInt(range.last())};
        // A reversed range such as "9-5" can hold no episode, so the next part is tried.
        if (episodeOursFirst > episodeOursLast)
            continue;

        // A closed range includes both ends and stays within its season: with "1x08-15;", S01E09
        // passes because 8 <= 9 <= 15, while S02E09 does not.
        if ((seasonTheirs == seasonOurs) && (episodeOursFirst <= episodeTheirs) && (episodeTheirs <= episodeOursLast))
            return true;
    }

    return false;
}

// Refuses episodes that are already in the history. It does not change the history itself: the
// keys to add are left in lastComputedEpisodes, and accepts() stores them once the whole rule has
// matched.
bool AutoDownloadRule::matchesSmartEpisodeFilter(const QString &articleTitle) const
{
    if (!m_dataPtr->smartFilter)
        return true;

    const QString episodeStr = episodeIdentifier(articleTitle);
    // With no recognisable episode there is nothing to compare, so the title passes and nothing is
    // recorded.
    if (episodeStr.isEmpty())
        return true;

    if (!m_dataPtr->previouslyMatchedEpisodes.contains(episodeStr))
    {
        m_dataPtr->lastComputedEpisodes.append(episodeStr);
        return true;
    }

    // From here on the episode is a repeat, which can pass only as a REPACK or PROPER release, and
    // only while the download of repacks is turned on.
    const AutoDownloader *autoDownloader = AutoDownloader::instance();
    if (!autoDownloader || !autoDownloader->downloadRepacks())
        return false;

    const bool isRepack = articleTitle.contains(u"REPACK", Qt::CaseInsensitive);
    const bool isProper = articleTitle.contains(u"PROPER", Qt::CaseInsensitive);
    if (!isRepack && !isProper)
        return false;

    // Each kind of repeat has its own key, so a REPACK of "1x2" is looked up as "1x2-REPACK" and
    // passes once; the next one finds that key in the history.
    const QString fullEpisodeStr = u"%1%2%3"_qs.arg(episodeStr
        , (isRepack ? u"-REPACK"_qs : QString())
        , (isProper ? u"-PROPER"_qs : QString()));
    if (m_dataPtr->previouslyMatchedEpisodes.contains(fullEpisodeStr))
        return false;

    m_dataPtr->lastComputedEpisodes.append(fullEpisodeStr);
    // A release that is both also uses up the single kinds, so a later plain REPACK or PROPER of
    // the same episode is refused.
    if (isRepack && isProper)
    {
        m_dataPtr->lastComputedEpisodes.append(episodeStr + u"-REPACK");
        m_dataPtr->lastComputedEpisodes.append(episodeStr + u"-PROPER");
    }
    m_dataPtr->lastComputedEpisodes.append(episodeStr);
    return true;
}

// Tests the date and title only. isEnabled() and affectedFeeds() are not consulted, so the caller
// has to select the rules that apply.
bool AutoDownloadRule::matches(const QVariantHash &articleData) const
{
    const QDateTime articleDate {articleData.value(Article::KeyDate).toDateTime()};
    // With ignoreDays 3 and a last match at noon on day 10, articles dated before noon on day 13
    // are refused. Both sides are article dates, so the moment of the check plays no part.
    if ((ignoreDays() > 0) && lastMatch().isValid())
    {
        // An article without a date is earlier than any match.
        if (!articleDate.isValid() || (articleDate < lastMatch().addDays(ignoreDays())))
            return false;
    }

    const QString articleTitle {articleData.value(Article::KeyTitle).toString()};
    // The order matters: the episode filter clears lastComputedEpisodes and the smart filter then
    // fills it.
    return matchesMustContainExpression(articleTitle)
        && matchesMustNotContainExpression(articleTitle)
        && matchesEpisodeFilterExpression(articleTitle)
        && matchesSmartEpisodeFilter(articleTitle);
}

// The variant of matches() with consequences: a match moves the rule's last match date and adds to
// its episode history. A second call with the same article can therefore return false. A refused
// article changes neither.
bool AutoDownloadRule::accepts(const QVariantHash &articleData)
{
    if (!matches(articleData))
        return false;

    setLastMatch(articleData.value(Article::KeyDate).toDateTime());

    if (!m_dataPtr->lastComputedEpisodes.isEmpty())
    {
        m_dataPtr->previouslyMatchedEpisodes.append(m_dataPtr->lastComputedEpisodes);
        m_dataPtr->lastComputedEpisodes.clear();
    }

    return true;
}

// Rules that share one data block are equal without a look at the fields.
bool RSS::operator==(const AutoDownloadRule &left, const AutoDownloadRule &right)
{
    return (left.m_dataPtr == right.m_dataPtr) || (*left.m_dataPtr == *right.m_dataPtr);
}

bool RSS::operator!=(const AutoDownloadRule &left, const AutoDownloadRule &right)
{
    return !(left == right);
}

// The name is not part of the object, so it has to be kept beside it and handed back to
// fromJsonObject().
QJsonObject AutoDownloadRule::toJsonObject() const
{
    return {{S_ENABLED, isEnabled()}
        , {S_USE_REGEX, useRegex()}
        , {S_MUST_CONTAIN, mustContain()}
        , {S_MUST_NOT_CONTAIN, mustNotContain()}
        , {S_EPISODE_FILTER, episodeFilter()}
        , {S_AFFECTED_FEEDS, QJsonArray::fromStringList(affectedFeeds())}
        , {S_SAVE_PATH, savePath().toString()}
        , {S_ASSIGNED_CATEGORY, assignedCategory()}
        , {S_LAST_MATCH, Private::formatDate(lastMatch())}
        , {S_IGNORE_DAYS, ignoreDays()}
        , {S_ADD_PAUSED, toJsonValue(addPaused())}
        , {S_CONTENT_LAYOUT, contentLayoutToJsonValue(torrentContentLayout())}
        , {S_SMART_FILTER, useSmartFilter()}
        , {S_PREVIOUSLY_MATCHED, QJsonArray::fromStringList(previouslyMatchedEpisodes())}};
}

// The given name wins; the object's own "name" entry is used only when that is empty. Missing keys
// leave a rule enabled, in wildcard mode and without conditions.
AutoDownloadRule AutoDownloadRule::fromJsonObject(const QJsonObject &jsonObj, const QString &name)
{
    AutoDownloadRule rule {name.isEmpty() ? jsonObj.value(S_NAME).toString() : name};

    // Must come first, because the next two setters split their text according to this mode. Set
    // later, a regex such as "a|b" would already have been cut into two expressions.
    rule.setUseRegex(jsonObj.value(S_USE_REGEX).toBool(false));
    rule.setMustContain(jsonObj.value(S_MUST_CONTAIN).toString());
    rule.setMustNotContain(jsonObj.value(S_MUST_NOT_CONTAIN).toString());
    rule.setEpisodeFilter(jsonObj.value(S_EPISODE_FILTER).toString());
    rule.setEnabled(jsonObj.value(S_ENABLED).toBool(true));
    rule.setSavePath(Path(jsonObj.value(S_SAVE_PATH).toString()));
    rule.setAssignedCategory(jsonObj.value(S_ASSIGNED_CATEGORY).toString());
    rule.setAddPaused(toOptionalBool(jsonObj.value(S_ADD_PAUSED)));

    // The presence of the key decides, not its value: toJsonObject() writes null for an unset
    // layout, and that null must not bring the fallback into play.
    if (jsonObj.contains(S_CONTENT_LAYOUT))
    {
        rule.setTorrentContentLayout(jsonValueToContentLayout(jsonObj.value(S_CONTENT_LAYOUT)));
    }
    else
    {
        const std::optional<bool> createSubfolder = toOptionalBool(jsonObj.value(S_CREATE_SUBFOLDER));
        std::optional<BitTorrent::TorrentContentLayout> contentLayout;
        if (createSubfolder.has_value())
        {
            contentLayout = (*createSubfolder
                ? BitTorrent::TorrentContentLayout::Original
                : BitTorrent::TorrentContentLayout::NoSubfolder);
        }
        rule.setTorrentContentLayout(contentLayout);
    }

    // Reads back what Private::formatDate() wrote, so both have to keep to the RFC 2822 form. Text
    // that cannot be parsed gives an invalid date, which leaves the ignore period without effect.
    rule.setLastMatch(QDateTime::fromString(jsonObj.value(S_LAST_MATCH).toString(), Qt::RFC2822Date));
    // Anything but a whole number gives 0, which turns the ignore period off.
    rule.setIgnoreDays(jsonObj.value(S_IGNORE_DAYS).isDouble() ? jsonObj.value(S_IGNORE_DAYS).toInt() : 0);
    rule.setUseSmartFilter(jsonObj.value(S_SMART_FILTER).toBool(false));
    rule.setAffectedFeeds(stringListFromJson(jsonObj.value(S_AFFECTED_FEEDS)));
    rule.setPreviouslyMatchedEpisodes(stringListFromJson(jsonObj.value(S_PREVIOUSLY_MATCHED)));

    return rule;
}

// Converts a rule from the old settings, which use other keys. The smart filter, episode history
// and content layout are not read and keep their defaults, and a rule without an "enabled" entry
// is off here, unlike in fromJsonObject().
AutoDownloadRule AutoDownloadRule::fromOldSettingsMap(const QVariantHash &varHash)
{
    AutoDownloadRule rule {varHash.value(u"name"_qs).toString()};

    // Comes before the expressions for the same reason as in fromJsonObject().
    rule.setUseRegex(varHash.value(u"use_regex"_qs, false).toBool());
    rule.setMustContain(varHash.value(u"must_contain"_qs).toString());
    rule.setMustNotContain(varHash.value(u"must_not_contain"_qs).toString());
    rule.setEpisodeFilter(varHash.value(u"episode_filter"_qs).toString());
    rule.setAffectedFeeds(varHash.value(u"affected_feeds"_qs).toStringList());
    rule.setEnabled(varHash.value(u"enabled"_qs, false).toBool());
    rule.setSavePath(Path(varHash.value(u"save_path"_qs).toString()));
    rule.setAssignedCategory(varHash.value(u"category_assigned"_qs).toString());
    rule.setAddPaused(addPausedLegacyToOptionalBool(varHash.value(u"add_paused"_qs).toInt()));
    rule.setLastMatch(varHash.value(u"last_match"_qs).toDateTime());
    rule.setIgnoreDays(varHash.value(u"ignore_days"_qs).toInt());

    return rule;
}

QString AutoDownloadRule::name() const
{
    return m_dataPtr->name;
}

void AutoDownloadRule::setName(const QString &name)
{
    m_dataPtr->name = name;
}

bool AutoDownloadRule::isEnabled() const
{
    return m_dataPtr->enabled;
}

void AutoDownloadRule::setEnabled(const bool enable)
{
    m_dataPtr->enabled = enable;
}

// Joins the alternatives with "|", which restores the text given to setMustContain() in either
// mode.
QString AutoDownloadRule::mustContain() const
{
    return m_dataPtr->mustContain.join(u'|');
}

// Splits by the current useRegex value, so setUseRegex() has to be called before this. The cache
// is emptied so that expressions no longer in use do not pile up.
void AutoDownloadRule::setMustContain(const QString &tokens)
{
    m_dataPtr->cachedRegexes.clear();
    m_dataPtr->mustContain = splitExpressions(tokens, m_dataPtr->useRegex);
}

QString AutoDownloadRule::mustNotContain() const
{
    return m_dataPtr->mustNotContain.join(u'|');
}

void AutoDownloadRule::setMustNotContain(const QString &tokens)
{
    m_dataPtr->cachedRegexes.clear();
    m_dataPtr->mustNotContain = splitExpressions(tokens, m_dataPtr->useRegex);
}

QStringList AutoDownloadRule::affectedFeeds() const
{
    return m_dataPtr->affectedFeeds;
}

void AutoDownloadRule::setAffectedFeeds(const QStringList &urls)
{
    m_dataPtr->affectedFeeds = urls;
}

int AutoDownloadRule::ignoreDays() const
{
    return m_dataPtr->ignoreDays;
}

void AutoDownloadRule::setIgnoreDays(const int d)
{
    m_dataPtr->ignoreDays = d;
}

QDateTime AutoDownloadRule::lastMatch() const
{
    return m_dataPtr->lastMatch;
}

void AutoDownloadRule::setLastMatch(const QDateTime &lastMatch)
{
    m_dataPtr->lastMatch = lastMatch;
}

bool AutoDownloadRule::useRegex() const
{
    return m_dataPtr->useRegex;
}

// The cache has to go, since the same text compiles differently as a wildcard and as a regex.
// Expressions set earlier keep their old split until they are set again.
void AutoDownloadRule::setUseRegex(const bool enabled)
{
    m_dataPtr->useRegex = enabled;
    m_dataPtr->cachedRegexes.clear();
}

bool AutoDownloadRule::useSmartFilter() const
{
    return m_dataPtr->smartFilter;
}

void AutoDownloadRule::setUseSmartFilter(const bool enabled)
{
    m_dataPtr->smartFilter = enabled;
}

QString AutoDownloadRule::episodeFilter() const
{
    return m_dataPtr->episodeFilter;
}

// Stores the text unchecked; isValidEpisodeFilter() is the separate test. Clearing the cache drops
// the expressions built for the old filter's episodes.
void AutoDownloadRule::setEpisodeFilter(const QString &e)
{
    m_dataPtr->episodeFilter = e;
    m_dataPtr->cachedRegexes.clear();
}

QStringList AutoDownloadRule::previouslyMatchedEpisodes() const
{
    return m_dataPtr->previouslyMatchedEpisodes;
}

void AutoDownloadRule::setPreviouslyMatchedEpisodes(const QStringList &previouslyMatchedEpisodes)
{
    m_dataPtr->previouslyMatchedEpisodes = previouslyMatchedEpisodes;
}

Path AutoDownloadRule::savePath() const
{
    return m_dataPtr->savePath;
}

void AutoDownloadRule::setSavePath(const Path &savePath)
{
    m_dataPtr->savePath = savePath;
}

std::optional<bool> AutoDownloadRule::addPaused() const
{
    return m_dataPtr->addPaused;
}

void AutoDownloadRule::setAddPaused(const std::optional<bool> addPaused)
{
    m_dataPtr->addPaused = addPaused;
}

std::optional<BitTorrent::TorrentContentLayout> AutoDownloadRule::torrentContentLayout() const
{
    return m_dataPtr->contentLayout;
}

void AutoDownloadRule::setTorrentContentLayout(const std::optional<BitTorrent::TorrentContentLayout> contentLayout)
{
    m_dataPtr->contentLayout = contentLayout;
}

QString AutoDownloadRule::assignedCategory() const
{
    return m_dataPtr->category;
}

void AutoDownloadRule::setAssignedCategory(const QString &category)
{
    m_dataPtr->category = category;
}

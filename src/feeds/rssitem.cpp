#include "rssitem.h"

#include <QRegularExpression>

#include "foundation/global.h"
#include "rssarticle.h"

using namespace RSS;

const QChar Item::PathSeparator = u'\\';

Item::Item(const QString &path)
    : m_path {path}
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5 cannot name the type of the article signals' argument by itself
    // (it is only declared here), which queued connections and spies need.
    static const int articleType = qRegisterMetaType<Article *>("Article*");
    Q_UNUSED(articleType);
#endif
}

void Item::setPath(const QString &path)
{
    if (path == m_path)
        return;

    m_path = path;
    emit pathChanged(this);
}

QString Item::path() const
{
    return m_path;
}

QString Item::name() const
{
    return relativeName(path());
}

bool Item::isValidPath(const QString &path)
{
    static const QRegularExpression re {
        uR"(\A[^\%1]+(\%1[^\%1]+)*\z)"_qs.arg(PathSeparator)
        , QRegularExpression::DontCaptureOption};

    return re.match(path).hasMatch();
}

QString Item::joinPath(const QString &path1, const QString &path2)
{
    if (path1.isEmpty())
        return path2;

    return path1 + PathSeparator + path2;
}

QStringList Item::ancestorPaths(const QString &path)
{
    QStringList result;
    if (path.isEmpty())
        return result;

    for (qsizetype index = path.indexOf(PathSeparator); index >= 0; index = path.indexOf(PathSeparator, (index + 1)))
        result.append(path.left(index));
    result.append(path);
    return result;
}

QString Item::parentPath(const QString &path)
{
    const qsizetype pos = path.lastIndexOf(PathSeparator);
    return (pos >= 0) ? path.left(pos) : QString();
}

QString Item::relativeName(const QString &path)
{
    const qsizetype pos = path.lastIndexOf(PathSeparator);
    return (pos >= 0) ? path.mid(pos + 1) : path;
}

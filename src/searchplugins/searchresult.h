/*
 * Holds one search hit as a plain value that a QVariant can carry.
 */
#pragma once

#include <QtGlobal>
#include <QList>
#include <QMetaType>
#include <QString>

struct SearchResult
{
    QString fileName;
    QString fileUrl;
    qint64 fileSize = 0;
    qint64 nbSeeders = 0;
    qint64 nbLeechers = 0;
    QString siteUrl;
    QString descrLink;
};

Q_DECLARE_METATYPE(SearchResult)

#pragma once

#include <QXmlStreamEntityResolver>

// Feeds use HTML named character references ("&nbsp;") without declaring
// them; this gives the reader their numeric form.
class XmlStreamEntityResolver final : public QXmlStreamEntityResolver
{
public:
    QString resolveUndeclaredEntity(const QString &name) override;
};

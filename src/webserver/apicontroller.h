#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "foundation/applicationcomponent.h"

class IApplication;

// Base of the web API controllers: an action "foo" is the slot fooAction(),
// found by name, which reads params()/data() and leaves its result.
class APIController : public QObject, public ApplicationComponent
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIController)

public:
    using DataMap = QHash<QString, QByteArray>;
    using StringMap = QHash<QString, QString>;

    // JSON already written, for answers too large to build as a document
    struct JsonText
    {
        QByteArray text;
    };

    explicit APIController(IApplication *app, QObject *parent = nullptr);

    QVariant execute(const QString &action, const StringMap &params, const DataMap &data = {});

protected:
    const StringMap &params() const;
    const DataMap &data() const;
    void requireParameters(const QStringList &requiredParams) const;
    // A flag or number that was sent but does not read as one is refused
    // with 400 naming it: taken as false or 0 it would do something else
    // than was asked. Absent: no value, which the caller decides about.
    std::optional<bool> boolParameter(const QString &name) const;
    std::optional<qlonglong> integerParameter(const QString &name) const;

    void setResult(const QString &result);
    void setResult(const QJsonArray &result);
    void setResult(const QJsonObject &result);
    void setResult(const QByteArray &result);
    void setResult(const JsonText &result);

private:
    StringMap m_params;
    DataMap m_data;
    QVariant m_result;
};

Q_DECLARE_METATYPE(APIController::JsonText)

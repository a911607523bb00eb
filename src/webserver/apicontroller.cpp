/*
 * Runs a web API action by name and hands back what it produced. execute() stores the request in
 * members, calls the matching slot of the derived class through Qt's meta-object, and returns the
 * result the slot left there. The parameter helpers read the same members, so they serve the
 * request being executed.
 */
#include "apicontroller.h"

#include <utility>

#include <QMetaObject>

#include "foundation/text.h"
#include "apierror.h"

APIController::APIController(IApplication *app, QObject *parent)
    : QObject(parent)
    , ApplicationComponent(app)
{
}

QVariant APIController::execute(const QString &action, const StringMap &params, const DataMap &data)
{
    // An action that set a result and then threw would otherwise leave it for this request.
    m_result.clear();
    m_params = params;
    m_data = data;

    // For "info" the lookup needs the full signature "infoAction()", while invokeMethod() takes
    // the bare "infoAction".
    const QByteArray methodName = action.toLatin1() + "Action";
    // looked up first: an unknown action is the client's mistake, not worth a warning
    if (metaObject()->indexOfMethod(QByteArray(methodName + "()").constData()) < 0)
        throw APIError(APIErrorKind::NotFound);
    QMetaObject::invokeMethod(this, methodName.constData(), Qt::DirectConnection);

    // not held on to until this scope's next request: a list may be 100 MiB
    return std::exchange(m_result, {});
}

const APIController::StringMap &APIController::params() const
{
    return m_params;
}

const APIController::DataMap &APIController::data() const
{
    return m_data;
}

void APIController::requireParameters(const QStringList &requiredParams) const
{
    for (const QString &name : requiredParams)
    {
        // Only presence counts: a parameter sent with an empty value passes.
        if (!m_params.contains(name))
            throw APIError(APIErrorKind::BadRequest);
    }
}

std::optional<bool> APIController::boolParameter(const QString &name) const
{
    const auto iter = m_params.constFind(name);
    if (iter == m_params.cend())
        return std::nullopt;
    const std::optional<bool> value = Utils::Text::boolFromText(*iter);
    if (!value)
        throw APIError(APIErrorKind::BadRequest, tr("'%1': invalid argument").arg(name));
    return value;
}

std::optional<qlonglong> APIController::integerParameter(const QString &name) const
{
    const auto iter = m_params.constFind(name);
    if (iter == m_params.cend())
        return std::nullopt;
    bool ok = false;
    // With base 10 fixed, "010" reads as 10 and "0x10" is refused, as is a number beyond 64 bits.
    const qlonglong value = iter->toLongLong(&ok, 10);
    if (!ok)
        throw APIError(APIErrorKind::BadRequest, tr("'%1': invalid argument").arg(name));
    return value;
}

void APIController::setResult(const QString &result)
{
    m_result = result;
}

void APIController::setResult(const QJsonArray &result)
{
    m_result = QJsonDocument(result);
}

void APIController::setResult(const QJsonObject &result)
{
    m_result = QJsonDocument(result);
}

void APIController::setResult(const QByteArray &result)
{
    m_result = result;
}

void APIController::setResult(const JsonText &result)
{
    // The variant keeps the JsonText type, so the receiver can tell finished JSON from plain
    // bytes.
    m_result = QVariant::fromValue(result);
}

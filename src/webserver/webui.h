#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/applicationcomponent.h"
#include "foundation/path.h"

namespace Http
{
    class Server;
}

namespace Net
{
    class DNSUpdater;
}

class WebApplication;

// Puts the web UI on the network as the preferences say.
class WebUI final : public QObject, public ApplicationComponent
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebUI)

public:
    // temporaryPassword: one shown on the terminal already (by a daemon
    // before it detached), used when no password is stored; without it
    // one is drawn and shown here.
    explicit WebUI(IApplication *app, const QString &temporaryPassword = {});
    ~WebUI() override;

    static QString makeTemporaryPassword();
    static void printTemporaryPassword(const QString &username, const QString &password);

    bool isErrored() const;

    // What would keep a listener with these settings from working, tried
    // by the start and by a change of the preferences alike. The bind is
    // tried only when asked, the HTTPS files read only when asked; heldPort
    // is the port the running listener holds (see Http::Server::tryListen).
    enum class ListenFault
    {
        None,
        Address,
        Port,
        Certificate,
        Key,
        RootFolder
    };
    struct ListenCheck
    {
        ListenFault fault = ListenFault::None;
        QString reason;
    };
    static ListenCheck checkListenSettings(const QString &address, quint16 port, bool isHttps
        , const Path &certificatePath, const Path &keyPath, bool tryBind, bool readFiles = true, quint16 heldPort = 0);
    // An alternative front-end must be a readable folder with the entry pages.
    static ListenCheck checkRootFolder(const Path &folder);

signals:
    void fatalError();

public slots:
    void configure();

private:
    struct ListenSettings
    {
        QString address;
        quint16 port = 0;
        bool isHttps = false;
        Path certificatePath;
        Path keyPath;
        QByteArray certificate;
        QByteArray key;

        bool operator==(const ListenSettings &other) const = default;
    };

    void useTemporaryPasswordIfNoneSet();
    bool listen(const ListenSettings &settings, QString *failure);
    void keepPreviousListener(const ListenSettings &failed, const QString &failure);

    QString m_temporaryPassword;
    bool m_isErrored = false;
    bool m_isStarting = true;
    QPointer<Http::Server> m_httpServer;
    QPointer<WebApplication> m_webapp;
    QPointer<Net::DNSUpdater> m_dnsUpdater;
    ListenSettings m_appliedSettings;
    // settings that could not listen; tried again once they change
    ListenSettings m_failedSettings;
};

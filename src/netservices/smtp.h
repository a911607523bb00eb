/*
 * Declares a client that sends one mail over SMTP as a series of event-driven steps. sendMail
 * takes the sender, recipient, subject and body; after that, socket events drive the dialogue and
 * a timer bounds the wait for replies. State names what is awaited at each point: the greeting,
 * the EHLO or HELO reply, an optional switch to TLS, the login, then the envelope, the message and
 * the goodbye. The caller gets no result back, as the class declares no signals of its own.
 */
#pragma once

#include <chrono>

#include <QAbstractSocket>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

namespace Net
{
    class SmtpTransport;

    // Sends one notification mail and then deletes itself: after the
    // server's goodbye, a socket error, a refusal or a server that stops
    // answering. Failures go to the log; nothing is retried.
    class Smtp final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Smtp)

    public:
        explicit Smtp(QObject *parent = nullptr);
        // Speaks through transport, which it takes over.
        explicit Smtp(SmtpTransport *transport, QObject *parent = nullptr);
        ~Smtp() override;

        // The object deletes itself once it is done, so it has to be created with new and used for
        // one message; code that keeps a pointer to it needs a guarded one such as QPointer.
        void sendMail(const QString &from, const QString &to, const QString &subject, const QString &body);

        // How long any reply may take; 5 minutes unless set before sendMail.
        void setReplyTimeLimit(std::chrono::milliseconds limit);

    private slots:
        void readyRead();
        void error(QAbstractSocket::SocketError socketError);

    private:
        enum class State
        {
            // The starting state, because in SMTP the server speaks first and the client waits for
            // its greeting before sending a command.
            WaitGreeting,
            WaitEhloReply,
            WaitHeloReply,
            WaitEhloExtensions,
            EhloFinished,
            WaitStartTlsReply,
            WaitTlsHandshake,
            WaitAuthChallenge,
            WaitAuthPasswordPrompt,
            WaitAuthResult,
            AuthSkipped,
            WaitMailFromReply,
            WaitRcptToReply,
            WaitDataReply,
            WaitMessageReply,
            Closing
        };

        enum class AuthType
        {
            Plain,
            Login,
            CramMD5
        };

        void parseEhloResponse(const QByteArray &code, bool continued, const QString &line);
        void authenticate();
        void startTLS();
        void onEncrypted();
        void authCramMD5(const QByteArray &challenge = {});
        void authPlain();
        void authLogin();
        void sendMailFrom();
        void ehlo();
        void helo();
        void sendLine(const QByteArray &line);
        void fail(const QString &message);
        void logError(const QString &message);
        void finish();

        QByteArray encodeMimeHeader(const QString &key, const QString &value) const;
        QString currentDateTime() const;
        QByteArray localHostName() const;

        QByteArray m_message;
        SmtpTransport *m_transport = nullptr;
        QString m_from;
        QString m_rcpt;
        State m_state = State::WaitGreeting;
        QHash<QString, QString> m_extensions;
        QByteArray m_buffer;
        bool m_useSsl = false;
        bool m_allowCleartextAuth = false;
        AuthType m_authType = AuthType::Plain;
        QString m_username;
        QString m_password;
        QTimer m_replyTimer;
        bool m_isFinished = false;
    };
}

// What an SMTP server answers, fed to the mail client through a stand-in
// for its socket. The first byte picks the settings, the second how the
// replies are cut into reads.

#include <QCoreApplication>
#include <QPointer>

#include "netservices/smtp.h"
#include "netservices/smtptransport.h"

#include "fuzzprofile.h"
#include "fuzzsupport.h"

namespace
{
    // Serves both as the stored setting and as the text searched for in what the client wrote, so
    // the two cannot drift apart.
    const QString PASSWORD = QStringLiteral("fuzz-password");

    // Plays the server's side of the connection in memory: it hands out reply bytes through
    // readyRead() and keeps each write with the encryption state of that moment. Rules that hold
    // for any write are checked at once in write(); the password rule is checked after the replies
    // have been fed.
    class FuzzTransport final : public Net::SmtpTransport
    {
    public:
        // Host and port are ignored and no signal is sent. With encrypted set, the connection
        // counts as encrypted from its first byte.
        void connectToHost(const QString &, quint16, const bool encrypted) override
        {
            m_encrypted = encrypted;
            isConnected = true;
        }

        void startClientEncryption() override
        {
            // Encryption may start once, and not on a connection that began encrypted. The flag is
            // set before the signal, so that a write made in answer to it is recorded as
            // encrypted.
            FUZZ_CHECK(!m_encrypted);
            m_encrypted = true;
            emit encrypted();
        }

        bool isEncrypted() const override { return m_encrypted; }

        void write(const QByteArray &data) override
        {
            FUZZ_CHECK(isConnected && !isClosed);
            FUZZ_CHECK(data.endsWith("\r\n"));
            FUZZ_CHECK(!data.contains("FWH FAKE RESPONSE"));
            // The first line feed must be the last byte, so one write carries one line. The text
            // that starts with "Date: " is exempt, as it spans several lines.
            if (!data.startsWith("Date: "))
                FUZZ_CHECK(data.indexOf('\n') == (data.size() - 1));
            if (data.startsWith("starttls"))
                FUZZ_CHECK(!m_encrypted);
            writes.append(data);
            // Both lists grow together, so index i means the same write in each. The state is
            // stored per write because it can change later in the session.
            wroteWhileEncrypted.append(m_encrypted);
        }

        QByteArray readAll() override
        {
            QByteArray data;
            // The swap empties the store, so no byte is handed out twice; bytes the client does
            // not fetch wait for the next call.
            data.swap(m_incoming);
            return data;
        }

        void disconnectFromHost() override
        {
            // Set before the signal, so that a write made in answer to it fails the check in
            // write().
            isClosed = true;
            emit disconnected();
        }

        // Closes like disconnectFromHost(), but sends no signal.
        void abort() override { isClosed = true; }
        QString errorString() const override { return QStringLiteral("fuzz"); }

        void serverSends(const QByteArray &data)
        {
            m_incoming += data;
            emit readyRead();
        }

        QList<QByteArray> writes;
        QList<bool> wroteWhileEncrypted;
        bool isConnected = false;
        bool isClosed = false;

    private:
        QByteArray m_incoming;
        bool m_encrypted = false;
    };
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    FuzzSupport::startApplication("fuzz_smtpreplies");
    FuzzSupport::startPreferences();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    if (size < 2)
        return 0;

    const uint8_t settings = data[0];
    // Gives 1 to 64 bytes a read: 63 makes 64 and 64 makes 1. It is never 0, which would keep the
    // loop below from advancing.
    const int readSize = 1 + (data[1] % 64);
    const QByteArray replies = FuzzSupport::bytes(data + 2, size - 2);

    // One bit for each setting: a value of 5 requires SSL and allows cleartext, with
    // authentication off.
    const bool ssl = settings & 1;
    const bool auth = settings & 2;
    const bool allowCleartext = settings & 4;
    Preferences *pref = Preferences::instance();
    // The preferences outlive an input, so each setting used here is written again every time,
    // before the client is made.
    pref->setMailNotificationSMTPServer(QStringLiteral("mail.example.org:587"));
    pref->setMailNotificationSSLRequired(ssl);
    pref->setMailNotificationSMTPAuthEnabled(auth);
    pref->setMailNotificationSMTPUsername(QStringLiteral("fuzz-user"));
    pref->setMailNotificationSMTPPassword(PASSWORD);
    pref->setMailNotificationCleartextAuthAllowed(allowCleartext);

    auto *transport = new FuzzTransport;
    // The pointer turns null if the client is deleted, which the loop and the cleanup test for.
    QPointer<Net::Smtp> smtp = new Net::Smtp(transport);
    smtp->sendMail(QStringLiteral("from@example.org"), QStringLiteral("to@example.org")
        , QStringLiteral("Subject ł"), QStringLiteral("Body\nline"));
    FUZZ_CHECK(transport->isConnected);

    for (qsizetype pos = 0; smtp && !transport->isClosed && (pos < replies.size()); pos += readSize)
        transport->serverSends(replies.mid(pos, readSize));

    // a password goes out only encrypted, unless the user allowed otherwise
    const QByteArray plainPassword = PASSWORD.toUtf8().toBase64();
    for (qsizetype i = 0; i < transport->writes.size(); ++i)
    {
        const QByteArray &write = transport->writes[i];
        // The password can travel in the same line as "auth PLAIN " or as a Base64 line of its
        // own; both forms count.
        const bool sendsPassword = write.startsWith("auth PLAIN ") || write.startsWith(plainPassword);
        // With settings 2 such a write must have been encrypted; with settings 6 it may also go
        // out in the clear.
        if (sendsPassword)
            FUZZ_CHECK(auth && (transport->wroteWhileEncrypted[i] || allowCleartext));
        if (write.startsWith("auth "))
            FUZZ_CHECK(auth);
    }

    // The client is still there when, for one, the replies ran out in the middle of the session.
    if (smtp)
        delete smtp.data();
    // No event loop runs here, so deferred deletions are carried out by hand, after the last use
    // of the recorded writes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

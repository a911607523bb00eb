/*
 * Delivers one mail over SMTP and then deletes itself, so an object belongs on the heap and serves
 * a single sendMail(). That call builds the whole message and opens the connection; from then on
 * readyRead() cuts the input into lines, and m_state decides what a line means and which command
 * follows: greeting, EHLO or HELO, STARTTLS with a second EHLO if offered, authentication, sender,
 * recipient, data, QUIT. m_replyTimer limits the waiting. Errors leave through fail(), which
 * closes the connection, or finish(), which aborts it.
 */
#include "smtp.h"

#include <algorithm>
#include <optional>

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostInfo>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QStringList>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/preferences.h"
#include "foundation/text.h"
#include "smtpsockettransport.h"

namespace
{
    const short DEFAULT_PORT = 25;
    const short DEFAULT_PORT_SSL = 465;
    const std::chrono::milliseconds DEFAULT_REPLY_TIME_LIMIT {std::chrono::minutes(5)};
    // A reply line is at most 512 bytes; anything far beyond is no SMTP server.
    const int MAX_BUFFERED_BYTES = 64 * 1024;

    bool isC0Control(const QChar c)
    {
        return c.unicode() < 0x20;
    }

    bool containsC0Control(const QString &text)
    {
        return std::any_of(text.cbegin(), text.cend(), isC0Control);
    }

    // A CR or LF in a header value would end the header and start another.
    QString withoutC0Controls(const QString &text)
    {
        QString cleaned;
        cleaned.reserve(text.size());
        for (const QChar c : text)
        {
            if (!isC0Control(c))
                cleaned.append(c);
        }
        return cleaned;
    }

    QString serverText(const QByteArray &line)
    {
        return Utils::Text::forLog(QString::fromUtf8(line));
    }

    // A blank reply line gives an empty code, so the size is tested before at(0). Such a code
    // matches no digit and is handled as a refusal.
    bool startsWith(const QByteArray &line, const char c)
    {
        return !line.isEmpty() && (line.at(0) == c);
    }
}

Net::Smtp::Smtp(QObject *parent)
    : Smtp(new SmtpSocketTransport, parent)
{
}

Net::Smtp::Smtp(SmtpTransport *transport, QObject *parent)
    : QObject(parent)
    , m_transport {transport}
{
    // Makes the transport a child, so it is destroyed together with this object.
    m_transport->setParent(this);
    connect(m_transport, &SmtpTransport::readyRead, this, &Smtp::readyRead);
    connect(m_transport, &SmtpTransport::encrypted, this, &Smtp::onEncrypted);
    // Deletion is deferred because the disconnection may be signalled while readyRead() is still
    // running on this object.
    connect(m_transport, &SmtpTransport::disconnected, this, &QObject::deleteLater);
    connect(m_transport, &SmtpTransport::errorOccurred, this, &Smtp::error);

    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(DEFAULT_REPLY_TIME_LIMIT);
    connect(&m_replyTimer, &QTimer::timeout, this, [this]()
    {
        // after QUIT the mail is delivered: a missing goodbye is no error
        if (m_state != State::Closing)
            logError(tr("The server did not reply in time"));
        finish();
    });
}

Net::Smtp::~Smtp() = default;

void Net::Smtp::setReplyTimeLimit(const std::chrono::milliseconds limit)
{
    m_replyTimer.setInterval(limit);
}

// Returns before anything is delivered; errors show up only in the log. A rejected address also
// schedules deletion, so a caller must not keep the object for a second try.
void Net::Smtp::sendMail(const QString &from, const QString &to, const QString &subject, const QString &body)
{
    // An address is sent inside a command line: a control character in it
    // could end that line and start a command of its own.
    if (containsC0Control(from) || containsC0Control(to))
    {
        logError(tr("Invalid sender or recipient address"));
        finish();
        return;
    }

    const Preferences *pref = Preferences::instance();
    // Each header brings its own CRLF, and the lone CRLF at the end closes the header block. A
    // further header has to go before it, or it becomes part of the body.
    m_message = "Date: " + currentDateTime().toLatin1() + "\r\n"
        + encodeMimeHeader(u"From"_qs, u"Fernwhistle <%1>"_qs.arg(from))
        + encodeMimeHeader(u"Subject"_qs, subject)
        + encodeMimeHeader(u"To"_qs, to)
        + "MIME-Version: 1.0\r\n"
        + "Content-Type: text/plain; charset=UTF-8\r\n"
        + "Content-Transfer-Encoding: base64\r\n"
        + "\r\n";
    // base64 lines can never begin with the dot that would end the data early
    const QByteArray encodedBody = QString(body).replace(u"\n"_qs, u"\r\n"_qs).toUtf8().toBase64();
    for (int i = 0; i < encodedBody.size(); i += 78)
    {
        // CRLF goes between the lines and not after the last one; readyRead() adds that one
        // together with the closing dot.
        if (i > 0)
            m_message += "\r\n";
        m_message += encodedBody.mid(i, 78);
    }

    m_from = from;
    m_rcpt = to;
    // With authentication off both fields stay empty, which authenticate() takes as the sign to
    // skip it.
    if (pref->isMailNotificationSMTPAuthEnabled())
    {
        m_username = pref->mailNotificationSMTPUsername();
        m_password = pref->mailNotificationSMTPPassword();
    }
    m_allowCleartextAuth = pref->isMailNotificationCleartextAuthAllowed();

    m_useSsl = pref->isMailNotificationSSLRequired();
    const QStringList serverParts = pref->mailNotificationSMTPServer().split(u':');
    // split() returns at least one element even for an empty setting, so index 0 exists.
    const QString &serverAddress = serverParts[0];
    // "host:2525" uses 2525, while "host:0" and "host:70000" keep the default, 465 with SSL and 25
    // without.
    int port = m_useSsl ? DEFAULT_PORT_SSL : DEFAULT_PORT;
    if (serverParts.size() > 1)
    {
        // a number that is no port counts as none
        const std::optional<int> serverPort = Utils::Text::intFromText(serverParts[1]);
        if (serverPort && (*serverPort >= 1) && (*serverPort <= 65535))
            port = *serverPort;
    }

    // Started before connecting, so that a connection that never opens runs into the time limit
    // too.
    m_replyTimer.start();
    m_transport->connectToHost(serverAddress, static_cast<quint16>(port), m_useSsl);
}

// The transport may deliver half a line or several at once. Bytes therefore collect in m_buffer,
// complete lines are handled one by one, and an unfinished rest waits for the next call.
void Net::Smtp::readyRead()
{
    // After finish() the object lives on until the event loop deletes it, and late input must not
    // restart the dialogue.
    if (m_isFinished)
        return;

    m_buffer += m_transport->readAll();

    while (!m_isFinished)
    {
        const int pos = m_buffer.indexOf("\r\n");
        if (pos < 0)
        {
            if (m_buffer.size() > MAX_BUFFERED_BYTES)
            {
                fail(tr("Connection failed, unrecognized reply: %1").arg(serverText(m_buffer.left(100))));
                m_buffer.clear();
            }
            return;
        }

        const QByteArray line = m_buffer.left(pos);
        m_buffer.remove(0, pos + 2);
        // only whole lines count as an answer: a trickle of bytes does not
        m_replyTimer.start();
        const QByteArray code = line.left(3);
        // "250-..." announces more lines of the same reply, "250 ..." the last
        const bool continued = (line.size() > 3) && (line.at(3) != ' ');

        switch (m_state)
        {
        case State::WaitGreeting:
            if (startsWith(code, '2'))
            {
                if (!continued)
                    ehlo();
            }
            else
            {
                fail(tr("Connection failed, unrecognized reply: %1").arg(serverText(line)));
            }
            break;
        case State::WaitEhloReply:
        case State::WaitHeloReply:
        case State::WaitEhloExtensions:
            // mid(4) drops the code and its separator: "250-AUTH PLAIN" passes on "AUTH PLAIN",
            // and a bare "250" passes on an empty text.
            parseEhloResponse(code, continued, QString::fromUtf8(line.mid(4)));
            break;
        case State::EhloFinished:
        // A line that arrives after QUIT or after fail() is not examined; it only leads to the
        // disconnection.
        case State::Closing:
            m_transport->disconnectFromHost();
            return;
        case State::WaitStartTlsReply:
            if (code == "220")
            {
                // Nothing the server sent in the clear may pass for an
                // encrypted reply, nor what it announced before.
                m_buffer.clear();
                m_extensions.clear();
                // Set before the handshake starts, because onEncrypted() reacts in this state
                // only.
                m_state = State::WaitTlsHandshake;
                m_transport->startClientEncryption();
                return;
            }
            // A refused STARTTLS leaves the session unencrypted. authenticate() then permits PLAIN
            // or LOGIN only if cleartext authentication is allowed.
            authenticate();
            break;
        case State::WaitTlsHandshake:
            fail(tr("Connection failed, unrecognized reply: %1").arg(serverText(line)));
            break;
        case State::WaitAuthChallenge:
        case State::WaitAuthPasswordPrompt:
            // only a challenge may be answered with a credential
            if (!startsWith(code, '3'))
            {
                fail(tr("Authentication failed, msg: %1").arg(serverText(line)));
                break;
            }
            // LOGIN and CRAM-MD5 share the challenge state, so m_authType tells which exchange to
            // continue. PLAIN sends everything in one command and does not wait here.
            if (m_authType == AuthType::Login)
                authLogin();
            else if (m_authType == AuthType::CramMD5)
                authCramMD5(line.mid(4));
            else
                fail(tr("Authentication failed, msg: %1").arg(serverText(line)));
            break;
        case State::WaitAuthResult:
        case State::AuthSkipped:
            if (startsWith(code, '2'))
                sendMailFrom();
            else
                fail(tr("Authentication failed, msg: %1").arg(serverText(line)));
            break;
        case State::WaitMailFromReply:
            if (startsWith(code, '2'))
            {
                sendLine("rcpt to:<" + m_rcpt.toLatin1() + '>');
                m_state = State::WaitRcptToReply;
            }
            else
            {
                fail(tr("<mail from> was rejected by server, msg: %1").arg(serverText(line)));
            }
            break;
        case State::WaitRcptToReply:
            if (startsWith(code, '2'))
            {
                sendLine("data");
                m_state = State::WaitDataReply;
            }
            else
            {
                fail(tr("<Rcpt to> was rejected by server, msg: %1").arg(serverText(line)));
            }
            break;
        case State::WaitDataReply:
            if (startsWith(code, '3'))
            {
                // m_message ends without CRLF. The one added here, the dot and the CRLF from
                // sendLine() form the sequence that ends the data.
                sendLine(m_message + "\r\n.");
                m_state = State::WaitMessageReply;
            }
            else
            {
                fail(tr("<data> was rejected by server, msg: %1").arg(serverText(line)));
            }
            break;
        case State::WaitMessageReply:
            if (startsWith(code, '2'))
            {
                sendLine("QUIT");
                m_state = State::Closing;
            }
            else
            {
                fail(tr("Message was rejected by the server, error: %1").arg(serverText(line)));
            }
            break;
        }
    }
}

// Takes one line of the reply to EHLO or HELO per call. With "250-host", "250-AUTH PLAIN LOGIN"
// and "250 STARTTLS", the first line moves to WaitEhloExtensions, the second stores AUTH with
// "PLAIN LOGIN", and the third stores STARTTLS with an empty value and, being the last, starts the
// next step.
void Net::Smtp::parseEhloResponse(const QByteArray &code, const bool continued, const QString &line)
{
    if (code != "250")
    {
        // HELO is tried once, after a refused EHLO; a refusal in a later state ends the session.
        if (m_state == State::WaitEhloReply)
        {
            helo();
            m_state = State::WaitHeloReply;
        }
        else
        {
            fail(tr("Both EHLO and HELO failed, msg: %1").arg(Utils::Text::forLog(line)));
        }
        return;
    }

    if (m_state == State::WaitEhloExtensions)
    {
        const int separator = line.indexOf(u' ');
        // Without a space the separator is -1 and left(-1) returns the whole line, so a keyword
        // without parameters works as well. Upper case matches the names used in the lookups.
        const QString key = line.left(separator).toUpper();
        m_extensions[key] = (separator < 0) ? QString() : line.mid(separator + 1);
        if (continued)
            return;
        // Lasts only until startTLS() or authenticate() below sets the next state.
        m_state = State::EhloFinished;
    }
    else
    {
        // the first line greets; the extensions follow on the others
        if (continued)
        {
            m_state = State::WaitEhloExtensions;
            return;
        }
        m_state = State::EhloFinished;
    }

    // TLS once, and only on a connection that has none yet.
    if (m_extensions.contains(u"STARTTLS"_qs) && !m_transport->isEncrypted())
        startTLS();
    else
        authenticate();
}

// Picks the method in the order CRAM-MD5, PLAIN, LOGIN, whatever order the server lists: "LOGIN
// PLAIN" leads to PLAIN. Without an AUTH extension or without credentials the mail is tried
// unauthenticated, and the server decides whether it accepts the sender.
void Net::Smtp::authenticate()
{
    if (!m_extensions.contains(u"AUTH"_qs) || m_username.isEmpty() || m_password.isEmpty())
    {
        m_state = State::AuthSkipped;
        sendMailFrom();
        return;
    }

    const QStringList auth = m_extensions.value(u"AUTH"_qs).toUpper().split(u' ', Qt::SkipEmptyParts);
    if (auth.contains(u"CRAM-MD5"_qs))
    {
        // the password never crosses the wire, so this one is fine in the clear
        authCramMD5();
        return;
    }

    if (!auth.contains(u"PLAIN"_qs) && !auth.contains(u"LOGIN"_qs))
    {
        logError(tr("The SMTP server does not seem to support any of the authentications modes we support [CRAM-MD5|PLAIN|LOGIN], skipping authentication, knowing it is likely to fail... Server Auth Modes: %1")
            .arg(Utils::Text::forLog(auth.join(u'|'))));
        m_state = State::AuthSkipped;
        sendMailFrom();
        return;
    }

    // Has to stay ahead of both calls below, since PLAIN and LOGIN send the password merely as
    // base64, which anyone can decode.
    if (!m_transport->isEncrypted() && !m_allowCleartextAuth)
    {
        fail(tr("Refusing to send the password over an unencrypted connection"));
        return;
    }

    if (auth.contains(u"PLAIN"_qs))
        authPlain();
    else
        authLogin();
}

void Net::Smtp::startTLS()
{
    sendLine("starttls");
    m_state = State::WaitStartTlsReply;
}

void Net::Smtp::onEncrypted()
{
    // TLS from the first byte waits for the greeting instead
    if (m_isFinished || (m_state != State::WaitTlsHandshake))
        return;

    // The extensions were cleared before the handshake, so they are asked for again. This time
    // isEncrypted() keeps parseEhloResponse() from requesting TLS once more.
    ehlo();
}

// Runs twice. authenticate() calls it without a challenge to send the command; readyRead() calls
// it again in WaitAuthChallenge with the server's base64 text.
void Net::Smtp::authCramMD5(const QByteArray &challenge)
{
    if (m_state != State::WaitAuthChallenge)
    {
        m_authType = AuthType::CramMD5;
        sendLine("auth CRAM-MD5");
        m_state = State::WaitAuthChallenge;
        return;
    }

    // The decoded challenge is the message and the password the key. The reply is the base64 of
    // the user name, a space and the digest in hex.
    const QByteArray digest = QMessageAuthenticationCode::hash(QByteArray::fromBase64(challenge)
        , m_password.toUtf8(), QCryptographicHash::Md5).toHex();
    sendLine(QByteArray(m_username.toUtf8() + ' ' + digest).toBase64());
    m_state = State::WaitAuthResult;
}

void Net::Smtp::authPlain()
{
    m_authType = AuthType::Plain;
    QByteArray auth;
    // The NULs are appended as single characters, because a C string would end at them. User "ann"
    // with password "pw" gives 7 bytes: NUL, ann, NUL, pw. The empty part before the first NUL
    // names no separate authorization identity.
    auth.append('\0').append(m_username.toUtf8()).append('\0').append(m_password.toUtf8());
    sendLine("auth PLAIN " + auth.toBase64());
    m_state = State::WaitAuthResult;
}

// Called three times, with m_state as the step counter: first the command, then the user name,
// then the password. The wording of the server's prompts is not looked at, only their order
// counts.
void Net::Smtp::authLogin()
{
    if ((m_state != State::WaitAuthChallenge) && (m_state != State::WaitAuthPasswordPrompt))
    {
        m_authType = AuthType::Login;
        sendLine("auth LOGIN");
        m_state = State::WaitAuthChallenge;
    }
    else if (m_state == State::WaitAuthChallenge)
    {
        sendLine(m_username.toUtf8().toBase64());
        m_state = State::WaitAuthPasswordPrompt;
    }
    else
    {
        sendLine(m_password.toUtf8().toBase64());
        m_state = State::WaitAuthResult;
    }
}

// Begins the envelope, either after a successful login or directly when authentication is skipped.
void Net::Smtp::sendMailFrom()
{
    sendLine("mail from:<" + m_from.toLatin1() + '>');
    m_state = State::WaitMailFromReply;
}

void Net::Smtp::ehlo()
{
    sendLine("ehlo " + localHostName());
    m_state = State::WaitEhloReply;
}

// Leaves m_state to the caller, unlike ehlo(): parseEhloResponse() sets WaitHeloReply afterwards.
void Net::Smtp::helo()
{
    sendLine("helo " + localHostName());
}

// Adds the CRLF, so callers pass the text without it. Restarting the timer gives the server the
// full time limit for each command.
void Net::Smtp::sendLine(const QByteArray &line)
{
    m_transport->write(line + "\r\n");
    m_replyTimer.start();
}

// The timer keeps running here. If the disconnection never completes, its timeout calls finish(),
// and the Closing state keeps that from being logged as a second error.
void Net::Smtp::fail(const QString &message)
{
    logError(message);
    m_state = State::Closing;
    // the server waits for a command that will not come: end it here
    m_transport->disconnectFromHost();
}

void Net::Smtp::logError(const QString &message)
{
    logMessage(tr("Email Notification Error: %1").arg(message), Log::WARNING);
}

void Net::Smtp::finish()
{
    if (m_isFinished)
        return;

    // Set before abort(), which may signal an error or a disconnection at once; error() then
    // returns early instead of logging it.
    m_isFinished = true;
    m_replyTimer.stop();
    m_transport->abort();
    deleteLater();
}

void Net::Smtp::error(const QAbstractSocket::SocketError socketError)
{
    if (m_isFinished)
        return;

    // a remote close ends the object through the disconnection
    if (socketError != QAbstractSocket::RemoteHostClosedError)
    {
        logError(m_transport->errorString());
        finish();
    }
}

// Returns the complete header with its final CRLF, either as words folded over several lines or as
// one base64 encoded word.
QByteArray Net::Smtp::encodeMimeHeader(const QString &key, const QString &value) const
{
    const QString cleanValue = withoutC0Controls(value);
    QByteArray rv;
    QByteArray line = key.toLatin1() + ": ";

    const bool isLatin1 = std::all_of(cleanValue.cbegin(), cleanValue.cend()
        , [](const QChar c) { return c.unicode() <= 0xFF; });
    // A value containing "=?" is encoded even if it is plain text, since a mail reader could take
    // it for an encoded word. Characters above 0xFF, such as the euro sign, lead to the encoded
    // form too.
    if (!cleanValue.contains(u"=?"_qs) && isLatin1)
    {
        bool isFirstWord = true;
        for (const QByteArray &word : cleanValue.toLatin1().split(' '))
        {
            // The key already ends in ": ", so the first word goes in without another space.
            if (isFirstWord)
            {
                line += word;
                isFirstWord = false;
                continue;
            }
            // The header is broken between words only. The next line starts with the space put
            // before its word, which marks it as a continuation and not a new header.
            if (line.size() > 78)
            {
                rv += line + "\r\n";
                line.clear();
            }
            line += ' ' + word;
        }
    }
    else
    {
        // one encoded word: its text may hold anything, it is base64
        line += "=?utf-8?b?" + cleanValue.toUtf8().toBase64() + "?=";
    }
    return rv + line + "\r\n";
}

QString Net::Smtp::currentDateTime() const
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offsetSeconds = now.offsetFromUtc();
    const int hours = offsetSeconds / 3600;
    // Turns seconds into the +hhmm form: 19800 s gives 5 hours, 500 + (330 - 300) = 530 and
    // "+0530". Division truncates towards zero, so -12600 s gives -300 - 30 = -330 and "-0330".
    const int offset = (hours * 100) + ((offsetSeconds / 60) - (hours * 60));
    // The C locale keeps day and month names in English, as mail dates require, whatever language
    // the user has set.
    const QLocale english = QLocale::c();
    return english.toString(now, u"ddd, d MMM yyyy HH:mm:ss"_qs) + u' ' + QString::asprintf("%+05d", offset);
}

QByteArray Net::Smtp::localHostName() const
{
    const QString hostName = QHostInfo::localHostName();
    // EHLO and HELO need an argument, hence the fallback for a host without a name.
    return hostName.isEmpty() ? QByteArray("localhost") : hostName.toLocal8Bit();
}

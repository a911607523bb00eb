#pragma once

#include <QByteArray>
#include <QString>

// Digests of the web UI password: PBKDF2-HMAC-SHA-512, 100000 iterations,
// stored as "base64(salt):base64(key)".
namespace PasswordHasher
{
    QByteArray hashPassword(const QByteArray &password);
    bool checkPassword(const QByteArray &secret, const QByteArray &password);
    bool checkPassword(const QByteArray &secret, const QString &password);

    // No early exit: the time does not depend on where the arrays differ.
    bool constantTimeEquals(const QByteArray &left, const QByteArray &right);
}

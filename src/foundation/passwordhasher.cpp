/*
 * Turns a password into a salted digest and checks passwords against such digests. Both directions
 * go through deriveKey(), so the same password and salt give the same key. Checking takes the salt
 * from the stored text, derives a key again and compares the two in constant time.
 */
#include "passwordhasher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <openssl/evp.h>

#include <QList>

#include "bytes.h"
#include "randomsource.h"

namespace
{
    // The stored text does not record the iteration count or key length, so changing either
    // constant makes existing digests stop matching.
    const int ITERATIONS = 100000;
    const int KEY_LENGTH = 64;

    const EVP_MD *const hashMethod = EVP_sha512();

    std::optional<QByteArray> deriveKey(const QByteArray &password, const QByteArray &salt)
    {
        QByteArray key {KEY_LENGTH, '\0'};
        const int ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size())
            , reinterpret_cast<const unsigned char *>(salt.constData()), static_cast<int>(salt.size())
            , ITERATIONS, hashMethod, KEY_LENGTH, reinterpret_cast<unsigned char *>(key.data()));
        if (ok != 1)
            return std::nullopt;
        return key;
    }
}

QByteArray PasswordHasher::hashPassword(const QByteArray &password)
{
    // Four 32-bit values make a 16-byte salt, drawn anew for each call, so equal passwords get
    // different digests.
    std::array<quint32, 4> saltValues {};
    for (quint32 &value : saltValues)
        value = Utils::RandomSource::uniform(0, UINT32_MAX);
    const QByteArray salt {reinterpret_cast<const char *>(saltValues.data()), static_cast<int>(sizeof(saltValues))};

    const std::optional<QByteArray> key = deriveKey(password, salt);
    // An empty result means the derivation failed; it must not be stored as a digest.
    if (!key)
        return {};
    return salt.toBase64() + ':' + key->toBase64();
}

bool PasswordHasher::checkPassword(const QByteArray &secret, const QByteArray &password)
{
    // Base64 has no ':' character, so the split is unambiguous; a missing salt or key leaves fewer
    // than two parts and is refused.
    const QList<QByteArray> parts = Utils::Bytes::splitViews(secret, QByteArray(":"), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return false;

    const QByteArray salt = QByteArray::fromBase64(parts[0]);
    const QByteArray expectedKey = QByteArray::fromBase64(parts[1]);
    const std::optional<QByteArray> key = deriveKey(password, salt);
    if (!key)
        return false;
    return constantTimeEquals(expectedKey, *key);
}

bool PasswordHasher::checkPassword(const QByteArray &secret, const QString &password)
{
    return checkPassword(secret, password.toUtf8());
}

bool PasswordHasher::constantTimeEquals(const QByteArray &left, const QByteArray &right)
{
    const qsizetype common = std::min(left.size(), right.size());
    // Starting from the XOR of the sizes makes unequal lengths fail even when the common bytes
    // match: 64 ^ 60 is 124, not 0.
    auto accumulator = static_cast<quint64>(left.size() ^ right.size());
    for (qsizetype i = 0; i < common; ++i)
        accumulator |= static_cast<quint8>(left.at(i) ^ right.at(i));
    return accumulator == 0;
}

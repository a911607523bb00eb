/*
 * Fixes the shared digest template to libtorrent's 32-byte SHA-256 hash and inherits its
 * constructors.
 */
#pragma once

#include <libtorrent/sha1_hash.hpp>

#include "digestvalue.h"

class SHA256Digest : public DigestValue<lt::sha256_hash>
{
public:
    using DigestValue::DigestValue;
};

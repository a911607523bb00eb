/*
 * Fixes the shared digest template to libtorrent's 20-byte SHA-1 hash and inherits its
 * constructors.
 */
#pragma once

#include <libtorrent/sha1_hash.hpp>

#include "digestvalue.h"

class SHA1Digest : public DigestValue<lt::sha1_hash>
{
public:
    using DigestValue::DigestValue;
};

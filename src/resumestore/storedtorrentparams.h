#pragma once

// The resume record belongs to the torrent layer; this name stays for the
// resume stores and their callers.
#include "torrent/storedtorrentparams.h"

/*
 * Keeps one process-wide pair of functions for making and starting the embedded tracker; until
 * set() stores them, instance() gives an empty pair whose isValid() is false.
 */
#include "embeddedtrackerfactory.h"

namespace
{
    BitTorrent::EmbeddedTrackerFactory &factoryStore()
    {
        static BitTorrent::EmbeddedTrackerFactory factory;
        return factory;
    }
}

bool BitTorrent::EmbeddedTrackerFactory::isValid() const
{
    return create && start;
}

void BitTorrent::EmbeddedTrackerFactory::set(const EmbeddedTrackerFactory &factory)
{
    factoryStore() = factory;
}

const BitTorrent::EmbeddedTrackerFactory &BitTorrent::EmbeddedTrackerFactory::instance()
{
    return factoryStore();
}

#include "bandwidthscheduler.h"

BandwidthScheduler::BandwidthScheduler(QObject *parent)
    : QObject(parent)
{
}

void BandwidthScheduler::start()
{
}

/*
 * Gives the session's choices as enumerations whose names Qt's meta-object system can look up at
 * run time. The settings table reads those names through QMetaEnum, so an enumerator's spelling is
 * the very text accepted as a stored value. Renaming one makes settings stored under the old name
 * be refused and removed at the reset.
 */
#pragma once

#include <QMetaEnum>

namespace BitTorrent
{
    // Carries the meta data that lets these settings be stored by name.
    namespace SessionSettingsEnums
    {
        // Q_ENUM_NS works only in a namespace that has this macro. The using directive at the end
        // lets code in BitTorrent leave out the inner namespace.
        Q_NAMESPACE

        enum class BTProtocol : int
        {
            Both = 0,
            TCP = 1,
            UTP = 2
        };
        Q_ENUM_NS(BTProtocol)

        enum class ChokingAlgorithm : int
        {
            FixedSlots = 0,
            RateBased = 1
        };
        Q_ENUM_NS(ChokingAlgorithm)

        enum class DiskIOReadMode : int
        {
            DisableOSCache = 0,
            EnableOSCache = 1
        };
        Q_ENUM_NS(DiskIOReadMode)

        enum class DiskIOType : int
        {
            Default = 0,
            MMap = 1,
            Posix = 2
        };
        Q_ENUM_NS(DiskIOType)

        enum class DiskIOWriteMode : int
        {
            DisableOSCache = 0,
            EnableOSCache = 1,
            WriteThrough = 2
        };
        Q_ENUM_NS(DiskIOWriteMode)

        enum class MixedModeAlgorithm : int
        {
            TCP = 0,
            Proportional = 1
        };
        Q_ENUM_NS(MixedModeAlgorithm)

        enum class SeedChokingAlgorithm : int
        {
            RoundRobin = 0,
            FastestUpload = 1,
            AntiLeech = 2
        };
        Q_ENUM_NS(SeedChokingAlgorithm)

        enum class ResumeDataStorageType
        {
            Legacy = 0,
            SQLite = 1
        };
        Q_ENUM_NS(ResumeDataStorageType)
    }

    using namespace SessionSettingsEnums;
}

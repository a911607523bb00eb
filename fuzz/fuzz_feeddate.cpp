// The publication date text of RSS items.

#include "feeds/parsedate.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QDateTime date = RSS::Private::parseDate(FuzzSupport::text(data, size));

    // A date from the text is in UTC; the fallbacks are the local time now
    // or no date at all.
    if (date.isValid())
    {
        FUZZ_CHECK((date.timeSpec() == Qt::UTC) || (date.timeSpec() == Qt::LocalTime));
        FUZZ_CHECK(date.time().second() <= 59);
    }
    return 0;
}

// The strict text readers used for web API parameters and settings, the
// natural-order compare, glob patterns and program command lines.

#include <QRegularExpression>

#include "foundation/text.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QString text = FuzzSupport::text(data, size);

    // Only the lengths of "true" and "false" are let through, so a blank around the word or a "1"
    // must be refused.
    if (const std::optional<bool> value = Utils::Text::boolFromText(text))
        FUZZ_CHECK(text.size() == (*value ? 4 : 5));
    // The value is compared, not the text, since the input may spell the number differently.
    if (const std::optional<int> value = Utils::Text::intFromText(text))
        FUZZ_CHECK(Utils::Text::intFromText(QString::number(*value)) == value);
    if (const std::optional<double> value = Utils::Text::doubleFromText(text))
        (void)Utils::Text::formatDecimal(*value, 2);

    // the first line against the rest: a total order
    const qsizetype split = text.indexOf(u'\n');
    // "a2", a line feed and "a10" give "a2" and "a10"; without a line feed the right side is
    // empty. Both are views into the text and need it to stay alive.
    const QStringView left = QStringView(text).left((split < 0) ? text.size() : split);
    const QStringView right = (split < 0) ? QStringView() : QStringView(text).mid(split + 1);
    const int forward = Utils::numericAwareCompare(left, right, Qt::CaseInsensitive);
    const int backward = Utils::numericAwareCompare(right, left, Qt::CaseInsensitive);
    // Only the signs matter: -1 one way and 3 the other agree.
    FUZZ_CHECK((forward < 0) == (backward > 0));
    FUZZ_CHECK(!(Utils::numericAwareLess(left, right) && Utils::numericAwareLess(right, left)));
    // Sorting relies on this: nothing may come before itself.
    FUZZ_CHECK(!Utils::numericAwareLess(left, left));

    const QRegularExpression pattern {Utils::Text::wildcardAsRegex(text)};
    (void)pattern.isValid();

    // Text that is empty or all blanks must not yield an empty piece either.
    for (const QString &piece : Utils::Text::splitCommandLine(text))
        FUZZ_CHECK(!piece.isEmpty());
    return 0;
}

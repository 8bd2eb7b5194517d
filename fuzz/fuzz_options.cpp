// Splits the input at NUL bytes into command-line arguments, as the system
// hands them over, and parses them. Options::parse never fails: whatever the
// arguments, the start page is at least 1, a file is one of the arguments
// that is no option, and the swap only comes from a word that asks for it.

#include "FuzzSupport.h"
#include "Options.h"
#include "Text.h"

#include <algorithm>

namespace {

// A shell limits the count long before this; more only costs time.
constexpr qsizetype maxArguments = 256;

bool isPageWord(const QString& argument)
{
    const QString word = argument.toLower();
    return word == QStringLiteral("-p") || word == QStringLiteral("--page");
}

bool isSwapWord(const QString& argument)
{
    const QString word = argument.toLower();
    return word == QStringLiteral("-s") || word == QStringLiteral("--swap");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size);
    QStringList arguments;
    for (const QByteArray& part : input.split('\0')) {
        if (arguments.size() == maxArguments)
            break;
        // As QCoreApplication::arguments() decodes them.
        arguments.append(QString::fromLocal8Bit(part));
    }

    const Options options = Options::parse(arguments);
    FUZZ_CHECK(options == Options::parse(arguments), QStringLiteral("two parses of the same arguments differ"));
    FUZZ_CHECK(options.startPage >= 1, QStringLiteral("start page %1").arg(options.startPage));

    if (options.file) {
        FUZZ_CHECK(!options.file->isEmpty() && !options.file->startsWith(u'-') && arguments.contains(*options.file),
            QStringLiteral("file %1 is no argument of its own").arg(*options.file));
    }
    if (options.swap) {
        FUZZ_CHECK(
            std::any_of(arguments.begin(), arguments.end(), isSwapWord), QStringLiteral("swapped without being asked"));
    }
    if (options.startPage != 1) {
        // Some page word is followed by exactly this number.
        bool found = false;
        for (qsizetype i = 0; i + 1 < arguments.size() && !found; ++i) {
            qint64 page = 0;
            found = isPageWord(arguments[i]) && Text::parseInteger(arguments[i + 1], page) && page == options.startPage;
        }
        FUZZ_CHECK(found, QStringLiteral("start page %1 that no argument names").arg(options.startPage));
    }
    return 0;
}

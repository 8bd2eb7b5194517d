#include "Options.h"

#include "Text.h"

#include <QFileInfo>

namespace {

bool isFileCandidate(const QString& argument)
{
    // A ".pdf" name is taken even when nothing is there yet, and anything that
    // exists is taken whatever its name: opening it is what reports an error.
    return argument.toLower().endsWith(QStringLiteral(".pdf")) || QFileInfo::exists(argument);
}

} // namespace

Options Options::parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString word = argument.toLower();
        if (word == QStringLiteral("-s") || word == QStringLiteral("--swap")) {
            options.swap = true;
        } else if (word == QStringLiteral("-p") || word == QStringLiteral("--page")) {
            if (i + 1 < arguments.size()) {
                ++i; // the value is used up even when it is not a number
                qint64 page = 0;
                if (Text::parseInteger(arguments[i], page) && page >= 1)
                    options.startPage = page;
            }
        } else if (argument.startsWith(u'-')) {
            continue;
        } else if (isFileCandidate(argument)) {
            options.file = argument;
        }
    }
    return options;
}

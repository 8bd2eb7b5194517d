#include "Options.h"

#include "Strings.h"
#include "TalkFile.h"
#include "Text.h"

#include <QFileInfo>

namespace {

bool isFileCandidate(const QString& argument)
{
    // A ".pdf" name is taken even when nothing is there yet, and anything that
    // exists is taken whatever its name: opening it is what reports an error.
    return argument.toLower().endsWith(QStringLiteral(".pdf")) || QFileInfo::exists(argument);
}

std::optional<int> minutes(const QString& text, int lowest)
{
    qint64 value = 0;
    if (!Text::parseInteger(text, value) || value < lowest || value > Options::maxMinutes)
        return std::nullopt;
    return int(value);
}

std::optional<NotesSide> notesSide(const QString& text)
{
    const QString word = text.toLower();
    if (word == QStringLiteral("right"))
        return NotesSide::Right;
    if (word == QStringLiteral("left"))
        return NotesSide::Left;
    if (word == QStringLiteral("bottom"))
        return NotesSide::Bottom;
    if (word == QStringLiteral("top"))
        return NotesSide::Top;
    if (word == QStringLiteral("none"))
        return NotesSide::None;
    return std::nullopt;
}

// The option as it was typed, its value and what it should have been.
QString problem(const char* key, const QString& option, const QString& value)
{
    return Strings::format(
        QString::fromLatin1(key), { { QStringLiteral("option"), option }, { QStringLiteral("value"), value } });
}

} // namespace

void Options::takeFrom(const TalkFile::Talk& talk)
{
    if (!hasLength()) {
        if (talk.durationMinutes)
            durationMinutes = talk.durationMinutes;
        else if (talk.endMinute)
            endMinute = talk.endMinute;
    }
    if (!lastMinutesGiven && talk.lastMinutes)
        lastMinutes = *talk.lastMinutes;
    if (!notes && talk.notePosition) {
        switch (*talk.notePosition) {
        case TalkFile::NotePosition::None:
            notes = NotesSide::None;
            break;
        case TalkFile::NotePosition::Top:
            notes = NotesSide::Top;
            break;
        case TalkFile::NotePosition::Bottom:
            notes = NotesSide::Bottom;
            break;
        case TalkFile::NotePosition::Right:
            notes = NotesSide::Right;
            break;
        case TalkFile::NotePosition::Left:
            notes = NotesSide::Left;
            break;
        }
    }
    if (!endPage && talk.endSlide)
        endPage = *talk.endSlide + 1;
}

Options Options::parse(const QStringList& arguments)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const QString word = argument.toLower();
        // The options that take a value use up the argument after them,
        // whatever it is, as the page option does.
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 < arguments.size())
                return arguments[++i];
            options.problems.append(
                Strings::format(QStringLiteral("options.missingValue"), { { QStringLiteral("option"), argument } }));
            return std::nullopt;
        };
        if (word == QStringLiteral("-s") || word == QStringLiteral("--swap")) {
            options.swap = true;
        } else if (word == QStringLiteral("-p") || word == QStringLiteral("--page")) {
            if (i + 1 < arguments.size()) {
                ++i; // the value is used up even when it is not a number
                qint64 page = 0;
                if (Text::parseInteger(arguments[i], page) && page >= 1)
                    options.startPage = page;
            }
        } else if (word == QStringLiteral("-d") || word == QStringLiteral("--duration")) {
            // A later length or end replaces an earlier one; a value that
            // cannot be used changes nothing.
            if (const std::optional<QString> text = value()) {
                if (const std::optional<int> length = minutes(*text, 1)) {
                    options.durationMinutes = length;
                    options.endMinute.reset();
                } else {
                    options.problems.append(problem("options.badDuration", argument, *text));
                }
            }
        } else if (word == QStringLiteral("--end-time")) {
            if (const std::optional<QString> text = value()) {
                if (const std::optional<int> end = Text::parseTimeOfDay(*text)) {
                    options.endMinute = end;
                    options.durationMinutes.reset();
                } else {
                    options.problems.append(problem("options.badEndTime", argument, *text));
                }
            }
        } else if (word == QStringLiteral("--last-minutes")) {
            if (const std::optional<QString> text = value()) {
                if (const std::optional<int> last = minutes(*text, 0)) {
                    options.lastMinutes = *last;
                    options.lastMinutesGiven = true;
                } else
                    options.problems.append(problem("options.badLastMinutes", argument, *text));
            }
        } else if (word == QStringLiteral("--notes")) {
            if (const std::optional<QString> text = value()) {
                if (const std::optional<NotesSide> side = notesSide(*text))
                    options.notes = side;
                else
                    options.problems.append(problem("options.badNotes", argument, *text));
            }
        } else if (word == QStringLiteral("--overlays")) {
            if (const std::optional<QString> text = value()) {
                const QString how = text->toLower();
                if (how == QStringLiteral("slides"))
                    options.overlays = Overlays::Slides;
                else if (how == QStringLiteral("pages"))
                    options.overlays = Overlays::Pages;
                else
                    options.problems.append(problem("options.badOverlays", argument, *text));
            }
        } else if (word == QStringLiteral("--end-slide")) {
            if (const std::optional<QString> text = value()) {
                qint64 page = 0;
                if (Text::parseInteger(*text, page) && page >= 1)
                    options.endPage = page;
                else
                    options.problems.append(problem("options.badEndSlide", argument, *text));
            }
        } else if (word == QStringLiteral("--report")) {
            if (const std::optional<QString> text = value()) {
                if (!text->isEmpty())
                    options.report = *text;
                else
                    options.problems.append(problem("options.badReport", argument, *text));
            }
        } else if (word == QStringLiteral("--clock")) {
            options.clock = true;
        } else if (word == QStringLiteral("--no-transitions")) {
            options.transitions = false;
        } else if (argument.startsWith(u'-')) {
            continue;
        } else if (isFileCandidate(argument)) {
            options.file = argument;
        }
    }
    return options;
}

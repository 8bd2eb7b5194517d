#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The launch options of a presentation. Every open other than the command
// line (file manager, open dialog, recent list, drop) uses the defaults.
struct Options {
    std::optional<QString> file;
    bool swap = false;
    qint64 startPage = 1; // 1-based, always at least 1

    // The arguments without the program path. Never fails and never prints:
    // what it does not understand it skips.
    static Options parse(const QStringList& arguments);

    friend bool operator==(const Options&, const Options&) = default;
};

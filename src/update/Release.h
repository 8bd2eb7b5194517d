#pragma once

#include "Failure.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// The manifest entry of a newer release, verified.
struct Release {
    QString version;
    QUrl url;
    qint64 bytes = 0;
    QString sha256; // lower case
    bool operator==(const Release&) const = default;
};

// A check's outcome: a newer release, nothing newer (nullopt), or a failure.
using CheckResult = std::variant<std::optional<Release>, Failure>;

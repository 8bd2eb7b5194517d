#pragma once

#include <QString>

#include <variant>

// Every way a check or an installation can end without installing. The
// banner is the only place a user meets them, through failureText().
namespace failure {

struct Other {
    QString message;
    bool operator==(const Other&) const = default;
};
// The manifest or the archive was not fetched or not read.
struct Offline {
    bool operator==(const Offline&) const = default;
};
// Something failed verification.
struct NotAuthentic {
    bool operator==(const NotAuthentic&) const = default;
};
// The installed package cannot be replaced by this user.
struct ReadOnly {
    bool operator==(const ReadOnly&) const = default;
};
// Nothing newer (reported by the installer).
struct UpToDate {
    bool operator==(const UpToDate&) const = default;
};
// Ended on request: a document was opened, or the start window closed.
struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};

} // namespace failure

using Failure = std::variant<failure::Other, failure::Offline, failure::NotAuthentic, failure::ReadOnly,
    failure::UpToDate, failure::Cancelled>;

// The user-facing text, from the string table; empty for a cancel.
QString failureText(const Failure& failure);

// "other(message)", "offline", ...: for tests and diagnostics, never shown.
QString failureName(const Failure& failure);

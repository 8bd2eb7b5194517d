#include "Failure.h"

#include "Strings.h"
#include "Updater.h"

namespace {

template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

QString failureText(const Failure& failure)
{
    return std::visit(
        Overloaded {
            [](const failure::Other& other) {
                return Strings::format(QStringLiteral("update.errorOther"), { { QStringLiteral("message"), other.message } });
            },
            [](const failure::Offline&) { return Strings::get(QStringLiteral("update.errorOffline")); },
            [](const failure::NotAuthentic&) { return Strings::get(QStringLiteral("update.errorNotAuthentic")); },
            [](const failure::ReadOnly&) { return Strings::get(QStringLiteral("update.errorReadOnly")); },
            [](const failure::UpToDate&) {
                return Strings::format(
                    QStringLiteral("update.upToDate"), { { QStringLiteral("version"), Updater::currentVersion() } });
            },
            [](const failure::Cancelled&) { return QString(); },
        },
        failure);
}

QString failureName(const Failure& failure)
{
    return std::visit(Overloaded {
                          [](const failure::Other& other) { return QStringLiteral("other(%1)").arg(other.message); },
                          [](const failure::Offline&) { return QStringLiteral("offline"); },
                          [](const failure::NotAuthentic&) { return QStringLiteral("notAuthentic"); },
                          [](const failure::ReadOnly&) { return QStringLiteral("readOnly"); },
                          [](const failure::UpToDate&) { return QStringLiteral("upToDate"); },
                          [](const failure::Cancelled&) { return QStringLiteral("cancelled"); },
                      },
        failure);
}

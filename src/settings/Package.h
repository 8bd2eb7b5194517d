#pragma once

#include <QJsonValue>
#include <QString>

// The running application package, Pellora.app/: the folder that holds the
// executable, its Info.json and its Resources/. It is found from the real path
// of the executable, so a build tree and an installed copy behave the same.
namespace Package {

QString root();

// Tools and tests that run outside a package point it at one here. An empty
// path goes back to the executable's folder.
void setRoot(const QString& path);

// The path of Resources/NAME inside the package, or an empty string when no
// such file exists.
QString resource(const QString& name);

// One entry of Info.json, read from disk on every call so that a replaced
// package is seen at once; undefined when the file or the entry is missing.
QJsonValue info(const QString& key);

} // namespace Package

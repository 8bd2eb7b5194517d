#pragma once

#include <QString>

// Version information of the running build. The manifest check, download
// and installation arrive with the self-update; what is here needs no
// instance and reads the package's Info.json on every call.
class Updater final {
public:
    // "CFBundleShortVersionString" when it is a string, else "0", so every
    // published version counts as newer than an unlabelled build.
    static QString currentVersion();

    // "PelloraDevBuild" when it is a boolean, else false; a text entry counts
    // as missing whatever it says.
    static bool isDevBuild();
};

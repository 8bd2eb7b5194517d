#pragma once

#include <QString>

// What opening a document throws. AppError carries one of the application's
// own texts ("not a PDF", "password protected", "no pages"); FileError the
// system's description of a file that could not be read. Either way the
// message is shown to the user as it stands.
struct AppError {
    QString message;
};

struct FileError {
    QString message;
};

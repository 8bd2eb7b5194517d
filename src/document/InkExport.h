#pragma once

#include "InkStroke.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class PdfSource;

// Keeping a talk's ink: a copy of the document with each page's strokes
// added as ink annotations, which any PDF reader shows where they were
// drawn. The original is never touched and no file is ever overwritten: the
// copy is written under a temporary name, flushed to the disk and only then
// given a name that nothing holds, and a copy that could not be finished
// leaves nothing behind.
namespace InkExport {

struct Result {
    bool saved = false;
    QString path; // the copy, once saved
    // For the console: where the copy is, with a remark when it is not
    // beside the document or not of the file as it is now; else why there
    // is none.
    QString message;
};
using Done = std::function<void(const Result& result)>;

// Copies beside one document, at most: talk-ink.pdf, then talk-ink-2.pdf up
// to this number.
constexpr int maxNumber = 999;

// The name of copy `number` (from 1) of the document named `original`:
// talk.pdf gives talk-ink.pdf, then talk-ink-2.pdf, talk-ink-3.pdf...; a
// name that does not end in .pdf keeps all of it and gains the ending. A
// long name is shortened (never inside a character) to what a file name may
// hold once encoded.
QString copyName(const QString& original, int number);

struct Options {
    // MuPDF's memory for the copy (0: MuContext's default cap).
    size_t memoryCap = 0;
    // Called on the saving thread once the copy is written and flushed,
    // before it is checked and given its name: a test's way in.
    std::function<void()> written;
};

// Writes the copy of `pdf`'s document as it was opened, with `ink`, beside
// the document, or where that folder cannot be written to (read-only, no
// permission) in `documentsFolder`, made if missing, named the same way.
// The copy may be read by whoever may read the original, as far as the
// process's umask allows, and written by its owner only.
//
// The document is read afresh in a MuPDF context of its own on a thread
// of the application's own for saves, never the presenting one; saves run
// there one after another. `done` is called once, on the GUI thread; needs a
// QCoreApplication. When the application quits during a save, the save
// stops, leaves nothing behind and `done` is not called.
void save(std::shared_ptr<PdfSource> pdf, InkPages ink, QString documentsFolder, Done done, Options options = {});

} // namespace InkExport

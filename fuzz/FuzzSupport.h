#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class QCoreApplication;

// What every harness shares. A broken promise ends the run with abort(), so
// that libFuzzer keeps the input and the regression driver fails loudly.
namespace Fuzz {

[[noreturn]] void fail(const char* file, int line, const char* condition, const QString& detail);

// One for the whole process, made on first use: drawings come back through
// its event loop.
QCoreApplication& application();

// Drops Qt's warnings: the code under test warns about every damaged input,
// and printing them would set the fuzzer's pace.
void silenceQtWarnings();

// A private folder made once per process, on a RAM disk when there is one:
// the harnesses write every input to a file, and the disk would set the pace.
const QString& scratch();

QByteArray bytes(const uint8_t* data, size_t size);
// Replaces the file whole; aborts when it cannot, as nothing after it would mean anything.
void writeFile(const QString& path, const QByteArray& bytes);
// Null when the file cannot be read.
QByteArray readFile(const QString& path);

} // namespace Fuzz

#define FUZZ_CHECK(condition, detail)                                                                                  \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                                      \
    } while (false)

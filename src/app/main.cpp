#include "AppError.h"
#include "Options.h"
#include "Package.h"
#include "PdfSource.h"
#include "PresenterWindow.h"
#include "Strings.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

namespace {

// Headline, then the details: the texts are written with a blank line
// between the two.
void showError(const QString& message)
{
    const qsizetype split = message.indexOf(QStringLiteral("\n\n"));
    QMessageBox box(
        QMessageBox::Critical, Strings::get(QStringLiteral("app.name")), split < 0 ? message : message.left(split));
    if (split >= 0)
        box.setInformativeText(message.mid(split + 2));
    box.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellora"));

    const Options options = Options::parse(QApplication::arguments().mid(1));
    const QString path = options.file ? QDir::current().absoluteFilePath(*options.file)
                                      : Package::resource(QStringLiteral("sample.pdf"));

    std::shared_ptr<PdfSource> source;
    QString failure;
    try {
        source = PdfSource::open(path);
    } catch (const AppError& error) {
        failure = error.message;
    } catch (const FileError& error) {
        failure = error.message;
    }
    if (!source) {
        showError(Strings::format(QStringLiteral("errors.openFailed"),
            { { QStringLiteral("file"), path }, { QStringLiteral("message"), failure } }));
        return 1;
    }

    // The application shell (start window, recent files, one instance) comes
    // on top of this; until then a run presents one document and ends with it.
    PresenterWindow presenter(source, options);
    presenter.onExit = [] { QApplication::quit(); };
    presenter.start();
    return QApplication::exec();
}

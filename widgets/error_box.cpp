/*
 * Turns an exception that leaves a handler into one message for the user. RunHandler catches it
 * and picks the text; ShowErrorBox completes that text, then either hands it to the installed hook
 * or blocks in a modal box titled after the running executable. The hook is the one piece of
 * state, kept until SetErrorBoxHook replaces it.
 */
#include "widgets/error_box.h"

#include "wire/vorneth_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <exception>

namespace vorneth
{

namespace
{
std::function<void(const QString &)> &hook()
{
    // Built on the first call, so it exists even for a caller that runs during static
    // initialisation.
    static std::function<void(const QString &)> h;
    return h;
}
} // namespace

QString ErrorBoxText(const QString &message)
{
    // "Failed" becomes "Failed."; "Failed!" stays, as '!' (0x21) sorts before '.' (0x2E).
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

QString ErrorBoxTitleFor(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // The first character keeps its case. One outside the BMP is a surrogate
    // pair; its second half, lowered on its own, stays as it is.
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxTitle()
{
    return ErrorBoxTitleFor(QCoreApplication::applicationFilePath());
}

void ShowErrorBox(const QString &message)
{
    const QString text = ErrorBoxText(message);
    if (hook()) {
        hook()(text);
        return;
    }
    QMessageBox::critical(nullptr, ErrorBoxTitle(), text, QMessageBox::Ok);
}

void SetErrorBoxHook(std::function<void(const QString &)> h)
{
    hook() = std::move(h);
}

void RunHandler(const std::function<void()> &handler) noexcept
{
    try {
        handler();
    } catch (const VornethError &e) {
        ShowErrorBox(e.message());
    } catch (const std::exception &e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unexpected error"));
    }
}

} // namespace vorneth

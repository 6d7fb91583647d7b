/*
 * Puts a filter in front of Qt's message handler that swallows one particular warning and passes
 * on the rest.
 */
#include "app/QtMessageFilter.h"

#include "app/StderrFilter.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>

#include <cstdio>

namespace {

QtMessageHandler gPreviousHandler = nullptr;

} // namespace

void filteredQtMessageHandler(QtMsgType type, const QMessageLogContext &context,
                              const QString &message)
{
    // Type and text must both match; the same text at another severity still gets through.
    if (type == QtWarningMsg && message.contains(QLatin1String(kVariableWidthWarning)))
        return;
    if (gPreviousHandler) {
        gPreviousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

void installQtMessageFilter()
{
    // The filter is active from here on; until gPreviousHandler is set, messages go to standard
    // error.
    const QtMessageHandler previous = qInstallMessageHandler(filteredQtMessageHandler);
    // A second call must not make the filter its own predecessor.
    if (previous != filteredQtMessageHandler)
        gPreviousHandler = previous;
}

#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

// Drops Qt warnings that contain kVariableWidthWarning and hands every other message to the
// handler that was installed before, or prints it to standard error when there was none.
void filteredQtMessageHandler(QtMsgType type, const QMessageLogContext &context,
                              const QString &message);

// Installs filteredQtMessageHandler, remembering the handler it replaces.
void installQtMessageFilter();

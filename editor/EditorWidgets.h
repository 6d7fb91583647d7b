#pragma once

#include <QStringList>

class QLineEdit;
class QTabWidget;
class QWidget;

// Widgets the pages of the session editor share.
namespace editorwidgets {

// A tab whose content scrolls vertically; the caller puts its layout on the returned content
// widget.
QWidget *addScrollableTab(QTabWidget *tabs, const QString &title);

// A line edit for a key file with a "Browse..." button that opens a file chooser on ~/.ssh.
QWidget *createKeyFileRow(QWidget *parent, QLineEdit **edit);

// The font families the terminal can draw in a grid (fixed pitch).
QStringList fixedPitchFamilies();

} // namespace editorwidgets

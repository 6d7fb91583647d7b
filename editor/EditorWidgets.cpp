/*
 * Builds the widgets that the session editor's pages share and lists the fonts suited to a
 * terminal grid. The two builders hand back a widget for the caller to place and leave ownership
 * to Qt's parent chain; fixedPitchFamilies() just queries the font database.
 */
#include "editor/EditorWidgets.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>

namespace editorwidgets {

QWidget *addScrollableTab(QTabWidget *tabs, const QString &title)
{
    auto *content = new QWidget(tabs);
    auto *scroll = new QScrollArea(tabs);
    // The content follows the width of the viewport. With the horizontal bar switched off, content
    // wider than that would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    tabs->addTab(scroll, title);
    return content;
}

// Returns the row for the layout and hands the line edit out through edit, which must not be null.
// The line edit's parent is the row, so disabling the row disables the button too.
QWidget *createKeyFileRow(QWidget *parent, QLineEdit **edit)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(row);
    field->setPlaceholderText(QStringLiteral("ssh's default keys"));
    auto *browse = new QToolButton(row);
    browse->setText(QStringLiteral("Browse..."));
    browse->setObjectName(QStringLiteral("browseKeyButton"));
    layout->addWidget(field, 1);
    layout->addWidget(browse);
    // With field as the context object, the connection ends when the field is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(browse, &QToolButton::clicked, field, [field] {
        // A path already entered opens its own folder: /home/u/keys/id gives /home/u/keys.
        const QString start = field->text().isEmpty()
                                  ? QDir::home().filePath(QStringLiteral(".ssh"))
                                  : QFileInfo(field->text()).path();
        auto *chooser = new QFileDialog(field->window(), QStringLiteral("Private key"), start);
        chooser->setObjectName(QStringLiteral("privateKeyChooser"));
        chooser->setFileMode(QFileDialog::ExistingFile);
        // Key files are hidden-directory residents with no suffix: show everything.
        chooser->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // open() returns at once, so the chooser lives on the heap and deletes itself when it
        // closes.
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(chooser, &QFileDialog::fileSelected, field, &QLineEdit::setText);
        chooser->open();
    });
    *edit = field;
    return row;
}

QStringList fixedPitchFamilies()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 made these functions static; Qt 5 needs an instance, which the loop below then uses as
    // well.
    const QStringList all = QFontDatabase::families();
#else
    const QFontDatabase database;
    const QStringList all = database.families();
#endif
    QStringList fixed;
    for (const QString &family : all) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        if (QFontDatabase::isFixedPitch(family))
#else
        if (database.isFixedPitch(family))
#endif
            fixed << family;
    }
    return fixed;
}

} // namespace editorwidgets

#pragma once

#include "macros/Macro.h"

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Writes or edits a macro as text (see MacroText): a name and the keys, checked as they are
// typed, with the first error shown by its line and column. Also where a recording is reviewed
// and named before it is kept.
class MacroEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MacroEditDialog(QWidget *parent = nullptr);

    void setMacro(const macros::Macro &macro);
    // The macro with the name and steps as edited; the other members as given to setMacro.
    macros::Macro macro() const;
    // A line above the text, for what the user should know about it.
    void setNote(const QString &note);

private:
    void check();

    macros::Macro original;
    QString originalText;
    QLineEdit *nameEdit = nullptr;
    QPlainTextEdit *textEdit = nullptr;
    QLabel *noteLabel = nullptr;
    QLabel *errorLabel = nullptr;
    QDialogButtonBox *buttons = nullptr;
};

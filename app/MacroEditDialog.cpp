/*
 * Shows the steps of a macro as text and turns edited text back into steps. setMacro() fills the
 * fields and keeps both the macro and the text made from it; macro() compares the current text
 * with that copy and parses it only when they differ. check() runs at each change of name or text
 * and enables Save only while the text parses and the name is not blank.
 */
#include "app/MacroEditDialog.h"

#include "macros/MacroText.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

MacroEditDialog::MacroEditDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Macro"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    nameEdit = new QLineEdit(this);
    nameEdit->setObjectName(QStringLiteral("macroName"));
    form->addRow(tr("Name:"), nameEdit);
    layout->addLayout(form);

    noteLabel = new QLabel(this);
    noteLabel->setObjectName(QStringLiteral("macroNote"));
    noteLabel->setWordWrap(true);
    noteLabel->hide();
    layout->addWidget(noteLabel);

    auto *help = new QLabel(tr("Text is typed as it stands; a line break is Enter. Special keys "
                               "go in braces: {Tab}, {Up}, {Esc}, {Ctrl+C}, {Alt+Left}, {F5}. "
                               "Write {{ and }} for a brace."),
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);

    textEdit = new QPlainTextEdit(this);
    textEdit->setObjectName(QStringLiteral("macroText"));
    textEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    textEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the buttons; {Tab} types one.
    textEdit->setTabChangesFocus(true);
    layout->addWidget(textEdit, 1);

    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("macroError"));
    errorLabel->setWordWrap(true);
    layout->addWidget(errorLabel);

    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(nameEdit, &QLineEdit::textChanged, this, &MacroEditDialog::check);
    connect(textEdit, &QPlainTextEdit::textChanged, this, &MacroEditDialog::check);
    resize(520, 360);
    // No field has changed yet, so no signal has run check(). This call disables Save while the
    // name is still empty.
    check();
}

void MacroEditDialog::setMacro(const macros::Macro &macro)
{
    original = macro;
    originalText = macros::formatMacroText(macro.steps);
    nameEdit->setText(macro.name);
    textEdit->setPlainText(originalText);
    if (const int unknown = macro.unknownStepCount()) {
        setNote(tr("%1 of the steps of this macro come from a newer version and are not shown: "
                   "they stay as long as the text is not changed.")
                    .arg(unknown));
    }
    // QLineEdit sends no textChanged() when it is given the text it already holds, so the check is
    // not left to the signals.
    check();
}

macros::Macro MacroEditDialog::macro() const
{
    // Starts from the macro given to setMacro(), so that members the dialog does not edit, such as
    // filePath, are carried over.
    macros::Macro result = original;
    result.name = nameEdit->text().trimmed();
    const QString text = textEdit->toPlainText();
    // Unchanged text keeps the original steps, including unknown ones that are not shown. An edit
    // replaces the whole list: of 5 steps with 2 unknown, those 2 are gone once a character
    // differs. Text that is edited and then put back exactly counts as unchanged.
    if (text != originalText)
        result.steps = macros::parseMacroText(text).steps;
    return result;
}

void MacroEditDialog::setNote(const QString &note)
{
    noteLabel->setText(note);
    noteLabel->setVisible(!note.isEmpty());
}

void MacroEditDialog::check()
{
    const macros::MacroTextParse parsed = macros::parseMacroText(textEdit->toPlainText());
    QString problem = parsed.error.toString();
    // An empty error string means that the text parsed. A parse error is shown first, and the
    // missing name only once the text is fine. A name of spaces counts as missing, because macro()
    // trims it.
    if (problem.isEmpty() && nameEdit->text().trimmed().isEmpty())
        problem = tr("The macro needs a name.");
    errorLabel->setText(problem);
    errorLabel->setVisible(!problem.isEmpty());
    buttons->button(QDialogButtonBox::Save)->setEnabled(problem.isEmpty());
}

#include "app/PreferencesDialog.h"

#include "editor/EditorWidgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

PreferencesDialog::PreferencesDialog(const Preferences &preferences, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Preferences"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;

    themeCombo = new QComboBox(this);
    themeCombo->setObjectName(QStringLiteral("themeCombo"));
    themeCombo->addItem(tr("Follow the desktop"), ThemeStyle::name(Theme::Desktop));
    themeCombo->addItem(tr("Light"), ThemeStyle::name(Theme::Light));
    themeCombo->addItem(tr("Dark"), ThemeStyle::name(Theme::Dark));
    themeCombo->setCurrentIndex(themeCombo->findData(ThemeStyle::name(preferences.theme)));
    form->addRow(tr("Theme"), themeCombo);

    fontCombo = new QComboBox(this);
    fontCombo->setObjectName(QStringLiteral("fontCombo"));
    fontCombo->addItem(tr("Automatic"), QString());
    for (const QString &family : editorwidgets::fixedPitchFamilies())
        fontCombo->addItem(family, family);
    const int font = fontCombo->findData(preferences.terminalFontFamily);
    if (font < 0 && !preferences.terminalFontFamily.isEmpty()) {
        // A family no longer installed stays chosen until the user picks another.
        fontCombo->addItem(preferences.terminalFontFamily, preferences.terminalFontFamily);
        fontCombo->setCurrentIndex(fontCombo->count() - 1);
    } else {
        fontCombo->setCurrentIndex(std::max(font, 0));
    }
    form->addRow(tr("Terminal font"), fontCombo);

    fontSizeSpin = new QSpinBox(this);
    fontSizeSpin->setObjectName(QStringLiteral("fontSizeSpin"));
    fontSizeSpin->setRange(6, 48);
    fontSizeSpin->setSuffix(tr(" pt"));
    fontSizeSpin->setValue(preferences.terminalFontSize);
    form->addRow(tr("Terminal font size"), fontSizeSpin);

    scrollbackSpin = new QSpinBox(this);
    scrollbackSpin->setObjectName(QStringLiteral("scrollbackSpin"));
    scrollbackSpin->setRange(0, 1000000);
    scrollbackSpin->setSingleStep(500);
    scrollbackSpin->setSuffix(tr(" lines"));
    scrollbackSpin->setValue(preferences.scrollbackLines);
    form->addRow(tr("Scrollback"), scrollbackSpin);

    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Returns what the widgets show at the moment, even after Cancel, so the caller has to check the
// dialog's result first.
Preferences PreferencesDialog::preferences() const
{
    Preferences result;
    result.theme = ThemeStyle::fromName(themeCombo->currentData().toString());
    result.terminalFontFamily = fontCombo->currentData().toString();
    result.terminalFontSize = fontSizeSpin->value();
    result.scrollbackLines = scrollbackSpin->value();
    return result;
}

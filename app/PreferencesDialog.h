#pragma once

#include "app/Preferences.h"

#include <QDialog>

class QComboBox;
class QFontComboBox;
class QSpinBox;

// Settings > Preferences: the theme and the look of the terminals.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PreferencesDialog(const Preferences &preferences, QWidget *parent = nullptr);

    Preferences preferences() const;

private:
    QComboBox *themeCombo = nullptr;
    QComboBox *fontCombo = nullptr;
    QSpinBox *fontSizeSpin = nullptr;
    QSpinBox *scrollbackSpin = nullptr;
};

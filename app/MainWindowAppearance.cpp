/*
 * Spreads the theme and terminal preferences over the window: application palette, style sheets,
 * swatches and open tabs. A swatch click or key press and an accepted preferences dialog both end
 * in applyPreferences, which stores the new values, restyles what they affect and saves them to
 * the settings file. Style sheets are kept as templates in themedWidgets, so that setTheme can
 * fill them again for another theme. Terminals get their look from terminalAppearance, built from
 * the current preferences on each call.
 */
#include "app/MainWindow.h"

#include "app/AppSettings.h"
#include "app/PreferencesDialog.h"
#include "app/SessionTab.h"
#include "terminal/TerminalSetup.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QSettings>
#include <QTabWidget>

#include <qtermwidget.h>

void MainWindow::setThemedStyleSheet(QWidget *widget, const QString &templ)
{
    // One entry per widget: a second call replaces the template, so a later theme change does not
    // bring back an older style.
    bool known = false;
    for (auto &entry : themedWidgets) {
        if (entry.first == widget) {
            entry.second = templ;
            known = true;
        }
    }
    if (!known)
        themedWidgets.append({widget, templ});
    widget->setStyleSheet(ThemeStyle::styleSheet(preferences.theme, templ));
}

void MainWindow::setTheme(Theme theme)
{
    preferences.theme = theme;
    QApplication::setPalette(ThemeStyle::palette(theme));
    for (const auto &[widget, templ] : std::as_const(themedWidgets)) {
        if (widget)
            widget->setStyleSheet(ThemeStyle::styleSheet(theme, templ));
    }
    // The chosen swatch wears the accent colour.
    for (int i = 0; i < themeSwatches.size(); ++i) {
        QWidget *preview = themeSwatches.at(i);
        // Position decides the theme: swatch 0 is light, swatch 1 dark. handleThemeSwatchEvent
        // relies on the same order.
        const bool chosen = (i == 0 && theme == Theme::Light) || (i == 1 && theme == Theme::Dark);
        preview->setStyleSheet(
            ThemeStyle::styleSheet(theme, QStringLiteral("QFrame { background: %1; border: %2; }")
                                              .arg(preview->property("previewColour").toString(),
                                                   chosen ? QStringLiteral("3px solid @accent")
                                                          : QStringLiteral("1px solid #8f8f8f"))));
    }
    // The strip's close buttons are made anew with each rebuild.
    rebuildWorkspaceStripTabs();
    if (workspaceTabs) {
        // Page 0 is skipped, as in the other loops over session tabs.
        for (int i = 1; i < workspaceTabs->count(); ++i)
            applyTerminalAppearanceBelow(workspaceTabs->widget(i));
    }
}

bool MainWindow::handleThemeSwatchEvent(QObject *watched, QEvent *event)
{
    const int swatch =
        watched->isWidgetType() ? int(themeSwatches.indexOf(static_cast<QWidget *>(watched))) : -1;
    if (swatch < 0)
        return false;
    bool chosen = event->type() == QEvent::MouseButtonRelease;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        chosen = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    }
    if (!chosen)
        return false;
    // Changes a copy: applyPreferences compares it with the current preferences and would return
    // early if those were altered first.
    Preferences changed = preferences;
    changed.theme = swatch == 1 ? Theme::Dark : Theme::Light;
    applyPreferences(changed);
    return true;
}

void MainWindow::applyPreferences(const Preferences &chosen)
{
    if (chosen == preferences)
        return;
    // Compared before the assignment below overwrites the old theme. setTheme refreshes the
    // terminals too, so the other branch is needed only when the theme stays, as after a change of
    // font size.
    const bool themeChanged = chosen.theme != preferences.theme;
    preferences = chosen;
    if (themeChanged) {
        setTheme(chosen.theme);
    } else if (workspaceTabs) {
        for (int i = 1; i < workspaceTabs->count(); ++i)
            applyTerminalAppearanceBelow(workspaceTabs->widget(i));
    }
    savePreferences();
}

TerminalSetup::Appearance MainWindow::terminalAppearance() const
{
    TerminalSetup::Appearance appearance;
    appearance.colorScheme = ThemeStyle::terminalColorScheme(preferences.theme);
    appearance.fontFamily = preferences.terminalFontFamily;
    appearance.fontPointSize = preferences.terminalFontSize;
    appearance.scrollbackLines = preferences.scrollbackLines;
    return appearance;
}

void MainWindow::applyTerminalAppearance(QTermWidget *terminal) const
{
    TerminalSetup::applyAppearance(*terminal, terminalAppearance());
}

void MainWindow::applyTerminalAppearanceBelow(QWidget *page) const
{
    if (SessionTab *tab = SessionTab::of(page))
        tab->setTerminalAppearance(terminalAppearance());
}

void MainWindow::openPreferencesDialog()
{
    PreferencesDialog dialog(preferences, this);
    if (dialog.exec() == QDialog::Accepted)
        applyPreferences(dialog.preferences());
}

void MainWindow::savePreferences() const
{
    QSettings settings(appSettingsPath(), QSettings::IniFormat);
    preferences.save(settings);
}

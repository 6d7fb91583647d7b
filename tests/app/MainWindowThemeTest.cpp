#include "MainWindowTest.h"

#include "ModalHandler.h"
#include "app/PreferencesDialog.h"
#include "app/Theme.h"
#include "editor/SessionEditorDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QRadioButton>
#include <QSettings>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

constexpr double kLeastTextContrast = 4.5;

// The contrast of the text in a part of a rendered window: the colour most of the part shows is
// its background, and the pixel that differs most from it is the text's (the core of a glyph,
// where antialiasing leaves the full colour).
double renderedContrast(const QImage &image, const QRect &part)
{
    const QRect area = part.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ThemeStyle::contrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

// Where a widget draws its text, in the coordinates of its window; empty for none.
QRect textArea(const QWidget *widget, QString *text)
{
    const QWidget *top = widget->window();
    const auto inTop = [top, widget](const QRect &rect) {
        return QRect(widget->mapTo(top, rect.topLeft()), rect.size());
    };
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        // A label that shows a picture has no text.
        *text = label->text();
        return inTop(label->contentsRect());
    }
    if (const auto *box = qobject_cast<const QCheckBox *>(widget)) {
        *text = box->text();
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return inTop(box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
    }
    if (const auto *radio = qobject_cast<const QRadioButton *>(widget)) {
        *text = radio->text();
        QStyleOptionButton option;
        option.initFrom(radio);
        option.text = radio->text();
        return inTop(
            radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio));
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        *text = button->text();
        // Inside the frame: a border may differ more from the face than the text does.
        return inTop(button->rect().adjusted(4, 4, -4, -4));
    }
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        *text = edit->text();
        return inTop(edit->rect().adjusted(4, 4, -4, -4));
    }
    return QRect();
}

// Every shown text of the window and the contrast it is drawn with; icons are made blank for the
// measurement (their pixels are no text).
QStringList badContrasts(QWidget *window)
{
    QHash<QAbstractButton *, QIcon> icons;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->icon().isNull())
            continue;
        icons.insert(button, button->icon());
        QPixmap blank(button->iconSize());
        blank.fill(Qt::transparent);
        button->setIcon(QIcon(blank));
    }
    const QImage image = window->grab().toImage();
    for (auto it = icons.cbegin(); it != icons.cend(); ++it)
        it.key()->setIcon(it.value());

    QStringList bad;
    const auto check = [&](const QString &text, const QRect &area) {
        if (text.trimmed().isEmpty() || area.isEmpty())
            return;
        const double ratio = renderedContrast(image, area);
        if (ratio < kLeastTextContrast)
            bad << QStringLiteral("%1 (%2:1)").arg(text).arg(ratio, 0, 'f', 1);
    };
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Disabled controls need no contrast; hidden ones, and those scrolled out of sight, are
        // not drawn.
        if (!widget->isVisibleTo(window) || !widget->isEnabled() ||
            widget->visibleRegion().isEmpty())
            continue;
        QString text;
        const QRect area = textArea(widget, &text);
        check(text, area);
        if (const auto *group = qobject_cast<const QGroupBox *>(widget)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            check(group->title(), QRect(group->mapTo(window, label.topLeft()), label.size()));
        }
        if (const auto *bar = qobject_cast<const QTabBar *>(widget)) {
            for (int i = 0; i < bar->count(); ++i) {
                const QRect tab = bar->tabRect(i).adjusted(4, 4, -4, -4);
                check(bar->tabText(i), QRect(bar->mapTo(window, tab.topLeft()), tab.size()));
            }
        }
    }
    return bad;
}

// badContrasts() for each page of every tab widget of the dialog in turn, with room for every
// field of a page.
QStringList badContrastsOnEveryPage(QWidget *dialog)
{
    dialog->resize(900, 1000);
    QStringList bad = badContrasts(dialog);
    for (QTabWidget *tabs : dialog->findChildren<QTabWidget *>()) {
        if (!tabs->isVisibleTo(dialog))
            continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            for (const QString &entry : badContrasts(dialog)) {
                if (!bad.contains(entry))
                    bad << entry;
            }
        }
        tabs->setCurrentIndex(shown);
    }
    return bad;
}

void writeTheme(const QString &homePath, const QString &theme)
{
    QDir().mkpath(homePath + QStringLiteral("/.config/velmora"));
    QFile conf(homePath + QStringLiteral("/.config/velmora/velmora.conf"));
    if (conf.open(QIODevice::WriteOnly))
        conf.write(QStringLiteral("[Appearance]\ntheme=%1\n").arg(theme).toUtf8());
}

// The theme in force, as the Preferences dialog offers it.
Theme themeOf(const MainWindow &window)
{
    QString name;
    const auto dialog = ModalHandler::on<PreferencesDialog>([&](PreferencesDialog *shown) {
        name =
            shown->findChild<QComboBox *>(QStringLiteral("themeCombo"))->currentData().toString();
        shown->reject();
    });
    menuEntry(window, QStringLiteral("Settings"), QStringLiteral("Preferences..."))->trigger();
    if (!dialog->wasHandled() || name.isEmpty())
        QTest::qFail("the Preferences dialog showed no theme", __FILE__, __LINE__);
    return ThemeStyle::fromName(name);
}

} // namespace

void MainWindowTest::textContrastOfTheDialogs_data()
{
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
    QTest::newRow("desktop") << "desktop";
}

void MainWindowTest::textContrastOfTheDialogs()
{
    QFETCH(QString, theme);
    writeTheme(home->path(), theme);
    const auto window = makeShownWindow();
    QVERIFY(window);
    QCOMPARE(ThemeStyle::name(themeOf(*window)), theme);

    QStringList sshPage;
    QStringList vncPage;
    const auto editor = ModalHandler::on<SessionEditorDialog>([&](SessionEditorDialog *shown) {
        sshPage = badContrastsOnEveryPage(shown);
        for (QToolButton *button : shown->findChildren<QToolButton *>()) {
            if (button->text() == QStringLiteral("VNC"))
                button->click();
        }
        vncPage = badContrastsOnEveryPage(shown);
        shown->reject();
    });
    menuEntry(*window, QStringLiteral("Sessions"), QStringLiteral("New SSH Session"))->trigger();
    QVERIFY(editor->wasHandled());
    QVERIFY2(sshPage.isEmpty(), qPrintable(sshPage.join(QStringLiteral(", "))));
    QVERIFY2(vncPage.isEmpty(), qPrintable(vncPage.join(QStringLiteral(", "))));

    QStringList preferences;
    const auto dialog = ModalHandler::on<PreferencesDialog>([&](PreferencesDialog *shown) {
        preferences = badContrastsOnEveryPage(shown);
        shown->reject();
    });
    menuEntry(*window, QStringLiteral("Settings"), QStringLiteral("Preferences..."))->trigger();
    QVERIFY(dialog->wasHandled());
    QVERIFY2(preferences.isEmpty(), qPrintable(preferences.join(QStringLiteral(", "))));

    const QStringList main = badContrasts(window.get());
    QVERIFY2(main.isEmpty(), qPrintable(main.join(QStringLiteral(", "))));
}

void MainWindowTest::newUsersFollowTheDesktop()
{
    // No settings yet: the platform's palette, and the choice offered in Preferences.
    {
        const auto window = makeWindow();
        QCOMPARE(themeOf(*window), Theme::Desktop);
    }
    QString offered;
    const auto window = makeWindow();
    const auto dialog = ModalHandler::on<PreferencesDialog>([&](PreferencesDialog *shown) {
        offered = shown->findChild<QComboBox *>(QStringLiteral("themeCombo"))->currentText();
        shown->reject();
    });
    menuEntry(*window, QStringLiteral("Settings"), QStringLiteral("Preferences..."))->trigger();
    QVERIFY(dialog->wasHandled());
    QCOMPARE(offered, QStringLiteral("Follow the desktop"));
}

void MainWindowTest::earlierUsersKeepTheLightTheme()
{
    // Settings of an older version, which had no theme choice saved: its look stays.
    const QString settingsPath = home->path() + QStringLiteral("/.config/velmora/velmora.conf");
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath).path()));
    {
        QSettings old(settingsPath, QSettings::IniFormat);
        old.setValue(QStringLiteral("Terminal/fontSize"), 12);
    }
    {
        const auto window = makeWindow();
        QCOMPARE(themeOf(*window), Theme::Light);
    }
    // A new user's first start keeps the desktop's look across the next starts, whatever else
    // gets saved meanwhile.
    QVERIFY(QFile::remove(settingsPath));
    {
        const auto window = makeWindow();
        QCOMPARE(themeOf(*window), Theme::Desktop);
        window->show();
        QVERIFY(window->close());
    }
    const auto window = makeWindow();
    QCOMPARE(themeOf(*window), Theme::Desktop);
}

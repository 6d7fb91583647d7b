/*
 * Builds the main window: menus, a strip with the quick connect field and the tabs, a splitter
 * with sidebar and workspace, the home page and the status bar. The constructor's order matters,
 * because createMenus() makes the objects whose pages createCentralLayout() puts into the sidebar,
 * and restoreWindowPlacement() sizes the splitter created there. The tabs the user sees are in
 * workspaceStrip, while the pages are in workspaceTabs, whose own tab bar is hidden, so the two
 * have to be kept in step. News about the keyring comes later by signal and goes to the status
 * bar.
 */
#include "app/MainWindow.h"

#include "app/AppSettings.h"
#include "app/MacroController.h"
#include "app/Theme.h"
#include "app/ToolsMenus.h"
#include "app/TypeIntoAllTerminals.h"
#include "app/WindowPlacement.h"
#include "ssh/RuntimeDirectory.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Style sheet templates: "@name" stands for a colour of the current theme (Theme.cpp).
const QString kWindowStyleSheet = QStringLiteral(
    "QMainWindow { background: @window; }"
    "QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @bartop, stop:1 "
    "@barbottom); border-bottom: 1px solid @border; color: @text;}"
    "QMenuBar::item { padding: 6px 10px; margin: 1px 1px; border-radius: 4px; }"
    "QMenuBar::item:selected { background: @highlight; }"
    "QMenu { background: @bartop; border: 1px solid @border; color: @text; }"
    "QMenu::item { padding: 6px 20px; }"
    "QMenu::item:selected { background: @highlight; color: @strongtext; }"
    // The menu's own colour would otherwise hide which entries are off.
    "QMenu::item:disabled { color: @disabledtext; }"
    "QTreeWidget { background: @bartop; border: 1px solid @border; selection-background-color: "
    "@highlight; selection-color: @text; }");

// Without a selector these declarations also reach the child widgets, where a child's own style
// sheet takes precedence.
const QString kTopStripStyleSheet = QStringLiteral(
    "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @striptop, stop:1 @stripbottom);"
    "border: 1px solid @strongborder;border-bottom: 0;");

const QString kWorkspaceStripStyleSheet = QStringLiteral(
    "QTabBar::tab { background: @tab; color: @text; border: 1px solid @strongborder; "
    "border-bottom: 0; border-top-left-radius: 6px; border-top-right-radius: 6px; padding: 4px "
    "10px 4px 10px; padding-right: 24px; margin-top: 4px; margin-right: 3px;}"
    "QTabBar::tab:hover { background: @hover; }"
    "QTabBar::tab:selected { background: @tabselected; color: @tabselectedtext; border-color: "
    "@tabselected;}");

const QString kLineEditStyleSheet = QStringLiteral(
    "QLineEdit { background: @field; border: 1px solid @strongborder; border-radius: 5px; padding: "
    "3px 8px; color: @text; selection-background-color: @highlight;}"
    "QLineEdit:focus { border: 1px solid @accent; background: @fieldfocus;}");

const QString kSessionsTreeStyleSheet = QStringLiteral(
    "QTreeView { background: @base; color: @text; border: 1px solid @border; "
    "alternate-background-color: @altbase; show-decoration-selected: 1; "
    "selection-background-color: @highlight; selection-color: @strongtext;}"
    "QTreeView::item { padding: 2px 4px; }"
    "QTreeView::item:selected { background: @highlight; color: @strongtext; border: 1px solid "
    "@highlightborder;}");

// Finds its widget by object name, so the name set in createCentralLayout() has to stay the same.
// The tab rule leaves no height to the inner tab bar, whose place the strip at the top takes, and
// the name keeps the rule off other tab widgets.
const QString kWorkspaceTabsStyleSheet = QStringLiteral(
    "QTabWidget#workspaceTabs::pane { border: 1px solid @pane; border-top: 1px solid @pane;}"
    "QTabWidget#workspaceTabs QTabBar::tab { max-height: 0px; min-height: 0px; padding: 0; "
    "margin: 0; border: 0; }");

const QString kSidebarToggleStyleSheet = QStringLiteral(
    "QToolButton {  background: @panel;  border: 1px solid @border;  border-radius: 2px;  color: "
    "@accenttext;  padding: 0px;}"
    "QToolButton:hover {  background: @hover;  border: 1px solid @accent;  color: @accenttext;}");

const QString kStartTerminalButtonStyleSheet = QStringLiteral(
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @button, stop:1 "
    "@buttonbottom); border: 1px solid @highlightborder; border-radius: 5px; color: @text;}"
    "QPushButton:hover { background: @highlight; }");

const QString kNewSessionButtonStyleSheet = QStringLiteral(
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @striptop, stop:1 "
    "@stripbottom); border: 1px solid @border; border-radius: 5px; color: @text;}"
    "QPushButton:hover { background: @hover; }");

// The border is tied to the object name because QLabel is itself a QFrame: a bare QFrame selector
// would draw a border round the labels on the card too.
const QString kCardStyleSheet = QStringLiteral(
    "QFrame#homeCard { background: @card; border: 1px solid @cardborder; border-radius: 4px; }"
    "QLabel { color: @text; background: transparent; }");

const QString kWindowGroup = QStringLiteral("Window");
// Used when no stored geometry can be restored; firstWindowGeometry() then gets it together with
// the free area of the screen.
const QSize kUsualWindowSize(1440, 900);
// Narrower than this the sessions tree is of no use; a smaller saved width is not taken.
constexpr int kSmallestSidebarWidth = 160;

QIcon standardIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

// An empty shortcut leaves the action without one. The action is returned so that the caller can
// connect it, or give it several shortcuts as Close does.
QAction *addMenuAction(QMenu *menu, QStyle::StandardPixmap icon, const QString &text,
                       const QString &shortcut = QString())
{
    QAction *action = menu->addAction(standardIcon(icon), text);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut, QKeySequence::NativeText));
    return action;
}

// A theme preview of the home page; the window watches its preview for clicks.
QWidget *makeThemeSwatch(const QString &caption, const QString &color, QWidget *parent)
{
    auto *swatch = new QWidget(parent);
    auto *layout = new QVBoxLayout(swatch);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *preview = new QFrame(swatch);
    preview->setFixedSize(170, 78);
    // createHomePage() looks the frame up by this name to install the window's event filter on it,
    // so the two texts must match.
    preview->setObjectName(QStringLiteral("themePreview"));
    // The colour is only stored here as a dynamic property; nothing in this function paints it.
    preview->setProperty("previewColour", color);
    preview->setCursor(Qt::PointingHandCursor);
    // Lets the preview take the focus by the Tab key as well as by a click.
    preview->setFocusPolicy(Qt::StrongFocus);
    // A free function has no tr() of its own, so the context is named by hand to find the text
    // among the window's translations.
    preview->setToolTip(QCoreApplication::translate("MainWindow", "Use the %1 theme").arg(caption));
    layout->addWidget(preview);
    auto *label = new QLabel(caption, swatch);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    return swatch;
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(tr("Velmora"));
    {
        // The block ends the life of this QSettings object, which writes its pending changes,
        // before restoreWindowPlacement() opens the same file again.
        QSettings settings(appSettingsPath(), QSettings::IniFormat);
        preferences = Preferences::load(settings);
        // The theme a new user starts with stays theirs once other settings are written.
        if (!Preferences::hasTheme(settings))
            preferences.save(settings);
    }
    // Set before any child widget is made, so that the widgets start out with the palette of the
    // stored theme. setTheme() is called further down, once they exist.
    QApplication::setPalette(ThemeStyle::palette(preferences.theme));
    setThemedStyleSheet(this, kWindowStyleSheet);

    // Has to exist before the next two calls: createMenus() takes its action for the Macros menu,
    // and createCentralLayout() takes its switch and gives it the workspace.
    typeIntoAll = new TypeIntoAllTerminals(this);
    createMenus();
    createCentralLayout();
    createStatusAndKeyBar();
    restoreWindowPlacement();
    setTheme(preferences.theme);
    loadRecentSessions();
    // The keyring answers in its own time; what it says is shown when it does.
    connect(&repository, &domain::SessionRepository::passwordsArrived, this,
            &MainWindow::onPasswordsArrived);
    connect(&repository, &domain::SessionRepository::passwordNotStored, this,
            &MainWindow::onPasswordNotStored);
    // The passwords may have arrived before the connections above were made, when the signal had
    // no receiver here. The handler is then called directly.
    if (repository.passwordsKnown())
        onPasswordsArrived();

    sidebarHideTimer = new QTimer(this);
    // A single shot: hideFloatingSidebar() runs once, 650 milliseconds after the latest start, and
    // a restart within that time puts it off again.
    sidebarHideTimer->setSingleShot(true);
    sidebarHideTimer->setInterval(650);
    connect(sidebarHideTimer, &QTimer::timeout, this, &MainWindow::hideFloatingSidebar);

    repository.ensureFolder(domain::kRootFolderName);
    watchSessionsDirectory();
    // ssh's sockets live there: without it, said once here rather than on standard error only.
    QString runtimeProblem;
    if (ssh::privateRuntimeDirectory(&runtimeProblem).isEmpty())
        statusBar()->showMessage(
            tr("The runtime directory cannot be used (%1): stored passwords are not given to ssh "
               "and connections to jump hosts are not shared")
                .arg(runtimeProblem));
}

void MainWindow::onPasswordsArrived()
{
    // Stays until another message replaces it: the user should not miss it.
    if (!repository.passwordsPersistent() && !keyringNoticeShown) {
        // Makes this notice appear at most once for the window, even if passwordsArrived() is
        // emitted again.
        keyringNoticeShown = true;
        statusBar()->showMessage(
            tr("Passwords are kept only until Velmora quits: no keyring available"));
    }
}

void MainWindow::onPasswordNotStored(const QString &profileName, const QString &reason)
{
    // The general notice would say less than this message, so setting the flag keeps
    // onPasswordsArrived() from replacing it later. The flag is not tested here, so each password
    // that could not be stored is reported.
    keyringNoticeShown = true;
    statusBar()->showMessage(tr("The password of '%1' was not saved in the keyring (%2): it is "
                                "kept only until Velmora quits")
                                 .arg(profileName, reason));
}

void MainWindow::createMenus()
{
    QMenuBar *bar = menuBar();

    QMenu *terminalMenu = bar->addMenu(tr("Terminal"));
    connect(addMenuAction(terminalMenu, QStyle::SP_DriveNetIcon, tr("New SSH"),
                          QStringLiteral("Ctrl+Shift+N")),
            &QAction::triggered, this, &MainWindow::onNewSshSession);
    connect(addMenuAction(terminalMenu, QStyle::SP_DesktopIcon, tr("New VNC")), &QAction::triggered,
            this, &MainWindow::onNewVncSession);
    terminalMenu->addSeparator();
    // Ctrl+Q is the terminal's while one has the keyboard (XON, editors); the menu names the key
    // that works everywhere.
    QAction *quit = addMenuAction(terminalMenu, QStyle::SP_DialogCloseButton, tr("Close"));
    // The order matters: the menu displays the first shortcut of the list, while both trigger the
    // action.
    quit->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    // Goes through close(), so the window gets its close event and can still refuse or save
    // something.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *sessionsMenu = bar->addMenu(tr("Sessions"));
    connect(addMenuAction(sessionsMenu, QStyle::SP_DriveNetIcon, tr("New SSH Session"),
                          QStringLiteral("Ctrl+Alt+S")),
            &QAction::triggered, this, &MainWindow::onNewSshSession);
    connect(addMenuAction(sessionsMenu, QStyle::SP_DesktopIcon, tr("New VNC Session"),
                          QStringLiteral("Ctrl+Alt+V")),
            &QAction::triggered, this, &MainWindow::onNewVncSession);
    sessionsMenu->addSeparator();
    connect(addMenuAction(sessionsMenu, QStyle::SP_FileDialogDetailedView,
                          tr("Edit Selected Session"), QStringLiteral("F2")),
            &QAction::triggered, this, &MainWindow::onEditSelectedSession);

    createViewMenu(bar->addMenu(tr("View")));
    // Gets functions and not lists, so that running sessions and stored profiles are looked up at
    // the moment they are needed. While the menus are being built, the workspace does not exist
    // yet.
    toolsMenus = new ToolsMenus(
        this, [this] { return runningSshSessions(); }, [this] { return repository.loadAll(); });
    toolsMenus->fillXServerMenu(bar->addMenu(tr("X server")));
    toolsMenus->fillToolsMenu(bar->addMenu(tr("Tools")));
    createSettingsMenu(bar->addMenu(tr("Settings")));
    QMenu *macrosMenu = bar->addMenu(tr("Macros"));
    macrosMenu->addAction(typeIntoAll->action());
    // The lambda reads workspaceTabs when it is called. The tab widget is created later, in
    // createCentralLayout(), so its pointer cannot be handed over here.
    macroController = new MacroController(
        this, [this] { return workspaceTabs; },
        [this](const QString &id) {
            // An id without a stored profile gives an empty folder, and MacroController::play()
            // then offers no folder for that tab.
            const domain::SessionProfile *profile = findProfileById(id);
            return profile ? profile->folderPath : QString();
        });
    macroController->addMenuEntries(macrosMenu);
    createHelpMenu(bar->addMenu(tr("Help")));
}

void MainWindow::createCentralLayout()
{
    rootWidget = new QWidget(this);
    auto *rootLayout = new QVBoxLayout(rootWidget);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    topStrip = new QWidget(rootWidget);
    topStrip->setFixedHeight(32);
    setThemedStyleSheet(topStrip, kTopStripStyleSheet);
    auto *topLayout = new QHBoxLayout(topStrip);
    topLayout->setContentsMargins(2, 0, 4, 0);
    topLayout->setSpacing(4);

    // A tab bar on its own, without pages. rebuildWorkspaceStripTabs() and the currentChanged
    // connections at the end of this method tie it to workspaceTabs.
    workspaceStrip = new QTabBar(topStrip);
    workspaceStrip->setObjectName(QStringLiteral("workspaceStrip"));
    workspaceStrip->setDrawBase(false);
    // Dragging a tab would reorder the strip alone and leave the pages in workspaceTabs in their
    // old order.
    workspaceStrip->setMovable(false);
    workspaceStrip->setExpanding(false);
    workspaceStrip->setUsesScrollButtons(true);
    workspaceStrip->setTabsClosable(true);
    workspaceStrip->setIconSize(QSize(14, 14));
    setThemedStyleSheet(workspaceStrip, kWorkspaceStripStyleSheet);
    // A middle click closes a tab.
    workspaceStrip->installEventFilter(this);

    quickConnectEdit = new QLineEdit(topStrip);
    quickConnectEdit->setObjectName(QStringLiteral("quickConnectEdit"));
    quickConnectEdit->setPlaceholderText(tr("Quick connect..."));
    quickConnectEdit->setFixedHeight(26);
    quickConnectEdit->setFixedWidth(236);
    quickConnectEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    quickConnectEdit->setClearButtonEnabled(true);
    setThemedStyleSheet(quickConnectEdit, kLineEditStyleSheet);
    quickConnectEdit->addAction(standardIcon(QStyle::SP_FileDialogContentsView),
                                QLineEdit::LeadingPosition);
    connect(quickConnectEdit, &QLineEdit::returnPressed, this, &MainWindow::onQuickConnect);

    topLayout->addWidget(quickConnectEdit, 0);
    topLayout->addWidget(workspaceStrip, 1);
    rootLayout->addWidget(topStrip, 0);

    mainSplitter = new QSplitter(Qt::Horizontal, rootWidget);
    mainSplitter->setChildrenCollapsible(false);
    mainSplitter->setHandleWidth(1);
    setThemedStyleSheet(mainSplitter, QStringLiteral("QSplitter::handle { background: @border; }"));

    sidebarPanel = new QWidget(mainSplitter);
    setThemedStyleSheet(sidebarPanel,
                        QStringLiteral("background: @panel;border-right: 1px solid @border;"));
    sidebarLayout = new QVBoxLayout(sidebarPanel);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);

    sidebarTabs = new QTabWidget(sidebarPanel);
    sidebarTabs->setTabPosition(QTabWidget::West);
    sidebarTabs->setMovable(false);
    sidebarTabs->setDocumentMode(true);
    applySidebarVisualState(true);

    auto *sessionsPage = new QWidget(sidebarTabs);
    auto *sessionsLayout = new QVBoxLayout(sessionsPage);
    sessionsLayout->setContentsMargins(6, 6, 6, 6);
    sessionsLayout->setSpacing(6);
    sessionsLayout->addWidget(createSessionsSearchField(sessionsPage), 0);
    createSessionsTree(sessionsPage);
    sessionsTree->setMinimumWidth(220);
    setThemedStyleSheet(sessionsTree, kSessionsTreeStyleSheet);
    // Typing in the tree goes to the filter field.
    sessionsTree->installEventFilter(this);
    // The same action object is added to the home page in createHomePage(), so it has to exist
    // before both places.
    sessionsTree->addAction(findSessionAction);
    sessionsLayout->addWidget(sessionsTree, 0);

    QWidget *toolsPage = toolsMenus->createToolsPage(sidebarTabs);
    QWidget *macrosPage = macroController->createPage(sidebarTabs);
    // Index 0 puts the switch above the macro list. The cast holds because
    // MacroController::createPage() gives its page a QVBoxLayout; another kind of layout there
    // would need a change here.
    static_cast<QVBoxLayout *>(macrosPage->layout())
        ->insertWidget(0, typeIntoAll->createSwitch(macrosPage));

    sidebarTabs->addTab(sessionsPage, standardIcon(QStyle::SP_DirOpenIcon), tr("Sessions"));
    sidebarTabs->addTab(toolsPage, standardIcon(QStyle::SP_FileDialogDetailedView), tr("Tools"));
    sidebarTabs->addTab(macrosPage, standardIcon(QStyle::SP_ArrowRight), tr("Macros"));
    sidebarTabs->setCurrentIndex(0);
    sidebarLayout->addWidget(sidebarTabs, 0);

    setupSessionsContextMenu();

    workspaceTabs = new QTabWidget(mainSplitter);
    workspaceTabs->setObjectName(QStringLiteral("workspaceTabs"));
    workspaceTabs->setDocumentMode(true);
    workspaceTabs->setTabsClosable(false);
    setThemedStyleSheet(workspaceTabs, kWorkspaceTabsStyleSheet);
    workspaceTabs->tabBar()->hide();
    typeIntoAll->setWorkspace(workspaceTabs);

    // Home is added first and so has index 0. MacroController::play() relies on this: it starts
    // its loop over the tabs at 1 and takes index 0 as no target.
    workspaceTabs->addTab(createHomePage(), standardIcon(QStyle::SP_DirHomeIcon), tr("Home"));

    workspaceTabs->setCurrentIndex(0);
    rebuildWorkspaceStripTabs();
    workspaceStrip->setCurrentIndex(0);
    updateSearchPlaceholder();

    // The order makes the sidebar index 0 and the workspace index 1, as the stretch factors here
    // and the sizes in restoreWindowPlacement() and saveWindowPlacement() expect. With factors 0
    // and 1, a wider window gives its extra width to the workspace.
    mainSplitter->addWidget(sidebarPanel);
    mainSplitter->addWidget(workspaceTabs);
    mainSplitter->setStretchFactor(0, 0);
    mainSplitter->setStretchFactor(1, 1);
    rootLayout->addWidget(mainSplitter, 0);
    setCentralWidget(rootWidget);

    // A child of the sidebar's tab bar that is in no layout, so its size is fixed here and its
    // position has to be set by code.
    sidebarToggleButton = new QToolButton(sidebarTabs->tabBar());
    sidebarToggleButton->setFixedSize(24, 28);
    sidebarToggleButton->setAutoRaise(true);
    QFont toggleFont(QStringLiteral("DejaVu Sans Mono"), 13, QFont::Bold, false);
    // If the named family is not installed, the hint steers Qt towards another typewriter font.
    toggleFont.setStyleHint(QFont::TypeWriter);
    sidebarToggleButton->setFont(toggleFont);
    setThemedStyleSheet(sidebarToggleButton, kSidebarToggleStyleSheet);
    sidebarToggleButton->installEventFilter(this);
    connect(sidebarToggleButton, &QToolButton::clicked, this, &MainWindow::toggleSidebarAutoHide);

    sidebarTabs->installEventFilter(this);
    sidebarToggleButton->show();
    updateSidebarToggleButton();
    updateFloatingSidebarGeometry();

    // Connected last, when the home page is in place and both tab bars are at index 0, so that
    // these handlers do not run while the window is half built.
    connect(workspaceStrip, &QTabBar::currentChanged, this,
            &MainWindow::onWorkspaceStripCurrentChanged);
    connect(workspaceStrip, &QTabBar::tabCloseRequested, this, &MainWindow::closeWorkspaceTab);
    connect(workspaceTabs, &QTabWidget::currentChanged, this,
            &MainWindow::onWorkspaceTabsCurrentChanged);
}

QWidget *MainWindow::createHomePage()
{
    auto *page = new QWidget(workspaceTabs);
    page->setObjectName(QStringLiteral("homePage"));
    page->addAction(findSessionAction);
    setThemedStyleSheet(page, QStringLiteral("QWidget#homePage { background: @home; }"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);

    auto *column = new QWidget(page);
    column->setFixedWidth(520);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addStretch();
    auto *logo = new QLabel(column);
    const QSize logoSize(56, 56);
    QPixmap logoPixmap =
        standardIcon(QStyle::SP_ComputerIcon).pixmap(logoSize, QIcon::Normal, QIcon::Off);
    // Without an icon theme the style has this icon only in a small size.
    const qreal ratio = logoPixmap.devicePixelRatio();
    // Compared in device pixels. At a ratio of 2 the 56 pixel logo needs 112, so a pixmap 64 wide
    // is enlarged to 112. The ratio is then set on the result so that it is laid out as 56 wide
    // and not 112. A null pixmap is left alone.
    if (!logoPixmap.isNull() && logoPixmap.width() < qRound(logoSize.width() * ratio)) {
        logoPixmap =
            logoPixmap.scaled(logoSize * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        logoPixmap.setDevicePixelRatio(ratio);
    }
    logo->setPixmap(logoPixmap);
    titleRow->addWidget(logo);
    auto *title = new QLabel(tr("Velmora"), column);
    setThemedStyleSheet(title,
                        QStringLiteral("font-size: 44px; color: @hometext; font-weight: 400;"));
    titleRow->addWidget(title);
    titleRow->addStretch();
    columnLayout->addLayout(titleRow);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(14);
    buttonRow->addStretch();
    auto *startTerminalButton =
        new QPushButton(standardIcon(QStyle::SP_MediaPlay), tr("Start local terminal"), column);
    startTerminalButton->setFixedSize(160, 28);
    setThemedStyleSheet(startTerminalButton, kStartTerminalButtonStyleSheet);
    buttonRow->addWidget(startTerminalButton);
    auto *newSessionButton =
        new QPushButton(standardIcon(QStyle::SP_FileDialogNewFolder), tr("New session"), column);
    newSessionButton->setFixedSize(140, 28);
    setThemedStyleSheet(newSessionButton, kNewSessionButtonStyleSheet);
    buttonRow->addWidget(newSessionButton);
    buttonRow->addStretch();
    columnLayout->addLayout(buttonRow);

    auto *themeFrame = new QFrame(column);
    themeFrame->setObjectName(QStringLiteral("homeCard"));
    setThemedStyleSheet(themeFrame, kCardStyleSheet);
    auto *themeLayout = new QVBoxLayout(themeFrame);
    themeLayout->setContentsMargins(14, 10, 14, 10);
    themeLayout->setSpacing(8);
    auto *themeLabel = new QLabel(tr("Select your favorite theme"), themeFrame);
    themeLabel->setAlignment(Qt::AlignHCenter);
    themeLayout->addWidget(themeLabel);
    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(18);
    swatchRow->addStretch();
    for (const auto &[caption, colour] : {std::pair(tr("Light"), QStringLiteral("#f7f7f7")),
                                          std::pair(tr("Dark"), QStringLiteral("#2a2a2a"))}) {
        QWidget *swatch = makeThemeSwatch(caption, colour, themeFrame);
        // Finds the frame inside the swatch, because the caption below it is not meant to react. A
        // QFrame has no clicked() signal, so the window sees the clicks through the event filter
        // installed next.
        auto *preview = swatch->findChild<QFrame *>(QStringLiteral("themePreview"));
        preview->installEventFilter(this);
        themeSwatches << preview;
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch();
    themeLayout->addLayout(swatchRow);
    columnLayout->addWidget(themeFrame);
    columnLayout->addWidget(createRecentSessionsPanel(column));

    // Equal stretches above and below, together with the centred alignment, keep the 520 pixel
    // wide column in the middle of a page of any larger size.
    pageLayout->addStretch();
    pageLayout->addWidget(column, 0, Qt::AlignHCenter);
    pageLayout->addStretch();

    connect(startTerminalButton, &QPushButton::clicked, this, &MainWindow::onStartLocalTerminal);
    connect(newSessionButton, &QPushButton::clicked, this, &MainWindow::onNewSshSession);
    return page;
}

void MainWindow::restoreWindowPlacement()
{
    // Reads the keys that saveWindowPlacement() writes, so group and key names must agree in both.
    // The splitter has to exist by now, because its sizes are set at the end.
    QSettings settings(appSettingsPath(), QSettings::IniFormat);
    settings.beginGroup(kWindowGroup);
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    // Kept apart from the geometry because the state is rebuilt from this flag: the full screen
    // and maximised bits are cleared below, and maximised is set again only when it is true.
    const bool maximised = settings.value(QStringLiteral("maximized"), false).toBool();
    const int savedSidebarWidth = settings.value(QStringLiteral("sidebarWidth"), 0).toInt();
    settings.endGroup();

    // restoreGeometry() brings a window saved on a larger or a vanished screen onto this one.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        // Reached on the first start and when the stored bytes are not accepted. Without a screen,
        // an empty rectangle is passed on.
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QRect placed =
            firstWindowGeometry(kUsualWindowSize, screen ? screen->availableGeometry() : QRect());
        resize(placed.size());
        move(placed.topLeft());
    }
    // A window closed in full screen comes back as it was before, or maximised.
    setWindowState((windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized)) |
                   (maximised ? Qt::WindowMaximized : Qt::WindowNoState));
    // A saved 400 stays 400 in a window 1440 wide, whose half is 720, but becomes 350 in one that
    // is 700 wide. The inner maximum keeps that limit from falling below 160. A saved width under
    // 160, or the 0 that stands for no entry, leaves sidebarExpandedWidth as it is.
    if (savedSidebarWidth >= kSmallestSidebarWidth)
        sidebarExpandedWidth =
            std::min(savedSidebarWidth, std::max(kSmallestSidebarWidth, width() / 2));
    // The two sizes add up to the window's width. If the sidebar is as wide as the window or
    // wider, the workspace still asks for 1 pixel and not for zero or a negative size.
    mainSplitter->setSizes({sidebarExpandedWidth, std::max(1, width() - sidebarExpandedWidth)});
}

void MainWindow::saveWindowPlacement() const
{
    QSettings settings(appSettingsPath(), QSettings::IniFormat);
    settings.beginGroup(kWindowGroup);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("maximized"), isMaximized());
    // While the sidebar hides itself the splitter holds its collapsed width.
    const QList<int> sizes = mainSplitter->sizes();
    // The splitter is asked only while the sidebar is pinned. When it hides itself, or when the
    // splitter reports no sizes, the remembered expanded width is used.
    const int shown = !sidebarAutoHide && !sizes.isEmpty() ? sizes.first() : sidebarExpandedWidth;
    // A width under 160 would be ignored by restoreWindowPlacement(), so it is not written: with
    // 120 shown and 300 remembered, 300 is stored.
    settings.setValue(QStringLiteral("sidebarWidth"),
                      shown >= kSmallestSidebarWidth ? shown : sidebarExpandedWidth);
    settings.endGroup();
}

void MainWindow::createStatusAndKeyBar()
{
    // As a permanent widget the label stays beside the messages of showMessage() and is not
    // covered by them. The macro recording indicator was put into the bar earlier, during
    // createMenus(), so this label is added after it.
    statusLabel = new QLabel(tr("Ready"), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    // The bar stays visible so that the short messages posted to it are seen.
    statusBar()->addPermanentWidget(statusLabel, 0);
}

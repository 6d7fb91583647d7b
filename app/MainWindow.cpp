#include "app/MainWindow.h"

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
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kWindowStyleSheet = QStringLiteral(
    "QMainWindow { background: #e9edf3; }"
    "QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f6f8fb, stop:1 "
    "#e7ecf4); border-bottom: 1px solid #b8c1cd; color: #1f2937;}"
    "QMenuBar::item { padding: 6px 10px; margin: 1px 1px; border-radius: 4px; }"
    "QMenuBar::item:selected { background: #dbe8ff; }"
    "QMenu { background: #f7f9fc; border: 1px solid #b8c1cd; }"
    "QMenu::item { padding: 6px 20px; }"
    "QMenu::item:selected { background: #dbe8ff; color: #0f274d; }"
    "QTreeWidget { background: #f6f8fb; border: 1px solid #c5ced8; selection-background-color: "
    "#dbe8ff; selection-color: #1f2937; }");

const QString kTopStripStyleSheet = QStringLiteral(
    "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e8edf5, stop:1 #d4dce8);"
    "border: 1px solid #9aa6b6;border-bottom: 0;");

const QString kWorkspaceStripStyleSheet = QStringLiteral(
    "QTabBar::tab { background: #d9e1ec; color: #1f2937; border: 1px solid #9aa6b6; "
    "border-bottom: 0; border-top-left-radius: 6px; border-top-right-radius: 6px; padding: 4px "
    "10px 4px 10px; padding-right: 24px; margin-top: 4px; margin-right: 3px;}"
    "QTabBar::tab:hover { background: #e6edf8; }"
    "QTabBar::tab:selected { background: #1f2f46; color: #ffffff; border-color: #1f2f46;}");

const QString kQuickConnectStyleSheet = QStringLiteral(
    "QLineEdit { background: #f9fbfe; border: 1px solid #a8b4c4; border-radius: 5px; padding: "
    "3px 8px; color: #1f2937; selection-background-color: #cfe0fb;}"
    "QLineEdit:focus { border: 1px solid #5b84c4; background: #ffffff;}");

const QString kSessionsTreeStyleSheet = QStringLiteral(
    "QTreeWidget { background: #f8fbff; border: 1px solid #c2ccd8; alternate-background-color: "
    "#f1f6fd; show-decoration-selected: 1;}"
    "QTreeWidget::item { padding: 2px 4px; }"
    "QTreeWidget::item:selected { background: #dbe8ff; color: #14253f; border: 1px solid "
    "#b8c9e6;}");

const QString kWorkspaceTabsStyleSheet = QStringLiteral(
    "QTabWidget#workspaceTabs::pane { border: 1px solid #8e949d; border-top: 1px solid #8e949d;}"
    "QTabWidget#workspaceTabs QTabBar::tab { max-height: 0px; min-height: 0px; padding: 0; "
    "margin: 0; border: 0; }");

const QString kSidebarToggleStyleSheet = QStringLiteral(
    "QToolButton {  background: #edf3fc;  border: 1px solid #b7c3d3;  border-radius: 2px;  color: "
    "#2b5f9c;  padding: 0px;}"
    "QToolButton:hover {  background: #dfebfb;  border: 1px solid #8fb2e4;  color: #1d4f8b;}");

const QString kStartTerminalButtonStyleSheet = QStringLiteral(
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #e8f2ff, stop:1 "
    "#d7e9ff); border: 1px solid #9ebbe6; border-radius: 5px; color: #1b2a3a;}"
    "QPushButton:hover { background: #dcecff; }");

const QString kNewSessionButtonStyleSheet = QStringLiteral(
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f0f3f8, stop:1 "
    "#e1e7f0); border: 1px solid #b6c0ce; border-radius: 5px; color: #2f2f2f;}"
    "QPushButton:hover { background: #e8edf5; }");

QIcon standardIcon(QStyle::StandardPixmap pixmap)
{
    return QApplication::style()->standardIcon(pixmap);
}

QAction *addMenuAction(QMenu *menu, QStyle::StandardPixmap icon, const QString &text,
                       const QString &shortcut = QString())
{
    QAction *action = menu->addAction(standardIcon(icon), text);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut, QKeySequence::NativeText));
    return action;
}

// A page of static text in the sidebar.
QWidget *makeTextPage(const QString &text, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *label = new QLabel(text, page);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(label);
    return page;
}

// A theme preview of the home page; choosing a theme has no effect yet.
QWidget *makeThemeSwatch(const QString &caption, const QString &color, QWidget *parent)
{
    auto *swatch = new QWidget(parent);
    auto *layout = new QVBoxLayout(swatch);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *preview = new QFrame(swatch);
    preview->setFixedSize(170, 78);
    preview->setStyleSheet(
        QStringLiteral("QFrame { background: %1; border: 1px solid #8f8f8f; }").arg(color));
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
    resize(1200, 760);
    setStyleSheet(kWindowStyleSheet);

    createMenus();
    createCentralLayout();
    createStatusAndKeyBar();

    sidebarHideTimer = new QTimer(this);
    sidebarHideTimer->setSingleShot(true);
    sidebarHideTimer->setInterval(650);
    connect(sidebarHideTimer, &QTimer::timeout, this, &MainWindow::hideFloatingSidebar);

    loadKnownFolderPaths();
    watchSessionsDirectory();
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
    connect(addMenuAction(terminalMenu, QStyle::SP_DialogCloseButton, tr("Close"),
                          QStringLiteral("Ctrl+Q")),
            &QAction::triggered, this, &QWidget::close);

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

    // Placeholders for features to come; they open as empty menus.
    for (const QString &title : {tr("View"), tr("X server"), tr("Tools"), tr("Games"),
                                 tr("Settings"), tr("Macros"), tr("Help")})
        bar->addMenu(title);
}

void MainWindow::createCentralLayout()
{
    rootWidget = new QWidget(this);
    auto *rootLayout = new QVBoxLayout(rootWidget);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    topStrip = new QWidget(rootWidget);
    topStrip->setFixedHeight(32);
    topStrip->setStyleSheet(kTopStripStyleSheet);
    auto *topLayout = new QHBoxLayout(topStrip);
    topLayout->setContentsMargins(2, 0, 4, 0);
    topLayout->setSpacing(4);

    workspaceStrip = new QTabBar(topStrip);
    workspaceStrip->setDrawBase(false);
    workspaceStrip->setMovable(false);
    workspaceStrip->setExpanding(false);
    workspaceStrip->setUsesScrollButtons(true);
    workspaceStrip->setTabsClosable(true);
    workspaceStrip->setIconSize(QSize(14, 14));
    workspaceStrip->setStyleSheet(kWorkspaceStripStyleSheet);

    quickConnectEdit = new QLineEdit(topStrip);
    quickConnectEdit->setPlaceholderText(tr("Quick connect..."));
    quickConnectEdit->setFixedHeight(26);
    quickConnectEdit->setFixedWidth(236);
    quickConnectEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    quickConnectEdit->setClearButtonEnabled(true);
    quickConnectEdit->setStyleSheet(kQuickConnectStyleSheet);
    quickConnectEdit->addAction(standardIcon(QStyle::SP_FileDialogContentsView),
                                QLineEdit::LeadingPosition);
    connect(quickConnectEdit, &QLineEdit::returnPressed, this, &MainWindow::onQuickConnect);

    topLayout->addWidget(quickConnectEdit, 0);
    topLayout->addWidget(workspaceStrip, 1);
    rootLayout->addWidget(topStrip, 0);

    mainSplitter = new QSplitter(Qt::Horizontal, rootWidget);
    mainSplitter->setChildrenCollapsible(false);
    mainSplitter->setHandleWidth(1);
    mainSplitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: #b8bec7; }"));

    sidebarPanel = new QWidget(mainSplitter);
    sidebarPanel->setStyleSheet(
        QStringLiteral("background: #eef3fa;border-right: 1px solid #b9c4d2;"));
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
    sessionsTree = new QTreeWidget(sessionsPage);
    sessionsTree->setHeaderLabel(tr("Sessions"));
    sessionsTree->setMinimumWidth(220);
    sessionsTree->header()->setStretchLastSection(true);
    sessionsTree->setStyleSheet(kSessionsTreeStyleSheet);
    sessionsTree->setDragEnabled(true);
    sessionsTree->viewport()->setAcceptDrops(true);
    sessionsTree->setDropIndicatorShown(true);
    sessionsTree->setDragDropMode(QAbstractItemView::InternalMove);
    sessionsTree->setDefaultDropAction(Qt::MoveAction);
    sessionsTree->viewport()->installEventFilter(this);
    sessionsLayout->addWidget(sessionsTree, 0);

    QWidget *toolsPage =
        makeTextPage(tr("Tools\n\n- Tunnels\n- Port scan\n- Bookmarks"), sidebarTabs);
    QWidget *macrosPage =
        makeTextPage(tr("Macros\n\nRecord and replay command sequences."), sidebarTabs);

    sidebarTabs->addTab(sessionsPage, standardIcon(QStyle::SP_DirOpenIcon), tr("Sessions"));
    sidebarTabs->addTab(toolsPage, standardIcon(QStyle::SP_FileDialogDetailedView), tr("Tools"));
    sidebarTabs->addTab(macrosPage, standardIcon(QStyle::SP_ArrowRight), tr("Macros"));
    sidebarTabs->setCurrentIndex(0);
    sidebarLayout->addWidget(sidebarTabs, 0);

    populateSessionsTree();
    setupSessionsContextMenu();

    workspaceTabs = new QTabWidget(mainSplitter);
    workspaceTabs->setObjectName(QStringLiteral("workspaceTabs"));
    workspaceTabs->setDocumentMode(true);
    workspaceTabs->setTabsClosable(false);
    workspaceTabs->setStyleSheet(kWorkspaceTabsStyleSheet);
    workspaceTabs->tabBar()->hide();

    workspaceTabs->addTab(createHomePage(), standardIcon(QStyle::SP_DirHomeIcon), tr("Home"));

    workspaceTabs->setCurrentIndex(0);
    rebuildWorkspaceStripTabs();
    workspaceStrip->setCurrentIndex(0);

    mainSplitter->addWidget(sidebarPanel);
    mainSplitter->addWidget(workspaceTabs);
    mainSplitter->setStretchFactor(0, 0);
    mainSplitter->setStretchFactor(1, 1);
    mainSplitter->setSizes({240, 960});
    rootLayout->addWidget(mainSplitter, 0);
    setCentralWidget(rootWidget);

    sidebarToggleButton = new QToolButton(sidebarTabs->tabBar());
    sidebarToggleButton->setFixedSize(24, 28);
    sidebarToggleButton->setAutoRaise(true);
    QFont toggleFont(QStringLiteral("DejaVu Sans Mono"), 13, QFont::Bold, false);
    toggleFont.setStyleHint(QFont::TypeWriter);
    sidebarToggleButton->setFont(toggleFont);
    sidebarToggleButton->setStyleSheet(kSidebarToggleStyleSheet);
    sidebarToggleButton->installEventFilter(this);
    connect(sidebarToggleButton, &QToolButton::clicked, this, &MainWindow::toggleSidebarAutoHide);

    sidebarTabs->installEventFilter(this);
    sidebarToggleButton->show();
    updateSidebarToggleButton();
    updateFloatingSidebarGeometry();

    connect(workspaceStrip, &QTabBar::currentChanged, this,
            &MainWindow::onWorkspaceStripCurrentChanged);
    connect(workspaceStrip, &QTabBar::tabCloseRequested, this, &MainWindow::closeWorkspaceTab);
    connect(workspaceTabs, &QTabWidget::currentChanged, this,
            &MainWindow::onWorkspaceTabsCurrentChanged);
    connect(sessionsTree, &QTreeWidget::itemDoubleClicked, this,
            &MainWindow::onSessionItemDoubleClicked);
}

QWidget *MainWindow::createHomePage()
{
    auto *page = new QWidget(workspaceTabs);
    page->setStyleSheet(QStringLiteral("background: #dcdcdc;"));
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
    if (!logoPixmap.isNull() && logoPixmap.width() < qRound(logoSize.width() * ratio)) {
        logoPixmap =
            logoPixmap.scaled(logoSize * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        logoPixmap.setDevicePixelRatio(ratio);
    }
    logo->setPixmap(logoPixmap);
    titleRow->addWidget(logo);
    auto *title = new QLabel(tr("Velmora"), column);
    title->setStyleSheet(QStringLiteral("font-size: 44px; color: #323232; font-weight: 400;"));
    titleRow->addWidget(title);
    titleRow->addStretch();
    columnLayout->addLayout(titleRow);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(14);
    buttonRow->addStretch();
    auto *startTerminalButton =
        new QPushButton(standardIcon(QStyle::SP_MediaPlay), tr("Start local terminal"), column);
    startTerminalButton->setFixedSize(160, 28);
    startTerminalButton->setStyleSheet(kStartTerminalButtonStyleSheet);
    buttonRow->addWidget(startTerminalButton);
    auto *newSessionButton =
        new QPushButton(standardIcon(QStyle::SP_FileDialogNewFolder), tr("New session"), column);
    newSessionButton->setFixedSize(140, 28);
    newSessionButton->setStyleSheet(kNewSessionButtonStyleSheet);
    buttonRow->addWidget(newSessionButton);
    buttonRow->addStretch();
    columnLayout->addLayout(buttonRow);

    auto *themeFrame = new QFrame(column);
    themeFrame->setStyleSheet(QStringLiteral(
        "QFrame { background: #d8dde6; border: 1px solid #c3cad4; border-radius: 4px; }"));
    auto *themeLayout = new QVBoxLayout(themeFrame);
    themeLayout->setContentsMargins(14, 10, 14, 10);
    themeLayout->setSpacing(8);
    auto *themeLabel = new QLabel(tr("Select your favorite theme"), themeFrame);
    themeLabel->setAlignment(Qt::AlignHCenter);
    themeLabel->setStyleSheet(QStringLiteral("color: #222;"));
    themeLayout->addWidget(themeLabel);
    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(18);
    swatchRow->addStretch();
    swatchRow->addWidget(makeThemeSwatch(tr("Light"), QStringLiteral("#f7f7f7"), themeFrame));
    swatchRow->addWidget(makeThemeSwatch(tr("Dark"), QStringLiteral("#2a2a2a"), themeFrame));
    swatchRow->addStretch();
    themeLayout->addLayout(swatchRow);
    columnLayout->addWidget(themeFrame);

    pageLayout->addStretch();
    pageLayout->addWidget(column, 0, Qt::AlignHCenter);
    pageLayout->addStretch();

    connect(startTerminalButton, &QPushButton::clicked, this, &MainWindow::onStartLocalTerminal);
    connect(newSessionButton, &QPushButton::clicked, this, &MainWindow::onNewSshSession);
    return page;
}

void MainWindow::createStatusAndKeyBar()
{
    statusLabel = new QLabel(tr("Ready"), this);
    // The bar stays visible so that the short messages posted to it are seen.
    statusBar()->addPermanentWidget(statusLabel, 0);
}

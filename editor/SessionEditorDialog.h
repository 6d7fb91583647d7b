#pragma once

#include "domain/SessionProfile.h"

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;

namespace ssh {
class SshOptionChecker;
}

// Modal editor for one session profile. Both protocol pages are edited side by side; the
// checked protocol button decides which page supplies the common fields of the result.
// Every member widget carries its member name as object name.
class SessionEditorDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SessionEditorDialog(QWidget *parent = nullptr);

    // Overwrites every bound widget; the profile is kept for profile().
    void setProfile(const domain::SessionProfile &profile);
    // The profile given to setProfile with what the widgets of its kind show: what the editor
    // does not show for that kind (the other kind's settings, a jump chain written by hand) stays
    // as it was. folderPath stays at its default: the caller decides it.
    domain::SessionProfile profile() const;
    // A line under both password fields saying how a password is kept; empty hides it.
    void setPasswordStorageHint(const QString &hint);
    // The terminal's colour schemes, offered on the SSH "Bookmark settings" page.
    void setColorSchemes(const QStringList &schemes);

private slots:
    // Switches to the page of the protocol id, letting it take over what the other page holds
    // where its own fields are still empty.
    void onProtocolChanged(int index);
    void onTunnelToggled(bool enabled);

private:
    void buildUi();
    // The SSH page's "Advanced Ssh settings", "Network settings" and "Bookmark settings" tabs
    // (SessionEditorSshPages.cpp).
    void buildSshTabs(QTabWidget *tabs);
    void setSshSessionFields(const domain::SessionProfile &profile);
    // The fields of those tabs as the widgets hold them, in an otherwise default profile.
    domain::SessionProfile sshSessionFieldsShown() const;
    // Sets in result each of those fields the user changed since setProfile.
    void takeSshSessionFields(domain::SessionProfile &result) const;
    void refreshForwardsTable();
    void onAddForward();
    void onEditForward();
    void onRemoveForward();
    void editForward(int row);
    // Shows what keeps the SSH page from being saved and offers Ok only without it.
    void updateSshProblems();

    QButtonGroup *protocolGroup = nullptr;
    QToolButton *sshButton = nullptr;
    QToolButton *vncButton = nullptr;
    QStackedWidget *pageStack = nullptr;

    QWidget *sshPage = nullptr;
    QLineEdit *sshNameEdit = nullptr;
    QLineEdit *sshHostEdit = nullptr;
    QSpinBox *sshPortSpin = nullptr;
    QLineEdit *sshUserEdit = nullptr;
    QLineEdit *sshPasswordEdit = nullptr;
    // auth.privateKeyPath of an SSH profile, with a file chooser beside it.
    QLineEdit *sshKeyEdit = nullptr;
    QCheckBox *sshFavoriteCheck = nullptr;
    QLabel *sshPasswordHint = nullptr;

    QWidget *vncPage = nullptr;
    QLineEdit *vncNameEdit = nullptr;
    QLineEdit *vncServerEdit = nullptr;
    QSpinBox *vncPortSpin = nullptr;
    QLineEdit *vncUserEdit = nullptr;
    QLineEdit *vncPasswordEdit = nullptr;
    QLineEdit *vncRepeaterEdit = nullptr;
    QCheckBox *vncFavoriteCheck = nullptr;
    QLabel *vncPasswordHint = nullptr;

    QCheckBox *tunnelCheck = nullptr;
    QLineEdit *jumpHostEdit = nullptr;
    QSpinBox *jumpPortSpin = nullptr;
    QLineEdit *jumpUserEdit = nullptr;
    // tunnel.jumpPassword, kept in the keyring.
    QLineEdit *jumpPasswordEdit = nullptr;
    // auth.privateKeyPath of a VNC profile: the key of the tunnel's login.
    QLineEdit *jumpKeyEdit = nullptr;

    QGroupBox *vncAdvancedGroup = nullptr;
    QCheckBox *viewOnlyCheck = nullptr;
    QCheckBox *preventLocalInputCheck = nullptr;
    QCheckBox *forceTightCheck = nullptr;
    QCheckBox *remoteCursorCheck = nullptr;
    QCheckBox *qualityPresetCheck = nullptr;
    QComboBox *qualityCombo = nullptr;
    QCheckBox *disableEncryptionCheck = nullptr;
    QCheckBox *allowPlainWithoutTlsCheck = nullptr;
    QCheckBox *disableClipboardCheck = nullptr;
    QCheckBox *disableSmoothScrollCheck = nullptr;
    QCheckBox *reconnectCheck = nullptr;
    QComboBox *depthCombo = nullptr;
    QSpinBox *qualityLevelSpin = nullptr;
    QSpinBox *compressLevelSpin = nullptr;
    QSpinBox *tcpTimeoutSpin = nullptr;
    QDoubleSpinBox *aspectRatioSpin = nullptr;
    QLineEdit *encodingsEdit = nullptr;
    QPlainTextEdit *notesEdit = nullptr;
    QPushButton *okButton = nullptr;

    // "Advanced Ssh settings".
    QCheckBox *x11Check = nullptr;
    QCheckBox *agentCheck = nullptr;
    QCheckBox *compressionCheck = nullptr;
    QSpinBox *keepAliveSpin = nullptr;
    QLineEdit *remoteCommandEdit = nullptr;
    QPlainTextEdit *sshOptionsEdit = nullptr;
    QLabel *sshOptionsProblemLabel = nullptr;
    ssh::SshOptionChecker *optionChecker = nullptr;
    QTimer *optionCheckTimer = nullptr;
    // "Network settings".
    QCheckBox *sshJumpCheck = nullptr;
    QLineEdit *sshJumpHostsEdit = nullptr;
    // tunnel.jumpPassword of an SSH profile, kept in the keyring.
    QLineEdit *sshJumpPasswordEdit = nullptr;
    QLabel *networkProblemLabel = nullptr;
    QTableWidget *forwardsTable = nullptr;
    QPushButton *editForwardButton = nullptr;
    QPushButton *removeForwardButton = nullptr;
    QList<domain::SshPortForward> forwards;
    // "Bookmark settings".
    QComboBox *terminalFontCombo = nullptr;
    QSpinBox *terminalFontSizeSpin = nullptr;
    QComboBox *colorSchemeCombo = nullptr;
    QSpinBox *scrollbackSpin = nullptr;
    QCheckBox *sessionLogCheck = nullptr;
    QLineEdit *sessionLogEdit = nullptr;
    // What those tabs showed right after setProfile: a field is only taken from them once it
    // differs, so that the editor changes nothing the user did not touch.
    domain::SessionProfile shownSsh;

    // The profile as given to setProfile, the base of profile().
    domain::SessionProfile loaded;
    // The server certificate the user trusted, with the endpoint it was trusted for: kept
    // while the profile still names that server, dropped once it names another.
    QString trustedCertificate;
    QString trustedHost;
    int trustedPort = 0;
};

/*
 * Decides whether an SSH session gets X11 forwarding by default, keeps that default in the
 * settings file, and describes the local display. A profile's own word comes first: withDefault()
 * asks profileDecides() before it applies the default.
 */
#include "app/X11Forwarding.h"

#include "app/AppSettings.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>

namespace X11Forwarding {

namespace {

const char kSettingsKey[] = "ssh/forwardX11ByDefault";

QString tr(const char *text)
{
    return QCoreApplication::translate("X11Forwarding", text);
}

} // namespace

bool profileDecides(const domain::SessionProfile &profile)
{
    if (profile.sshX11Forwarding)
        return true;
    // Matches "ForwardX11=no" and " forwardx11trusted yes", but not "ForwardX11Timeout 1h", where
    // neither "=" nor a space follows the keyword. The value is not looked at: a "no" decides as
    // well.
    static const QRegularExpression keyword(
        QStringLiteral("^\\s*(ForwardX11|ForwardX11Trusted)\\s*[=\\s]"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &line : profile.sshOptions) {
        if (keyword.match(line).hasMatch())
            return true;
    }
    return false;
}

domain::SessionProfile withDefault(const domain::SessionProfile &profile, bool forwardByDefault)
{
    // Works on a copy, so the caller's profile does not take on the default.
    domain::SessionProfile result = profile;
    if (forwardByDefault && profile.kind == domain::SessionKind::Ssh && !profileDecides(profile))
        result.sshX11Forwarding = true;
    return result;
}

bool forwardByDefault()
{
    // A missing key reads as false.
    return QSettings(appSettingsPath(), QSettings::IniFormat)
        .value(QLatin1String(kSettingsKey), false)
        .toBool();
}

void setForwardByDefault(bool forward)
{
    QSettings(appSettingsPath(), QSettings::IniFormat)
        .setValue(QLatin1String(kSettingsKey), forward);
}

LocalDisplay localDisplay(const QProcessEnvironment &environment)
{
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    // A DISPLAY that is set but empty counts as not set. WAYLAND_DISPLAY only changes the wording,
    // never the availability.
    if (display.isEmpty()) {
        return {false, wayland ? tr("No X server to show forwarded windows: this Wayland session "
                                    "runs no Xwayland (DISPLAY is not set)")
                               : tr("No X server to show forwarded windows (DISPLAY is not set)")};
    }
    return {true, wayland
                      ? tr("Forwarded windows show on Xwayland, display %1").arg(display)
                      : tr("Forwarded windows show on the X server of display %1").arg(display)};
}

} // namespace X11Forwarding

/*
 * Walks a short list of monospace families in order and takes the first that is installed, is
 * listed as fixed pitch and still resolves to a fixed-pitch font once style hint and size are set.
 * Two helpers hide the difference between the static Qt 6 calls and the instance-based Qt 5 calls
 * of QFontDatabase.
 */
#include "app/DefaultTerminalFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace {

QStringList installedFamilies()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::families();
#else
    return QFontDatabase().families();
#endif
}

bool isFixedPitchFamily(const QString &family)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::isFixedPitch(family);
#else
    return QFontDatabase().isFixedPitch(family);
#endif
}

void makeTerminalFont(QFont &font)
{
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setPointSize(11);
}

} // namespace

QFont chooseDefaultTerminalFont()
{
    QFont font;
    const QStringList candidates = {QStringLiteral("Noto Sans Mono"),
                                    QStringLiteral("DejaVu Sans Mono"),
                                    QStringLiteral("Liberation Mono")};
    for (const QString &family : candidates) {
        if (!installedFamilies().contains(family) || !isFixedPitchFamily(family))
            continue;
        QFont candidate(family);
        makeTerminalFont(candidate);
        // QFontInfo describes the font the system really matched, which can differ from the one
        // requested.
        if (QFontInfo(candidate).fixedPitch()) {
            font = candidate;
            break;
        }
    }
    if (font.family().isEmpty()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        makeTerminalFont(font);
    }
    return font;
}

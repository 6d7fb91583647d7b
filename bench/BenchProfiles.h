#pragma once

#include "domain/SessionProfile.h"

#include <QString>

// The profiles the store benchmarks write: number index, half SSH and half VNC.
namespace bench {

// One of 200 folders when folder runs over 0..199: 20 groups of 10 subfolders.
inline QString groupedFolder(int folder)
{
    return QStringLiteral("Group %1/Folder %2").arg(folder / 10).arg(folder % 10);
}

inline domain::SessionProfile profile(int index, const QString &folderPath)
{
    domain::SessionProfile p;
    p.id = QStringLiteral("session-%1").arg(1700000000000LL + index);
    p.name = QStringLiteral("Host %1").arg(index);
    p.folderPath = folderPath;
    p.host = QStringLiteral("host-%1.example").arg(index);
    p.kind = index % 2 ? domain::SessionKind::Vnc : domain::SessionKind::Ssh;
    return p;
}

} // namespace bench

// Saves and moves profiles of the store in HOME without end (up to a bound), printing one line
// after each operation, until it is killed. tst_sessionrepository_faults kills it at random
// moments and then looks at what it left.
//   store_crash_helper SEED

#include "domain/SessionRepository.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QRandomGenerator random(app.arguments().value(1).toUInt());
    domain::SessionRepository repo;
    const QStringList folders{"F0", "F1", "F1/Sub", "F2", "F3"};
    for (int step = 0; step < 5000 && !repo.loadAll().isEmpty(); ++step) {
        domain::SessionProfile profile =
            repo.loadAll().at(int(random.bounded(int(repo.loadAll().size()))));
        const QString folder = folders.at(int(random.bounded(int(folders.size()))));
        switch (random.bounded(4)) {
        case 0: // an edit
            profile.name = QStringLiteral("Edited %1").arg(step);
            repo.upsert(profile);
            break;
        case 1: // a drop of one profile
            repo.moveSessionToFolder(profile.id, folder);
            break;
        case 2: // an edit that also changes the folder
            profile.name = QStringLiteral("Moved %1").arg(step);
            profile.folderPath = folder;
            repo.upsert(profile);
            break;
        default: { // a drop of a folder
            const QStringList existing = repo.loadFolderPaths();
            repo.moveFolder(existing.at(int(random.bounded(int(existing.size())))),
                            existing.at(int(random.bounded(int(existing.size())))));
            break;
        }
        }
        std::printf("%d\n", step);
        std::fflush(stdout);
    }
    return 0;
}

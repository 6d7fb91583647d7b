#pragma once

#include <QString>
#include <QStringList>

// One walk over the sessions tree that always ends: linked folders are followed (people link a
// synced folder into the tree) but no directory is entered twice, hidden entries are skipped, and
// no more than kMaxTreeFolders directories are entered, so a link to a large folder (say /usr)
// costs a bounded time. Internal to domain/.
namespace domain {

constexpr int kMaxTreeFolders = 5000;

struct TreeWalk {
    // Files whose names match the filters, and every directory entered below the root (clean
    // paths, parents before their children).
    QStringList files;
    QStringList directories;
    // The root and the directories worth a watch: those with a profile file below them, and two
    // levels below each of those (where new folders and their first files appear). A tree with no
    // profile file in it is not watched in depth.
    QStringList watched;
    // The bound was reached: some of the tree was not read.
    bool truncated = false;
};

// Walks root; files match any of nameFilters (wildcards as QDir's), profile files are the ones
// that end in ".vmp".
TreeWalk walkTree(const QString &root, const QStringList &nameFilters,
                  int maxFolders = kMaxTreeFolders);

} // namespace domain

#pragma once

#include <QString>

class QWidget;

// What the user wants when a profile they changed in Velmora was changed on disk too.
enum class ChangedOnDiskChoice {
    TakeFile, // drop the edit, use what the file holds now
    KeepMine, // write the edit over the file
    KeepBoth, // keep the file and store the edit as a profile of its own
};

// Asks, with a modal message box, saying what the file holds now (empty when that is not a
// profile of this id any more); closing it keeps both, so that nothing is lost.
ChangedOnDiskChoice askAboutChangedProfile(QWidget *parent, const QString &profileName,
                                           const QString &onDisk);

// Asks before deleting a profile whose file changed on disk; true to delete it all the same.
bool askDeleteChangedProfile(QWidget *parent, const QString &profileName);

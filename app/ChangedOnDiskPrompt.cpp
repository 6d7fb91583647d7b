/*
 * Puts two modal questions about a profile that another program changed. Each builds a warning
 * box, runs it with exec() and compares the clicked button with the pointers kept from addButton,
 * so the result does not depend on the button roles. The choice that loses no data is both the
 * default and the escape button.
 */
#include "app/ChangedOnDiskPrompt.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// These free functions have no class to supply tr(), so the translation context is named here;
// translators' entries are looked up under that name.
QString tr(const char *text)
{
    return QCoreApplication::translate("ChangedOnDiskPrompt", text);
}

} // namespace

ChangedOnDiskChoice askAboutChangedProfile(QWidget *parent, const QString &profileName,
                                           const QString &onDisk)
{
    QMessageBox box(QMessageBox::Warning, tr("Session changed on disk"),
                    tr("The session '%1' was changed on disk by another program while you were "
                       "editing it.")
                        .arg(profileName),
                    QMessageBox::NoButton, parent);
    const QString question = tr("Which version do you want to keep?");
    // With no description of the file the question stands alone; otherwise it follows on a line of
    // its own.
    box.setInformativeText(onDisk.isEmpty()
                               ? question
                               : tr("On disk now: %1.").arg(onDisk) + QLatin1Char('\n') + question);
    QPushButton *takeFile = box.addButton(tr("Take the file's version"), QMessageBox::RejectRole);
    QPushButton *keepMine = box.addButton(tr("Keep mine"), QMessageBox::DestructiveRole);
    QPushButton *keepBoth = box.addButton(tr("Keep both"), QMessageBox::AcceptRole);
    box.setDefaultButton(keepBoth);
    box.setEscapeButton(keepBoth);
    box.exec();
    if (box.clickedButton() == takeFile)
        return ChangedOnDiskChoice::TakeFile;
    if (box.clickedButton() == keepMine)
        return ChangedOnDiskChoice::KeepMine;
    // Also reached by Escape or by closing the box, which count as a click on the escape button.
    return ChangedOnDiskChoice::KeepBoth;
}

bool askDeleteChangedProfile(QWidget *parent, const QString &profileName)
{
    QMessageBox box(QMessageBox::Warning, tr("Session changed on disk"),
                    tr("The session '%1' was changed on disk by another program since Velmora "
                       "read it.")
                        .arg(profileName),
                    QMessageBox::NoButton, parent);
    QPushButton *remove = box.addButton(tr("Delete anyway"), QMessageBox::DestructiveRole);
    QPushButton *keep = box.addButton(tr("Keep the file's version"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(keep);
    box.exec();
    return box.clickedButton() == remove;
}

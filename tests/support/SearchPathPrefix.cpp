/*
 * Prepends a directory to PATH and restores the saved value on destruction.
 */
#include "SearchPathPrefix.h"

#include <QFile>

SearchPathPrefix::SearchPathPrefix(const QString &directory) : saved(qgetenv("PATH"))
{
    qputenv("PATH", QFile::encodeName(directory) + ':' + saved);
}

SearchPathPrefix::~SearchPathPrefix()
{
    qputenv("PATH", saved);
}

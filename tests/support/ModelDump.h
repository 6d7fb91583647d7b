#pragma once

#include <QStringList>

class QAbstractItemModel;

// What a model holds, depth first, one row a line with two blanks of indent a level: a tree
// compared as text, so a failure shows the whole of it.
QStringList dumpModel(const QAbstractItemModel &model);

/*
 * Turns an item model into indented text lines by recursion from the invalid root index.
 */
#include "ModelDump.h"

#include <QAbstractItemModel>

namespace {

void dumpRows(const QAbstractItemModel &model, const QModelIndex &parent, int depth,
              QStringList *out)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        // Only column 0 is read; a row at depth 2 gets four blanks.
        const QModelIndex index = model.index(row, 0, parent);
        *out << QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
        dumpRows(model, index, depth + 1, out);
    }
}

} // namespace

QStringList dumpModel(const QAbstractItemModel &model)
{
    QStringList out;
    dumpRows(model, QModelIndex(), 0, &out);
    return out;
}

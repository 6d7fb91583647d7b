#pragma once

#include "macros/Macro.h"

#include <QList>
#include <QString>

// What the macro tests share.
namespace macrotest {

// The steps as "text(...)" and "key(...)" words, the keys by their names in the macro files.
QString describe(const QList<macros::MacroStep> &steps);

} // namespace macrotest

#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// "session-%1" with the milliseconds since the Unix epoch, the number stepped on past every id
// that isTaken reports, so that two profiles made within one millisecond never share an id.
QString makeUniqueProfileId(qint64 msecsSinceEpoch,
                            const std::function<bool(const QString &id)> &isTaken);

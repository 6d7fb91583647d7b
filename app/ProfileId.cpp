#include "app/ProfileId.h"

QString makeUniqueProfileId(qint64 msecsSinceEpoch,
                            const std::function<bool(const QString &id)> &isTaken)
{
    // Ends: isTaken is asked about a finite store, and each step tries a new number.
    for (qint64 number = msecsSinceEpoch;; ++number) {
        const QString id = QStringLiteral("session-%1").arg(number);
        if (!isTaken(id))
            return id;
    }
}

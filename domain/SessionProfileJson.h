#pragma once

#include "domain/SessionProfile.h"

#include <QJsonObject>

// Conversion between a profile and the JSON document of its ".vmp" file. Internal to domain/.
namespace domain {

QString kindToString(SessionKind kind);
SessionKind stringToKind(const QString &text);

// The document's keys, never the password (that lives in the keyring).
QJsonObject profileToJson(const SessionProfile &profile);

// Tolerant reading: every missing or ill-typed value falls back to its default.
SessionProfile profileFromJson(const QJsonObject &object);

// Whether a profile read from a file is taken into the store: an id, and a name that is not blank.
bool isAcceptableProfile(const SessionProfile &profile);

} // namespace domain

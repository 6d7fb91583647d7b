#pragma once

#include <QByteArray>
#include <QJsonObject>

// Saving a profile without rewriting its file: profile files live in version control, often
// written by hand in their own indentation and key order, so a save touches only the members that
// changed and leaves every other byte as it was. Internal to domain/.
namespace domain {

// Returns a text whose parse is exactly `wanted`, changing as little of `original` as it can:
// members whose value is unchanged keep their bytes (spacing, number spelling, escapes), members
// keep their order, a changed value is replaced where it stands, a member that `wanted` lacks is
// removed with its separator, and a new member is written in the indentation of its object:
// at its place in key order when the object's keys are sorted, else at the end. Falls back to
// QJsonDocument(wanted).toJson(QJsonDocument::Indented) when `original` is not a JSON object
// document, and also whenever the edited text would not read back as `wanted`.
//
// Objects are edited member by member, also when nested; a changed array is written anew as a
// whole. An object without a line break inside it gets new members on the same line. A key that
// occurs more than once counts by its last occurrence, as when the file is read; the earlier ones
// stay unless the key goes.
QByteArray patchJsonText(const QByteArray &original, const QJsonObject &wanted);

} // namespace domain

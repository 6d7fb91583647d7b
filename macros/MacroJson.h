#pragma once

#include "macros/Macro.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A macro file's document: {"name": "...", "steps": [{"text": "ls -l"}, {"key": "Enter"}, ...]}.
// Keys other than these, at the top and in steps, are kept: a document read and written again
// differs only where the macro changed, so older and newer versions can share a macro folder.
namespace macros {

// Nothing, with the reason, when the object holds no macro: "steps" is there and not an array.
// A missing "name" gives an empty name (the store names such a macro after its file).
std::optional<Macro> macroFromJson(const QJsonObject &object, QString *error = nullptr);

// macro.document with the name and the steps set; the steps array is left as it is when the
// steps are the ones it holds.
QJsonObject macroToJson(const Macro &macro);

} // namespace macros

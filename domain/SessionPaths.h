#pragma once

#include "domain/SessionProfile.h"

#include <QString>

// Folder-path and file-name rules of the session store. Internal to domain/; public only so that
// the tests can drive them directly.
namespace domain {

// One folder name or file stem: trimmed, the nine characters that are unsafe in file names replaced
// by "_", white space simplified, other control characters replaced by "_"; "." and ".." become
// empty, and a leading "." gets a "_" in front so that nothing the store writes becomes a hidden
// entry.
QString sanitizePathSegment(const QString &text);

// The longest file stem the store makes, in bytes: a file name may have 255, and the stem is
// followed by a numbered suffix ("-10000" at most), ".vmp" and, while it is written, the fifteen
// characters of a temporary name (".velmora-XXXXXX").
constexpr int kMaxFileStemBytes = 255 - 6 - 4 - 15;

// File stem for a profile id: a sanitised segment with spaces replaced by "_", cut to
// kMaxFileStemBytes, or a fresh "session-<uuid>" when nothing is left.
QString sanitizeFileStem(const QString &id);

// "User sessions" followed by the cleaned, non-empty segments of the path; leading root names
// collapse into one. Never empty.
QString normalizeFolderPath(const QString &path);

// The part of a normalised folder path below the root ("" for the root itself).
QString relativeFolderPath(const QString &normalizedPath);

// True when the folder path is the folder or lies below it.
bool isInFolderSubtree(const QString &folderPath, const QString &folder);

// True when the cleaned path is the root or lies below it.
bool pathWithinRoot(const QString &root, const QString &path);

} // namespace domain

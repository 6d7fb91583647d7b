/*
 * Keeps an in-memory list of macros in step with a folder of JSON files. Each load rebuilds the
 * list from disk, noting a digest of the bytes read; save and remove compare that digest with the
 * file's present content to notice a change made meanwhile, then load again and emit changed().
 * Watcher events reach the same load through a short timer. Since a load replaces the list,
 * pointers and references into it end there.
 */
#include "macros/MacroStore.h"

#include "domain/ContentDigest.h"
#include "domain/SessionPaths.h"
#include "domain/StoreFiles.h"
#include "macros/MacroJson.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace macros {

namespace {

const QString kSuffix = QStringLiteral(".json");
// Changes of a burst (a git checkout, a sync) are read once.
constexpr int kSettleMs = 150;

// Reads errno, so it must be called straight after the failed call, before anything else can set
// errno.
QString systemReason(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

QByteArray fileContent(const Macro &macro)
{
    return QJsonDocument(macroToJson(macro)).toJson(QJsonDocument::Indented);
}

} // namespace

MacroStore::MacroStore(const QString &directory, QObject *parent)
    : QObject(parent), folder(QDir::cleanPath(directory))
{
    settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(kSettleMs);
    connect(settle, &QTimer::timeout, this, [this] {
        reload();
        emit changed();
    });
    watcher = new QFileSystemWatcher(this);
    // start() on a running timer begins the wait anew: events at 0, 100 and 200 ms lead to one
    // reload at about 350 ms.
    connect(watcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    connect(watcher, &QFileSystemWatcher::fileChanged, settle, qOverload<>(&QTimer::start));
    reload();
}

MacroStore::~MacroStore() = default;

QString MacroStore::defaultDirectory()
{
    return QDir::cleanPath(QStringLiteral("%1/.velmora/userprofile/macros").arg(QDir::homePath()));
}

const Macro *MacroStore::find(const QString &filePath) const
{
    const auto it = std::find_if(list.cbegin(), list.cend(),
                                 [&](const Macro &macro) { return macro.filePath == filePath; });
    return it == list.cend() ? nullptr : &*it;
}

// Emits nothing itself; the callers that need it emit changed() afterwards. A file that fails to
// open or parse goes to unreadableFiles and the rest still load.
void MacroStore::reload()
{
    list.clear();
    unreadableFiles.clear();
    // The commands people type are nobody else's business, as their sessions are not.
    domain::makePrivateDirectories(folder);
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            unreadableFiles.append({path, file.errorString()});
            continue;
        }
        const QByteArray content = file.readAll();
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
        QString reason;
        std::optional<Macro> macro;
        if (parseError.error != QJsonParseError::NoError)
            reason = parseError.errorString();
        else if (!document.isObject())
            reason = QStringLiteral("not a JSON object");
        else
            macro = macroFromJson(document.object(), &reason);
        if (!macro) {
            unreadableFiles.append({path, reason});
            continue;
        }
        // Set only in memory: a file "deploy.v2.json" without a name is listed as "deploy.v2".
        if (macro->name.trimmed().isEmpty())
            macro->name = QFileInfo(name).completeBaseName();
        macro->filePath = path;
        // Taken from the raw bytes, so even a change of white space on disk counts as a change.
        macro->digest = domain::contentDigest(content);
        list.append(*macro);
    }
    // Numeric mode puts "step 2" before "step 10"; the stable sort leaves equal names in file name
    // order.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(list.begin(), list.end(), [&](const Macro &a, const Macro &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    watch();
}

// Registers the paths afresh after each load, because the watcher drops a path once its file is
// removed or renamed away. removePaths() warns on an empty list, hence the checks.
void MacroStore::watch()
{
    if (!watcher->directories().isEmpty())
        watcher->removePaths(watcher->directories());
    if (!watcher->files().isEmpty())
        watcher->removePaths(watcher->files());
    // The folder tells of files added, removed and replaced (every save is a rename); the files
    // of one written in place (an editor that does) tell of themselves.
    QStringList paths{folder};
    for (const Macro &macro : std::as_const(list))
        paths << macro.filePath;
    // An unreadable file is watched too, so that repairing it in place brings it into the list.
    for (const UnreadableMacro &file : std::as_const(unreadableFiles))
        paths << file.filePath;
    // Without a folder nothing is watched until a later reload manages to make it.
    if (QFileInfo(folder).isDir())
        watcher->addPaths(paths);
}

MacroWriteResult MacroStore::save(const Macro &macro, bool overwrite)
{
    MacroWriteResult result;
    Macro copy = macro;
    copy.name = copy.name.trimmed();
    if (copy.name.isEmpty()) {
        result.reason = QStringLiteral("a macro needs a name");
        return result;
    }
    if (!domain::makePrivateDirectories(folder)) {
        result.reason = systemReason("cannot make the macros folder");
        return result;
    }
    // No path yet means a new file. For an existing one the digests are compared only while the
    // file is there, so a macro whose file was deleted meanwhile is written again without a
    // conflict.
    if (copy.filePath.isEmpty()) {
        copy.filePath = domain::firstFreeName(folder + QLatin1Char('/') +
                                              domain::sanitizeFileStem(copy.name) + kSuffix);
    } else if (!overwrite && domain::entryExists(copy.filePath) &&
               domain::fileContentDigest(copy.filePath) != copy.digest) {
        result.status = MacroWriteResult::Status::ChangedOnDisk;
        return result;
    }
    if (!domain::pathWithinRoot(folder, copy.filePath)) {
        result.reason = QStringLiteral("the file lies outside the macros folder");
        return result;
    }
    const QByteArray content = fileContent(copy);
    if (!domain::writeWholeFile(copy.filePath, content)) {
        result.reason = systemReason("cannot write the file");
        return result;
    }
    // The digest of what was just written lets the caller save result.macro again without a false
    // ChangedOnDisk.
    copy.digest = domain::contentDigest(content);
    copy.document = macroToJson(copy);
    result.status = MacroWriteResult::Status::Done;
    result.macro = copy;
    reload();
    emit changed();
    return result;
}

MacroWriteResult MacroStore::remove(const Macro &macro, bool evenIfChanged)
{
    MacroWriteResult result;
    if (macro.filePath.isEmpty() || !domain::pathWithinRoot(folder, macro.filePath)) {
        result.reason = QStringLiteral("the macro has no file in the macros folder");
        return result;
    }
    if (!evenIfChanged && domain::entryExists(macro.filePath) &&
        domain::fileContentDigest(macro.filePath) != macro.digest) {
        result.status = MacroWriteResult::Status::ChangedOnDisk;
        return result;
    }
    if (!domain::removeEntry(macro.filePath)) {
        result.reason = systemReason("cannot delete the file");
        return result;
    }
    result.status = MacroWriteResult::Status::Done;
    // Copied before reload(), since the argument may refer to an element of the list that reload()
    // clears.
    result.macro = macro;
    reload();
    emit changed();
    return result;
}

} // namespace macros

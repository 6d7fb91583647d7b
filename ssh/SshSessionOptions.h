#pragma once

#include "domain/SessionProfile.h"

#include <QString>
#include <QStringList>

#include <optional>

// The options of an SSH profile's own session: port forwards, the additional "Keyword=value"
// options and the switches of the editor's advanced page, as ssh arguments and with the reasons
// they are refused. Shared by the editor (which refuses them before saving) and the command line
// (which never passes a refused one, whatever a hand-edited file holds).
namespace ssh {

// One additional option as the profile holds it, split the way ssh reads it.
struct SshOptionLine {
    QString keyword; // as written, letters and digits only
    QString value;   // without surrounding blanks

    // The one -o argument: "Keyword=value".
    QString argument() const { return keyword + QLatin1Char('=') + value; }
};

// "Keyword=value" or "Keyword value"; nullopt with the reason in *error for a line ssh would
// read otherwise than it looks (a keyword that is not letters and digits, a quoted keyword, a
// missing value, a control character such as a line break), for a keyword that only belongs in
// a configuration file (Host, Match, Include), and for a refused keyword (see below).
std::optional<SshOptionLine> parseSshOption(const QString &line, QString *error = nullptr);

// Keywords that make ssh run a program or load a library on this machine. A profile can come
// from a tree shared with others, and opening it must not run someone else's local command.
bool isRefusedKeyword(const QString &keyword);

// "The option ProxyCommand is refused: ...", the sentence the editor and the tab show.
QString refusedKeywordSentence(const QString &keyword);

// Why a forward cannot be given to ssh: a port outside 1 to 65535, an address or host that
// looks like an option or holds a blank, "/" or a control character, an unknown type. Empty
// when it can.
QString forwardProblem(const domain::SshPortForward &forward);

// The two arguments of a forward: "-L" "[bind:]port:host:hostport", "-R" likewise, or "-D"
// "[bind:]port"; IPv6 addresses in brackets. Empty for a forward with a problem.
QStringList forwardArguments(const domain::SshPortForward &forward);

// A forward as the table and the tab name it: "-L 127.0.0.1:8080:db:5432".
QString forwardDescription(const domain::SshPortForward &forward);

// The first thing in the profile's session options that ssh must not be given, as a sentence
// for the tab; empty when there is none.
QString sessionOptionsProblem(const domain::SessionProfile &profile);

// The arguments for the profile's session options (all before "--"): -X, -A, -C, the keep-alive,
// the remote command, the forwards and each additional option as one -o argument. Empty when
// sessionOptionsProblem() names one.
QStringList sessionOptionArguments(const domain::SessionProfile &profile);

} // namespace ssh

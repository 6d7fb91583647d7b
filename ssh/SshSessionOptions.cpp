/*
 * Checks the ssh settings of a profile and turns them into command-line arguments. Problems are
 * returned as text, an empty one meaning that all is well, and the functions that build arguments
 * run the same checks first and give an empty list when one fails. Forwards go through a check of
 * type, ports and addresses before they are written in ssh's colon syntax; free option lines are
 * parsed into keyword and value, and keywords that make ssh run or load something are refused.
 */
#include "ssh/SshSessionOptions.h"

#include <QCoreApplication>

namespace ssh {

namespace {

// ProxyCommand, LocalCommand and KnownHostsCommand run a command line; PermitLocalCommand
// allows LocalCommand and the "!" of the escape prompt; ProxyUseFdpass only works with a
// ProxyCommand. XAuthLocation is run for X11 forwarding; the two providers are libraries that
// ssh loads, which is running their code as well.
const char *const kRefusedKeywords[] = {
    "ProxyCommand",   "LocalCommand",  "KnownHostsCommand", "PermitLocalCommand",
    "ProxyUseFdpass", "XAuthLocation", "PKCS11Provider",    "SecurityKeyProvider",
};

// Lines of a configuration file, not options: ssh refuses them on its command line.
const char *const kFileOnlyKeywords[] = {"Host", "Match", "Include"};

// Spelled out as ranges because QChar's own letter and digit tests also accept other scripts,
// which no ssh keyword uses.
bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Line breaks count as control characters here; a tab passes only with allowTab, which commands
// and option lines use and addresses do not.
bool hasControlCharacter(const QString &text, bool allowTab)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && !(allowTab && c == QLatin1Char('\t')))
            return true;
    }
    return false;
}

// Port 0 is refused too, although ssh would accept it as the listening port of a remote forward.
bool isPort(int port)
{
    return port >= 1 && port <= 65535;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("ssh", text);
}

// An address or host of a forward, as ssh's forward syntax can hold it: no blanks, no "/" (that
// would make it a Unix socket), no leading "-"; an IPv6 address with or without brackets.
QString addressProblem(const QString &what, const QString &address, bool required)
{
    if (address.isEmpty())
        return required ? tr("the %1 is empty").arg(what) : QString();
    if (address.startsWith(QLatin1Char('-')))
        return tr("the %1 \"%2\" begins with \"-\"").arg(what, address);
    if (hasControlCharacter(address, false))
        return tr("the %1 holds a control character").arg(what);
    for (const QChar c : address) {
        if (c.isSpace() || c == QLatin1Char('/'))
            return tr("the %1 \"%2\" is not a host name or address").arg(what, address);
    }
    // Brackets must come as a pair around something with a colon: "[::1]" passes with "::1"
    // inside, while "[]", "[::1" and "[db]" are refused.
    const bool bracketed =
        address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']'));
    const QString inner = bracketed ? address.mid(1, address.size() - 2) : address;
    if (inner.isEmpty() || inner.contains(QLatin1Char('[')) || inner.contains(QLatin1Char(']')) ||
        (bracketed && !inner.contains(QLatin1Char(':'))))
        return tr("the %1 \"%2\" is not a host name or address").arg(what, address);
    return QString();
}

// ssh reads a forward as colon-separated fields; an IPv6 address needs brackets there.
QString forwardingAddress(const QString &address)
{
    if (address.contains(QLatin1Char(':')) && !address.startsWith(QLatin1Char('[')))
        return QStringLiteral("[%1]").arg(address);
    return address;
}

// Local and remote forwards give "8080:db:5432", or "[::1]:8080:db:5432" with the bind address
// ::1. A dynamic one has no fixed destination and stops after the listening port, as in "1080".
QString forwardSpec(const domain::SshPortForward &forward)
{
    QString spec;
    if (!forward.bindAddress.isEmpty())
        spec = forwardingAddress(forward.bindAddress) + QLatin1Char(':');
    spec += QString::number(forward.bindPort);
    if (forward.type != QLatin1String("dynamic"))
        spec += QStringLiteral(":%1:%2").arg(forwardingAddress(forward.host),
                                             QString::number(forward.port));
    return spec;
}

// The empty result for an unknown type is what forwardProblem() tests, so a new type has to be
// added here to be accepted at all.
QString forwardFlag(const QString &type)
{
    if (type == QLatin1String("local"))
        return QStringLiteral("-L");
    if (type == QLatin1String("remote"))
        return QStringLiteral("-R");
    if (type == QLatin1String("dynamic"))
        return QStringLiteral("-D");
    return QString();
}

} // namespace

// Compared without regard to case, as ssh reads its keywords; "proxycommand" is refused as well.
bool isRefusedKeyword(const QString &keyword)
{
    for (const char *refused : kRefusedKeywords) {
        if (keyword.compare(QLatin1String(refused), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString refusedKeywordSentence(const QString &keyword)
{
    return tr("The option %1 is refused: it makes ssh run a command or load a library on this "
              "computer, and a profile can come from a tree shared with others, so opening it "
              "must not run someone else's local command. Jump hosts (Network settings) cover "
              "what ProxyCommand is mostly used for.")
        .arg(keyword);
}

// Splits one line into keyword and value, or returns nullopt and, when error is given, a full
// sentence saying why. The keyword keeps the spelling it was typed in.
std::optional<SshOptionLine> parseSshOption(const QString &line, QString *error)
{
    const auto refuse = [error](const QString &why) -> std::optional<SshOptionLine> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString text = line.trimmed();
    // Tests the line as given, not the trimmed text, so a line break at its end is refused as
    // well.
    if (hasControlCharacter(line, true))
        return refuse(tr("The option \"%1\" holds a control character.").arg(text));
    int end = 0;
    while (end < text.size() && isAsciiLetterOrDigit(text.at(end)))
        ++end;
    if (end == 0)
        return refuse(tr("\"%1\" is not Keyword=value.").arg(text));
    SshOptionLine option;
    option.keyword = text.left(end);
    // ssh takes "=" or blanks between the keyword and the value, and so does this.
    QString rest = text.mid(end);
    // Skips blanks and then at most one "=". In "Compression = yes" the keyword ends at 11, the
    // separator covers " =" and the value is "yes". In "Foo-Bar=1" the keyword ends at the "-",
    // which is neither blank nor "=", so the line is refused. A keyword alone gets past this and
    // fails below for want of a value.
    int separator = 0;
    while (separator < rest.size() && rest.at(separator).isSpace())
        ++separator;
    if (separator < rest.size() && rest.at(separator) == QLatin1Char('='))
        ++separator;
    else if (separator == 0 && !rest.isEmpty())
        return refuse(tr("\"%1\" is not Keyword=value.").arg(text));
    option.value = rest.mid(separator).trimmed();
    for (const char *fileOnly : kFileOnlyKeywords) {
        if (option.keyword.compare(QLatin1String(fileOnly), Qt::CaseInsensitive) == 0)
            return refuse(tr("%1 belongs in an ssh configuration file, not in an option.")
                              .arg(option.keyword));
    }
    if (isRefusedKeyword(option.keyword))
        return refuse(refusedKeywordSentence(option.keyword));
    if (option.value.isEmpty())
        return refuse(tr("The option %1 has no value.").arg(option.keyword));
    return option;
}

// Returns a fragment without capital or full stop, since sessionOptionsProblem() puts it after the
// description of the forward.
QString forwardProblem(const domain::SshPortForward &forward)
{
    if (forwardFlag(forward.type).isEmpty())
        return tr("the forward type \"%1\" is not local, remote or dynamic").arg(forward.type);
    if (!isPort(forward.bindPort))
        return tr("the listening port must be a number from 1 to 65535");
    QString problem = addressProblem(tr("bind address"), forward.bindAddress, false);
    // A dynamic forward is done here; whatever its host and port fields hold is neither checked
    // nor written out.
    if (!problem.isEmpty() || forward.type == QLatin1String("dynamic"))
        return problem;
    problem = addressProblem(tr("destination host"), forward.host, true);
    if (!problem.isEmpty())
        return problem;
    if (!isPort(forward.port))
        return tr("the destination port must be a number from 1 to 65535");
    return QString();
}

QStringList forwardArguments(const domain::SshPortForward &forward)
{
    if (!forwardProblem(forward).isEmpty())
        return {};
    return {forwardFlag(forward.type), forwardSpec(forward)};
}

// Has to work for faulty forwards too, because it names them in error messages: an unknown type is
// shown as it stands in place of the flag.
QString forwardDescription(const domain::SshPortForward &forward)
{
    const QString flag = forwardFlag(forward.type);
    return (flag.isEmpty() ? forward.type : flag) + QLatin1Char(' ') + forwardSpec(forward);
}

// Reports the first problem found, in the order interval, remote command, forwards, option lines.
// Blank option lines are no problem and are skipped here and when the arguments are built.
QString sessionOptionsProblem(const domain::SessionProfile &profile)
{
    if (profile.sshServerAliveInterval < 0)
        return tr("the keep-alive interval is negative");
    if (hasControlCharacter(profile.sshRemoteCommand, true))
        return tr("the remote command holds a control character");
    for (const domain::SshPortForward &forward : profile.sshForwards) {
        const QString problem = forwardProblem(forward);
        if (!problem.isEmpty())
            return tr("port forward %1: %2").arg(forwardDescription(forward), problem);
    }
    for (const QString &line : profile.sshOptions) {
        if (line.trimmed().isEmpty())
            continue;
        QString error;
        if (!parseSshOption(line, &error))
            return error;
    }
    return QString();
}

QStringList sessionOptionArguments(const domain::SessionProfile &profile)
{
    // One problem drops all options rather than passing on a part of them. An empty list can also
    // mean that nothing is set, so only sessionOptionsProblem() tells the two apart.
    if (!sessionOptionsProblem(profile).isEmpty())
        return {};
    QStringList args;
    // The profile's own settings come before the free option lines. ssh keeps the first value it
    // gets for such an option, so an interval of 30 set here wins over a later
    // "ServerAliveInterval=60" line.
    if (profile.sshX11Forwarding)
        args << QStringLiteral("-X");
    if (profile.sshAgentForwarding)
        args << QStringLiteral("-A");
    if (profile.sshCompression)
        args << QStringLiteral("-C");
    // An interval of 0 adds no option and leaves the value to ssh's configuration or default.
    if (profile.sshServerAliveInterval > 0)
        args << QStringLiteral("-o")
             << QStringLiteral("ServerAliveInterval=%1").arg(profile.sshServerAliveInterval);
    const QString command = profile.sshRemoteCommand.trimmed();
    if (!command.isEmpty()) {
        // An option, so that only the destination follows "--"; ssh expands "%" tokens in it.
        QString escaped = command;
        // Doubling makes ssh's expansion give back the text as typed: "date +%H" is passed as
        // "date +%%H" and runs as "date +%H".
        escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
        args << QStringLiteral("-o") << QStringLiteral("RemoteCommand=") + escaped;
    }
    for (const domain::SshPortForward &forward : profile.sshForwards)
        args << forwardArguments(forward);
    for (const QString &line : profile.sshOptions) {
        // The result is used without a test because the check at the top has already parsed these
        // same lines; without that check a refused line would dereference an empty optional.
        if (!line.trimmed().isEmpty())
            args << QStringLiteral("-o") << parseSshOption(line)->argument();
    }
    return args;
}

} // namespace ssh

#pragma once

#include <QtGlobal>

#include <optional>

namespace vnc {

// JPEG quality and compression level for the Tight encoding, as sent to the server.
struct QualityChoice {
    int qualityLevel = 7;
    int compressLevel = 2;

    friend bool operator==(const QualityChoice &a, const QualityChoice &b)
    {
        return a.qualityLevel == b.qualityLevel && a.compressLevel == b.compressLevel;
    }
    friend bool operator!=(const QualityChoice &a, const QualityChoice &b) { return !(a == b); }
};

// The "Automatic" quality: picks JPEG quality and compression from the throughput measured while
// updates arrive and from the connection's round trip. A faster link gets a finer picture; a
// slow one fewer bytes a frame, so that frames keep coming. Hysteresis keeps it from flapping: a
// measurement must leave the current band by a margin; a worse setting needs two such
// measurements in a row (one short dip, an update the server was slow to send, is no slow link),
// and after a change a better setting waits a while.
class AutoQuality
{
public:
    enum class Band { VerySlow, Slow, Medium, Fast };

    // The band before anything was measured: the setting every new session starts with.
    static constexpr Band kStartBand = Band::Fast;
    // Lower edges of Slow, Medium and Fast, in bits a second.
    static constexpr double kSlowFrom = 1e6;
    static constexpr double kMediumFrom = 4e6;
    static constexpr double kFastFrom = 16e6;
    // How far past an edge a measurement must be to change the band.
    static constexpr double kUpMargin = 1.25;
    static constexpr double kDownMargin = 0.8;
    // A round trip this long says the link is no LAN: a session that starts on one does not wait
    // for a measurement to leave the fast setting.
    static constexpr int kWideAreaRttMs = 20;
    // After a change, the time before a better setting is chosen.
    static constexpr qint64 kHoldUpMs = 3000;

    static QualityChoice choiceFor(Band band);

    // The round trip of the new connection, when known; may step down from the start band.
    void connected(std::optional<int> roundTripMs);
    // One throughput measurement at time nowMs (any monotonic clock). True when the choice
    // changed and is to be sent to the server.
    bool measured(double bitsPerSecond, qint64 nowMs);

    Band band() const { return current; }
    QualityChoice choice() const { return choiceFor(current); }

private:
    static Band bandOf(double bitsPerSecond);

    Band current = kStartBand;
    std::optional<qint64> lastChange;
    // The previous measurement, when it was below the current band's margin.
    std::optional<double> belowBefore;
};

} // namespace vnc

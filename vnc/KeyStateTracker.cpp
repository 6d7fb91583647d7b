#include "vnc/KeyStateTracker.h"

#include <algorithm>

namespace {

// Scan codes and Qt keys apart: Qt keys are far above any scan code, but the tag makes sure.
constexpr quint32 kQtKeyTag = 0x80000000u;

} // namespace

quint32 KeyStateTracker::press(quint32 keyId, quint32 keySym)
{
    auto it = held.find(keyId);
    // Auto-repeat presses the held key again, with the keysym of its first press.
    if (it != held.end())
        return it->second.keySym;
    held.emplace(keyId, Held{keySym, nextOrder++});
    return keySym;
}

quint32 KeyStateTracker::release(quint32 keyId)
{
    auto it = held.find(keyId);
    if (it == held.end())
        return 0;
    const quint32 keySym = it->second.keySym;
    held.erase(it);
    return keySym;
}

std::vector<quint32> KeyStateTracker::releaseAll()
{
    std::vector<std::pair<quint64, quint32>> ordered;
    ordered.reserve(held.size());
    for (const auto &entry : held)
        ordered.emplace_back(entry.second.order, entry.second.keySym);
    held.clear();
    std::sort(ordered.begin(), ordered.end());
    std::vector<quint32> keySyms;
    keySyms.reserve(ordered.size());
    for (const auto &entry : ordered)
        keySyms.push_back(entry.second);
    return keySyms;
}

quint32 KeyStateTracker::keyId(int qtKey, quint32 nativeScanCode)
{
    return nativeScanCode != 0 ? nativeScanCode : (quint32(qtKey) | kQtKeyTag);
}

#pragma once

namespace vnc {

// libvncclient is C: an exception must never unwind through its frames. Its callbacks run their
// bodies through these.
template<typename Result, typename Body> Result noThrow(Result fallback, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

template<typename Body> void noThrow(Body &&body) noexcept
{
    try {
        body();
    } catch (...) {
    }
}

} // namespace vnc

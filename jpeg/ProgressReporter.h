// Progress of a repair-point deduction, reported through the caller's callback.
#pragma once

#include "jpeg/PixmendTypes.h"

#include <optional>

namespace pixmend {

// A value is reported once, when it differs from the last one reported; each call hands the
// callback a stop request preset to 0.
class TProgressReporter {
public:
    explicit TProgressReporter(const TvxCallback1& callback) : fCallback(callback) {}
    // True when the callback asks to stop.
    bool Report(Integer value) {
        if (!fCallback || (fLast.has_value() && *fLast == value)) {
            return false;
        }
        fLast = value;
        Integer stopRequest = 0;
        fCallback(value, stopRequest);
        return stopRequest != 0;
    }

private:
    const TvxCallback1& fCallback;
    std::optional<Integer> fLast;
};

} // namespace pixmend

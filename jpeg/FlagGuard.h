// Sets an engine flag for the lifetime of a scope and restores its old value on every way out.
#pragma once

namespace pixmend {

class TFlagGuard {
public:
    explicit TFlagGuard(bool& flag) : fFlag(flag), fOld(flag) { fFlag = true; }
    ~TFlagGuard() { fFlag = fOld; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& fFlag;
    bool fOld;
};

} // namespace pixmend

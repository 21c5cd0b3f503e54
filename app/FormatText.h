// Building a text from a format string and a list of arguments, in the usual format-string
// rules (integers, floating point and strings, width, precision, argument index).
#pragma once

#include "base/Types.h"

#include <QString>

#include <stdexcept>
#include <variant>
#include <vector>

namespace pixmend {

using TFormatArg = std::variant<Int64, double, QString>;
using TFormatArgs = std::vector<TFormatArg>;

// A format specifier that does not fit its argument, or no argument left for it.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces each specifier "%" [index ":"] ["-"] [width] ["." precision] type of pattern with
// the next argument (or the one at index, from where the following ones continue):
//   d  integer, at least precision digits     u  the same, for a non-negative integer
//   x  integer in upper-case hexadecimal      s  string, at most precision characters
//   f  fixed (precision 2 unless given)       e  scientific (precision 15 unless given)
//   g  shortest of f and e                    n  fixed with thousands separators
// "%%" gives "%". Width pads with spaces on the left, or on the right after "-". Arguments
// left over are ignored. Throws EConvertError for any other specifier or a missing or
// mismatched argument.
QString Format(const QString& pattern, const TFormatArgs& args);

} // namespace pixmend

// Format strings with integer, floating-point and string arguments.
#include "app/FormatText.h"

#include <QLocale>

#include <algorithm>

namespace pixmend {

namespace {

// Throws and never returns, so Formatted can dereference an argument pointer right after the
// branch that tests it for null.
[[noreturn]] void Invalid(const QString& specifier) {
    throw EConvertError("Format '" + specifier.toStdString() +
                        "' invalid or incompatible with argument");
}

// Reads decimal digits at pos; -1 when there are none. Values are capped to keep them sane.
int ReadNumber(const QString& s, qsizetype& pos) {
    int value = -1;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps to ASCII, so that
    // subtracting '0' gives 0 to 9.
    while (pos < s.size() && s[pos].isDigit() && s[pos].unicode() < 128) {
        const int digit = s[pos].unicode() - u'0';
        // The cap is applied at each digit, so the product stays near one million and cannot
        // overflow. "1234567" grows to 12345, is then held at 100000, and pos still passes every
        // digit.
        value = value < 0 ? digit : std::min(value * 10 + digit, 100000);
        ++pos;
    }
    return value;
}

// Turns one argument into text without width padding, which Format adds. The variant must hold
// exactly the type the letter asks for: an integer given to "f" is refused, not converted. Format
// has already checked the letter, so whatever passes all the branches is "n".
QString Formatted(QChar type, const TFormatArg& arg, int precision, const QString& specifier) {
    const QChar lower = type.toLower();
    if (lower == u'd' || lower == u'u' || lower == u'x') {
        const Int64* value = std::get_if<Int64>(&arg);
        if (value == nullptr || (lower == u'u' && *value < 0)) {
            Invalid(specifier);
        }
        // The subtraction is done unsigned because negating the lowest Int64 as a signed value
        // would overflow.
        const quint64 magnitude =
            *value < 0 ? 0 - static_cast<quint64>(*value) : static_cast<quint64>(*value);
        QString digits =
            lower == u'x' ? QString::number(magnitude, 16).toUpper() : QString::number(magnitude);
        // Precision counts digits without the sign, which is added afterwards: -5 with precision 3
        // gives "-005".
        if (precision > digits.size()) {
            digits = QString(precision - digits.size(), u'0') + digits;
        }
        return *value < 0 && lower != u'x' ? u'-' + digits : digits;
    }
    if (lower == u's') {
        const QString* value = std::get_if<QString>(&arg);
        if (value == nullptr) {
            Invalid(specifier);
        }
        return precision >= 0 ? value->left(precision) : *value;
    }
    const double* value = std::get_if<double>(&arg);
    if (value == nullptr) {
        Invalid(specifier);
    }
    if (lower == u'f') {
        return QString::number(*value, 'f', precision < 0 ? 2 : precision);
    }
    if (lower == u'e') {
        return QString::number(*value, 'E', precision < 0 ? 15 : precision);
    }
    if (lower == u'g') {
        return QString::number(*value, 'g', precision < 0 ? 15 : precision);
    }
    QLocale locale = QLocale::c();
    // The C locale leaves out group separators by default; resetting the options brings them back,
    // so 1234567.891 becomes "1,234,567.89".
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(*value, 'f', precision < 0 ? 2 : precision);
}

} // namespace

// Walks the pattern once, copying literal text and parsing each specifier from left to right. next
// is the zero-based argument for the coming specifier; an index moves it, and each use advances it
// by one.
QString Format(const QString& pattern, const TFormatArgs& args) {
    QString out;
    std::size_t next = 0;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const qsizetype percent = pattern.indexOf(u'%', i);
        if (percent < 0) {
            out += QStringView(pattern).mid(i);
            break;
        }
        out += QStringView(pattern).mid(i, percent - i);
        qsizetype pos = percent + 1;
        if (pos < n && pattern[pos] == u'%') {
            out += u'%';
            i = pos + 1;
            continue;
        }
        const int first = ReadNumber(pattern, pos);
        // A leading number is the width unless a colon follows. "%8d" keeps 8 as the width, while
        // "%1:8d" selects the second argument and resets width, so that "-" and the 8 are read
        // below.
        int width = first;
        if (first >= 0 && pos < n && pattern[pos] == u':') {
            next = static_cast<std::size_t>(first);
            ++pos;
            width = -1;
        }
        bool left = false;
        if (width < 0 && pos < n && pattern[pos] == u'-') {
            left = true;
            ++pos;
        }
        if (width < 0) {
            width = ReadNumber(pattern, pos);
        }
        int precision = -1;
        if (pos < n && pattern[pos] == u'.') {
            ++pos;
            // A dot without digits means precision 0, not the type's default: "%.f" prints no
            // decimals, "%f" prints two.
            precision = std::max(ReadNumber(pattern, pos), 0);
        }
        if (pos >= n) {
            Invalid(pattern.mid(percent));
        }
        const QString specifier = pattern.mid(percent, pos - percent + 1);
        if (!QStringLiteral("dDuUxXsSfFeEgGnN").contains(pattern[pos])) {
            Invalid(specifier);
        }
        // Catches both a list that has run out and an explicit index beyond its end.
        if (next >= args.size()) {
            Invalid(specifier);
        }
        QString text = Formatted(pattern[pos], args[next], precision, specifier);
        ++next;
        // Width is a minimum: longer text is never cut, and an absent width of -1 adds nothing.
        // With 42, "%5d" gives three spaces and the number.
        if (width > text.size()) {
            const QString padding(width - text.size(), u' ');
            text = left ? text + padding : padding + text;
        }
        out += text;
        i = pos + 1;
    }
    return out;
}

} // namespace pixmend

// The project's own printf in the Windows dialect, one implementation for both widths.
// Floating conversions are delegated to the narrow snprintf with a format this code builds
// from the parsed pieces; every other conversion is done here.
#include "WinFormat.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "hvkos/TextEncoding.h"

namespace {

// Widths and precisions beyond this are refused instead of allocating without bound.
constexpr long kMaxField = 1 << 20;

// The last argument carries no data: its type names the target width, and EmitString passes a null
// pointer for it.
std::u16string Convert(const char* s, size_t n, char16_t*) { return hvkos::Utf8ToUtf16Text(s, n); }
std::string Convert(const char16_t* s, size_t n, char*) { return hvkos::Utf16ToUtf8Text(s, n); }

template <class T>
size_t Length(const T* s)
{
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

// The limit is tested before the unit is read, so s[limit] is never touched.
template <class T>
size_t LengthAtMost(const T* s, size_t limit)
{
    size_t n = 0;
    while (n < limit && s[n] != 0) {
        ++n;
    }
    return n;
}

// Cut back so that a character is never split at the end of a text truncated to n units
// (only the n units are looked at: the argument need not be terminated).
size_t CharBoundary(const char16_t* s, size_t n)
{
    // A high surrogate in last place has lost its other half: D83D DE00 cut to n = 1 gives 0.
    if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) {
        --n;
    }
    return n;
}
// Walks back over at most three UTF-8 continuation bytes to the lead byte and compares the length
// it promises with what is there. For E2 82 AC cut to n = 2, start stops at 1; the lead E2 wants 3
// bytes and only 2 are present, so the result is 0.
size_t CharBoundary(const char* s, size_t n)
{
    size_t start = n;
    while (start > 0 && n - start < 3 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    // No lead byte was found to judge by, or n is 0, so the length stays as it is.
    if (start == 0) {
        return n;
    }
    const auto lead = static_cast<unsigned char>(s[start - 1]);
    const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return (n - (start - 1) < len) ? start - 1 : n;
}

// One parsed conversion. FormatImpl starts a fresh one for each percent sign and changes only
// copies of it for %p and %c.
struct Spec {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alt = false;
    bool zero = false;
    long width = 0;
    long precision = -1;  // -1: none
    // For integers only Long64 changes how much is read; Short and Char narrow the value
    // afterwards. For characters and strings the size selects narrow or wide text instead.
    enum Size { None, Char, Short, Long32, Long64, Wide } size = None;
    bool longDouble = false;  // Windows' long double is double: read as double
};

template <class C>
void Pad(std::basic_string<C>& out, long count, C fill)
{
    if (count > 0) {
        out.append(static_cast<size_t>(count), fill);
    }
}

template <class C>
void EmitPadded(std::basic_string<C>& out, const std::basic_string<C>& body, const Spec& spec)
{
    // The width is a minimum counted in code units of the output. A body longer than it makes pad
    // negative, which Pad ignores, so nothing is cut.
    const long pad = spec.width - static_cast<long>(body.size());
    if (!spec.left) {
        Pad(out, pad, C(' '));
    }
    out += body;
    if (spec.left) {
        Pad(out, pad, C(' '));
    }
}

// Works from the inside out, as each step needs the length of the one before: digits, precision
// zeros, prefix, then padding. For "%06d" with -42 the digits are "42" and the prefix "-", a total
// of 3, so three zeros go between them and the result is "-00042".
template <class C>
void EmitInteger(std::basic_string<C>& out, uint64_t magnitude, bool negative, bool isSigned,
                 unsigned base, bool upper, const Spec& spec)
{
    static const char lowerDigits[] = "0123456789abcdef";
    static const char upperDigits[] = "0123456789ABCDEF";
    const char* digitSet = upper ? upperDigits : lowerDigits;

    std::basic_string<C> digits;
    // Zero with an explicit precision of 0 prints no digits, as in C; the sign and width still
    // apply.
    if (!(magnitude == 0 && spec.precision == 0)) {
        // Digits come out lowest first and are reversed below; 22 places would do for the longest
        // case, a 64-bit value in octal.
        char buffer[64];
        int n = 0;
        uint64_t v = magnitude;
        do {
            buffer[n++] = digitSet[v % base];
            v /= base;
        } while (v != 0);
        while (n > 0) {
            digits.push_back(C(buffer[--n]));
        }
    }
    // For integers the precision is a minimum number of digits: "%.5d" with 42 gives 00042.
    if (spec.precision > 0 && static_cast<long>(digits.size()) < spec.precision) {
        digits.insert(0, static_cast<size_t>(spec.precision - static_cast<long>(digits.size())), C('0'));
    }

    std::basic_string<C> prefix;
    if (isSigned) {
        if (negative) {
            prefix.push_back(C('-'));
        } else if (spec.plus) {
            prefix.push_back(C('+'));
        } else if (spec.blank) {
            prefix.push_back(C(' '));
        }
    }
    // The alternate form adds nothing to zero. In octal a leading zero already supplied by the
    // precision is not doubled: "%#.4o" with 8 gives 0010.
    if (spec.alt && magnitude != 0) {
        if (base == 16) {
            prefix.push_back(C('0'));
            prefix.push_back(C(upper ? 'X' : 'x'));
        } else if (base == 8 && (digits.empty() || digits[0] != C('0'))) {
            digits.insert(digits.begin(), C('0'));
        }
    }

    const long total = static_cast<long>(prefix.size() + digits.size());
    // Zero fill goes after the sign or 0x. Left alignment or a precision switches it off, and
    // EmitPadded then fills with blanks.
    if (spec.zero && !spec.left && spec.precision < 0 && spec.width > total) {
        out += prefix;
        Pad(out, spec.width - total, C('0'));
        out += digits;
        return;
    }
    EmitPadded(out, prefix + digits, spec);
}

// Rebuilds the conversion for snprintf from the parsed pieces, so that a '*' width or precision is
// already a number and no size prefix is passed on: zero, width 8, precision 2 and 'f' give
// "%08.2f".
template <class C>
bool EmitFloating(std::basic_string<C>& out, double value, char conversion, const Spec& spec)
{
    std::string fmt = "%";
    if (spec.left) fmt += '-';
    if (spec.plus) fmt += '+';
    if (spec.blank) fmt += ' ';
    if (spec.alt) fmt += '#';
    if (spec.zero) fmt += '0';
    if (spec.width > 0) fmt += std::to_string(spec.width);
    if (spec.precision >= 0) {
        fmt += '.';
        fmt += std::to_string(spec.precision);
    }
    fmt += conversion;
    // The first call only measures; the second prints into a string with one more place for the
    // terminator, which the last resize removes.
    const int needed = std::snprintf(nullptr, 0, fmt.c_str(), value);
    if (needed < 0) {
        return false;
    }
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(&text[0], text.size(), fmt.c_str(), value);
    text.resize(static_cast<size_t>(needed));
    for (char ch : text) {
        out.push_back(C(ch));  // ASCII only
    }
    return true;
}

// Appends a string argument of element type T (same or other width) to out.
template <class C, class T>
void EmitString(std::basic_string<C>& out, const T* arg, const Spec& spec)
{
    static const char kNull[] = "(null)";
    std::basic_string<C> body;
    if (arg == nullptr) {
        // The placeholder obeys the precision too: "%.3s" with a null pointer gives "(nu".
        size_t n = sizeof kNull - 1;
        if (spec.precision >= 0 && static_cast<size_t>(spec.precision) < n) {
            n = static_cast<size_t>(spec.precision);
        }
        for (size_t i = 0; i < n; ++i) {
            body.push_back(C(kNull[i]));
        }
    } else {
        size_t n;
        if (spec.precision >= 0) {
            // Never read past the precision: the argument need not be terminated.
            const size_t limit = static_cast<size_t>(spec.precision);
            n = LengthAtMost(arg, limit);
            // Only a text that reached the limit can have been cut inside a character; one that
            // ended earlier is taken whole.
            if (n == limit) {
                n = CharBoundary(arg, n);
            }
        } else {
            n = Length(arg);
        }
        // The precision has been applied in the argument's own units, while the width counts units
        // after conversion. A narrow "é" is 2 bytes but 1 UTF-16 unit, so a width of 5 adds 4
        // blanks in wide output.
        if constexpr (std::is_same_v<C, T>) {
            body.assign(arg, n);
        } else {
            body = Convert(arg, n, static_cast<C*>(nullptr));
        }
    }
    EmitPadded(out, body, spec);
}

// Adds the decimal digits at p to value; false once it passes kMaxField.
template <class C>
bool ReadField(const C*& p, long& value)
{
    while (*p >= C('0') && *p <= C('9')) {
        // Checking after each digit keeps the value at or below 10 * kMaxField + 9, so even a
        // 32-bit long cannot overflow on a long run of digits.
        value = value * 10 + (*p++ - C('0'));
        if (value > kMaxField) {
            return false;
        }
    }
    return true;
}

// Whether a character or string argument is narrow: the lower-case conversion (%c, %s) is
// the format's own width, the upper-case one the other; h and l/w choose explicitly.
template <class C>
bool IsNarrow(bool ownWidth, const Spec& spec)
{
    // An explicit size prefix outranks the case of the conversion letter.
    if (spec.size == Spec::Short || spec.size == Spec::Char) {
        return true;
    }
    if (spec.size == Spec::Long32 || spec.size == Spec::Wide) {
        return false;
    }
    // In a char16_t format "%s" is wide and "%S" narrow; in a char format it is the other way
    // round.
    return ownWidth ? std::is_same_v<C, char> : !std::is_same_v<C, char>;
}

// Handles one conversion per turn in the order flags, width, precision, size, letter. Arguments
// are taken in the same order: a '*' width, a '*' precision, then the value. When it returns
// false, out may hold part of the text and args is partly used, so FormatInto gives it a scratch
// string and a copy of the list.
template <class C>
bool FormatImpl(std::basic_string<C>& out, const C* format, va_list args)
{
    const C* p = format;
    while (*p != 0) {
        if (*p != C('%')) {
            out.push_back(*p++);
            continue;
        }
        ++p;
        if (*p == C('%')) {
            out.push_back(C('%'));
            ++p;
            continue;
        }

        Spec spec;
        // Flags may come in any order and repeat. A '0' counts as a flag only here, so "%08d" is
        // zero fill with width 8, while the 0 in "%10d" belongs to the width.
        for (;; ++p) {
            if (*p == C('-')) spec.left = true;
            else if (*p == C('+')) spec.plus = true;
            else if (*p == C(' ')) spec.blank = true;
            else if (*p == C('#')) spec.alt = true;
            else if (*p == C('0')) spec.zero = true;
            else break;
        }

        if (*p == C('*')) {
            int w = va_arg(args, int);
            // A negative '*' width means left alignment with its absolute value. INT32_MIN has no
            // positive counterpart, so it becomes INT32_MAX, which the limit below refuses.
            if (w < 0) {
                spec.left = true;
                w = w == INT32_MIN ? INT32_MAX : -w;
            }
            spec.width = w;
            ++p;
        } else if (!ReadField(p, spec.width)) {
            return false;
        }
        if (spec.width > kMaxField) {
            return false;
        }

        if (*p == C('.')) {
            ++p;
            if (*p == C('*')) {
                const int prec = va_arg(args, int);
                // A negative '*' precision counts as none given, as in C.
                spec.precision = prec < 0 ? -1 : prec;
                ++p;
            } else {
                // A '.' without digits means precision 0, which differs from the -1 for no
                // precision at all.
                spec.precision = 0;
                if (!ReadField(p, spec.precision)) {
                    return false;
                }
            }
            if (spec.precision > kMaxField) {
                return false;
            }
        }

        // Size prefixes of the dialect.
        if (*p == C('h')) {
            ++p;
            if (*p == C('h')) {
                ++p;
                spec.size = Spec::Char;
            } else {
                spec.size = Spec::Short;
            }
        } else if (*p == C('l')) {
            ++p;
            if (*p == C('l')) {
                ++p;
                spec.size = Spec::Long64;
            } else {
                spec.size = Spec::Long32;  // long is 32-bit in this dialect
            }
        } else if (*p == C('L')) {
            ++p;
            spec.size = Spec::Long64;
            spec.longDouble = true;
        } else if (*p == C('w')) {
            ++p;
            spec.size = Spec::Wide;
        } else if (*p == C('I')) {
            if (p[1] == C('6') && p[2] == C('4')) {
                p += 3;
                spec.size = Spec::Long64;
            } else if (p[1] == C('3') && p[2] == C('2')) {
                p += 3;
                spec.size = Spec::Long32;
            } else {
                ++p;
                spec.size = sizeof(void*) == 8 ? Spec::Long64 : Spec::Long32;
            }
        } else if (*p == C('z') || *p == C('t') || *p == C('j')) {
            ++p;
            spec.size = Spec::Long64;
        }

        const C conversion = *p;
        if (conversion == 0) {
            return false;  // a format that ends inside a conversion
        }
        ++p;
        switch (conversion) {
        case C('d'):
        case C('i'): {
            int64_t v;
            if (spec.size == Spec::Long64) {
                v = va_arg(args, long long);
            } else {
                // Variadic arguments narrower than int arrive promoted to int, so they are read as
                // int and cut back here: "%hd" with 65537 prints 1.
                const int raw = va_arg(args, int);
                v = spec.size == Spec::Short ? static_cast<short>(raw)
                    : spec.size == Spec::Char ? static_cast<signed char>(raw)
                                              : raw;
            }
            const bool negative = v < 0;
            // The negation is done unsigned because the magnitude of INT64_MIN, 2 to the power 63,
            // does not fit an int64_t.
            const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            EmitInteger(out, magnitude, negative, true, 10, false, spec);
            break;
        }
        case C('u'):
        case C('o'):
        case C('x'):
        case C('X'): {
            uint64_t v;
            if (spec.size == Spec::Long64) {
                v = va_arg(args, unsigned long long);
            } else {
                // Read at full size and then cut, as for signed values: "%hhx" with -1 prints ff,
                // not ffffffff.
                const unsigned raw = va_arg(args, unsigned);
                v = spec.size == Spec::Short ? static_cast<unsigned short>(raw)
                    : spec.size == Spec::Char ? static_cast<unsigned char>(raw)
                                              : raw;
            }
            const unsigned base = conversion == C('u') ? 10 : conversion == C('o') ? 8 : 16;
            EmitInteger(out, v, false, false, base, conversion == C('X'), spec);
            break;
        }
        case C('p'): {
            const auto v = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            Spec ps = spec;
            // The precision forces a fixed number of digits, two per byte of a pointer: on a
            // 64-bit build 0x1A2B prints as 0000000000001A2B, without a 0x. A width still pads
            // with blanks.
            ps.precision = static_cast<long>(sizeof(void*) * 2);
            ps.alt = false;
            ps.zero = false;
            EmitInteger(out, v, false, false, 16, true, ps);
            break;
        }
        case C('f'):
        case C('F'):
        case C('e'):
        case C('E'):
        case C('g'):
        case C('G'):
        case C('a'):
        case C('A'): {
            // A float argument is promoted to double by the call, so one read serves both.
            const double v = va_arg(args, double);
            if (!EmitFloating(out, v, static_cast<char>(conversion), spec)) {
                return false;
            }
            break;
        }
        case C('c'):
        case C('C'): {
            const bool narrow = IsNarrow<C>(conversion == C('c'), spec);
            const int raw = va_arg(args, int);
            Spec cs = spec;
            // A precision must not reach EmitString, where "%.0c" would drop the character.
            cs.precision = -1;
            if (narrow) {
                // The character travels as a terminated string, so a value of 0 has length 0 and
                // adds only the padding.
                const char ch[2] = {static_cast<char>(raw), 0};
                EmitString(out, ch, cs);
            } else {
                const char16_t ch[2] = {static_cast<char16_t>(raw), 0};
                EmitString(out, ch, cs);
            }
            break;
        }
        case C('s'):
        case C('S'): {
            const bool narrow = IsNarrow<C>(conversion == C('s'), spec);
            if (narrow) {
                EmitString(out, va_arg(args, const char*), spec);
            } else {
                EmitString(out, va_arg(args, const char16_t*), spec);
            }
            break;
        }
        case C('%'):
            out.push_back(C('%'));  // "%5%" and the like: flags on a percent sign do nothing
            break;
        default:
            // Unknown conversions and %n (which writes through an argument) are refused.
            return false;
        }
    }
    return true;
}

// out is left as it was when the format is refused.
template <class C>
bool FormatInto(std::basic_string<C>& out, const C* format, va_list args)
{
    if (format == nullptr) {
        return false;
    }
    std::basic_string<C> result;
    va_list copy;
    // FormatImpl consumes the copy, so the caller's list is still at its start afterwards, and
    // ending it stays the caller's task.
    va_copy(copy, args);
    const bool ok = FormatImpl(result, format, copy);
    va_end(copy);
    if (ok) {
        out.swap(result);
    }
    return ok;
}

}  // namespace

// In this overload %s takes char16_t text and %S takes UTF-8 text, which is converted.
bool WinFormatV(std::u16string& out, const char16_t* format, va_list args)
{
    return FormatInto(out, format, args);
}

// Here %s takes char text as it is, and %S takes char16_t text converted to UTF-8.
bool WinFormatV(std::string& out, const char* format, va_list args)
{
    return FormatInto(out, format, args);
}

bool WinFormat(std::u16string& out, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is held in a variable so that va_end runs for a refused format too.
    const bool ok = WinFormatV(out, format, args);
    va_end(args);
    return ok;
}

bool WinFormat(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = WinFormatV(out, format, args);
    va_end(args);
    return ok;
}

// The benchmark programs' rows gathered and laid out as a document; see BenchReport.hpp.
#include "tests/benchreport/BenchReport.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pm_bench::report {

namespace {

// ---- UTF-8 and the classes of characters the wrapping looks at

std::u32string decode(const std::string& text) {
    // Passing the bytes through validUtf8 first lets the loop below trust each lead byte: stray
    // continuation bytes, overlong forms and cut sequences have already become U+FFFD, so the
    // sequence length follows from the lead byte alone.
    const std::string valid = validUtf8(text);
    std::u32string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const unsigned char b = static_cast<unsigned char>(valid[i]);
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The lead byte gives its low bits and each later byte six more. For "×", the bytes C3 97,
        // the length is 2, c starts as 0x03, and (0x03 << 6) | 0x17 gives U+00D7.
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        for (std::size_t k = 1; k < length && i + k < valid.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

// The inverse of decode for one character, appended to out. It does not check for surrogates or
// values past U+10FFFF, so c has to be a valid code point, as those from decode are. U+2026 gives
// 0xE0 | 2, 0x80 | 0 and 0x80 | 0x26, the bytes E2 80 A6.
void encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encode(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) encode(c, out);
    return out;
}

// Python's str.isspace.
bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// True for an empty text too, which wrap relies on when a line ends in an empty piece. It uses the
// wide isSpace, so a chunk of no-break spaces alone is a word to chunks but blank to wrap.
bool isBlank(const std::u32string& text) {
    return std::all_of(text.begin(), text.end(), isSpace);
}

// The white space textwrap turns into spaces and splits words at: ASCII's alone.
bool isWrapSpace(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The Unicode classes of regular expressions' \w and \d, outside ASCII as the C library's
// UTF-8 locale classes letters and digits (absent that locale, no character outside ASCII is
// a letter).
locale_t utf8Locale() {
    // Made once, on the first call, and kept for the life of the process. newlocale returns 0 when
    // the locale cannot be had; isWord tests for that before using it.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool isWord(char32_t c) {
    if (c < 0x80) return c == '_' || isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const locale_t locale = utf8Locale();
    return locale != static_cast<locale_t>(0) && c <= 0x10FFFF && ::iswalnum_l(static_cast<wint_t>(c), locale);
}

// Broader than the name suggests: "_" counts as a letter, and so does a digit outside ASCII,
// because isDigit knows ASCII's digits alone.
bool isLetter(char32_t c) { return isWord(c) && !isDigit(c); }

// The test c < 0x80 must come before strchr, which converts its argument to char: U+0121 would
// otherwise be cut to 0x21 and match "!".
bool isWordPunct(char32_t c) { return isWord(c) || (c < 0x80 && std::strchr("!\"'&.,?", static_cast<int>(c))); }

// ---- textwrap

// Tabs expanded to the next multiple of 8 and every other ASCII white space made a space.
std::u32string munged(const std::u32string& text) {
    std::u32string out;
    std::size_t column = 0;
    for (char32_t c : text) {
        if (c == '\t') {
            // A tab always gives at least one space: after "ab" the column is 2 and 6 spaces
            // follow, while at column 8 a full 8 do.
            const std::size_t spaces = 8 - column % 8;
            out.append(spaces, U' ');
            column += spaces;
            continue;
        }
        // A line break restarts the tab columns although it becomes a plain space itself. Columns
        // count code points, not bytes.
        column = c == '\n' || c == '\r' ? 0 : column + 1;
        out.push_back(isWrapSpace(c) ? U' ' : c);
    }
    return out;
}

// The chunks textwrap's word separator splits a text into: runs of white space, dashes of two
// or more between words, and words, a word ending after a hyphen that has two letters, or a
// letter and a hyphen and a letter, before it and a letter (and another, maybe after one more
// hyphen) after it.
std::vector<std::u32string> chunks(const std::u32string& s) {
    const std::size_t n = s.size();
    // Past the end this gives 0, which is neither a letter nor a hyphen, so the look-ahead below
    // needs no bounds checks of its own.
    auto at = [&](std::size_t i) -> char32_t { return i < n ? s[i] : 0; };
    // dashes[i]: the number of hyphens in a row from i on.
    std::vector<std::size_t> dashes(n + 1, 0);
    // Filled from the end, so that each entry builds on the one after it; the extra entry at n
    // stays 0 and starts the count. For "a--b" the entries are 0, 2, 1, 0, 0.
    for (std::size_t i = n; i-- > 0;) dashes[i] = s[i] == '-' ? dashes[i + 1] + 1 : 0;
    // Two hyphens or more from i on, and a word character after them.
    auto emDashAt = [&](std::size_t i) { return dashes[i] >= 2 && i + dashes[i] < n && isWord(s[i + dashes[i]]); };

    std::vector<std::u32string> out;
    // Each turn takes at least one character, so the loop ends, and the chunks put together again
    // give s unchanged. wrap depends on that: it loses no text but the white space it drops
    // itself.
    for (std::size_t i = 0; i < n;) {
        std::size_t length = 0;
        if (isWrapSpace(s[i])) {
            while (i + length < n && isWrapSpace(s[i + length])) ++length;
        } else if (i > 0 && isWordPunct(s[i - 1]) && emDashAt(i)) {
            // The dashes become a chunk of their own: "well--known" gives "well", "--" and
            // "known". At the start of a text or after a space the condition fails, so "--build"
            // stays one word.
            length = dashes[i];
        } else {
            // j starts one past i, so a word has at least one character and s[j - 1] exists. The
            // loop has no condition because j == n ends it below, and that test comes before s[j]
            // is read.
            for (std::size_t j = i + 1;; ++j) {
                // The word is s[i, j); a hyphen at j may end it.
                if (at(j) == '-') {
                    const std::size_t p = j + 1;
                    // The look-back may reach into the chunk before this one, since it is bounded
                    // by the start of s and not by i. "well-known" splits into "well-" and
                    // "known". "e-mail" stays whole, having only one letter before its hyphen.
                    // "a-b-c-d" splits into "a-b-" and "c-d".
                    const bool before = (p >= 3 && isLetter(s[p - 3]) && isLetter(s[p - 2])) ||
                                        (p >= 4 && isLetter(s[p - 4]) && s[p - 3] == '-' && isLetter(s[p - 2]));
                    const bool after = p < n && isLetter(s[p]) &&
                                       (isLetter(at(p + 1)) || (at(p + 1) == '-' && isLetter(at(p + 2))));
                    if (before && after) {
                        length = p - i;
                        break;
                    }
                }
                if (j == n || isWrapSpace(s[j]) || (isWordPunct(s[j - 1]) && emDashAt(j))) {
                    length = j - i;
                    break;
                }
            }
        }
        out.push_back(s.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

// ---- Text

std::string validUtf8(const std::string& bytes) {
    // U+FFFD, the replacement character, in UTF-8.
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = byte(i);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Only the second byte has a range that depends on the lead byte. The narrower ranges
        // below shut out overlong forms (after E0 and F0), surrogates (after ED) and values past
        // U+10FFFF (after F4). Leads such as C0, C1 and F5 and above, and stray continuation
        // bytes, keep length 0.
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        }
        // Counts the bytes from i on that fit the sequence, the lead included; 0 when b cannot
        // start one. The loop stops at the first byte that does not fit or at the end of the text.
        std::size_t good = length == 0 ? 0 : 1;
        while (good > 0 && good < length && i + good < n) {
            const unsigned char c = byte(i + good);
            if (c < (good == 1 ? low : 0x80) || c > (good == 1 ? high : 0xBF)) break;
            ++good;
        }
        if (length > 0 && good == length) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += replacement;
            // The part that did fit is replaced as a whole, and the byte that broke it is looked
            // at afresh: E2 82 41 gives one U+FFFD and then "A". A byte that starts nothing has
            // good == 0, and the minimum of 1 keeps the loop moving.
            i += std::max<std::size_t>(good, 1);
        }
    }
    return out;
}

// Splits at the line ends Python's str.splitlines knows, taking "\r\n" as one. The ends are not
// kept, empty lines within the text are. It compares bytes, so U+0085, U+2028 and U+2029 are
// matched in their encoded form.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    const std::size_t n = text.size();
    std::size_t begin = 0;
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        std::size_t end = 0;  // the length of the line end at i
        if (b == '\r')
            end = i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
        else if (b == '\n' || b == '\v' || b == '\f' || (b >= 0x1C && b <= 0x1E))
            end = 1;
        else if (b == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0x85)
            end = 2;
        else if (b == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            end = 3;
        if (end == 0) {
            ++i;
            continue;
        }
        out.push_back(text.substr(begin, i - begin));
        i += end;
        begin = i;
    }
    // Only text after the last line end makes a further line: "a\n" gives one line and not a
    // second, empty one, and an empty text gives none.
    if (begin < n) out.push_back(text.substr(begin));
    return out;
}

namespace {

// Works on code points, so that white space of several bytes is removed whole. Since decode
// repairs the text, invalid bytes inside it come back as U+FFFD. A text of white space alone gives
// "".
template <class Space>
std::string stripped(const std::string& text, Space space) {
    const std::u32string s = decode(text);
    std::size_t begin = 0, end = s.size();
    while (begin < end && space(s[begin])) ++begin;
    while (end > begin && space(s[end - 1])) --end;
    return encode(s.substr(begin, end - begin));
}

}  // namespace

std::string strip(const std::string& text) { return stripped(text, isSpace); }

std::vector<std::string> wrap(const std::string& text, std::size_t width, const std::string& first,
                              const std::string& rest) {
    std::vector<std::u32string> pending = chunks(munged(decode(text)));
    // Reversed so that the next chunk is at the back, where taking it or putting a shortened word
    // in its place is cheap.
    std::reverse(pending.begin(), pending.end());
    const std::size_t firstLength = decode(first).size(), restLength = decode(rest).size();
    std::vector<std::string> out;
    while (!pending.empty()) {
        // Lengths are in code points, so a "…" counts as one. As out.empty() decides between first
        // and rest, the first prefix stays in force until a line has really been written.
        const std::size_t indent = out.empty() ? firstLength : restLength;
        const std::size_t room = width > indent ? width - indent : 0;
        // A line after the first does not begin with the space it was broken at; white space at
        // the start of the whole text is kept. This may empty pending, in which case the steps
        // below add nothing and the loop ends.
        if (!out.empty() && isBlank(pending.back())) pending.pop_back();
        std::vector<std::u32string> line;
        std::size_t used = 0;
        // Takes chunks while they fit. What stops it is either the end of the text, a chunk that
        // fits on a line of its own and so waits for the next one, or a chunk longer than any such
        // line, which is broken up below.
        while (!pending.empty() && used + pending.back().size() <= room) {
            used += pending.back().size();
            line.push_back(std::move(pending.back()));
            pending.pop_back();
        }
        if (!pending.empty() && pending.back().size() > room) {
            // A word longer than a line: as much as fits, up to its last hyphen there.
            std::u32string& word = pending.back();
            // With no room at all, one character a line is still taken, or the loop would never
            // end. Otherwise left can be 0 when the line is exactly full: an empty piece is then
            // pushed, the isBlank test below pops it again, and the word goes on in the next line.
            const std::size_t left = room < 1 ? 1 : room - used;
            std::size_t end = left;
            if (word.size() > left) {
                // Looks for the last hyphen among the characters that fit, and takes it only when
                // something other than a hyphen stands before it, so that leading dashes are not
                // cut off alone. With 6 characters left, "foo-12345678" is cut after "foo-" and
                // not after "foo-12".
                const std::size_t hyphen = left == 0 ? std::u32string::npos : word.rfind(U'-', left - 1);
                if (hyphen != std::u32string::npos && hyphen > 0 &&
                    word.find_first_not_of(U'-') < hyphen)
                    end = hyphen + 1;
            }
            line.push_back(word.substr(0, end));
            // word refers to the chunk still in pending, so the remainder is what the next turn
            // starts with. The piece has to be copied out before this.
            word.erase(0, end);
        }
        if (!line.empty() && isBlank(line.back())) line.pop_back();
        // A text that is empty or blank therefore gives no lines, not even one with the prefix
        // alone.
        if (!line.empty()) {
            std::string joined = out.empty() ? first : rest;
            for (const std::u32string& chunk : line) joined += encode(chunk);
            out.push_back(std::move(joined));
        }
    }
    return out;
}

std::optional<double> number(const std::string& field) {
    // The white space around a number is Unicode's but for the separators \x1c to \x1f.
    const std::string text = stripped(field, [](char32_t c) { return isSpace(c) && (c < 0x1C || c > 0x1F); });
    // Only characters checked below get in here, so strtod sees a plain decimal number. Forms it
    // would take by itself, such as "0x10", are refused because the scan stops at the "x".
    std::string plain;  // the number without its underscores
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    std::string word = text.substr(i);
    std::transform(word.begin(), word.end(), word.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (word == "inf" || word == "infinity") return plain == "-" ? -HUGE_VAL : HUGE_VAL;
    // NaN counts as no number. It compares false with everything, which would upset the minimum
    // and maximum that span takes.
    if (word == "nan") return std::nullopt;
    // Digits, with one "_" between two of them.
    auto digits = [&]() {
        const std::size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            plain += text[i++];
            // Steps over an underscore only when a digit follows: "1_000" becomes 1000, while in
            // "1__0" and "1_" the scan stops at the underscore and the check for the end of the
            // text refuses the field.
            if (i + 1 < text.size() && text[i] == '_' && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
        }
        return i > start;
    };
    bool whole = digits(), fraction = false;
    if (i < text.size() && text[i] == '.') {
        plain += text[i++];
        fraction = digits();
    }
    // One side of the point is enough: "5." and ".5" are numbers, "." and a lone sign are not.
    if (!whole && !fraction) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        if (!digits()) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return std::strtod(plain.c_str(), nullptr);
}

// ---- Rows

bool readRows(Program& program, const std::string& out) {
    // Set by a row or a skip, not by a method line. record uses it to tell a program that reported
    // something from one that printed nothing usable.
    bool found = false;
    for (const std::string& line : lines(out)) {
        std::vector<std::string> fields;
        // Empty fields are kept, so the positions below hold, and even an empty line gives one
        // field, which makes fields[0] valid.
        for (std::size_t begin = 0;;) {
            const std::size_t tab = line.find('\t', begin);
            fields.push_back(line.substr(begin, tab == std::string::npos ? std::string::npos : tab - begin));
            if (tab == std::string::npos) break;
            begin = tab + 1;
        }
        const std::string& kind = fields[0];
        if (kind == "@method" && fields.size() >= 2) {
            // Each invocation prints its methods again, so one already known is not added twice.
            if (std::find(program.methods.begin(), program.methods.end(), fields[1]) == program.methods.end())
                program.methods.push_back(fields[1]);
        } else if (kind == "@row" && fields.size() >= 7) {
            found = true;
            const std::string& work = fields[1];
            auto place = program.rowAt.find(work);
            // Unit, comparison and goal come from the first row seen for a work; later rows of the
            // same work add only their figure and ratio.
            if (place == program.rowAt.end()) {
                Row row;
                row.unit = fields[3];
                row.against = fields[5];
                row.goal = number(fields[6]);
                // The index is taken before the row is appended, so it is the new row's own. rowAt
                // holds indexes into rows because they stay right when the vector grows, and rows
                // keeps the order of first appearance.
                place = program.rowAt.emplace(work, program.rows.size()).first;
                program.rows.emplace_back(work, std::move(row));
            }
            Row& row = program.rows[place->second].second;
            // A field that is no number, such as "-", adds nothing, so figures and ratios can
            // differ in length. The row itself still exists and is shown with a dash in that
            // place.
            if (const std::optional<double> figure = number(fields[2])) row.figures.push_back(*figure);
            if (const std::optional<double> ratio = number(fields[4])) row.ratios.push_back(*ratio);
        } else if (kind == "@skip" && fields.size() >= 3) {
            found = true;
            const bool known = std::any_of(program.skips.begin(), program.skips.end(),
                                           [&](const auto& skip) { return skip.first == fields[1]; });
            if (!known) program.skips.emplace_back(fields[1], fields[2]);
        }
    }
    return found;
}

void record(Program& program, const Invocation& run) {
    // Nothing ran, so neither a time nor any output is taken from this invocation.
    if (!run.notStarted.empty()) {
        program.failures.push_back("could not be started: " + run.notStarted);
        return;
    }
    program.seconds.push_back(run.seconds);
    const std::string out = validUtf8(run.out);
    // The rows are read before the ending is looked at, so those printed before a crash or an
    // error exit are kept beside the failure noted below.
    const bool found = readRows(program, out);
    if (run.signal != 0 || run.status != 0) {
        // What it said last on its standard error, else on its standard output.
        auto lastLine = [](const std::string& text) {
            std::string last;
            for (const std::string& line : lines(text)) {
                std::string text = strip(line);
                if (!text.empty()) last = std::move(text);
            }
            return last;
        };
        std::string last = lastLine(validUtf8(run.err));
        if (last.empty()) last = lastLine(out);
        std::string failure;
        // The signal is looked at before the status, so a program that was killed is described by
        // its signal. The text ends up like "exit status 1: " and the last line that is not blank.
        if (run.signal != 0) {
            const char* name = ::strsignal(run.signal);
            failure = "ended by signal " + std::to_string(run.signal) + (name ? std::string(" (") + name + ")" : "");
        } else {
            failure = "exit status " + std::to_string(run.status);
        }
        program.failures.push_back(failure + (last.empty() ? "" : ": " + last));
    } else if (!found) {
        program.failures.push_back("printed no row");
    }
}

// ---- The document

namespace {

std::string format(const char* form, double x) {
    char text[64];
    std::snprintf(text, sizeof text, form, x);
    return text;
}

// The range of the values as the form prints them, one value when both ends print alike.
std::string span(const std::vector<double>& values, const char* form, const std::string& suffix = "") {
    // The first of equal ends, as -0 and 0 are.
    const double low = *std::min_element(values.begin(), values.end());
    const double high = *std::max_element(values.begin(), values.end());
    // The printed forms are compared, not the numbers: 1.234 and 1.2341 under "%.3g" both read
    // 1.23 and give one value. values must not be empty, as the ends are dereferenced; figureText
    // and ratioText check that first.
    const std::string lo = format(form, low) + suffix, hi = format(form, high) + suffix;
    return lo == hi ? lo : lo + " … " + hi;
}

std::string figureText(const Row& row) {
    if (row.figures.empty()) return "—";
    // A unit of "-" stands for none. The unit follows the range once, as in "1.2 … 1.25 ms",
    // unlike the "×" of ratioText, which is on both ends.
    return span(row.figures, "%.3g") + (!row.unit.empty() && row.unit != "-" ? " " + row.unit : "");
}

std::string ratioText(const Row& row) { return row.ratios.empty() ? "—" : span(row.ratios, "%.2f", "×"); }

std::string goalText(const Row& row) {
    if (!row.goal) return "—";
    const double goal = *row.goal;
    // Counted on the ratios as measured, not as printed: against a goal of 1, a ratio of 1.004 is
    // shown as 1.00× and still counts as not met. A ratio equal to the goal meets it.
    const std::size_t met = static_cast<std::size_t>(
        std::count_if(row.ratios.begin(), row.ratios.end(), [&](double r) { return r <= goal; }));
    const std::string most = "at most " + format("%g", goal) + "×: ";
    if (row.ratios.empty()) return most + "not measured";
    if (row.ratios.size() == 1) return most + (met ? "met" : "**not met**");
    // With a goal of 1.1 and the ratios 1, 1.2 and 1.05 this says "met in 2 of 3", in bold because
    // not all of them met it.
    const std::string verdict = "met in " + std::to_string(met) + " of " + std::to_string(row.ratios.size());
    return most + (met == row.ratios.size() ? verdict : "**" + verdict + "**");
}

// A table cell: "—" for nothing, and no "|" that would end the cell.
std::string cell(const std::string& text) {
    if (text.empty() || text == "-") return "—";
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string joined(const std::vector<std::string>& words, const std::string& between) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? between : "") + words[i];
    return out;
}

std::string dayAndTime(std::time_t when, const char* form) {
    std::tm parts{};
    ::gmtime_r(&when, &parts);
    char text[64];
    // strftime returns 0 when the result does not fit, and the buffer's content is then
    // unspecified, so "" is returned instead. The time is UTC whatever the machine's time zone.
    return std::strftime(text, sizeof text, form, &parts) ? text : "";
}

}  // namespace

std::vector<std::string> goalRows(const std::vector<Program>& programs) {
    std::vector<std::string> out = {"| Benchmark | Work | Ratio | Against | Goal |", "|---|---|---|---|---|"};
    for (const Program& p : programs)
        for (const auto& [work, row] : p.rows)
            if (row.goal)
                out.push_back("| `" + p.name + "` | " + cell(work) + " | " + ratioText(row) + " | " + cell(row.against) +
                              " | " + goalText(row) + " |");
    // The two header lines are always there, so more than two means that some row has a goal.
    // Otherwise the result is empty, which lets document leave out the whole section.
    return out.size() > 2 ? out : std::vector<std::string>();
}

std::string document(const std::vector<Program>& programs, const Setting& s) {
    // The document is gathered as lines and joined at the end. Each block adds an empty line after
    // itself, which Markdown needs to keep paragraphs, lists and tables apart.
    std::vector<std::string> out = {"# Benchmark rows", ""};
    for (std::string& line :
         wrap("Written by `bench_report` from the benchmarks' own output; `make bench` runs it again and "
              "rewrites this file. What the figures showed in profiles, and the rows measured by hand before "
              "this file was written by a program: `doc/benchmark-notes.md`.",
              100))
        out.push_back(std::move(line));
    out.push_back("");
    out.push_back("- Command: `" + s.command + "`");
    out.push_back("- Machine: " + s.model + ", " + std::to_string(s.cores) + " cores" +
                  (s.memory.empty() ? "" : ", " + s.memory) + "; " + s.system + " " + s.release);
    out.push_back("- Date: " + dayAndTime(s.started, "%Y-%m-%d %H:%M") + " UTC, " + format("%.0f", s.seconds / 60) +
                  " minutes; load average " + s.loadStart + " at the start, " + s.loadEnd + " at the end");
    out.push_back("- Build: `" + s.build + "` (" + s.buildType + "), revision " + s.revision +
                  "; glibc's allocator in its default settings, as the programs run");
    out.push_back("- Each program pinned to core " + std::to_string(s.core) + ", the programs one after another, " +
                  std::to_string(s.invocations) + " invocation" + (s.invocations == 1 ? "" : "s") + " of each" +
                  (s.invocations > 1 ? "; a figure or ratio is the range over them" : ""));
    out.push_back("");
    const std::vector<std::string> headline = goalRows(programs);
    if (!headline.empty()) {
        out.push_back("## Rows with a goal");
        out.push_back("");
        out.insert(out.end(), headline.begin(), headline.end());
        out.push_back("");
    }
    // A build folder given as "build" or "build/" leads to "build/bin/" either way.
    const std::string bin = s.build + (!s.build.empty() && s.build.back() == '/' ? "" : "/") + "bin/";
    for (const Program& p : programs) {
        out.push_back("## `" + p.name + "`");
        out.push_back("");
        std::vector<std::string> command = {bin + p.name};
        command.insert(command.end(), p.args.begin(), p.args.end());
        // Four spaces make this a code block in Markdown. The arguments are joined without
        // quoting, so one that contains a space reads as two.
        out.push_back("    " + joined(command, " "));
        out.push_back("");
        if (!p.seconds.empty()) {
            std::vector<std::string> each;
            for (double x : p.seconds) each.push_back(format("%.0f", x));
            out.push_back(joined(each, " / ") + " s per invocation.");
            out.push_back("");
        }
        // Failures come before notes, each as its own paragraph. They do not replace the table
        // below, which still shows whatever the program's invocations did measure.
        std::vector<std::string> unmeasured = p.failures;
        unmeasured.insert(unmeasured.end(), p.notes.begin(), p.notes.end());
        for (const std::string& why : unmeasured) {
            for (std::string& line : wrap("Not measured in full on this machine: " + why + ".", 100))
                out.push_back(std::move(line));
            out.push_back("");
        }
        for (const std::string& method : p.methods)
            for (std::string& line : wrap(method, 100, "- ", "  ")) out.push_back(std::move(line));
        if (!p.methods.empty()) out.push_back("");
        // Skipped works share the table with the measured ones, so their lines must fill the same
        // five columns.
        if (!p.rows.empty() || !p.skips.empty()) {
            out.push_back("| Work | Figure | Ratio | Against | Goal |");
            out.push_back("|---|---|---|---|---|");
            for (const auto& [work, row] : p.rows)
                out.push_back("| " + cell(work) + " | " + cell(figureText(row)) + " | " + ratioText(row) + " | " +
                              cell(row.against) + " | " + goalText(row) + " |");
            for (const auto& [work, why] : p.skips)
                out.push_back("| " + cell(work) + " | not measured on this machine: " + cell(why) + " | — | — | — |");
            out.push_back("");
        }
    }
    return joined(out, "\n") + "\n";
}

// Both markers are searched for literally in the README. A change to either text makes
// withGoalRows find no place in a README that still carries the old one.
const char* const kReadmeBegin = "<!-- rows with a goal: written by bench_report (make bench) -->";
const char* const kReadmeEnd = "<!-- end of the rows written by bench_report -->";

std::optional<std::string> withGoalRows(const std::string& readme, const std::vector<std::string>& rows,
                                        std::time_t started) {
    const std::size_t begin = readme.find(kReadmeBegin), end = readme.find(kReadmeEnd);
    // Without both markers, in this order, there is no telling what may be replaced, so nothing is
    // changed and the caller gets no text.
    if (begin == std::string::npos || end == std::string::npos || end < begin) return std::nullopt;
    std::vector<std::string> block = {kReadmeBegin, "",
                                      "From `doc/benchmarks.md` of " + dayAndTime(started, "%Y-%m-%d") + ":", ""};
    block.insert(block.end(), rows.begin(), rows.end());
    // The empty last element makes the joined block end in a line break. Without it the end marker
    // would stand on the same line as the last table row.
    block.push_back("");
    // The begin marker is written anew as part of the block, while the end marker comes with the
    // README's remaining text. Both are thus there exactly as before, and the next run can replace
    // the block again.
    return readme.substr(0, begin) + joined(block, "\n") + readme.substr(end);
}

// ---- The command line

const char* const kUsage =
    "usage: bench_report [--build DIR] [--out FILE] [--readme FILE] [--core N] [--invocations K]\n"
    "                    [--only NAME,NAME...] [--list]\n"
    "Runs every benchmark program DIR/bin/*_bench of a build (default: its own) pinned to one core,\n"
    "the programs one after another, K times in turn (default 3, at most 20), and writes their rows\n"
    "into FILE (default: doc/benchmarks.md of the source tree) and the rows with a goal into the\n"
    "README (default: the source tree's README.md; --readme '' for none).\n"
    "  --build DIR          the build folder\n"
    "  --out FILE           the document written\n"
    "  --readme FILE        the README whose rows with a goal are rewritten\n"
    "  --core N             the core each program is pinned to (default: the last this process may use)\n"
    "  --invocations K      invocations of each program\n"
    "  --only NAME,...      those programs alone; the README is left as it is\n"
    "  --list               list the programs and their arguments, run none\n"
    "Exit status: 0 when the document is written (a benchmark that fails is written down as such);\n"
    "1 when the document or the README cannot be written; 2 for a command line it cannot use.\n";

namespace {

// A count of digits alone from low to high.
std::optional<int> count(const std::string& text, int low, int high) {
    // Refusing more than 6 digits keeps atoi from overflowing, and signs, spaces and the empty
    // text are refused as well: "007" is 7, "+3" is nothing.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int value = std::atoi(text.c_str());
    if (value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

// Returns "" when every argument was understood, otherwise the message for the first that was not.
// options may by then hold the values of the arguments before it. When an option is repeated, the
// last one counts.
std::string parseOptions(const std::vector<std::string>& args, Options& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool hasValue = false;
        // The first "=" divides name from value, so "--out=a=b" sets the file "a=b". Only names
        // beginning with "--" are divided.
        const std::size_t equals = name.find('=');
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            hasValue = true;
        }
        if (name == "--help" || name == "-h" || name == "--list") {
            if (hasValue) return name + " takes no value";
            (name == "--list" ? options.list : options.help) = true;
            continue;
        }
        if (name != "--build" && name != "--out" && name != "--readme" && name != "--core" &&
            name != "--invocations" && name != "--only") {
            if (name.rfind("-", 0) == 0) return "unknown option " + name + " (bench_report --help lists the options)";
            return "unexpected argument '" + name + "' (bench_report --help lists the options)";
        }
        if (!hasValue) {
            // An argument beginning with "--" is taken for the next option and not for a value;
            // such a value can still be given as "--out=--x". A single dash passes, so "--core -1"
            // gets as far as count and is refused there.
            if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) return name + " needs a value";
            value = args[++i];
        }
        if (name == "--build" || name == "--out") {
            if (value.empty()) return name + " needs a folder or file, not ''";
            (name == "--build" ? options.build : options.out) = value;
        } else if (name == "--readme") {
            options.readme = value;
        } else if (name == "--core") {
            const std::optional<int> core = count(value, 0, 99999);
            if (!core) return "--core " + value + ": a core's number is expected";
            options.core = *core;
        } else if (name == "--invocations") {
            const std::optional<int> k = count(value, 1, 20);
            if (!k) return "--invocations " + value + ": a count from 1 to 20 is expected";
            options.invocations = *k;
        } else {
            options.only.clear();
            // The condition is <= so that begin may stand at the end of the value; after the last
            // name, begin is size + 1 and the loop ends. Empty names are dropped: "a,,b" gives a
            // and b.
            for (std::size_t begin = 0; begin <= value.size();) {
                std::size_t comma = value.find(',', begin);
                if (comma == std::string::npos) comma = value.size();
                if (comma > begin) options.only.push_back(value.substr(begin, comma - begin));
                begin = comma + 1;
            }
        }
    }
    return "";
}

}  // namespace pm_bench::report

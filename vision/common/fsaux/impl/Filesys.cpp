/*
 * Converts path bytes to QStrings and back, and builds on that pair the existence tests, directory
 * creation and path splitting. path_from_bytes reads with utf8_sequence and escapes what it
 * refuses, and path_bytes undoes both, so the two must change together. Paths bound for stat or
 * create_directories pass through path_bytes, while the char overloads go through path_from_bytes
 * into the QString versions.
 */
#include "common/fsaux/Filesys.hpp"

#include "common/Check.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>

namespace filesys {

namespace {

// The lone low surrogates that stand for the bytes 0x80 ... 0xFF of a path.
const char16_t kEscapeBase = 0xDC00;
// The range starts at 0xDC80, not at the base, because a byte below 0x80 is a sequence by itself
// and is never escaped.
const char16_t kFirstEscape = 0xDC80;
const char16_t kLastEscape = 0xDCFF;

// The length of the well-formed UTF-8 sequence at bytes[at] (1 ... 4) and its code point, or 0
// when the byte there starts none: no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t utf8_sequence(const std::string& bytes, std::size_t at, char32_t& code) {
    // Plain char may be signed; without the cast a byte such as 0xE9 could be negative and pass as
    // ASCII.
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length;
    char32_t least;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F, length = 2, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F, length = 3, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07, length = 4, least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // C0 AF gives 0x2F, below the least 0x80 for two bytes, and is refused. ED B2 80 gives 0xDC80;
    // if it were accepted, path_bytes would write it back as the single byte 0x80.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which path_bytes ensures. 0x20AC takes
// the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Follows symbolic links, so a link to a directory counts as one. st is filled only when this
// returns true.
bool stat_path(const QString& path, struct stat& st) {
    return ::stat(path_bytes(path).c_str(), &st) == 0;
}

}  // namespace

QString path_from_bytes(const std::string& bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(bytes, at, code);
        // Only one byte is consumed, so the next is tried afresh: E2 82 'x' becomes U+DCE2,
        // U+DC82, 'x'.
        if (length == 0) {
            out += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        if (code < 0x10000) {
            out += QChar(static_cast<char16_t>(code));
        } else {
            out += QChar(QChar::highSurrogate(code));
            out += QChar(QChar::lowSurrogate(code));
        }
        at += length;
    }
    return out;
}

std::string path_bytes(const QString& path) {
    std::string out;
    out.reserve(static_cast<std::size_t>(path.size()));
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = path[i].unicode();
        // The pair test must come before the escape test: U+10080 is D800 DC80, whose low half
        // lies in the escape range.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && path[i + 1].isLowSurrogate()) {
            append_utf8(out, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (unit >= kFirstEscape && unit <= kLastEscape) {
            out += static_cast<char>(unit - kEscapeBase);
        } else {
            append_utf8(out, QChar::isSurrogate(unit) ? 0xFFFD : unit);
        }
    }
    return out;
}

bool check_dir(const QString& qsDir) {
    // The condition's text travels in the CheckFailure, so renaming the parameter changes what
    // callers see.
    VISION_CHECK(!qsDir.isEmpty());
    struct stat st;
    return stat_path(qsDir, st) && S_ISDIR(st.st_mode);
}

bool check_file(const QString& qsFile) {
    if (qsFile.isEmpty()) return false;
    struct stat st;
    return stat_path(qsFile, st) && S_ISREG(st.st_mode);
}

bool create_dir(const QString& qsDir) {
    QString qsAbs = qsDir;
    make_absolute(qsAbs);
    if (check_dir(qsAbs)) return true;
    std::error_code error;
    // The error_code overload reports a failure without throwing filesystem_error. The check_dir
    // below decides the result, so a directory that another process made meanwhile also counts.
    std::filesystem::create_directories(std::filesystem::path(path_bytes(qsAbs)), error);
    return check_dir(qsAbs);
}

bool check_dir(const char* dir) { return check_dir(path_from_bytes(dir)); }

bool check_file(const char* file) { return check_file(path_from_bytes(file)); }

bool create_dir(const char* dir) { return create_dir(path_from_bytes(dir)); }

void make_absolute(QString& qsPath) {
    if (qsPath.isEmpty() || qsPath.startsWith('/')) return;
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    // When the working directory cannot be read, the path stays relative.
    if (error) return;
    // As Qt makes a path absolute: cleaned, keeping a trailing "/".
    const bool folder = qsPath.endsWith('/');
    // In /w, "a/../b" becomes "/w/b". cleanPath drops a trailing "/", which is why it was noted
    // before.
    qsPath = QDir::cleanPath(path_from_bytes(cwd.native()) + "/" + qsPath);
    if (folder && !qsPath.endsWith('/')) qsPath += '/';
}

void split_filename(const QString& qsPath, QString& qsDir, QString& qsName) {
    const QFileInfo info(qsPath);
    qsDir = info.path();
    qsName = info.fileName();
}

// The name is cut at its first dot, so ".bashrc" has an empty base and the extension "bashrc".
void split_filename_ext(const QString& qsPath, QString& qsDir, QString& qsBase, QString& qsExt) {
    const QFileInfo info(qsPath);
    qsDir = info.path();
    qsBase = info.baseName();
    qsExt = info.completeSuffix();
}

QString add_suffix(const QString& qsPath, const QString& qsSuffix) {
    QString qsDir, qsBase, qsExt;
    split_filename_ext(qsPath, qsDir, qsBase, qsExt);
    return qsDir + "/" + qsBase + qsSuffix + "." + qsExt;
}

}  // namespace filesys

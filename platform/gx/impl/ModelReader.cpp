// The reader of model files: STL (binary, or ASCII "solid ... endsolid") and Wavefront OBJ
// ("v" vertices and "f" faces; polygons become fans of triangles). The file is read whole; what
// is kept grows with what the file holds, never beyond a small multiple of its size. A file
// that is not well formed is refused with the reason and, for text files, the line.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "GxInternal.hpp"

namespace gx {
namespace detail {

using gxosg::ModelMesh;

namespace {

// Thrown by fail() from any depth of the parsers and caught in readModelFile(), which hands the
// reason to its caller. It does not derive from std::exception, so a handler for that type would
// miss it.
struct Failure {
    std::string reason;
};

[[noreturn]] void fail(const std::string& reason) { throw Failure{reason}; }
[[noreturn]] void failAt(std::size_t line, const std::string& reason) {
    fail("line " + std::to_string(line) + ": " + reason);
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char above 127 may be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A short, printable form of a token for messages.
std::string shown(const std::string& token) {
    // Limits what a broken or binary file can put into a message: unprintable bytes become '?',
    // and a token of 41 or more characters is cut to 40 and marked with "...".
    std::string s;
    for (char c : token.substr(0, 40)) s += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return token.size() > 40 ? s + "..." : s;
}

// True only if the whole token is one finite number. Comparing end with the token's full size
// refuses trailing text ("1.5x") and embedded zero bytes, where strtod stops early; isfinite
// refuses the "inf" and "nan" that strtod accepts. The value may have been written even when the
// result is false.
bool parseReal(const std::string& token, double& value) {
    if (token.empty() || token.size() > 64) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    value = std::strtod(token.c_str(), &end);
    return end == token.c_str() + token.size() && errno != ERANGE && std::isfinite(value);
}

// ---- STL

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Whitespace-separated words with their line numbers.
class Words {
public:
    // Keeps a reference, not a copy: the text must outlive this object.
    explicit Words(const std::string& text) : fText(text) {}
    bool next(std::string& word) {
        while (fPos < fText.size() && isSpace(fText[fPos])) {
            // Newlines are counted when passed over, before the word is read, so after next()
            // line() is the line of the word just returned.
            if (fText[fPos] == '\n') ++fLine;
            ++fPos;
        }
        if (fPos >= fText.size()) return false;
        std::size_t start = fPos;
        while (fPos < fText.size() && !isSpace(fText[fPos])) ++fPos;
        word.assign(fText, start, fPos - start);
        return true;
    }
    // Stops on the newline instead of behind it, so that the following next() still counts that
    // line.
    void skipLine() {
        while (fPos < fText.size() && fText[fPos] != '\n') ++fPos;
    }
    std::size_t line() const { return fLine; }

private:
    const std::string& fText;
    std::size_t fPos = 0;
    std::size_t fLine = 1;
};

// Matches without regard to the case of the file's word. The keyword itself must be given in lower
// case, since it is compared as it stands.
void expectWord(Words& words, const char* keyword) {
    std::string w;
    if (!words.next(w)) failAt(words.line(), std::string("the file ends where '") + keyword + "' was expected");
    if (lower(w) != keyword) failAt(words.line(), "'" + shown(w) + "' where '" + keyword + "' was expected");
}

gui_objects::Point3d readPoint(Words& words) {
    double v[3];
    for (double& x : v) {
        std::string w;
        if (!words.next(w)) failAt(words.line(), "the file ends inside a coordinate triple");
        if (!parseReal(w, x)) failAt(words.line(), "'" + shown(w) + "' is no finite number");
    }
    return {v[0], v[1], v[2]};
}

// Takes exactly three points and gives the triangle three vertices of its own; corners shared with
// neighbours are not merged. With 6 vertices present the new triangle is {6, 7, 8}.
void addTriangle(ModelMesh& mesh, const gui_objects::Point3d* p) {
    const auto first = static_cast<uint32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), p, p + 3);
    mesh.triangles.push_back({first, first + 1, first + 2});
}

void readAsciiStl(const std::string& text, ModelMesh& mesh) {
    Words words(text);
    std::string w;
    expectWord(words, "solid");
    // A name may hold any words, even "facet" or "endsolid", so the rest of the line must be
    // passed over before keywords are looked for.
    words.skipLine();  // the solid's name
    for (;;) {
        if (!words.next(w)) failAt(words.line(), "the file ends before 'endsolid'");
        std::string key = lower(w);
        if (key == "endsolid") {
            words.skipLine();
            // The one successful way out: the text ends after an "endsolid" line. If another
            // "solid" follows, its facets go into the same mesh.
            if (!words.next(w)) return;
            if (lower(w) != "solid") failAt(words.line(), "'" + shown(w) + "' after 'endsolid'");
            words.skipLine();
            continue;
        }
        if (key != "facet") failAt(words.line(), "'" + shown(w) + "' where 'facet' or 'endsolid' was expected");
        expectWord(words, "normal");
        // The three numbers must still be finite, or the file is refused.
        readPoint(words);  // the stored normal is not used: the vertices' order gives it
        expectWord(words, "outer");
        expectWord(words, "loop");
        gui_objects::Point3d p[3];
        for (gui_objects::Point3d& v : p) {
            expectWord(words, "vertex");
            v = readPoint(words);
        }
        expectWord(words, "endloop");
        expectWord(words, "endfacet");
        // Checked before adding, so that the three new indices fit into 32 bits and the conversion
        // in addTriangle() loses nothing.
        if (mesh.vertices.size() > UINT32_MAX - 3) fail("the file holds too many vertices");
        addTriangle(mesh, p);
    }
}

// Does no bounds checks of its own: readStl() must have established that bytes holds exactly 84 +
// 50 * count bytes. That check also keeps the reservations below in proportion to the file.
void readBinaryStl(const std::string& bytes, uint32_t count, ModelMesh& mesh) {
    mesh.vertices.reserve(3 * static_cast<std::size_t>(count));
    mesh.triangles.reserve(count);
    for (uint32_t t = 0; t < count; ++t) {
        // Records follow the 84 bytes of header and count, so triangle 0 starts at byte 84 and
        // triangle 1 at byte 134. Each is 12 bytes of normal, 36 of corners and 2 more that are
        // not read.
        const char* record = bytes.data() + 84 + 50 * static_cast<std::size_t>(t);
        float v[9];
        // Copied instead of read through a float pointer, because a record need not be aligned for
        // float.
        std::memcpy(v, record + 12, sizeof v);  // after the normal; the files are little-endian
        gui_objects::Point3d p[3];
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(v[3 * k + c])) fail("triangle " + std::to_string(t + 1) + " has a coordinate that is no finite number");
            p[k] = {v[3 * k], v[3 * k + 1], v[3 * k + 2]};
        }
        addTriangle(mesh, p);
    }
}

// A prefix test only, used to choose the parser: "solidX" passes here and is then refused by
// expectWord(), which compares the whole word.
bool startsWithSolid(const std::string& bytes) {
    std::size_t k = 0;
    while (k < bytes.size() && isSpace(bytes[k])) ++k;
    return bytes.size() - k >= 5 && lower(bytes.substr(k, 5)) == "solid";
}

void readStl(const std::string& bytes, ModelMesh& mesh) {
    // A binary file is an 80-byte header, a count and 50 bytes per triangle, to the byte; its
    // header may begin with "solid" too.
    if (bytes.size() >= 84) {
        uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        // The exact size decides, and it is tested before the word "solid". Two triangles need 84
        // + 2 * 50 = 184 bytes; with 185 bytes the file is not taken as binary, whatever its count
        // says.
        if ((bytes.size() - 84) % 50 == 0 && (bytes.size() - 84) / 50 == count) return readBinaryStl(bytes, count, mesh);
        if (!startsWithSolid(bytes))
            fail("a binary STL file of " + std::to_string(bytes.size()) + " bytes cannot hold the " + std::to_string(count) +
                 " triangles it announces (it needs " + std::to_string(84 + 50 * static_cast<uint64_t>(count)) + ")");
    }
    if (!startsWithSolid(bytes)) fail("the file is neither an ASCII STL file (\"solid ...\") nor a binary one");
    readAsciiStl(bytes, mesh);
}

// ---- OBJ

// The vertex number of a face entry "i", "i/t", "i//n" or "i/t/n" among count vertices.
uint32_t objIndex(const std::string& entry, std::size_t count, std::size_t line) {
    // Just the part before the first slash counts: "3/7/2" gives "3". Texture and normal numbers
    // are dropped unchecked, and an entry such as "/5" leaves an empty number, which is refused.
    std::string number = entry.substr(0, entry.find('/'));
    char* end = nullptr;
    errno = 0;
    long long i = number.empty() ? 0 : std::strtoll(number.c_str(), &end, 10);
    if (number.empty() || end != number.c_str() + number.size() || errno == ERANGE || i == 0)
        failAt(line, "'" + shown(entry) + "' is no vertex number");
    const long long n = static_cast<long long>(count);
    // Turns the file's numbering into an index from 0. Among 8 vertices, 3 becomes 2, -1 becomes 7
    // and -8 becomes 0, while 9 and -9 fall outside the range and are refused below.
    const long long k = i > 0 ? i - 1 : n + i;  // negative numbers count back from the last vertex
    if (k < 0 || k >= n)
        failAt(line, "vertex " + std::to_string(i) + " is not defined (" + std::to_string(count) + " vertices so far)");
    // The conversion loses nothing, because k is below count and readObj() keeps the number of
    // vertices within 32 bits.
    return static_cast<uint32_t>(k);
}

// Separates statements that are skipped, such as "vn" or "usemtl", from content that is not OBJ at
// all: a first word with a digit or punctuation gets the file refused.
bool isWord(const std::string& keyword) {
    return std::all_of(keyword.begin(), keyword.end(),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; });
}

void readObj(const std::string& text, ModelMesh& mesh) {
    std::size_t line = 0, pos = 0;
    std::vector<std::string> tokens;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line need not end in a newline.
        if (end == std::string::npos) end = text.size();
        ++line;
        tokens.clear();
        for (std::size_t k = pos; k < end;) {
            while (k < end && isSpace(text[k])) ++k;
            // A '#' starts a comment even in the middle of a word, so "v 1 2 3#end" still yields
            // three coordinates. A carriage return counts as space, so CRLF files need no special
            // care.
            if (k >= end || text[k] == '#') break;
            std::size_t start = k;
            while (k < end && !isSpace(text[k]) && text[k] != '#') ++k;
            tokens.emplace_back(text, start, k - start);
        }
        pos = end + 1;
        if (tokens.empty()) continue;
        const std::string& key = tokens[0];
        if (key == "v") {
            // Up to seven values are accepted after "v". The first three are parsed and kept; the
            // others are not looked at.
            if (tokens.size() < 4 || tokens.size() > 8) failAt(line, "a vertex needs three coordinates");
            double v[3];
            for (int c = 0; c < 3; ++c)
                if (!parseReal(tokens[c + 1], v[c])) failAt(line, "'" + shown(tokens[c + 1]) + "' is no finite number");
            if (mesh.vertices.size() >= UINT32_MAX) failAt(line, "too many vertices");
            mesh.vertices.push_back({v[0], v[1], v[2]});
        } else if (key == "f") {
            if (tokens.size() < 4) failAt(line, "a face needs at least three vertices");
            // Indices are resolved against the vertices read so far, so a face may not name a
            // vertex defined further down, and negative numbers count from this point in the file.
            const uint32_t first = objIndex(tokens[1], mesh.vertices.size(), line);
            uint32_t previous = objIndex(tokens[2], mesh.vertices.size(), line);
            // Each further entry closes one triangle with the first vertex and the previous one:
            // "f 1 2 3 4" gives {0, 1, 2} and {0, 2, 3}. The winding of the polygon is kept.
            for (std::size_t k = 3; k < tokens.size(); ++k) {
                const uint32_t current = objIndex(tokens[k], mesh.vertices.size(), line);
                mesh.triangles.push_back({first, previous, current});
                previous = current;
            }
        } else if (!isWord(key)) {
            failAt(line, "'" + shown(key) + "' is no statement of an OBJ file");
        }
        // Other statements (normals, texture coordinates, groups, materials, ...) are not drawn.
    }
}

std::string extensionOf(const std::string& path) {
    // Includes the dot, and is lowered so that "PART.STL" is accepted as ".stl".
    std::string ext = std::filesystem::path(path).extension().string();
    return lower(ext);
}

}  // namespace

// On failure returns false with the reason set and the mesh empty; on success the reason is left
// untouched. Only Failure is caught, so other exceptions, such as running out of memory, reach the
// caller.
bool readModelFile(const std::string& path, ModelMesh& mesh, std::string& reason) {
    mesh = ModelMesh();
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        reason = "there is no such file";
        return false;
    }
    const std::string ext = extensionOf(path);
    if (ext != ".stl" && ext != ".obj") {
        reason = "only STL (.stl) and OBJ (.obj) files can be loaded";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // Both results are tested before the buffer is made: when file_size() fails it returns the
    // largest value of its type, which must not be used as a length.
    if (!in || ec) {
        reason = "the file cannot be read";
        return false;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // An empty file skips the read. As .stl it is then refused by readStl(), while as .obj it
    // gives an empty mesh and counts as success.
    if (size > 0 && !in.read(&bytes[0], static_cast<std::streamsize>(size))) {
        reason = "the file cannot be read";
        return false;
    }
    try {
        if (ext == ".stl")
            readStl(bytes, mesh);
        else
            readObj(bytes, mesh);
    } catch (const Failure& f) {
        // The parser may have stored part of the model before it met the error, so that part is
        // dropped.
        mesh = ModelMesh();
        reason = f.reason;
        return false;
    }
    return true;
}

}  // namespace detail
}  // namespace gx

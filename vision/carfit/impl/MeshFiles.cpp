/*
 * Reads meshes from four text layouts and writes OFF. Each reader pulls tokens from a TokenReader,
 * converts them with the parse helpers and gathers the outcome in a ReadResult; commit moves it
 * into the mesh only at the end, so a MeshFileError leaves the former mesh in place. Content
 * errors name the path and the line of the last token. Only initialize collects edges, and the
 * other readers leave the mesh with an empty edge list.
 */
#include "carfit/Mesh.hpp"

#include "TextFiles.hpp"

#include "common/Check.hpp"
#include "common/OutputFile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>

namespace {

// Splits a mesh file into white-space separated tokens and remembers the line of each, so
// that a content error can name the file and the line.
class TokenReader {
public:
    // Binary mode passes carriage returns through and isSpace treats them as separators, so both
    // common line endings give the same tokens.
    explicit TokenReader(const std::string& path) : path_(path), in_(path, std::ios::binary) {
        if (!in_ || !carfit_text::readable_file(path))
            throw MeshFileError(carfit_text::cannot_open("mesh file", path));
    }

    // False at the end of the file.
    bool next(std::string& token) {
        token.clear();
        // An int rather than a char, so that EOF stays distinct from a byte of value 255.
        int c;
        while ((c = in_.get()) != EOF && isSpace(c)) {
            if (c == '\n') ++line_;
        }
        if (c == EOF) {
            // A failed read also arrives as EOF; bad() tells it from the real end, so that a
            // damaged read is not taken for a complete file.
            if (in_.bad()) throw MeshFileError("cannot read mesh file '" + path_ + "'");
            return false;
        }
        // Taken after the leading white space and before the token, so that errors name the line
        // the token stands on, even when the newline ending it has been counted.
        tokenLine_ = line_;
        do {
            token.push_back(static_cast<char>(c));
        } while ((c = in_.get()) != EOF && !isSpace(c));
        // The separator has already been consumed, so a newline must be counted here or later line
        // numbers would fall behind.
        if (c == '\n') ++line_;
        if (c == EOF && in_.bad()) throw MeshFileError("cannot read mesh file '" + path_ + "'");
        return true;
    }

    // The next token, which the format requires; the end of the file is an error, reported
    // at the line of the last token.
    std::string need(const char* what) {
        std::string token;
        if (!next(token)) fail(std::string("file ends where ") + what + " is expected");
        return token;
    }

    [[noreturn]] void fail(const std::string& message) const {
        throw MeshFileError(path_ + ":" + std::to_string(tokenLine_) + ": " + message);
    }

private:
    // A fixed set of characters, so the splitting does not depend on the locale as std::isspace
    // would.
    static bool isSpace(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }

    std::string path_;
    std::ifstream in_;
    long line_ = 1;
    long tokenLine_ = 1;
};

bool contains(const std::string& token, const char* text) {
    return token.find(text) != std::string::npos;
}

// Number conversions read a leading number of the text and ignore what follows it, the way
// the formats' "%ld" and "%f" conversions do; text that does not start with a number is an error.
long parseLong(TokenReader& r, const std::string& text, const char* what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a range error.
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    // Unchanged end means that no digits were found. Text after the number is accepted, which lets
    // a last index written as 5</p> be read as 5.
    if (end == begin || errno == ERANGE)
        r.fail(std::string("expected an integer for ") + what + ", found '" + text + "'");
    return v;
}

// Unlike parseLong this does not refuse overflow: 1e999 becomes infinity.
double parseDouble(TokenReader& r, const std::string& text, const char* what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin)
        r.fail(std::string("expected a number for ") + what + ", found '" + text + "'");
    return v;
}

// Rounds to single precision, so texts that differ only beyond it, such as 0.1 and 0.10000000001,
// give the same coordinate.
double parseFloat(TokenReader& r, const std::string& text, const char* what) {
    return static_cast<double>(static_cast<float>(parseDouble(r, text, what)));
}

// The text after a literal prefix such as x=" that the token must start with.
std::string afterPrefix(TokenReader& r, const std::string& token, const std::string& prefix,
                        const char* what) {
    // A token shorter than the prefix compares as different and is refused as well. What is
    // returned still has the closing quote, as in 12" from count="12", and the number conversions
    // stop there.
    if (token.compare(0, prefix.size(), prefix) != 0)
        r.fail(std::string("expected ") + what + " as " + prefix + "...\", found '" + token + "'");
    return token.substr(prefix.size());
}

[[noreturn]] void outOfMemory(const std::string& path) {
    throw MeshFileError("not enough memory to read mesh file '" + path + "'");
}

void checkIndex(TokenReader& r, long index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count)
        r.fail("vertex index " + std::to_string(index) + " outside 0.." +
               std::to_string(static_cast<long>(count) - 1));
}

// A corner index of a <mesh> element counts from the element's first point, the mesh's vertex
// number offset; the sum is range-checked without overflowing.
long meshCorner(TokenReader& r, long index, long offset, std::size_t count) {
    long vertex = 0;
    // Signed overflow is undefined in C++, so the builtin reports it instead of letting a huge
    // index wrap. With offset 100, index 4 becomes vertex 104.
    if (__builtin_add_overflow(index, offset, &vertex))
        r.fail("vertex index " + std::to_string(index) + " + " + std::to_string(offset) +
               " outside 0.." + std::to_string(static_cast<long>(count) - 1));
    checkIndex(r, vertex, count);
    return vertex;
}

triangle makeFace(long a, long b, long c) {
    triangle t;
    t.empty();
    t.add(a);
    t.add(b);
    t.add(c);
    return t;
}

// The parts of a mesh that every reader replaces, built apart so that a failed read leaves
// the mesh untouched.
struct ReadResult {
    std::vector<point> vertices;
    std::vector<triangle> faces;
    Mesh edgeHolder;  // collects edges through Mesh::add_edge
};

void commit(Mesh& mesh, ReadResult& result) {
    // Swapping vectors allocates nothing, so the exchange cannot stop halfway. Edges are replaced
    // even when the reader collected none, since old ones would refer to vertices that are gone.
    // sphere_points is not touched.
    mesh.vertices.swap(result.vertices);
    mesh.faces.swap(result.faces);
    mesh.edges.swap(result.edgeHolder.edges);
    mesh.profile_points.clear();
}

}  // namespace

// Checks all faces before formatting, because each is written with exactly three indices. The text
// is built in memory and written with one call, and an empty reply from write_file counts as
// success.
bool Mesh::writeToOFF(std::string path) const {
    for (const triangle& t : faces) VISION_CHECK(t.vertices.size() >= 3);
    std::string text = carfit_text::format("OFF\n%ld %ld %ld\n", static_cast<long>(vertices.size()),
                                           static_cast<long>(faces.size()), 0L);
    // %g keeps six significant digits, so 123.4567 is written as 123.457 and a mesh read back can
    // differ slightly.
    for (const point& v : vertices) text += carfit_text::format("%g %g %g\n", v.x, v.y, v.z);
    for (const triangle& t : faces)
        text += carfit_text::format("3 %ld %ld %ld\n", t.vertices[0], t.vertices[1], t.vertices[2]);
    return vision::write_file(path, text).empty();
}

// Expects a keyword, three counts, the vertices and then the faces. The keyword is consumed
// whatever it says. Tokens may be spread over lines freely, since only white space separates them.
void Mesh::initialize_from_OFF(std::string path) try {
    TokenReader r(path);
    ReadResult result;
    r.need("the OFF keyword");
    const long nv = parseLong(r, r.need("the vertex count"), "the vertex count");
    const long nf = parseLong(r, r.need("the face count"), "the face count");
    const std::string edgeToken = r.need("the edge count");
    const long ne = parseLong(r, edgeToken, "the edge count");
    // The edge count must be a valid, non-negative number although no edges are read from the
    // file.
    if (nv < 0 || nf < 0 || ne < 0) r.fail("negative count in the OFF header");
    std::cout << "\n" << edgeToken << "\nOFF FILE = " << nv << "\t " << nf << "\t " << ne;

    // Vertices are appended as they are read, without reserving nv, so a count larger than the
    // file ends in an error at the end of the file and not in a huge allocation.
    for (long i = 0; i < nv; ++i) {
        point p;
        p.x = parseFloat(r, r.need("a vertex coordinate"), "a vertex coordinate");
        p.y = parseFloat(r, r.need("a vertex coordinate"), "a vertex coordinate");
        p.z = parseFloat(r, r.need("a vertex coordinate"), "a vertex coordinate");
        result.vertices.push_back(p);
    }
    for (long i = 0; i < nf; ++i) {
        const long corners = parseLong(r, r.need("a face's corner count"), "a face's corner count");
        // A face with another corner count ends the reading without an error: the faces before it
        // are committed and the rest of the file is ignored.
        if (corners != 3) {
            std::cout << "\n \n \n \n *******Polygon with more than 3 sides encountered "
                      << corners << "!***";
            break;
        }
        long idx[3];
        for (long& v : idx) {
            v = parseLong(r, r.need("a face's vertex index"), "a face's vertex index");
            // All vertices have been read by now, so the range is final.
            checkIndex(r, v, result.vertices.size());
        }
        result.faces.push_back(makeFace(idx[0], idx[1], idx[2]));
    }
    commit(*this, result);
} catch (const std::bad_alloc&) {
    outOfMemory(path);
}

// A record is 13 tokens: a label, nine coordinates for three corners, and three more values that
// are read and dropped. Equal corners share one vertex, so two triangles with a common side give 4
// vertices, not 6.
void Mesh::initialize_from_GEOM(std::string path) try {
    TokenReader r(path);
    ReadResult result;
    std::string label;
    // The end of the file is normal between records, so next is used here; inside a record need
    // makes it an error.
    while (r.next(label)) {
        long idx[3];
        for (long& corner : idx) {
            point p;
            p.x = parseFloat(r, r.need("a corner coordinate"), "a corner coordinate");
            p.y = parseFloat(r, r.need("a corner coordinate"), "a corner coordinate");
            p.z = parseFloat(r, r.need("a corner coordinate"), "a corner coordinate");
            corner = -1;
            // Searching backwards finds recently added vertices first. A new corner is compared
            // with all vertices so far, so the time grows quickly for large meshes.
            for (long k = static_cast<long>(result.vertices.size()) - 1; k >= 0; --k) {
                if (result.vertices[k] == p) {
                    corner = k;
                    break;
                }
            }
            if (corner < 0) {
                corner = static_cast<long>(result.vertices.size());
                result.vertices.push_back(p);
            }
        }
        for (int k = 0; k < 3; ++k) r.need("the end of a 13-value record");
        result.faces.push_back(makeFace(idx[0], idx[1], idx[2]));
    }
    commit(*this, result);
} catch (const std::bad_alloc&) {
    outOfMemory(path);
}

// Searches tokens for tags instead of parsing the markup, so it depends on where white space
// stands in the file. Each <mesh> element supplies a counted list of points followed by its
// triangles, and several elements are joined into one mesh by shifting their indices. With
// add_centres, the centres of the larger faces become extra vertices.
void Mesh::initialize(std::string path, bool add_centres) try {
    TokenReader r(path);
    ReadResult result;
    std::string token;
    for (;;) {
        // A <mesh> element: its first counted array holds the points.
        bool found = false;
        while (r.next(token)) {
            if (contains(token, "<mesh>")) {
                found = true;
                break;
            }
        }
        if (!found) break;
        do {
            token = r.need("the count attribute of a <mesh> element");
        } while (!contains(token, "count"));
        const std::string counted = afterPrefix(r, token, "count=\"", "the point count");
        const long n = parseLong(r, counted, "the point count");
        // The count and the first coordinate share a token, as in count="9">0.5, because no space
        // parts them. close marks the quote, and two characters further on the number begins.
        const std::size_t close = counted.find("\">");
        if (close == std::string::npos)
            r.fail("expected count=\"N\">value, found '" + token + "'");
        if (n < 3) r.fail("a <mesh> element needs at least 3 values, count is " +
                          std::to_string(n));
        // Points wait here until a <triangles> element turns up, so an element without triangles
        // adds no vertices. Clearing the list after the first one lets further <triangles>
        // elements use the same points without adding them twice.
        std::vector<point> pending;
        point first;
        first.x = parseDouble(r, counted.substr(close + 2), "a point coordinate");
        first.y = parseDouble(r, r.need("a point coordinate"), "a point coordinate");
        first.z = parseDouble(r, r.need("a point coordinate"), "a point coordinate");
        pending.push_back(first);
        // Taken before the points are appended, so it is the index that the element's first point
        // will get.
        const long offset = static_cast<long>(result.vertices.size());
        std::cout << "Offset = " << offset << std::endl;
        // The first point is already read: a count of 9 means 3 points, 2 of them from this loop.
        // Values left over when the count is not a multiple of 3 are passed over by the tag search
        // below.
        for (long i = 0; i < n / 3 - 1; ++i) {
            point p;
            p.x = parseDouble(r, r.need("a point coordinate"), "a point coordinate");
            p.y = parseDouble(r, r.need("a point coordinate"), "a point coordinate");
            p.z = parseDouble(r, r.need("a point coordinate"), "a point coordinate");
            pending.push_back(p);
        }
        std::cout << "No of verts = " << pending.size() << "No of pts : " << n << std::endl;

        // Stays true when the file ends before </mesh>. The outer loop then stops, and what has
        // been collected is still committed.
        bool endOfFile = true;
        while (r.next(token)) {
            if (contains(token, "</mesh>")) {
                std::cout << "end of mesh" << std::endl;
                endOfFile = false;
                break;
            }
            if (!contains(token, "<triangles")) continue;
            result.vertices.insert(result.vertices.end(), pending.begin(), pending.end());
            pending.clear();
            do {
                token = r.need("the count attribute of a <triangles> element");
            } while (!contains(token, "count"));
            const long t = parseLong(
                r, afterPrefix(r, token, "count=\"", "the triangle count"), "the triangle count");
            if (t < 1) r.fail("a <triangles> element needs at least 1 triangle, count is " +
                              std::to_string(t));
            std::cout << "tri " << t << std::endl;

            // A corner takes two values, or three if TEXCOORD appears before <p>; only the first
            // is used as the vertex index. With three, a triangle consumes nine values.
            int perCorner = 2;
            for (;;) {
                token = r.need("the <p> element of a <triangles> element");
                if (contains(token, "<p>")) break;
                if (contains(token, "TEXCOORD")) perCorner = 3;
            }
            for (long f = 0; f < t; ++f) {
                long idx[3];
                for (int c = 0; c < 3; ++c) {
                    std::string text;
                    // The first index is attached to the tag, as in <p>0, so it comes from the
                    // token already read. A space after <p> would leave empty text, which
                    // parseLong refuses.
                    if (f == 0 && c == 0) {
                        text = token.substr(token.find("<p>") + 3);
                    } else {
                        text = r.need("a corner index");
                    }
                    idx[c] = meshCorner(r, parseLong(r, text, "a corner index"), offset,
                                        result.vertices.size());
                    // The remaining values of the corner are dropped but must be present, or the
                    // next index would be read from the wrong place.
                    for (int k = 1; k < perCorner; ++k) r.need("a corner value");
                }
                // add_edge ignores repeats, so a side shared by two triangles is stored once.
                result.edgeHolder.add_edge(idx[0], idx[1]);
                result.edgeHolder.add_edge(idx[1], idx[2]);
                result.edgeHolder.add_edge(idx[0], idx[2]);
                result.faces.push_back(makeFace(idx[0], idx[1], idx[2]));
                if (f == 0) std::cout << result.faces.back() << std::endl;
            }
        }
        if (endOfFile) break;
    }

    // Adds a centre for each face larger than a third of the largest: if that is 90, only faces
    // above 30 get one. The centres follow the existing vertices, so face indices stay valid, and
    // no face refers to them.
    if (add_centres && !result.faces.empty()) {
        // poly_area needs a Mesh, so the lists are copied into one.
        Mesh areas;
        areas.vertices = result.vertices;
        areas.faces = result.faces;
        double largest = 0.0;
        for (std::size_t i = 0; i < areas.faces.size(); ++i) {
            const double a = areas.poly_area(static_cast<int>(i));
            if (a > largest) largest = a;
        }
        for (std::size_t i = 0; i < areas.faces.size(); ++i) {
            // The largest area must be known first, hence the second pass. If all areas are 0 this
            // skips every face, since 0 <= 0.
            if (areas.poly_area(static_cast<int>(i)) <= largest / 3.0) continue;
            // These references point into the copy. The emplace_back below may move the elements
            // of result.vertices and would leave references into that list dangling.
            const std::vector<long>& v = areas.faces[i].vertices;
            const point& p0 = areas.vertices[v[0]];
            const point& p1 = areas.vertices[v[1]];
            const point& p2 = areas.vertices[v[2]];
            result.vertices.emplace_back((0.0 + p0.x + p1.x + p2.x) / 3.0,
                                         (0.0 + p0.y + p1.y + p2.y) / 3.0,
                                         (0.0 + p0.z + p1.z + p2.z) / 3.0);
        }
    }
    commit(*this, result);
} catch (const std::bad_alloc&) {
    outOfMemory(path);
}

// Yields vertices only, so the mesh ends up without faces or edges. The x, y and z attributes must
// be the three tokens right after the tag, in that order; tokens outside such a group are skipped.
void Mesh::initialize_from_PP(std::string path) try {
    TokenReader r(path);
    ReadResult result;
    std::string token;
    while (r.next(token)) {
        if (!contains(token, "<point")) continue;
        point p;
        p.x = parseFloat(r, afterPrefix(r, r.need("the x attribute"), "x=\"", "the x attribute"),
                         "the x attribute");
        p.y = parseFloat(r, afterPrefix(r, r.need("the y attribute"), "y=\"", "the y attribute"),
                         "the y attribute");
        p.z = parseFloat(r, afterPrefix(r, r.need("the z attribute"), "z=\"", "the z attribute"),
                         "the z attribute");
        result.vertices.push_back(p);
    }
    commit(*this, result);
} catch (const std::bad_alloc&) {
    outOfMemory(path);
}

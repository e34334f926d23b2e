// "convhulln": the convex hull of points in three dimensions, computed by Qhull (its reentrant
// library).
//   K = convhulln(X)           X is an N x 3 real double matrix of finite points (N >= 4); K
//                              is the M x 3 double matrix of the hull's triangles, each row the
//                              1-based numbers of three points, ordered so that the right-hand
//                              normal points out of the hull
//   K = convhulln(X, options)  options: a text or a cell array of texts, each one Qhull option;
//                              without options "Qt" (triangulated output) is used
//   [K, V] = convhulln(...)    V the volume of the hull
// Only the options that change how the hull is computed are taken: "Q" options (letters,
// digits, '.' and '-') and "Pp". Options that read or write files, or print, are refused. The
// output is triangulated ("Qt" is added) unless "QJ" (joggled input) already makes it so.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include "libqhull_r/qhull_ra.h"
}

#include "InterpInternal.hpp"

namespace interpi {

namespace {

bool acceptedOption(const std::string& o) {
    if (o == "Pp") return true;
    if (o.size() < 2 || o[0] != 'Q') return false;
    for (char c : o.substr(1))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

std::vector<std::string> optionsOf(const cxArray* a) {
    std::vector<std::string> out;
    std::string text;
    if (textOf(a, text)) {
        if (!text.empty()) out.push_back(text);
    } else if (cxIsCell(a)) {
        for (std::size_t k = 0, n = cxGetNumberOfElements(a); k < n; ++k) {
            if (!textOf(cxGetCell(a, k), text))
                raise("Corvex:interp:convhulln:InvalidOptions", "The options of convhulln must be texts.");
            out.push_back(text);
        }
    } else {
        raise("Corvex:interp:convhulln:InvalidOptions",
              "The options of convhulln must be a text or a cell array of texts.");
    }
    for (const std::string& o : out)
        if (!acceptedOption(o))
            raise("Corvex:interp:convhulln:UnsupportedOption", "convhulln does not take the Qhull option '" + o + "'.");
    return out;
}

// Qhull's state and the stream of its messages, freed however the call ends.
class Qhull {
public:
    Qhull() {
        messages = open_memstream(&text, &size);
        qh_zero(&qh, messages);
    }
    ~Qhull() {
        int curlong = 0, totlong = 0;
        qh_freeqhull(&qh, !qh_ALL);
        qh_memfreeshort(&qh, &curlong, &totlong);
        if (messages) std::fclose(messages);
        std::free(text);
    }
    Qhull(const Qhull&) = delete;
    Qhull& operator=(const Qhull&) = delete;
    std::string errorText() {
        if (messages) std::fflush(messages);
        std::string t = text ? std::string(text, size) : std::string();
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
        return t;
    }
    FILE* messageStream() const { return messages; }
    qhT qh;

private:
    FILE* messages = nullptr;
    char* text = nullptr;
    std::size_t size = 0;
};

void convhulln(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    checkCounts("convhulln", nlhs, 2, nrhs, 1, 2);
    const cxArray* x = prhs[0];
    if (!cxIsDouble(x) || cxIsComplex(x) || cxIsSparse(x) || cxGetNumberOfDimensions(x) != 2 || cxGetN(x) != 3)
        raise("Corvex:interp:convhulln:InvalidInput", "The points of convhulln must be an N x 3 real double matrix.");
    const std::size_t n = cxGetM(x);
    if (n < 4) raise("Corvex:interp:convhulln:NotEnoughPoints", "convhulln needs at least 4 points in three dimensions.");
    if (n > INT_MAX / 3) raise("Corvex:interp:convhulln:TooLarge", "convhulln was given too many points.");
    const double* xd = cxGetPr(x);
    std::vector<coordT> points(3 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            const double v = xd[c * n + i];
            if (!std::isfinite(v))
                raise("Corvex:interp:convhulln:NonFinite", "The points of convhulln must be finite.");
            points[3 * i + c] = v;
        }

    std::vector<std::string> options = nrhs > 1 ? optionsOf(prhs[1]) : std::vector<std::string>{"Qt"};
    bool joggled = false, triangulated = false;
    std::string command = "qhull";
    for (const std::string& o : options) {
        command += " " + o;
        joggled = joggled || o.compare(0, 2, "QJ") == 0;
        triangulated = triangulated || o == "Qt";
    }
    if (!joggled && !triangulated) command += " Qt";

    Qhull hull;
    qhT* qh = &hull.qh;
    std::vector<char> cmd(command.begin(), command.end());
    cmd.push_back('\0');
    const int status = qh_new_qhull(qh, 3, static_cast<int>(n), points.data(), False, cmd.data(), nullptr,
                                    hull.messageStream());
    if (status != 0) {
        std::string why = hull.errorText();
        raise("Corvex:interp:convhulln:QhullError", "Qhull could not compute the hull" + (why.empty() ? std::string(".") : ":\n" + why));
    }

    // The triangles, each turned so that its right-hand normal agrees with Qhull's outward one.
    std::vector<int> faces;
    facetT* facet;
    FORALLfacets {
        if (facet->upperdelaunay && qh->DELAUNAY) continue;
        int ids[3];
        int k = 0;
        vertexT *vertex, **vertexp;
        FOREACHvertex_(facet->vertices) {
            if (k < 3) ids[k] = qh_pointid(qh, vertex->point);
            ++k;
        }
        if (k != 3) continue;  // triangulated output has simplicial facets only
        const coordT* p = &points[3 * ids[0]];
        const coordT* q = &points[3 * ids[1]];
        const coordT* r = &points[3 * ids[2]];
        const double u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const double v[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
        const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        if (c[0] * facet->normal[0] + c[1] * facet->normal[1] + c[2] * facet->normal[2] < 0) std::swap(ids[1], ids[2]);
        faces.insert(faces.end(), ids, ids + 3);
    }

    const std::size_t m = faces.size() / 3;
    cxArray* k = cxCreateDoubleMatrix(m, 3, cxREAL);
    double* kd = cxGetPr(k);
    for (std::size_t f = 0; f < m; ++f)
        for (int c = 0; c < 3; ++c) kd[c * m + f] = faces[3 * f + c] + 1.0;
    plhs[0] = k;
    if (nlhs < 2) return;
    // The volume: the tetrahedra of the triangles with the centroid of the points.
    double g[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) g[c] += points[3 * i + c] / static_cast<double>(n);
    double volume = 0;
    for (std::size_t f = 0; f < m; ++f) {
        double a[3][3];
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 3; ++c) a[j][c] = points[3 * faces[3 * f + j] + c] - g[c];
        volume += (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                   a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) / 6.0;
    }
    plhs[1] = cxCreateDoubleScalar(volume);
}

const bool registered = (corvex_standin::interp::addBuiltin("convhulln", convhulln), true);

}  // namespace

}  // namespace interpi

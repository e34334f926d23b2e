#include "carfit/testsupport/CarModel.hpp"

#include "common/OutputFile.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace carscene {

namespace {

const int N = 60;

// Side profile (y, z) of vertices 0..15: front bottom, hood front, windscreen base, roof front,
// roof rear, rear window base, trunk rear, rear bottom, then the sill from the rear to the front.
const double kProfile[16][2] = {
    {0.30, 2.20},  {0.80, 2.12},  {0.95, 0.95},  {1.42, 0.20},  {1.45, -0.85}, {1.02, -1.62},
    {0.97, -2.12}, {0.36, -2.20}, {0.34, -1.80}, {0.30, -1.00}, {0.28, -0.45}, {0.28, 0.00},
    {0.28, 0.45},  {0.30, 0.95},  {0.34, 1.75},  {0.32, 2.05}};

int y_of(int k) { return 3 * k + 1; }
int z_of(int k) { return 3 * k + 2; }

void normalize(std::vector<double>& v) {
    double n = 0;
    for (double x : v) n += x * x;
    n = std::sqrt(n);
    for (double& x : v) x /= n;
}

// The seven designed directions, coefficient 0 first.
std::vector<std::vector<double>> designed_directions(const ShapeVector& m) {
    std::vector<std::vector<double>> d(7, std::vector<double>(N, 0.0));
    // 0: length, every z in proportion to itself.
    for (int k = 0; k < 16; ++k) d[0][z_of(k)] = m[z_of(k)];
    d[0][53] = m[53];
    d[0][56] = m[56];
    // 1: roof height, the greenhouse points.
    for (int k : {2, 3, 4, 5}) d[1][y_of(k)] = k == 2 || k == 5 ? 0.4 : 1.0;
    // 2: width, the two side planes apart.
    d[2][0] = -1.0;
    d[2][48] = 1.0;
    // 3: hood and trunk height.
    for (int k : {1, 2, 5, 6}) d[3][y_of(k)] = 1.0;
    // 4: windscreen position, its base and the roof front moving along the car.
    d[4][z_of(2)] = 1.0;
    d[4][z_of(3)] = 0.7;
    // 5: wheel size, the radius and the centres' height together.
    d[5][58] = 1.0;
    d[5][52] = 1.0;
    d[5][55] = 1.0;
    // 6: rear shape, saloon (long trunk) to hatchback (high, short tail).
    d[6][y_of(5)] = 1.0;
    d[6][z_of(5)] = -0.8;
    d[6][y_of(6)] = 0.6;
    for (std::vector<double>& v : d) normalize(v);
    return d;
}

// Gram-Schmidt of v against the columns already in basis; false when nothing is left of it.
bool orthogonalize(std::vector<double>& v, const std::vector<std::vector<double>>& basis) {
    for (int pass = 0; pass < 2; ++pass)
        for (const std::vector<double>& b : basis) {
            double dot = 0;
            for (int i = 0; i < N; ++i) dot += v[i] * b[i];
            for (int i = 0; i < N; ++i) v[i] -= dot * b[i];
        }
    double n = 0;
    for (double x : v) n += x * x;
    if (n < 1e-12) return false;
    normalize(v);
    // Rounding residue of the projections would show as noise of 1e-17 in the model files.
    for (double& x : v)
        if (std::fabs(x) < 1e-12) x = 0.0;
    return true;
}

void write_values(const std::string& path, const std::vector<double>& values) {
    std::string text;
    char line[32];
    for (double v : values) {
        std::snprintf(line, sizeof line, "%.10g\n", v);
        text += line;
    }
    const std::string failed = vision::write_file(path, text);
    if (!failed.empty()) throw std::runtime_error(failed);
}

}  // namespace

ShapeVector mean_car() {
    ShapeVector s(N, 0.0);
    for (int k = 0; k < 16; ++k) {
        s[y_of(k)] = kProfile[k][0];
        s[z_of(k)] = kProfile[k][1];
    }
    s[0] = -0.9;
    s[48] = 0.9;
    s[49] = 0.15;
    s[52] = 0.33;  // front wheel centre q17
    s[53] = 1.38;
    s[55] = 0.33;  // rear wheel centre q18
    s[56] = -1.36;
    s[58] = 0.33;  // wheel radius, |(q19.y, q19.z)|
    return s;
}

ShapeModel hand_made_model() {
    ShapeModel model;
    model.mean = mean_car();
    std::vector<std::vector<double>> basis;
    for (std::vector<double> v : designed_directions(model.mean))
        if (orthogonalize(v, basis)) basis.push_back(v);
    const std::size_t designed = basis.size();
    for (int e = 0; e < N && basis.size() < static_cast<std::size_t>(N); ++e) {
        std::vector<double> v(N, 0.0);
        v[e] = 1.0;
        if (orthogonalize(v, basis)) basis.push_back(v);
    }
    // Variances of coefficients 0..6; the variance scales the coefficient itself.
    const double kVariances[7] = {0.15, 0.06, 0.05, 0.04, 0.05, 0.03, 0.04};
    model.components.assign(N, std::vector<double>(N, 0.0));
    model.variances.assign(N, 0.001);
    for (std::size_t j = 0; j < basis.size(); ++j) {
        // Direction j goes to column 59 - j: the designed ones last, the completion below.
        const int column = N - 1 - static_cast<int>(j);
        for (int r = 0; r < N; ++r) model.components[r][column] = basis[j][r];
        if (j < designed) model.variances[column] = kVariances[j];
    }
    return model;
}

void write_shape_model(const ShapeModel& model, const std::string& folder) {
    write_values(folder + "/mean_pca.txt", model.mean);
    std::vector<double> flat;
    flat.reserve(N * N);
    for (int c = 0; c < N; ++c)
        for (int r = 0; r < N; ++r) flat.push_back(model.components[r][c]);
    write_values(folder + "/pc_pca.txt", flat);
    write_values(folder + "/variance_pca.txt", model.variances);
}

ShapeModel read_shape_model(const std::string& folder) {
    ShapeModel model;
    ObjectAlignment::PCA(model.mean, model.components, model.variances, 0,
                         folder + "/mean_pca.txt", folder + "/variance_pca.txt",
                         folder + "/pc_pca.txt");
    return model;
}

}  // namespace carscene

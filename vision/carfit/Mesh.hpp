// The triangle mesh of the car-model fitting: vertex positions, faces and edges, their geometric
// operations, and the mesh file readers and writer.
#ifndef CARFIT_MESH_HPP
#define CARFIT_MESH_HPP

#include "carfit/Point.hpp"
#include "carfit/Triangle.hpp"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// Axis codes of Mesh::Rotate_around_axis.
enum : int { X_AXIS = 4344, Y_AXIS = 4345, Z_AXIS = 4346 };

struct edge {
    // add_edge stores the smaller index in vertex_a; other makers keep their own order.
    long vertex_a = -1;
    long vertex_b = -1;
    // The first and second face holding the edge, -1 where there is none.
    long face_a = -1;
    long face_b = -1;
    // Empty in every edge the system builds; kept with the edge.
    std::vector<long> extra;
};

// A mesh file that cannot be opened or does not hold what its format requires. The text names
// the file and, for content errors, the line.
class MeshFileError : public std::runtime_error {
public:
    explicit MeshFileError(const std::string& what) : std::runtime_error(what) {}
};

class Mesh {
public:
    std::vector<point> vertices;
    // One point per vertex after Project_point_cloud_onto_unit_sphere, else empty.
    std::vector<point> sphere_points;
    // The car's 32 side-profile vertices before the wireframe's final transform.
    std::vector<point> profile_points;
    std::vector<triangle> faces;
    std::vector<edge> edges;
    // Only the copy constructor reads it.
    unsigned long tag = 0;

    Mesh() = default;
    Mesh(const Mesh& other) = default;
    // Copies vertices and faces only; sphere_points, profile_points, edges and tag stay.
    Mesh& operator=(const Mesh& source);
    ~Mesh() = default;

    // Angle in degrees, converted with 3.1415 in place of pi; turns by -angle in the
    // right-handed sense and leaves single-precision values. Other axis codes change nothing.
    void Rotate_around_axis(float angle, int axis, bool rotate_normals);

    // Mean vertex coordinates (not-a-number for a mesh without vertices).
    void calc_center(double& cx, double& cy, double& cz) const;
    // Largest and mean distance over all ordered vertex pairs, self-pairs included.
    void calc_max_mean_length(double& max, double& mean) const;
    // Centres the vertices and scales their mean pairwise distance to 100; 0 without vertices.
    int scale_and_translate();
    // Fills sphere_points with the vertices moved radially onto the sphere of radius 10000.
    void Project_point_cloud_onto_unit_sphere();

    // Face operations; the face index must be in range (checked).
    point poly_face_normal(int face) const;
    double poly_area(int face) const;
    point poly_face_center(int face) const;
    // Uniform on the face, drawn from the C library's rand().
    point poly_generate_random_point(int face) const;

    // Appends the edge {a, b} (smaller index first) unless it is present.
    void add_edge(long a, long b);
    void adjoining_edges_in_face();
    void adjoining_faces_in_edge_struct();

    // Mesh files. Every reader first replaces vertices, faces, edges and profile_points and
    // leaves sphere_points; on a MeshFileError the mesh is left as it was.
    // OFF writer; false when the file cannot be opened or written. Every face must hold three
    // vertex indices (checked before the file is opened).
    bool writeToOFF(std::string path) const;
    void initialize_from_OFF(std::string path);
    // Records of 13 tokens: a label, three corners of three coordinates, three ignored values.
    void initialize_from_GEOM(std::string path);
    // XML scene with <mesh> elements; add_centres appends the centroids of the large faces.
    void initialize(std::string path, bool add_centres);
    // Picked-points file: one vertex per "<point" element.
    void initialize_from_PP(std::string path);
};

// Each face as the triangle output and a line end, then "\nNo. of triangles = N" and a line end.
std::ostream& operator<<(std::ostream& os, const Mesh& mesh);

#endif

// One face of a Mesh: vertex indices into the mesh's vertex list, the face normal and the
// indices of its three edges in the mesh's edge list.
#ifndef CARFIT_TRIANGLE_HPP
#define CARFIT_TRIANGLE_HPP

#include "carfit/Point.hpp"

#include <ostream>
#include <vector>

struct triangle {
    // A complete face holds exactly three indices, in the order they were added.
    std::vector<long> vertices;
    // Set by the code that builds the face; no operation here computes it.
    point normal;
    // Edges joining vertices (0,1), (1,2) and (0,2); -1 until Mesh::adjoining_edges_in_face
    // fills them.
    long edge_01 = -1;
    long edge_12 = -1;
    long edge_02 = -1;

    triangle() = default;
    triangle(const triangle& other) = default;
    // Takes u's vertex indices, normal and edge indices.
    triangle& operator=(const triangle& u);

    // Clears the vertex indices and zeroes the normal; the edge indices stay.
    void empty();
    void add(long index);
};

// Writes the first three vertex indices as "i0; i1; i2", without a line end.
std::ostream& operator<<(std::ostream& os, const triangle& t);

#endif
